/*
 * Writes a scene as an STL triangle list, in text or binary form. STL shares no vertices, so each
 * triangle is expanded into its own three corners. collect_facets does all checking, scaling and
 * normal calculation, and the two writers only format its result. Materials, uvs and the scene's
 * stored normals are not used.
 */
#include "velmora/export_stl.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "mesh_text.h"
#include "velmora/atomic_write.h"

namespace velmora {
namespace {

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct Facet {
    Vector3 normal;
    Vector3 corners[3];
};

// Normalizes the cross product of the edges a-b and a-c, so the corner order decides the side it
// points to. Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1).
Vector3 calculate_normal(const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 e{b.x - a.x, b.y - a.y, b.z - a.z};
    const Vector3 f{c.x - a.x, c.y - a.y, c.z - a.z};
    const Vector3 n{e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x};
    const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // The length is twice the triangle's area, so the limit depends on the scale: legs of 1e-7 at
    // a right angle give about 1e-14 and therefore a zero normal. A NaN length fails the
    // comparison and takes the same way out.
    if (l > 1e-12f) return {n.x / l, n.y / l, n.z / l};
    return {};  // degenerate, or not a number
}

bool finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Every facet of the scene, checked, so both forms write from the same list.
std::vector<Facet> collect_facets(const Scene& scene, float scale) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < scene.primitives.size(); ++i) {
        // Indices are checked for all primitives first, because the second loop uses them to read
        // positions without a bounds check.
        mesh_text::check_indices(scene.primitives[i], i);
        total += scene.primitives[i].indices.size() / 3;
    }
    // The binary form stores the count in 32 bits. The text form shares this function and so has
    // the same limit.
    if (total > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("STL export: more triangles than the 32-bit facet count holds");

    std::vector<Facet> facets;
    facets.reserve(total);
    for (std::size_t i = 0; i < scene.primitives.size(); ++i) {
        const GlbPrimitive& p = scene.primitives[i];
        const std::size_t triangles = p.indices.size() / 3;
        for (std::size_t t = 0; t < triangles; ++t) {
            Facet f;
            for (std::size_t c = 0; c < 3; ++c) {
                const std::size_t v = p.indices[3 * t + c];
                f.corners[c] = {p.positions[3 * v] * scale, p.positions[3 * v + 1] * scale,
                                p.positions[3 * v + 2] * scale};
                // Tested after scaling because a finite coordinate can overflow there: 1e30 times
                // 1e10 is infinite as a float. Vertices that no triangle uses are not looked at.
                if (!finite(f.corners[c]))
                    throw std::invalid_argument(
                        "primitive " + std::to_string(i) + ": triangle " + std::to_string(t) +
                        " has a corner coordinate that is not a finite number after scaling");
            }
            f.normal = calculate_normal(f.corners[0], f.corners[1], f.corners[2]);
            facets.push_back(f);
        }
    }
    return facets;
}

void append_vector(std::string& out, const Vector3& v) {
    append_fixed(out, v.x, 6);
    out += ' ';
    append_fixed(out, v.y, 6);
    out += ' ';
    append_fixed(out, v.z, 6);
    out += '\n';
}

void write_vector(std::vector<std::uint8_t>& out, const Vector3& v) {
    mesh_text::write_float_le(out, v.x);
    mesh_text::write_float_le(out, v.y);
    mesh_text::write_float_le(out, v.z);
}

}  // namespace

std::string to_stl_ascii(const Scene& scene, float scale) {
    std::string out = "solid Velmora_Model\n";
    // The loop keeps the returned list alive until it ends, so f stays valid throughout.
    for (const Facet& f : collect_facets(scene, scale)) {
        out += "  facet normal ";
        append_vector(out, f.normal);
        out += "    outer loop\n";
        for (const Vector3& c : f.corners) {
            out += "      vertex ";
            append_vector(out, c);
        }
        out += "    endloop\n  endfacet\n";
    }
    out += "endsolid Velmora_Model\n";
    return out;
}

std::vector<std::uint8_t> to_stl_binary(const Scene& scene, float scale) {
    const std::vector<Facet> facets = collect_facets(scene, scale);
    static const char title[] = "# Velmora Binary STL Export";
    std::vector<std::uint8_t> out;
    // 84 is the 80-byte header plus the 4-byte count. 50 is twelve 4-byte floats (normal and three
    // corners) plus two attribute bytes.
    out.reserve(84 + 50 * facets.size());
    out.resize(80, 0);
    // The title is copied without its terminator and must fit in 80 bytes. It should not start
    // with "solid", since many readers take that word as the sign of a text STL.
    std::memcpy(out.data(), title, sizeof title - 1);
    mesh_text::write_u32_le(out, static_cast<std::uint32_t>(facets.size()));
    for (const Facet& f : facets) {
        write_vector(out, f.normal);
        for (const Vector3& c : f.corners) write_vector(out, c);
        out.push_back(0);  // attribute byte count, unused
        out.push_back(0);
    }
    return out;
}

void export_stl(const Scene& scene, const std::filesystem::path& path, bool binary, float scale) {
    mesh_text::create_parent_folders(path);
    const AtomicWriteMessages messages =
        mesh_text::file_messages("STL", binary ? "STL binary" : "STL ASCII");
    if (binary)
        write_file_atomically(path, to_stl_binary(scene, scale), messages);
    else
        write_file_atomically(path, to_stl_ascii(scene, scale), messages);
}

}  // namespace velmora
