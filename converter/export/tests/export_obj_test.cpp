/*
 * Covers the OBJ and MTL writers, first as text and then as files. Both texts come from the same
 * scene, so material labels have to agree between them. Face corners in OBJ count through the
 * whole file, which makes the second primitive depend on the lines written for the first. The
 * export tests then check that the pair is written together and that a failure leaves earlier
 * files as they were.
 */
#include "velmora/export_obj.h"

#include <gtest/gtest.h>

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

using scratch::read_file;

fs::path fresh_dir(const std::string& name) {
    return scratch::fresh_dir("obj_" + name);
}

TEST(ObjText, EmptySceneIsTheHeaderAndOneEmptyLine) {
    Scene s;
    // An empty library name leaves out the mtllib line; the blank line ending the header stays.
    EXPECT_EQ(to_obj(s, ""), "# Velmora OBJ Export\n# Primitives: 0\n\n");
    EXPECT_EQ(to_obj(s, "m.mtl"), "# Velmora OBJ Export\n# Primitives: 0\nmtllib m.mtl\n\n");
    EXPECT_EQ(to_mtl(s), "# Velmora MTL Material Library Export\n# Materials: 0\n\n");
}

TEST(ObjText, TriangleWithNormalsAndUvsGivesTheExactLayout) {
    Scene s;
    s.materials = {colour(0.8, 0.5, 0.25, 1.0)};
    s.primitives = {triangle("Wall A")};
    // Positions keep the scene's own axes, so the third vertex remains (0,1,0), unlike in the IFC
    // output. Corners are one-based, and the slots stand for position, texture and normal.
    EXPECT_EQ(to_obj(s, "model.mtl"),
              "# Velmora OBJ Export\n# Primitives: 1\nmtllib model.mtl\n\n"
              "o Wall A\n"
              "v 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\n"
              "v 0.000000 1.000000 0.000000\n"
              "vt 0.000000 0.000000\nvt 1.000000 0.000000\nvt 0.000000 1.000000\n"
              "vn 0.000000 0.000000 1.000000\nvn 0.000000 0.000000 1.000000\n"
              "vn 0.000000 0.000000 1.000000\n"
              "usemtl Material_0\n"
              "f 1/1/1 2/2/2 3/3/3\n\n");
    // The diffuse colour and the opacity, written as d, come from the material.
    EXPECT_EQ(to_mtl(s),
              "# Velmora MTL Material Library Export\n# Materials: 1\n\n"
              "newmtl Material_0\nKa 1.000000 1.000000 1.000000\nKd 0.800000 0.500000 0.250000\n"
              "Ks 0.200000 0.200000 0.200000\nNs 32.000000\nd 1.000000\nillum 2\n\n");
}

TEST(ObjText, FaceCornerFormFollowsWhichCountsMatchTheVertexCount) {
    // A stream is referenced only when it has one entry per vertex. Without texture coordinates
    // the normal needs a double slash, since "1/1" would be read as a texture index.
    const struct {
        bool uvs;
        bool normals;
        const char* face;
    } cases[] = {
        {true, true, "f 1/1/1 2/2/2 3/3/3\n"},
        {true, false, "f 1/1 2/2 3/3\n"},
        {false, true, "f 1//1 2//2 3//3\n"},
        {false, false, "f 1 2 3\n"},
    };
    for (const auto& c : cases) {
        Scene s;
        GlbPrimitive p = triangle("t");
        if (!c.uvs) p.uvs.pop_back();  // one pair short
        if (!c.normals) p.normals.clear();
        s.primitives = {p};
        EXPECT_NE(to_obj(s, "").find(c.face), std::string::npos) << c.face;
    }
}

TEST(ObjText, SecondPrimitiveCountsFromTheLinesWrittenBeforeIt) {
    Scene s;
    GlbPrimitive first = quad("a", 0);
    first.uvs.resize(6);  // 3 pairs for 4 vertices: written, but not used by its faces
    s.primitives = {first, quad("b", 1)};
    const std::string obj = to_obj(s, "");
    // Three pairs do not match four vertices, so the texture slot stays empty here.
    EXPECT_NE(obj.find("f 1//1 2//2 3//3\n"), std::string::npos);
    // The three counters advance separately. After four positions, three pairs and four normals,
    // the second quad starts at 5/4/5; a single shared offset would give 5/5/5 and point one pair
    // too far.
    EXPECT_NE(obj.find("f 5/4/5 6/5/6 7/6/7\n"), std::string::npos) << obj;
}

