// Small models built in memory for the core's tests.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "batching.h"
#include "walk.h"

namespace velmora::test {

using P3 = std::array<double, 3>;

// Adds a polygon face with its own vertices and edges (one outer loop, vertex ids and edge
// ids continuing from what the definition holds) and returns the face id.
inline std::int64_t add_face(Definition& d, const std::vector<P3>& pts,
                             std::optional<std::int64_t> material = {},
                             std::optional<P3> normal = P3{0, 0, 1}) {
    std::int64_t base = static_cast<std::int64_t>(d.vertices.size()) + 1;
    std::int64_t edgeBase = static_cast<std::int64_t>(d.edges.size()) + 1;
    std::vector<CoEdge> loop;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        std::int64_t id = base + static_cast<std::int64_t>(i);
        d.vertices[id] = Vertex{id, pts[i][0], pts[i][1], pts[i][2]};
        std::int64_t next = base + static_cast<std::int64_t>((i + 1) % pts.size());
        std::int64_t eid = edgeBase + static_cast<std::int64_t>(i);
        d.edges[eid] = Edge{eid, id, next, false, false, false};
        loop.push_back(CoEdge{eid, 1});
    }
    std::int64_t fid = static_cast<std::int64_t>(d.faces.size()) + 1;
    Face f;
    f.id = fid;
    f.loops.push_back(loop);
    if (normal) f.normal = *normal;
    f.front_material = material;
    d.faces[fid] = f;
    return fid;
}

inline std::int64_t add_square(Definition& d, double size = 1,
                               std::optional<std::int64_t> material = {}) {
    return add_face(d, {{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}}, material);
}

inline Definition& add_def(SkpModel& m, std::int64_t id, const std::string& name = "",
                           const std::string& guid = "") {
    Definition& d = m.definitions[id];
    d.id = id;
    d.name = name;
    d.guid = guid;
    return d;
}

// Row-major 3x3 then translation, as an instance stores it (13 values).
inline std::vector<double> transform(std::array<double, 9> m, P3 t = {0, 0, 0}) {
    return {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], t[0], t[1], t[2], 1};
}
inline std::vector<double> translation(P3 t) {
    return transform({1, 0, 0, 0, 1, 0, 0, 0, 1}, t);
}

inline Instance& place(Definition& parent, std::int64_t defId, std::vector<double> xf = {},
                       const std::string& name = "", const std::string& layer = "") {
    Instance ins;
    ins.definition_id = defId;
    ins.transform = std::move(xf);
    ins.name = name;
    ins.layer = layer;
    parent.instances.push_back(ins);
    return parent.instances.back();
}

inline Material& add_material(SkpModel& m, std::vector<std::int64_t> ids, const std::string& name,
                              Rgba color = {200, 200, 200, 255}, double opacity = 1.0) {
    Material mat;
    mat.name = name;
    mat.color = color;
    mat.opacity = opacity;
    if (!ids.empty()) mat.id = ids[0];
    m.materials.push_back(mat);
    for (auto id : ids) m.material_index[id] = m.materials.size() - 1;
    return m.materials.back();
}

// A walk over a model with its lines collected.
struct Run {
    SkpModel model;
    MaterialTable materials;
    WalkOptions options;
    std::vector<std::string> lines;
    std::vector<std::string> direct;

    Walk make() {
        LineSink sink;
        sink.line = [this](std::string_view s) { lines.emplace_back(s); };
        sink.direct = [this](std::string_view s) { direct.emplace_back(s); };
        return Walk(model, materials, options, sink);
    }
    // Slots and the walk, as the program runs them before batching.
    Walk walk() {
        Walk w = make();
        create_slots(w);
        collect_placements(w);
        add_loose_placement(w);
        return w;
    }
};

}  // namespace velmora::test
