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
// n points, a hole bridge adds two points), by (has material, material id): the primitives
// are sized once instead of growing, which would copy them and hold them twice. A definition
// has few face materials, so they are a list.
struct CornerBound {
    bool has;
    std::int64_t id;
    std::uint64_t corners;
};
using CornerBounds = std::vector<CornerBound>;

bool same_material(const CornerBound& b, const std::optional<std::int64_t>& eff) {
    return b.has == eff.has_value() && b.id == eff.value_or(0);
}

// Sizing: the bound of every face material, from the faces' loop lengths.
CornerBounds size_faces(const Definition& def, const std::optional<std::int64_t>& inherited) {
    CornerBounds bounds;
    std::size_t last = 0;  // the entry of the last face's material; faces come in runs
    for (const auto& [faceId, face] : def.faces) {
        if (face.hidden) continue;
        const std::optional<std::int64_t> eff =
            face.front_material ? face.front_material : inherited;
        // Every loop's uses, and two more a loop.
        const auto points =
            static_cast<std::int64_t>(face.loops.use_count() + 2 * face.loops.size());
        if (points <= 4) continue;
        if (last >= bounds.size() || !same_material(bounds[last], eff)) {
            last = 0;
            while (last < bounds.size() && !same_material(bounds[last], eff)) ++last;
            if (last == bounds.size()) bounds.push_back({eff.has_value(), eff.value_or(0), 0});
        }
        bounds[last].corners += 3 * static_cast<std::uint64_t>(points - 4);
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
        // At most one id a use: written through a pointer, then cut to the count.
        auto& ids = loops[kept];
        ids.resize(loop.size());
        std::int64_t* out = ids.data();
        std::size_t n = 0;
        for (const CoEdge& use : loop) {
            const Edge* e = edges.find(use.edge_id);
            if (!e) continue;
            const std::int64_t v = use.orientation == 1 ? e->v1_id : e->v2_id;
            if (n != 0 && out[n - 1] == v) continue;
            out[n++] = v;
        }
        if (n >= 2 && out[0] == out[n - 1]) --n;
        ids.resize(n);
        if (n != 0) ++kept;
    }
    return kept;
}

// How a face's corners get texture coordinates: the plane basis of its normal, the
// material's tile size and, when the face has a usable one, its texture matrix.
struct UvMapping {
    double u[3], v[3];
    double tw = 1, th = 1;
    bool unitTile = true;  // tw and th both 1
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
        m.unitTile = m.tw == 1 && m.th == 1;
    }
    // A singular texture matrix counts as none.
    if (face.front_uv) m.useA = normal_matrix3(face.front_uv->data(), 1e-12, m.inv);
    return m;
}

// One point of a face's triangles as it is written: the vertex (null when the definition has
// none), its position narrowed as it is written and its texture coordinate. Triangles and
// quads compute each of their points once, not once per corner.
struct Source {
    const Vertex* v = nullptr;
    float f[3] = {0, 0, 0};
    float uv[2] = {0, 0};
    bool finite = false;   // f within float range
    bool uvFixed = false;  // the coordinate was not finite and became (0, 0)
};

// The point's float position and texture coordinate, once its vertex is known.
void load_source(const UvMapping& m, Source& src) {
    const Vertex* v = src.v;
    if (!v) return;
    const double p[3] = {v->x, v->y, v->z};
    src.finite = narrow_finite<3>(p, src.f);
    // A triangle with this point is dropped: its position and coordinate are never read.
    if (!src.finite) return;
    const double s = p[0] * m.u[0] + p[1] * m.u[1] + p[2] * m.u[2];
    const double t = p[0] * m.v[0] + p[1] * m.v[1] + p[2] * m.v[2];
    double uu = s, vv = t;
    if (m.useA) {
        const double X = m.inv[0] * s + m.inv[1] * t + m.inv[2];
        const double Y = m.inv[3] * s + m.inv[4] * t + m.inv[5];
        const double Q = m.inv[6] * s + m.inv[7] * t + m.inv[8];
        if (std::fabs(Q) < 1e-12) {
            uu = X, vv = Y;
        } else {
            uu = X / Q, vv = Y / Q;
        }
    }
    // Division by a tile size of exactly 1 (every untextured face) gives its operand back.
    if (!m.unitTile) uu /= m.tw, vv /= m.th;
    const double uv[2] = {uu, vv};
    src.uvFixed = !narrow_finite<2>(uv, src.uv);
    if (src.uvFixed) src.uv[0] = src.uv[1] = 0;
}

