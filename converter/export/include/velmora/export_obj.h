// Wavefront OBJ with an optional MTL material library beside it. Positions, normals and texture
// coordinates are written as the scene holds them (metres, glTF axes); reals in fixed notation
// with six decimals, "C" locale, line feeds. Safe on any scene contents: counts come from the
// list lengths and indices are checked before use.
#pragma once

#include <filesystem>
#include <string>

#include "velmora/scene.h"

namespace velmora {

// The OBJ text: a header, "mtllib <mtl_file_name>" when that name is not empty, then per primitive
// an "o" line (name with control characters replaced by '_'), its v, vt and vn lines, a "usemtl"
// line when its material exists, and one "f" line per triangle. Corners carry texture and normal
// numbers only when those counts equal the vertex count.
// Throws std::invalid_argument naming the primitive's position when a position, normal or texture
// coordinate is not finite, or a triangle index is not below the primitive's vertex count.
std::string to_obj(const Scene& scene, const std::string& mtl_file_name);

// The MTL text: one "newmtl" entry per material (its sanitised name, or Material_<i> when empty).
// Throws std::invalid_argument naming the material's position when a colour value is not finite.
std::string to_mtl(const Scene& scene);

// The name made safe for a library entry: trimmed of blanks, tabs and line ends, every byte other
// than an ASCII letter, digit, '-' or '.' replaced by '_'; "default_material" when nothing is left.
std::string sanitize_material_name(const std::string& name);

// Writes `path` and, when `write_mtl` is set, <stem>.mtl beside it (named by the "mtllib" line),
// creating missing folders. Both texts are built first; the library is written before the OBJ,
// so a failure never leaves an OBJ naming a library that was not written. Each file replaces its
// target in one step (temporary file, checked write and close, rename); on failure the target
// stays as it was. Throws what to_obj / to_mtl throw, the file-system library's error for a
// folder that cannot be created, and std::runtime_error "Cannot open OBJ output file: ",
// "Failed to write OBJ output file: ", "Failed to replace OBJ output file: " (and the same three
// with MTL) followed by the path concerned and the system's reason in parentheses.
void export_obj(const Scene& scene, const std::filesystem::path& path, bool write_mtl);

}  // namespace velmora
