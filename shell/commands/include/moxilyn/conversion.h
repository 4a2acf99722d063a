// The output rule shared by the page's conversion and the start-up conversion.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace moxilyn {

// nullopt when the path may be used as a conversion output: nothing exists there (file or
// folder; a metadata failure counts as absence) and its extension is "glb" in any case
// ("glb2", "gltf" and a bare ".glb" name fail). Otherwise the error text
// "conversion output must be a new .glb file: " + the path. Throws only std::bad_alloc.
std::optional<std::string> ensure_new_glb_output(const std::filesystem::path& path);

// The message for a converter that could not be started: "start ductrel: " + the system's
// error text. Shared by the start-up conversion and the headless elevation mode.
std::string converter_start_error(std::string_view system_error);

}  // namespace moxilyn
