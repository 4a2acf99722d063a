// Whole old files: header, pre-model objects, then materials, layers, definitions and
// the top-level entities, in the order and with the content the reader expects.
#include <stdexcept>

#include "skpforge/legacy.h"

namespace velmora::forge::legacy {

namespace {

// std::stoi stops at the first character that is not part of the number, so "{17.0.1}" gives 17.
// Text without a brace, without digits after it, or with a number too large for int gives 0, which
// selects the old layout.
int major_of(const std::string& version) {
    std::size_t open = version.find('{');
    if (open == std::string::npos) return 0;
    try {
        return std::stoi(version.substr(open + 1));
    } catch (const std::exception&) {
        return 0;  // a version the reader must refuse; the content is written as for old files
    }
}

// Writes one model in a single pass through one ArchiveWriter. An object is written in full where
// it is first needed and by back reference afterwards, so the slot tables here decide which form
// is used. Any change to the order of writing also changes the slot numbers. Use an instance for
// one run() only, since its tables and the moved-out buffer are not reset.
class Writer {
public:
    // mask_ is computed from major_, which works because major_ is declared before it. Both
    // arguments are held by reference and must outlive the writer.
    Writer(const Model& model, Written& written)
        : m_(model), w_(written), major_(major_of(model.version)), mask_(major_ > 16) {}

    void run() {
        // The header goes through the same buffer as the archive, so a_.size() is an offset from
        // the start of the file at every later point. Raw bytes take no slot, so the numbering
        // still starts at 1.
        a_.raw(header(m_.version));
        premodel();
        w_.at["material_count"] = a_.size();
        a_.u32(static_cast<std::uint32_t>(m_.materials.size()));
        // Taken after the pre-model objects. With one of them, its class record has slot 1 and the
        // object slot 2, so the base is 3.
        w_.slot_base = a_.next_slot();
        for (const Material& mat : m_.materials) {
            // The slot is pushed only after the material is written, so the vector's size is still
            // this material's index.
            w_.at["material:" + std::to_string(w_.material_slots.size())] = a_.size();
            w_.material_slots.push_back(material(mat));
        }
        a_.u32(0);
        if (major_ > 16) a_.u8(0);
        w_.at["layer_count"] = a_.size();
        a_.u32(static_cast<std::uint32_t>(m_.layers.size()));
        for (const Layer& l : m_.layers) w_.layer_slots.push_back(layer(l));
        w_.at["anchor"] = a_.size();
        // The stand-alone anchor layer is not entered in layer_slots. That list stays empty, and
        // definitions then write a layer count of zero.
        if (w_.layer_slots.empty())
            layer(Layer{"Layer0", 136, 136, 136, false, false});  // the anchor must be a layer
        else
            a_.back(w_.layer_slots[0]);

        // Zero means "not written yet"; it cannot clash with a real slot because numbering starts
        // at 1.
        def_slots_.assign(m_.definitions.size(), 0);
        w_.definition_geometry.resize(m_.definitions.size());
        std::uint32_t listed = 0;
        for (const Definition& d : m_.definitions) listed += d.outside_list ? 0 : 1;
        w_.at["definition_count"] = a_.size();
        a_.u32(listed);
        // Goes through definition_ref because an earlier definition may already have written this
        // one inside a nested instance. The list then holds a back reference, and the count still
        // matches the number of entries.
        for (std::size_t i = 0; i < m_.definitions.size(); ++i)
            if (!m_.definitions[i].outside_list) definition_ref(static_cast<int>(i));
        // Definitions outside the list are not counted. One that a nested instance has already
        // pulled in is skipped, as a second copy would get another slot.
        for (std::size_t i = 0; i < m_.definitions.size(); ++i)
            if (m_.definitions[i].outside_list && def_slots_[i] == 0)
                definition(static_cast<int>(i));

        w_.at["root_count"] = a_.size();
        entities(m_.root, w_.root_geometry);
        w_.definition_slots = def_slots_;
        // Class offsets are copied under a "class:" prefix, so they cannot collide with the field
        // names in the same map.
        for (const auto& [name, offset] : a_.class_record_offsets())
            w_.at["class:" + name] = offset;
        w_.bytes = std::move(a_.bytes());
    }

private:
    // Objects before the material list: their slots lie below the slot base, and the
    // attribute-container class recorded here is later named by a bare class reference.
    void premodel() {
        // The first pass takes two slots, one for the class record and one for the object; each
        // further pass takes one, because the class is then only referenced. Each object is closed
        // by the same zero word that ends attribute_container.
        for (std::size_t i = 0; i < m_.premodel_objects; ++i) {
            a_.begin("CAttributeContainer");
            a_.null();
            if (mask_) a_.u8(0);
            a_.u16(0);
        }
    }

