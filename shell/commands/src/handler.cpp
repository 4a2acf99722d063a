// handle_command: picks one of the page's commands by name, decodes its arguments strictly
// and runs it.
#include <array>
#include <string_view>

#include "args.h"
#include "command_set.h"
#include "moxilyn/commands.h"

namespace moxilyn {

namespace {

// A new command needs its name here and a branch in dispatch. The size must match too: more names
// than 15 do not compile, while a size set too large leaves empty names at the end, which
// is_command would accept.
constexpr std::array<std::string_view, 15> kCommands = {
    "probe_glb",
    "crushed_paths",
    "crush_glb",
    "convert_skp",
    "cancel_convert",
    "convert_ifc",
    "inspect_dxf",
    "probe_config",
    "read_text_file",
    "write_text_file",
    "append_text_file",
    "write_binary_file",
    "check_elevation_outputs",
    "write_new_elevation_file",
    "discard_elevation_file",
};

// Arguments are decoded before the command's function is entered, so a bad argument stops the call
// before any file is touched or child started. A decoding error leaves as an ArgError and is
// turned into a result by run_guarded.
CommandResult dispatch(std::string_view name, ArgReader& a, EventSink& events,
                       const HostContext& host) {
    if (name == "probe_glb") return probe_glb(a.text("path"));
    if (name == "crushed_paths") return crushed_paths(a.text("path"));
    if (name == "crush_glb") return crush_glb(a.text("path"), events, host);
    if (name == "convert_skp") {
        // Only the path is required. The other values stay optional here, and convert_skp and
        // converter_arguments choose what an absent one means.
        ConvertSkpArgs args;
        args.path = a.text("path");
        args.output_path = a.optional_text("outputPath");
        args.textures = a.optional_bool("textures");
        args.edges = a.optional_bool("edges");
        args.keep_hidden = a.optional_bool("keepHidden");
        args.batch_threshold = a.optional_i32("batchThreshold");
        return convert_skp(args, events, host);
    }
    if (name == "cancel_convert") return cancel_convert();
    if (name == "convert_ifc") return convert_ifc(a.text("path"), events, host);
    if (name == "inspect_dxf") return inspect_dxf(a.text("path"));
    if (name == "probe_config") return probe_config(host);
    if (name == "read_text_file") return read_text_file(a.text("path"), host);
    if (name == "write_text_file") {
        // Read in a statement of its own because C++ does not fix the order in which call
        // arguments are evaluated; this way a fault in path is always met before one in contents.
        auto path = a.text("path");
        return write_text_file(path, a.text("contents"), host);
    }
    if (name == "append_text_file") {
        auto path = a.text("path");
        return append_text_file(path, a.text("contents"), host);
    }
    if (name == "write_binary_file") {
        auto path = a.text("path");
        return write_binary_file(path, a.bytes("contents"));
    }
    if (name == "check_elevation_outputs") return check_elevation_outputs(a.texts("paths"));
    if (name == "write_new_elevation_file") {
        auto path = a.text("path");
        return write_new_elevation_file(path, a.bytes("contents"));
    }
    if (name == "discard_elevation_file") return discard_elevation_file(a.text("path"));
    // Both callers check is_command first, so this is reached only by a name that is listed in
    // kCommands but has no branch above.
    return {CommandStatus::not_found, "Command " + std::string(name) + " not found"};
}

// Turns exceptions into error results so that none from a command reaches the caller. An
// ArgError's text is passed on as it stands, while other failures get the command's name in front,
// as in "probe_glb: unexpected failure".
CommandResult run_guarded(std::string_view name, ArgReader& reader, EventSink& events,
                          const HostContext& host) {
    try {
        return dispatch(name, reader, events, host);
    } catch (const ArgError& e) {
        return fail(e.text);
    } catch (const std::exception& e) {
        return fail(std::string(name) + ": " + e.what());
    } catch (...) {
        return fail(std::string(name) + ": unexpected failure");
    }
}

}  // namespace

// The match is exact, letter case included.
bool is_command(std::string_view name) {
    for (auto c : kCommands) {
        if (c == name) return true;
    }
    return false;
}

// These are the commands that run a streamed child process and report progress through events; a
// new one of that kind has to be added here by hand.
bool is_long_running(std::string_view name) {
    return name == "convert_skp" || name == "convert_ifc" || name == "crush_glb";
}

// The name is checked before the JSON is parsed, so an unknown command answers not_found whatever
// its arguments look like.
CommandResult handle_command(std::string_view name, std::string_view args_json, EventSink& events,
                             const HostContext& host) {
    if (!is_command(name)) {
        return {CommandStatus::not_found, "Command " + std::string(name) + " not found"};
    }
    // Empty text counts as an object without members. The false argument makes malformed JSON
    // yield a discarded value where parse would otherwise throw, which matters because this line
    // is outside run_guarded.
    const nlohmann::json args = args_json.empty()
                                    ? nlohmann::json::object()
                                    : nlohmann::json::parse(args_json, nullptr, false);
    // The reader gets a pointer to the local args, which therefore has to live until run_guarded
    // returns; null stands for JSON that could not be parsed.
    ArgReader reader(name, args.is_discarded() ? nullptr : &args);
    return run_guarded(name, reader, events, host);
}

CommandResult handle_command(std::string_view name, std::string_view args_json, EventSink& events) {
    return handle_command(name, args_json, events, current_host());
}

// Nothing is parsed here: the reader starts without JSON arguments, and its last parameter sets it
// apart from the malformed case above. Dispatch and error handling are the same as for JSON calls.
CommandResult handle_bytes_command(std::string_view name, EventSink& events) {
    if (!is_command(name)) {
        return {CommandStatus::not_found, "Command " + std::string(name) + " not found"};
    }
    ArgReader reader(name, nullptr, true);
    return run_guarded(name, reader, events, current_host());
}

}  // namespace moxilyn
