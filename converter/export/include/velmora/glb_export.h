// Binary glTF 2.0 export of a scene: one node, one mesh with one primitive per scene primitive,
// metallic-roughness materials, no textures. Positions are written as the scene holds them
// (metres, glTF axes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "velmora/scene.h"

namespace velmora {

// The GLB file content of `scene`. Pure: touches no file.
// Validates everything before building: throws std::invalid_argument naming the material
// ("material 2 base_color_factor[3] must be between 0 and 1", "... must be finite") or the
// primitive ("primitive 0 uvs must match positions", "primitive 1 index is out of range", ...),
// std::length_error when the scene exceeds GLB's 32-bit sizes, std::runtime_error when the
// glTF writer fails. Safe on any scene a caller fills in.
std::vector<std::uint8_t> to_glb(const Scene& scene);

// Writes to_glb(scene) to `path` through a temporary file beside it, then renames, so a failure
// leaves an existing file untouched. Throws what to_glb throws (before touching the file
// system), and std::runtime_error "failed to open GLB output file" (the text alone), "failed
// to write GLB output file: <path> (...)" or "failed to replace GLB output file: <path> (...)".
// Missing folders are not created.
void export_glb(const Scene& scene, const std::filesystem::path& path);

}  // namespace velmora
