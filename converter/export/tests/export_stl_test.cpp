/*
 * Checks STL output in text and binary form: exact layout, facet normals, scaling, refusal of bad
 * geometry, and files on disk. Scenes are turned into strings or byte vectors in memory, where
 * sizes and offsets can be worked out by hand, and export_stl is then compared with those results
 * or sizes. Normals are expected to follow from the scaled corners, so most scenes differ only in
 * their positions, indices or scale. Binary checks rest on an 84-byte start and 50 bytes per
 * facet.
 */
#include "velmora/export_stl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "sample_scenes.h"
#include "scratch.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using samples::quad;
using samples::triangle;

// Normals and uvs stay empty: the writer accepts that and works out the facet normal from the
// corners.
GlbPrimitive triangle_at(std::array<float, 9> corners) {
    GlbPrimitive p;
    p.name = "t";
    p.positions.assign(corners.begin(), corners.end());
    p.indices = {0, 1, 2};
    return p;
}

// Returns the three numbers of the first facet's normal. The 15 is the length of the searched
// prefix with its two leading and one trailing space. The scene must hold at least one triangle.
std::string normal_line(const Scene& s, float scale) {
    const std::string text = to_stl_ascii(s, scale);
    const std::size_t at = text.find("  facet normal ");
    return text.substr(at + 15, text.find('\n', at) - at - 15);
}

TEST(StlText, EmptySceneIsTheTwoSolidLinesOrAnEmptyBinary) {
    Scene s;
    EXPECT_EQ(to_stl_ascii(s, 1.0f), "solid Velmora_Model\nendsolid Velmora_Model\n");
    const auto bin = to_stl_binary(s, 1.0f);
    ASSERT_EQ(bin.size(), 84u);
    EXPECT_EQ(std::string(bin.begin(), bin.begin() + 27), "# Velmora Binary STL Export");
    // The title takes 27 bytes. Bytes up to 79 are padding and 80 to 83 are the facet count, which
    // is also 0 here.
    for (std::size_t k = 27; k < 84; ++k) EXPECT_EQ(bin[k], 0) << k;
}

TEST(StlText, TriangleGivesTheExactAsciiLayout) {
    Scene s;
    s.primitives = {triangle("t")};
    EXPECT_EQ(to_stl_ascii(s, 2.0f),
              "solid Velmora_Model\n"
              "  facet normal 0.000000 0.000000 1.000000\n"
              "    outer loop\n"
              "      vertex 0.000000 0.000000 0.000000\n"
              "      vertex 2.000000 0.000000 0.000000\n"
              "      vertex 0.000000 2.000000 0.000000\n"
              "    endloop\n"
              "  endfacet\n"
              "endsolid Velmora_Model\n");
}

TEST(StlText, FacetNormalsFollowCornerOrderAndScale) {
    // Swapping two corners flips the normal. A scale of -1 does not, because both edges change
    // sign and their cross product keeps its own: (-1, 0, 0) x (0, -1, 0) is (0, 0, 1). Triangles
    // without area, including those collapsed by scale 0, get a zero normal instead of NaN from
    // dividing by a zero length.
    const struct {
        std::array<float, 9> corners;
        float scale;
        const char* normal;
    } cases[] = {
        {{0, 0, 0, 1, 0, 0, 0, 1, 0}, 1.0f, "0.000000 0.000000 1.000000"},
        {{0, 0, 0, 0, 1, 0, 1, 0, 0}, 1.0f, "0.000000 0.000000 -1.000000"},
        {{0, 0, 0, 1, 0, 0, 0, 1, 0}, 1000.0f, "0.000000 0.000000 1.000000"},
        {{0, 0, 0, 1, 0, 0, 0, 1, 0}, -1.0f, "0.000000 0.000000 1.000000"},
        {{0, 0, 0, 1, 0, 0, 0, 1, 0}, 0.0f, "0.000000 0.000000 0.000000"},
        {{0, 0, 0, 0, 0, 0, 0, 1, 0}, 1.0f, "0.000000 0.000000 0.000000"},  // two equal corners
        {{0, 0, 0, 1, 0, 0, 2, 0, 0}, 1.0f, "0.000000 0.000000 0.000000"},  // on one axis
    };
    for (const auto& c : cases) {
        Scene s;
        s.primitives = {triangle_at(c.corners)};
        EXPECT_EQ(normal_line(s, c.scale), c.normal) << c.scale;
    }
}

