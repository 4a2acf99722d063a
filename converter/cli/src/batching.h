// Instancing and batching: slot by slot, either one mesh drawn at every plain
// translation-rotation-scale placement through EXT_mesh_gpu_instancing, or every placement
// copied in world coordinates into one shared mesh with one primitive per material.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "defmesh.h"
#include "glb.h"
#include "walk.h"

namespace velmora {

// One baked placement's stretch of one batched primitive's indices.
struct Run {
    std::int32_t placement = 0;
    std::int32_t first = 0;  // indices before the run
    std::int32_t count = 0;  // indices the run added
};

// One baked placement of one primitive of a slot, in world coordinates: where the slot has
// that one placement, the slot's own arrays, transformed where they lay.
struct BatchPiece {
    std::vector<float> positions;  // world, inches, z up
    std::vector<float> normals;    // unit length
    std::vector<float> uvs;        // every vertex has a pair, (0, 0) when the source had none;
                                   // empty when the walk keeps no texture coordinates
    std::vector<std::uint32_t> indices;  // into the whole primitive's vertices
};

// A batched primitive: its arrays are those of its pieces one after the other, as the GLB's
// buffer holds them, so that baking copies nothing it does not have to.
struct BatchPrim {
    std::vector<BatchPiece> pieces;  // in baking order
    std::size_t vertexCount = 0;
    std::size_t indexCount = 0;
    std::vector<Run> runs;  // in baking order; kept for the index file
    Bounds3 box;            // of the positions, found as they are baked

    // The whole arrays, joined (tests and small outputs).
    std::vector<float> positions() const;
    std::vector<float> normals() const;
    std::vector<float> uvs() const;
    std::vector<std::uint32_t> indices() const;
};

// The mesh of one instanced slot, written once.
struct InstancedMesh {
    int slot = 0;
    std::map<int, Prim> prims;  // only primitives with indices, ascending material index
};

// One instanced node: one mesh drawn at each of its placements.
struct InstancedNode {
    int slot = 0;
    int mesh = 0;                     // index into Batching::meshes (= the GLB mesh index)
    std::vector<float> translations;  // 3 per instance
    std::vector<float> rotations;     // 4 per instance, x y z w
    std::vector<float> scales;        // 3 per instance
    std::vector<std::uint32_t> ids;   // placement id of each instance
};

// Everything the GLB and index writers need of the geometry, in the GLB's order: the meshes
// of `meshes` first (mesh index = position), then the nodes of `nodes`, then the batched mesh
// (mesh index = meshes.size()) with one triangle primitive per non-empty entry of `batched`
// and, when edgeLines is not empty, one line primitive with material edgeMaterial.
struct Batching {
    std::vector<std::uint8_t> slotInstanced;  // per slot: the instancing decision
    std::vector<int> slotMesh;                // per slot: index into meshes or -1
    std::vector<InstancedMesh> meshes;
    std::vector<InstancedNode> nodes;
    std::map<int, BatchPrim> batched;  // by material index
    std::vector<float> edgeLines;      // world line vertices, 3 floats each, in pairs
    int edgeMaterial = -1;

    std::uint64_t instanced = 0;  // placements drawn by instancing
    std::uint64_t baked = 0;      // placements baked (edge-only ones included)
    std::uint64_t bakedTriangles = 0;
    std::uint64_t instancedPrimitives = 0;  // sum over nodes of their mesh's primitives
    std::uint64_t batchPrimitives = 0;      // batched triangle primitives with indices
    std::uint64_t drawCalls = 0;            // the two above; the line primitive is not counted
    std::uint64_t nonFiniteTris = 0;        // baked triangles dropped: a corner left float range
    std::uint64_t nonFiniteEdges = 0;

    // The node "batched" exists: a batched triangle primitive or edge lines. Edge lines of an
    // all-instanced model still get a lines-only batched mesh.
    bool has_batched_mesh() const { return batchPrimitives != 0 || !edgeLines.empty(); }
};

// Counts each slot's placements that are not nonTRS; a slot is instanced when the count is
// at least threshold (so a threshold of 0 or less instances every slot).
std::vector<std::uint8_t> decide_instancing(const Walk& w, std::int32_t threshold);

// The instancing decision, the instanced meshes (their primitives moved out of
// w.defMeshes), the placement pass (instances or baked copies, edge lines), then every
// slot's primitives and placements (w.perSlot, left empty) released. A baked placement with a negative determinant gets its
// triangle winding flipped to match its normals. edgeMaterial is the edge key's material
// index. Throws std::runtime_error "batched mesh too large: ..." before baking when the
// baked data would pass maxBakedBytes (default: what a GLB's 32-bit sizes can hold).
Batching build_batching(Walk& w, std::int32_t threshold, int edgeMaterial,
                        std::uint64_t maxBakedBytes = 0xFFFFFFFFull);

// "draw calls: ..." and "baked ...": the two lines after the batched mesh is written.
void log_batching_summary(const Batching& b, const LineSink& log);

}  // namespace velmora
