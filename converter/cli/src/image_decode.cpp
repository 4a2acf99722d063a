#include "image_decode.h"

#include <climits>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS (1 << 16)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace velmora {

std::optional<RgbaImage> decode_rgba(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    int len = static_cast<int>(size);
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &comp)) return std::nullopt;
    if (w <= 0 || h <= 0) return std::nullopt;
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxDecodePixels) return std::nullopt;
    unsigned char* px = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
    if (px == nullptr) return std::nullopt;
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels = std::unique_ptr<std::uint8_t, void (*)(void*)>(px, stbi_image_free);
    if (w <= 0 || h <= 0) return std::nullopt;
    return img;
}

}  // namespace velmora
