// The placement walk: from the model root down, where each definition slot is placed in the
// world, plus the tree of visited instances. Owns the run's slot and placement state.
//
// Pieces of the conversion core and who reads them:
//   xf.h            transforms
//   matkey.h        material keys and the texture/alpha tables (filled by texture embedding)
//   defmesh.h       definition slots and their meshes
//   walk.h          this file: options, state, the walk, the loose-geometry placement
//   batching.h      instancing decision, baking; the result the GLB and index writers consume
//   treeprobe.h     the --treeprobe report
//   image_decode.h  the one stb_image user (PNG/JPEG only, pixel ceiling); texture alpha
//                   classification decodes through it too
//   line_sink.h     where the core's lines go
//   id_index.h      flat lookups into a definition's edge and vertex maps
//   narrow.h        double to float without undefined overflow
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "defmesh.h"
#include "line_sink.h"
#include "matkey.h"
#include "velmora/model.h"
#include "xf.h"

namespace velmora {

// The run's settings the core reads; the program fills them from its g_ flags.
struct WalkOptions {
    bool edges = false;        // --edges: collect drawable edges as lines
    bool keepHidden = false;   // --keep-hidden: walk instances whose own hidden flag is set
    bool texAvgColor = false;  // --tex-avg-color: untextured faces take the texture's mean colour
    // Texture coordinates kept in the primitives; only --textures writes them, and without it
    // they would be a quarter of the geometry held for nothing. The statistics count them either way.
    bool uvs = true;
    // A few kilobytes of file can nest components into billions of placements; these bound
    // the walk (and the tree probe) with a clear error instead of exhausting memory.
    std::uint32_t maxDepth = 1000;          // nested instances on one path
    std::uint64_t maxInstances = 10000000;  // visited instances (tree nodes) in total
};

// Thrown by the walk and the probe when a ceiling of WalkOptions is passed; what() is the
// message for standard error.
struct WalkLimitError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One per placement until batching consumes it (24 bytes): the slot is the list it is in,
// name and layer are its tree node's, and the world transform is recomputed from the instance
// and its parent's world (placement_xf) rather than held, 96 bytes a placement otherwise.
struct Placement {
    // The instance's own transform numbers (not owned, in the model; none for the loose
    // geometry, the identity): held directly, one memory access fewer per recomputation.
    const double* transform = nullptr;
    std::uint32_t transformSize = 0;
    int frame = -1;       // index into Walk::frameWorlds; -1 at the top level
    int id = 0;           // placement id: 0, 1, 2, ... in walk order
    bool nonTRS = false;  // sheared or degenerate: always baked
};

inline constexpr const char* kLooseGeometryName = "<loose geometry>";
inline const std::string kLooseGeometryText = kLooseGeometryName;

// A model of many placements holds one of these per placement (40 bytes): the texts are not
// copied but point into the model (instance names, layers), the walk (slot names, kept in a
// deque so that they do not move) or kLooseGeometryText, and stay valid while those live.
struct TreeNode {
    int parent = -1;                        // node index; -1 at the top level
    int placement = -1;                     // placement id or -1
    int slot = -1;                          // -1 when the model lacks the definition
    double z = 0;                           // world z of the origin, millimetres
    const std::string* nameText = nullptr;  // null: empty
    const std::string* layerText = nullptr;

    // Instance name, else the slot name, else empty.
    std::string_view name() const { return nameText ? std::string_view(*nameText) : ""; }
    // Effective layer.
    std::string_view layer() const { return layerText ? std::string_view(*layerText) : ""; }
};

// The state shared by the geometry, the walk, the batching and the writers. One per run;
// model and materials must outlive it.
struct Walk {
    Walk(const SkpModel& m, MaterialTable& mats, WalkOptions opts, LineSink sink);

    const SkpModel& model;
    MaterialTable& materials;
    WalkOptions options;
    LineSink log;

    // Names of hidden model layers (filled by the constructor); looked up by view.
    std::set<std::string, std::less<>> hiddenLayers;

    // Slots, all indexed by slot number.
    std::map<std::pair<std::int64_t, std::int64_t>, int> slotMap;  // (definition, material or 0)
    std::vector<std::int64_t> slotDefIds;
    std::deque<std::string> defNames;  // a deque: tree nodes view these names
    std::vector<DefMesh> defMeshes;
    std::vector<std::vector<Placement>> perSlot;
    std::vector<Xf> frameWorlds;  // world transform of each instance the walk descended into
    std::map<std::int64_t, std::optional<std::array<std::uint8_t, 3>>> texAvgCache;
    GeometryStats geo;

    // Placements, indexed by placement id. A placement's name and layer are those of its tree
    // node: the nodes with a placement hold them in placement id order.
    std::vector<int> placementDefs;  // slot of each placement
    std::vector<TreeNode> nodes;

    std::uint64_t hiddenFlag = 0;
    std::uint64_t hiddenLayerSkipped = 0;
    std::uint64_t cyclesCut = 0;
    std::uint64_t nodeCount = 0;
    std::uint64_t slotsCreated = 0;
    std::uint64_t nonFinitePlacements = 0;  // placements whose world transform is not finite
};

// Slot 0 for the root's own geometry, then one slot per model definition in ascending id,
// all without inherited material. With `spend` (the walk's model, writable), each
// definition's vertices, edges and faces are given back once its slot is made, unless a
// material may reach it by inheritance, which would make it another slot during the walk.
void create_slots(Walk& w, SkpModel* spend = nullptr);

// The placement walk from the root: identity transform, empty layer, no material, parent -1.
// Iterative. Throws WalkLimitError past options.maxDepth or options.maxInstances; otherwise
// only skips (missing definitions, hidden instances, hidden layers, cycles). Hidden
// instances skipped print their "[hidden] ..." line through log.direct.
void collect_placements(Walk& w);

// A placement's world transform, inches, z up: the walk's product recomputed in the same
// order, so bit for bit the transform the walk saw.
Xf placement_xf(const Walk& w, const Placement& p);

// After the walk: the root's own geometry as the last placement and node, named
// "<loose geometry>", when slot 0 has triangles or edges (loose edges are drawn too).
void add_loose_placement(Walk& w);

// The summary lines after the walk, from "placements: ..." to "edges: ENABLED ..." (the
// walk, layer, inherited material, face, triangle, unique geometry, uv and edge lines).
void log_walk_summary(const Walk& w);

}  // namespace velmora
