/*
 * Feeds small in-memory images to the type sniffer and to the RGBA decoder. A good PNG must give
 * its size and pixel bytes. A wrong type, damaged bytes or too many pixels must give an image that
 * tests false. The pixel ceiling is an optional last argument, so some cases lower it instead of
 * building a large image.
 */
#include "image_decode.h"

#include <gtest/gtest.h>

#include "png.h"

namespace velmora {
namespace {

TEST(ImageDecode, PngDecodesToRgba) {
    auto png = test::png_of(3, 2, 0x11223344);
    RgbaImage img = decode_rgba(png.data(), png.size());
    ASSERT_TRUE(img);
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.height, 2);
    // The colour is packed red first and alpha last. Six pixels of four bytes make 24, so byte 23
    // is the alpha of the last pixel.
    EXPECT_EQ(img.pixels[0], 0x11);
    EXPECT_EQ(img.pixels[23], 0x44);
}

TEST(ImageDecode, RefusesOtherTypesDamageAndTooManyPixels) {
    auto png = test::png_of(4, 4, 0xFFFFFFFF);
    std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    // Twenty bytes cover the signature, the first chunk's length and type and the width, so the
    // cut falls just before the height.
    std::vector<std::uint8_t> truncated(png.begin(), png.begin() + 20);
    std::vector<std::uint8_t> twoBytes = {0x89, 'P'};
    std::vector<std::uint8_t> jpegHeaderOnly = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0};
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* bytes;
        std::uint64_t maxPixels;
    } cases[] = {
        {"gif", &gif, kMaxImagePixels},
        {"truncated png", &truncated, kMaxImagePixels},
        {"two bytes", &twoBytes, kMaxImagePixels},
        {"jpeg without body", &jpegHeaderOnly, kMaxImagePixels},
        {"16 pixels over a ceiling of 15", &png, 15},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decode_rgba(c.bytes->data(), c.bytes->size(), c.maxPixels)) << c.name;
    // The ceiling is inclusive: 4 x 4 = 16 pixels pass at 16 and fail at 15 above.
    EXPECT_TRUE(decode_rgba(png.data(), png.size(), 16));
}

TEST(ImageDecode, HugeClaimedSizeIsRefusedBeforeDecoding) {
    // A valid PNG header claiming 100000 x 100000 pixels: the ceiling answers from the header.
    auto png = test::png_of(1, 1, 0xFFFFFFFF);
    // PNG stores numbers high byte first, so 100000 is written as 00 01 86 A0. The width starts at
    // byte 16 and the height at byte 20.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put32(16, 100000);
    put32(20, 100000);
    EXPECT_FALSE(decode_rgba(png.data(), png.size()));
}

TEST(ImageDecode, SniffsPngAndJpegOnly) {
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G'}, jpg[] = {0xFF, 0xD8, 0xFF},
                       bmp[] = {'B', 'M', 0, 0};
    EXPECT_EQ(sniff_image_type(png, 4), ImageType::png);
    // The given length counts: a PNG needs four bytes to be recognised, a JPEG three. With length
    // 0 the null pointer must not be read.
    EXPECT_EQ(sniff_image_type(png, 3), ImageType::none);
    EXPECT_EQ(sniff_image_type(jpg, 3), ImageType::jpeg);
    EXPECT_EQ(sniff_image_type(bmp, 4), ImageType::none);
    EXPECT_EQ(sniff_image_type(nullptr, 0), ImageType::none);
}

}  // namespace
}  // namespace velmora
