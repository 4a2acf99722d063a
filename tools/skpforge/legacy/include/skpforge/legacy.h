// Writer of old archive-based .skp files (major version 20 or lower), for tests and fuzz
// seeds: the header with its version text, then an object archive of class records,
// object records and back references whose slot numbering mirrors the reader's exactly.
//
// The writer writes what it is told: it does not validate counts or references, so a test
// can build the damaged files it needs (or patch a valid one at the offsets it reports).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::forge::legacy {

using Bytes = std::vector<std::uint8_t>;

// Low-level archive encoder: primitives, string records and reference tags, with the slot
// counter the reader keeps (each class record and each object record takes the next slot).
class ArchiveWriter {
public:
    explicit ArchiveWriter(std::uint64_t first_slot = 1) : next_slot_(first_slot) {}

    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void f64(double v);
    void f64s(const std::vector<double>& values);
    void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
    void raw(const Bytes& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    // String record: FF FE FF, the length (one byte; 255 + u16; 255 + FFFF + u32), UTF-16LE.
    void string(std::string_view utf8);
    void string_units(const std::vector<std::uint16_t>& units);

    // Starts an object of the class: a class record the first time the class is written,
    // a class reference afterwards. Returns the object's slot.
    std::uint64_t begin(const std::string& class_name, std::uint16_t schema = 0);
    // A class reference to a slot whose class record lies outside what is written here.
    std::uint64_t begin_at_class_slot(const std::string& class_name, std::uint64_t class_slot);
    void back(std::uint64_t slot);  // object back reference
    void null() { u16(0); }
    void class_ref_tag(std::uint64_t class_slot);

    std::uint64_t next_slot() const { return next_slot_; }
    std::optional<std::uint64_t> class_slot(const std::string& class_name) const;
    // Offset of the tag of the class record of a class, when it has been written.
    std::optional<std::size_t> class_record_offset(const std::string& class_name) const;
    const std::map<std::string, std::size_t>& class_record_offsets() const {
        return class_offsets_;
    }
    std::size_t size() const { return out_.size(); }
    Bytes& bytes() { return out_; }

private:
    Bytes out_;
    std::uint64_t next_slot_;
    std::map<std::string, std::uint64_t> classes_;
    std::map<std::string, std::size_t> class_offsets_;
};

// A typed attribute value: the type byte and its encoded content.
struct Attr {
    std::string key;
    std::uint8_t type = 0;
    Bytes value;
};
Attr attr_text(std::string key, std::string_view value);
Attr attr_i32(std::string key, std::int32_t value);
Attr attr_f64(std::string key, double value);
Attr attr_u8(std::string key, std::uint8_t value);
Attr attr_u32(std::string key, std::uint32_t value);
Attr attr_point(std::string key, double x, double y, double z);
// An array whose elements are the given attributes' (type, value) pairs; keys are unused.
Attr attr_array(std::string key, const std::vector<Attr>& elements);

struct Vertex {
    double x = 0, y = 0, z = 0;
};

struct Edge {
    int start = 0;  // vertex index in the same geometry
    int end = 0;
    bool hidden = false;
    bool soft = false;
    bool bit4 = false;
    bool curve = false;      // the edge names a CCurve
    bool arc_curve = false;  // the edge names a CArcCurve
};

struct Use {
    int edge = 0;  // edge index in the same geometry; -1 names a pre-model slot (no edge)
    bool reversed = false;
    bool foreign_parent = false;  // names the previously written loop as its parent (damaged)
};

struct FaceUv {
    std::array<double, 9> front{};
    std::array<double, 9> back{};
    bool front_flag = false;
    bool back_flag = false;
};

struct Face {
    std::array<double, 4> plane{0, 0, 1, 0};
    std::vector<std::vector<Use>> loops;
    int material = -1;  // material index, -1 none
    int back_material = -1;
    bool hidden = false;
    std::optional<FaceUv> uv;
};

struct Instance {
    bool group = false;             // CGroup instead of CComponentInstance
    int definition = -1;            // definition index; -1 writes a null reference
    std::vector<double> transform;  // 13 values
    std::string name;
    int material = -1;
    int layer = -1;  // layer index
    bool hidden = false;
    std::vector<Attr> dynamic_attributes;  // the "dynamic_attributes" dictionary
};

struct Section {
    std::array<double, 4> plane{0, 0, 1, 0};
    std::string name;
    std::string label;
    bool named = true;
    bool hidden = false;
};

struct Note {  // a CText or, with dimension set, a CDimensionLinear
    std::string text;
    bool dimension = false;
    bool hidden = false;
};

struct Geometry {
    std::vector<Vertex> vertices;
    std::vector<Edge> edges;
    std::vector<Face> faces;
    std::vector<Instance> instances;
    std::vector<Section> sections;
    std::vector<Note> notes;
    bool construction = false;  // adds a construction line and point
};

struct Texture {
    std::string file_name;
    double x_scale = 12.0;
    double y_scale = 12.0;
    Bytes image;
    bool size_with_u32 = false;  // the size block's second form (20 bytes before the name)
    bool no_image = false;       // names an image slot that holds no object
};

struct Material {
    std::string name;
    int red = 128, green = 128, blue = 128, alpha = 255;
    std::optional<double> transparency;  // written with its use byte set
    bool colorize = false;               // textured: sets the type byte
    std::optional<Texture> texture;
};

struct Layer {
    std::string name;
    int red = 128, green = 128, blue = 128;
    bool hidden = false;
    bool short_flags = false;  // four flag bytes before the next string instead of eight
};

struct Definition {
    std::array<std::uint8_t, 16> guid{};
    std::string name;
    bool flag_1 = false;
    bool flag_2 = false;
    Geometry geometry;
    bool outside_list = false;  // written after the counted definition list
};

struct Model {
    std::string version = "{8.0.11}";
    std::vector<Material> materials;  // the reader needs at least two
    std::vector<Layer> layers;        // the first is the definition anchor
    std::vector<Definition> definitions;
    Geometry root;
    std::size_t premodel_objects = 1;  // objects before the archive part that is read
    // Schemas of the instance class records; the reader skips a guid from 5 (groups: 1) on.
    std::uint16_t component_schema = 5;
    std::uint16_t group_schema = 1;
};

// Slots of everything written, by index; and offsets of fields a test may patch.
struct Written {
    Bytes bytes;
    std::uint64_t slot_base = 0;
    std::vector<std::uint64_t> material_slots;
    std::vector<std::uint64_t> layer_slots;
    std::vector<std::uint64_t> definition_slots;
    struct GeometrySlots {
        std::vector<std::uint64_t> vertices, edges, faces, instances;
    };
    std::vector<GeometrySlots> definition_geometry;
    GeometrySlots root_geometry;
    // "material_count", "layer_count", "definition_count", "root_count", "loop_count",
    // "def_layers", "def_entities", "def_relationships", "attr_array", "dib_length" (the
    // first of each), "anchor", "material:<i>" and "class:<name>" (where that reference or
    // class record starts): offsets into bytes.
    std::map<std::string, std::size_t> at;
};

// Shorthands for the records tests build most.
inline Edge edge(int start, int end) {
    Edge e;
    e.start = start;
    e.end = end;
    return e;
}
inline Use use(int edge, bool reversed = false) {
    Use u;
    u.edge = edge;
    u.reversed = reversed;
    return u;
}
inline Material material(std::string name) {
    Material m;
    m.name = std::move(name);
    return m;
}
inline Layer layer(std::string name) {
    Layer l;
    l.name = std::move(name);
    return l;
}

// Magic FF FE FF 0E, "SketchUp Model" and the version text as string records.
Bytes header(const std::string& version);
Written write(const Model& model);

// A small model that uses every class the reader reads: textured and plain materials,
// two layers, a component placed twice, a group, faces with a hole and texture
// coordinates, curves, construction geometry, a section plane, a text and a dimension.
Model sample_model(const std::string& version = "{8.0.11}");

struct Fixture {
    std::string name;  // file stem; damaged ones start with "bad_legacy_"
    std::string description;
    Bytes bytes;
};
// Valid old files of both version styles, then damaged ones; deterministic.
std::vector<Fixture> fixtures();

void patch_u16(Bytes& bytes, std::size_t at, std::uint16_t v);
void patch_u32(Bytes& bytes, std::size_t at, std::uint32_t v);

}  // namespace velmora::forge::legacy
