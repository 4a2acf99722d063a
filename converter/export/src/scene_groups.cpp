/*
 * Turns the faces of one geometry into triangle groups keyed by colour and sidedness. Each face
 * has its co-edge loops reduced to vertex ids, is triangulated once, and is then emitted for one
 * double-sided or two single-sided sides. Corners are projected onto axes in the face plane to get
 * texture coordinates, and corners that agree in vertex and coordinates share a slot within their
 * group. Normals are summed per slot across faces and left unnormalised for the caller.
 * Coordinates stay in the geometry's own space, so the result does not depend on placement.
 */
#include "scene_groups.h"

#include <cmath>

#include "velmora/errors.h"
#include "velmora/matrix3.h"
#include "velmora/model.h"
#include "velmora/triangulate.h"

namespace velmora {
namespace {

using Vec3 = std::array<double, 3>;

struct SceneFault {
    const RawParsed& raw;
    std::optional<std::int64_t> definition_id;
    [[noreturn]] void raise(const std::string& message) const {
        throw SkpParseError(message, ParseStage::build_scene, std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, definition_id);
    }
};

bool finite3(const Vec3& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct Side {
    GroupKey key;
    bool flipped = false;
    // Points at the face's own optional matrix, so a Side must not outlive the face. The pointer
    // is set for each side built below; the optional behind it may be empty.
    const BoxedOptional<std::array<double, 9>>* uv_matrix = nullptr;
    double su = 1.0;
    double sv = 1.0;
};

// Texture scale of a side's material; tiny, zero, negative and NaN scales count as 1.
std::pair<double, double> texture_scale(const std::shared_ptr<RawMaterial>& m) {
    double su = 1.0, sv = 1.0;
    if (m && m->texture) {
        // A NaN scale fails this comparison too, so the default of 1 stays and the later division
        // is by a positive number.
        if (m->texture->x_scale > 1e-9) su = m->texture->x_scale;
        if (m->texture->y_scale > 1e-9) sv = m->texture->y_scale;
    }
    return {su, sv};
}

// (x, y) in texture space: the row vector (x, y, 1) times the inverse of M, de-homogenised.
std::pair<double, double> apply_uv_matrix(const std::array<double, 9>& m, double x, double y) {
    // A row vector times the inverse is the inverse-transpose times the column vector.
    double n[9];
    // When no usable matrix comes back, the plane coordinates pass through unmapped instead of
    // raising an error.
    if (!normal_matrix3(m.data(), 1e-12, n)) return {x, y};
    const double xp = x * n[0] + y * n[1] + n[2];
    const double yp = x * n[3] + y * n[4] + n[5];
    const double wp = x * n[6] + y * n[7] + n[8];
    // A near-zero divisor would blow the coordinates up, so they are then returned undivided.
    if (std::fabs(wp) >= 1e-12) return {xp / wp, yp / wp};
    return {xp, yp};
}

// Vertex ids of one loop: the co-edges' chosen ends, without immediate repeats or closing copy.
std::vector<std::int64_t> loop_vertices(const GeometryBuilder& g, const std::vector<CoEdge>& loop) {
    std::vector<std::int64_t> ids;
    for (const CoEdge& ce : loop) {
        auto edge = g.edges.find(ce.edge_id);
        if (edge == g.edges.end()) continue;
        // Orientation 1 takes the edge's first end and any other value the second. An unknown edge
        // or an absent end is skipped, which shortens the loop rather than rejecting the face.
        const std::optional<std::int64_t>& v =
            ce.orientation == 1 ? edge->second.first : edge->second.second;
        if (!v || (!ids.empty() && ids.back() == *v)) continue;
        ids.push_back(*v);
    }
    // Ends yielding 5, 5, 8, 5 become 5, 8, 5 in the loop above and 5, 8 here. The size test keeps
    // a lone vertex, which would otherwise match itself and be removed.
    if (ids.size() >= 2 && ids.back() == ids.front()) ids.pop_back();
    return ids;
}

}  // namespace

GroupMap build_groups(const RawParsed& raw, const GeometryBuilder& g, const ColorKey& base,
                      std::optional<std::int64_t> definition_id) {
    const SceneFault fault{raw, definition_id};
    GroupMap groups;

    for (const auto& [face_id, face] : g.faces) {
        (void)face_id;
        const auto front_mat = find_material(raw, face.front_material);
        const auto back_mat = find_material(raw, face.back_material);
        const ColorKey front = material_color(front_mat).value_or(base);
        const ColorKey back = material_color(back_mat).value_or(base);

        std::vector<std::vector<std::int64_t>> loops;
        for (const auto& loop : face.loops) {
            auto ids = loop_vertices(g, loop);
            if (!ids.empty()) loops.push_back(std::move(ids));
        }
        // Comes before the normal is checked, so a face without usable loops is dropped even if
        // its normal is not finite.
        if (loops.empty()) continue;

        const Vec3& n = face.normal;
        if (!finite3(n)) fault.raise("Non-finite face normal");

        // Only the loop's own vertices: the triangulation looks up nothing else.
        FlatMap<std::int64_t, Vertex> face_vertices;
        for (const auto& ids : loops) {
            for (std::int64_t id : ids) {
                auto v = g.vertices.find(id);
                // An unknown vertex is only left out at this point; it raises an error further
                // down if a triangle names it.
                if (v == g.vertices.end()) continue;
                if (!finite3(v->second)) fault.raise("Non-finite vertex coordinate");
                face_vertices.emplace(id, Vertex{id, v->second[0], v->second[1], v->second[2]});
            }
        }
        const std::vector<Triangle> triangles = triangulate_face_3d(face_vertices, loops, n);

        // Texture axes: U horizontal in the face plane, V = n x U; horizontal faces use X and ±Y.
        Vec3 U, V;
        // Length of the normal's horizontal part. Near zero, the face is horizontal and the
        // divisions below would fail, so fixed axes are used instead. For the wall normal (0, -1,
        // 0), L is 1, U is (1, 0, 0) and V is (0, 0, 1).
        const double L = std::sqrt(n[0] * n[0] + n[1] * n[1]);
        if (L < 1e-9) {
            U = {1, 0, 0};
            V = {0, n[2] < 0 ? -1.0 : 1.0, 0};
        } else {
            U = {-n[1] / L, n[0] / L, 0};
            V = {-n[0] * n[2] / L, -n[1] * n[2] / L, L};
        }

        std::vector<Side> sides;
        // Compares colours, not materials: two different materials of equal colour also give one
        // double-sided side, textured with the front's scale and matrix.
        if (front == back) {
            auto [su, sv] = texture_scale(front_mat);
            sides.push_back(Side{{front, true}, false, &face.front_uv, su, sv});
        } else {
            auto [fu, fv] = texture_scale(front_mat);
            sides.push_back(Side{{front, false}, false, &face.front_uv, fu, fv});
            auto [bu, bv] = texture_scale(back_mat);
            // The back reuses the same triangles; the flag reverses their winding and normal so
            // that they face the other way.
            sides.push_back(Side{{back, false}, true, &face.back_uv, bu, bv});
        }

        for (const Side& side : sides) {
            // Creates the group even when the triangulation gave nothing. Such empty groups still
            // count when the caller decides on the colour suffix.
            Group& group = groups[side.key];
            for (const Triangle& t : triangles) {
                const std::array<std::int64_t, 3> corners =
                    side.flipped ? std::array<std::int64_t, 3>{t[0], t[2], t[1]} : t;
                std::array<std::uint64_t, 3> tri{};
                for (int k = 0; k < 3; ++k) {
                    const std::int64_t id = corners[k];
                    auto vit = g.vertices.find(id);
                    if (vit == g.vertices.end()) fault.raise("Face vertex not found");
                    const Vec3& P = vit->second;
                    if (!finite3(P)) fault.raise("Non-finite vertex coordinate");
                    double x = dot(U, P), y = dot(V, P);
                    // The matrix acts on plane coordinates in inches, before the division by
                    // texture scale: x = 24 with a scale of 12 gives u = 2.
                    if (*side.uv_matrix) std::tie(x, y) = apply_uv_matrix(**side.uv_matrix, x, y);
                    const double u = x / side.su;
                    const double v = y / side.sv;
                    // NaN keys would break the slot map's ordering.
                    if (!std::isfinite(u) || !std::isfinite(v))
                        fault.raise("Non-finite texture coordinate");
                    const SlotKey key{id, u, v};
                    // An existing key keeps its slot; a new one takes the current position count,
                    // so slot numbers match the positions and uvs pushed below. A vertex whose
                    // faces give it different u or v gets a slot for each.
                    auto [slot, inserted] = group.vertex_slots.emplace(key, group.positions.size());
                    if (inserted) {
                        group.positions.push_back(P);
                        group.uvs.push_back({static_cast<float>(u), static_cast<float>(v)});
                    }
                    // A new entry starts at zero. The face normal is added once per triangle
                    // corner, so a face with more triangles at a vertex weighs more in its
                    // smoothed normal.
                    Vec3& sum = group.normal_sums[key];
                    const double s = side.flipped ? -1.0 : 1.0;
                    for (int i = 0; i < 3; ++i) sum[i] += s * n[i];
                    tri[k] = slot->second;
                }
                group.triangles.push_back(tri);
            }
        }
    }
    return groups;
}

}  // namespace velmora
