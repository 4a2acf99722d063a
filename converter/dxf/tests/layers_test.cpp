/*
 * Pins down how primitive names and materials turn into DXF layers and colours. The tests start
 * with sanitize_layer_name and the hash it uses for long names, then cover get_prim_rgb and
 * rgb_to_aci, and end with collect_layers, where cleaned names become the map keys and primitive
 * colours the values. Scenes are built by hand in each test, so no state is shared and the order
 * of the tests does not matter.
 */
#include "layers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sample_scenes.h"

namespace velmora {
namespace {

struct NameCase {
    std::string input;
    std::string expected;
};

TEST(SanitizeLayerName, KeepsOrReplacesAsTheNameRulesSay) {
    // Blanks, tabs and line ends are trimmed at both ends, and a name with nothing left becomes
    // "0". Each forbidden character gives its own underscore, so "***" becomes "___" and not "_".
    const std::vector<NameCase> cases = {
        {"", "0"},
        {" \t\r\n ", "0"},
        {std::string(" \tWall 1\r\n"), "Wall 1"},
        {"A/B:C", "A_B_C"},
        {"***", "___"},
        {"<>/\\\"~:;?*=`|", "_____________"},
        {"Level 1, north-west's.", "Level 1, north-west's."},
        {"Wall", "Wall"},
        {"wall", "wall"},
        {"__HANDSEED__", "__HANDSEED__"},
        {"Defpoints", "Defpoints"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_layer_name(c.input), c.expected) << c.input;
}

// A raw control character would end the line or start a forged group in the file.
TEST(SanitizeLayerName, TurnsEveryControlCharacterIntoUnderscore) {
    EXPECT_EQ(sanitize_layer_name("a\nb"), "a_b");
    // Blanks inside the name stay, while CR and LF are replaced one by one, giving two underscores
    // per line end.
    EXPECT_EQ(sanitize_layer_name("a\r\n  0\r\nLINE"), "a__  0__LINE");
    EXPECT_EQ(sanitize_layer_name("x\ty"), "x_y");
    // The explicit length 3 is needed because a string built from the bare literal would stop at
    // the NUL.
    EXPECT_EQ(sanitize_layer_name(std::string("n\0m", 3)), "n_m");
    EXPECT_EQ(sanitize_layer_name("\x0Bwall\x0C"), "_wall_");  // VT and FF are not trimmed
    EXPECT_EQ(sanitize_layer_name("del\x7F"), "del_");
    EXPECT_EQ(sanitize_layer_name("\x1B[31m"), "_[31m");
}

TEST(SanitizeLayerName, WritesNonAsciiAsDxfUnicodeEscapes) {
    // C3 A4 decodes to 3 * 64 + 36 = 228, which is E4 in hex, padded to four digits.
    EXPECT_EQ(sanitize_layer_name("W\xC3\xA4nd"), "W\\U+00E4nd");
    EXPECT_EQ(sanitize_layer_name("\xE5\xB1\x8B\xE6\xA0\xB9"), "\\U+5C4B\\U+6839");
    EXPECT_EQ(sanitize_layer_name("\xC2\x80"), "\\U+0080");
    // U+FFFF is the largest value that four hex digits can hold.
    EXPECT_EQ(sanitize_layer_name("\xEF\xBF\xBF"), "\\U+FFFF");
}

TEST(SanitizeLayerName, ReplacesWhatNoEscapeCanHoldWithUnderscore) {
    EXPECT_EQ(sanitize_layer_name("tree \xF0\x9F\x8C\xB3"), "tree _");  // above U+FFFF
    // The literal is split because "\xFFb" would be read as one longer hex escape.
    EXPECT_EQ(sanitize_layer_name("a\xFF"
                                  "b"),
              "a_b");                                       // not UTF-8
    EXPECT_EQ(sanitize_layer_name("\xC3"), "_");            // cut sequence
    EXPECT_EQ(sanitize_layer_name("\xC0\xAF"), "__");       // overlong '/'
    // Malformed input costs one underscore per byte, here three, whereas the valid four-byte tree
    // above costs one for the whole character.
    EXPECT_EQ(sanitize_layer_name("\xED\xA0\x80"), "___");  // surrogate
}

TEST(SanitizeLayerName, LongNamesBecome255BytesWithAHashOfTheWholeName) {
    const std::string exact(255, 'L');
    EXPECT_EQ(sanitize_layer_name(exact), exact);
    // Trimming comes before the length check: these 258 bytes shrink to 255 and so keep their text
    // without a hash.
    EXPECT_EQ(sanitize_layer_name("  " + exact + "\n"), exact);

    // Reference values of MurmurHash64A, seed 0xC70F6907, computed independently.
    EXPECT_EQ(sanitize_layer_name(std::string(300, 'L')), std::string(246, 'L') + "_28d96569");
    // Differs from the 300 L's only in the last byte, which the cut removes; the hash alone keeps
    // the two layers apart. The size is 246 kept bytes + '_' + 8 hex digits = 255.
    const std::string other = sanitize_layer_name(std::string(299, 'L') + "M");
    EXPECT_EQ(other.size(), 255u);
    EXPECT_EQ(other.substr(0, 246), std::string(246, 'L'));
    EXPECT_NE(other, sanitize_layer_name(std::string(300, 'L')));
}

TEST(SanitizeLayerName, TheCutNeverSplitsAnEscapedCharacter) {
    // The raw name has only 80 bytes, so the limit must apply to the escaped text. Keeping 246
    // bytes would leave a lone backslash of the 36th escape; moving back gives 245 + 9 = 254
    // bytes.
    std::string name;
    std::string escaped;
    for (int i = 0; i < 40; ++i) {
        name += "\xC3\xA4";
        escaped += "\\U+00E4";
    }
    // 40 escapes are 280 bytes; the 36th starts at byte 245, so the cut moves back to it.
    EXPECT_EQ(sanitize_layer_name(name), escaped.substr(0, 245) + "_d36f89b0");
}

// The hash reads blocks of eight bytes and then a tail, so lengths 0, 1, 8 and 9 cover no input, a
// tail alone, a block alone and a block with a tail.
TEST(MurmurHash64A, MatchesReferenceValues) {
    EXPECT_EQ(murmur_hash64a("", kLayerHashSeed), 0x553e93901e462a6eull);
    EXPECT_EQ(murmur_hash64a("a", kLayerHashSeed), 0x454ddee488c1ed6bull);
    EXPECT_EQ(murmur_hash64a("abcdefgh", kLayerHashSeed), 0x783db3e38db898bbull);
    EXPECT_EQ(murmur_hash64a("abcdefghi", kLayerHashSeed), 0xb4ec9257851c8aafull);
}

TEST(GetPrimRgb, ScalesRoundsAndClampsTheBaseColour) {
    Scene s;
    // Factors are scaled by 255: 0.5 gives 127.5 and rounds up to 128, 0.2 gives 51, and 1.2 and
    // -0.1 are clamped to 255 and 0.
    s.materials = {testing::material(0.5, 1.2, -0.1), testing::material(0.0, 1.0, 0.2)};
    EXPECT_EQ(get_prim_rgb(s, testing::square("a", 0)), (Rgb{128, 255, 0}));
    EXPECT_EQ(get_prim_rgb(s, testing::square("a", 1)), (Rgb{0, 255, 51}));
}

TEST(GetPrimRgb, MaterialIndexWithoutMaterialGivesTheDefaultColour) {
    Scene s;
    s.materials = {testing::material(1, 0, 0)};
    EXPECT_EQ(get_prim_rgb(s, testing::square("a", 1)), kDefaultRgb);
    // The largest 64-bit index would wrap to 0 in a check written as index + 1 <= size.
    EXPECT_EQ(get_prim_rgb(s, testing::square("a", ~std::uint64_t{0})), kDefaultRgb);
    EXPECT_EQ(rgb_to_aci(kDefaultRgb), 9);
}

TEST(GetPrimRgb, NonFiniteFactorsClampInsteadOfOverflowing) {
    Scene s;
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so the limits
    // must be applied before the conversion. NaN ends up as 0.
    s.materials = {testing::material(std::nan(""), 1e300, -1e300)};
    EXPECT_EQ(get_prim_rgb(s, testing::square("a", 0)), (Rgb{0, 255, 0}));
}

TEST(RgbToAci, PicksTheNearestOfTheNineColoursLowerIndexOnTies) {
    struct Case {
        int r, g, b, aci;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 8},       {255, 255, 255, 7}, {200, 200, 200, 9}, {160, 160, 160, 8},
        {223, 223, 223, 9}, {224, 224, 224, 7}, {0, 128, 128, 8},   {255, 128, 0, 2},
        {255, 0, 0, 1},     {0, 255, 0, 3},     {0, 255, 255, 4},   {0, 0, 255, 5},
        {255, 0, 255, 6},   {255, 255, 0, 2},
    };
    // {255, 128, 0} lies 128 from pure red and 127 from pure yellow, so it takes yellow's index 2.
    for (const auto& c : cases)
        EXPECT_EQ(rgb_to_aci(c.r, c.g, c.b), c.aci) << c.r << "," << c.g << "," << c.b;
}

TEST(CollectLayers, OrdersByBytesAndTakesTheFirstPrimitivesColour) {
    Scene s;
    s.materials = {testing::material(0, 1, 0), testing::material(0, 0, 1)};
    // Nine primitives give seven layers: "b" occurs twice, and "a/b" and "a:b" both clean to
    // "a_b". In both pairs the first primitive uses material 0, so green wins over blue.
    s.primitives = {
        testing::square("b", 0),    testing::square("a", 1),   testing::square("b", 1),
        testing::square("Layer 2"), testing::square("Layer"),  testing::square("10"),
        testing::square("9"),       testing::square("a/b", 0), testing::square("a:b", 1)};
    const LayerMap layers = collect_layers(s);
    std::vector<std::string> names;
    for (const auto& [name, color] : layers) names.push_back(name);
    // Byte order puts digits before upper case and upper case before lower case; "10" precedes "9"
    // because '1' is less than '9'.
    EXPECT_EQ(names, (std::vector<std::string>{"10", "9", "Layer", "Layer 2", "a", "a_b", "b"}));
    EXPECT_EQ(layers.at("b"), (Rgb{0, 255, 0}));
    EXPECT_EQ(layers.at("a_b"), (Rgb{0, 255, 0}));
}

TEST(CollectLayers, NamesDifferingInCaseAreTwoLayersUpperCaseFirst) {
    Scene s;
    s.primitives = {testing::square("wall"), testing::square("Wall")};
    const LayerMap layers = collect_layers(s);
    // ASSERT ends the test here, so begin() is not dereferenced on an empty map.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers.begin()->first, "Wall");
}

TEST(CollectLayers, EmptySceneHasTheOneLayerZeroInTheDefaultColour) {
    const LayerMap layers = collect_layers(Scene{});
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers.begin()->first, "0");
    EXPECT_EQ(layers.begin()->second, kDefaultRgb);
}

}  // namespace
}  // namespace velmora