TEST(ObjText, TwoMatchingPrimitivesOfFourVerticesStartTheSecondAtFive) {
    Scene s;
    s.primitives = {quad("a", 0), quad("b", 1)};
    EXPECT_NE(to_obj(s, "").find("o b\n"), std::string::npos);
    EXPECT_NE(to_obj(s, "").find("f 5/5/5 6/6/6 7/7/7\n"), std::string::npos);
}

TEST(ObjText, MaterialPastTheEndWritesNoUsemtlLine) {
    Scene s;
    // The material list is empty, so index 3 has no label to name, yet the triangle is still
    // accepted.
    s.primitives = {triangle("t", 3)};
    EXPECT_EQ(to_obj(s, "").find("usemtl"), std::string::npos);
}

TEST(ObjText, MaterialNamesAreSanitisedAlikeInBothFiles) {
    // An empty name takes the index, giving Material_0, while one made of spaces becomes
    // default_material. Outer spaces are trimmed and other unsupported bytes each turn into an
    // underscore, so the two-byte ü gives two. That literal is split because the c after \xbc
    // would otherwise be read as another hex digit.
    const struct {
        const char* name;
        const char* label;
    } cases[] = {
        {"", "Material_0"},
        {"  Brick Red (2)", "Brick_Red__2_"},
        {"   ", "default_material"},
        {"Br\xc3\xbc"
         "cke",
         "Br__cke"},
        {"a-b.c_d", "a-b.c_d"},
    };
    for (const auto& c : cases) {
        Scene s;
        s.materials = {colour(1, 1, 1, 1)};
        s.materials[0].name = c.name;
        s.primitives = {triangle("t")};
        // The same label is looked for in both outputs, because a viewer joins usemtl to newmtl by
        // exact text.
        EXPECT_NE(to_obj(s, "").find(std::string("usemtl ") + c.label + "\n"), std::string::npos);
        EXPECT_NE(to_mtl(s).find(std::string("newmtl ") + c.label + "\n"), std::string::npos);
    }
}

TEST(ObjText, TextureMapNamesTheFileOnly) {
    // The name starts after the last slash, backslash or drive colon, on whichever platform runs
    // the test. A path ending in a separator leaves an empty name, but its map_Kd line is still
    // written.
    const struct {
        const char* path;
        const char* line;
    } cases[] = {
        {"C:\\maps\\wood.jpg", "map_Kd wood.jpg\n"},
        {"textures/stone.png", "map_Kd stone.png\n"},
        {"D:tile.png", "map_Kd tile.png\n"},
        {"maps/", "map_Kd \n"},
    };
    for (const auto& c : cases) {
        Scene s;
        s.materials = {colour(1, 1, 1, 1)};
        s.materials[0].texture_path = c.path;
        EXPECT_NE(to_mtl(s).find(c.line), std::string::npos) << c.path;
    }
    // Without a texture path there is no map_Kd line at all.
    Scene plain;
    plain.materials = {colour(1, 1, 1, 1)};
    EXPECT_EQ(to_mtl(plain).find("map_Kd"), std::string::npos);
}

TEST(ObjText, ControlCharactersInObjectNamesCannotStartANewLine) {
    Scene s;
    s.primitives = {triangle("evil\nv 9 9 9\r\x01")};
    const std::string obj = to_obj(s, "");
    // The line feed, carriage return and \x01 each become one underscore. Spaces stay, unlike in
    // material labels.
    EXPECT_NE(obj.find("o evil_v 9 9 9__\n"), std::string::npos);
    // A stray v line would add a vertex and shift the numbering of the faces after it.
    EXPECT_EQ(obj.find("\nv 9"), std::string::npos);
}

