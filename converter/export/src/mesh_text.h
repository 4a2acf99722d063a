// Helpers shared by the OBJ, PLY, STL and IFC writers: integer text, primitive checks,
// little-endian bytes, output-folder creation and the output file's messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/atomic_write.h"
#include "velmora/number_text.h"  // append_fixed: values must be finite, writers check first
#include "velmora/scene.h"

namespace velmora::mesh_text {

void append_uint(std::string& out, std::uint64_t value);

// Control characters (below 0x20 and 0x7F) become '_', so a name cannot end a line or a header.
std::string replace_controls(std::string_view text);

// Throws std::invalid_argument "primitive I: <what> value K is not a finite number" for the first
// non-finite value of `values` (what = "positions", "normals", "uvs"). `primitive` is the
// primitive's position in the scene. Only the first `limit` values are checked (those written).
void check_finite(const std::vector<float>& values, std::size_t primitive, const char* what,
                  std::size_t limit = SIZE_MAX);

// Throws std::invalid_argument "primitive I: index K (value V) is not below the vertex count N"
// for the first index of a whole triangle that names no vertex.
void check_indices(const GlbPrimitive& p, std::size_t primitive);

// Creates the folder part of `path` and every missing folder above it; the file-system
// library's error passes out.
void create_parent_folders(const std::filesystem::path& path);

// "Cannot open <open_kind> output file: ", "Failed to write <kind> output file: " and
// "Failed to replace <kind> output file: ".
AtomicWriteMessages file_messages(const std::string& kind, const std::string& open_kind);
inline AtomicWriteMessages file_messages(const std::string& kind) {
    return file_messages(kind, kind);
}

void write_float_le(std::vector<std::uint8_t>& out, float value);
void write_u32_le(std::vector<std::uint8_t>& out, std::uint32_t value);

}  // namespace velmora::mesh_text
