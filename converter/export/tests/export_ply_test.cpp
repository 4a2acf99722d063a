/*
 * Compares PLY output with an expected header built here and with hand-computed vertex and face
 * records, in both the text and the binary form. Small sample scenes go through the in-memory
 * writers first, and those results then serve as the reference for the files that export_ply
 * writes. The two forms share one property order, so a change to the vertex layout must be made in
 * the expected header, the text rows and the binary offsets together. The last tests use scratch
 * folders, which they remove at the end.
 */
#include "velmora/export_ply.h"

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
using samples::colour;
using samples::quad;
using samples::triangle;

// The property list fixes the binary record sizes used below. Eight floats and four bytes of
// colour make 36 bytes per vertex, and one count byte with three 4-byte indices makes 13 per
// triangle.
std::string header(std::uint64_t vertices, std::uint64_t faces, const char* format) {
    return std::string("ply\nformat ") + format +
           " 1.0\ncomment Created by Velmora\nelement vertex " + std::to_string(vertices) +
           "\nproperty float x\nproperty float y\nproperty float z\n"
           "property float nx\nproperty float ny\nproperty float nz\n"
           "property float u\nproperty float v\n"
           "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n"
           "element face " +
           std::to_string(faces) + "\nproperty list uchar int vertex_indices\nend_header\n";
}

// The 11 is the length of "end_header" plus its newline, so the result starts at the first vertex
// row, or is empty for a scene without geometry.
std::string body_of(const std::string& ply) {
    return ply.substr(ply.find("end_header\n") + 11);
}

TEST(PlyText, EmptySceneIsTheHeaderAlone) {
    Scene s;
    EXPECT_EQ(to_ply_ascii(s), header(0, 0, "ascii"));
    const auto bin = to_ply_binary(s);
    EXPECT_EQ(std::string(bin.begin(), bin.end()), header(0, 0, "binary_little_endian"));
}

TEST(PlyText, TriangleGivesTheExactAsciiLayout) {
    Scene s;
    // The 0.5 becomes 128 in the expected rows because 0.5 * 255 = 127.5 rounds up.
    s.materials = {colour(1.0, 0.5, 0.0, 1.0)};
    s.primitives = {triangle("t")};
    EXPECT_EQ(to_ply_ascii(s), header(3, 1, "ascii") +
                                   "0.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 "
                                   "0.000000 255 128 0 255\n"
                                   "1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 1.000000 "
                                   "0.000000 255 128 0 255\n"
                                   "0.000000 1.000000 0.000000 0.000000 0.000000 1.000000 0.000000 "
                                   "1.000000 255 128 0 255\n"
                                   "3 0 1 2\n");
}

TEST(PlyText, MissingNormalsAndUvsAreWrittenAsZero) {
    Scene s;
    GlbPrimitive p = triangle("t");
    p.normals = {0.5f, 0.25f};  // short: the third component of vertex 0 and all others are 0
    p.uvs.clear();
    // No material is set, so the expected row ends in the fallback colour 200 200 200 255.
    s.primitives = {p};
    const std::string body = body_of(to_ply_ascii(s));
    EXPECT_EQ(
        body.substr(0, body.find('\n')),
        "0.000000 0.000000 0.000000 0.500000 0.250000 0.000000 0.000000 0.000000 200 200 200 255");
}

TEST(PlyText, ColourChannelsRoundAndClamp) {
    // Values outside 0..1 clamp to the nearer end, NaN becomes 255, and the rest scale by 255 and
    // round: 0.2 gives 51.
    const struct {
        double value;
        int channel;
    } cases[] = {{1.0, 255}, {0.5, 128}, {0.0, 0},
                 {-0.3, 0},  {1.7, 255}, {std::numeric_limits<double>::quiet_NaN(), 255},
                 {0.2, 51}};
    for (const auto& c : cases) {
        Scene s;
        s.materials = {colour(c.value, 0, 0, c.value)};
        s.primitives = {triangle("t")};
        const std::string body = body_of(to_ply_ascii(s));
        const std::string expected =
            " " + std::to_string(c.channel) + " 0 0 " + std::to_string(c.channel) + "\n";
        // Cuts the tail of the first vertex row, including its newline. For " 255 0 0 255\n", 13
        // characters long, the cut starts 12 before the newline. The leading space keeps a longer
        // number from passing as a shorter one.
        EXPECT_EQ(body.substr(body.find('\n') - expected.size() + 1, expected.size()), expected)
            << c.value;
    }
}

TEST(PlyText, SecondPrimitiveNumbersItsVerticesAfterTheFirst) {
    Scene s;
    s.primitives = {quad("a", 0), quad("b", 1)};
    const std::string text = to_ply_ascii(s);
    // Each quad has four vertices and the triangles 0 1 2 and 0 2 3. The second quad's indices are
    // shifted by 4, and the face rows of both quads stand together.
    EXPECT_NE(text.find("\n3 0 1 2\n3 0 2 3\n3 4 5 6\n3 4 6 7\n"), std::string::npos);
}

