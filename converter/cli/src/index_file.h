// The index file "ductrel/3": placements, tree nodes, instanced and batched runs,
// definitions, layers, GUIDs and the two model boxes, beside every GLB.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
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
// model of many placements does not keep a box of each; count_hint (the number of boxes, when
// known) sizes the centre lists once. Throws std::logic_error when the second pass yields
// more boxes than the first.
using BoxVisitor = std::function<void(const Box6&)>;
ModelBoxes model_boxes_of(const std::function<void(const BoxVisitor&)>& for_each_box,
                          std::size_t count_hint = 0);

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
    // Placements by id: their slots; a placement's name and layer are those of the node that
    // holds its id (nodes hold placement ids in ascending order), else empty.
    std::span<const int> placementSlots;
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

// The same document in pieces of about 64 KiB passed to out in order (their concatenation is
// index_json(d)); out's exceptions propagate.
using IndexPieceSink = std::function<void(std::string_view)>;
void write_index_json(const IndexData& d, const IndexPieceSink& out);

// An index document and the storage its views point into, kept from the conversion to the
// writing of the file so that its text is never held whole. Move-only: a move keeps every
// view valid (vector and deque buffers and map nodes do not move); the model the views also
// point into must outlive it.
struct IndexDocument {
    std::deque<std::string> slotNames;  // what the nodes' names point into
    std::vector<TreeNode> nodes;
    std::vector<int> placementSlots;
    Batching batching;  // its instance ids and baked runs
    IndexData data;     // views into the above and the model

    IndexDocument() = default;
    IndexDocument(IndexDocument&&) = default;
    IndexDocument& operator=(IndexDocument&&) = default;
    IndexDocument(const IndexDocument&) = delete;
    IndexDocument& operator=(const IndexDocument&) = delete;

    std::string text() const { return index_json(data); }
};

}  // namespace velmora
