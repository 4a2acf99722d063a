/*
 * Turns RGBA pixels into PNG bytes in memory, with the encoder compiled in as static functions so
 * that its symbols stay private to this translation unit. A solid image is first expanded to a
 * pixel buffer and then takes the same path as explicit pixels.
 */
#include "png_fixture.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace velmora::test {

namespace {
void append(void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
    auto* p = static_cast<std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}
}  // namespace

std::vector<std::uint8_t> png_from(int w, int h, const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> out;
    // The row stride is w * 4 bytes because the rows are packed without padding.
    stbi_write_png_to_func(append, &out, w, h, 4, pixels.data(), w * 4);
    return out;
}

std::vector<std::uint8_t> png_of(int w, int h, std::uint32_t rgba) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = rgba >> 24;
        px[i + 1] = (rgba >> 16) & 0xFF;
        px[i + 2] = (rgba >> 8) & 0xFF;
        px[i + 3] = rgba & 0xFF;
    }
    return png_from(w, h, px);
}

}  // namespace velmora::test