TEST(PlyBinary, LayoutIsHeaderThen36BytesPerVertexAnd13PerFace) {
    Scene s;
    s.materials = {colour(0.0, 0.5, 1.0, 1.0)};
    s.primitives = {quad("a", 0), quad("b", 2)};
    const auto bin = to_ply_binary(s);
    const std::string head = header(8, 4, "binary_little_endian");
    // For two quads the body is 36 * 8 + 13 * 4 = 340 bytes. This must hold before the fixed
    // offsets below are read.
    ASSERT_EQ(bin.size(), head.size() + 36 * 8 + 13 * 4);
    EXPECT_EQ(std::string(bin.begin(), bin.begin() + head.size()), head);
    // Header equals the ASCII one except for the format line.
    const std::string ascii = to_ply_ascii(s);
    EXPECT_EQ(ascii.substr(0, ascii.find("end_header\n") + 11), header(8, 4, "ascii"));

    // Vertex 5 (second quad, vertex 1): position (1, 0, 2), normal (0, 0, 1), uv (1, 0).
    const std::uint8_t* v = bin.data() + head.size() + 36 * 5;
    float f[8];
    // Copying avoids a misaligned float read, since the header length decides where the record
    // starts. Floats 0 to 2 are position, 3 to 5 normal, 6 and 7 uv.
    std::memcpy(f, v, sizeof f);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[2], 2.0f);
    EXPECT_EQ(f[5], 1.0f);
    EXPECT_EQ(f[6], 1.0f);
    // The colour bytes follow the 32 bytes of floats.
    EXPECT_EQ(v[32], 0);
    EXPECT_EQ(v[33], 128);
    EXPECT_EQ(v[34], 255);
    EXPECT_EQ(v[35], 255);

    // Face 2: the second quad's first triangle, vertices 4, 5, 6.
    const std::uint8_t* face = bin.data() + head.size() + 36 * 8 + 13 * 2;
    // A count byte of 3, then three little-endian 32-bit indices.
    const std::uint8_t expected[13] = {3, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0};
    EXPECT_EQ(std::memcmp(face, expected, 13), 0);
}

TEST(PlyText, BadGeometryIsRefusedInBothForms) {
    Scene s;
    s.primitives = {triangle("t")};
    // Entry 8 is the z of the last normal, so a check that stopped at positions would miss it.
    s.primitives[0].normals[8] = std::numeric_limits<float>::infinity();
    EXPECT_THROW(to_ply_ascii(s), std::invalid_argument);
    EXPECT_THROW(to_ply_binary(s), std::invalid_argument);
    // Starts again from a valid triangle so that the bad index is the only reason left to throw.
    s.primitives = {triangle("t")};
    s.primitives[0].indices[1] = 5;
    EXPECT_THROW(to_ply_ascii(s), std::invalid_argument);
    EXPECT_THROW(to_ply_binary(s), std::invalid_argument);
}

TEST(PlyExport, WritesEitherFormIntoAFolderItCreates) {
    const fs::path dir = scratch::fresh_path("ply_export");
    Scene s;
    s.primitives = {triangle("t")};
    export_ply(s, dir / "a" / "t.ply", false);
    // The folder exists by now, so this call also shows that an existing folder is no error.
    export_ply(s, dir / "a" / "b.ply", true);
    std::ifstream ascii(dir / "a" / "t.ply", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ascii), {}), to_ply_ascii(s));
    std::ifstream binary(dir / "a" / "b.ply", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(binary), {});
    const auto expected = to_ply_binary(s);
    EXPECT_EQ(bytes, std::string(expected.begin(), expected.end()));
    fs::remove_all(dir);
}

TEST(PlyExport, OpenFailureNamesTheFormAndPath) {
    const fs::path dir = scratch::fresh_path("ply_fail");
    fs::create_directories(dir / "taken.ply");  // a folder where the file should go
    // An empty scene is valid for both writers, which leaves opening the file as the only step
    // that can fail.
    Scene s;
    for (bool binary : {false, true}) {
        try {
            export_ply(s, dir / "taken.ply", binary);
            // Records the failure without leaving the test, so the other form is still tried and
            // the folder is still removed.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            const std::string prefix = binary ? "Cannot open PLY binary output file: "
                                              : "Cannot open PLY ASCII output file: ";
            // Searching backwards from position 0 is a starts-with test, so further text after the
            // path is accepted.
            EXPECT_EQ(std::string(e.what()).rfind(prefix + (dir / "taken.ply").string(), 0), 0u)
                << e.what();
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora
