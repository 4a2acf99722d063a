/*
 * Appends numbers as text or bytes to buffers the caller owns, and turns bad mesh data into
 * exceptions. The functions keep no state between calls; the two checks only read their input, so
 * they can run before any output is produced. Floats reach the byte buffer through the integer
 * writer, which alone fixes the byte order.
 */
#include "mesh_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace velmora::mesh_text {

void append_uint(std::string& out, std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room. to_chars
    // writes no terminator, hence the append by pointer range.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

std::string replace_controls(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the < 0x20
        // test, so accented letters would turn into '_'.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '_';
    }
    return out;
}

void check_finite(const std::vector<float>& values, std::size_t primitive, const char* what,
                  std::size_t limit) {
    const std::size_t n = std::min(values.size(), limit);
    for (std::size_t k = 0; k < n; ++k) {
        if (!std::isfinite(values[k]))
            throw std::invalid_argument("primitive " + std::to_string(primitive) + ": " + what +
                                        " value " + std::to_string(k) + " is not a finite number");
    }
}

void check_indices(const GlbPrimitive& p, std::size_t primitive) {
    const std::size_t vertices = p.positions.size() / 3;
    // Rounds down to whole triangles: with 7 indices the first 6 are checked and the leftover one
    // is ignored.
    const std::size_t used = p.indices.size() / 3 * 3;
    for (std::size_t k = 0; k < used; ++k) {
        if (p.indices[k] >= vertices)
            throw std::invalid_argument(
                "primitive " + std::to_string(primitive) + ": index " + std::to_string(k) +
                " (value " + std::to_string(p.indices[k]) + ") is not below the vertex count " +
                std::to_string(vertices));
    }
}

void create_parent_folders(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent, which means the current folder, so there is nothing to
    // create.
    if (!folder.empty() && !std::filesystem::exists(folder))
        std::filesystem::create_directories(folder);
}

void write_float_le(std::vector<std::uint8_t>& out, float value) {
    std::uint32_t bits;
    // Copies the bit pattern without breaking aliasing rules: 1.0f is 0x3F800000 and is stored as
    // 00 00 80 3F.
    std::memcpy(&bits, &value, sizeof bits);
    write_u32_le(out, bits);
}

void write_u32_le(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 24));
}

AtomicWriteMessages file_messages(const std::string& kind, const std::string& open_kind) {
    AtomicWriteMessages m;
    m.open_failed = "Cannot open " + open_kind + " output file: ";
    m.write_failed = "Failed to write " + kind + " output file: ";
    m.replace_failed = "Failed to replace " + kind + " output file: ";
    return m;
}

}  // namespace velmora::mesh_text
