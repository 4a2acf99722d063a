// Face pass of scene building: the faces of one geometry, triangulated and sorted into one
// group per (colour, sidedness), with vertex slots deduplicated by (vertex id, u, v).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "scene_materials.h"
#include "velmora/raw.h"

namespace velmora {

struct GroupKey {
    ColorKey color{0, 0, 0, 0};
    bool double_sided = false;
    // Colour integers in order as signed values, then false before true.
    auto operator<=>(const GroupKey&) const = default;
};

// (vertex id, u, v); u and v are always finite, so the map's ordering is sound.
using SlotKey = std::tuple<std::int64_t, double, double>;

struct Group {
    std::vector<std::array<double, 3>> positions;  // inches, definition space, per slot
    std::vector<std::array<float, 2>> uvs;         // per slot
    std::vector<std::array<std::uint64_t, 3>> triangles;
    std::map<SlotKey, std::uint64_t> vertex_slots;
    std::map<SlotKey, std::array<double, 3>> normal_sums;
};

using GroupMap = std::map<GroupKey, Group>;

// Groups of the faces of `geometry`, whose faces without own material take `base` as colour.
// Throws SkpParseError (stage build_scene, with definition_id when given) for a triangle
// corner naming a missing vertex and for non-finite vertices, normals or texture coordinates.
GroupMap build_groups(const RawParsed& raw, const GeometryBuilder& geometry, const ColorKey& base,
                      std::optional<std::int64_t> definition_id);

}  // namespace velmora