    // The entity's attribute container reference and, in newer files, the option mask.
    template <typename Content>
    void preamble_with(Content&& attrs, std::uint8_t mask = 0) {
        // The callback must write exactly one reference, null or an object, because the mask byte
        // follows it directly.
        attrs();
        if (mask_) {
            a_.u8(mask);
            // Each set bit is followed by one filler byte. A face's mask 0x81 has bits 0 and 7
            // set, so it is written as 81 A5 A5; an edge's 0x01 as 01 A5. Files without masks get
            // none of these bytes.
            for (int bit = 0; bit < 8; ++bit)
                if (mask & (1u << bit)) a_.u8(0xA5);
        }
    }
    void preamble(std::uint8_t mask = 0) {
        preamble_with([this] { a_.null(); }, mask);
    }

    // Writes a fixed block of 10 bytes. Material and layer are slots, not indices, with 0 for
    // none. They are stored as plain 16-bit numbers rather than reference tags, so they must not
    // exceed 65535.
    void draw(int material, bool hidden, bool soft, bool bit4, int layer) {
        a_.u16(static_cast<std::uint16_t>(material));
        a_.u8(hidden ? 1 : 0);
        a_.u8(0);
        a_.u8(0);
        a_.u8(soft ? 1 : 0);
        a_.u8(bit4 ? 1 : 0);
        a_.u8(0);
        a_.u16(static_cast<std::uint16_t>(layer));
    }

    // A negative index means no material and gives 0. An index past the list throws
    // std::out_of_range. Materials are written before any face or instance, so their slots are
    // known by the time this is called.
    int material_slot(int index) const {
        return index < 0 ? 0
                         : static_cast<int>(w_.material_slots.at(static_cast<std::size_t>(index)));
    }
    int layer_slot(int index) const {
        return index < 0 ? 0 : static_cast<int>(w_.layer_slots.at(static_cast<std::size_t>(index)));
    }

    std::uint64_t material(const Material& mat) {
        // The slot is kept now because a texture's CDib, written inside this record, takes further
        // slots.
        std::uint64_t slot = a_.begin("CMaterial");
        preamble();
        a_.string(mat.name);
        double transparency = mat.transparency.value_or(0.0);
        std::uint8_t use = mat.transparency ? 1 : 0;
        if (!mat.texture) {
            a_.u16(0);
            a_.u8(static_cast<std::uint8_t>(mat.red));
            a_.u8(static_cast<std::uint8_t>(mat.green));
            a_.u8(static_cast<std::uint8_t>(mat.blue));
            a_.u8(static_cast<std::uint8_t>(mat.alpha));
            a_.string("");
            a_.zeros(8);
            a_.f64(transparency);
            a_.u8(use);
            return slot;
        }
        // The textured form puts the image reference and scales before the colour, and has the
        // colorize byte where the plain form has alpha, so alpha is not written here.
        const Texture& t = *mat.texture;
        a_.u16(1);
        a_.zeros(major_ >= 17 ? 2 : 1);
        if (t.no_image) {
            // Slot 2 is the pre-model container only if there is one. Without it, slot 2 would be
            // the first material itself, so the request is refused.
            if (m_.premodel_objects == 0)
                throw std::logic_error("no_image needs a pre-model object");
            a_.back(2);  // the pre-model container: a slot without an image object
        } else {
            a_.begin("CDib");
            a_.u32(0);
            // try_emplace keeps the first offset, so later textures do not overwrite it. The other
            // offsets recorded this way behave alike.
            w_.at.try_emplace("dib_length", a_.size());
            a_.u32(static_cast<std::uint32_t>(t.image.size()));
            a_.raw(t.image);
        }
        if (t.size_with_u32) a_.u32(0);
        a_.f64(t.x_scale);
        a_.f64(t.y_scale);
        a_.string(t.file_name);
        a_.u8(static_cast<std::uint8_t>(mat.red));
        a_.u8(static_cast<std::uint8_t>(mat.green));
        a_.u8(static_cast<std::uint8_t>(mat.blue));
        a_.u8(mat.colorize ? 255 : 0);
        a_.zeros(5);
        a_.string("");
        a_.zeros(8);
        a_.f64(transparency);
        a_.u8(use);
        return slot;
    }

