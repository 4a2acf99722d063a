// One model written as an old archive file and as a current container file reads into the
// same model wherever both formats carry the data.
#include <gtest/gtest.h>

#include "legacy_test_util.h"
#include "skpforge/model.h"

namespace velmora::legacy_test {
namespace {

namespace cf = velmora::forge;

// Everything both formats can say: no layer hidden flags, no alpha, no texture-coordinate
// flags; section planes and texts exist only in old files and are not compared.
lf::Model shared_model() {
    // Starts from the full sample and levels out the values that one of the two formats cannot
    // hold, so a remaining difference points at a reader.
    lf::Model m = lf::sample_model("{17.0.1}");
    for (lf::Layer& l : m.layers) l.hidden = false;
    // twin() does not copy the alpha byte to the current file, so it is set to 255 here to keep it
    // from causing a difference.
    for (lf::Material& mat : m.materials) mat.alpha = 255;
    // The sample stores no file name for this texture, and the old-file reader then makes one up
    // from the material name. A stored name gives both files the same text to read.
    m.materials[2].texture->file_name = "wood.jpg";
    m.root.faces[0].uv->front_flag = false;
    // Current files take layer colours from "Layer_" materials; keep those names apart.
    m.layers[0].name = "Layer0";
    return m;
}

// Rebuilds one old geometry for the current writer. Old files refer to objects by list index in
// the model and by slot in the bytes, so each index is replaced with the slot from s or w, and
// both readers then report the same ids.
cf::FGeometry twin_geometry(const lf::Geometry& g, const lf::Written::GeometrySlots& s,
                            const lf::Written& w) {
    cf::FGeometry out;
    // A vertex whose slot is 0 has no object in the old file, so it is left out here too.
    // Otherwise the vertex counts would differ.
    for (std::size_t i = 0; i < g.vertices.size(); ++i)
        if (s.vertices[i] != 0)
            out.vertices.push_back(
                {id(s.vertices[i]), g.vertices[i].x, g.vertices[i].y, g.vertices[i].z});
    for (std::size_t i = 0; i < g.edges.size(); ++i) {
        const lf::Edge& e = g.edges[i];
        cf::FEdge fe;
        fe.id = id(s.edges[i]);
        fe.start = id(s.vertices[static_cast<std::size_t>(e.start)]);
        fe.end = id(s.vertices[static_cast<std::size_t>(e.end)]);
        // Packs the three flags into the bits the reader reports: an edge that is hidden and soft
        // gives 1 + 8 = 9. With no flag set the field stays unset instead of holding 0.
        int flags = (e.hidden ? 1 : 0) | (e.soft ? 8 : 0) | (e.bit4 ? 16 : 0);
        if (flags) fe.flags = static_cast<std::uint8_t>(flags);
        out.edges.push_back(fe);
    }
    // A negative index means no material and becomes an empty optional. The check must come before
    // the cast, which would turn -1 into a huge index.
    auto material = [&](int index) -> std::optional<std::int64_t> {
        if (index < 0) return std::nullopt;
        return id(w.material_slots[static_cast<std::size_t>(index)]);
    };
    for (std::size_t i = 0; i < g.faces.size(); ++i) {
        const lf::Face& f = g.faces[i];
        cf::FFace ff;
        ff.id = id(s.faces[i]);
        // The first three plane numbers are the normal; the fourth, the plane's offset, has no
        // place in this record.
        ff.normal = std::array<double, 3>{f.plane[0], f.plane[1], f.plane[2]};
        for (const auto& loop : f.loops) {
            auto& uses = ff.loops.emplace_back();
            // Uses are copied in order with 1 for a reversed edge. Edge indices must be 0 or more
            // here, unlike in the reader test that uses -1 for an edge without an object.
            for (const lf::Use& u : loop)
                uses.push_back({id(s.edges[static_cast<std::size_t>(u.edge)]), u.reversed ? 1 : 0});
        }
        ff.front_material = material(f.material);
        ff.back_material = material(f.back_material);
        if (f.uv) {
            ff.front_uv = f.uv->front;
            ff.back_uv = f.uv->back;
        }
        ff.hidden = f.hidden;
        out.faces.push_back(ff);
    }
    for (const lf::Instance& in : g.instances) {
        cf::FInstance fi;
        fi.name = in.name;
        // Without a definition the id stays unset, matching the null reference the old file holds.
        if (in.definition >= 0)
            fi.definition_id = id(w.definition_slots[static_cast<std::size_t>(in.definition)]);
        fi.transform = in.transform;
        fi.material_id = material(in.material);
        if (in.layer >= 0) fi.layer_id = w.layer_slots[static_cast<std::size_t>(in.layer)];
        fi.hidden = in.hidden;
        for (const lf::Attr& a : in.dynamic_attributes) {
            // Only text values: the current writer stores properties as text.
            if (a.type != 10) continue;
            std::string ascii;
            // The characters start after a four-byte prefix and take two bytes each, so this keeps
            // the first byte of each pair. "Window" is 4 + 12 bytes, read at 4, 6 and so on up to
            // 14. It holds for plain ASCII text alone.
            for (std::size_t b = 4; b < a.value.size(); b += 2)
                ascii += static_cast<char>(a.value[b]);
            fi.properties.emplace_back(a.key, ascii);
        }
        out.instances.push_back(fi);
    }
    return out;
}

// The current-file twin of an old-file model, with the old file's slots as ids.
cf::FModel twin(const lf::Model& m, const lf::Written& w) {
    // Needs the result of writing m, because the ids come from the slots assigned there. Layers,
    // materials and definitions run parallel to the slot lists in w, so the index i must mean the
    // same object in both.
    cf::FModel out;
    out.version = "{23.1.340}";
    for (std::size_t i = 0; i < m.layers.size(); ++i) {
        const lf::Layer& l = m.layers[i];
        out.layers.push_back(
            {id(w.layer_slots[i]), l.name, std::array<int, 3>{l.red, l.green, l.blue}});
    }
    for (std::size_t i = 0; i < m.materials.size(); ++i) {
        const lf::Material& lm = m.materials[i];
        cf::FMaterial fm;
        fm.ids = {id(w.material_slots[i])};
        fm.name = lm.name;
        fm.red = lm.red;
        fm.green = lm.green;
        fm.blue = lm.blue;
        fm.transparency = lm.transparency;
        // A colorized material is spelled as two fields in the current format; the reader is
        // expected to turn them into the same type_2 and colorize_type as the old file's flag.
        if (lm.colorize) {
            fm.type = 2;
            fm.colorize_type = 1;
        }
        if (lm.texture) {
            cf::FTexture t;
            t.file_name = lm.texture->file_name;
            t.x_scale = lm.texture->x_scale;
            t.y_scale = lm.texture->y_scale;
            t.image = lm.texture->image;
            fm.texture = t;
        }
        out.materials.push_back(fm);
    }
    for (std::size_t i = 0; i < m.definitions.size(); ++i) {
        const lf::Definition& d = m.definitions[i];
        cf::FDefinition fd;
        fd.id = id(w.definition_slots[i]);
        fd.guid = d.guid;
        fd.name = d.name;
        // The flags are set when true and otherwise left unset, so the current file also covers
        // reading a definition without them.
        if (d.flag_1) fd.flag_1 = 1;
        if (d.flag_2) fd.flag_2 = 1;
        fd.geometry = twin_geometry(d.geometry, w.definition_geometry[i], w);
        out.definitions.push_back(fd);
    }
    out.root = twin_geometry(m.root, w.root_geometry, w);
    return out;
}

// Compares two parsed definitions field by field. A failed ASSERT leaves this helper alone and not
// the calling test, so later definitions are still compared; the trace adds the definition name to
// each failure.
void expect_same_definition(const Definition& a, const Definition& b) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.guid, b.guid);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.flag_1, b.flag_1);
    EXPECT_EQ(a.flag_2, b.flag_2);
    EXPECT_EQ(a.kind_2, b.kind_2);
    // Equal sizes plus a successful lookup of each of a's ids in b prove that both hold the same
    // ids. at() throws on an id that b lacks, which fails the test.
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    for (const auto& [vid, v] : a.vertices) {
        const Vertex& o = b.vertices.at(vid);
        EXPECT_EQ(std::tie(v.id, v.x, v.y, v.z), std::tie(o.id, o.x, o.y, o.z));
    }
    ASSERT_EQ(a.edges.size(), b.edges.size());
    for (const auto& [eid, e] : a.edges) {
        const Edge& o = b.edges.at(eid);
        EXPECT_EQ(std::tie(e.v1_id, e.v2_id, e.soft, e.flag_bit4, e.hidden),
                  std::tie(o.v1_id, o.v2_id, o.soft, o.flag_bit4, o.hidden))
            << "edge " << eid;
    }
    ASSERT_EQ(a.faces.size(), b.faces.size());
    for (const auto& [fid, f] : a.faces) {
        const Face& o = b.faces.at(fid);
        ASSERT_EQ(f.loops.size(), o.loops.size());
        // Loops and the uses within them are compared by position, because their order describes
        // the outline and the holes.
        for (std::size_t l = 0; l < f.loops.size(); ++l) {
            ASSERT_EQ(f.loops[l].size(), o.loops[l].size());
            for (std::size_t u = 0; u < f.loops[l].size(); ++u) {
                EXPECT_EQ(f.loops[l][u].edge_id, o.loops[l][u].edge_id);
                EXPECT_EQ(f.loops[l][u].orientation, o.loops[l][u].orientation);
            }
        }
        EXPECT_EQ(f.normal, o.normal);
        EXPECT_EQ(f.front_material, o.front_material);
        EXPECT_EQ(f.back_material, o.back_material);
        EXPECT_EQ(f.front_uv, o.front_uv);
        EXPECT_EQ(f.back_uv, o.back_uv);
        EXPECT_EQ(f.hidden, o.hidden);
    }
    ASSERT_EQ(a.instances.size(), b.instances.size());
    // Instances are matched by position, so both readers must keep the order of the file.
    for (std::size_t i = 0; i < a.instances.size(); ++i) {
        const Instance& x = a.instances[i];
        const Instance& y = b.instances[i];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.definition_id, y.definition_id);
        EXPECT_EQ(x.guid, y.guid);
        EXPECT_EQ(x.transform, y.transform);
        EXPECT_EQ(x.layer, y.layer);
        EXPECT_EQ(x.material_id, y.material_id);
        EXPECT_EQ(x.hidden, y.hidden);
        // Old files also carry typed values; the text ones are what both formats hold.
        for (const auto& [key, value] : y.properties) EXPECT_EQ(x.properties.at(key), value) << key;
    }
}

