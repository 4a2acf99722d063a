// "model.dat" and "meta/meta.dat": the record trees the reader's collectors walk.
#include <cmath>

#include "skpforge/model.h"

namespace velmora::forge {

namespace {

// The option covers vertices, edges, faces and definitions. Layer and material ids are written
// wrapped whatever it says.
Bytes entity_id(std::int64_t id, const WriteOptions& options) {
    return options.wrapped_ids ? wrapped_id_record(id) : id_record(id);
}

Bytes guid_bytes(const Guid& g) {
    return Bytes(g.begin(), g.end());
}

Bytes vertex(const FVertex& v, const WriteOptions& o) {
    return container("C409", {entity_id(v.id, o), record("C509", f64s({v.x, v.y, v.z}))});
}

Bytes edge(const FEdge& e, const WriteOptions& o) {
    std::vector<Bytes> kids{entity_id(e.id, o)};
    if (e.start) kids.push_back(int_record("B90B", *e.start));
    if (e.end) kids.push_back(int_record("BA0B", *e.end));
    // The braces matter: Bytes{x} is one byte of value x, while Bytes(x) would be x zero bytes.
    if (e.flags) kids.push_back(container("D007", {record("D307", Bytes{*e.flags})}));
    return container("B80B", kids);
}

// The face's texture-coordinate chain: DD05 > B136 > B236 > 1027 > 1127/1227 > 1327 > 1527,
// each level a flat record list inside the previous payload.
Bytes uv_side(std::string_view tag, const std::array<double, 9>& m) {
    const std::vector<double> values(m.begin(), m.end());
    // Built from the inside out, as each record needs its finished payload.
    return record(tag, record("1327", record("1527", f64s(values))));
}

// face() calls this only when at least one side is set, so 1027 is not written empty.
Bytes uv_block(const FFace& f) {
    std::vector<Bytes> sides;
    if (f.front_uv) sides.push_back(uv_side("1127", *f.front_uv));
    if (f.back_uv) sides.push_back(uv_side("1227", *f.back_uv));
    return record("DD05", record("B136", record("B236", container("1027", sides))));
}

Bytes face(const FFace& f, const WriteOptions& o) {
    std::vector<Bytes> kids{entity_id(f.id, o)};
    if (f.normal)
        kids.push_back(record("AD0D", f64s({(*f.normal)[0], (*f.normal)[1], (*f.normal)[2]})));
    std::vector<Bytes> loops;
    for (const auto& loop : f.loops) {
        std::vector<Bytes> uses;
        for (const auto& u : loop) {
            // A use pairs an edge id with a direction, so two faces can share one edge and walk it
            // opposite ways.
            uses.push_back(record("A00F", concat({int_record("A10F", u.edge_id),
                                                  int_record("A20F", u.orientation)})));
        }
        loops.push_back(container("9411", uses));
    }
    // Written even when the face has no loops, unlike the attribute group below.
    kids.push_back(container("AE0D", loops));
    std::vector<Bytes> attrs;
    if (f.front_material) attrs.push_back(int_record("D107", *f.front_material));
    if (f.front_uv || f.back_uv) attrs.push_back(record("DC05", uv_block(f)));
    if (f.hidden) attrs.push_back(record("D307", Bytes{1}));
    if (!attrs.empty()) kids.push_back(container("D007", attrs));
    // The back material is a direct child of the face, whereas the front one sits in the D007
    // group.
    if (f.back_material) kids.push_back(int_record("AF0D", *f.back_material));
    return container("AC0D", kids);
}

// Name and value pairs as B636 / AD38 records, one B036 group per pair, under DD05.
Bytes properties_block(const std::vector<std::pair<std::string, std::string>>& props) {
    std::vector<Bytes> groups;
    // Pairs keep their order, and repeated names are kept as well.
    for (const auto& [name, value] : props) {
        groups.push_back(
            container("B036", {record("B636", text(name)), record("AD38", text(value))}));
    }
    return container("DD05", groups);
}

// Every child is optional and no entity id is written, so an instance with nothing set becomes a
// 6419 record with an empty payload.
Bytes instance(const FInstance& in) {
    std::vector<Bytes> kids;
    if (in.guid) kids.push_back(record("6819", guid_bytes(*in.guid)));
    if (!in.name.empty()) kids.push_back(record("6519", text(in.name)));
    if (!in.transform.empty()) kids.push_back(record("6619", f64s(in.transform)));
    if (in.definition_id) kids.push_back(int_record("6719", *in.definition_id));
    std::vector<Bytes> attrs;
    if (in.material_id) attrs.push_back(int_record("D107", *in.material_id));
    if (in.layer_id) {
        // Ids up to 0xFFFFFFFF take 4 bytes and larger ones 8: 99 is written in 4, 0x100000000 in
        // 8.
        const unsigned width = *in.layer_id > 0xFFFFFFFFu ? 8 : 4;
        attrs.push_back(record("D207", le_int(*in.layer_id, width)));
    }
    if (!in.properties.empty()) attrs.push_back(record("DC05", properties_block(in.properties)));
    if (in.hidden) attrs.push_back(record("D307", Bytes{1}));
    if (!attrs.empty()) kids.push_back(container("D007", attrs));
    return container("6419", kids);
}

// Entities sit in an F701 group: the collectors walk through wrappers they do not know.
Bytes geometry_group(const FGeometry& g, const WriteOptions& o) {
    std::vector<Bytes> kids;
    kids.reserve(g.vertices.size() + g.edges.size() + g.faces.size() + g.instances.size());
    // Vertices come before the edges that name them, and edges before the faces that use them.
    for (const auto& v : g.vertices) kids.push_back(vertex(v, o));
    for (const auto& e : g.edges) kids.push_back(edge(e, o));
    for (const auto& f : g.faces) kids.push_back(face(f, o));
    for (const auto& i : g.instances) kids.push_back(instance(i));
    return container("F701", kids);
}

Bytes definition(const FDefinition& d, const WriteOptions& o) {
    std::vector<Bytes> kids{entity_id(d.id, o)};
    if (d.guid) kids.push_back(record("7D15", guid_bytes(*d.guid)));
    // Written even for an empty name, unlike an instance's name.
    kids.push_back(record("7E15", text(d.name)));
    if (d.kind) kids.push_back(int_record("8315", *d.kind));
    // The 581B group appears only if it has something to hold.
    if (d.flag_1 || d.flag_2) {
        std::vector<Bytes> flags;
        if (d.flag_1) flags.push_back(int_record("5D1B", *d.flag_1));
        if (d.flag_2) flags.push_back(int_record("5E1B", *d.flag_2));
        kids.push_back(record("581B", concat(flags)));
    }
    kids.push_back(geometry_group(d.geometry, o));
    return container("7C15", kids);
}

}  // namespace

// The same n gives the same guid on every run, which keeps the generated files reproducible. The
// added constant keeps n = 0 from starting at zero, where the rounds below would stay stuck.
Guid guid_from(std::uint64_t n) {
    Guid g{};
    std::uint64_t x = n * 0x9E3779B97F4A7C15ull + 0x1234567;
    for (int i = 0; i < 16; ++i) {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        // The top byte is used because multiplication mixes the high bits best.
        g[i] = static_cast<std::uint8_t>(x >> 56);
    }
    return g;
}

// Thirteen numbers: a 3 by 3 matrix, the offset, and a closing 1.
std::vector<double> translation(double x, double y, double z) {
    return {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z, 1};
}

// Same layout as translation. The sine of 180 degrees comes out as a tiny nonzero value, so
// compare these numbers with a tolerance.
std::vector<double> rotation_z(double degrees, double x, double y, double z) {
    const double r = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(r), s = std::sin(r);
    return {c, -s, 0, s, c, 0, 0, 0, 1, x, y, z, 1};
}

// The order is layers, material ids, definitions, then the root group. Empty layer and material
// lists are left out, but F601 is written even for an empty root.
std::vector<Bytes> model_records(const FModel& model, const WriteOptions& options) {
    std::vector<Bytes> top;
    if (!model.layers.empty()) {
        std::vector<Bytes> entries;
        for (const auto& l : model.layers) {
            entries.push_back(
                container("8C3C", {wrapped_id_record(l.id), record("8D3C", text(l.name))}));
        }
        top.push_back(container("993A", entries));
    }
    std::vector<Bytes> refs;
    for (const auto& m : model.materials) {
        // Falls back to the name when the folder is empty. "Wood" is keyed as "Wood_1", the same
        // text folder_of uses for its path in the container.
        const std::string& key = m.ids_by_folder && !m.folder.empty() ? m.folder : m.name;
        for (auto id : m.ids) {
            // One record per id: a material with two ids yields two C832 records with the same
            // key, and one without ids yields none.
            refs.push_back(container("C832", {wrapped_id_record(id), record("CC32", text(key))}));
        }
    }
    if (!refs.empty()) top.push_back(container("F801", refs));
    for (const auto& d : model.definitions) top.push_back(definition(d, options));
    top.push_back(container("F601", {geometry_group(model.root, options)}));
    return top;
}

Bytes write_model_dat(const FModel& model, const WriteOptions& options) {
    auto top = model_records(model, options);
    // Both forms hold the same records in the same order; only the enclosing F401 differs.
    return options.f401_wrapper ? container("F401", top) : concat(top);
}

Bytes write_meta_dat(const std::string& units) {
    return record("6400", record("6D00", text(units)));
}

}  // namespace velmora::forge
