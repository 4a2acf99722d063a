// The commands behind the handler, one function each, with their arguments decoded.
// Each answers a CommandResult: ok with compact JSON, or error with the error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moxilyn/child.h"
#include "moxilyn/commands.h"
#include "moxilyn/conversion.h"

namespace moxilyn {

CommandResult ok_json(const nlohmann::ordered_json& value);
CommandResult ok_null();
CommandResult fail(std::string text);

// Seconds on the steady clock since start, for a result's "seconds".
double seconds_since(std::chrono::steady_clock::time_point start);

// The error text of a streamed child run that did not succeed: "Failed to spawn " + spawn_name
// + ": " + the start error, the read or wait error as it stands, or exit_name + " failed (" +
// the exit description + "): " + its standard error. nullopt when the child exited with 0.
std::optional<std::string> streamed_run_failure(const StreamedRun& run, std::string_view spawn_name,
                                                std::string_view exit_name);

// File commands and the log folder.
std::filesystem::path logs_folder(const HostContext& host);
std::filesystem::path log_path_redirect(const std::string& path, const HostContext& host);
CommandResult read_text_file(const std::string& path, const HostContext& host);
CommandResult write_text_file(const std::string& path, const std::string& contents,
                              const HostContext& host);
CommandResult append_text_file(const std::string& path, const std::string& contents,
                               const HostContext& host);
CommandResult write_binary_file(const std::string& path, const std::vector<uint8_t>& contents);

// Elevation outputs.
CommandResult check_elevation_outputs(const std::vector<std::string>& paths);
CommandResult write_new_elevation_file(const std::string& path, const std::vector<uint8_t>& bytes);
// Removes a file that write_new_elevation_file created in this process (the partial drawing of
// a failed or cancelled export); any other path is refused. A file already gone is fine.
CommandResult discard_elevation_file(const std::string& path);

CommandResult inspect_dxf(const std::string& path);
CommandResult probe_config(const HostContext& host);

// GLB probe and crush.
CommandResult probe_glb(const std::string& path);
CommandResult crushed_paths(const std::string& path);
CommandResult crush_glb(const std::string& path, EventSink& events, const HostContext& host);

// Conversions.
struct ConvertSkpArgs {
    std::string path;
    std::optional<std::string> output_path;
    std::optional<bool> textures, edges, keep_hidden;
    std::optional<int32_t> batch_threshold;
};
// The converter's argument list after the program: input, output, flags, threshold.
std::vector<std::string> converter_arguments(const ConvertSkpArgs& args, const std::string& output);
CommandResult convert_skp(const ConvertSkpArgs& args, EventSink& events, const HostContext& host);
CommandResult convert_ifc(const std::string& path, EventSink& events, const HostContext& host);
CommandResult cancel_convert();

}  // namespace moxilyn