// A primitive being filled: its arrays are sized ahead (the bounds of the face materials it
// serves) and `used` vertices of them are written; the rest is cut off at the end.
struct PrimOut {
    Prim* prim;
    std::size_t used = 0;
};

void grow(Prim& prim, std::size_t corners, bool keepUvs) {
    auto add = [](auto& v, std::size_t n) {
        v.reserve(v.size() + n);
        v.resize(v.size() + n);
    };
    add(prim.positions, 3 * corners);
    add(prim.normals, 3 * corners);
    if (keepUvs) add(prim.uvs, 2 * corners);
    add(prim.indices, corners);
}

void cut_to_used(PrimOut& out, bool keepUvs) {
    out.prim->positions.resize(3 * out.used);
    out.prim->normals.resize(3 * out.used);
    if (keepUvs) out.prim->uvs.resize(2 * out.used);
    out.prim->indices.resize(out.used);
}

// The face's triangles, given as indices into its sources, written three corners a triangle
// with the face's normal: triangles naming a missing vertex or leaving float range are
// dropped, texture coordinates that are not finite became (0, 0); all counted. The slot's box
// and the texture-coordinate statistics are widened corner by corner in output order.
// Made for each combination of the two flags: tested per corner, they cost a tenth of it.
template <bool textured, bool keepUvs>
void emit_face(PrimOut& out, const std::vector<Triangle>& tris, const Source* src,
               const std::array<double, 3>& n, DefMesh& mesh, GeometryStats& g) {
    Prim& prim = *out.prim;
    const std::size_t most = 3 * tris.size();
    // The material's bound holds every face: growing here would mean a wrong bound, and
    // then it doubles rather than grow face by face.
    if (out.used + most > prim.indices.size())
        grow(prim, std::max(out.used + most - prim.indices.size(), prim.indices.size()), keepUvs);

    const float nf[3] = {static_cast<float>(n[0]), static_cast<float>(n[1]),
                         static_cast<float>(n[2])};
    float* pos = prim.positions.data() + 3 * out.used;
    float* nor = prim.normals.data() + 3 * out.used;
    float* tex = keepUvs ? prim.uvs.data() + 2 * out.used : nullptr;
    std::uint32_t* idx = prim.indices.data() + out.used;
    std::uint32_t next = static_cast<std::uint32_t>(out.used);
    // Box and ranges kept in locals: through the references every output store could alias
    // them, so each corner would reload and store them again. A written corner is finite and
    // its coordinate too, so the NaN test of fmin and fmax is left out.
    double lo[3] = {mesh.min[0], mesh.min[1], mesh.min[2]};
    double hi[3] = {mesh.max[0], mesh.max[1], mesh.max[2]};
    float uvLo[2] = {g.uvMin[0], g.uvMin[1]}, uvHi[2] = {g.uvMax[0], g.uvMax[1]};
    float txLo[2] = {g.uvMinTextured[0], g.uvMinTextured[1]};
    float txHi[2] = {g.uvMaxTextured[0], g.uvMaxTextured[1]};
    float spanLo[2] = {0, 0}, spanHi[2] = {0, 0};  // this face's coordinates
    std::size_t nc = 0;
    std::uint64_t uvFixed = 0;
    for (const Triangle& tri : tris) {
        const Source* c[3] = {&src[tri[0]], &src[tri[1]], &src[tri[2]]};
        if (!c[0]->v || !c[1]->v || !c[2]->v) {
            ++g.badVertexTris;
            continue;
        }
        if (!c[0]->finite || !c[1]->finite || !c[2]->finite) {
            ++g.nonFiniteTris;
            continue;
        }
        if (nc == 0) {
            spanLo[0] = spanHi[0] = c[0]->uv[0];
            spanLo[1] = spanHi[1] = c[0]->uv[1];
        }
        for (const Source* s : c) {
            *idx++ = next++;
            const double p[3] = {s->v->x, s->v->y, s->v->z};
            // Unrolled, the ranges stay in registers instead of a store and reload a corner.
#pragma GCC unroll 3
            for (int k = 0; k < 3; ++k) {
                *pos++ = s->f[k];
                *nor++ = nf[k];
                lo[k] = fmin_number(lo[k], p[k]);
                hi[k] = fmax_number(hi[k], p[k]);
            }
#pragma GCC unroll 2
            for (int k = 0; k < 2; ++k) {
                uvLo[k] = fmin_number(uvLo[k], s->uv[k]);
                uvHi[k] = fmax_number(uvHi[k], s->uv[k]);
                if constexpr (textured) {
                    txLo[k] = fmin_number(txLo[k], s->uv[k]);
                    txHi[k] = fmax_number(txHi[k], s->uv[k]);
                    spanLo[k] = fmin_number(spanLo[k], s->uv[k]);
                    spanHi[k] = fmax_number(spanHi[k], s->uv[k]);
                }
            }
            if constexpr (keepUvs) {
                *tex++ = s->uv[0];
                *tex++ = s->uv[1];
            }
            uvFixed += s->uvFixed;
        }
        nc += 3;
    }
    if (textured && nc != 0)
        g.uvSpans.push_back(fmax_inline(spanHi[0] - spanLo[0], spanHi[1] - spanLo[1]));
    for (int k = 0; k < 3; ++k) mesh.min[k] = lo[k], mesh.max[k] = hi[k];
    for (int k = 0; k < 2; ++k) {
        g.uvMin[k] = uvLo[k], g.uvMax[k] = uvHi[k];
        g.uvMinTextured[k] = txLo[k], g.uvMaxTextured[k] = txHi[k];
    }
    g.nonFiniteUvs += uvFixed;
    g.uvSamples += nc;
    if (textured) g.uvSamplesTextured += nc;
    mesh.tris += nc / 3;
    out.used += nc;
}

