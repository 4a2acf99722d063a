// skpforge: writes the project's .skp fixtures (samples, test files, fuzz seeds).
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "skpforge/file.h"
#include "skpforge/fixtures.h"
#include "skpforge/legacy.h"

namespace {

constexpr const char* kUsage =
    "usage: skpforge list\n"
    "       skpforge write <fixture> <file.skp>\n"
    "       skpforge all <folder>            (every fixture as <folder>/<name>.skp)\n"
    "       skpforge model-dats <folder>     (\"model.dat\" alone of the valid models, as fuzz "
    "seeds)\n"
    "       skpforge grid <faces> <file.skp> (large model for benchmarks)\n"
    "       skpforge placements <count> <file.skp> (one box placed count times)\n"
    "       skpforge parts <definitions> <faces> <file.skp> (definitions of faces quads each)\n";

// A positive decimal count.
bool count_arg(std::string_view s, std::size_t& n) {
    // Signs, blanks and trailing text fail, as does a number too large for size_t: "12" passes,
    // "12x" stops before the end, and "0" is refused by the last test.
    auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    return r.ec == std::errc{} && r.ptr == s.data() + s.size() && n != 0;
}

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

// Picks a command by its name together with its exact argument count, so a known command with the
// wrong count falls through to the usage text. Returns 0 on success, 1 when a step throws and 2
// for a usage error.
int main(int argc, char** argv) {
    using namespace velmora::forge;
    if (argc < 2) return usage();
    const std::string_view cmd = argv[1];
    try {
        if (cmd == "list" && argc == 2) {
            for (const auto& f : all_fixtures())
                std::printf("%-24s %s\n", f.name.c_str(), f.description.c_str());
            for (const auto& f : legacy::fixtures())
                std::printf("%-24s %s\n", f.name.c_str(), f.description.c_str());
            return 0;
        }
        if (cmd == "write" && argc == 4) {
            // Legacy names are tried first, so a name present in both catalogues writes the legacy
            // file.
            for (const auto& f : legacy::fixtures()) {
                if (f.name == argv[2]) {
                    write_file_atomic(argv[3], f.bytes);
                    return 0;
                }
            }
            // An unknown name throws here before anything is written and ends in the handler below
            // with exit code 1.
            write_file_atomic(argv[3], fixture(argv[2]).bytes);
            return 0;
        }
        if (cmd == "all" && argc == 3) {
            const std::filesystem::path dir = argv[2];
            // An existing folder is accepted, so the command can be repeated over earlier output.
            std::filesystem::create_directories(dir);
            for (const auto& f : all_fixtures())
                write_file_atomic(dir / (f.name + ".skp"), f.bytes);
            // Both catalogues share one folder; a legacy fixture with the same name as an earlier
            // one would replace its file.
            for (const auto& f : legacy::fixtures())
                write_file_atomic(dir / (f.name + ".skp"), f.bytes);
            return 0;
        }
        if (cmd == "model-dats" && argc == 3) {
            const std::filesystem::path dir = argv[2];
            std::filesystem::create_directories(dir);
            WriteOptions bare;
            // Puts the top-level records straight into the file, without the enclosing F401
            // record.
            bare.f401_wrapper = false;
            write_file_atomic(dir / "house.dat", write_model_dat(house_model()));
            write_file_atomic(dir / "every_kind.dat", write_model_dat(every_kind_model()));
            write_file_atomic(dir / "every_kind_unwrapped.dat",
                              write_model_dat(every_kind_model(), bare));
            WriteOptions wrapped;
            // The same model again with ids written as DC05 around DE05, so the seeds cover both
            // id forms.
            wrapped.wrapped_ids = true;
            write_file_atomic(dir / "every_kind_wrapped_ids.dat",
                              write_model_dat(every_kind_model(), wrapped));
            return 0;
        }
        if (cmd == "parts" && argc == 5) {
            std::size_t defs = 0, faces = 0;
            // Both counts are checked before the model is built, so a bad one leaves the target
            // file untouched.
            if (!count_arg(argv[2], defs) || !count_arg(argv[3], faces)) return usage();
            write_file_atomic(argv[4], write_skp(parts_model(defs, faces)));
            return 0;
        }
        if ((cmd == "grid" || cmd == "placements") && argc == 4) {
            std::size_t n = 0;
            if (!count_arg(argv[2], n)) return usage();
            // The two commands share their argument shape and differ just in which model the count
            // feeds.
            write_file_atomic(argv[3],
                              write_skp(cmd == "grid" ? grid_model(n) : placements_model(n)));
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "skpforge: %s\n", e.what());
        return 1;
    }
    // Reached by unknown commands and by known ones with the wrong number of arguments.
    return usage();
}