    std::uint64_t layer(const Layer& l) {
        std::uint64_t slot = a_.begin("CLayer");
        preamble();
        a_.string(l.name);
        a_.u8(l.hidden ? 1 : 0);
        a_.zeros(l.short_flags ? 3 : 7);
        a_.string("");
        a_.u16(0);
        a_.u8(static_cast<std::uint8_t>(l.red));
        a_.u8(static_cast<std::uint8_t>(l.green));
        a_.u8(static_cast<std::uint8_t>(l.blue));
        a_.u8(0);
        a_.string("");
        a_.zeros(21);
        return slot;
    }

    // Writes the definition in place if this is its first mention, which can be in the middle of
    // an instance record. An index past the list throws; a negative one gives a null reference.
    void definition_ref(int index) {
        if (index < 0) {
            a_.null();
        } else if (def_slots_.at(static_cast<std::size_t>(index)) != 0) {
            a_.back(def_slots_[static_cast<std::size_t>(index)]);
        } else {
            definition(index);
        }
    }

    void definition(int index) {
        const Definition& d = m_.definitions.at(static_cast<std::size_t>(index));
        // The slot is stored before the contents are written. An instance inside the definition
        // that names the same definition therefore gets a back reference instead of recursing
        // without end.
        def_slots_[static_cast<std::size_t>(index)] = a_.begin("CComponentDefinition");
        preamble();
        a_.zeros(major_ >= 17 ? 22 : 20);
        w_.at.try_emplace("def_layers", a_.size());
        if (w_.layer_slots.empty()) {
            a_.u32(0);
        } else {
            a_.u32(1);
            a_.back(w_.layer_slots[0]);
        }
        a_.u16(0);
        a_.u32(0);
        // Each definition has its own table, since vertex and edge indices restart in each
        // geometry and a nested definition can be written while this one is still open.
        Written::GeometrySlots slots;
        w_.at.try_emplace("def_entities", a_.size());
        entities(d.geometry, slots);
        // Unlike the two offsets above, this one is set after the entities. If the first
        // definition contains another that is not yet written, the inner one reaches this line
        // first and its offset is kept.
        w_.at.try_emplace("def_relationships", a_.size());
        a_.u32(1);
        a_.begin("CRelationship");
        preamble();
        a_.null();
        a_.null();
        a_.u16(0);
        a_.raw(Bytes(d.guid.begin(), d.guid.end()));
        a_.string(d.name);
        a_.string("");
        a_.string("");
        a_.u32(0);
        // Flag area: the flag byte stands 9 places before the thumbnail reference.
        a_.zeros(3);
        // flag_1 sets bit 0 and flag_2 bit 1, so both together give 3. This byte and the 8 zeros
        // after it make up the 9 places.
        a_.u8(static_cast<std::uint8_t>((d.flag_1 ? 1 : 0) | (d.flag_2 ? 2 : 0)));
        a_.zeros(8);
        a_.begin("CThumbnail");
        preamble();
        a_.begin("CCamera");
        a_.zeros(137);
        a_.u16(0);
        a_.string("");
        a_.zeros(33);
        a_.null();
        w_.definition_geometry[static_cast<std::size_t>(index)] = std::move(slots);
    }

    // The count covers the top-level entries, including edges that a face has already written;
    // those appear in the list as back references. In the sample's root it is 1 face + 10 edges +
    // 4 instances + 1 section + 2 notes = 18. Vertices are not counted, because they are written
    // only inside edges.
    void entities(const Geometry& g, Written::GeometrySlots& slots) {
        slots.vertices.assign(g.vertices.size(), 0);
        slots.edges.assign(g.edges.size(), 0);
        slots.faces.assign(g.faces.size(), 0);
        std::size_t count = g.faces.size() + g.edges.size() + g.instances.size() +
                            g.sections.size() + g.notes.size() + (g.construction ? 2 : 0);
        a_.u32(static_cast<std::uint32_t>(count));
        for (std::size_t i = 0; i < g.faces.size(); ++i)
            slots.faces[i] = face(g, slots, g.faces[i]);
        for (std::size_t i = 0; i < g.edges.size(); ++i) edge_ref(g, slots, static_cast<int>(i));
        for (const Instance& inst : g.instances) slots.instances.push_back(instance(inst));
        for (const Section& s : g.sections) section(s);
        for (const Note& n : g.notes) note(n);
        // These two records are the 2 added to the count above; the two places must change
        // together.
        if (g.construction) {
            a_.begin("CConstructionLine");
            preamble();
            draw(0, false, false, false, 0);
            a_.f64s({0, 0, 0, 1, 0, 0, 0, 0});
            a_.zeros(major_ >= 17 ? 7 : 4);
            a_.begin("CConstructionPoint");
            preamble();
            draw(0, false, false, false, 0);
            a_.f64s({1, 2, 3, 0, 0, 0});
            a_.u8(0);
        }
    }

    // The first use writes the vertex in place and later uses refer back to it, so edges that
    // share an index share one object. An index out of range, negative ones included, throws.
    void vertex_ref(const Geometry& g, Written::GeometrySlots& slots, int index) {
        auto i = static_cast<std::size_t>(index);
        if (slots.vertices.at(i) != 0) return a_.back(slots.vertices[i]);
        slots.vertices[i] = a_.begin("CVertex");
        preamble();
        a_.f64s({g.vertices[i].x, g.vertices[i].y, g.vertices[i].z});
    }

    // Called both from face loops and from the entity list; whichever comes first writes the edge
    // in full. If curve and arc_curve are both set, curve wins. Each such edge gets a curve object
    // of its own.
    void edge_ref(const Geometry& g, Written::GeometrySlots& slots, int index) {
        auto i = static_cast<std::size_t>(index);
        if (slots.edges.at(i) != 0) return a_.back(slots.edges[i]);
        const Edge& e = g.edges[i];
        slots.edges[i] = a_.begin("CEdge");
        preamble(0x01);
        draw(0, e.hidden, e.soft, e.bit4, 0);
        vertex_ref(g, slots, e.start);
        vertex_ref(g, slots, e.end);
        if (e.curve) {
            a_.begin("CCurve");
            preamble();
            a_.u8(0);
            a_.u32(0);
        } else if (e.arc_curve) {
            a_.begin("CArcCurve");
            preamble();
            a_.zeros(5);
            a_.f64s(std::vector<double>(14, 1.0));
        } else {
            a_.null();
        }
    }

    std::uint64_t face(const Geometry& g, Written::GeometrySlots& slots, const Face& f) {
        std::uint64_t slot = a_.begin("CFace");
        preamble_with(
            [&] {
                if (!f.uv) return a_.null();
                attribute_container([&] {
                    a_.begin("CFaceTextureCoords");
                    preamble();
                    a_.u32(0);
                    // Nine front values, three zeros, nine back values and three zeros make one
                    // run of 24 doubles.
                    std::vector<double> values(f.uv->front.begin(), f.uv->front.end());
                    values.insert(values.end(), 3, 0.0);
                    values.insert(values.end(), f.uv->back.begin(), f.uv->back.end());
                    values.insert(values.end(), 3, 0.0);
                    a_.f64s(values);
                    a_.u32(1);
                    a_.f64s({0, 0, 0, 0});
                    a_.u32(0);
                    a_.u32(f.uv->front_flag ? 2 : 0);
                    a_.u32(f.uv->back_flag ? 2 : 0);
                });
            },
            0x81);
        draw(material_slot(f.material), f.hidden, false, false, 0);
        a_.f64s({f.plane[0], f.plane[1], f.plane[2], f.plane[3]});
        w_.at.try_emplace("loop_count", a_.size());
        a_.u32(static_cast<std::uint32_t>(f.loops.size()));
        for (const auto& loop : f.loops) {
            std::uint64_t loop_slot = a_.begin("CLoop");
            preamble();
            a_.zeros(2);
            // The edge uses have no count in front; the zero word after the loop, a null
            // reference, ends them.
            for (const Use& use : loop) {
                a_.begin("CEdgeUse");
                preamble();
                if (use.edge < 0)
                    a_.back(2);
                else
                    edge_ref(g, slots, use.edge);
                a_.u8(use.reversed ? 1 : 0);
                a_.back(use.foreign_parent ? last_loop_ : loop_slot);
            }
            a_.u16(0);
            last_loop_ = loop_slot;
        }
        a_.u16(static_cast<std::uint16_t>(material_slot(f.back_material)));
        return slot;
    }

