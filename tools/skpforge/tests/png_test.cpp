/*
 * Checks the PNG encoder by decoding its output with stb_image, and checks that a buffer of the
 * wrong size is refused.
 */
#include "skpforge/png.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

using namespace velmora::forge;

TEST(Png, DecodesWithStbImageToTheSamePixels) {
    Bytes px;
    // Red and alpha change with each pixel, so swapped channels, rows or pixels would show up in
    // the comparison.
    for (int i = 0; i < 3 * 2; ++i)
        px.insert(px.end(), {std::uint8_t(i * 40), 10, 200, std::uint8_t(255 - i)});
    const Bytes png = encode_png(3, 2, px);
    int w = 0, h = 0, n = 0;
    unsigned char* out =
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
    ASSERT_NE(out, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(Bytes(out, out + px.size()), px);
    stbi_image_free(out);
}

TEST(Png, BrickPatternIsAValidImage) {
    const Bytes png = brick_png(16, 16);
    int w = 0, h = 0, n = 0;
    EXPECT_EQ(stbi_info_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n), 1);
    EXPECT_EQ(w, 16);
}

TEST(Png, MismatchedBufferIsRefused) {
    // 2 x 2 pixels need 16 bytes, so this is one short.
    EXPECT_THROW(encode_png(2, 2, Bytes(15)), std::invalid_argument);
}
