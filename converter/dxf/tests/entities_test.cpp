/*
 * Checks the records inside the ENTITIES section for both output forms, separate 3DFACE records
 * and one polyface POLYLINE per primitive. The tests build small scenes, run to_dxf, cut out the
 * section and compare lines by offset, where an even offset is a group code and the next odd one
 * its value. A 3DFACE takes 38 lines; a polyface mesh takes 28 for its head, 22 for each vertex,
 * 28 for each face and 10 for SEQEND. The forms differ in how they treat indices that name no
 * vertex: the first leaves the face out, the second writes it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "drawing_lines.h"
#include "sample_scenes.h"
#include "velmora/dxf.h"

namespace velmora {
namespace {

using testing::drawing_lines;
using testing::entity_lines;
using testing::record;
using Lines = std::vector<std::string>;

Lines entities(const Scene& s, double scale, const char* mode) {
    return entity_lines(drawing_lines(to_dxf(s, scale, mode)));
}

// The range must lie inside the list, as nothing here checks it; tests that assert the size first
// get a clear failure instead of a read past the end.
Lines slice(const Lines& l, std::size_t from, std::size_t count) {
    return Lines(l.begin() + from, l.begin() + from + count);
}

// Builds the expected record from seven leading pairs, 14 lines, and six lines for each corner, so
// four corners give 38. The x value of corner n, counted from 0, is therefore at offset 15 + 6 *
// n, which later tests use directly.
Lines face_record(const char* handle, const char* layer, const char* color,
                  std::initializer_list<std::array<const char*, 3>> corners) {
    Lines out = record({{0, "3DFACE"},
                        {5, handle},
                        {330, "17"},
                        {100, "AcDbEntity"},
                        {8, layer},
                        {62, color},
                        {100, "AcDbFace"}});
    int slot = 0;
    for (const auto& c : corners) {
        // The corner number is added to each code: the first corner uses 10, 20 and 30, the second
        // 11, 21 and 31.
        const Lines p = record({{10 + slot, c[0]}, {20 + slot, c[1]}, {30 + slot, c[2]}});
        out.insert(out.end(), p.begin(), p.end());
        ++slot;
    }
    return out;
}

TEST(FacesForm, SquareIsTwo3DFacesWithTheThirdCornerRepeated) {
    const Lines e = entities(testing::square_scene(), 1.0, "");
    ASSERT_EQ(e.size(), 2 * 38u);
    // A triangle fills four corner slots by repeating its third corner. The square's two triangles
    // share corners, yet each record spells out its own coordinates.
    EXPECT_EQ(slice(e, 0, 38), face_record("692", "mesh_0", "1",
                                           {{"0.000000", "0.000000", "0.000000"},
                                            {"1.000000", "0.000000", "0.000000"},
                                            {"1.000000", "1.000000", "0.000000"},
                                            {"1.000000", "1.000000", "0.000000"}}));
    EXPECT_EQ(slice(e, 38, 38), face_record("693", "mesh_0", "1",
                                            {{"0.000000", "0.000000", "0.000000"},
                                             {"1.000000", "1.000000", "0.000000"},
                                             {"0.000000", "1.000000", "0.000000"},
                                             {"0.000000", "1.000000", "0.000000"}}));
}

TEST(PolyfaceForm, SquareIsOnePolylineWithVerticesFacesAndSeqend) {
    const Lines e = entities(testing::square_scene(), 1.0, "polyface");
    // One head, four vertices, two faces and SEQEND make 28 + 88 + 56 + 10 = 182 lines.
    ASSERT_EQ(e.size(), 28 + 4 * 22 + 2 * 28 + 10u);
    EXPECT_EQ(slice(e, 0, 28), record({{0, "POLYLINE"},
                                       {5, "692"},
                                       {330, "17"},
                                       {100, "AcDbEntity"},
                                       {8, "mesh_0"},
                                       {62, "1"},
                                       {100, "AcDbPolyFaceMesh"},
                                       {66, "1"},
                                       {10, "0.0"},
                                       {20, "0.0"},
                                       {30, "0.0"},
                                       {70, "64"},
                                       {71, "4"},
                                       {72, "2"}}));
    // The second vertex, after the head and one vertex record. Handles run on through the mesh:
    // 692 for the head, 693 to 696 for the vertices, 697 and 698 for the faces and 699 for SEQEND.
    EXPECT_EQ(slice(e, 28 + 22, 22), record({{0, "VERTEX"},
                                             {5, "694"},
                                             {330, "17"},
                                             {100, "AcDbEntity"},
                                             {8, "mesh_0"},
                                             {100, "AcDbVertex"},
                                             {100, "AcDbPolyFaceMeshVertex"},
                                             {10, "1.000000"},
                                             {20, "0.000000"},
                                             {30, "0.000000"},
                                             {70, "192"}}));
    const std::size_t faces = 28 + 4 * 22;
    const auto face = [](const char* h, const char* a, const char* b, const char* c) {
        return record({{0, "VERTEX"},
                       {5, h},
                       {330, "17"},
                       {100, "AcDbEntity"},
                       {8, "mesh_0"},
                       {62, "1"},
                       {100, "AcDbFaceRecord"},
                       {10, "0.0"},
                       {20, "0.0"},
                       {30, "0.0"},
                       {70, "128"},
                       {71, a},
                       {72, b},
                       {73, c}});
    };
    // Face corners are vertex numbers counted from 1, so the triangle 0, 1, 2 is written as 1, 2,
    // 3.
    EXPECT_EQ(slice(e, faces, 28), face("697", "1", "2", "3"));
    EXPECT_EQ(slice(e, faces + 28, 28), face("698", "1", "3", "4"));
    // SEQEND names the polyline, 692, as its owner, while the vertex and face records name block
    // record 17.
    EXPECT_EQ(
        slice(e, faces + 56, 10),
        record({{0, "SEQEND"}, {5, "699"}, {330, "692"}, {100, "AcDbEntity"}, {8, "mesh_0"}}));
}

TEST(BothForms, LeftoverIndicesAndFloatsAreIgnored) {
    Scene s;
    s.primitives.push_back(
        testing::primitive("m", {0, 0, 0, 1, 0, 0, 1, 1, 0, 9}, {0, 1, 2, 0, 2, 1, 2}));
    const Lines p = entities(s, 1.0, "polyface");
    EXPECT_EQ(p[25], "3");  // 71: ten floats are three vertices
    EXPECT_EQ(p[27], "2");  // 72: seven entries are two faces
    EXPECT_EQ(p.size(), 28 + 3 * 22 + 2 * 28 + 10u);
    // The two whole triangles use only vertices 0 to 2, so both are also written as 3DFACE
    // records.
    EXPECT_EQ(entities(s, 1.0, "").size(), 2 * 38u);
}

TEST(BothForms, PrimitiveWithoutATriangleWritesNothingAndTakesNoHandle) {
    Scene s;
    // Two indices make no triangle and the next primitive has none at all, so "third" must be the
    // first entity in the section. All three still get a layer, which moves the first entity
    // handle to 694.
    s.primitives.push_back(testing::primitive("first", {0, 0, 0}, {0, 0}));
    s.primitives.push_back(testing::primitive("second", {0, 0, 0}, {}));
    s.primitives.push_back(testing::primitive("third", {0, 0, 0}, {0, 0, 0}));
    for (const char* mode : {"", "polyface"}) {
        const Lines e = entities(s, 1.0, mode);
        EXPECT_EQ(e[3], "694") << mode;  // three layers took 691..693
        EXPECT_EQ(e[9], "third") << mode;
    }
}

// In this form indices are not checked against the vertex count: the head states 0 vertices and 1
// face, and the face record follows it directly.
TEST(PolyfaceForm, WithoutVerticesStillWritesTheFaces) {
    Scene s;
    s.primitives.push_back(testing::primitive("m", {}, {0, 1, 2}));
    const Lines e = entities(s, 1.0, "polyface");
    ASSERT_EQ(e.size(), 28 + 28 + 10u);
    EXPECT_EQ(e[25], "0");
    EXPECT_EQ(e[27], "1");
    // The corner numbers start 22 lines into a face record, after eleven pairs.
    EXPECT_EQ(slice(e, 28 + 22, 6), (Lines{" 71", "1", " 72", "2", " 73", "3"}));
    EXPECT_EQ(e[28 + 28 + 1], "SEQEND");
}

TEST(BothForms, DegenerateFaceIsWrittenUnchanged) {
    Scene s;
    std::vector<float> pos;
    // Vertex i lies at x = i, so the written x values show directly which vertices were used.
    for (int i = 0; i < 8; ++i) pos.insert(pos.end(), {float(i), 0, 0});
    s.primitives.push_back(testing::primitive("m", pos, {5, 5, 7}));
    const Lines p = entities(s, 1.0, "polyface");
    // Indices 5, 5, 7 become the numbers 6, 6, 8; the face is neither dropped nor reordered, and
    // the other form repeats the third corner as usual.
    EXPECT_EQ(slice(p, 28 + 8 * 22 + 22, 6), (Lines{" 71", "6", " 72", "6", " 73", "8"}));
    const Lines f = entities(s, 1.0, "");
    EXPECT_EQ((Lines{f[15], f[21], f[27], f[33]}),
              (Lines{"5.000000", "5.000000", "7.000000", "7.000000"}));
}

// Face numbers are index + 1 in 64 bits; in 32 bits the largest index would wrap to 0,
// which DXF reads as "no vertex".
TEST(PolyfaceForm, FaceNumbersDoNotWrapAt32Bits) {
    Scene s;
    s.primitives.push_back(testing::primitive("m", {}, {0xFFFFFFFFu, 0, 0xFFFFFFFEu}));
    const Lines e = entities(s, 1.0, "polyface");
    EXPECT_EQ(slice(e, 28 + 22, 6), (Lines{" 71", "4294967296", " 72", "1", " 73", "4294967295"}));
}

// A left-out face must not use up a handle, or the numbers would have a gap and the seed would
// move.
TEST(FacesForm, FaceNamingAMissingVertexIsLeftOutAndTakesNoHandle) {
    const Lines e = entities(testing::bad_index_scene(), 1.0, "");
    ASSERT_EQ(e.size(), 2 * 38u);
    EXPECT_EQ(e[3], "692");
    EXPECT_EQ(e[38 + 3], "693");
    // The x values of the second written face's first three corners, which show that the faces
    // after the bad one keep their own vertices.
    EXPECT_EQ((Lines{e[38 + 15], e[38 + 21], e[38 + 27]}),
              (Lines{"0.000000", "1.000000", "0.000000"}));
    Scene s;
    // The only vertex is number 0, so index 1 names none and "m" writes no face. Its layer
    // remains: "m" and "n" take 691 and 692, and the first face of "n" gets 693.
    s.primitives.push_back(testing::primitive("m", {0, 0, 0}, {0, 0, 1}));
    s.primitives.push_back(testing::square("n"));
    const Lines only = entities(s, 1.0, "");
    ASSERT_EQ(only.size(), 2 * 38u);
    EXPECT_EQ(only[3], "693");
    EXPECT_EQ(only[9], "n");
}

TEST(PolyfaceForm, LargeMeshIsOnePolylineWithFullCounts) {
    Scene s;
    GlbPrimitive p;
    p.name = "big";
    // Both counts exceed 32767, the largest signed 16-bit value, and the face count also exceeds
    // 65535. The mesh must neither be split nor have its counts cut down.
    p.positions.assign(40000 * 3, 0.5f);
    p.indices.assign(70000 * 3, 39999u);
    s.primitives.push_back(std::move(p));
    const Lines e = entities(s, 1.0, "polyface");
    EXPECT_EQ(e[25], "40000");
    EXPECT_EQ(e[27], "70000");
    EXPECT_EQ(e.size(), 28 + 40000 * 22 + 70000 * 28 + 10u);
    // SEQEND is the last 10-line record, and its name is the second line of it.
    EXPECT_EQ(e[e.size() - 9], "SEQEND");
}

TEST(BothForms, EachPrimitiveCarriesItsOwnColourOnASharedLayer) {
    Scene s;
    s.materials = {testing::material(1, 0, 0), testing::material(0, 0, 1)};
    // Both names become "a_b", so there is one layer but two colours, red as index 1 and blue as
    // 5. Each entity must state its own colour, since the layer carries only that of the first
    // primitive.
    s.primitives = {testing::square("a/b", 0), testing::square("a:b", 1)};
    const Lines f = entities(s, 1.0, "");
    EXPECT_EQ((Lines{f[9], f[11], f[38 * 2 + 9], f[38 * 2 + 11]}), (Lines{"a_b", "1", "a_b", "5"}));
    const std::size_t mesh = 28 + 4 * 22 + 2 * 28 + 10;
    const Lines p = entities(s, 1.0, "polyface");
    // Reads the colour of each mesh from its head and from its first face record, which starts
    // after the head and four vertices; vertex records have no colour pair.
    EXPECT_EQ((Lines{p[11], p[28 + 4 * 22 + 11], p[mesh + 11], p[mesh + 28 + 4 * 22 + 11]}),
              (Lines{"1", "1", "5", "5"}));
}

TEST(BothForms, CoordinatesAreScaledWithoutAxisChange) {
    Scene s;
    // The three values differ in size and sign, so a swapped or negated axis would show. They are
    // exact in binary, which keeps rounding out of the comparison.
    s.primitives.push_back(testing::primitive("m", {0.5f, -0.25f, 2.0f}, {0, 0, 0}));
    const Lines p = entities(s, 10.0, "polyface");
    EXPECT_EQ(slice(p, 28 + 14, 6),
              (Lines{" 10", "5.000000", " 20", "-2.500000", " 30", "20.000000"}));
    const Lines f = entities(s, 10.0, "");
    EXPECT_EQ(slice(f, 14, 6), (Lines{" 10", "5.000000", " 20", "-2.500000", " 30", "20.000000"}));
    const Lines two = entities(s, 2.0, "");
    EXPECT_EQ((Lines{two[15], two[17], two[19]}), (Lines{"1.000000", "-0.500000", "4.000000"}));
    const Lines neg = entities(s, -0.0, "");
    // 0.5 times -0.0 is -0.0, and the sign is kept in the text.
    EXPECT_EQ(neg[15], "-0.000000");
}

TEST(BothForms, NonFiniteCoordinatesAreRefusedNamingPrimitiveAndVertex) {
    const float inf = std::numeric_limits<float>::infinity();
    Scene nan_scene;
    // The bad value is float 3 here and float 4 in the other scene; divided by 3, both belong to
    // vertex 1, so vertices are counted from 0 in the message.
    nan_scene.primitives.push_back(
        testing::primitive("mesh_7", {0, 0, 0, std::nanf(""), 0, 0, 0, 1, 0}, {0, 1, 2}));
    Scene inf_scene;
    inf_scene.primitives.push_back(
        testing::primitive("mesh_8", {0, 0, 0, 1, inf, 0, 0, 1, 0}, {0, 1, 2}));
    for (const char* mode : {"", "polyface"}) {
        for (const Scene* s : {&nan_scene, &inf_scene}) {
            try {
                to_dxf(*s, 1.0, mode);
                // Reached only when to_dxf returns, which would otherwise pass unnoticed.
                ADD_FAILURE() << "accepted a non-finite coordinate";
            } catch (const std::invalid_argument& e) {
                EXPECT_NE(std::string(e.what()).find("non-finite coordinate"), std::string::npos);
                EXPECT_NE(std::string(e.what()).find("vertex 1"), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("\"mesh_"), std::string::npos) << e.what();
            }
        }
    }
    // The positions are finite in this case and the next, so the check has to cover the scaled
    // result and not just the input.
    EXPECT_THROW(to_dxf(testing::square_scene(), std::numeric_limits<double>::quiet_NaN(), ""),
                 std::invalid_argument);
    Scene far;
    far.primitives.push_back(testing::primitive("m", {10, 0, 0}, {0, 0, 0}));
    EXPECT_THROW(to_dxf(far, 1e308, "polyface"), std::invalid_argument)
        << "10 times 1e308 overflows to infinity";
}

}  // namespace
}  // namespace velmora
