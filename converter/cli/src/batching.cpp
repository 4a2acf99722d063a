#include "batching.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>


#include "narrow.h"
#include "velmora/matrix3.h"

namespace velmora {

std::vector<std::uint8_t> decide_instancing(const Walk& w, std::int32_t threshold) {
    std::vector<std::uint8_t> out(w.defMeshes.size(), 0);
    for (std::size_t s = 0; s < out.size(); ++s) {
        std::int64_t plain = 0;
        for (const Placement& p : w.perSlot[s])
            if (!p.nonTRS) ++plain;
        out[s] = plain >= threshold;
    }
    return out;
}

namespace {

// A placement becomes an instance: its slot is instanced and has a mesh, its transform is a
// plain translation-rotation-scale and the decomposition stays in float range.
bool instance_of(const Batching& b, const Walk& w, std::size_t slot, const Placement& p,
                 const Xf& xf, TRS& trs) {
    if (!b.slotInstanced[slot] || p.nonTRS || w.defMeshes[slot].tris == 0 || b.slotMesh[slot] < 0)
        return false;
    trs = xf_to_trs(xf);
    return trs_finite(trs);
}

void add_edges(Batching& b, const std::vector<float>& local, const Xf& xf) {
    if (local.size() <= 2) return;
    for (std::size_t i = 0; i + 6 <= local.size(); i += 6) {
        double world[6];
        for (int e = 0; e < 2; ++e) {
            const double p[3] = {local[i + 3 * e], local[i + 3 * e + 1], local[i + 3 * e + 2]};
            auto q = xf_apply(xf, p);
            for (int k = 0; k < 3; ++k) world[3 * e + k] = q[k];
        }
        float seg[6];
        if (!narrow_finite<6>(world, seg)) {
            ++b.nonFiniteEdges;
            continue;
        }
        b.edgeLines.insert(b.edgeLines.end(), seg, seg + 6);
    }
}

// One triangle of a Prim in world coordinates: corners in winding order (the second and
// third swapped for a mirroring transform), normals through the inverse transpose. False
// when an index is out of range or a corner leaves float range; then nothing is written.
// The outputs may be the triangle's own input: every input is read before the first write.
struct TriangleBaker {
    const Prim& in;
    const Xf& xf;
    const double* N;
    const int* ord;
    bool hasUv;
    // The corners of a flat face share their normal: the last one's result is reused when
    // the input has the same bits, which gives the same output.
    float lastIn[3] = {0, 0, 0}, lastOut[3] = {0, 0, 0};
    bool haveLast = false;

    const float* normal_of(const float* ln) {
        if (!haveLast || std::memcmp(ln, lastIn, sizeof lastIn) != 0) {
            double n[3];
            for (int k = 0; k < 3; ++k)
                n[k] = N[3 * k] * ln[0] + N[3 * k + 1] * ln[1] + N[3 * k + 2] * ln[2];
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (int k = 0; k < 3; ++k)
                lastOut[k] = (len < 1e-12 || !std::isfinite(len)) ? ln[k]
                                                                  : static_cast<float>(n[k] / len);
            std::memcpy(lastIn, ln, sizeof lastIn);
            haveLast = true;
        }
        return lastOut;
    }

    // Writes 9 position, 9 normal and, with uv, 6 coordinate floats. The results are written
    // float by float: gathered in a local array and copied in as a block, the copy's wide
    // loads would wait on the narrow stores just made.
    bool bake(std::size_t t, float* pos, float* nor, float* uv) {
        const std::size_t nv = in.positions.size() / 3;
        std::uint32_t vi[3];
        float p[9];
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            vi[c] = in.indices[t + ord[c]];
            if (vi[c] >= nv) return false;
            const float* lp = &in.positions[3 * vi[c]];
            const double d[3] = {lp[0], lp[1], lp[2]};
            const auto q = xf_apply(xf, d);
            if (!narrow_finite<3>(q.data(), p + 3 * c)) return false;
        }
        float n[9], u[6];
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            const float* o = normal_of(&in.normals[3 * vi[c]]);
            n[3 * c] = o[0], n[3 * c + 1] = o[1], n[3 * c + 2] = o[2];
            u[2 * c] = hasUv ? in.uvs[2 * vi[c]] : 0.0f;
            u[2 * c + 1] = hasUv ? in.uvs[2 * vi[c] + 1] : 0.0f;
        }
#pragma GCC unroll 9
        for (int k = 0; k < 9; ++k) pos[k] = p[k], nor[k] = n[k];
        if (uv) {
#pragma GCC unroll 6
            for (int k = 0; k < 6; ++k) uv[k] = u[k];
        }
        return true;
    }
};

const int kWinding[2][3] = {{0, 1, 2}, {0, 2, 1}};

