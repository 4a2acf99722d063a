/*
 * Computes the model's boxes and writes the index document as JSON. The box code makes two passes
 * over the placement boxes: the first collects the full box and the centres, the second joins the
 * boxes whose centres lie within the percentile limits. The JSON code appends to one text buffer
 * and hands it to a sink whenever it has grown large enough, so memory use does not follow the
 * document's length. The in-memory variant runs the same writer with a sink that joins the pieces.
 */
#include "index_file.h"

#include <algorithm>
#include <stdexcept>

#include "text.h"
#include "velmora/units.h"

namespace velmora {

Box6 transform_box(const Box6& b, const double m[9], const double t[3]) {
    Box6 out{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    for (int c = 0; c < 8; ++c) {
        // The bits of c pick the minimum or maximum on each axis: c = 5 (binary 101) takes max x,
        // min y, max z.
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

// Grows a box in place. A box that still has its inverted starting values (1e300, -1e300) simply
// takes on the first box it meets.
void widen(Box6& into, const Box6& b) {
    for (int k = 0; k < 3; ++k) {
        into[k] = std::min(into[k], b[k]);
        into[3 + k] = std::max(into[3 + k], b[3 + k]);
    }
}

}  // namespace

ModelBoxes model_boxes(const std::vector<Box6>& boxes) {
    return model_boxes_of(
        [&boxes](const BoxVisitor& visit) {
            for (const Box6& b : boxes) visit(b);
        },
        boxes.size());
}

ModelBoxes model_boxes_of(const std::function<void(const BoxVisitor&)>& for_each_box,
                          std::size_t count_hint) {
    ModelBoxes r;
    // Reserved to the count: grown by doubling, the lists would briefly hold half as much again
    // beside the placement records, the peak of a model of many placements.
    std::vector<double> centre[3];
    for (auto& c : centre) c.reserve(count_hint);
    for_each_box([&](const Box6& b) {
        widen(r.full, b);
        for (int k = 0; k < 3; ++k) centre[k].push_back((b[k] + b[3 + k]) / 2);
    });
    const std::size_t n = centre[0].size();
    // Without boxes both results keep their inverted starting values; going on would also wrap n -
    // 1 below zero.
    if (n == 0) return r;
    double lo[3], hi[3];
    std::vector<double> c;
    for (int k = 0; k < 3; ++k) {
        // A copy is sorted, because the second pass looks up centres by visiting order.
        c = centre[k];
        std::sort(c.begin(), c.end());
        // The positions are truncated to whole indices: with 11 boxes, 0.1 becomes 0 and 9.9
        // becomes 9, so the largest centre on an axis lies outside unless it ties with the one
        // before it.
        lo[k] = c[static_cast<std::size_t>(static_cast<double>(n - 1) * 0.01)];
        hi[k] = c[static_cast<std::size_t>(static_cast<double>(n - 1) * 0.99)];
    }
    c = {};
    bool any = false;
    std::size_t i = 0;
    for_each_box([&](const Box6& b) {
        // Keeps i within the centres when the second pass yields more boxes than the first.
        if (i >= n) throw std::logic_error("model_boxes_of: the boxes changed between passes");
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
    // A box must pass on all three axes, so it can happen that none does.
    if (!any) r.core = r.full;
    return r;
}

Box6 to_scene_frame(const Box6& b) {
    constexpr double k = kMillimetresPerInch;
    // Scene y is model z, and scene z is model y negated. Negating swaps the ends of the range:
    // model y from 2 to 5 becomes scene z from -5k to -2k.
    return {k * b[0], k * b[2], -k * b[4], k * b[3], k * b[5], -k * b[1]};
}

namespace {

// A piece of this size is handed on: the document of a model of many placements is larger
// than its GLB and is not held whole.
constexpr std::size_t kPieceBytes = 64 * 1024;

// Builds JSON text in s. The sink pointer must be set before hand_on is called, and whatever is
// left in s at the end has to be sent by the caller.
struct Writer {
    std::string s;
    const IndexPieceSink* out = nullptr;

    // Called between items, so a piece ends anywhere in the text.
    void hand_on() {
        // The size is tested only between items, so a piece can be longer than kPieceBytes.
        if (s.size() >= kPieceBytes) {
            (*out)(s);
            s.clear();
        }
    }

    void raw(const char* t) { s += t; }
    void num(double v) { s += fmtd(v); }
    void i64(std::int64_t v) { s += std::to_string(v); }
    void u64(std::uint64_t v) { s += std::to_string(v); }
    // Reduces the value to 32 bits without sign: -1 is written as 4294967295.
    void u32(std::int64_t v) { s += std::to_string(static_cast<std::uint32_t>(v)); }
    void text(std::string_view t) {
        s += '"';
        if (json_plain(t)) s += t;
        else s += json_escape(t);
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
            // Runs after each item, so nested arrays also hand on pieces from within their inner
            // lists.
            hand_on();
        }
        s += ']';
    }
};

}  // namespace

std::string index_json(const IndexData& d) {
    std::string text;
    // Only an estimate to save regrowth; the text may exceed it.
    text.reserve(256 + d.placementSlots.size() * 48 + d.nodes.size() * 64);
    write_index_json(d, [&text](std::string_view piece) { text += piece; });
    return text;
}

void write_index_json(const IndexData& d, const IndexPieceSink& out) {
    Writer w;
    w.out = &out;
    // The extra 4096 bytes let an item run past the threshold by that much without reallocating.
    w.s.reserve(kPieceBytes + 4096);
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
    std::size_t nextNode = 0;
    for (std::size_t i = 0; i < d.placementSlots.size(); ++i) {
        if (i) w.raw(",");
        w.raw("[");
        w.i64(d.placementSlots[i]);
        // Placements and nodes are walked together with a cursor that only moves forward, so nodes
        // that have a placement must come in ascending placement order. With node placements -1,
        // 0, 2: placement 0 finds the second node, placement 1 stops at the third and gets two
        // empty strings, placement 2 finds the third.
        while (nextNode < d.nodes.size() &&
               (d.nodes[nextNode].placement < 0 ||
                static_cast<std::size_t>(d.nodes[nextNode].placement) < i))
            ++nextNode;
        // The loop stopped on a placement that is not negative, so the cast keeps its value.
        const bool found = nextNode < d.nodes.size() &&
                           static_cast<std::size_t>(d.nodes[nextNode].placement) == i;
        w.raw(",");
        w.text(found ? d.nodes[nextNode].name() : std::string_view());
        w.raw(",");
        w.text(found ? d.nodes[nextNode].layer() : std::string_view());
        w.raw("]");
        w.hand_on();
    }
    w.raw("]");
    w.raw(",\"nodes\":");
    // Each node is a positional array without keys, so readers depend on the order of these
    // writes.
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
        w.text(n.name());
        w.raw(",");
        w.text(n.layer());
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
        // Runs are written as [placement, first, count].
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
    // Sends the remainder below the threshold; without it the end of the document would be lost.
    out(w.s);
}

}  // namespace velmora
