// convert_skp, convert_ifc and cancel_convert.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "command_set.h"
#include "moxilyn/child.h"
#include "moxilyn/text.h"
#include "paths.h"

namespace fs = std::filesystem;

namespace moxilyn {

namespace {

constexpr int kDefaultBatchThreshold = 2;

CommandResult convert_result(const fs::path& glb, double seconds) {
    nlohmann::ordered_json out;
    out["glb"] = path_text(glb);
    out["seconds"] = seconds;
    return ok_json(out);
}

}  // namespace

std::string converter_start_error(std::string_view system_error) {
    return "start ductrel: " + std::string(system_error);
}

// Returns the error text, or nullopt when the path may be used. The extension may be in any letter
// case, and a path without a name fails just as an existing file does, because glb stays false.
std::optional<std::string> ensure_new_glb_output(const fs::path& path) {
    const auto name = split_path(path).name;
    const bool glb = name && lower_ascii(extension_of(*name)) == "glb";
    if (exists_at(path) || !glb)
        return "conversion output must be a new .glb file: " + path_text(path);
    return std::nullopt;
}

// Absent options take their defaults here: textures on, edges and keep-hidden off. With nothing
// set the list is path, output, "--textures", "--batch-threshold", "2". A threshold of 0 is sent
// as "1" and one of 100 as "64".
std::vector<std::string> converter_arguments(const ConvertSkpArgs& args,
                                             const std::string& output) {
    std::vector<std::string> argv = {args.path, output};
    if (args.textures.value_or(true)) argv.push_back("--textures");
    if (args.edges.value_or(false)) argv.push_back("--edges");
    if (args.keep_hidden.value_or(false)) argv.push_back("--keep-hidden");
    const int threshold = std::clamp(args.batch_threshold.value_or(kDefaultBatchThreshold), 1, 64);
    argv.push_back("--batch-threshold");
    argv.push_back(std::to_string(threshold));
    return argv;
}

// The converter is looked up before the path is examined, so a missing converter is the error
// reported even when the path is unusable too. Only an output path given by the page must be new;
// the name derived from the input skips that check, so converting the same input again is not
// refused here.
CommandResult convert_skp(const ConvertSkpArgs& args, EventSink& events, const HostContext& host) {
    const ConverterLookup converter = locate_converter(host);
    if (!converter.path) return fail(converter.error);

    const PathPieces input = split_path(args.path);
    if (!input.parent) return fail("No parent dir");
    const auto stem = stem_of(input.name);
    if (!stem) return fail("No file stem");

    std::string output;
    if (args.output_path) {
        if (auto err = ensure_new_glb_output(*args.output_path)) return fail(*err);
        output = *args.output_path;
    } else {
        output = join(*input.parent, *stem + ".glb").native();
    }

    const auto start = std::chrono::steady_clock::now();
    const StreamedRun run = run_streamed(*converter.path, converter_arguments(args, output),
                                         "convert://progress", events, true);
    if (auto error = streamed_run_failure(run, "ductrel", "ductrel")) return fail(*error);
    return convert_result(output, seconds_since(start));
}

// The reuse check comes before the search for the script and for node, so an earlier result can be
// answered with neither of them present.
CommandResult convert_ifc(const std::string& path, EventSink& events, const HostContext& host) {
    const PathPieces input = split_path(path);
    if (!input.parent) return fail("No parent dir");
    if (!input.name) return fail("No file name");
    // The whole file name is kept: "house.ifc" becomes "house.ifc.glb", which stays apart from the
    // "house.glb" that convert_skp derives from the stem "house".
    const fs::path output = join(*input.parent, *input.name + ".glb");

    const auto start = std::chrono::steady_clock::now();
    // An up-to-date, non-empty result of an earlier run is reused.
    struct stat in_st {
    }, out_st{};
    // Equal times count as up to date. With an input at 100 s + 5 ns, an output at 100 s + 5 ns is
    // reused and one at 100 s + 4 ns is converted again. If either stat fails, the conversion goes
    // ahead.
    if (::stat(path.c_str(), &in_st) == 0 && ::stat(output.c_str(), &out_st) == 0 &&
        out_st.st_size > 0 &&
        (out_st.st_mtim.tv_sec > in_st.st_mtim.tv_sec ||
         (out_st.st_mtim.tv_sec == in_st.st_mtim.tv_sec &&
          out_st.st_mtim.tv_nsec >= in_st.st_mtim.tv_nsec))) {
        return convert_result(output, 0.0);
    }

    // The first script found wins: the two places below the program folder, then the build tree.
    // Without a program folder only the build tree is tried.
    std::optional<fs::path> script;
    if (host.program_dir) {
        for (const char* rel : {"tools_ai/ifc2glb.mjs", "resources/tools_ai/ifc2glb.mjs"}) {
            if (is_file_at(*host.program_dir / rel)) {
                script = *host.program_dir / rel;
                break;
            }
        }
    }
    if (!script && is_file_at(host.build_dir / "../../tools_ai/ifc2glb.mjs"))
        script = host.build_dir / "../../tools_ai/ifc2glb.mjs";
    if (!script) return fail("IFC converter is missing; reinstall the app");

    const fs::path node = locate_node(host);
    // The heap option, 12288 MiB or 12 GiB, has to stand before the script, because node hands
    // everything after the script name to the script itself.
    const StreamedRun run =
        run_streamed(node, {"--max-old-space-size=12288", script->native(), path, output.native()},
                     "convert://progress", events, true);
    std::error_code ec;
    switch (run.outcome) {
        case StreamedRun::Outcome::spawn_failed:
            return fail("Failed to start IFC converter: " + run.error);
        case StreamedRun::Outcome::read_failed:
            // The child was ended mid-write: its partial output must not be reused later.
            fs::remove(output, ec);
            return fail(run.error);
        case StreamedRun::Outcome::wait_failed:
            return fail(run.error);
        case StreamedRun::Outcome::exited:
            break;
    }
    if (!run.status.success()) {
        // An unsuccessful run can leave a non-empty file newer than the input, which the time
        // check above would take for a finished result on the next call.
        fs::remove(output, ec);
        // The trimming only moves the ends of a view into run.stderr_text, so run must outlive
        // err. Text made of blanks alone shrinks to nothing, and the message then ends after "):
        // ".
        std::string_view err = run.stderr_text;
        const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        while (!err.empty() && ws(err.front())) err.remove_prefix(1);
        while (!err.empty() && ws(err.back())) err.remove_suffix(1);
        return fail("IFC conversion failed (" + describe_exit(run.status) +
                    "): " + std::string(err));
    }
    return convert_result(output, seconds_since(start));
}

// The answer is null whether or not a conversion was running, so the page cannot tell the two
// apart from it.
CommandResult cancel_convert() {
    cancel_conversion();
    return ok_null();
}

}  // namespace moxilyn
