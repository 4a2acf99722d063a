/*
 * Turns a scene into one PLY mesh, as text or as little-endian binary, and writes it to a file.
 * Both forms take the same path: check_scene validates and counts, header declares the counts,
 * then one pass writes the vertices of every primitive and a second pass writes the faces. PLY has
 * a single vertex list, so the face pass shifts each primitive's own indices by the vertices
 * already written. The writers must emit values in the order the header declares them, because
 * nothing in the records names them.
 */
#include "velmora/export_ply.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "mesh_text.h"
#include "velmora/atomic_write.h"

namespace velmora {
namespace {

using mesh_text::append_uint;

using Rgba8 = std::array<std::uint8_t, 4>;

std::uint8_t to_channel(double value) {
    const float r = std::round(static_cast<float>(value) * 255.0f);  // halves away from zero
    if (r < 255.0f) return r > 0.0f ? static_cast<std::uint8_t>(r) : 0;
    return 255;  // also not-a-number
}

// A material index past the end gives opaque light grey rather than an error, so a scene without
// materials still exports.
Rgba8 get_material_rgba(const Scene& scene, std::uint64_t material) {
    if (material >= scene.materials.size()) return {200, 200, 200, 255};
    const auto& c = scene.materials[material].base_color_factor;
    return {to_channel(c[0]), to_channel(c[1]), to_channel(c[2]), to_channel(c[3])};
}

struct Totals {
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
};

// Checks what the file will hold and counts it.
Totals check_scene(const Scene& scene) {
    Totals t;
    for (std::size_t i = 0; i < scene.primitives.size(); ++i) {
        const GlbPrimitive& p = scene.primitives[i];
        // The division drops an incomplete last vertex: 7 floats count as 2 vertices. The writers
        // divide the same way, so the header count and the records agree.
        const std::size_t vertices = p.positions.size() / 3;
        mesh_text::check_finite(p.positions, i, "positions", 3 * vertices);
        mesh_text::check_finite(p.normals, i, "normals", 3 * vertices);
        mesh_text::check_finite(p.uvs, i, "uvs", 2 * vertices);
        mesh_text::check_indices(p, i);
        t.vertices += vertices;
        t.triangles += p.indices.size() / 3;
    }
    // Face records hold signed 32-bit vertex numbers.
    if (t.vertices > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("PLY export: more vertices than a 32-bit vertex index reaches");
    return t;
}

// The counts must equal the records written afterwards, because a reader finds the first face only
// by counting vertices.
std::string header(const Totals& t, bool binary) {
    std::string h = "ply\nformat ";
    h += binary ? "binary_little_endian" : "ascii";
    h += " 1.0\ncomment Created by Velmora\nelement vertex ";
    append_uint(h, t.vertices);
    h += "\nproperty float x\nproperty float y\nproperty float z\n"
         "property float nx\nproperty float ny\nproperty float nz\n"
         "property float u\nproperty float v\n"
         "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n"
         "element face ";
    append_uint(h, t.triangles);
    h += "\nproperty list uchar int vertex_indices\nend_header\n";
    return h;
}

// The header promises normals and uvs for every vertex, so absent values are filled with zero.
// With 3 normal floats and 2 vertices, the second vertex gets 0 0 0.
float at_or_zero(const std::vector<float>& values, std::size_t k) {
    return k < values.size() ? values[k] : 0.0f;
}

// The eight reals of vertex j in header order.
std::array<float, 8> vertex_reals(const GlbPrimitive& p, std::size_t j) {
    // Positions are read without a bounds check, so j must stay below positions.size() / 3.
    return {p.positions[3 * j],
            p.positions[3 * j + 1],
            p.positions[3 * j + 2],
            at_or_zero(p.normals, 3 * j),
            at_or_zero(p.normals, 3 * j + 1),
            at_or_zero(p.normals, 3 * j + 2),
            at_or_zero(p.uvs, 2 * j),
            at_or_zero(p.uvs, 2 * j + 1)};
}

}  // namespace

std::string to_ply_ascii(const Scene& scene) {
    const Totals totals = check_scene(scene);
    std::string out = header(totals, false);
    for (const GlbPrimitive& p : scene.primitives) {
        const Rgba8 rgba = get_material_rgba(scene, p.material);
        const std::size_t vertices = p.positions.size() / 3;
        for (std::size_t j = 0; j < vertices; ++j) {
            for (float value : vertex_reals(p, j)) {
                append_fixed(out, value, 6);
                out += ' ';
            }
            for (std::size_t c = 0; c < 4; ++c) {
                append_uint(out, rgba[c]);
                out += c < 3 ? ' ' : '\n';
            }
        }
    }
    // Number of vertices in the primitives before the current one. If the first primitive has 4
    // vertices, index 2 of the second is written as 6.
    std::uint64_t base = 0;
    for (const GlbPrimitive& p : scene.primitives) {
        const std::size_t triangles = p.indices.size() / 3;
        for (std::size_t t = 0; t < triangles; ++t) {
            out += '3';
            for (std::size_t c = 0; c < 3; ++c) {
                out += ' ';
                append_uint(out, base + p.indices[3 * t + c]);
            }
            out += '\n';
        }
        base += p.positions.size() / 3;
    }
    return out;
}

std::vector<std::uint8_t> to_ply_binary(const Scene& scene) {
    const Totals totals = check_scene(scene);
    const std::string head = header(totals, true);
    std::vector<std::uint8_t> out;
    // A vertex takes 36 bytes (eight 4-byte floats and four colour bytes) and a face 13 (one
    // length byte and three 4-byte indices), so the buffer never has to grow.
    out.reserve(head.size() + 36 * totals.vertices + 13 * totals.triangles);
    out.insert(out.end(), head.begin(), head.end());
    for (const GlbPrimitive& p : scene.primitives) {
        const Rgba8 rgba = get_material_rgba(scene, p.material);
        const std::size_t vertices = p.positions.size() / 3;
        for (std::size_t j = 0; j < vertices; ++j) {
            for (float value : vertex_reals(p, j)) mesh_text::write_float_le(out, value);
            out.insert(out.end(), rgba.begin(), rgba.end());
        }
    }
    std::uint64_t base = 0;
    for (const GlbPrimitive& p : scene.primitives) {
        const std::size_t triangles = p.indices.size() / 3;
        for (std::size_t t = 0; t < triangles; ++t) {
            // Length of the index list, one byte wide because the header declares it as uchar.
            out.push_back(3);
            for (std::size_t c = 0; c < 3; ++c)
                mesh_text::write_u32_le(out,
                                        static_cast<std::uint32_t>(base + p.indices[3 * t + c]));
        }
        base += p.positions.size() / 3;
    }
    return out;
}

// The whole output is built in memory before the atomic write is called, so a scene that fails its
// checks throws before that call.
void export_ply(const Scene& scene, const std::filesystem::path& path, bool binary) {
    mesh_text::create_parent_folders(path);
    const AtomicWriteMessages messages =
        mesh_text::file_messages("PLY", binary ? "PLY binary" : "PLY ASCII");
    if (binary)
        write_file_atomically(path, to_ply_binary(scene), messages);
    else
        write_file_atomically(path, to_ply_ascii(scene), messages);
}

}  // namespace velmora
