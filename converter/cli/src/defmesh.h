// Definition geometry: each definition slot (one definition under one inherited material)
// triangulated once, in the definition's own coordinates, grouped by output material.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "velmora/model.h"

namespace velmora {

struct Walk;

// Corners are not shared: 3 vertices per triangle, numbered in emission order.
struct Prim {
    std::vector<float> positions;        // 3 per vertex
    std::vector<float> normals;          // 3 per vertex, unit length
    std::vector<float> uvs;              // 2 per vertex, every vertex has a pair; empty when
                                         // the walk keeps no texture coordinates
    std::vector<std::uint32_t> indices;  // 3 per triangle
};

struct DefMesh {
    std::map<int, Prim> prims;  // by material index, ascending
    std::uint64_t tris = 0;
    double min[3] = {1e300, 1e300, 1e300};  // box over emitted vertices; min.x > max.x: none
    double max[3] = {-1e300, -1e300, -1e300};
    std::vector<float> edgeLines;  // with --edges: x1 y1 z1 x2 y2 z2 per drawable edge
    std::uint64_t edgeCount = 0;

    bool has_box() const { return min[0] <= max[0]; }
    bool drawable() const { return tris != 0 || edgeCount != 0; }
};

// Counters and texture-coordinate statistics over all slots, for the summary lines.
struct GeometryStats {
    std::uint64_t facesTotal = 0;
    std::uint64_t facesHidden = 0;
    std::uint64_t facesInherited = 0;
    std::uint64_t facesWithHoles = 0;
    std::uint64_t facesNoLoops = 0;
    std::uint64_t facesTriFail = 0;
    std::uint64_t holesTriFail = 0;
    std::uint64_t badVertexTris = 0;
    std::uint64_t uvSamples = 0;
    std::uint64_t uvSamplesTextured = 0;
    float uvMin[2] = {1e30f, 1e30f};
    float uvMax[2] = {-1e30f, -1e30f};
    float uvMinTextured[2] = {1e30f, 1e30f};
    float uvMaxTextured[2] = {-1e30f, -1e30f};
    std::vector<float> uvSpans;
    // Non-finite input never reaches the output:
    std::uint64_t nonFiniteTris = 0;    // triangles dropped for a non-finite corner
    std::uint64_t nonFiniteEdges = 0;   // edge segments dropped likewise
    std::uint64_t nonFiniteUvs = 0;     // corners whose texture coordinate became (0, 0)
    std::uint64_t normalsRepaired = 0;  // stored normals of zero or non-finite length, now 0,0,1
};

// Creates one slot for (definitionId, inheritedMaterial) in w and fills its DefMesh from def:
// visible faces triangulated with velmora::triangulate_face_3d, corners with unit normals
// and texture coordinates, material keys interned into w.materials, the local box, and with
// w.options.edges the visible, hard edges. Registers the slot in w.slotMap (overwriting an
// existing entry) and returns it. Never throws except std::bad_alloc; bad faces, vertices and
// images are skipped and counted in w.geo.
int extract_definition_geometry(Walk& w, std::int64_t definitionId, const Definition& def,
                                const std::optional<std::int64_t>& inheritedMaterial);

}  // namespace velmora
