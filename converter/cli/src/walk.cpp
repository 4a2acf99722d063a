#include "walk.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "velmora/units.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmora {

Walk::Walk(const SkpModel& m, MaterialTable& mats, WalkOptions opts, LineSink sink)
    : model(m), materials(mats), options(opts), log(std::move(sink)) {
    for (const Layer& l : model.layers)
        if (l.hidden) hiddenLayers.insert(l.name);
}

namespace {

void release_geometry(Definition& d) {
    d.vertices.release();
    d.edges.release();
    d.faces.release();
}

// Every definition a placement may reach with an inherited material: those placed by an
// instance with a material, and everything below them. A superset of what the walk reaches
// with one (it ignores hidden instances, layers and cycles), so freeing the others is safe.
std::set<std::int64_t> reached_with_material(const SkpModel& model) {
    std::set<std::int64_t> reached;
    std::vector<std::int64_t> todo;
    auto visit = [&](const Definition& d) {
        for (const Instance& ins : d.instances)
            if (ins.material_id && ins.definition_id && reached.insert(*ins.definition_id).second)
                todo.push_back(*ins.definition_id);
    };
    visit(model.root());
    for (const auto& [id, d] : model.definitions) visit(d);
    while (!todo.empty()) {
        auto found = model.definitions.find(todo.back());
        todo.pop_back();
        if (found == model.definitions.end()) continue;
        for (const Instance& ins : found->second.instances)
            if (ins.definition_id && reached.insert(*ins.definition_id).second)
                todo.push_back(*ins.definition_id);
    }
    return reached;
}

}  // namespace

void create_slots(Walk& w, SkpModel* spend) {
    extract_definition_geometry(w, 0, w.model.root(), std::nullopt);
    std::set<std::int64_t> keep;
    if (spend) {
        release_geometry(spend->root());
        keep = reached_with_material(*spend);
    }
    for (const auto& [id, def] : w.model.definitions) {
        extract_definition_geometry(w, id, def, std::nullopt);
        if (spend && !keep.count(id)) release_geometry(spend->definitions.at(id));
    }
#if defined(__GLIBC__)
    // The spent geometry is many small blocks the allocator keeps after they are freed; the
    // meshes did not take all of that room, and the batched mesh grows into new memory.
    if (spend) malloc_trim(0);
#endif
}

namespace {

// One definition whose instances are being walked.
struct Frame {
    const Definition* def;
    std::size_t next;
    Xf xf;
    const std::string* layer;  // into the model; null for empty
    std::optional<std::int64_t> material;
    int parentNode;
    int frameIndex;      // index into Walk::frameWorlds; -1 for the root
    std::int64_t defId;  // removed from the active set when the frame is done
    bool active;         // false for the root, whose id is never on the path
};

void print_hidden(const Walk& w, const Instance& ins, std::string_view layerName, const Xf& world) {
    const std::string layer(layerName);
    std::string def;
    std::size_t tris = 0;
    if (ins.definition_id) {
        auto s = w.slotMap.find({*ins.definition_id, 0});
        if (s != w.slotMap.end()) {
            def = w.defNames[s->second];
            tris = w.defMeshes[s->second].tris;
        } else if (auto d = w.model.definitions.find(*ins.definition_id);
                   d != w.model.definitions.end()) {
            def = d->second.name;
        }
    }
    // A non-finite position is printed as 0: no NaN or infinity reaches the output.
    auto mm = [](double v) {
        return std::isfinite(v * kMillimetresPerInch) ? v * kMillimetresPerInch : 0.0;
    };
    w.log.directf("[hidden] name=\"%s\" def=%s layer=\"%s\" tris=%zu pos=%.3f,%.3f,%.3f\n",
                  ins.name.c_str(), def.c_str(), layer.c_str(), tris, mm(world.t[0]),
                  mm(world.t[2]), -mm(world.t[1]));
}

// At least as many tree nodes as the walk will make: every instance with a definition id,
// unfiltered, nesting cut where the walk cuts it; stops past the ceilings, where the walk
// fails. Lets the node and placement lists be sized once: growing them by doubling briefly
// holds them one and a half times, the peak of a model of many placements.
std::uint64_t node_bound(const Walk& w) {
    struct Level {
        const Definition* def;
        std::size_t next;
        std::int64_t defId;
    };
    std::set<std::int64_t> activeDefs;
    std::vector<Level> stack{{&w.model.root(), 0, 0}};
    std::uint64_t nodes = 0;
    while (!stack.empty()) {
        Level& l = stack.back();
        if (l.next >= l.def->instances.size()) {
            if (stack.size() > 1) activeDefs.erase(l.defId);
            stack.pop_back();
            continue;
        }
        const Instance& ins = l.def->instances[l.next++];
        if (!ins.definition_id) continue;
        if (++nodes > w.options.maxInstances || stack.size() > w.options.maxDepth) break;
        const std::int64_t defId = *ins.definition_id;
        if (activeDefs.count(defId)) continue;
        auto found = w.model.definitions.find(defId);
        if (found == w.model.definitions.end() || found->second.instances.empty()) continue;
        activeDefs.insert(defId);
        stack.push_back({&found->second, 0, defId});
    }
    return nodes;
}

}  // namespace

