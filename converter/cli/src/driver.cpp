/*
 * Takes one run from arguments to exit status: the arguments are checked, the model is parsed,
 * converted and written as two files. run_main hands a usable argument array to skp_main, which
 * passes the parsed model to run_conversion, and that calls write_outputs unless the run is only a
 * probe. Failures travel as exceptions and end in a logged message and a status, so the conversion
 * and writing code can simply throw. The model is owned by skp_main and outlives the Conversion
 * that refers to it.
 */
#include "driver.h"

#include <cinttypes>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>

#include "glb.h"
#include "index_file.h"
#include "log.h"
#include "materials.h"
#include "summary.h"
#include "text.h"
#include "velmora/atomic_write.h"
#include "velmora/skp.h"
#include "walk.h"

namespace velmora {

namespace {

// equivalent() needs existing files, so outputs yet to be created are compared by resolved path:
// with dir present, dir/a.glb and dir/./a.glb match. A path that cannot be resolved counts as
// different.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    auto ca = std::filesystem::weakly_canonical(a, ec);
    if (ec) return false;
    auto cb = std::filesystem::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

}  // namespace

void write_outputs(const RunArgs& args, const Conversion& c, std::uint64_t max_glb_bytes) {
    // Replacing the model being converted, or writing the index over the GLB, would lose a file.
    for (const auto* out : {&args.output, &args.index}) {
        // An empty input path names no file, so there is nothing to protect.
        if (!args.input.empty() && same_file(args.input, *out)) {
            throw RunFailure("cannot write " + out->string() + ": it is the input file\n");
        }
    }
    if (same_file(args.output, args.index)) {
        throw RunFailure("cannot write " + args.index.string() + ": it is the output file\n");
    }
    GlbPieces p;
    try {
        // The size check comes before any file is opened, so an oversized model leaves an earlier
        // output untouched.
        p = glb_pieces(c.json, c.bin.size(), max_glb_bytes);
    } catch (const GlbTooLarge& e) {
        throw RunFailure("cannot write " + args.output.string() + ": " + std::to_string(e.bytes) +
                         " bytes do not fit a GLB file (at most " + std::to_string(max_glb_bytes) +
                         ")\n");
    }
    try {
        std::vector<ByteRange> ranges = {{p.head.data(), p.head.size()},
                                         {p.json.data(), p.json.size()},
                                         {p.bin_head.data(), p.bin_head.size()}};
        // The ranges point into p and c.bin without copying, so both must stay unchanged until the
        // write returns.
        for (const auto& [data, size] : c.bin.ranges()) ranges.push_back({data, size});
        ranges.push_back({p.bin_pad.data(), p.bin_pad.size()});
        write_file_atomically(args.output, ranges);
    } catch (const WriteError&) {
        throw RunFailure("cannot write " + args.output.string() + "\n");
    }
    logf("wrote %s (%.1f MB)", utf8_clean(args.output.string()).c_str(),
         static_cast<double>(p.total) / 1e6);
    try {
        // The index follows the finished GLB; if this step fails, the new GLB stays in place.
        write_file_atomically_streamed(args.index, [&c](const ByteSink& sink) {
            write_index_json(c.index.data,
                             [&sink](std::string_view piece) { sink(piece.data(), piece.size()); });
        });
    } catch (const WriteError&) {
        throw RunFailure("cannot write " + args.index.string() + "\n");
    }
    logf("index: %s", utf8_clean(args.index.string()).c_str());
    logf("DONE  uniqueTris=%" PRIu64 " placements=%" PRIu64 " instanced=%" PRIu64 " baked=%" PRIu64
         " drawCalls=%" PRIu64,
         c.uniqueTris, c.placements, c.instanced, c.baked, c.drawCalls);
}

int skp_main(int argc, char** argv) {
    g_t0 = std::chrono::steady_clock::now();
    RunArgs args;
    if (!parse_command_line(argc, argv, args)) {
        log_error("%s", kUsage);
        return kExitUsage;
    }

    SkpModel model;
    try {
        ParseOptions options;
        // A quiet run leaves the parser without a log callback.
        if (!g_quiet) options.log = log_sink;
        // The file's bytes are parsed themselves, not a copy of them.
        model = SkpFile::open(args.input).parse(options);
    } catch (const std::exception& e) {
        log_error("parse failed: %s\n", utf8_clean(e.what()).c_str());
        return kExitFailed;
    } catch (...) {
        log_error("parse failed: unknown error\n");
        return kExitFailed;
    }

    return run_conversion(model, args);
}

int run_conversion(SkpModel& model, const RunArgs& args) {
    // Every failure after the parse ends the run with a message and status 1, never an abort.
    try {
        Conversion c = convert_model_spending(model, args.batch_threshold);
        // A probe is a successful run that writes neither file.
        if (c.probe_only) return kExitOk;
        write_outputs(args, c);
        // The first matching handler wins, so the specific types stand before std::exception.
        // RunFailure text already ends in a newline and is printed as it is.
        return kExitOk;
    } catch (const RunFailure& e) {
        log_error("%s", e.what());
    } catch (const WalkLimitError& e) {
        log_error("%s\n", utf8_clean(e.what()).c_str());
    } catch (const std::bad_alloc&) {
        log_error("conversion failed: out of memory\n");
    } catch (const std::exception& e) {
        log_error("conversion failed: %s\n", utf8_clean(e.what()).c_str());
    } catch (...) {
        log_error("conversion failed: unknown error\n");
    }
    return kExitFailed;
}

int run_main(int argc, char** argv) {
    if (argc < 1 || argv == nullptr) {
        log_error("ductrel: cannot read the command line\n");
        return kExitBadCommandLine;
    }
    // Checking each entry here lets the later code read every argument without a null test.
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr) {
            log_error("ductrel: cannot read the command line\n");
            return kExitBadCommandLine;
        }
    }
    return skp_main(argc, argv);
}

}  // namespace velmora
