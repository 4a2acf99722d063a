// The index file "ductrel/3": placements, tree nodes, instanced and batched runs,
// definitions, layers, GUIDs and the two model boxes, beside every GLB.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "batching.h"
#include "velmora/model.h"
#include "walk.h"

namespace velmora {

// A box as [min x, min y, min z, max x, max y, max z].
using Box6 = std::array<double, 6>;

// The smallest box around the eight corners of a local box under p' = M p + t (m row-major).
Box6 transform_box(const Box6& local, const double m[9], const double t[3]);

struct ModelBoxes {
    Box6 core{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    Box6 full{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
};

// Full box: the union of the placement boxes. Core box: the union of the boxes whose centre
// lies between the 1st and 99th percentile of the centres on every axis (the full box when none
// does). Both in model coordinates; boxes keep their starting values when there is none.
ModelBoxes model_boxes(const std::vector<Box6>& placement_boxes);

// The same boxes from a generator: for_each_box(visit) calls visit once per placement box, in
// the same order every time; it is called twice. Holds the centres, not the boxes, so that a
// model of many placements does not keep a box of each.
using BoxVisitor = std::function<void(const Box6&)>;
ModelBoxes model_boxes_of(const std::function<void(const BoxVisitor&)>& for_each_box);

// Model coordinates (inches, z up) to the GLB scene (millimetres, y up), as the root matrix.
Box6 to_scene_frame(const Box6& b);

struct IndexCounts {
    std::uint64_t definitions = 0, definitionsWithGeometry = 0, placements = 0, nodes = 0,
                  orgNodes = 0, instanced = 0, baked = 0, bakedTriangles = 0, uniqueTriangles = 0,
                  materials = 0, drawCalls = 0, defGuids = 0;
};

struct IndexDefinition {
    std::uint64_t i = 0;
    std::string name;
    std::uint64_t tris = 0;
    std::uint64_t instances = 0;
    bool instancedHere = false;
    Box6 bbox{};
};

// Everything the document holds, the large lists viewed in place rather than copied; boxes
// already in the scene frame. Names are raw bytes from the file: the writer escapes them.
struct IndexData {
    IndexCounts counts;
    Box6 coreBox{}, fullBox{};
    // Placements by id: slot, name, layer (three lists of equal length).
    std::span<const int> placementSlots;
    std::span<const std::string> placementNames;
    std::span<const std::string> placementLayers;
    std::span<const TreeNode> nodes;
    std::vector<std::pair<std::uint64_t, std::string>> defGuid;  // slot, GUID; ascending slots
    std::span<const Layer> layers;
    std::vector<std::span<const std::uint32_t>>
        instanceNodes;                            // one list per instanced triangle primitive
    std::vector<std::span<const Run>> batchRuns;  // one list per batched triangle primitive
    std::vector<IndexDefinition> definitions;     // slots with triangles or edges
};

// The compact JSON document, keys in their fixed order, texts through json_escape, numbers
// through fmtd. No final line feed.
std::string index_json(const IndexData& d);

}  // namespace velmora
