/*
 * Checks the writer of binary glTF files from the inside out: buffer views and their alignment,
 * accessors, primitives, the JSON document and the container around it. GlbOut collects the binary
 * data while GltfLists collects the JSON pieces that refer to it by index, so the order of the
 * calls decides the numbers in the expected texts. JSON is compared as exact text, which means
 * that a change of key order or spacing fails here even if the document means the same.
 */
#include "glb.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velmora {
namespace {

// Copies the bytes because the offset need not be aligned for a 32-bit read. The result is in the
// host's byte order, which matches the little-endian GLB format on a little-endian machine.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(GlbOut, ViewsStartOnFourByteBoundaries) {
    GlbOut glb;
    std::vector<std::string> views;
    const char six[6] = {1, 2, 3, 4, 5, 6};
    const char four[4] = {7, 8, 9, 10};
    EXPECT_EQ(glb.addView(six, 6, views), 0u);
    EXPECT_EQ(glb.addView(four, 4, views), 1u);
    EXPECT_EQ(views[0], "{\"buffer\":0,\"byteOffset\":0,\"byteLength\":6}");
    // The first view ends at 6 and two zero bytes fill up to 8. Its byteLength stays 6, as padding
    // is not part of a view.
    EXPECT_EQ(views[1], "{\"buffer\":0,\"byteOffset\":8,\"byteLength\":4}");
    auto bin = glb.bytes();
    ASSERT_EQ(bin.size(), 12u);
    EXPECT_EQ(glb.size(), 12u);
    EXPECT_EQ(bin[6], 0);
    EXPECT_EQ(bin[7], 0);
    EXPECT_EQ(bin[8], 7);
    // Moved arrays follow the same alignment.
    std::vector<float> f = {1.5f};
    // One byte at offset 12 makes the end uneven again, so the float must move on to 16 and the
    // total becomes 20.
    const char one = 9;
    glb.addView(&one, 1, views);
    EXPECT_EQ(glb.addView(std::move(f), views), 3u);
    EXPECT_EQ(views[3], "{\"buffer\":0,\"byteOffset\":16,\"byteLength\":4}");
    bin = glb.bytes();
    ASSERT_EQ(bin.size(), 20u);
    EXPECT_EQ(bin[12], 9);
    EXPECT_EQ(bin[13], 0);
    float back;
    std::memcpy(&back, bin.data() + 16, 4);
    EXPECT_EQ(back, 1.5f);
}

TEST(Accessor, HasExactlyTheFixedForm) {
    std::vector<std::string> acc;
    accessor_json(acc, 3, kFloat, "VEC3", 12, "");
    // The last argument is ready-made JSON members without a leading comma; the function adds the
    // comma, and adds nothing when the text is empty.
    accessor_json(acc, 4, kUnsignedInt, "SCALAR", 36, "\"min\":[0,0,0],\"max\":[1,1,1]");
    EXPECT_EQ(acc[0], "{\"bufferView\":3,\"componentType\":5126,\"count\":12,\"type\":\"VEC3\"}");
    EXPECT_EQ(acc[1],
              "{\"bufferView\":4,\"componentType\":5125,\"count\":36,\"type\":\"SCALAR\",\"min\":["
              "0,0,0],\"max\":[1,1,1]}");
    EXPECT_EQ(count_byte_stride(acc), 0u);
    acc.push_back("{\"byteStride\":12}");
    EXPECT_EQ(count_byte_stride(acc), 1u);
}

TEST(Accessor, BoundsAreTheFloatExtremesAtNineDigits) {
    const float xyz[] = {0.1f, -2, 3, 1, 5, -7.25f};
    // The count is in points, not floats. Each axis is taken alone: x runs from 0.1 to 1, y from
    // -2 to 5, z from -7.25 to 3. Nine significant digits are enough to read the same float back.
    EXPECT_EQ(bounds_text(xyz, 2), "\"min\":[0.100000001,-2,-7.25],\"max\":[1,5,3]");
}

TEST(Primitive, TriangleAndLineTextsReferenceTheirAccessors) {
    GlbOut glb;
    GltfLists lists;
    std::vector<float> pos = {0, 0, 0, 1, 0, 0, 0, 1, 0}, nrm = {0, 0, 1, 0, 0, 1, 0, 0, 1},
                       uv = {0, 0, 1, 0, 0, 1};
    std::vector<std::uint32_t> idx = {0, 1, 2};
    EXPECT_EQ(
        write_triangle_primitive(glb, lists, pos, nrm, idx, std::nullopt, 2),
        "{\"attributes\":{\"POSITION\":0,\"NORMAL\":1},\"indices\":2,\"material\":2,\"mode\":4}");
    // The lists keep growing between calls, so the second primitive starts at accessor 3. The
    // indices come before the optional texture coordinates, which gives them 5 and TEXCOORD_0 6.
    EXPECT_EQ(write_triangle_primitive(glb, lists, pos, nrm, idx, uv, 0),
              "{\"attributes\":{\"POSITION\":3,\"NORMAL\":4,\"TEXCOORD_0\":6},\"indices\":5,"
              "\"material\":0,\"mode\":4}");
    // The texture coordinates' view comes after the three accessors' views.
    EXPECT_EQ(lists.bufferViews.size(), 7u);
    EXPECT_EQ(lists.accessors[6],
              "{\"bufferView\":6,\"componentType\":5126,\"count\":3,\"type\":\"VEC2\"}");
    EXPECT_EQ(write_line_primitive(glb, lists, pos, 5),
              "{\"attributes\":{\"POSITION\":7},\"material\":5,\"mode\":1}");
    std::vector<float> t = {1, 2, 3}, r = {0, 0, 0, 1}, s = {1, 1, 1};
    // Seven accessors come from the triangles and one from the line, so the instance attributes
    // start at 8.
    EXPECT_EQ(write_instanced_node(glb, lists, 0, t, r, s),
              "{\"mesh\":0,\"extensions\":{\"EXT_mesh_gpu_instancing\":{\"attributes\":{"
              "\"TRANSLATION\":8,"
              "\"ROTATION\":9,\"SCALE\":10}}}}");
}