// The primitive and material of a face material. A definition has few face materials: each
// one's key, primitive and sizing are settled the first time it comes up and kept.
struct FacePrims {
    Walk& w;
    DefMesh& mesh;
    CornerBounds& bounds;
    bool keepUvs;
    struct Choice {
        std::optional<std::int64_t> eff;
        const Material* mat;
        std::size_t out;  // into outs
    };
    std::vector<Choice> choices;
    std::vector<PrimOut> outs;
    std::size_t current = 0;  // into choices; past the end before the first face

    const Choice& select(const std::optional<std::int64_t>& faceEff) {
        if (current < choices.size() && choices[current].eff == faceEff) return choices[current];
        for (current = 0; current < choices.size(); ++current)
            if (choices[current].eff == faceEff) return choices[current];
        const Material* mat = faceEff ? w.model.material_by_id(*faceEff) : nullptr;
        Prim* prim = &mesh.prims[w.materials.intern(face_key(w, faceEff, mat))];
        std::size_t out = 0;
        while (out < outs.size() && outs[out].prim != prim) ++out;
        if (out == outs.size()) outs.push_back({prim});
        for (CornerBound& b : bounds)
            if (same_material(b, faceEff)) {
                grow(*prim, b.corners, keepUvs);
                b.corners = 0;
            }
        choices.push_back({faceEff, mat, out});
        return choices.back();
    }