void add_run(Batching& b, BatchPrim& out, std::size_t first, int placement) {
    const std::size_t added = out.indexCount - first;
    if (added == 0) return;
    out.runs.push_back(
        Run{placement, static_cast<std::int32_t>(first), static_cast<std::int32_t>(added)});
    b.bakedTriangles += added / 3;
}

void add_piece(BatchPrim& out, BatchPiece&& piece) {
    out.vertexCount += piece.positions.size() / 3;
    out.indexCount += piece.indices.size();
    if (!piece.indices.empty()) out.pieces.push_back(std::move(piece));
}

// Copies one Prim into its batched primitive in world coordinates. Normals go through the
// inverse transpose; a mirroring transform also reverses each triangle so that the winding
// still agrees with the normals. Without keepUvs the batched primitive gets no coordinates.
void bake_prim(Batching& b, BatchPrim& out, const Prim& in, const Xf& xf, const double N[9],
               bool mirrored, int placement, bool keepUvs) {
    const std::size_t first = out.indexCount;
    const auto base = static_cast<std::uint32_t>(out.vertexCount);
    TriangleBaker tb{in, xf, N, kWinding[mirrored ? 1 : 0],
                     in.uvs.size() * 3 >= in.positions.size() * 2};
    // Sized for every triangle, written through pointers, cut to the triangles kept.
    const std::size_t n = in.indices.size() / 3 * 3;
    BatchPiece piece;
    piece.positions.resize(3 * n);
    piece.normals.resize(3 * n);
    if (keepUvs) piece.uvs.resize(2 * n);
    std::size_t kept = 0;
    Bounds3 box = out.box;  // in a local: the output stores may alias the primitive's
    for (std::size_t t = 0; t < n; t += 3) {
        float* pos = &piece.positions[9 * kept];
        if (!tb.bake(t, pos, &piece.normals[9 * kept], keepUvs ? &piece.uvs[6 * kept] : nullptr)) {
            ++b.nonFiniteTris;
            continue;
        }
        box.add(pos), box.add(pos + 3), box.add(pos + 6);
        ++kept;
    }
    out.box = box;
    piece.positions.resize(9 * kept);
    piece.normals.resize(9 * kept);
    if (keepUvs) piece.uvs.resize(6 * kept);
    piece.indices.resize(3 * kept);
    for (std::size_t i = 0; i < piece.indices.size(); ++i)
        piece.indices[i] = base + static_cast<std::uint32_t>(i);
    add_piece(out, std::move(piece));
    add_run(b, out, first, placement);
}

// The same as bake_prim when the primitive serves no other placement: done in in's own arrays,
// which then become the piece, so a definition placed once is neither held twice nor copied.
// Only for the layout the geometry extraction makes (one vertex per index, in order); false,
// with nothing changed, for any other.
bool bake_prim_in_place(Batching& b, BatchPrim& out, Prim& in, const Xf& xf, const double N[9],
                        bool mirrored, int placement, bool keepUvs) {
    const std::size_t nv = in.indices.size();
    if (nv % 3 != 0 || in.positions.size() != 3 * nv || in.normals.size() != 3 * nv ||
        (keepUvs && !in.uvs.empty() && in.uvs.size() != 2 * nv))
        return false;
    for (std::size_t i = 0; i < nv; ++i)
        if (in.indices[i] != i) return false;
    const bool hasUv = in.uvs.size() == 2 * nv;
    TriangleBaker tb{in, xf, N, kWinding[mirrored ? 1 : 0], hasUv};
    std::size_t kept = 0;  // triangles written; never ahead of the one being read
    Bounds3 box = out.box;
    for (std::size_t t = 0; t < nv; t += 3) {
        float* pos = &in.positions[9 * kept];
        if (!tb.bake(t, pos, &in.normals[9 * kept],
                     keepUvs && hasUv ? &in.uvs[6 * kept] : nullptr)) {
            ++b.nonFiniteTris;
            continue;
        }
        box.add(pos), box.add(pos + 3), box.add(pos + 6);
        ++kept;
    }
    out.box = box;
    const std::size_t first = out.indexCount;
    const auto base = static_cast<std::uint32_t>(out.vertexCount);
    in.positions.resize(9 * kept);
    in.normals.resize(9 * kept);
    in.indices.resize(3 * kept);
    for (std::size_t i = 0; i < in.indices.size(); ++i)
        in.indices[i] = base + static_cast<std::uint32_t>(i);
    if (!keepUvs) {
        in.uvs = {};
    } else if (hasUv) {
        in.uvs.resize(6 * kept);
    } else {
        in.uvs.assign(6 * kept, 0.0f);
    }
    BatchPiece piece{std::move(in.positions), std::move(in.normals), std::move(in.uvs),
                     std::move(in.indices)};
    in = Prim{};
    add_piece(out, std::move(piece));
    add_run(b, out, first, placement);
    return true;
}

