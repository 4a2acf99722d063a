// Texture embedding with alpha classes, and the glTF material, image, sampler and texture
// texts of the material keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "glb.h"
#include "matkey.h"
#include "velmora/model.h"

namespace velmora {

inline constexpr MatKey kDefaultKey{200, 200, 200, 255, -1, 0};

// Pixel statistics of one embedded texture's alpha channel.
struct AlphaClass {
    int mode = 0;  // 0 opaque, 1 mask, 2 blend
    double coverage = 1.0;
    bool binary = false;
};

// Largest image embedded (8 MiB); larger ones are skipped.
inline constexpr std::size_t kMaxEmbeddedImage = 8u << 20;

// Coverage, binary fraction and mode of RGBA pixels (4 bytes each).
AlphaClass classify_alpha(const std::uint8_t* rgba, std::size_t pixels);

// Texture embedding, after the model summary (only with g_embed_textures): embeds the
// models' texture images in material order, fills textureOf and alphaOf, the images and
// textures lists and their views, and logs the texture lines. Without g_embed_textures logs
// the one DISABLED line.
void embed_textures(const SkpModel& model, MaterialTable& tables, GlbOut& glb, GltfLists& lists);

// The glTF material of one key.
std::string material_json(const MatKey& key);
// All keys' materials joined with commas.
std::string materials_text(const std::vector<MatKey>& keys);
// The one sampler: REPEAT both ways, LINEAR magnification, LINEAR_MIPMAP_LINEAR minification.
std::string sampler_text();

// sRGB byte to linear light.
double srgb_to_linear(std::uint8_t byte);

}  // namespace velmora
