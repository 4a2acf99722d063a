/*
 * Encodes raw pixel buffers to PNG or JPEG bytes in memory. The solid-colour and per-pixel-alpha
 * makers fill an RGBA buffer and pass it to png_from, while the JPEG maker has its own
 * three-channel path. Both encoders hand their output to one callback, which collects it in the
 * vector that is returned.
 */
#include "png.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace velmora::test {

namespace {

// The encoder may deliver one image in several pieces, so each call adds to the end instead of
// replacing; ctx must point to the result vector.
void append(void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
    auto* p = static_cast<std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

std::vector<std::uint8_t> png_from(int w, int h, const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(append, &out, w, h, 4, pixels.data(), w * 4);
    return out;
}

std::vector<std::uint8_t> png_of(int w, int h, std::uint32_t rgba) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        // Red sits in the top byte: 0xFF000080 becomes 255, 0, 0, 128.
        px[i] = rgba >> 24;
        px[i + 1] = (rgba >> 16) & 0xFF;
        px[i + 2] = (rgba >> 8) & 0xFF;
        px[i + 3] = rgba & 0xFF;
    }
    return png_from(w, h, px);
}

std::vector<std::uint8_t> make_png(int w, int h, const std::function<std::uint8_t(int)>& alpha,
                                   std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int i = 0; i < w * h; ++i) {
        px[4 * i] = r;
        px[4 * i + 1] = g;
        px[4 * i + 2] = b;
        px[4 * i + 3] = alpha(i);
    }
    return png_from(w, h, px);
}

std::vector<std::uint8_t> make_jpeg(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3, 128);
    std::vector<std::uint8_t> out;
    stbi_write_jpg_to_func(append, &out, w, h, 3, px.data(), 90);
    return out;
}

}  // namespace velmora::test
