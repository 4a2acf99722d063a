/*
 * Checks the UTF-8 helpers on byte strings written as escapes. Decoding reports a length of 0 for
 * malformed input and for plain ASCII, so callers have to treat ASCII apart, as utf8_length_at
 * does. Encoding is tested by decoding its result again, and prefix cutting by moving the limit
 * through a three-byte character.
 */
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
    // A length of 0 stands for "not decoded". Worked value: C3 A9 gives (3 << 6) + 0x29 = 0xE9.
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
        // After a refusal the code is not looked at, so these cases promise nothing about its
        // value.
        if (c.length != 0) {
            EXPECT_EQ(code, c.code) << c.claim;
        }
    }
}

}  // namespace

namespace {

TEST(Utf8LengthAt, AsciiIsOneByteAndAnythingElseIsWhatDecodeAccepts) {
    // By offset: 0 is "a", 1 and 2 one character, 3 a stray byte, 4 and 5 the start of a cut-off
    // three-byte sequence.
    const std::string text = "a\xC3\xA9\x80\xE1\xBB";
    EXPECT_EQ(velmora::utf8_length_at(text, 0), 1u);
    EXPECT_EQ(velmora::utf8_length_at(text, 1), 2u);
    EXPECT_EQ(velmora::utf8_length_at(text, 3), 0u);  // stray continuation byte
    EXPECT_EQ(velmora::utf8_length_at(text, 4), 0u);  // truncated
}

TEST(AppendUtf8, EveryLengthDecodesBackToItsValue) {
    // The values sit on both sides of each change of length: 7F/80, 7FF/800 and FFFF/10000.
    for (std::uint32_t code : {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0x1EC7u, 0xFFFFu, 0x10000u,
                               0x1F3E0u, 0x10FFFFu}) {
        std::string out;
        velmora::append_utf8(out, code);
        std::uint32_t back = 0;
        const std::size_t length = code < 0x80 ? 1 : velmora::decode_utf8(out, 0, back);
        EXPECT_EQ(length, out.size()) << std::hex << code;
        if (code >= 0x80) EXPECT_EQ(back, code) << std::hex << code;
        else EXPECT_EQ(out, std::string(1, static_cast<char>(code)));
    }
    std::string half;
    velmora::append_utf8(half, 0xD800);  // a lone UTF-16 unit keeps its value
    // Encoding and decoding part ways here: decode_utf8 refuses these same three bytes.
    EXPECT_EQ(half, "\xED\xA0\x80");
}

}  // namespace

namespace {

TEST(Utf8Prefix, CutsBackToACharacterBoundary) {
    // The literal is split because "c" and "d" are hex digits and would be taken into the \x87
    // escape.
    const std::string text = "ab\xE1\xBB\x87" "cd";  // a, b, a three-byte character, c, d
    EXPECT_EQ(velmora::utf8_prefix(text, 10), text);
    EXPECT_EQ(velmora::utf8_prefix(text, 5), "ab\xE1\xBB\x87");
    // The character fills bytes 2 to 4, so limits of 3 and 4 fall inside it and go back to 2.
    EXPECT_EQ(velmora::utf8_prefix(text, 4), "ab");
    EXPECT_EQ(velmora::utf8_prefix(text, 3), "ab");
    EXPECT_EQ(velmora::utf8_prefix(text, 2), "ab");
    EXPECT_EQ(velmora::utf8_prefix("\x80\x80\x80", 2), "");
}

}  // namespace