    template <typename Children>
    void attribute_container(Children&& children) {
        // Children are written as a list closed by a null reference, so the callback may write one
        // or more objects but must not write a null between them.
        a_.begin("CAttributeContainer");
        preamble();
        children();
        a_.u16(0);
    }

    std::uint64_t instance(const Instance& inst) {
        const char* cls = inst.group ? "CGroup" : "CComponentInstance";
        std::uint16_t schema = inst.group ? m_.group_schema : m_.component_schema;
        // The GUID's presence follows the schema: components from 5 on, groups from 1 on. The
        // schema comes from the model and not the instance, so all instances of a class agree with
        // its one class record.
        bool has_guid = inst.group ? schema >= 1 : schema >= 5;
        std::uint64_t slot = a_.begin(cls, schema);
        preamble_with([&] {
            if (inst.dynamic_attributes.empty()) return a_.null();
            attribute_container([&] {
                a_.begin("CAttributeNamed");
                preamble();
                a_.zeros(4);
                a_.string("dynamic_attributes");
                for (const Attr& attr : inst.dynamic_attributes) {
                    a_.string(attr.key);
                    a_.u8(attr.type);
                    // The recorded offset lies just past the type byte, at the start of the value.
                    if (attr.type == 11) w_.at.try_emplace("attr_array", a_.size());
                    a_.raw(attr.value);
                }
                a_.string("");
                a_.u32(0);
            });
        });
        draw(material_slot(inst.material), inst.hidden, false, false, layer_slot(inst.layer));
        definition_ref(inst.definition);
        std::vector<double> t = inst.transform;
        // An empty transform becomes the identity: nine matrix values, three for the translation
        // and a final 1. A non-empty one is written at whatever length it has, so the caller must
        // supply all 13.
        if (t.empty()) t = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
        a_.f64s(t);
        a_.string(inst.name);
        if (has_guid) a_.zeros(16);
        return slot;
    }

    void section(const Section& s) {
        a_.begin("CSectionPlane");
        preamble();
        draw(0, s.hidden, false, false, 0);
        a_.f64s({s.plane[0], s.plane[1], s.plane[2], s.plane[3]});
        // An unnamed section omits both strings entirely, which makes the record shorter.
        if (s.named) {
            a_.string(s.name);
            a_.string(s.label);
        }
    }

    // All texts and dimensions share one font object. The first note writes it and the others
    // refer back to it.
    void font() {
        if (font_slot_ != 0) return a_.back(font_slot_);
        font_slot_ = a_.begin("CSkFont");
        a_.null();
        if (mask_) a_.u8(0);
        a_.string("Arial");
        a_.zeros(15);
    }

    // The two kinds differ in order: a dimension has its text before the font, a CText after it.
    void note(const Note& n) {
        if (n.dimension) {
            a_.begin("CDimensionLinear");
            preamble();
            draw(0, n.hidden, false, false, 0);
            a_.string(n.text);
            font();
            a_.zeros(165);
            return;
        }
        a_.begin("CText");
        preamble();
        draw(0, n.hidden, false, false, 0);
        font();
        a_.zeros(3);
        a_.raw({0x01, 0x00, 0x00, 0x00, 0x20, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01});
        a_.string(n.text);
        a_.zeros(5);
    }

    const Model& m_;
    Written& w_;
    int major_;
    bool mask_;
    ArchiveWriter a_{1};
    std::vector<std::uint64_t> def_slots_;
    std::uint64_t last_loop_ = 0;
    std::uint64_t font_slot_ = 0;
};

}  // namespace

// The text has 14 characters, which is the 0E in the fourth byte: the magic is the start of a
// string record of that length. The writer here is a local one, so the archive's slot counter is
// untouched.
Bytes header(const std::string& version) {
    ArchiveWriter w;
    w.u8(0xFF);
    w.u8(0xFE);
    w.u8(0xFF);
    w.u8(0x0E);
    for (char c : std::string("SketchUp Model")) w.u16(static_cast<std::uint8_t>(c));
    w.string(version);
    return w.bytes();
}

// Each call starts from fresh state, so the same model gives the same bytes. Exceptions for bad
// indices pass through to the caller.
Written write(const Model& model) {
    Written written;
    Writer(model, written).run();
    return written;
}

}  // namespace velmora::forge::legacy
