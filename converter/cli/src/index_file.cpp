#include "index_file.h"

#include <algorithm>

#include "text.h"

namespace velmora {

Box6 transform_box(const Box6& b, const double m[9], const double t[3]) {
    Box6 out{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    for (int c = 0; c < 8; ++c) {
        double p[3] = {(c & 1) ? b[3] : b[0], (c & 2) ? b[4] : b[1], (c & 4) ? b[5] : b[2]};
        for (int r = 0; r < 3; ++r) {
            double v = m[3 * r] * p[0] + m[3 * r + 1] * p[1] + m[3 * r + 2] * p[2] + t[r];
            out[r] = std::min(out[r], v);
            out[3 + r] = std::max(out[3 + r], v);
        }
    }
    return out;
}

namespace {

void widen(Box6& into, const Box6& b) {
    for (int k = 0; k < 3; ++k) {
        into[k] = std::min(into[k], b[k]);
        into[3 + k] = std::max(into[3 + k], b[3 + k]);
    }
}

}  // namespace

ModelBoxes model_boxes(const std::vector<Box6>& boxes) {
    return model_boxes_of([&boxes](const BoxVisitor& visit) {
        for (const Box6& b : boxes) visit(b);
    });
}

ModelBoxes model_boxes_of(const std::function<void(const BoxVisitor&)>& for_each_box) {
    ModelBoxes r;
    std::vector<double> centre[3];
    for_each_box([&](const Box6& b) {
        widen(r.full, b);
        for (int k = 0; k < 3; ++k) centre[k].push_back((b[k] + b[3 + k]) / 2);
    });
    const std::size_t n = centre[0].size();
    if (n == 0) return r;
    double lo[3], hi[3];
    std::vector<double> c;
    for (int k = 0; k < 3; ++k) {
        c = centre[k];
        std::sort(c.begin(), c.end());
        lo[k] = c[static_cast<std::size_t>(static_cast<double>(n - 1) * 0.01)];
        hi[k] = c[static_cast<std::size_t>(static_cast<double>(n - 1) * 0.99)];
    }
    c = {};
    bool any = false;
    std::size_t i = 0;
    for_each_box([&](const Box6& b) {
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            const double m = centre[k][i];
            inside = m >= lo[k] && m <= hi[k];
        }
        ++i;
        if (inside) {
            widen(r.core, b);
            any = true;
        }
    });
    if (!any) r.core = r.full;
    return r;
}

Box6 to_scene_frame(const Box6& b) {
    return {25.4 * b[0], 25.4 * b[2], -25.4 * b[4], 25.4 * b[3], 25.4 * b[5], -25.4 * b[1]};
}

namespace {

struct Writer {
    std::string s;

    void raw(const char* t) { s += t; }
    void num(double v) { s += fmtd(v); }
    void i64(std::int64_t v) { s += std::to_string(v); }
    void u64(std::uint64_t v) { s += std::to_string(v); }
    void u32(std::int64_t v) { s += std::to_string(static_cast<std::uint32_t>(v)); }
    void text(const std::string& t) {
        s += '"';
        s += json_escape(t);
        s += '"';
    }
    void box(const Box6& b) {
        s += '[';
        for (int k = 0; k < 6; ++k) {
            if (k) s += ',';
            num(b[k]);
        }
        s += ']';
    }
    template <class List, class Fn>
    void array(const List& items, Fn each) {
        s += '[';
        bool first = true;
        for (const auto& it : items) {
            if (!first) s += ',';
            first = false;
            each(it);
        }
        s += ']';
    }
};

}  // namespace

std::string index_json(const IndexData& d) {
    Writer w;
    w.s.reserve(256 + d.placementSlots.size() * 48 + d.nodes.size() * 64);
    const IndexCounts& c = d.counts;
    w.raw("{\"format\":\"ductrel/3\",\"units\":\"mm\",\"upAxis\":\"Y\",\"counts\":{");
    const std::pair<const char*, std::uint64_t> counts[] = {
        {"definitions", c.definitions},
        {"definitionsWithGeometry", c.definitionsWithGeometry},
        {"placements", c.placements},
        {"nodes", c.nodes},
        {"orgNodes", c.orgNodes},
        {"instanced", c.instanced},
        {"baked", c.baked},
        {"bakedTriangles", c.bakedTriangles},
        {"uniqueTriangles", c.uniqueTriangles},
        {"materials", c.materials},
        {"drawCalls", c.drawCalls},
        {"defGuids", c.defGuids},
    };
    bool first = true;
    for (const auto& [key, value] : counts) {
        if (!first) w.raw(",");
        first = false;
        w.raw("\"");
        w.raw(key);
        w.raw("\":");
        w.u64(value);
    }
    w.raw("},\"coreBox\":");
    w.box(d.coreBox);
    w.raw(",\"fullBox\":");
    w.box(d.fullBox);
    w.raw(",\"placements\":");
    w.raw("[");
    for (std::size_t i = 0; i < d.placementSlots.size(); ++i) {
        if (i) w.raw(",");
        w.raw("[");
        w.i64(d.placementSlots[i]);
        w.raw(",");
        w.text(i < d.placementNames.size() ? d.placementNames[i] : std::string());
        w.raw(",");
        w.text(i < d.placementLayers.size() ? d.placementLayers[i] : std::string());
        w.raw("]");
    }
    w.raw("]");
    w.raw(",\"nodes\":");
    w.array(d.nodes, [&](const TreeNode& n) {
        w.raw("[");
        w.i64(n.parent);
        w.raw(",");
        w.i64(n.placement);
        w.raw(",");
        w.i64(n.slot);
        w.raw(",");
        w.num(n.z);
        w.raw(",");
        w.text(n.name);
        w.raw(",");
        w.text(n.layer);
        w.raw("]");
    });
    w.raw(",\"defGuid\":{");
    first = true;
    for (const auto& [slot, guid] : d.defGuid) {
        if (!first) w.raw(",");
        first = false;
        w.raw("\"");
        w.u64(slot);
        w.raw("\":");
        w.text(guid);
    }
    w.raw("},\"layers\":");
    w.array(d.layers, [&](const Layer& l) {
        w.raw("{\"name\":");
        w.text(l.name);
        w.raw(l.hidden ? ",\"hidden\":true}" : ",\"hidden\":false}");
    });
    w.raw(",\"instanceNodes\":");
    w.array(d.instanceNodes, [&](std::span<const std::uint32_t> ids) {
        w.array(ids, [&](std::uint32_t id) { w.u64(id); });
    });
    w.raw(",\"batchRuns\":");
    w.array(d.batchRuns, [&](std::span<const Run> runs) {
        w.array(runs, [&](const Run& r) {
            w.raw("[");
            w.u32(r.placement);
            w.raw(",");
            w.u32(r.first);
            w.raw(",");
            w.u32(r.count);
            w.raw("]");
        });
    });
    w.raw(",\"definitions\":");
    w.array(d.definitions, [&](const IndexDefinition& def) {
        w.raw("{\"i\":");
        w.u64(def.i);
        w.raw(",\"name\":");
        w.text(def.name);
        w.raw(",\"tris\":");
        w.u64(def.tris);
        w.raw(",\"instances\":");
        w.u64(def.instances);
        w.raw(def.instancedHere ? ",\"instancedHere\":1" : ",\"instancedHere\":0");
        w.raw(",\"bbox\":");
        w.box(def.bbox);
        w.raw("}");
    });
    w.raw("}");
    return std::move(w.s);
}

}  // namespace velmora