    // The arrays cut to what was written.
    void finish() {
        for (PrimOut& o : outs) cut_to_used(o, keepUvs);
    }
};

// Vertices of a face of one loop of at most this many points are looked up once and named by
// their position in the loop.
constexpr std::size_t kSmallFace = 4;

const Vertex* find_small(const void* context, std::int64_t local) {
    return static_cast<const Source*>(context)[local].v;
}

// Edges: with --edges, every visible hard edge whose ends exist and stay in float range.
void extract_edges(const Definition& def, const IdIndex<Vertex>& vertices, DefMesh& mesh,
                   GeometryStats& g) {
    for (const auto& [edgeId, e] : def.edges) {
        if (e.soft || e.hidden) continue;
        const Vertex* a = vertices.find(e.v1_id);
        const Vertex* b = vertices.find(e.v2_id);
        if (!a || !b) continue;
        const double ends[6] = {a->x, a->y, a->z, b->x, b->y, b->z};
        float seg[6];
        if (!narrow_finite<6>(ends, seg)) {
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
    std::vector<std::vector<std::int64_t>> smallLoop(1);
    std::vector<Triangle> tris;
    std::vector<Source> sources;
    Source small[kSmallFace];
    const bool keepUvs = w.options.uvs;

    CornerBounds bounds = size_faces(def, inheritedMaterial);
    FacePrims prims{w, mesh, bounds, keepUvs, {}, {}, 0};

    for (const auto& [faceId, face] : def.faces) {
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

        // A small face's triangles name its points by position, each point's vertex found
        // once; a larger one's name vertex ids.
        const bool isSmall = kept == 1 && loops[0].size() <= kSmallFace;
        if (isSmall) {
            auto& local = smallLoop[0];
            local.resize(loops[0].size());
            for (std::size_t i = 0; i < local.size(); ++i) {
                local[i] = static_cast<std::int64_t>(i);
                small[i] = Source{};
                small[i].v = vertices.find(loops[0][i]);
            }
            triangulate_face_3d(VertexLookup{small, find_small}, smallLoop, n, tris);
        } else {
            triangulate_face_3d(lookup, loops, n, tris);
        }
        if (tris.empty()) {
            ++g.facesTriFail;
            if (kept >= 2) ++g.holesTriFail;
            continue;
        }

        const FacePrims::Choice& choice = prims.select(eff);
        const UvMapping mapping = uv_mapping(n, choice.mat, face);
        const Source* src = small;
        if (isSmall) {
            for (std::size_t i = 0; i < smallLoop[0].size(); ++i) load_source(mapping, small[i]);
        } else {
            sources.resize(3 * tris.size());
            for (std::size_t t = 0; t < tris.size(); ++t)
                for (int k = 0; k < 3; ++k) {
                    Source& s = sources[3 * t + static_cast<std::size_t>(k)];
                    s = Source{};
                    s.v = vertices.find(tris[t][static_cast<std::size_t>(k)]);
                    load_source(mapping, s);
                    tris[t][static_cast<std::size_t>(k)] = static_cast<std::int64_t>(3 * t) + k;
                }
            src = sources.data();
        }
        PrimOut& out = prims.outs[choice.out];
        if (choice.mat && choice.mat->texture) {
            keepUvs ? emit_face<true, true>(out, tris, src, n, mesh, g)
                    : emit_face<true, false>(out, tris, src, n, mesh, g);
        } else {
            keepUvs ? emit_face<false, true>(out, tris, src, n, mesh, g)
                    : emit_face<false, false>(out, tris, src, n, mesh, g);
        }
    }
    prims.finish();

    // A definition whose faces all failed still got an entry: drop it so that an entry in
    // prims always has triangles.
    for (auto it = mesh.prims.begin(); it != mesh.prims.end();)
        it = it->second.indices.empty() ? mesh.prims.erase(it) : std::next(it);

    if (w.options.edges) extract_edges(def, vertices, mesh, g);
    return slot;
}

}  // namespace velmora
