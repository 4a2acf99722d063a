/*
 * Builds whole drawings with to_dxf, splits them into lines and checks them at absolute positions.
 * A drawing is template A, the layer count, template B, 22 lines for each runtime layer, template
 * C, the ENTITIES section and the objects template, so a template that gains or loses a line
 * shifts the positions and the constants here must follow. Handles are hexadecimal and run on from
 * the layers into the entities, and the seed in the header depends on how many were used. The last
 * tests call format_fixed directly, also under a foreign locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <thread>
#include <vector>

#include "drawing_lines.h"
#include "dxf_lines.h"
#include "sample_scenes.h"
#include "templates.h"
#include "velmora/dxf.h"
#include "velmora/number_text.h"

namespace velmora {
namespace {

using testing::drawing_lines;
using testing::entity_lines;
using testing::record;
using Lines = std::vector<std::string>;

constexpr std::size_t kCountLine = 1317;  // value of the LAYER table's " 70"
// Skips template A, the count line and the 46 lines of template B, which gives 1364. A layer
// record is 11 pairs of two lines, so runtime layer i starts at 1364 + 22 * i, with its handle at
// offset 3, its name at 11 and its colour index at 15.
constexpr std::size_t kRuntimeLayers = 1317 + 1 + 46;

// Index 507, counted from 0, is where template A holds the placeholder that to_dxf replaces.
std::string seed_of(const Lines& lines) {
    return lines[507];
}

TEST(ToDxf, EmptySceneIsACompleteDrawingWithRuntimeLayerZero) {
    const Lines lines = drawing_lines(to_dxf(Scene{}, 1.0, ""));
    // The 6 is the frame of an empty ENTITIES section, four lines to open it and two to close it;
    // the sum is 2812.
    ASSERT_EQ(lines.size(), 1317 + 1 + 46 + 22 + 402 + 6 + 1018u);
    // Counts the two fixed layers of template B as well as the one runtime layer.
    EXPECT_EQ(lines[kCountLine], "3");
    EXPECT_EQ(Lines(lines.begin() + kRuntimeLayers, lines.begin() + kRuntimeLayers + 22),
              record({{0, "LAYER"},
                      {5, "691"},
                      {330, "1"},
                      {100, "AcDbSymbolTableRecord"},
                      {100, "AcDbLayerTableRecord"},
                      {2, "0"},
                      {70, "0"},
                      {62, "9"},
                      {6, "Continuous"},
                      {370, "-3"},
                      {390, "13"}}));
    EXPECT_TRUE(entity_lines(lines).empty());
    // The layer took 691, so 692 is the next free handle, and 692 + 10 in hex is 6A2.
    EXPECT_EQ(seed_of(lines), "6A2");
}

TEST(ToDxf, JoinsTemplatesAndGeneratedPartsInOrder) {
    const Lines lines = drawing_lines(to_dxf(testing::square_scene(), 1.0, ""));
    std::size_t at = 0;
    // Compares the next t.size() lines with a template and moves the cursor past them, so the
    // calls must come in drawing order and each part that is not compared has to be skipped by
    // hand.
    const auto expect_copy = [&](const Lines& t, const char* what) {
        EXPECT_EQ(Lines(lines.begin() + at, lines.begin() + at + t.size()), t) << what;
        at += t.size();
    };
    Lines a = kHeaderStaticA;
    // The template still holds the placeholder, so a copy is patched before comparing: layer 691
    // and faces 692 and 693 leave 694 free, and adding 10 hex gives 6A4.
    a[507] = "6A4";
    expect_copy(a, "template A");
    EXPECT_EQ(lines[at++], "3");
    expect_copy(kHeaderStaticB, "template B");
    at += 22;  // the layer record
    expect_copy(kHeaderStaticC, "template C");
    EXPECT_EQ(Lines(lines.begin() + at, lines.begin() + at + 4),
              (Lines{"  0", "SECTION", "  2", "ENTITIES"}));
    // The section head just compared, then two 3DFACE records of 38 lines each.
    at += 4 + 2 * 38;
    EXPECT_EQ(Lines(lines.begin() + at, lines.begin() + at + 2), (Lines{"  0", "ENDSEC"}));
    at += 2;
    expect_copy(kObjectsStatic, "objects template");
    // Proves that nothing follows the objects template.
    EXPECT_EQ(at, lines.size());
}

TEST(ToDxf, EveryLineEndsWithCrLfTheLastOneIncluded) {
    const std::string text = to_dxf(testing::layered_scene(), 1.0, "polyface");
    std::size_t cr = 0, lf = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            ++cr;
            // A CR as the last character must stop the test here, since the next line reads one
            // character further.
            ASSERT_LT(i + 1, text.size());
            EXPECT_EQ(text[i + 1], '\n') << i;
        }
        if (text[i] == '\n') {
            ++lf;
            ASSERT_GT(i, 0u);
            EXPECT_EQ(text[i - 1], '\r') << i;
        }
    }
    EXPECT_EQ(cr, lf);
    EXPECT_EQ(text.substr(text.size() - 5), "EOF\r\n");
    EXPECT_EQ(text.substr(0, 5), "  0\r\n");
}

TEST(ToDxf, HandlesRunFrom691LayersFirstAndTheSeedIsNextFreePlus16) {
    Scene s;
    s.primitives.push_back(testing::primitive("mesh_1", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}));
    const Lines faces = drawing_lines(to_dxf(s, 1.0, "3dface"));
    EXPECT_EQ(faces[kRuntimeLayers + 3], "691");
    EXPECT_EQ(entity_lines(faces)[3], "692");
    EXPECT_EQ(seed_of(faces), "6A3");

    const Lines poly = drawing_lines(to_dxf(s, 1.0, "polyface"));
    const Lines e = entity_lines(poly);
    std::vector<std::string> handles;
    // Steps by two so that only group-code lines are tested for "  0"; a value can't be mistaken
    // for the start of a record. The handle is the second pair, hence offset 3.
    for (std::size_t i = 0; i + 3 < e.size(); i += 2)
        if (e[i] == "  0") handles.push_back(e[i + 1] + ":" + e[i + 3]);
    EXPECT_EQ(handles, (std::vector<std::string>{"POLYLINE:692", "VERTEX:693", "VERTEX:694",
                                                 "VERTEX:695", "VERTEX:696", "SEQEND:697"}));
    // Six entity handles, 692 to 697, leave 698 free, which gives 6A8.
    EXPECT_EQ(seed_of(poly), "6A8");
}

TEST(ToDxf, LayerHandlesFollowByteOrderAndHexCountsOn) {
    Scene s;
    // The names go in backwards, so handles given in scene order would start with 691=k. Eleven
    // layers also carry the count past 699 into 69A, which a decimal counter would miss.
    for (const char* name : {"k", "j", "i", "h", "g", "f", "e", "d", "c", "b", "a"})
        s.primitives.push_back(testing::square(name));
    const Lines lines = drawing_lines(to_dxf(s, 1.0, ""));
    EXPECT_EQ(lines[kCountLine], "13");
    std::vector<std::string> got;
    for (std::size_t i = 0; i < 11; ++i)
        got.push_back(lines[kRuntimeLayers + 22 * i + 3] + "=" +
                      lines[kRuntimeLayers + 22 * i + 11]);
    EXPECT_EQ(got, (std::vector<std::string>{"691=a", "692=b", "693=c", "694=d", "695=e", "696=f",
                                             "697=g", "698=h", "699=i", "69A=j", "69B=k"}));
    // The first entity continues right after the last layer handle, 69B.
    EXPECT_EQ(entity_lines(lines)[3], "69C");
}

TEST(ToDxf, LayerRecordsCarryTheFirstPrimitivesColourIndex) {
    const Lines lines = drawing_lines(to_dxf(testing::layered_scene(), 1.0, ""));
    EXPECT_EQ(lines[kCountLine], "8");
    std::vector<std::string> got;
    for (std::size_t i = 0; i < 6; ++i)
        got.push_back(lines[kRuntimeLayers + 22 * i + 11] + ":" +
                      lines[kRuntimeLayers + 22 * i + 15]);
    // Upper-case letters sort before the underscore and lower-case letters after it, which puts
    // "__HANDSEED__" between "Defpoints" and "a".
    EXPECT_EQ(got, (std::vector<std::string>{"0:9", "A_B_C:8", "Defpoints:5", "__HANDSEED__:3",
                                             "a:5", "b:3"}));
    // Template C starts directly after the sixth record, so no seventh layer was written.
    EXPECT_EQ(lines[kRuntimeLayers + 22 * 6], "  0");
    EXPECT_EQ(lines[kRuntimeLayers + 22 * 6 + 1], "ENDTAB");
}

TEST(ToDxf, OnlyTheHeaderPlaceholderIsReplaced) {
    const Lines lines = drawing_lines(to_dxf(testing::layered_scene(), 1.0, ""));
    // 6B2 less 10 hex is 6A2, which is 17 handles after 691: six for the layers and eleven for the
    // entities.
    EXPECT_EQ(seed_of(lines), "6B2");
    // A layer may bear the placeholder's own text, so a search and replace over the finished
    // drawing would corrupt this name.
    EXPECT_EQ(lines[kRuntimeLayers + 22 * 3 + 11], "__HANDSEED__");
}

TEST(ToDxf, FixedPartsAreEqualAcrossScenesScalesAndModes) {
    const Lines a = drawing_lines(to_dxf(Scene{}, 1.0, ""));
    const Lines b = drawing_lines(to_dxf(testing::layered_scene(), -3.5, "polyface"));
    for (std::size_t i = 0; i < kCountLine; ++i)
        if (i != 507) {
            EXPECT_EQ(a[i], b[i]) << i;
        }
    // Guards the exception made in the loop: the two scenes use different numbers of handles, so
    // their seeds must differ.
    EXPECT_NE(a[507], b[507]);
    EXPECT_EQ(Lines(a.end() - 1018, a.end()), kObjectsStatic);
    EXPECT_EQ(Lines(b.end() - 1018, b.end()), kObjectsStatic);
}

TEST(ToDxf, EqualScenesGiveEqualTexts) {
    EXPECT_EQ(to_dxf(testing::layered_scene(), 2.0, "polyface"),
              to_dxf(testing::layered_scene(), 2.0, "polyface"));
}

TEST(ToDxf, OnlyExactlyPolyfaceSelectsThePolyfaceForm) {
    for (const char* mode : {"Polyface", "POLYFACE", "polyface ", " polyface", "", "3dface"}) {
        const Lines e = entity_lines(drawing_lines(to_dxf(testing::square_scene(), 1.0, mode)));
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e[1], "3DFACE") << '"' << mode << '"';
    }
    const Lines e = entity_lines(drawing_lines(to_dxf(testing::square_scene(), 1.0, "polyface")));
    EXPECT_EQ(e[1], "POLYLINE");
}

TEST(ToDxf, ConcurrentCallsGiveTheSameText) {
    const Scene s = testing::layered_scene();
    const std::string expected = to_dxf(s, 2.0, "polyface");
    // Sized before the threads start, so each thread assigns its own element and the vector never
    // reallocates. The index is captured by value because the loop variable changes.
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = to_dxf(s, 2.0, "polyface"); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

struct NumberCase {
    double value;
    const char* text;
};

// Covers rounding to zero, the sign kept on zero and on values that round to it, values long
// enough to be grouped, and a float widened to double whose extra digits lie beyond the sixth
// decimal.
const std::vector<NumberCase> kNumbers = {
    {1.0, "1.000000"},
    {0.5, "0.500000"},
    {0.0000001, "0.000000"},
    {-2.25, "-2.250000"},
    {123456789.0, "123456789.000000"},
    {-0.0, "-0.000000"},
    {-0.0000004, "-0.000000"},
    {1234567.125, "1234567.125000"},
    {static_cast<double>(0.1f), "0.100000"},
};

TEST(FormatNumber, SixDecimalsPointNoGroupingSignKept) {
    for (const auto& c : kNumbers) EXPECT_EQ(format_fixed(c.value, 6), c.text) << c.value;
}

// A comma-decimal, dot-grouping facet stands in for locales such as de_DE, which the test
// machine need not have installed.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // One character of value 3 means groups of three digits, so a stream using this facet would
    // write 1234567.125 as 1.234.567,125000.
    std::string do_grouping() const override { return "\3"; }
};

TEST(FormatNumber, IgnoresTheGlobalLocale) {
    // The new locale owns the facet and deletes it. It has no name, so the C library's locale is
    // set separately below; together they cover both stream and printf style formatting.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const char* c_locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // used when installed
    for (const auto& c : kNumbers) EXPECT_EQ(format_fixed(c.value, 6), c.text) << c.value;
    const Lines e = entity_lines(drawing_lines(to_dxf(testing::square_scene(), 1234.5, "")));
    EXPECT_EQ(e[21], "1234.500000");  // x of the second corner
    // Both settings are process-wide and would otherwise reach later tests. A null c_locale means
    // setlocale changed nothing.
    std::locale::global(previous);
    if (c_locale != nullptr) std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
}  // namespace velmora