// Inverse transpose of the linear part when |det| > 1e-18 (the smallest double above it is
// the helper's inclusive bound); the identity for a singular transform.
void normal_matrix(const Xf& xf, double N[9]) {
    static const double kAbove = std::nextafter(1e-18, 1.0);
    if (normal_matrix3(xf.m, kAbove, N)) return;
    for (int i = 0; i < 9; ++i) N[i] = (i % 4 == 0) ? 1 : 0;
}

// The primitives of every instanced, drawable slot move into its instanced mesh.
void make_instanced_meshes(Batching& b, Walk& w) {
    for (std::size_t s = 0; s < w.defMeshes.size(); ++s) {
        DefMesh& dm = w.defMeshes[s];
        if (!b.slotInstanced[s] || !dm.drawable()) continue;
        InstancedMesh mesh;
        mesh.slot = static_cast<int>(s);
        for (auto& [mat, prim] : dm.prims)
            if (!prim.indices.empty()) mesh.prims.emplace(mat, std::move(prim));
        dm.prims.clear();
        if (mesh.prims.empty()) continue;
        b.slotMesh[s] = static_cast<int>(b.meshes.size());
        b.meshes.push_back(std::move(mesh));
    }
}

const std::map<int, Prim>& slot_prims(const Batching& b, const Walk& w, std::size_t s) {
    return b.slotMesh[s] >= 0 ? b.meshes[b.slotMesh[s]].prims : w.defMeshes[s].prims;
}

// Size every batched primitive before copying: the growth of one large vector would briefly
// hold its data twice, and a file whose placements multiply far beyond what a GLB holds is
// refused here rather than after exhausting memory.
void size_batching(Batching& b, const Walk& w, std::uint64_t maxBakedBytes) {
    std::map<int, std::pair<std::uint64_t, std::uint64_t>> need;  // vertices, indices
    std::uint64_t edgeFloats = 0;
    for (std::size_t s = 0; s < w.defMeshes.size(); ++s) {
        const DefMesh& dm = w.defMeshes[s];
        if (w.perSlot[s].empty() || !dm.drawable()) continue;
        const std::size_t edgeSize = dm.edgeLines.size() > 2 ? dm.edgeLines.size() : 0;
        for (const Placement& p : w.perSlot[s]) {
            edgeFloats += edgeSize;
            TRS trs;
            if (instance_of(b, w, s, p, placement_xf(w, p), trs)) continue;
            for (const auto& [mat, prim] : slot_prims(b, w, s)) {
                auto& n = need[mat];
                n.first += prim.indices.size();  // one vertex per index after baking
                n.second += prim.indices.size();
            }
        }
    }
    std::uint64_t bytes = edgeFloats * 4;
    for (const auto& [mat, n] : need) bytes += n.first * 32 + n.second * 4;
    if (bytes > maxBakedBytes) {
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "batched mesh too large: %.1f MB of baked geometry, at most %.1f MB fit",
                      bytes / 1e6, maxBakedBytes / 1e6);
        throw std::runtime_error(msg);
    }
    for (const auto& [mat, n] : need) b.batched[mat];
    b.edgeLines.reserve(edgeFloats);
}

// One baked placement of the current slot.
struct Baked {
    Xf xf;
    int id;
    double N[9];
    bool mirrored;
};

// The slot's placements, each an instance in `node` or a baked copy in `baked`, with their
// edges in world coordinates.
void place_slot(Batching& b, const Walk& w, std::size_t s, InstancedNode& node,
                std::vector<Baked>& baked) {
    const DefMesh& dm = w.defMeshes[s];
    node.slot = static_cast<int>(s);
    node.mesh = b.slotMesh[s];
    if (b.slotInstanced[s]) {
        const std::size_t n = w.perSlot[s].size();
        node.translations.reserve(3 * n);
        node.rotations.reserve(4 * n);
        node.scales.reserve(3 * n);
        node.ids.reserve(n);
    }
    baked.clear();
    for (const Placement& p : w.perSlot[s]) {
        TRS trs;
        const Xf xf = placement_xf(w, p);
        if (instance_of(b, w, s, p, xf, trs)) {
            node.translations.insert(node.translations.end(), trs.translation,
                                     trs.translation + 3);
            node.rotations.insert(node.rotations.end(), trs.rotation, trs.rotation + 4);
            node.scales.insert(node.scales.end(), trs.scale, trs.scale + 3);
            node.ids.push_back(static_cast<std::uint32_t>(p.id));
        } else {
            Baked& k = baked.emplace_back();
            k.xf = xf;
            k.id = p.id;
            normal_matrix(xf, k.N);
            k.mirrored = xf_det(xf) < 0;
            ++b.baked;
        }
        if (dm.edgeCount) add_edges(b, dm.edgeLines, xf);
    }
}

// Primitive by primitive, each into every baked placement: the copies of one material land in
// placement order, and a primitive no instanced mesh keeps is released as soon as it is
// copied, so that peak memory stays near one copy of the geometry.
void bake_slot(Batching& b, Walk& w, std::size_t s, const std::vector<Baked>& baked,
                      bool keepUvs) {
    const bool owned = b.slotMesh[s] < 0;
    auto& prims = owned ? w.defMeshes[s].prims : b.meshes[b.slotMesh[s]].prims;
    for (auto& [mat, prim] : prims) {
        if (!prim.indices.empty() && !baked.empty()) {
            BatchPrim& into = b.batched[mat];
            const Baked& k0 = baked[0];
            // The primitive's one placement: transform it where it lies.
            if (!(owned && baked.size() == 1 &&
                  bake_prim_in_place(b, into, prim, k0.xf, k0.N, k0.mirrored, k0.id, keepUvs)))
                for (const Baked& k : baked)
                    bake_prim(b, into, prim, k.xf, k.N, k.mirrored, k.id, keepUvs);
        }
        if (owned) prim = Prim{};
    }
}

}  // namespace

Batching build_batching(Walk& w, std::int32_t threshold, int edgeMaterial,
                        std::uint64_t maxBakedBytes) {
    Batching b;
    b.edgeMaterial = edgeMaterial;
    const std::size_t slots = w.defMeshes.size();
    b.slotInstanced = decide_instancing(w, threshold);
    b.slotMesh.assign(slots, -1);
    make_instanced_meshes(b, w);
    size_batching(b, w, maxBakedBytes);

    const bool keepUvs = w.options.uvs;
    std::vector<Baked> baked;
    for (std::size_t s = 0; s < slots; ++s) {
        DefMesh& dm = w.defMeshes[s];
        if (w.perSlot[s].empty() || !dm.drawable()) continue;
        InstancedNode node;
        place_slot(b, w, s, node, baked);
        bake_slot(b, w, s, baked, keepUvs);
        if (!node.ids.empty()) {
            b.instanced += node.ids.size();
            b.instancedPrimitives += b.meshes[node.mesh].prims.size();
            b.nodes.push_back(std::move(node));
        }
        dm.prims.clear();
        // The slot's placements are instances or copies now: their freed records are the
        // room the instance data grows into.
        std::vector<Placement>().swap(w.perSlot[s]);
    }
    for (auto& placements : w.perSlot) std::vector<Placement>().swap(placements);

    for (DefMesh& dm : w.defMeshes) dm.prims.clear();
    for (auto it = b.batched.begin(); it != b.batched.end();)
        it = it->second.indexCount == 0 ? b.batched.erase(it) : std::next(it);
    b.batchPrimitives = b.batched.size();
    b.drawCalls = b.instancedPrimitives + b.batchPrimitives;
    return b;
}

namespace {

template <class T, class Member>
std::vector<T> joined(const std::vector<BatchPiece>& pieces, Member member) {
    std::vector<T> out;
    for (const BatchPiece& p : pieces) out.insert(out.end(), (p.*member).begin(), (p.*member).end());
    return out;
}

}  // namespace

std::vector<float> BatchPrim::positions() const {
    return joined<float>(pieces, &BatchPiece::positions);
}
std::vector<float> BatchPrim::normals() const { return joined<float>(pieces, &BatchPiece::normals); }
std::vector<float> BatchPrim::uvs() const { return joined<float>(pieces, &BatchPiece::uvs); }
std::vector<std::uint32_t> BatchPrim::indices() const {
    return joined<std::uint32_t>(pieces, &BatchPiece::indices);
}

void log_batching_summary(const Batching& b, const LineSink& log) {
    log.linef("draw calls: %zu instanced primitive(s) + %zu batch primitive(s) = %zu",
              std::size_t(b.instancedPrimitives), std::size_t(b.batchPrimitives),
              std::size_t(b.drawCalls));
    log.linef("baked %zu placement(s), %zu triangle(s); instanced %zu placement(s)",
              std::size_t(b.baked), std::size_t(b.bakedTriangles), std::size_t(b.instanced));
    if (b.nonFiniteTris || b.nonFiniteEdges)
        log.linef("[non-finite] dropped %zu baked triangle(s), %zu edge(s) outside float range",
                  std::size_t(b.nonFiniteTris), std::size_t(b.nonFiniteEdges));
}

}  // namespace velmora
