// PLY polygon files, ASCII or binary little-endian: one vertex list (position, normal, texture
// coordinate and the primitive's colour per vertex) and one triangle list over all primitives.
// Positions and normals are written as the scene holds them (metres, glTF axes). Safe on any
// scene contents: counts come from the list lengths and indices are checked before use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/scene.h"

namespace velmora {

// The ASCII form: header, then one line per vertex (eight reals with six decimals, four colour
// bytes), then one "3 a b c" line per triangle numbering vertices across the whole file from 0.
// Missing normal or texture values are written as 0.
// Throws std::invalid_argument naming the primitive's position when a written position, normal
// or texture coordinate is not finite or a triangle index is not below its vertex count, and
// std::length_error when the file would hold more vertices than a signed 32-bit index reaches.
std::string to_ply_ascii(const Scene& scene);

// The binary form: the same header with "format binary_little_endian 1.0", then 36-byte vertex
// records and 13-byte face records. Throws as to_ply_ascii.
std::vector<std::uint8_t> to_ply_binary(const Scene& scene);

// Builds the chosen form and writes it to `path`, creating missing folders; the target is
// replaced in one step (temporary file, checked write and close, rename) and stays as it was on
// failure. Throws what the builders throw, the file-system library's error for a folder that
// cannot be created, and std::runtime_error "Cannot open PLY binary output file: " / "Cannot open
// PLY ASCII output file: ", "Failed to write PLY output file: " or "Failed to replace PLY output
// file: ", followed by the path and the system's reason in parentheses.
void export_ply(const Scene& scene, const std::filesystem::path& path, bool binary);

}  // namespace velmora
