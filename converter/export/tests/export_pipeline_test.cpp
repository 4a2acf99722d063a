// Scenes made by scene building, not by hand, go through every writer.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "raw_fixtures.h"
#include "velmora/export_ifc.h"
#include "velmora/export_json.h"
#include "velmora/export_obj.h"
#include "velmora/export_ply.h"
#include "velmora/export_stl.h"
#include "velmora/scene_build.h"

namespace velmora {
namespace {

using testing::P3;

// Counts non-overlapping regex matches, so callers must escape literal parentheses and dollar
// signs. Patterns that begin with a newline tie the match to the start of a line: "\nv " finds
// vertex lines but not "vn" or "vt" lines. Such a pattern cannot match on the very first line of
// the text.
std::size_t count(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

// A unit cube of six outward quads in definition 1, placed twice: once as "Wall", once as
// "Door" on layer 5 ("Doors"); one more loose quad at the top level.
Scene built_scene() {
    RawParsed raw;
    testing::add_material(raw, 1, "Brick", 200, 50, 50);
    raw.layer_names[5] = "Doors";
    GeometryBuilder& cube = testing::define(raw, 1, "Cube").geometry;
    // Corner order has to agree with the stated outward normal. Here the first two edges are (0,
    // 1, 0) and (1, 0, 0), and their cross product is (0, 0, -1). The shared edges of the six
    // faces pair up, which the closed-surface check on the IFC output relies on.
    testing::add_quad(cube, 1, {P3{0, 0, 0}, P3{0, 1, 0}, P3{1, 1, 0}, P3{1, 0, 0}}, {0, 0, -1}, 1,
                      1);
    testing::add_quad(cube, 2, {P3{0, 0, 1}, P3{1, 0, 1}, P3{1, 1, 1}, P3{0, 1, 1}}, {0, 0, 1}, 1,
                      1);
    testing::add_quad(cube, 3, {P3{0, 0, 0}, P3{1, 0, 0}, P3{1, 0, 1}, P3{0, 0, 1}}, {0, -1, 0}, 1,
                      1);
    testing::add_quad(cube, 4, {P3{0, 1, 0}, P3{0, 1, 1}, P3{1, 1, 1}, P3{1, 1, 0}}, {0, 1, 0}, 1,
                      1);
    testing::add_quad(cube, 5, {P3{0, 0, 0}, P3{0, 0, 1}, P3{0, 1, 1}, P3{0, 1, 0}}, {-1, 0, 0}, 1,
                      1);
    testing::add_quad(cube, 6, {P3{1, 0, 0}, P3{1, 1, 0}, P3{1, 1, 1}, P3{1, 0, 1}}, {1, 0, 0}, 1,
                      1);
    testing::place(raw.root.geometry, 1, "Wall", testing::translation(0, 0, 0));
    // The last argument is the layer key as text and matches the entry 5 set in layer_names above.
    // The shift of 10 keeps the two unit cubes apart.
    testing::place(raw.root.geometry, 1, "Door", testing::translation(10, 0, 0), "5");
    testing::add_floor(raw.root.geometry, 1);
    return build_scene_raw(std::move(raw), ParseOptions{});
}

TEST(ExportPipeline, EveryWriterTakesABuiltSceneWithMatchingCounts) {
    const Scene scene = built_scene();
    // One primitive for each of the two placements and one for the loose quad. The later checks
    // index nothing, but their expected counts assume this split.
    ASSERT_EQ(scene.primitives.size(), 3u);
    std::size_t vertices = 0;
    std::size_t triangles = 0;
    for (const GlbPrimitive& p : scene.primitives) {
        // Positions are a flat list of x, y, z and indices hold three entries per triangle, so
        // both totals come from dividing by 3.
        vertices += p.positions.size() / 3;
        triangles += p.indices.size() / 3;
    }

    const std::string obj = to_obj(scene, "m.mtl");
    EXPECT_EQ(count(obj, "\nv "), vertices);
    EXPECT_EQ(count(obj, "\nf "), triangles);
    EXPECT_EQ(count(to_mtl(scene), "\nnewmtl "), scene.materials.size());

    const std::string ply = to_ply_ascii(scene);
    EXPECT_NE(ply.find("element vertex " + std::to_string(vertices) + "\n"), std::string::npos);
    EXPECT_NE(ply.find("element face " + std::to_string(triangles) + "\n"), std::string::npos);
    // Binary STL has a fixed size: 80 header bytes, a 4-byte count, then 50 bytes per triangle.
    EXPECT_EQ(to_stl_binary(scene, 1000.0f).size(), 84 + 50 * triangles);

    const std::string ifc = to_ifc(scene, 1000.0, "");
    EXPECT_EQ(count(ifc, "=IFCWALL\\("), 1u);
    EXPECT_EQ(count(ifc, "=IFCDOOR\\("), 1u);
    EXPECT_EQ(count(ifc, "=IFCBUILDINGELEMENTPROXY\\("), 1u);
    // The two cubes are closed surfaces, the loose quad is not.
    EXPECT_EQ(count(ifc, "=IFCTRIANGULATEDFACESET\\(#\\d+,\\$,\\.T\\."), 2u);
    EXPECT_EQ(count(ifc, "=IFCTRIANGULATEDFACESET\\(#\\d+,\\$,\\.F\\."), 1u);
    EXPECT_EQ(count(ifc, "=IFCPRESENTATIONLAYERASSIGNMENT\\('Doors'"), 1u);

    // The model stays empty, so the mesh count of 3 has to come from the scene passed by pointer.
    SkpModel model;
    const JsonValue doc = to_json(model, &scene);
    EXPECT_EQ(doc.find("total_meshes")->as_int(), 3);
    EXPECT_EQ(doc.find("scene_hierarchy")->find("children")->as_array().size(), 2u);
}

}  // namespace
}  // namespace velmora