TEST(Document, KeysComeInTheirFixedOrder) {
    GltfLists lists;
    lists.nodes = {"{\"name\":\"batched\",\"mesh\":0}"};
    lists.meshes = {"{\"primitives\":[]}"};
    lists.materials = "{}";
    lists.accessors = {"{}"};
    lists.bufferViews = {"{}"};
    lists.images = {"{\"i\":0}"};
    lists.textures = {"{\"t\":0}"};
    lists.sampler = "{\"s\":0}";
    lists.rootChildren = {0};
    // The root node is appended after the given nodes, so with one node the scene points to index
    // 1. glTF matrices are stored by columns: this one sends (1, 2, 3) to (25.4, 76.2, -50.8).
    EXPECT_EQ(assemble_document(lists, 40),
              "{\"asset\":{\"version\":\"2.0\",\"generator\":\"ductrel/"
              "1\"},\"extensionsUsed\":[\"EXT_mesh_gpu_instancing\"],"
              "\"scene\":0,\"scenes\":[{\"nodes\":[1]}],\"nodes\":[{\"name\":\"batched\",\"mesh\":"
              "0},{\"name\":\"model\","
              "\"matrix\":[25.4,0,0,0, 0,0,-25.4,0, 0,25.4,0,0, "
              "0,0,0,1],\"children\":[0]}],\"meshes\":[{\"primitives\":[]}],"
              "\"materials\":[{}],\"images\":[{\"i\":0}],\"samplers\":[{\"s\":0}],\"textures\":[{"
              "\"t\":0}],\"accessors\":[{}],"
              "\"bufferViews\":[{}],\"buffers\":[{\"byteLength\":40}]}");
}

TEST(Document, EmptyModelHasNoEmptyArrayAndNoBuffer) {
    GltfLists lists;
    lists.materials = "{\"m\":0}";
    std::string j = assemble_document(lists, 0);
    EXPECT_EQ(j,
              "{\"asset\":{\"version\":\"2.0\",\"generator\":\"ductrel/"
              "1\"},\"extensionsUsed\":[\"EXT_mesh_gpu_instancing\"],"
              "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"name\":\"model\",\"matrix\":["
              "25.4,0,0,0, 0,0,-25.4,0, "
              "0,25.4,0,0, 0,0,0,1]}],\"materials\":[{\"m\":0}]}");
    // glTF does not allow empty arrays, so a list without entries has to leave out its key as
    // well. A binary length of 0 drops the buffers key in the same way.
    EXPECT_EQ(j.find("[]"), std::string::npos);
}

TEST(Container, HeaderChunksAndPadding) {
    // JSON of length 4k+1 gets three spaces; bin of 5 bytes gets three zeros.
    std::string json = "{\"a\":1}x";  // 8 bytes + 1
    json += "y";
    ASSERT_EQ(json.size() % 4, 1u);
    GlbOut bin;
    std::vector<std::string> views;
    const std::uint8_t five[] = {1, 2, 3, 4, 5};
    bin.addView(five, 5, views);
    auto f = glb_container(json, bin);
    // File header, JSON chunk header, 9 bytes of JSON padded to 12, binary chunk header, 5 bytes
    // padded to 8: 48 in all.
    ASSERT_EQ(f.size(), 12u + 8 + 12 + 8 + 8);
    EXPECT_EQ(u32_at(f, 0), 0x46546C67u);
    EXPECT_EQ(u32_at(f, 4), 2u);
    EXPECT_EQ(u32_at(f, 8), f.size());
    // Chunk lengths include the padding, so this is 12 and not 9. The JSON starts at 20, the
    // second chunk header at 32 and the binary data at 40.
    EXPECT_EQ(u32_at(f, 12), 12u);
    EXPECT_EQ(u32_at(f, 16), 0x4E4F534Au);
    EXPECT_EQ(std::string(f.begin() + 20, f.begin() + 32), json + "   ");
    EXPECT_EQ(u32_at(f, 32), 8u);
    EXPECT_EQ(u32_at(f, 36), 0x004E4942u);
    EXPECT_EQ(f[44], 5);
    EXPECT_EQ(f[45], 0);
}

TEST(Container, JsonAlreadyAlignedGetsNoSpaceAndEmptyBinHasNoChunk) {
    auto g = glb_container("12345678", GlbOut{});
    // 12 + 8 + 8: with no binary data the second chunk header is left out too.
    ASSERT_EQ(g.size(), 28u);
    EXPECT_EQ(u32_at(g, 12), 8u);
    EXPECT_EQ(u32_at(g, 8), 28u);
}

TEST(Container, RefusesDataBeyondThirtyTwoBitLengths) {
    // This size fits in 32 bits by itself; the headers and the padded JSON add 32 bytes and push
    // the file length past the limit. glb_pieces takes only the size, so the test needs no buffer
    // of 4 GB.
    EXPECT_THROW(glb_pieces("{}", 0xFFFFFFF0ull), GlbTooLarge);
    EXPECT_NO_THROW(glb_pieces("{}", 1000));
}

}  // namespace
}  // namespace velmora
