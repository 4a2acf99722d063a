#include <array>
#include <string_view>

#include "moxilyn/commands.h"

namespace moxilyn {

namespace {

constexpr std::array<std::string_view, 14> kCommands = {
    "probe_glb",       "crushed_paths",    "crush_glb",       "convert_skp",
    "cancel_convert",  "convert_ifc",      "inspect_dxf",     "probe_config",
    "read_text_file",  "write_text_file",  "append_text_file", "write_binary_file",
    "check_elevation_outputs", "write_new_elevation_file",
};

}  // namespace

bool is_command(std::string_view name) {
    for (auto c : kCommands) {
        if (c == name) return true;
    }
    return false;
}

bool is_long_running(std::string_view name) {
    return name == "convert_skp" || name == "convert_ifc" || name == "crush_glb";
}

CommandResult handle_command(std::string_view name, std::string_view args_json, EventSink& events,
                             const HostContext&) {
    (void)args_json;
    (void)events;
    if (!is_command(name)) {
        return {CommandStatus::not_found, "Command " + std::string(name) + " not found"};
    }
    return {CommandStatus::error, "not available yet"};
}

CommandResult handle_command(std::string_view name, std::string_view args_json, EventSink& events) {
    return handle_command(name, args_json, events, current_host());
}

CommandResult handle_bytes_command(std::string_view name, EventSink& events) {
    return handle_command(name, "{}", events);
}

}  // namespace moxilyn
