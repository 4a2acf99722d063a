// The headless elevation mode's run: output folder, the .skp conversion into a private
// temporary folder, the outside script under Node.js, and the failure note and record.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <system_error>

#include "moxilyn/child.h"
#include "moxilyn/conversion.h"
#include "moxilyn/elevation_cli.h"
#include "moxilyn/file_io.h"
#include "moxilyn/startup.h"
#include "moxilyn/text.h"

namespace fs = std::filesystem;

namespace moxilyn::app {

namespace {

// A failure of the run, after the output folder exists: recorded in the note and the record.
struct RunFailure {
    std::string message;
};

// The private temporary folder of one .skp conversion, made with an exclusive create (mkdtemp,
// mode 0700) so no other user can put a file where the converter writes. It and everything in
// it (the GLB and its index) go on every road out.
class PrivateTemp {
public:
    PrivateTemp() {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        if (ec) base = "/tmp";
        std::string pattern = (base / "qw3d-elevation-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw RunFailure{"create temporary folder: " + os_error_text(errno)};
        dir_ = pattern;
    }
    ~PrivateTemp() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

void print_stdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::string trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// The temporary GLB's name: process id and nanoseconds since 1970, as the converter's
// temporary outputs of this mode have always been named.
fs::path temporary_glb(const fs::path& dir) {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    if (ns < 0) throw RunFailure{"system clock: the clock is set before 1970-01-01"};
    return dir / ("qw3d-elevation-" + std::to_string(::getpid()) + "-" + std::to_string(ns) + ".glb");
}

// Converts the .skp into the private folder; answers the GLB path.
fs::path convert_model(const std::string& canonical, const PrivateTemp& temp, const HostContext& host) {
    const ConverterLookup converter = locate_converter(host);
    if (!converter.path) throw RunFailure{converter.error};
    const fs::path glb = temporary_glb(temp.dir());
    const CollectedRun run = run_collected(
        *converter.path, {canonical, glb.string(), "--tex-avg-color", "--batch-threshold", "2"}, true);
    if (run.spawn_error) {
        throw RunFailure{run.spawn_error->rfind("Wait error", 0) == 0 ? *run.spawn_error
                                                                     : converter_start_error(*run.spawn_error)};
    }
    if (run.status.signaled)
        throw RunFailure{"ductrel failed (" + describe_exit(run.status) + "): " + utf8_lossy(run.err)};
    if (!run.status.success()) throw RunFailure{"ductrel failed: " + utf8_lossy(run.err)};
    return glb;
}

void run_elevation(const ElevationArgs& a, const std::string& canonical, const HostContext& host) {
    const ScriptLookup script = locate_elevation_runner(host);
    if (!script.path) throw RunFailure{script.error};
    const fs::path node = locate_node(host);

    std::optional<PrivateTemp> temp;
    fs::path model = canonical;
    const auto ext = path_extension(canonical);
    if (ext && iequals_ascii(*ext, "skp")) {
        temp.emplace();
        model = convert_model(canonical, *temp, host);
    }
    std::vector<std::string> argv{"--max-old-space-size=8192", script.path->string(), model.string(), a.out};
    for (const auto& [name, value] : a.options) {
        argv.push_back(name);
        argv.push_back(plain_decimal(value));
    }
    const CollectedRun run = run_collected(node, argv, true);
    temp.reset();
    if (run.spawn_error) {
        throw RunFailure{run.spawn_error->rfind("Wait error", 0) == 0 ? *run.spawn_error
                                                                     : "start elevation runner: " + *run.spawn_error};
    }
    if (!run.status.success()) {
        std::string message = trim(utf8_lossy(run.err));
        if (message.empty()) message = "elevation runner exited with " + describe_exit(run.status);
        throw RunFailure{message};
    }
    std::string out = utf8_lossy(run.out);
    if (out.empty() || out.back() != '\n') out += '\n';
    print_stdout(out);
}

}  // namespace

std::string elevation_failure_note(std::string_view message) {
    return "# Mặt đứng chưa xuất được\n\n" + std::string(message) +
           "\n\nLần xuất chưa hoàn tất. Kiểm tra lỗi trước khi dùng tệp trong thư mục.\n";
}

std::string elevation_failure_record(std::string_view message, std::string_view input,
                                     std::string_view output) {
    // nlohmann::json keeps keys sorted, which is the record's order; its dump escapes control
    // characters and writes other text as UTF-8.
    nlohmann::json j;
    j["code"] = "QW3D_ELEVATION_FAILED";
    j["error"] = utf8_lossy(message);
    j["input"] = utf8_lossy(input);
    j["ok"] = false;
    j["output"] = utf8_lossy(output);
    return j.dump();
}

std::optional<std::string> elevation_cli(const std::vector<std::string>& args, const HostContext& host) {
    ElevationArgs a;
    try {
        a = parse_elevation_args(args);
    } catch (const std::invalid_argument& e) {
        return std::string(e.what());
    }
    std::string canonical;
    try {
        canonical = canonical_path(a.model);
    } catch (const std::system_error& e) {
        return "open model " + utf8_lossy(a.model) + ": " + os_error_text(e.code().value());
    }
    struct stat st {};
    if (::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string("input model must be a file");
    std::error_code ec;
    fs::create_directories(a.out, ec);
    if (ec) return "create output directory: " + os_error_text(ec.value());

    // An old note goes first, so a later success does not leave a failure note behind. (A note
    // that cannot be removed is left to the note writing below, which then fails too.)
    const fs::path note = fs::path(a.out) / "KET.md";
    ::unlink(note.c_str());
    try {
        run_elevation(a, canonical, host);
        return std::nullopt;
    } catch (const RunFailure& f) {
        // The record is printed even when the note cannot be written: a calling script always
        // learns what went wrong.
        print_stdout(elevation_failure_record(f.message, canonical, a.out) + "\n");
        if (auto err = replace_file_contents(note, elevation_failure_note(f.message)))
            return "write elevation failure " + utf8_lossy(note.string()) + ": " + *err;
        return f.message;
    }
}

std::optional<std::string> elevation_cli(const std::vector<std::string>& args) {
    return elevation_cli(args, current_host());
}

}  // namespace moxilyn::app
