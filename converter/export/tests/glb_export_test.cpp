/*
 * Checks the GLB writer in two ways: by reading header words and buffer bytes directly, and by
 * loading the result with tinygltf to inspect the parsed model. Tests start from a small valid
 * scene, or from one they fill themselves, and change what they need. Invalid scenes must be
 * refused with an exact message, and validation must come before the output file is touched. The
 * expected offsets follow from the block order of positions, normals, uvs and indices within a
 * primitive.
 */
#include "velmora/glb_export.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

#include "scratch.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// With dx = 0 the extents are 0..1, 0..2 and -3..0, different on each axis, so a mixed-up axis
// shows in the bounds. Position, normal, uv and index data take 36 + 36 + 24 + 12 = 108 bytes.
GlbPrimitive triangle(std::uint64_t material = 0, float dx = 0.0f) {
    GlbPrimitive p;
    p.positions = {dx, 0, 0, dx + 1, 0, 0, dx, 2, -3};
    p.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    p.uvs = {0, 0, 1, 0, 0, 1};
    p.indices = {0, 1, 2};
    p.material = material;
    p.name = "mesh_0";
    return p;
}

Scene one_triangle() {
    Scene s;
    // The triangle uses material 0, and a primitive may only refer to a material that exists.
    s.materials.push_back(GltfMaterial{});
    s.primitives.push_back(triangle());
    return s;
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Reads a little-endian word. The top byte is cast first because it would otherwise be
    // promoted to signed int, where shifting a value of 0x80 or more by 24 does not fit. The
    // caller must make sure that four bytes are there.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

tinygltf::Model load(const std::vector<std::uint8_t>& bytes) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string err, warn;
    bool ok = loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(),
                                          static_cast<unsigned>(bytes.size()));
    // ASSERT_TRUE cannot be used in a function that returns a value, so after a failed load the
    // test goes on with whatever the loader filled in.
    EXPECT_TRUE(ok) << err;
    return model;
}