TEST(LegacyEquivalence, OldAndCurrentFilesOfOneModelReadAlike) {
    const lf::Model model = shared_model();
    const lf::Written old_file = lf::write(model);
    // The old file has to be written first: the twin takes its ids from the slots in old_file.
    const Bytes current_file = cf::write_skp(twin(model, old_file));

    SkpModel from_old = parse_skp(old_file.bytes, ParseOptions{});
    SkpModel from_current = parse_skp(current_file, ParseOptions{});

    EXPECT_EQ(from_old.version, "{17.0.1}");
    // Fixed counts come before the comparison, so two readers that both dropped the same objects
    // could not pass as equal.
    ASSERT_EQ(from_old.definitions.size(), 3u);
    ASSERT_EQ(from_old.root().faces.size(), 1u);
    ASSERT_EQ(from_old.root().edges.size(), 10u);
    ASSERT_EQ(from_old.root().instances.size(), 4u);
    ASSERT_EQ(from_old.materials.size(), 3u);
    ASSERT_EQ(from_old.definitions.size(), from_current.definitions.size());
    for (const auto& [did, def] : from_old.definitions) {
        ASSERT_TRUE(from_current.definitions.count(did)) << did;
        expect_same_definition(def, from_current.definitions.at(did));
    }
    expect_same_definition(from_old.root(), from_current.root());

    std::vector<const Material*> current_materials;
    // The current file carries its layer colours as additional materials. They are filtered out by
    // prefix so that the remaining ones line up by position with the old file's three.
    for (const Material& m : from_current.materials)
        if (m.name.rfind("Layer_", 0) != 0) current_materials.push_back(&m);
    ASSERT_EQ(from_old.materials.size(), current_materials.size());
    for (std::size_t i = 0; i < current_materials.size(); ++i) {
        const Material& a = from_old.materials[i];
        const Material& b = *current_materials[i];
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.color, b.color);
        EXPECT_DOUBLE_EQ(a.opacity, b.opacity);
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.type_2, b.type_2);
        EXPECT_EQ(a.colorize_type, b.colorize_type);
        ASSERT_EQ(a.texture.has_value(), b.texture.has_value());
        if (a.texture) {
            EXPECT_EQ(a.texture->name, b.texture->name);
            EXPECT_EQ(a.texture->x_scale, b.texture->x_scale);
            EXPECT_EQ(a.texture->y_scale, b.texture->y_scale);
            EXPECT_EQ(a.texture->image, b.texture->image);
        }
    }
    ASSERT_EQ(from_old.material_index.size(), 3u);
    // Checks the lookup by id and not just the list: material_index gives a position in the old
    // model's list, and the same id must lead to a material of the same name in the other model.
    for (const auto& [mid, pos] : from_old.material_index) {
        const Material* other = from_current.material_by_id(mid);
        // The lookup returns a pointer, so this has to stop the test before the name is read
        // through it.
        ASSERT_TRUE(other) << mid;
        EXPECT_EQ(from_old.materials[pos].name, other->name) << mid;
    }

    ASSERT_EQ(from_old.layers.size(), from_current.layers.size());
    // Layers are compared in order, so both readers must also agree on where Layer0 stands in the
    // list.
    for (std::size_t i = 0; i < from_old.layers.size(); ++i) {
        EXPECT_EQ(from_old.layers[i].name, from_current.layers[i].name);
        EXPECT_EQ(from_old.layers[i].color, from_current.layers[i].color);
        EXPECT_EQ(from_old.layers[i].hidden, from_current.layers[i].hidden);
    }
}

}  // namespace
}  // namespace velmora::legacy_test
