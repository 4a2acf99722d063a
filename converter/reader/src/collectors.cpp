/*
 * Walks trees of tagged records and copies the fields it knows into raw definitions, geometry and
 * id-to-name tables. The collectors search the whole forest in pre-order; collect_geometry hands
 * each entity node to a reader that looks up its parts below that node. A definition takes its own
 * fields from its direct children and its geometry from everything beneath it, and goes to the
 * sink before the definitions nested in it are visited. The readers test payload sizes before
 * decoding, so a short field is left unset, while an oversized integer still throws.
 */
#include "collectors.h"

#include <stdexcept>
#include <utility>

#include "collect_detail.h"
#include "tlv_detail.h"
#include "unit_decode.h"

namespace velmora {

using detail::preorder;
using detail::Rec;
using detail::Step;

namespace {

std::string text_of(const TlvNode& n) { return std::string(n.payload.begin(), n.payload.end()); }

// Reads the whole payload as one integer; callers test for an empty payload first.
std::int64_t integer_of(const TlvNode& n) { return parse_varint(n.payload, 0, n.payload.size()); }

// Needs 24 bytes: the reads start at 0, 8 and 16 and the last ends with byte 23, hence the size()
// > 23 tests in the callers.
std::array<double, 3> three_doubles(const Bytes& p) {
    return {read_f64(p, 0), read_f64(p, 8), read_f64(p, 16)};
}

// First DC05 payload and first record of `name_tag` in the subtree of n: (id, text).
void id_and_text(const TlvNode& n, const std::string& name_tag,
                 FlatMap<std::int64_t, std::string>& out) {
    const TlvNode* wrapper = find_node(n.children, "DC05");
    const TlvNode* name = find_node(n.children, name_tag);
    if (wrapper && name && !wrapper->payload.empty()) out[dc_id(wrapper->payload)] = text_of(*name);
}

// A vertex without an id, or with fewer than 24 position bytes, gets no entry, so an edge may name
// a vertex id that the map lacks.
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
    // The edge is stored even when one or both ends are absent; users of g.edges must expect an
    // empty start or end.
    g.edges[*id] = {start, end};
    for (const TlvNode& group : node.children) {
        if (group.tag != "D007") continue;
        for (const TlvNode& c : group.children)
            if (c.tag == "D307" && !c.payload.empty()) g.edge_flags[*id] = c.payload[0];
    }
}

// Gives one list of edge uses per loop, in the order find_all yields them. A face without the AE0D
// holder has no loops, and the face itself is still stored by read_face.
std::vector<std::vector<CoEdge>> read_loops(const TlvNode& face) {
    std::vector<std::vector<CoEdge>> loops;
    const TlvNode* holder = find_node(face.children, "AE0D");
    if (!holder) return loops;
    std::vector<const TlvNode*> loop_nodes;
    find_all(holder->children, "9411", loop_nodes);
    std::vector<const TlvNode*> uses;
    for (const TlvNode* loop_node : loop_nodes) {
        // The vector is shared between loops to reuse its memory, so the uses of the previous loop
        // must be dropped first.
        uses.clear();
        find_all(loop_node->children, "A00F", uses);
        std::vector<CoEdge> loop;
        for (const TlvNode* use : uses) {
            const Bytes& p = use->payload;
            std::optional<Rec> edge, orientation;
            std::uint64_t at = 0;
            // The payload is itself a run of records, stepped through from end to end until rec_at
            // finds no further one. If a tag occurs twice, the later record counts.
            while (auto r = detail::rec_at(p, at, p.size())) {
                if (r->tag == 0xA10F) edge = r;
                if (r->tag == 0xA20F) orientation = r;
                at = r->end();
            }
            // A use needs both its edge and its orientation; one that lacks either is passed over,
            // and the loop closes up around it.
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
    // The front side's attributes sit inside D007 groups, while the back material is a direct
    // child of the face and is read by the loop further down.
    for (const TlvNode& group : node.children) {
        if (group.tag != "D007") continue;
        for (const TlvNode& c : group.children) {
            if (c.tag == "D107" && !c.payload.empty()) {
                face.front_material = integer_of(c);
            } else if (c.tag == "DC05") {
                // Both sides are assigned together, so a second block replaces the first entirely,
                // even where it leaves a side absent.
                UvSets sets = uv(c.payload);
                face.front_uv = sets.front;
                face.back_uv = sets.back;
            } else if (c.tag == "D307" && !c.payload.empty()) {
                // Only the lowest bit decides: 3 means hidden, 2 means visible.
                face.hidden = (c.payload[0] & 1) != 0;
            }
        }
    }
    for (const TlvNode& c : node.children)
        if (c.tag == "AF0D" && !c.payload.empty()) face.back_material = integer_of(c);
    face.uv_flags = 0;
    g.faces[*id] = std::move(face);
}

// Placements need no id and are appended in walk order, so repeated ones are all kept, unlike
// vertices, edges and faces, which replace an earlier entry with the same id.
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
    // Thirteen doubles take 13 * 8 = 104 bytes, the last starting at 96. With a shorter payload
    // the transform stays empty rather than partly filled.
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
                // The layer is kept as unsigned decimal text, so a stored -1 becomes
                // "18446744073709551615" and not "-1".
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

}  // namespace

namespace detail {

void throw_definition_nesting() {
    throw std::runtime_error("component definitions nested deeper than " +
                             std::to_string(kMaxDefinitionNesting) + " levels");
}

void collect_definitions_to(const std::vector<TlvNode>& nodes, const DefinitionSink& sink,
                            std::size_t enclosing) {
    // One level of the walk: a sibling list and the position in it. The explicit stack takes the
    // place of recursion, so deep trees use heap memory and not the call stack.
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
        // The position is advanced and defs is copied before anything is pushed, because push_back
        // may move the cursors and leave c dangling. The node itself lives in the tree and stays
        // valid.
        const TlvNode& n = (*c.list)[c.i++];
        std::size_t defs = c.defs;
        if (n.tag == "7C15") {
            // Counts this definition too: with a limit of 16, the sixteenth level passes and the
            // seventeenth throws, before its geometry is collected.
            if (++defs > kMaxDefinitionNesting) throw_definition_nesting();
            RawDefinition def;
            // Only direct children with these four tags carry the definition's own fields; the
            // string tag is mapped to the number apply_definition_child takes.
            for (const TlvNode& child : n.children) {
                std::uint16_t tag = 0;
                if (child.tag == "7D15") tag = 0x7D15;
                else if (child.tag == "7E15") tag = 0x7E15;
                else if (child.tag == "8315") tag = 0x8315;
                else if (child.tag == "581B") tag = 0x581B;
                else continue;
                apply_definition_child(def, tag, View(child.payload), 0, child.payload.size());
            }
            // This walk does not stop at nested definitions, so their geometry lands in this one
            // as well as in their own record.
            collect_geometry(n.children, def.geometry);
            // Without an id the definition is not handed on, but its children are still walked
            // below and it still counts as a nesting level.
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
    // Later definitions replace earlier ones with the same id; as an outer one arrives first, a
    // nested one sharing its id wins.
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
        // The readers have already searched the entity's own subtree, so the walk does not enter
        // it, and an entity nested inside another is not collected separately.
        return Step::skip;
    });
}

UvSets uv(const Bytes& payload) {
    BoxedOptional<UvSet> front, back;
    detail::uv_sets(payload, 0, payload.size(), front, back);
    return {front.as_optional(), back.as_optional()};
}

void scan_properties(const Bytes& payload, std::map<std::string, std::string>& properties) {
    std::vector<std::uint64_t> ends;
    detail::properties_of(payload, 0, payload.size(), properties, ends);
}

}  // namespace velmora
