// Output materials: the material key, the key list, texture embedding with alpha classes,
// and the glTF material, image, sampler and texture texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "glb.h"
#include "velmora/model.h"

namespace velmora {

// One output material. alphaMode: 0 opaque, 1 mask, 2 blend; -1 only in the edge-line key.
struct MatKey {
    std::uint8_t r = 200, g = 200, b = 200, a = 255;
    std::int32_t texture = -1;
    std::int32_t alphaMode = 0;

    bool operator<(const MatKey& o) const;
    bool operator==(const MatKey& o) const = default;
};

inline constexpr MatKey kDefaultKey{200, 200, 200, 255, -1, 0};
inline constexpr MatKey kEdgeLineKey{0, 0, 0, 255, -1, -1};

// Pixel statistics of one embedded texture's alpha channel.
struct AlphaClass {
    int mode = 0;  // 0 opaque, 1 mask, 2 blend
    double coverage = 1.0;
    bool binary = false;
};

struct MaterialTables {
    std::vector<MatKey> keys;      // position = material index = glTF material index
    std::map<MatKey, int> keyMap;  // finds an existing key (the edge-line key is not in it)
    // Keyed by the material's own `id` (the lowest id leading to it); look up through
    // texture_for / alpha_for so every id of a shared material is found.
    std::map<std::int64_t, int> textureOf;
    std::map<std::int64_t, int> alphaOf;

    // The index of key, appended when new.
    int material_index(const MatKey& key);
    // Appends the edge-line key (not entered in keyMap) and returns its index.
    int add_edge_key();
};

// Embedded texture index of the material that `material_id` leads to (resolved through
// SkpModel::material_by_id), or nullopt.
std::optional<int> texture_for(const SkpModel& model, const MaterialTables& t, std::int64_t material_id);
// Alpha mode recorded for that material's texture, or nullopt.
std::optional<int> alpha_for(const SkpModel& model, const MaterialTables& t, std::int64_t material_id);

// Largest image embedded (8 MiB); larger ones are skipped.
inline constexpr std::size_t kMaxEmbeddedImage = 8u << 20;

// "image/png", "image/jpeg" from the first bytes, or nullptr.
const char* image_mime_type(const std::vector<std::uint8_t>& bytes);

// Coverage, binary fraction and mode of RGBA pixels (4 bytes each).
AlphaClass classify_alpha(const std::uint8_t* rgba, std::size_t pixels);

// Stage 2 of the run (only with g_embed_textures): embeds the models' texture images in
// material order, fills textureOf and alphaOf, the images and textures lists and their views,
// and logs the texture lines. Without g_embed_textures logs the one DISABLED line.
void embed_textures(const SkpModel& model, MaterialTables& tables, GlbOut& glb, GltfLists& lists);

// The glTF material of one key.
std::string material_json(const MatKey& key);
// All keys' materials joined with commas.
std::string materials_text(const std::vector<MatKey>& keys);
// The one sampler: REPEAT both ways, LINEAR magnification, LINEAR_MIPMAP_LINEAR minification.
std::string sampler_text();

// sRGB byte to linear light.
double srgb_to_linear(std::uint8_t byte);

}  // namespace velmora
