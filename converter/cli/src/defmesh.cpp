#include "defmesh.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fminmax.h"
#include "id_index.h"
#include "image_decode.h"
#include "narrow.h"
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

}  // namespace

int extract_definition_geometry(Walk& w, std::int64_t definitionId, const Definition& def,
                                const std::optional<std::int64_t>& inheritedMaterial) {
    const int slot = static_cast<int>(w.defMeshes.size());
    w.slotMap[{definitionId, inheritedMaterial.value_or(0)}] = slot;
    w.slotDefIds.push_back(definitionId);
    w.defNames.push_back(def.name.empty() ? "def_" + std::to_string(definitionId) : def.name);
    w.defMeshes.emplace_back();
    w.perSlot.emplace_back();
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

    // Corners each face material can add at most (ear clipping gives at most n - 2 triangles
    // for n points, a hole bridge adds two points): the primitives are sized once instead of
    // growing, which would copy them and hold them twice.
    std::map<std::pair<bool, std::int64_t>, std::uint64_t> cornerBound;
    std::uint64_t* boundOfLast = nullptr;
    std::optional<std::int64_t> boundEff;
    // The faces in id order, gathered while sizing: the map is walked once.
    std::vector<const Face*> faces;
    faces.reserve(def.faces.size());
    for (const auto& [faceId, face] : def.faces) {
        faces.push_back(&face);
        if (face.hidden) continue;
        const std::optional<std::int64_t> eff =
            face.front_material ? face.front_material : inheritedMaterial;
        std::int64_t points = 0;
        for (const auto& loop : face.loops) points += static_cast<std::int64_t>(loop.size()) + 2;
        if (points <= 4) continue;
        if (!boundOfLast || boundEff != eff) {
            boundOfLast = &cornerBound[{eff.has_value(), eff.value_or(0)}];
            boundEff = eff;
        }
        *boundOfLast += 3 * static_cast<std::uint64_t>(points - 4);
    }

    // Faces of one definition mostly share a material: remember the last one's entries.
    bool haveLast = false;
    std::optional<std::int64_t> lastEff;
    int lastIndex = 0;
    Prim* lastPrim = nullptr;
    const Material* lastMat = nullptr;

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

        double u[3], v[3];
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

        if (!haveLast || lastEff != eff) {
            lastMat = eff ? w.model.material_by_id(*eff) : nullptr;
            lastIndex = w.materials.intern(face_key(w, eff, lastMat));
            haveLast = true;
            lastEff = eff;
            lastPrim = &mesh.prims[lastIndex];
            // The first face of a material sizes its primitive for all of them.
            auto bound = cornerBound.find({eff.has_value(), eff.value_or(0)});
            if (bound != cornerBound.end()) {
                const std::size_t c = bound->second;
                cornerBound.erase(bound);
                lastPrim->positions.reserve(lastPrim->positions.size() + 3 * c);
                lastPrim->normals.reserve(lastPrim->normals.size() + 3 * c);
                if (keepUvs) lastPrim->uvs.reserve(lastPrim->uvs.size() + 2 * c);
                lastPrim->indices.reserve(lastPrim->indices.size() + c);
            }
        }
        const Material* mat = lastMat;
        Prim& prim = *lastPrim;
        const bool textured = mat && mat->texture;
        double tw = 1, th = 1;
        if (textured) {
            tw = mat->texture->x_scale > 1e-9 ? mat->texture->x_scale : 1;
            th = mat->texture->y_scale > 1e-9 ? mat->texture->y_scale : 1;
        }

        // Texture matrix: (s, t, 1) times its inverse; a singular matrix counts as none.
        bool useA = false;
        double inv[9] = {};
        if (face.front_uv) {
            const auto& a = *face.front_uv;
            double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                         a[2] * (a[3] * a[7] - a[4] * a[6]);
            if (std::fabs(det) >= 1e-12) {  // false for NaN too
                useA = true;
                inv[0] = (a[4] * a[8] - a[5] * a[7]) / det,
                inv[1] = (a[5] * a[6] - a[3] * a[8]) / det,
                inv[2] = (a[3] * a[7] - a[4] * a[6]) / det;
                inv[3] = (a[2] * a[7] - a[1] * a[8]) / det,
                inv[4] = (a[0] * a[8] - a[2] * a[6]) / det,
                inv[5] = (a[1] * a[6] - a[0] * a[7]) / det;
                inv[6] = (a[1] * a[5] - a[2] * a[4]) / det,
                inv[7] = (a[2] * a[3] - a[0] * a[5]) / det,
                inv[8] = (a[0] * a[4] - a[1] * a[3]) / det;
            }
        }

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
                const double s = c.p[0] * u[0] + c.p[1] * u[1] + c.p[2] * u[2];
                const double t = c.p[0] * v[0] + c.p[1] * v[1] + c.p[2] * v[2];
                double uu = s / tw, vv = t / th;
                if (useA) {
                    const double X = inv[0] * s + inv[1] * t + inv[2];
                    const double Y = inv[3] * s + inv[4] * t + inv[5];
                    const double Q = inv[6] * s + inv[7] * t + inv[8];
                    if (std::fabs(Q) < 1e-12) {
                        uu = X / tw, vv = Y / th;
                    } else {
                        uu = X / Q / tw, vv = Y / Q / th;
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

    // A definition whose faces all failed still got an entry: drop it so that an entry in
    // prims always has triangles.
    for (auto it = mesh.prims.begin(); it != mesh.prims.end();)
        it = it->second.indices.empty() ? mesh.prims.erase(it) : std::next(it);

    if (w.options.edges) {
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
    return slot;
}

}  // namespace velmora
