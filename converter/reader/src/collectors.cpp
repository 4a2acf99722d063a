#include "velmora/collectors.h"

#include <stdexcept>
#include <utility>

#include "collect_detail.h"
#include "tlv_detail.h"

namespace velmora {

using detail::preorder;
using detail::Rec;
using detail::Step;

namespace {

std::string text_of(const TlvNode& n) { return std::string(n.payload.begin(), n.payload.end()); }

std::int64_t integer_of(const TlvNode& n) { return parse_varint(n.payload, 0, n.payload.size()); }

std::array<double, 3> three_doubles(const Bytes& p) {
    return {read_f64(p, 0), read_f64(p, 8), read_f64(p, 16)};
}

std::string hex_of(const Bytes& b, std::uint64_t begin, std::uint64_t len) {
    return hex(Bytes(b.begin() + static_cast<std::ptrdiff_t>(begin),
                     b.begin() + static_cast<std::ptrdiff_t>(begin + len)));
}

// First DC05 payload and first record of `name_tag` in the subtree of n: (id, text).
void id_and_text(const TlvNode& n, const std::string& name_tag,
                 FlatMap<std::int64_t, std::string>& out) {
    const TlvNode* wrapper = find_node(n.children, "DC05");
    const TlvNode* name = find_node(n.children, name_tag);
    if (wrapper && name && !wrapper->payload.empty()) out[dc_id(wrapper->payload)] = text_of(*name);
}

void read_vertex(const TlvNode& node, GeometryBuilder& g) {
    auto id = entity_id(node);
    if (!id) return;
    const TlvNode* pos = find_node(node.children, "C509");
    if (pos && pos->payload.size() > 23) g.vertices[*id] = three_doubles(pos->payload);
}

void read_edge(const TlvNode& node, GeometryBuilder& g) {
    auto id = entity_id(node);
    if (!id) return;
    auto end_of = [&](const char* tag) -> std::optional<std::int64_t> {
        const TlvNode* n = find_node(node.children, tag);
        if (!n || n->payload.empty()) return std::nullopt;
        return integer_of(*n);
    };
    auto start = end_of("B90B");
    auto end = end_of("BA0B");
    g.edges[*id] = {start, end};
    for (const TlvNode& group : node.children) {
        if (group.tag != "D007") continue;
        for (const TlvNode& c : group.children)
            if (c.tag == "D307" && !c.payload.empty()) g.edge_flags[*id] = c.payload[0];
    }
}

std::vector<std::vector<CoEdge>> read_loops(const TlvNode& face) {
    std::vector<std::vector<CoEdge>> loops;
    const TlvNode* holder = find_node(face.children, "AE0D");
    if (!holder) return loops;
    std::vector<const TlvNode*> loop_nodes;
    find_all(holder->children, "9411", loop_nodes);
    std::vector<const TlvNode*> uses;
    for (const TlvNode* loop_node : loop_nodes) {
        uses.clear();
        find_all(loop_node->children, "A00F", uses);
        std::vector<CoEdge> loop;
        for (const TlvNode* use : uses) {
            const Bytes& p = use->payload;
            std::optional<Rec> edge, orientation;
            std::uint64_t at = 0;
            while (auto r = detail::rec_at(p, at, p.size())) {
                if (r->tag == 0xA10F) edge = r;
                if (r->tag == 0xA20F) orientation = r;
                at = r->end();
            }
            if (edge && orientation)
                loop.push_back({parse_varint(p, edge->body(), edge->len),
                                parse_varint(p, orientation->body(), orientation->len)});
        }
        if (!loop.empty()) loops.push_back(std::move(loop));
    }
    return loops;
}

void read_face(const TlvNode& node, GeometryBuilder& g) {
    auto id = entity_id(node);
    if (!id) return;
    RawFace face;
    const TlvNode* normal = find_node(node.children, "AD0D");
    if (normal && normal->payload.size() > 23) face.normal = three_doubles(normal->payload);
    face.loops = read_loops(node);
    for (const TlvNode& group : node.children) {
        if (group.tag != "D007") continue;
        for (const TlvNode& c : group.children) {
            if (c.tag == "D107" && !c.payload.empty()) {
                face.front_material = integer_of(c);
            } else if (c.tag == "DC05") {
                UvSets sets = uv(c.payload);
                face.front_uv = sets.front;
                face.back_uv = sets.back;
            } else if (c.tag == "D307" && !c.payload.empty()) {
                face.hidden = (c.payload[0] & 1) != 0;
            }
        }
    }
    for (const TlvNode& c : node.children)
        if (c.tag == "AF0D" && !c.payload.empty()) face.back_material = integer_of(c);
    face.uv_flags = 0;
    g.faces[*id] = std::move(face);
}

void read_instance(const TlvNode& node, GeometryBuilder& g) {
    RawInstance inst;
    inst.offset = static_cast<std::int64_t>(node.offset);
    // `records` stays empty: nothing reads the instance's record copy, and holding it made
    // the raw records of a model of many placements nine times the size of "model.dat".
    if (const TlvNode* n = find_node(node.children, "6819"); n && n->payload.size() == 16)
        inst.guid = hex(n->payload);
    if (const TlvNode* n = find_node(node.children, "6719"); n && !n->payload.empty())
        inst.definition_id = integer_of(*n);
    if (const TlvNode* n = find_node(node.children, "6519")) inst.name = text_of(*n);
    if (const TlvNode* n = find_node(node.children, "6619"); n && n->payload.size() >= 104) {
        inst.transform.resize(13);
        for (std::size_t i = 0; i < 13; ++i) inst.transform[i] = read_f64(n->payload, 8 * i);
    }
    for (const TlvNode& group : node.children) {
        if (group.tag != "D007") continue;
        for (const TlvNode& c : group.children) {
            if (c.tag == "D107" && !c.payload.empty()) {
                inst.material_id = integer_of(c);
            } else if (c.tag == "D207" && !c.payload.empty()) {
                inst.layer = std::to_string(static_cast<std::uint64_t>(integer_of(c)));
            } else if (c.tag == "DC05") {
                scan_properties(c.payload, inst.properties);
            } else if (c.tag == "D307" && !c.payload.empty()) {
                inst.hidden = (c.payload[0] & 1) != 0;
            }
        }
    }
    g.instances.push_back(std::move(inst));
}

std::optional<UvSet> uv_side(const Bytes& p, std::uint64_t begin, std::uint64_t end,
                             std::uint16_t side) {
    auto s = detail::flat_first(p, begin, end, side);
    if (!s) return std::nullopt;
    auto nested = detail::flat_first(p, s->body(), s->end(), 0x1327);
    if (!nested) return std::nullopt;
    auto values = detail::flat_first(p, nested->body(), nested->end(), 0x1527);
    if (!values || values->len != 72) return std::nullopt;
    UvSet out;
    for (std::size_t i = 0; i < 9; ++i) out[i] = read_f64(p, values->body() + 8 * i);
    return out;
}

}  // namespace

namespace detail {

void apply_definition_child(RawDefinition& def, std::uint16_t tag, const Bytes& buf,
                            std::uint64_t begin, std::uint64_t len) {
    switch (tag) {
        case 0x7D15:
            if (len == 16) def.guid = hex_of(buf, begin, len);
            break;
        case 0x7E15:
            def.name.assign(buf.begin() + static_cast<std::ptrdiff_t>(begin),
                            buf.begin() + static_cast<std::ptrdiff_t>(begin + len));
            break;
        case 0x8315:
            if (len > 0) def.kind_2 = parse_varint(buf, begin, len) == 2;
            break;
        case 0x581B: {
            if (auto f = flat_first(buf, begin, begin + len, 0x5D1B); f && f->len > 0)
                def.flag_1 = parse_varint(buf, f->body(), f->len) == 1;
            if (auto f = flat_first(buf, begin, begin + len, 0x5E1B); f && f->len > 0)
                def.flag_2 = parse_varint(buf, f->body(), f->len) == 1;
            break;
        }
        default:
            break;
    }
}

void throw_definition_nesting() {
    throw std::runtime_error("component definitions nested deeper than " +
                             std::to_string(kMaxDefinitionNesting) + " levels");
}

void collect_definitions_to(const std::vector<TlvNode>& nodes, const DefinitionSink& sink,
                            std::size_t enclosing) {
    struct Cursor {
        const std::vector<TlvNode>* list;
        std::size_t i;
        std::size_t defs;  // definitions around the nodes of list
    };
    std::vector<Cursor> stack{{&nodes, 0, enclosing}};
    while (!stack.empty()) {
        Cursor& c = stack.back();
        if (c.i >= c.list->size()) {
            stack.pop_back();
            continue;
        }
        const TlvNode& n = (*c.list)[c.i++];
        std::size_t defs = c.defs;
        if (n.tag == "7C15") {
            if (++defs > kMaxDefinitionNesting) throw_definition_nesting();
            RawDefinition def;
            for (const TlvNode& child : n.children) {
                std::uint16_t tag = 0;
                if (child.tag == "7D15") tag = 0x7D15;
                else if (child.tag == "7E15") tag = 0x7E15;
                else if (child.tag == "8315") tag = 0x8315;
                else if (child.tag == "581B") tag = 0x581B;
                else continue;
                apply_definition_child(def, tag, child.payload, 0, child.payload.size());
            }
            collect_geometry(n.children, def.geometry);
            if (auto id = entity_id(n)) sink(*id, std::move(def));
        }
        if (!n.children.empty()) stack.push_back({&n.children, 0, defs});
    }
}

}  // namespace detail

void collect_layers(const std::vector<TlvNode>& nodes,
                    FlatMap<std::int64_t, std::string>& layer_names) {
    preorder(nodes, [&](const TlvNode& n) {
        if (n.tag == "993A")
            for (const TlvNode& c : n.children)
                if (c.tag == "8C3C") id_and_text(c, "8D3C", layer_names);
        return Step::descend;
    });
}

void collect_material_ids(const std::vector<TlvNode>& nodes,
                          FlatMap<std::int64_t, std::string>& material_names) {
    preorder(nodes, [&](const TlvNode& n) {
        if (n.tag == "C832") id_and_text(n, "CC32", material_names);
        return Step::descend;
    });
}

void collect_definitions(const std::vector<TlvNode>& nodes,
                         FlatMap<std::int64_t, RawDefinition>& definitions) {
    detail::collect_definitions_to(nodes, [&](std::int64_t id, RawDefinition&& def) {
        definitions.insert_or_assign(id, std::move(def));
    });
}

void collect_geometry(const std::vector<TlvNode>& nodes, GeometryBuilder& geometry) {
    preorder(nodes, [&](const TlvNode& n) {
        if (n.tag == "C409") {
            read_vertex(n, geometry);
        } else if (n.tag == "B80B") {
            read_edge(n, geometry);
        } else if (n.tag == "AC0D") {
            read_face(n, geometry);
        } else if (n.tag == "6419") {
            read_instance(n, geometry);
        } else {
            return Step::descend;
        }
        return Step::skip;
    });
}

UvSets uv(const Bytes& payload) {
    UvSets out;
    std::uint64_t begin = 0, end = payload.size();
    for (std::uint16_t step : {std::uint16_t{0xDD05}, std::uint16_t{0xB136}, std::uint16_t{0xB236},
                               std::uint16_t{0x1027}}) {
        auto r = detail::flat_first(payload, begin, end, step);
        if (!r) return out;
        begin = r->body();
        end = r->end();
    }
    out.front = uv_side(payload, begin, end, 0x1127);
    out.back = uv_side(payload, begin, end, 0x1227);
    return out;
}

void scan_properties(const Bytes& payload, std::map<std::string, std::string>& properties) {
    std::string pending;
    // Ends of the enclosing ranges; a nested range ends where its record ends, so walking on
    // after it is just continuing at that end in the enclosing range.
    std::vector<std::uint64_t> ends{payload.size()};
    std::uint64_t p = 0;
    while (!ends.empty()) {
        auto r = detail::rec_at(payload, p, ends.back());
        if (!r) {
            p = ends.back();
            ends.pop_back();
            continue;
        }
        switch (r->tag) {
            case 0xB636:
                pending.assign(payload.begin() + static_cast<std::ptrdiff_t>(r->body()),
                               payload.begin() + static_cast<std::ptrdiff_t>(r->end()));
                break;
            case 0xAD38:
                if (!pending.empty()) {
                    properties[pending] =
                        std::string(payload.begin() + static_cast<std::ptrdiff_t>(r->body()),
                                    payload.begin() + static_cast<std::ptrdiff_t>(r->end()));
                    pending.clear();
                }
                break;
            case 0xDD05: case 0xB036: case 0xB136: case 0xB236:
            case 0xB336: case 0xB536: case 0xA438:
                ends.push_back(r->end());
                p = r->body();
                continue;
            default:
                break;
        }
        p = r->end();
    }
}

}  // namespace velmora
