// In-memory description of a model, and the writer that turns it into a current .skp file:
// the header (magic and UTF-16 version text), then a ZIP container holding "model.dat",
// "meta/meta.dat", one "materials/<key>/material.xml" per material (with its texture image
// beside it) and "styles/<name>/style.xml" per style.
//
// The writer is for tests, samples and fuzz seeds: it writes what it is told, also ids
// that collide or point nowhere. Optional fields left empty are not written at all.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "skpforge/records.h"
#include "skpforge/zip.h"

namespace velmora::forge {

using Guid = std::array<std::uint8_t, 16>;

// A guid whose bytes are derived from n; distinct n give distinct guids.
Guid guid_from(std::uint64_t n);

struct FVertex {
    std::int64_t id = 0;
    double x = 0, y = 0, z = 0;
};

struct FEdge {
    std::int64_t id = 0;
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    std::optional<std::uint8_t> flags;  // bit 0 hidden, bit 3 soft, bit 4
};

struct FUse {
    std::int64_t edge_id = 0;
    std::int64_t orientation = 1;
};

struct FFace {
    std::int64_t id = 0;
    std::optional<std::array<double, 3>> normal;
    std::vector<std::vector<FUse>> loops;  // outer first, then holes
    std::optional<std::int64_t> front_material;
    std::optional<std::int64_t> back_material;
    std::optional<std::array<double, 9>> front_uv;
    std::optional<std::array<double, 9>> back_uv;
    bool hidden = false;
};

struct FInstance {
    std::optional<Guid> guid;
    std::string name;
    std::optional<std::int64_t> definition_id;
    std::vector<double> transform;  // written when not empty; the reader wants 13 values
    std::optional<std::int64_t> material_id;
    std::optional<std::uint64_t> layer_id;
    std::vector<std::pair<std::string, std::string>> properties;
    bool hidden = false;
};

// 13 transform values: 3x3 row-major, translation, then 1.
std::vector<double> translation(double x, double y, double z);
std::vector<double> rotation_z(double degrees, double x, double y, double z);

struct FGeometry {
    std::vector<FVertex> vertices;
    std::vector<FEdge> edges;
    std::vector<FFace> faces;
    std::vector<FInstance> instances;
};

struct FDefinition {
    std::int64_t id = 0;
    std::optional<Guid> guid;
    std::string name;
    std::optional<std::int64_t> kind;
    std::optional<std::int64_t> flag_1;
    std::optional<std::int64_t> flag_2;
    FGeometry geometry;
};

struct FLayer {
    std::int64_t id = 0;
    std::string name;
    // Layer colours travel as a material named "Layer_" + name; none is written when empty.
    std::optional<std::array<int, 3>> color;
};

struct FTexture {
    std::string file_name;    // the image entry's name in the material folder
    bool name_in_xml = true;  // false: the texture element names no file
    double x_scale = 12.0;
    double y_scale = 12.0;
    Bytes image;
};

struct FMaterial {
    std::vector<std::int64_t> ids;  // material ids that lead here (C832 records)
    bool ids_by_folder = false;     // the C832 records carry the folder key, not the name
    std::string name;
    std::string folder;  // folder under "materials/"; the name when empty
    int red = 128, green = 128, blue = 128;
    std::optional<double> transparency;  // written as useTrans="1" trans="..."
    int type = 0;
    int colorize_type = 0;
    std::optional<FTexture> texture;
};

struct FStyle {
    std::string name;
    std::optional<std::int64_t> value_4000;  // packed 0xRRGGBB as the variant's number
    std::optional<std::int64_t> value_4001;
};

struct FModel {
    std::string version = "{23.1.340}";
    std::optional<std::string> units;  // meta/meta.dat; absent: no meta entry
    std::vector<FLayer> layers;
    std::vector<FMaterial> materials;
    std::vector<FDefinition> definitions;
    FGeometry root;
    std::vector<FStyle> styles;
};

struct WriteOptions {
    bool f401_wrapper = true;  // all top-level records inside one F401 record
    bool wrapped_ids = false;  // entity ids as DC05 { DE05 } instead of a bare DE05
    ZipMethod method = ZipMethod::deflate;
    std::size_t zip_offset_padding = 0;  // zero bytes between the header and the ZIP
};

// The top-level records of "model.dat", in order: layer table, material references,
// definitions, then the F601 root geometry.
std::vector<Bytes> model_records(const FModel& model, const WriteOptions& options);
Bytes write_model_dat(const FModel& model, const WriteOptions& options = {});
Bytes write_meta_dat(const std::string& units);
std::string material_xml(const FMaterial& material);
std::string style_xml(const FStyle& style);

// Every entry of the container, model.dat first.
std::vector<ZipEntry> container_entries(const FModel& model, const WriteOptions& options = {});

// Magic FF FE FF 0E, "SketchUp Model" in UTF-16LE, then FF FE FF, a length byte and the
// version text in UTF-16LE.
Bytes skp_header(const std::string& version);
// Header + padding + the given ZIP bytes.
Bytes assemble_skp(const std::string& version, const Bytes& zip, std::size_t padding = 0);
Bytes write_skp(const FModel& model, const WriteOptions& options = {});

}  // namespace velmora::forge