TEST(ObjText, BadGeometryIsRefusedNamingThePrimitive) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    GlbPrimitive bad_position = triangle("p");
    // The number in the message is a place in the flat array: value 4 is the y of the second
    // vertex.
    bad_position.positions[4] = nan;
    GlbPrimitive bad_normal = triangle("n");
    bad_normal.normals[0] = inf;
    GlbPrimitive bad_uv = triangle("u");
    bad_uv.uvs[5] = nan;
    GlbPrimitive bad_index = triangle("i");
    bad_index.indices[2] = 3;
    const struct {
        GlbPrimitive p;
        const char* message;
    } cases[] = {
        {bad_position, "primitive 1: positions value 4 is not a finite number"},
        {bad_normal, "primitive 1: normals value 0 is not a finite number"},
        {bad_uv, "primitive 1: uvs value 5 is not a finite number"},
        {bad_index, "primitive 1: index 2 (value 3) is not below the vertex count 3"},
    };
    for (const auto& c : cases) {
        Scene s;
        // A good primitive goes first, so the expected "primitive 1" shows that counting starts at
        // zero and that the bad one is named.
        s.primitives = {triangle("ok"), c.p};
        try {
            to_obj(s, "");
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    Scene s;
    // A material without geometry is enough here, since the library text is made from the
    // materials alone.
    s.materials = {colour(1, std::numeric_limits<double>::quiet_NaN(), 1, 1)};
    EXPECT_THROW(to_mtl(s), std::invalid_argument);
}

TEST(ObjExport, WritesBothFilesIntoAFolderItCreates) {
    const fs::path dir = fresh_dir("create");
    Scene s;
    s.materials = {colour(1, 0, 0, 1)};
    s.primitives = {triangle("t")};
    const fs::path obj = dir / "sub" / "deeper" / "model.obj";
    export_obj(s, obj, true);
    // The library name is taken from the OBJ file's stem and carries no folder, so the two files
    // can be moved together.
    EXPECT_EQ(read_file(obj), to_obj(s, "model.mtl"));
    EXPECT_EQ(read_file(dir / "sub" / "deeper" / "model.mtl"), to_mtl(s));
    fs::remove_all(dir);
}

TEST(ObjExport, WithoutTheFlagNoLibraryIsWrittenOrNamed) {
    const fs::path dir = fresh_dir("nomtl");
    Scene s;
    s.primitives = {triangle("t")};
    export_obj(s, dir / "m.obj", false);
    EXPECT_EQ(read_file(dir / "m.obj").find("mtllib"), std::string::npos);
    // Even with a primitive in the scene, the flag alone decides whether a library appears on
    // disk.
    EXPECT_FALSE(fs::exists(dir / "m.mtl"));
    fs::remove_all(dir);
}

TEST(ObjExport, OpenFailureNamesTheObjPath) {
    const fs::path dir = fresh_dir("objopen");
    fs::create_directory(dir / "m.obj");  // a folder where the file should go
    Scene s;
    try {
        export_obj(s, dir / "m.obj", false);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // A prefix test, as the text after the path is left open.
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Cannot open OBJ output file: " + (dir / "m.obj").string(), 0),
                  0u)
            << e.what();
    }
    fs::remove_all(dir);
}

TEST(ObjExport, FailureLeavesTheExistingFilesUntouched) {
    const fs::path dir = fresh_dir("fail");
    {
        // The unnamed stream closes at the end of its statement, so the old text is on disk before
        // the export starts.
        std::ofstream(dir / "m.obj") << "old obj";
        std::ofstream(dir / "m.mtl") << "old mtl";
    }
    Scene bad;
    bad.primitives = {triangle("t")};
    // Index 7 is out of range for three vertices. The error must come before either existing file
    // is touched.
    bad.primitives[0].indices[0] = 7;
    EXPECT_THROW(export_obj(bad, dir / "m.obj", true), std::invalid_argument);
    EXPECT_EQ(read_file(dir / "m.obj"), "old obj");
    EXPECT_EQ(read_file(dir / "m.mtl"), "old mtl");

    // The library's place is taken by a folder: the MTL cannot be written, so the OBJ is not
    // replaced either.
    fs::remove(dir / "m.mtl");
    fs::create_directory(dir / "m.mtl");
    Scene good;
    good.primitives = {triangle("t")};
    try {
        export_obj(good, dir / "m.obj", true);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Cannot open MTL output file: " + (dir / "m.mtl").string(), 0),
                  0u)
            << e.what();
    }
    // The scene is valid this time, so an unchanged OBJ shows that its replacement waits until the
    // library can be written.
    EXPECT_EQ(read_file(dir / "m.obj"), "old obj");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora
