/*
 * Recognises PNG and JPEG data by its leading bytes and decodes it to four-channel pixels with
 * stb_image. The checks run from cheap to costly: signature, byte count, header dimensions, pixel
 * limit, then the full decode. The first one to fail returns an empty image.
 */
#include "image_decode.h"

#include <climits>

// Only the two formats a .skp embeds; every other decoder of stb_image stays out of the
// build, and static linkage keeps this copy private to this file.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace velmora {

ImageType sniff_image_type(const std::uint8_t* data, std::size_t size) {
    if (size >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G')
        return ImageType::png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageType::jpeg;
    return ImageType::none;
}

namespace {
// Gives stb_image's release function the exact signature of the deleter type in RgbaImage.
void free_pixels(std::uint8_t* p) {
    stbi_image_free(p);
}
}  // namespace

RgbaImage decode_rgba(const std::uint8_t* data, std::size_t size, std::uint64_t max_pixels) {
    RgbaImage img;
    // stb_image takes the length as an int, so the range is checked before the cast below.
    if (sniff_image_type(data, size) == ImageType::none || size > static_cast<std::size_t>(INT_MAX))
        return img;
    const int len = static_cast<int>(size);
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &comp)) return img;
    if (w <= 0 || h <= 0) return img;
    // Widened before multiplying: 65536 x 65536 would overflow a 32-bit int.
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > max_pixels) return img;
    int dw = 0, dh = 0;
    stbi_uc* px = stbi_load_from_memory(data, len, &dw, &dh, &comp, 4);
    if (!px) return img;
    // The limit was applied to the header's size, so a decode of another size is rejected. Nothing
    // owns px yet, hence the explicit free.
    if (dw != w || dh != h) {
        stbi_image_free(px);
        return img;
    }
    img.width = dw;
    img.height = dh;
    img.pixels = std::unique_ptr<std::uint8_t[], void (*)(std::uint8_t*)>(px, free_pixels);
    return img;
}

}  // namespace velmora