TEST(StlText, LeftoverIndicesAfterTheLastWholeTriangleAreIgnored) {
    Scene s;
    s.primitives = {quad("q", 0)};
    // The quad has 6 indices, so these two make 8, and 8 / 3 still gives two whole triangles. The
    // GLB writer refuses such a list.
    s.primitives[0].indices.push_back(1);
    s.primitives[0].indices.push_back(2);
    EXPECT_EQ(to_stl_binary(s, 1.0f).size(), 84u + 50u * 2u);
}

TEST(StlBinary, LayoutIsHeaderCountAnd50BytesPerFacet) {
    Scene s;
    s.primitives = {quad("a", 0), triangle("b")};
    const auto bin = to_stl_binary(s, 1000.0f);
    ASSERT_EQ(bin.size(), 84u + 50u * 3u);
    std::uint32_t count;
    // The count sits right after the 80-byte header.
    std::memcpy(&count, bin.data() + 80, 4);
    EXPECT_EQ(count, 3u);
    // Facet 2 is the triangle: normal (0, 0, 1), second corner (1000, 0, 0).
    float f[12];
    // Each facet starts with 12 floats: the normal in 0 to 2, then the corners from 3, 6 and 9.
    // The second corner's x is therefore f[6].
    std::memcpy(f, bin.data() + 84 + 50 * 2, sizeof f);
    EXPECT_EQ(f[2], 1.0f);
    EXPECT_EQ(f[6], 1000.0f);
    // The last two of the 50 bytes are the attribute field, written as zero.
    EXPECT_EQ(bin[84 + 50 * 2 + 48], 0);
    EXPECT_EQ(bin[84 + 50 * 2 + 49], 0);
}

TEST(StlText, OutOfRangeIndexOrNonFiniteCornerIsRefused) {
    Scene s;
    s.primitives = {triangle("t")};
    // Three vertices allow indices 0 to 2, so 3 is the smallest one out of range.
    s.primitives[0].indices[2] = 3;
    EXPECT_THROW(to_stl_ascii(s, 1.0f), std::invalid_argument);
    s.primitives = {triangle("t")};
    s.primitives[0].positions[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(to_stl_binary(s, 1.0f), std::invalid_argument);
    s.primitives = {triangle("t")};
    EXPECT_THROW(to_stl_ascii(s, std::numeric_limits<float>::infinity()), std::invalid_argument);
    s.primitives[0].positions[3] = 1e30f;  // overflows single precision once scaled
    // 1e30 * 1e10 is 1e40, above the float limit of about 3.4e38. The stored corner is finite, so
    // only a check after scaling catches it.
    EXPECT_THROW(to_stl_ascii(s, 1e10f), std::invalid_argument);
    try {
        // The valid first primitive shows that the message counts primitives from 0 and numbers
        // the triangle within its own primitive.
        s.primitives = {triangle("ok"), triangle("t")};
        s.primitives[1].positions[3] = std::numeric_limits<float>::infinity();
        to_stl_ascii(s, 1.0f);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "primitive 1: triangle 0 has a corner coordinate that is not a finite number "
                     "after scaling");
    }
}

TEST(StlExport, WritesEitherFormAndLeavesAnOldFileOnFailure) {
    const fs::path dir = scratch::fresh_path("stl_export");
    Scene s;
    s.primitives = {triangle("t")};
    export_stl(s, dir / "new" / "a.stl", false, 1.0f);
    export_stl(s, dir / "new" / "b.stl", true, 1.0f);
    std::ifstream a(dir / "new" / "a.stl", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), to_stl_ascii(s, 1.0f));
    // 84 + 50 for the single triangle.
    EXPECT_EQ(fs::file_size(dir / "new" / "b.stl"), 134u);

    Scene bad = s;
    bad.primitives[0].indices[0] = 9;
    // The geometry has to be checked before the file is opened. Opening it for writing first would
    // cut the old file to 0 bytes, and the size check below would fail.
    EXPECT_THROW(export_stl(bad, dir / "new" / "b.stl", true, 1.0f), std::invalid_argument);
    EXPECT_EQ(fs::file_size(dir / "new" / "b.stl"), 134u);

    // A folder under the file's name makes the open fail while the geometry stays valid.
    fs::create_directories(dir / "taken.stl");
    for (bool binary : {false, true}) {
        try {
            export_stl(s, dir / "taken.stl", binary, 1.0f);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            const std::string prefix = binary ? "Cannot open STL binary output file: "
                                              : "Cannot open STL ASCII output file: ";
            EXPECT_EQ(std::string(e.what()).rfind(prefix + (dir / "taken.stl").string(), 0), 0u)
                << e.what();
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora
