/*
 * Writes the summary printed after the placement walk, reading the counters, tree nodes and slot
 * meshes that the walk left in Walk and changing none of them. Lines go out through w.log in a
 * fixed order: placements, layers and inherited material, faces, unique geometry, texture
 * coordinates, edges. A few lines appear only when their counters are not zero. The per-slot
 * totals come from w.defMeshes, so the call belongs after the walk and before the meshes are
 * handed on.
 */
#include <algorithm>
#include <cstddef>

#include "walk.h"

namespace velmora {

namespace {
// A total of 0 gives 0, so a model without faces prints 0.00% rather than NaN. Multiplying by
// 100.0 first makes the division a floating one: 1 of 8 gives 12.5.
double percent(std::uint64_t n, std::uint64_t total) {
    return total ? n * 100.0 / total : 0.0;
}
}  // namespace

void log_walk_summary(const Walk& w) {
    const LineSink& log = w.log;
    const GeometryStats& g = w.geo;
    // nodeCount counts visited tree nodes, including those with nothing to draw and those where a
    // cycle was cut; the two skip counts are not part of it.
    log.linef("placements: %zu (hidden-flag skipped %zu, hidden-layer skipped %zu, cycles cut %zu)",
              std::size_t(w.nodeCount), std::size_t(w.hiddenFlag),
              std::size_t(w.hiddenLayerSkipped), std::size_t(w.cyclesCut));
    log.linef("hidden instances: %s", w.options.keepHidden
                                          ? "KEPT (--keep-hidden)"
                                          : "SKIPPED (mac dinh) \u2014 dung --keep-hidden de giu");
    // Nodes without a placement draw nothing and are left out. The loose geometry node has no
    // layer text, so it counts here once it has been added.
    std::size_t emptyLayer = std::count_if(w.nodes.begin(), w.nodes.end(), [](const TreeNode& n) {
        return n.placement >= 0 && n.layer().empty();
    });
    log.linef("layers: %zu total, %zu placements with empty layer after inheritance",
              w.model.layers.size(), emptyLayer);
    log.linef("inherited material: %zu faces dung vat lieu ke thua, %zu to hop",
              std::size_t(g.facesInherited), std::size_t(w.slotsCreated));
    log.linef("[faces] total: %zu", std::size_t(g.facesTotal));
    log.linef("[faces] skipped hidden: %zu (%.2f%%)", std::size_t(g.facesHidden),
              percent(g.facesHidden, g.facesTotal));
    log.linef("[faces] skipped no-loops: %zu (%.2f%%)", std::size_t(g.facesNoLoops),
              percent(g.facesNoLoops, g.facesTotal));
    log.linef("[faces] skipped triangulate-fail: %zu (%.2f%%)", std::size_t(g.facesTriFail),
              percent(g.facesTriFail, g.facesTotal));
    // The subtraction is unsigned: a face may be counted under one skip reason at most, or the
    // result would wrap to a huge number.
    const std::uint64_t kept = g.facesTotal - g.facesHidden - g.facesNoLoops - g.facesTriFail;
    log.linef("[faces] kept (emitted): %zu (%.2f%%)", std::size_t(kept),
              percent(kept, g.facesTotal));
    log.linef("[tris] skipped bad-vertex: %zu", std::size_t(g.badVertexTris));
    log.linef("[faces] faces with holes: %zu total, %zu failed (triangulate empty)",
              std::size_t(g.facesWithHoles), std::size_t(g.holesTriFail));
    if (g.nonFiniteTris || g.nonFiniteEdges || g.nonFiniteUvs || w.nonFinitePlacements)
        log.linef(
            "[non-finite] dropped %zu triangle(s), %zu edge(s), %zu placement(s); %zu uv(s) set to "
            "0",
            std::size_t(g.nonFiniteTris), std::size_t(g.nonFiniteEdges),
            std::size_t(w.nonFinitePlacements), std::size_t(g.nonFiniteUvs));
    if (g.normalsRepaired)
        log.linef("[faces] zero or non-finite normals set to 0,0,1: %zu",
                  std::size_t(g.normalsRepaired));

    std::uint64_t uniqueTris = 0, edges = 0;
    std::size_t withTris = 0, edgeOnly = 0;
    // Each slot counts once however often it is placed. A definition that also has slots for
    // inherited materials adds its triangles once per slot.
    for (const DefMesh& m : w.defMeshes) {
        uniqueTris += m.tris;
        edges += m.edgeCount;
        if (m.tris) ++withTris;
        if (!m.tris && m.edgeCount) ++edgeOnly;
    }
    log.linef("unique geometry: %zu triangles across %zu definitions (%zu materials)",
              std::size_t(uniqueTris), withTris, w.materials.keys.size());
    // Without samples the minimum and maximum describe nothing, so fixed zeros are printed in
    // their place.
    if (g.uvSamples == 0)
        log.linef("uv range: 0.000..0.000, 0.000..0.000 (khong co uv_transform)");
    else
        log.linef("uv range: %.3f..%.3f, %.3f..%.3f", g.uvMin[0], g.uvMax[0], g.uvMin[1],
                  g.uvMax[1]);
    if (g.uvSamplesTextured)
        log.linef("uv range (textured only): %.3f..%.3f, %.3f..%.3f  samples=%zu/%zu",
                  g.uvMinTextured[0], g.uvMaxTextured[0], g.uvMinTextured[1], g.uvMaxTextured[1],
                  std::size_t(g.uvSamplesTextured), std::size_t(g.uvSamples));
    if (!g.uvSpans.empty()) {
        // Sorted as a copy, since w is const and the spans keep their order.
        std::vector<float> s = g.uvSpans;
        std::sort(s.begin(), s.end());
        // Takes the element at the rounded-down rank, without interpolation. With 5 spans p50
        // reads index 2 and p95 reads index 3 (4 * 0.95 = 3.8). The list must not be empty, as
        // size() - 1 would wrap.
        auto at = [&](double q) {
            return double(s[static_cast<std::size_t>(double(s.size() - 1) * q)]);
        };
        log.linef("uv lap/mat: p50=%.2f p95=%.2f p99=%.2f max=%.2f  (n=%zu mat co texture)",
                  at(0.5), at(0.95), at(0.99), double(s.back()), s.size());
    }
    log.linef("edges: %zu drawn (hidden/soft skipped)", std::size_t(edges));
    log.linef("  edge-only definitions: %zu", edgeOnly);
    log.linef("edges: %s", w.options.edges ? "ENABLED (--edges)" : "DISABLED (mac dinh)");
}

}  // namespace velmora