// Returns an empty string when nothing is thrown, which then fails the comparison with any
// expected message.
std::string error_of(const Scene& s) {
    try {
        to_glb(s);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(GlbExport, EmptySceneHasSceneAndMaterialsButNoGeometry) {
    Scene s;
    s.materials.push_back(GltfMaterial{});
    auto bytes = to_glb(s);
    // 12 bytes of file header and 8 of chunk header must exist before the words below are read.
    ASSERT_GE(bytes.size(), 20u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "glTF");
    EXPECT_EQ(u32_at(bytes, 4), 2u);
    EXPECT_EQ(u32_at(bytes, 8), bytes.size());
    EXPECT_EQ(u32_at(bytes, 16), 0x4E4F534Au);  // JSON chunk only
    // Header, chunk header and JSON fill the whole file, so there is no room for a binary chunk.
    EXPECT_EQ(12 + 8 + u32_at(bytes, 12), bytes.size());
    auto m = load(bytes);
    EXPECT_EQ(m.asset.version, "2.0");
    EXPECT_EQ(m.asset.generator, "Velmora");
    EXPECT_EQ(m.defaultScene, 0);
    ASSERT_EQ(m.scenes.size(), 1u);
    EXPECT_EQ(m.scenes[0].name, "Velmora Scene");
    // glTF does not allow empty arrays or a zero-length buffer, so a scene without geometry has to
    // leave these out.
    EXPECT_TRUE(m.scenes[0].nodes.empty());
    EXPECT_EQ(m.materials.size(), 1u);
    EXPECT_TRUE(m.buffers.empty());
    EXPECT_TRUE(m.bufferViews.empty());
    EXPECT_TRUE(m.accessors.empty());
    EXPECT_TRUE(m.meshes.empty());
    EXPECT_TRUE(m.nodes.empty());
}

TEST(GlbExport, OneTriangleLaysOutFourAlignedBlocks) {
    auto bytes = to_glb(one_triangle());
    auto m = load(bytes);
    ASSERT_EQ(m.bufferViews.size(), 4u);
    // Each offset is the sum of the lengths before it: 36, then 36 + 36 = 72, then 72 + 24 = 96.
    const std::size_t offsets[] = {0, 36, 72, 96};
    const std::size_t lengths[] = {36, 36, 24, 12};
    // In glTF 34962 marks vertex data and 34963 marks index data.
    const int targets[] = {34962, 34962, 34962, 34963};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(m.bufferViews[k].buffer, 0);
        EXPECT_EQ(m.bufferViews[k].byteOffset, offsets[k]) << k;
        EXPECT_EQ(m.bufferViews[k].byteLength, lengths[k]) << k;
        // A stride of 0 means none was written, so the values are tightly packed.
        EXPECT_EQ(m.bufferViews[k].byteStride, 0u) << k;
        EXPECT_EQ(m.bufferViews[k].target, targets[k]) << k;
        EXPECT_EQ(m.accessors[k].bufferView, k);
        EXPECT_EQ(m.accessors[k].byteOffset, 0u);
        EXPECT_FALSE(m.accessors[k].normalized);
    }
    ASSERT_EQ(m.buffers.size(), 1u);
    EXPECT_EQ(m.buffers[0].data.size(), 108u);
    EXPECT_EQ(m.accessors[0].componentType, 5126);
    EXPECT_EQ(m.accessors[0].type, TINYGLTF_TYPE_VEC3);
    EXPECT_EQ(m.accessors[0].count, 3u);
    // glTF requires bounds on the position accessor. They come from the vertices, here (0, 0, 0),
    // (1, 0, 0) and (0, 2, -3). The normals carry none.
    EXPECT_EQ(m.accessors[0].minValues, (std::vector<double>{0, 0, -3}));
    EXPECT_EQ(m.accessors[0].maxValues, (std::vector<double>{1, 2, 0}));
    EXPECT_TRUE(m.accessors[1].minValues.empty());
    EXPECT_EQ(m.accessors[2].type, TINYGLTF_TYPE_VEC2);
    EXPECT_EQ(m.accessors[2].count, 3u);
    // 5125 is a 32-bit unsigned integer and 5126 above is a float, so even three small indices
    // take 4 bytes each.
    EXPECT_EQ(m.accessors[3].componentType, 5125);
    EXPECT_EQ(m.accessors[3].type, TINYGLTF_TYPE_SCALAR);
    EXPECT_EQ(m.accessors[3].count, 3u);

    ASSERT_EQ(m.meshes.size(), 1u);
    EXPECT_EQ(m.meshes[0].name, "Velmora Mesh");
    const auto& prim = m.meshes[0].primitives.at(0);
    EXPECT_EQ(prim.attributes.at("POSITION"), 0);
    EXPECT_EQ(prim.attributes.at("NORMAL"), 1);
    EXPECT_EQ(prim.attributes.at("TEXCOORD_0"), 2);
    EXPECT_EQ(prim.indices, 3);
    EXPECT_EQ(prim.material, 0);
    EXPECT_EQ(prim.mode, 4);
    ASSERT_EQ(m.nodes.size(), 1u);
    EXPECT_EQ(m.nodes[0].name, "Velmora Scene");
    EXPECT_EQ(m.nodes[0].mesh, 0);
    EXPECT_TRUE(m.nodes[0].matrix.empty());
    EXPECT_EQ(m.scenes[0].nodes, std::vector<int>{0});

    // Little-endian words: the second vertex's x is 1.0f, the indices 0, 1, 2.
    const auto& bin = m.buffers[0].data;
    float x1;
    // Byte 12 is where the second vertex starts, after three 4-byte floats. As 1.0f is 0x3F800000,
    // its lowest byte 0x00 comes first and 0x3f last. The indices start at 96, which puts the
    // second at 100 and the third at 104.
    std::memcpy(&x1, &bin[12], 4);
    EXPECT_EQ(x1, 1.0f);
    EXPECT_EQ(bin[12], 0x00);
    EXPECT_EQ(bin[15], 0x3f);
    EXPECT_EQ(bin[100], 1);
    EXPECT_EQ(bin[104], 2);

    // The binary chunk follows the padded JSON chunk and holds exactly the buffer.
    const std::size_t json_len = u32_at(bytes, 12);
    // Chunks must end on a 4-byte boundary, so the JSON length includes its padding.
    EXPECT_EQ(json_len % 4, 0u);
    EXPECT_EQ(u32_at(bytes, 20 + json_len), 108u);
    // The chunk type spells "BIN" and a zero byte, and comes after the chunk length.
    EXPECT_EQ(u32_at(bytes, 24 + json_len), 0x004E4942u);
    EXPECT_EQ(bytes.size(), 12 + 8 + json_len + 8 + 108);
}

TEST(GlbExport, SecondPrimitiveContinuesAfterTheFirstAndUsesAccessors4To7) {
    Scene s = one_triangle();
    // The shift by 5 gives this primitive its own minimum x, which shows that bounds are taken per
    // primitive and not over the whole mesh.
    s.primitives.push_back(triangle(0, 5.0f));
    auto m = load(to_glb(s));
    ASSERT_EQ(m.bufferViews.size(), 8u);
    // The first primitive ends at byte 108, already a multiple of 4, so the second starts there
    // without a gap.
    EXPECT_EQ(m.bufferViews[4].byteOffset, 108u);
    EXPECT_EQ(m.buffers[0].data.size(), 216u);
    const auto& p1 = m.meshes[0].primitives.at(1);
    EXPECT_EQ(p1.attributes.at("POSITION"), 4);
    EXPECT_EQ(p1.indices, 7);
    EXPECT_EQ(m.accessors[4].minValues[0], 5.0);
}

TEST(GlbExport, DegenerateTriangleOnOneVertexIsAccepted) {
    Scene s;
    s.materials.push_back(GltfMaterial{});
    GlbPrimitive p;
    p.positions = {1, 2, 3};
    p.normals = {0, 1, 0};
    p.uvs = {0, 0};
    // The indices are complete and in range, and that is enough: a triangle without area is not
    // refused. With one vertex the minimum equals the maximum.
    p.indices = {0, 0, 0};
    s.primitives.push_back(p);
    auto m = load(to_glb(s));
    EXPECT_EQ(m.accessors[0].minValues, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(m.accessors[0].maxValues, (std::vector<double>{1, 2, 3}));
}

TEST(GlbExport, MaterialFactorsAndAlphaMode) {
    Scene s;
    GltfMaterial opaque;
    opaque.base_color_factor = {0.5, 0.25, 1.0, 1.0};
    GltfMaterial blended;
    // An alpha just under 1 is enough to select BLEND, while exactly 1.0 stays OPAQUE.
    blended.base_color_factor = {1, 1, 1, 0.999};
    blended.double_sided = true;
    s.materials = {opaque, blended};
    auto m = load(to_glb(s));
    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_EQ(m.materials[0].pbrMetallicRoughness.baseColorFactor,
              (std::vector<double>{0.5, 0.25, 1.0, 1.0}));
    // These are the defaults of GltfMaterial, which the test leaves alone. glTF itself assumes 1
    // for both factors, so leaving them out of the file would load as 1.
    EXPECT_EQ(m.materials[0].pbrMetallicRoughness.metallicFactor, 0.0);
    EXPECT_EQ(m.materials[0].pbrMetallicRoughness.roughnessFactor, 0.8);
    EXPECT_EQ(m.materials[0].alphaMode, "OPAQUE");
    EXPECT_FALSE(m.materials[0].doubleSided);
    EXPECT_EQ(m.materials[1].alphaMode, "BLEND");
    EXPECT_TRUE(m.materials[1].doubleSided);
    EXPECT_TRUE(m.materials[1].name.empty());
}

TEST(GlbExport, InvalidScenesAreRefusedWithTheirMessages) {
    // Each case damages a fresh valid scene and names the message expected. The lambdas capture
    // nothing, which lets them convert to the plain function pointer.
    struct Case {
        const char* claim;
        void (*mutate)(Scene&);
        const char* message;
    };
    const Case cases[] = {
        {"alpha above 1", [](Scene& s) { s.materials[0].base_color_factor[3] = 1.5; },
         "material 0 base_color_factor[3] must be between 0 and 1"},
        {"negative red", [](Scene& s) { s.materials[0].base_color_factor[0] = -0.1; },
         "material 0 base_color_factor[0] must be between 0 and 1"},
        {"NaN roughness",
         [](Scene& s) { s.materials[0].roughness_factor = std::nan(""); },
         "material 0 roughness_factor must be finite"},
        {"infinite metallic",
         [](Scene& s) { s.materials[0].metallic_factor = INFINITY; },
         "material 0 metallic_factor must be finite"},
        {"no positions", [](Scene& s) { s.primitives[0].positions.clear(); },
         "primitive 0 positions must not be empty"},
        {"partial vec3", [](Scene& s) { s.primitives[0].positions.push_back(0); },
         "primitive 0 positions must contain complete vec3 values"},
        {"short normals", [](Scene& s) { s.primitives[0].normals.pop_back(); },
         "primitive 0 normals must match positions"},
        {"no uvs", [](Scene& s) { s.primitives[0].uvs.clear(); },
         "primitive 0 uvs must match positions"},
        {"partial triangle", [](Scene& s) { s.primitives[0].indices.push_back(0); },
         "primitive 0 indices must contain complete triangles"},
        {"no indices", [](Scene& s) { s.primitives[0].indices.clear(); },
         "primitive 0 indices must not be empty"},
        {"material past the end", [](Scene& s) { s.primitives[0].material = 1; },
         "primitive 0 references an invalid material"},
        {"no materials at all", [](Scene& s) { s.materials.clear(); },
         "primitive 0 references an invalid material"},
        {"NaN position", [](Scene& s) { s.primitives[0].positions[4] = kNaN; },
         "primitive 0 position must be finite"},
        {"infinite normal", [](Scene& s) { s.primitives[0].normals[0] = INFINITY; },
         "primitive 0 normal must be finite"},
        {"NaN uv", [](Scene& s) { s.primitives[0].uvs[5] = kNaN; },
         "primitive 0 uv must be finite"},
        {"index equal to the vertex count", [](Scene& s) { s.primitives[0].indices[2] = 3; },
         "primitive 0 index is out of range"},
        {"material failure wins over primitive failure",
         [](Scene& s) {
             // Both faults are present, and the material one must be reported, so materials have
             // to be checked before primitives.
             s.materials[0].base_color_factor[1] = 2;
             s.primitives[0].indices.clear();
         },
         "material 0 base_color_factor[1] must be between 0 and 1"},
        {"first failing primitive is reported",
         [](Scene& s) {
             s.primitives.push_back(triangle());
             s.primitives.push_back(triangle());
             // Primitives 1 and 2 are both broken in different ways. The message for 1 shows that
             // they are checked in order and that the first failure ends the check.
             s.primitives[1].uvs.clear();
             s.primitives[2].indices.clear();
         },
         "primitive 1 uvs must match positions"},
    };
    for (const auto& c : cases) {
        Scene s = one_triangle();
        c.mutate(s);
        EXPECT_EQ(error_of(s), c.message) << c.claim;
    }
    Scene s = one_triangle();
    s.primitives[0].indices.clear();
    // error_of accepts any standard exception, so the exact type is checked separately here.
    EXPECT_THROW(to_glb(s), std::invalid_argument);
    s = one_triangle();
    // Negative zero compares equal to 0, so a range test with < lets it pass. A test of the sign
    // bit would refuse it.
    s.materials[0].base_color_factor[0] = -0.0;
    EXPECT_NO_THROW(to_glb(s)) << "-0.0 is within 0..1";
}

namespace {

using scratch::read_file;

// The destructor removes the folder even when a failed ASSERT or an exception leaves the test
// early.
struct TempDir {
    fs::path path = scratch::fresh_dir("glb");
    ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(GlbExport, ExportWritesExactlyTheBytesOfToGlb) {
    TempDir dir;
    const fs::path out = dir.path / "model.glb";
    export_glb(one_triangle(), out);
    auto bytes = to_glb(one_triangle());
    EXPECT_EQ(read_file(out), std::string(bytes.begin(), bytes.end()));
}

TEST(GlbExport, InvalidSceneLeavesExistingFileUnchanged) {
    TempDir dir;
    const fs::path out = dir.path / "model.glb";
    // The unnamed stream is destroyed at the end of this statement, so the text is on disk before
    // the export runs.
    std::ofstream(out) << "previous";
    Scene bad = one_triangle();
    bad.primitives[0].uvs.clear();
    // The scene must be refused before the file is opened for writing, or the old content would
    // already be gone.
    EXPECT_THROW(export_glb(bad, out), std::invalid_argument);
    EXPECT_EQ(read_file(out), "previous");
}

TEST(GlbExport, MissingFolderFailsWithOpenMessage) {
    TempDir dir;
    // The folder "no" does not exist. Unlike the PLY and STL exporters, this one does not create
    // missing folders.
    const fs::path out = dir.path / "no" / "model.glb";
    try {
        export_glb(one_triangle(), out);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The whole message is compared, so it must hold neither the path nor a system error text.
        EXPECT_EQ(std::string(e.what()), "failed to open GLB output file");
    }
}