void collect_placements(Walk& w) {
    // Past the ceiling the walk fails anyway: no reservation for it. The loose geometry may
    // add one more node.
    if (const std::uint64_t bound = node_bound(w); bound <= w.options.maxInstances) {
        w.nodes.reserve(bound + 1);
        w.placementDefs.reserve(bound + 1);
    }

    std::set<std::int64_t> activeDefs;
    std::vector<Frame> stack;
    stack.push_back(Frame{&w.model.root(), 0, Xf{}, nullptr, std::nullopt, -1, -1, 0, false});

    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next >= f.def->instances.size()) {
            if (f.active) activeDefs.erase(f.defId);
            stack.pop_back();
            continue;
        }
        const Instance& ins = f.def->instances[f.next++];
        const std::string* layerText = ins.layer.empty() ? f.layer : &ins.layer;
        const std::string_view layer = layerText ? std::string_view(*layerText) : "";

        if (ins.hidden) {
            ++w.hiddenFlag;
            if (!w.options.keepHidden) {
                print_hidden(w, ins, layer, xf_mul(f.xf, xf_from(ins.transform)));
                continue;
            }
        }
        if (!layer.empty() && w.hiddenLayers.count(layer)) {
            ++w.hiddenLayerSkipped;
            continue;
        }
        if (!ins.definition_id) continue;
        const std::int64_t defId = *ins.definition_id;
        const std::optional<std::int64_t> material = ins.material_id ? ins.material_id : f.material;
        const std::pair<std::int64_t, std::int64_t> key{defId, material.value_or(0)};

        auto found = w.model.definitions.find(defId);
        const Definition* def = found == w.model.definitions.end() ? nullptr : &found->second;
        int slot = -1;
        if (auto s = w.slotMap.find(key); s != w.slotMap.end()) {
            slot = s->second;
        } else if (def) {
            ++w.slotsCreated;
            extract_definition_geometry(w, defId, *def, material);
            auto again = w.slotMap.find(key);
            slot = again == w.slotMap.end() ? 0 : again->second;
        }

        if (stack.size() > w.options.maxDepth)
            throw WalkLimitError("placement walk stopped: instances nested deeper than " +
                                 std::to_string(w.options.maxDepth) + " levels (definition " +
                                 std::to_string(defId) + ")");
        if (w.nodes.size() >= w.options.maxInstances)
            throw WalkLimitError("placement walk stopped: more than " +
                                 std::to_string(w.options.maxInstances) +
                                 " instances (components placed inside each other too often)");

        // `f` may dangle after a push below; read what the node needs first.
        const Xf world = xf_mul(f.xf, xf_from(ins.transform));
        const int parentNode = f.parentNode;
        const int parentFrame = f.frameIndex;
        const bool finite = xf_finite(world);
        if (!finite) ++w.nonFinitePlacements;

        int placementId = -1;
        if (slot >= 0 && finite && w.defMeshes[slot].drawable()) {
            Placement p;
            p.transform = ins.transform.data();
            // xf_from reads at most 12 numbers.
            p.transformSize =
                static_cast<std::uint32_t>(std::min<std::size_t>(ins.transform.size(), 12));
            p.frame = parentFrame;
            p.id = static_cast<int>(w.placementDefs.size());
            p.nonTRS = xf_non_trs(world);
            placementId = p.id;
            w.perSlot[slot].push_back(p);
            w.placementDefs.push_back(slot);
        }

        ++w.nodeCount;
        const int nodeIndex = static_cast<int>(w.nodes.size());
        TreeNode node;
        node.parent = parentNode;
        node.placement = placementId;
        node.slot = slot;
        node.z = std::isfinite(world.t[2]) ? world.t[2] * kMillimetresPerInch : 0.0;
        if (!ins.name.empty())
            node.nameText = &ins.name;
        else if (slot >= 0)
            node.nameText = &w.defNames[slot];
        node.layerText = layerText;
        w.nodes.push_back(std::move(node));

        if (activeDefs.count(defId)) {
            ++w.cyclesCut;
            continue;
        }
        if (!def) continue;
        activeDefs.insert(defId);
        // Only a definition with instances has placements below it that need this world.
        int frameIndex = -1;
        if (!def->instances.empty()) {
            w.frameWorlds.push_back(world);
            frameIndex = static_cast<int>(w.frameWorlds.size() - 1);
        }
        stack.push_back(
            Frame{def, 0, world, layerText, material, nodeIndex, frameIndex, defId, true});
    }
}

Xf placement_xf(const Walk& w, const Placement& p) {
    // The root frame's transform is the identity; the walk multiplied by it too. The loose
    // geometry (no transform numbers, no frame) comes out as the identity, exactly.
    const Xf parent = p.frame < 0 ? Xf{} : w.frameWorlds[static_cast<std::size_t>(p.frame)];
    return xf_mul(parent, xf_from(p.transform, p.transformSize));
}

void add_loose_placement(Walk& w) {
    if (w.defMeshes.empty() || !w.defMeshes[0].drawable()) return;
    Placement p;
    p.id = static_cast<int>(w.placementDefs.size());
    w.perSlot[0].push_back(p);
    w.placementDefs.push_back(0);
    TreeNode node;
    node.placement = p.id;
    node.slot = 0;
    node.nameText = &kLooseGeometryText;
    w.nodes.push_back(std::move(node));
    ++w.nodeCount;
}

}  // namespace velmora
