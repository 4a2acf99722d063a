// STL triangle files, ASCII or binary, every coordinate multiplied by a caller-given scale
// (1000 turns the scene's metres into millimetres). Facet normals come from the corners' order.
// Safe on any scene contents: indices are checked before positions are read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/scene.h"

namespace velmora {

// "solid Velmora_Model", seven lines per facet (reals with six decimals), "endsolid Velmora_Model".
// A degenerate triangle is written with the normal 0 0 0.
// Throws std::invalid_argument naming the primitive's position when a triangle index is not below
// its vertex count or a scaled corner coordinate is not finite (a non-finite position or scale,
// or an overflow of the scale).
std::string to_stl_ascii(const Scene& scene, float scale);

// An 80-byte header ("# Velmora Binary STL Export", zero-padded), the 32-bit facet count and
// 50 bytes per facet. Throws as to_stl_ascii, and std::length_error when the facet count does
// not fit the 32-bit count field.
std::vector<std::uint8_t> to_stl_binary(const Scene& scene, float scale);

// Builds the chosen form and writes it to `path`, creating missing folders; the target is
// replaced in one step (temporary file, checked write and close, rename) and stays as it was on
// failure. Throws what the builders throw, the file-system library's error for a folder that
// cannot be created, and std::runtime_error "Cannot open STL binary output file: " / "Cannot open
// STL ASCII output file: ", "Failed to write STL output file: " or "Failed to replace STL output
// file: ", followed by the path and the system's reason in parentheses.
void export_stl(const Scene& scene, const std::filesystem::path& path, bool binary, float scale);

}  // namespace velmora
