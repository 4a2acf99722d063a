// Raw records: the common result of both readers (current container files and old
// archive files), input of model building and of scene building.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/boxed_optional.h"
#include "velmora/flat_map.h"
#include "velmora/shared_bytes.h"

namespace velmora {

using Bytes = std::vector<std::uint8_t>;

// One tagged record of "model.dat": 2-byte tag, u32 payload length, payload. Instances keep
// a copy of their child records.
struct TlvNode {
    std::uint64_t offset = 0;  // absolute offset of the tag byte
    std::uint64_t length = 0;  // payload length
    std::string tag;           // four upper-case hex digits of the two tag bytes in file order
    std::vector<TlvNode> children;
    Bytes payload;  // kept only when children is empty
};

struct Texture {
    std::string name;  // the texture's file name
    double x_scale = 0.0;
    double y_scale = 0.0;
    // PNG or JPEG bytes as stored, shared by the materials that name one entry; absent when
    // not found.
    std::optional<SharedBytes> image;

    // Writes the image bytes to target. Throws std::logic_error when there is no image,
    // std::runtime_error when the file cannot be opened, written, flushed or closed.
    void save(const std::filesystem::path& target) const;
};

struct SectionPlane {
    std::array<double, 4> plane{0.0, 0.0, 1.0, 0.0};
    std::string name;
    std::string label;
    bool hidden = false;
};

struct TextEntity {
    std::string text;
    bool hidden = false;
};

struct Dimension {
    std::string text;
    bool hidden = false;
};

// One use of an edge in a face loop: orientation 1 takes the edge's start vertex,
// any other value its end vertex.
struct CoEdge {
    std::int64_t edge_id = 0;
    std::int64_t orientation = 0;
};

struct RawFace {
    std::vector<std::vector<CoEdge>> loops;  // outer first, then holes
    std::array<double, 3> normal{0.0, 0.0, 1.0};
    std::optional<std::int64_t> front_material;
    std::optional<std::int64_t> back_material;
    BoxedOptional<std::array<double, 9>> front_uv;
    BoxedOptional<std::array<double, 9>> back_uv;
    std::uint16_t uv_flags = 0;
    bool hidden = false;
};

struct RawInstance {
    std::int64_t offset = 0;
    std::string guid;
    std::string name;
    std::optional<std::int64_t> definition_id;
    std::optional<std::int64_t> material_id;
    std::vector<double> transform;  // 13 values as stored
    std::vector<TlvNode> records;
    std::string layer;  // layer id as decimal text until model building resolves it
    std::map<std::string, std::string> properties;
    bool hidden = false;
};

struct RawMaterial {
    std::string name;
    int red = 128;
    int green = 128;
    int blue = 128;
    int alpha = 255;
    double opacity = 1.0;
    bool type_2 = false;
    int colorize_type = 0;
    std::optional<Texture> texture;
};

using Rgb = std::array<std::uint8_t, 3>;

struct RawStyle {
    std::string name;
    std::optional<Rgb> value_4000;
    std::optional<Rgb> value_4001;
};

struct GeometryBuilder {
    FlatMap<std::int64_t, std::array<double, 3>> vertices;
    FlatMap<std::int64_t, std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> edges;
    FlatMap<std::int64_t, int> edge_flags;  // bit 0 hidden, bit 3 soft, bit 4 carried
    FlatMap<std::int64_t, RawFace> faces;
    std::vector<RawInstance> instances;
    std::vector<SectionPlane> section_planes;
    std::vector<TextEntity> texts;
    std::vector<Dimension> dimensions;

    GeometryBuilder() = default;
    GeometryBuilder(GeometryBuilder&&) = default;
    GeometryBuilder& operator=(GeometryBuilder&&) = default;
    GeometryBuilder(const GeometryBuilder&) = default;
    GeometryBuilder& operator=(const GeometryBuilder&) = default;
};

struct RawDefinition {
    std::string guid;
    std::string name;
    bool flag_1 = false;
    bool flag_2 = false;
    bool kind_2 = false;
    GeometryBuilder geometry;
};

struct RawParsed {
    std::string version = "unknown";
    std::optional<std::string> units;
    std::map<std::string, Rgb> layer_colors;
    std::map<std::string, bool> layer_hidden;
    FlatMap<std::int64_t, std::string> layer_names;
    FlatMap<std::int64_t, std::string> material_names;
    std::map<std::string, std::shared_ptr<RawMaterial>> materials;
    std::map<std::string, std::shared_ptr<RawMaterial>> materials_by_key;
    std::vector<RawStyle> styles;
    FlatMap<std::int64_t, RawDefinition> definitions;
    RawDefinition root{"ROOT", "ROOT_MODEL", false, false, false, {}};

    RawParsed() = default;
    RawParsed(RawParsed&&) = default;
    RawParsed& operator=(RawParsed&&) = default;
    RawParsed(const RawParsed&) = delete;
    RawParsed& operator=(const RawParsed&) = delete;
    ~RawParsed() = default;
};

}  // namespace velmora
