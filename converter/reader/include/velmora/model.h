// The reader's public result: the model records built from the raw records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmora/loop_list.h"
#include "velmora/raw.h"

namespace velmora {

// The default id of 0 is also what an Edge stores for a missing end, so a 0 end means no vertex.
struct Vertex {
    std::int64_t id = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// The three booleans are bits split out of one flag number: 9 is bits 0 and 3, so hidden and soft.
struct Edge {
    std::int64_t id = 0;
    std::int64_t v1_id = 0;  // 0 when the file gives none
    std::int64_t v2_id = 0;
    bool soft = false;       // flag bit 3
    bool flag_bit4 = false;  // flag bit 4
    bool hidden = false;     // flag bit 0
};

struct Face {
    std::int64_t id = 0;
    // A LoopView taken from here points into this list's heap block; it outlives a move of the
    // face, but not an assignment, push_back or clear.
    LoopList loops;  // outer first, then holes
    // Can be absent, unlike RawFace's normal, which defaults to 0, 0, 1; test it before reading.
    std::optional<std::array<double, 3>> normal;
    std::optional<std::int64_t> front_material;
    std::optional<std::int64_t> back_material;
    BoxedOptional<std::array<double, 9>> front_uv;
    BoxedOptional<std::array<double, 9>> back_uv;
    std::uint16_t uv_flags = 0;
    bool hidden = false;
};

struct Instance {
    std::string name;
    std::optional<std::int64_t> definition_id;
    std::string guid;
    std::vector<double> transform;
    // RawInstance holds a layer id as decimal text here; model building has resolved it, so don't
    // parse this as a number.
    std::string layer;
    std::map<std::string, std::string> properties;
    std::optional<std::int64_t> material_id;
    bool hidden = false;
};

struct Definition {
    std::int64_t id = 0;
    std::string guid;
    std::string name;
    // Look ids up with find in these maps: operator[] adds a blank entry for an unknown id, and an
    // insertion can move the entries others refer to.
    FlatMap<std::int64_t, Vertex> vertices;
    FlatMap<std::int64_t, Edge> edges;
    FlatMap<std::int64_t, Face> faces;
    std::vector<Instance> instances;
    std::vector<SectionPlane> section_planes;
    std::vector<TextEntity> texts;
    std::vector<Dimension> dimensions;
    bool flag_1 = false;
    bool flag_2 = false;
    bool kind_2 = false;
};

using Rgba = std::array<std::uint8_t, 4>;

struct Material {
    std::string name;
    // Differs from RawMaterial's default of 128 per channel.
    Rgba color{200, 200, 200, 255};
    double opacity = 1.0;
    std::optional<std::int64_t> id;  // lowest material id leading here
    std::optional<Texture> texture;
    bool type_2 = false;
    int colorize_type = 0;
};

struct Layer {
    std::string name;
    Rgb color{0, 0, 0};
    bool hidden = false;
};

struct Style {
    std::string name;
    std::optional<Rgb> value_4000;
    std::optional<Rgb> value_4001;
};

struct SkpModel {
    std::string version = "unknown";
    std::optional<std::string> units;
    FlatMap<std::int64_t, Definition> definitions;
    std::vector<Layer> layers;
    std::deque<Material> materials;  // elements never move: pointers stay valid
    std::vector<Style> styles;
    // Positional: id, guid, name, seven empty containers, three flags. A member added to or
    // reordered in Definition must be matched here.
    Definition root_definition{0, "ROOT", "ROOT_MODEL", {}, {}, {}, {}, {}, {}, {}, false, false, false};
    // Several ids can lead to one material, while Material::id keeps only the lowest, so comparing
    // that field would miss the others.
    std::unordered_map<std::int64_t, std::size_t> material_index;

    // Declaring the copies and destructor suppresses the implicit moves, so they are spelled out;
    // hand a model over with std::move.
    SkpModel() = default;
    SkpModel(SkpModel&&) = default;
    SkpModel& operator=(SkpModel&&) = default;
    SkpModel(const SkpModel&) = delete;
    SkpModel& operator=(const SkpModel&) = delete;
    ~SkpModel() = default;

    Definition& root() { return root_definition; }
    const Definition& root() const { return root_definition; }

    // Null when no material has the id.
    Material* material_by_id(std::int64_t id);
    const Material* material_by_id(std::int64_t id) const;
    std::map<std::int64_t, Material*> materials_by_id();
    std::map<std::int64_t, const Material*> materials_by_id() const;
};

}  // namespace velmora
