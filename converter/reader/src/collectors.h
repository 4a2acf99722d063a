// Record collectors: record trees of "model.dat" -> raw records. Internal to the reader.
// Safe on untrusted trees: unknown tags are passed over, missing or short records leave
// fields absent, and no walk here recurses. Integers wider than 8 bytes throw
// std::overflow_error("varint exceeds 64 bits"); short reads std::out_of_range.
// Entries for an id already present are replaced (the last record with an id wins).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tlv.h"
#include "velmora/raw.h"

namespace velmora {

// Layer tables (993A > 8C3C) anywhere in the forest: layer id -> name.
void collect_layers(const std::vector<TlvNode>& nodes, FlatMap<std::int64_t, std::string>& layer_names);
// Material references (C832) anywhere in the forest: material id -> name or folder key.
void collect_material_ids(const std::vector<TlvNode>& nodes,
                          FlatMap<std::int64_t, std::string>& material_names);
// Component definitions (7C15) anywhere in the forest, nested ones included; a definition
// without an entity id is dropped.
void collect_definitions(const std::vector<TlvNode>& nodes,
                         FlatMap<std::int64_t, RawDefinition>& definitions);
// Vertices, edges, faces and placed instances of the forest into geometry.
void collect_geometry(const std::vector<TlvNode>& nodes, GeometryBuilder& geometry);

using UvSet = std::array<double, 9>;
struct UvSets {
    std::optional<UvSet> front;
    std::optional<UvSet> back;
};
// Texture-coordinate sets of a face attribute block (a DC05 payload); a broken chain
// leaves a side absent.
UvSets uv(const Bytes& payload);

// Name/value pairs of an instance attribute block (a DC05 payload): a value belongs to the
// nearest name before it at any nesting depth.
void scan_properties(const Bytes& payload, std::map<std::string, std::string>& properties);

}  // namespace velmora
