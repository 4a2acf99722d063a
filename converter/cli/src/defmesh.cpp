#include "defmesh.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fminmax.h"
#include "id_index.h"
#include "image_decode.h"
#include "narrow.h"
#include "velmora/matrix3.h"
#include "velmora/triangulate.h"
#include "walk.h"

namespace velmora {

namespace {

struct Corner {
    double p[3];
    float uv[2];
    float f[3];  // p narrowed, as the position is written
};

double srgb_to_linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double linear_to_srgb(double x) {
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
}

// Alpha-weighted mean colour in linear light, back to sRGB bytes; empty for an undecodable
// or fully transparent image.
std::optional<std::array<std::uint8_t, 3>> average_colour(const SharedBytes& image) {
    RgbaImage img = decode_rgba(image.data(), image.size());
    if (!img) return std::nullopt;
    double lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = srgb_to_linear(i / 255.0);
    double sum[3] = {0, 0, 0}, sumA = 0;
    const std::uint8_t* px = img.pixels.get();
    const std::size_t n =
        static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height);
    for (std::size_t i = 0; i < n; ++i, px += 4) {
        double a = px[3] / 255.0;
        sum[0] += lut[px[0]] * a;
        sum[1] += lut[px[1]] * a;
        sum[2] += lut[px[2]] * a;
        sumA += a;
    }
    if (sumA <= 0) return std::nullopt;
    std::array<std::uint8_t, 3> out{};
    for (int c = 0; c < 3; ++c) {
        double x = linear_to_srgb(sum[c] / sumA);
        x = x < 0 ? 0 : (x > 1 ? 1 : x);
        out[c] = static_cast<std::uint8_t>(std::lround(x * 255));
    }
    return out;
}

std::uint8_t alpha_byte(double opacity) {
    if (opacity < 0) return 0;
    if (opacity <= 1) return static_cast<std::uint8_t>(std::lround(opacity * 255));
    return 255;  // above 1, and NaN
}

bool finite3(const float* p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// The face's output key: colour from its material, an embedded texture or the texture's
// mean colour, alpha from the opacity.
MatKey face_key(Walk& w, const std::optional<std::int64_t>& eff, const Material* mat) {
    MatKey key;
    if (!eff || !mat) return key;
    key.red = mat->color[0];
    key.green = mat->color[1];
    key.blue = mat->color[2];
    // Every id of a shared material resolves to the one the texture tables are keyed by.
    const std::int64_t id = mat->id.value_or(*eff);
    auto tex = w.materials.textureOf.find(id);
    if (tex == w.materials.textureOf.end()) tex = w.materials.textureOf.find(*eff);
    if (tex != w.materials.textureOf.end()) {
        key.red = key.green = key.blue = 255;
        key.texture = tex->second;
        auto am = w.materials.alphaOf.find(id);
        if (am == w.materials.alphaOf.end()) am = w.materials.alphaOf.find(*eff);
        if (am != w.materials.alphaOf.end()) key.alpha_mode = am->second;
    } else if (w.options.texAvgColor && mat->texture && mat->texture->image) {
        auto [it, fresh] = w.texAvgCache.try_emplace(id);
        if (fresh) {
            it->second = average_colour(*mat->texture->image);
            if (it->second) {
                const auto& c = *it->second;
                w.log.linef("  tex-avg: %s  #%02X%02X%02X", mat->name.c_str(), c[0], c[1], c[2]);
            }
        }
        if (it->second) {
            key.red = (*it->second)[0];
            key.green = (*it->second)[1];
            key.blue = (*it->second)[2];
        }
    }
    key.alpha = alpha_byte(mat->opacity);
    if (key.texture < 0 && key.alpha != 255) key.alpha_mode = 2;
    return key;
}

// A unit normal; a zero or non-finite stored normal becomes 0,0,1.
std::array<double, 3> unit_normal(const std::optional<std::array<double, 3>>& stored,
                                  bool& repaired) {
    repaired = false;
    if (stored) {
        const auto& n = *stored;
        double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (std::isfinite(len) && len > 1e-12) return {n[0] / len, n[1] / len, n[2] / len};
    }
    repaired = true;
    return {0, 0, 1};
}

// Corners each face material can add at most (ear clipping gives at most n - 2 triangles for
// n points, a hole bridge adds two points), keyed by (has material, material id): the
// primitives are sized once instead of growing, which would copy them and hold them twice.
using CornerBounds = std::map<std::pair<bool, std::int64_t>, std::uint64_t>;

// Sizing: the bound of every face material, and the faces in id order, gathered while the
// map is walked once.
CornerBounds size_faces(const Definition& def, const std::optional<std::int64_t>& inherited,
                        std::vector<const Face*>& faces) {
    CornerBounds bounds;
    std::uint64_t* boundOfLast = nullptr;
    std::optional<std::int64_t> boundEff;
    faces.reserve(def.faces.size());
    for (const auto& [faceId, face] : def.faces) {
        faces.push_back(&face);
        if (face.hidden) continue;
        const std::optional<std::int64_t> eff =
            face.front_material ? face.front_material : inherited;
        std::int64_t points = 0;
        for (const auto& loop : face.loops) points += static_cast<std::int64_t>(loop.size()) + 2;
        if (points <= 4) continue;
        if (!boundOfLast || boundEff != eff) {
            boundOfLast = &bounds[{eff.has_value(), eff.value_or(0)}];
            boundEff = eff;
        }
        *boundOfLast += 3 * static_cast<std::uint64_t>(points - 4);
    }
    return bounds;
}

// Loop gathering: each loop's vertex ids from its co-edges' chosen ends, without immediate
// repeats or the closing copy; co-edges of missing edges and empty loops are left out.
// Returns the number of loops kept, the first entries of `loops`.
std::size_t gather_loops(const Face& face, const IdIndex<Edge>& edges,
                         std::vector<std::vector<std::int64_t>>& loops) {
    std::size_t kept = 0;
    for (const auto& loop : face.loops) {
        if (kept == loops.size()) loops.emplace_back();
        auto& ids = loops[kept];
        ids.clear();
        for (const CoEdge& use : loop) {
            const Edge* e = edges.find(use.edge_id);
            if (!e) continue;
            std::int64_t v = use.orientation == 1 ? e->v1_id : e->v2_id;
            if (!ids.empty() && ids.back() == v) continue;
            ids.push_back(v);
        }
        if (ids.size() >= 2 && ids.front() == ids.back()) ids.pop_back();
        if (!ids.empty()) ++kept;
    }
    return kept;
}

// How a face's corners get texture coordinates: the plane basis of its normal, the
// material's tile size and, when the face has a usable one, its texture matrix.
struct UvMapping {
    double u[3], v[3];
    double tw = 1, th = 1;
    bool useA = false;
    double inv[9] = {};  // the matrix's inverse-transpose: (s, t, 1) times its inverse
};

// The uv basis: u along the face's horizontal, v completing the plane.
void uv_basis(const std::array<double, 3>& n, UvMapping& m) {
    double* u = m.u;
    double* v = m.v;
    const double L = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    if (L < 1e-9) {
        u[0] = 1, u[1] = 0, u[2] = 0;
        v[0] = 0, v[1] = n[2] < 0 ? -1 : 1, v[2] = 0;
    } else {
        u[0] = -n[1] / L, u[1] = n[0] / L, u[2] = 0;
        v[0] = n[1] * u[2] - n[2] * u[1];
        v[1] = n[2] * u[0] - n[0] * u[2];
        v[2] = n[0] * u[1] - n[1] * u[0];
    }
}

UvMapping uv_mapping(const std::array<double, 3>& n, const Material* mat, const Face& face) {
    UvMapping m;
    uv_basis(n, m);
    if (mat && mat->texture) {
        m.tw = mat->texture->x_scale > 1e-9 ? mat->texture->x_scale : 1;
        m.th = mat->texture->y_scale > 1e-9 ? mat->texture->y_scale : 1;
    }
    // A singular texture matrix counts as none.
    if (face.front_uv) m.useA = normal_matrix3(face.front_uv->data(), 1e-12, m.inv);
    return m;
}

// The face's corners, three a triangle: triangles naming a missing vertex or leaving float
// range are dropped, texture coordinates that are not finite become (0, 0); all counted.
void face_corners(const std::vector<Triangle>& tris, const IdIndex<Vertex>& vertices,
                  const UvMapping& m, GeometryStats& g, std::vector<Corner>& corners) {
    corners.clear();
    for (const Triangle& tri : tris) {
        const Vertex* tv[3];
        bool bad = false;
        for (int k = 0; k < 3; ++k) {
            tv[k] = vertices.find(tri[k]);
            if (!tv[k]) {
                bad = true;
                break;
            }
        }
        if (bad) {
            ++g.badVertexTris;
            continue;
        }
        bool finite = true;
        float f[3][3];
        for (int k = 0; k < 3; ++k) {
            f[k][0] = narrow(tv[k]->x);
            f[k][1] = narrow(tv[k]->y);
            f[k][2] = narrow(tv[k]->z);
            if (!finite3(f[k])) finite = false;
        }
        if (!finite) {
            ++g.nonFiniteTris;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            Corner c{{tv[k]->x, tv[k]->y, tv[k]->z}, {0, 0}, {f[k][0], f[k][1], f[k][2]}};
            const double s = c.p[0] * m.u[0] + c.p[1] * m.u[1] + c.p[2] * m.u[2];
            const double t = c.p[0] * m.v[0] + c.p[1] * m.v[1] + c.p[2] * m.v[2];
            double uu = s / m.tw, vv = t / m.th;
            if (m.useA) {
                const double X = m.inv[0] * s + m.inv[1] * t + m.inv[2];
                const double Y = m.inv[3] * s + m.inv[4] * t + m.inv[5];
                const double Q = m.inv[6] * s + m.inv[7] * t + m.inv[8];
                if (std::fabs(Q) < 1e-12) {
                    uu = X / m.tw, vv = Y / m.th;
                } else {
                    uu = X / Q / m.tw, vv = Y / Q / m.th;
                }
            }
            c.uv[0] = narrow(uu);
            c.uv[1] = narrow(vv);
            if (!std::isfinite(c.uv[0]) || !std::isfinite(c.uv[1])) {
                c.uv[0] = c.uv[1] = 0;
                ++g.nonFiniteUvs;
            }
            corners.push_back(c);
        }
    }
}

// Corner output: the corners appended to the primitive with the face's normal, the slot's box
// and the texture-coordinate statistics widened.
void append_corners(Prim& prim, const std::vector<Corner>& corners,
                    const std::array<double, 3>& n, bool textured, bool keepUvs, DefMesh& mesh,
                    GeometryStats& g) {
    if (textured && !corners.empty()) {
        float lo[2] = {corners[0].uv[0], corners[0].uv[1]}, hi[2] = {lo[0], lo[1]};
        for (const Corner& c : corners)
            for (int k = 0; k < 2; ++k)
                lo[k] = fmin_inline(lo[k], c.uv[k]), hi[k] = fmax_inline(hi[k], c.uv[k]);
        g.uvSpans.push_back(fmax_inline(hi[0] - lo[0], hi[1] - lo[1]));
    }

    const float nf[3] = {static_cast<float>(n[0]), static_cast<float>(n[1]),
                         static_cast<float>(n[2])};
    const std::size_t nc = corners.size();
    const std::size_t v0 = prim.positions.size() / 3;
    std::uint32_t next = static_cast<std::uint32_t>(v0);
    prim.positions.resize(3 * (v0 + nc));
    prim.normals.resize(prim.normals.size() + 3 * nc);
    if (keepUvs) prim.uvs.resize(prim.uvs.size() + 2 * nc);
    prim.indices.resize(prim.indices.size() + nc);
    float* pos = prim.positions.data() + 3 * v0;
    float* nor = prim.normals.data() + prim.normals.size() - 3 * nc;
    float* tex = keepUvs ? prim.uvs.data() + prim.uvs.size() - 2 * nc : nullptr;
    std::uint32_t* idx = prim.indices.data() + prim.indices.size() - nc;
    for (const Corner& c : corners) {
        *idx++ = next++;
        for (int k = 0; k < 3; ++k) {
            *pos++ = c.f[k];
            *nor++ = nf[k];
            mesh.min[k] = fmin_inline(mesh.min[k], c.p[k]);
            mesh.max[k] = fmax_inline(mesh.max[k], c.p[k]);
        }
        for (int k = 0; k < 2; ++k) {
            g.uvMin[k] = fmin_inline(g.uvMin[k], c.uv[k]);
            g.uvMax[k] = fmax_inline(g.uvMax[k], c.uv[k]);
            if (textured) {
                g.uvMinTextured[k] = fmin_inline(g.uvMinTextured[k], c.uv[k]);
                g.uvMaxTextured[k] = fmax_inline(g.uvMaxTextured[k], c.uv[k]);
            }
        }
        if (tex) {
            *tex++ = c.uv[0];
            *tex++ = c.uv[1];
        }
    }
    g.uvSamples += nc;
    if (textured) g.uvSamplesTextured += nc;
    mesh.tris += nc / 3;
}

// The primitive and material of a face material. Faces of one definition mostly share a
// material: the last one's entries are kept. The first face of a material sizes its
// primitive for all of them.
struct FacePrims {
    Walk& w;
    DefMesh& mesh;
    CornerBounds& bounds;
    bool keepUvs;
    bool have = false;
    std::optional<std::int64_t> eff;
    Prim* prim = nullptr;
    const Material* mat = nullptr;

    void select(const std::optional<std::int64_t>& faceEff) {
        if (have && eff == faceEff) return;
        mat = faceEff ? w.model.material_by_id(*faceEff) : nullptr;
        prim = &mesh.prims[w.materials.intern(face_key(w, faceEff, mat))];
        have = true;
        eff = faceEff;
        auto bound = bounds.find({faceEff.has_value(), faceEff.value_or(0)});
        if (bound == bounds.end()) return;
        const std::size_t c = bound->second;
        bounds.erase(bound);
        prim->positions.reserve(prim->positions.size() + 3 * c);
        prim->normals.reserve(prim->normals.size() + 3 * c);
        if (keepUvs) prim->uvs.reserve(prim->uvs.size() + 2 * c);
        prim->indices.reserve(prim->indices.size() + c);
    }
};

// Edges: with --edges, every visible hard edge whose ends exist and stay in float range.
void extract_edges(const Definition& def, const IdIndex<Vertex>& vertices, DefMesh& mesh,
                   GeometryStats& g) {
    for (const auto& [edgeId, e] : def.edges) {
        if (e.soft || e.hidden) continue;
        const Vertex* a = vertices.find(e.v1_id);
        const Vertex* b = vertices.find(e.v2_id);
        if (!a || !b) continue;
        const float seg[6] = {narrow(a->x), narrow(a->y), narrow(a->z),
                              narrow(b->x), narrow(b->y), narrow(b->z)};
        if (!finite3(seg) || !finite3(seg + 3)) {
            ++g.nonFiniteEdges;
            continue;
        }
        mesh.edgeLines.insert(mesh.edgeLines.end(), seg, seg + 6);
        ++mesh.edgeCount;
    }
}

// A new slot for (definitionId, inheritedMaterial), registered in w.
int add_slot(Walk& w, std::int64_t definitionId, const Definition& def,
             const std::optional<std::int64_t>& inheritedMaterial) {
    const int slot = static_cast<int>(w.defMeshes.size());
    w.slotMap[{definitionId, inheritedMaterial.value_or(0)}] = slot;
    w.slotDefIds.push_back(definitionId);
    w.defNames.push_back(def.name.empty() ? "def_" + std::to_string(definitionId) : def.name);
    w.defMeshes.emplace_back();
    w.perSlot.emplace_back();
    return slot;
}

}  // namespace

int extract_definition_geometry(Walk& w, std::int64_t definitionId, const Definition& def,
                                const std::optional<std::int64_t>& inheritedMaterial) {
    const int slot = add_slot(w, definitionId, def, inheritedMaterial);
    DefMesh& mesh = w.defMeshes.back();
    GeometryStats& g = w.geo;

    const IdIndex<Edge> edges(def.edges);
    const IdIndex<Vertex> vertices(def.vertices);
    const VertexLookup lookup{&vertices, [](const void* index, std::int64_t id) {
                                  return static_cast<const IdIndex<Vertex>*>(index)->find(id);
                              }};
    std::vector<std::vector<std::int64_t>> loops;
    std::vector<Triangle> tris;
    std::vector<Corner> corners;
    const bool keepUvs = w.options.uvs;

    std::vector<const Face*> faces;
    CornerBounds bounds = size_faces(def, inheritedMaterial, faces);
    FacePrims prims{w, mesh, bounds, keepUvs, false, std::nullopt, nullptr, nullptr};

    for (const Face* facePtr : faces) {
        const Face& face = *facePtr;
        ++g.facesTotal;
        if (face.hidden) {
            ++g.facesHidden;
            continue;
        }
        std::optional<std::int64_t> eff = face.front_material;
        if (!eff) {
            eff = inheritedMaterial;
            if (inheritedMaterial) ++g.facesInherited;
        }

        const std::size_t kept = gather_loops(face, edges, loops);
        if (kept >= 2) ++g.facesWithHoles;
        if (kept == 0) {
            ++g.facesNoLoops;
            continue;
        }
        loops.resize(kept);

        bool repaired = false;
        const std::array<double, 3> n = unit_normal(face.normal, repaired);
        if (repaired) ++g.normalsRepaired;

        triangulate_face_3d(lookup, loops, n, tris);
        if (tris.empty()) {
            ++g.facesTriFail;
            if (kept >= 2) ++g.holesTriFail;
            continue;
        }

        prims.select(eff);
        const UvMapping mapping = uv_mapping(n, prims.mat, face);
        face_corners(tris, vertices, mapping, g, corners);
        append_corners(*prims.prim, corners, n, prims.mat && prims.mat->texture, keepUvs, mesh,
                       g);
    }

    // A definition whose faces all failed still got an entry: drop it so that an entry in
    // prims always has triangles.
    for (auto it = mesh.prims.begin(); it != mesh.prims.end();)
        it = it->second.indices.empty() ? mesh.prims.erase(it) : std::next(it);

    if (w.options.edges) extract_edges(def, vertices, mesh, g);
    return slot;
}

}  // namespace velmora
