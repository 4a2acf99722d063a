// Output materials: every distinct colour, opacity, texture and alpha treatment the geometry
// needs is one key, and each key becomes one glTF material.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace velmora {

// Fields in identity order. alpha_mode: 0 opaque, 1 mask, 2 blend; -1 only in the edge key.
struct MatKey {
    std::uint8_t red = 200;
    std::uint8_t green = 200;
    std::uint8_t blue = 200;
    std::uint8_t alpha = 255;
    std::int32_t texture = -1;  // index into the glTF textures, -1 for none
    std::int32_t alpha_mode = 0;

    // Colour and alpha as unsigned, then texture, then alpha mode as signed.
    bool operator<(const MatKey& o) const;
    bool operator==(const MatKey& o) const = default;
};

// The black opaque key of the edge-line primitive; never merged with a face's black key.
inline constexpr MatKey kEdgeKey{0, 0, 0, 255, -1, -1};

// The run's material tables. The texture and alpha tables are filled by the texture
// embedding before any geometry is extracted and are keyed by Material::id, the lowest id
// of a material: geometry resolves a face's material id through SkpModel::material_by_id
// first, so every id of a shared material finds the texture.
struct MaterialTable {
    std::vector<MatKey> keys;               // position = material index = glTF material index
    std::map<MatKey, int> index;            // finds an existing key
    std::map<std::int64_t, int> textureOf;  // material id -> texture index
    std::map<std::int64_t, int> alphaOf;    // material id -> alpha mode 0, 1, 2

    // The key's material index; appended when new.
    int intern(const MatKey& k);

    // Appends kEdgeKey without entering it in `index` and returns its material index.
    int add_edge_key();
};

}  // namespace velmora
