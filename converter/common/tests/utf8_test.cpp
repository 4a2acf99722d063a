#include "velmora/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* claim;
    std::string text;
    std::size_t length;
    std::uint32_t code;
};

TEST(DecodeUtf8, WellFormedSequencesDecodeAndEveryMalformedOneIsZero) {
    const Case cases[] = {
        {"two bytes", "\xC3\xA9", 2, 0xE9},
        {"three bytes", "\xE1\xBB\x87x", 3, 0x1EC7},
        {"four bytes", "\xF0\x9F\x8F\xA0", 4, 0x1F3E0},
        {"highest value", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"plain ASCII is not a multi-byte character", "a", 0, 0},
        {"stray continuation byte", "\x80", 0, 0},
        {"truncated", "\xE1\xBB", 0, 0},
        {"bad continuation", "\xE1\x41\x87", 0, 0},
        {"overlong three bytes", "\xE0\x80\xAF", 0, 0},
        {"overlong lead", "\xC0\xAF", 0, 0},
        {"surrogate", "\xED\xA0\x80", 0, 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t code = 0;
        const std::size_t length = velmora::decode_utf8(c.text, 0, code);
        EXPECT_EQ(length, c.length) << c.claim;
        if (c.length != 0) {
            EXPECT_EQ(code, c.code) << c.claim;
        }
    }
}

}  // namespace
