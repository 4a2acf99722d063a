// The conversion core on a parsed model: model summary, texture embedding, definition
// geometry, placement walk, boxes, batching, the GLB document and the index data.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "batching.h"
#include "driver.h"
#include "glb.h"
#include "glb_scene.h"
#include "index_file.h"
#include "log.h"
#include "materials.h"
#include "summary.h"
#include "text.h"
#include "treeprobe.h"
#include "walk.h"

namespace velmora {

namespace {

// The core's lines reach the timed log and standard output as valid UTF-8.
LineSink program_sink() {
    LineSink s;
    s.line = [](std::string_view text) {
        // The text goes in as an argument to "%s", not as the format, so a percent sign in a model
        // name prints as itself.
        std::string clean = utf8_clean(text);
        logf("%s", clean.c_str());
    };
    s.direct = [](std::string_view text) {
        // One trailing newline is set aside before cleaning and put back afterwards, so "abc\n" is
        // cleaned as "abc". Text without one leaves the output line open for the next call. The
        // empty test must come first, as back() needs a character.
        bool nl = !text.empty() && text.back() == '\n';
        std::string clean = utf8_clean(nl ? text.substr(0, text.size() - 1) : text);
        log_direct("%s%s", clean.c_str(), nl ? "\n" : "");
    };
    return s;
}

void log_box_line(const Box6& core, const Box6& full) {
    logf("core box (mm): %.0f x %.0f x %.0f   full: %.0f x %.0f x %.0f", core[3] - core[0],
         core[4] - core[1], core[5] - core[2], full[3] - full[0], full[4] - full[1],
         full[5] - full[2]);
}

// Reads perSlot, so it must run before batching releases the placements. The total counted first
// has to match what the callback visits, hence the same has_box() test in both loops: a slot with
// a box and three placements adds 3.
ModelBoxes placement_boxes(const Walk& w) {
    std::size_t boxes = 0;
    for (std::size_t slot = 0; slot < w.defMeshes.size(); ++slot)
        if (w.defMeshes[slot].has_box()) boxes += w.perSlot[slot].size();
    return model_boxes_of(
        [&w](const BoxVisitor& visit) {
            for (std::size_t slot = 0; slot < w.defMeshes.size(); ++slot) {
                const DefMesh& d = w.defMeshes[slot];
                // A slot with no emitted triangles still holds the starting values 1e300 and
                // -1e300, which would swamp the model box. Edge lines don't widen a slot's box, so
                // a slot with only edges is skipped too.
                if (!d.has_box()) continue;
                Box6 local{d.min[0], d.min[1], d.min[2], d.max[0], d.max[1], d.max[2]};
                for (const Placement& p : w.perSlot[slot]) {
                    const Xf xf = placement_xf(w, p);
                    visit(transform_box(local, xf.m, xf.t));
                }
            }
        },
        boxes);
}

IndexData index_data(const Walk& w, const Batching& b, const SceneWritten& scene,
                     const ModelBoxes& boxes, std::size_t materials,
                     const std::vector<std::size_t>& slotPlacements) {
    IndexData d;
    IndexCounts& c = d.counts;
    // Counts slots, not source definitions: one definition under two inherited materials counts
    // twice. Triangles are likewise summed per slot, whatever the number of placements, so a
    // 100-triangle slot placed five times adds 100.
    c.definitions = w.defMeshes.size();
    for (const DefMesh& m : w.defMeshes) {
        c.definitionsWithGeometry += m.tris != 0;
        c.uniqueTriangles += m.tris;
    }
    c.placements = w.placementDefs.size();
    c.nodes = w.nodes.size();
    for (const TreeNode& n : w.nodes) c.orgNodes += n.placement < 0;
    c.instanced = b.instanced;
    c.baked = b.baked;
    c.bakedTriangles = b.bakedTriangles;
    c.materials = materials;
    c.drawCalls = b.drawCalls;

    d.coreBox = to_scene_frame(boxes.core);
    d.fullBox = to_scene_frame(boxes.full);
    d.placementSlots = w.placementDefs;
    d.nodes = w.nodes;
    // Slot 0 gets no guid entry. Slots sharing a definition each get their own, so the count taken
    // below is of slots.
    for (std::size_t slot = 1; slot < w.slotDefIds.size(); ++slot) {
        auto it = w.model.definitions.find(w.slotDefIds[slot]);
        if (it != w.model.definitions.end() && !it->second.guid.empty())
            d.defGuid.emplace_back(slot, it->second.guid);
    }
    c.defGuids = d.defGuid.size();
    d.layers = w.model.layers;
    d.instanceNodes = scene.instanceNodes;
    d.batchRuns = scene.batchRuns;
    for (std::size_t slot = 0; slot < w.defMeshes.size(); ++slot) {
        const DefMesh& m = w.defMeshes[slot];
        if (!m.drawable()) continue;
        IndexDefinition def;
        // Slots that draw nothing are skipped, so the position in this list can differ from the
        // slot: if slot 1 is empty, slot 2 is the second entry.
        def.i = slot;
        def.name = w.defNames[slot];
        def.tris = m.tris;
        def.instances = slotPlacements[slot];
        // A slot past the end of slotInstanced counts as not instanced.
        def.instancedHere = slot < b.slotInstanced.size() && b.slotInstanced[slot];
        def.bbox = {m.min[0], m.min[1], m.min[2], m.max[0], m.max[1], m.max[2]};
        d.definitions.push_back(std::move(def));
    }
    return d;
}

}  // namespace

namespace {

// When spend is set it points to the same object as model, so whatever is read from model after
// create_slots sees the state that call left.
Conversion convert(const SkpModel& model, std::int32_t batch_threshold, SkpModel* spend) {
    Conversion out;
    GlbOut glb;
    GltfLists lists;
    MaterialTable mats;

    log_model_summary(model);
    // Must precede create_slots: face_key looks up each material's texture in mats, and without an
    // entry the face falls back to a plain or averaged colour.
    embed_textures(model, mats, glb, lists);
    logf("tex-avg color: %s", g_tex_avg_color ? "ENABLED" : "DISABLED");

    WalkOptions opts;
    opts.edges = g_edges;
    opts.keepHidden = g_keep_hidden;
    opts.texAvgColor = g_tex_avg_color;
    opts.uvs = g_embed_textures;
    Walk w(model, mats, opts, program_sink());
    // The tree probe counts every definition's faces after the walk.
    create_slots(w, g_treeprobe ? nullptr : spend);
    log_tile_stats(model);
    collect_placements(w);
    if (g_treeprobe) {
        run_tree_probe(w);
        // The caller has to test this flag, since json, bin and the index are left unfilled.
        out.probe_only = true;
        return out;
    }
    add_loose_placement(w);
    log_walk_summary(w);

    // Has to come before materials_text, which writes the list from mats.keys.
    int edge_material = mats.add_edge_key();
    ModelBoxes boxes = placement_boxes(w);
    log_box_line(to_scene_frame(boxes.core), to_scene_frame(boxes.full));

    // Batching releases the placements; the index needs only their counts.
    std::vector<std::size_t> slotPlacements(w.perSlot.size());
    for (std::size_t s = 0; s < w.perSlot.size(); ++s) slotPlacements[s] = w.perSlot[s].size();
    Batching b = build_batching(w, batch_threshold, edge_material);
    SceneWritten scene = write_scene(b, glb, lists);
    log_batching_summary(b, w.log);

    lists.materials = materials_text(mats.keys);
    lists.sampler = sampler_text();
    std::size_t leaked = count_byte_stride(lists.accessors);
    if (leaked) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "internal: byteStride leaked into %zu accessors\n", leaked);
        throw RunFailure(buf);
    }
    // Needs the final buffer size, so it runs after the scene is written and before glb is moved
    // away.
    out.json = assemble_document(lists, glb.size());
    out.bin = std::move(glb);

    // Built while w and b are still whole; the moves below empty them.
    IndexData idx = index_data(w, b, scene, boxes, mats.keys.size(), slotPlacements);
    out.uniqueTris = idx.counts.uniqueTriangles;
    out.placements = idx.counts.placements;
    out.instanced = b.instanced;
    out.baked = b.baked;
    out.drawCalls = b.drawCalls;
    // The document keeps what its views point into; the moves leave the buffers in place.
    IndexDocument& doc = out.index;
    doc.slotNames = std::move(w.defNames);
    doc.nodes = std::move(w.nodes);
    doc.placementSlots = std::move(w.placementDefs);
    doc.batching = std::move(b);
    doc.data = std::move(idx);
    // Pointed at the document's own vectors, because w ends with this function.
    doc.data.nodes = doc.nodes;
    doc.data.placementSlots = doc.placementSlots;
    return out;
}

}  // namespace

Conversion convert_model(const SkpModel& model, std::int32_t batch_threshold) {
    return convert(model, batch_threshold, nullptr);
}

Conversion convert_model_spending(SkpModel& model, std::int32_t batch_threshold) {
    return convert(model, batch_threshold, &model);
}

}  // namespace velmora
