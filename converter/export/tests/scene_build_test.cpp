/*
 * Checks how raw records become a scene: the instance tree, mesh names, colours, sides, normals,
 * texture coordinates, limits, errors and logs. A typical test fills a RawParsed with the fixture
 * builders, passes it to build, which consumes it, and compares the resulting Scene with values
 * worked out by hand. Mesh positions are expected in metres with the axes turned to glTF, while
 * node positions stay in model axes and are in millimetres. Many tests are tables whose rows each
 * get a fresh RawParsed, with the claim text printed on failure. Tests that look at logs or
 * progress pass the options of a Captured, and those expecting failure read the text of the
 * SkpParseError.
 */
#include "velmora/scene_build.h"
#include "velmora/skp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "raw_fixtures.h"
#include "scene_limits.h"

using namespace velmora;
using namespace velmora::testing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Collects what a build reports through its callbacks. The callbacks made by options() hold a
// pointer to this object, so it must stay in place and outlive the build that uses them.
struct Captured {
    std::vector<std::pair<LogLevel, std::string>> logs;
    std::vector<ParseProgress> progress;
    ParseOptions options() {
        ParseOptions o;
        // The message arrives as a view, so it is copied into a string before the callback
        // returns.
        o.log = [this](LogLevel l, std::string_view m) { logs.emplace_back(l, std::string(m)); };
        o.progress = [this](const ParseProgress& p) { progress.push_back(p); };
        return o;
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> out;
        for (const auto& [l, m] : logs)
            if (l == LogLevel::warning) out.push_back(m);
        return out;
    }
};

// Moves out of the caller's records although it takes a plain reference, so a RawParsed must not
// be built a second time through this helper.
Scene build(RawParsed& raw) { return build_scene_raw(std::move(raw), ParseOptions{}); }

// Takes channels from 0 to 255 and divides by 255.0. The tests compare the factors exactly, so the
// expected values have to come from the same division and not from rounded decimals.
std::array<double, 4> rgba(double r, double g, double b, double a = 255) {
    return {r / 255.0, g / 255.0, b / 255.0, a / 255.0};
}

// Narrows each expected value to float so that it can be compared exactly with mesh data. The sign
// of a zero makes no difference there, as -0.0 equals 0.0.
std::vector<float> floats(std::initializer_list<double> v) {
    std::vector<float> out;
    for (double d : v) out.push_back(static_cast<float>(d));
    return out;
}

// Returns the error text of a failed build, or an empty string when the build succeeds, which then
// fails the caller's comparison with a message. It also checks that the error belongs to the
// scene-building stage; exceptions of other types pass through.
std::string build_error(RawParsed& raw) {
    try {
        build(raw);
    } catch (const SkpParseError& e) {
        EXPECT_EQ(e.stage, ParseStage::build_scene);
        return e.what();
    }
    return "";
}

}  // namespace

// ---- tree and metadata ----

TEST(SceneBuild, EmptyModelGivesEmptySceneWithNamedRoot) {
    // The root node exists even without geometry or placements, so readers of the tree can rely on
    // its name, layer and zero position.
    RawParsed raw;
    Scene s = build(raw);
    EXPECT_EQ(s.root.name, "ROOT");
    EXPECT_EQ(s.root.definition_name, "ROOT_MODEL");
    EXPECT_EQ(s.root.layer, "Layer0");
    EXPECT_EQ(s.root.position_mm, (std::array<double, 3>{0, 0, 0}));
    EXPECT_TRUE(s.root.children.empty());
    EXPECT_TRUE(s.mesh_index.empty());
    EXPECT_TRUE(s.primitives.empty());
    EXPECT_TRUE(s.materials.empty());
}

TEST(SceneBuild, TopLevelFloorBecomesOneMetreScaledDoubleSidedMesh) {
    RawParsed raw;
    add_floor(raw.root.geometry, 1);
    Scene s = build(raw);
    ASSERT_EQ(s.primitives.size(), 1u);
    const GlbPrimitive& p = s.primitives[0];
    EXPECT_EQ(p.name, "mesh_0_ROOT_Layer0");
    EXPECT_THAT(p.indices, ElementsAre(0, 1, 2, 0, 2, 3));
    // (x, y, z) inches -> (x, z, -y) metres.
    EXPECT_EQ(p.positions, floats({0, 0, -0.0, 0.0254, 0, -0.0, 0.0254, 0, -0.0254, 0, 0, -0.0254}));
    EXPECT_EQ(p.normals, floats({0, 1, -0.0, 0, 1, -0.0, 0, 1, -0.0, 0, 1, -0.0}));
    // Without a texture scale or matrix, one inch on the face is one texture unit, so the unit
    // square gets the corners 0 and 1. These numbers are not scaled to metres.
    EXPECT_EQ(p.uvs, floats({0, 0, 1, 0, 1, 1, 0, 1}));
    ASSERT_EQ(s.materials.size(), 1u);
    EXPECT_EQ(s.materials[0].base_color_factor, rgba(136, 136, 136));
    EXPECT_TRUE(s.materials[0].double_sided);
    EXPECT_EQ(s.materials[0].metallic_factor, 0.0);
    EXPECT_EQ(s.materials[0].roughness_factor, 0.8);
    EXPECT_TRUE(s.materials[0].name.empty());
    const MeshMetadata& m = s.mesh_index.at("mesh_0_ROOT_Layer0");
    // The key in mesh_index is the mesh name, whereas the name inside the entry is that of the
    // node that owns the geometry.
    EXPECT_EQ(m.name, "ROOT");
    EXPECT_EQ(m.path, "ROOT");
    EXPECT_EQ(m.definition_name, "ROOT_MODEL");
    EXPECT_EQ(m.layer, "Layer0");
    EXPECT_TRUE(m.properties.empty());
}

TEST(SceneBuild, InstanceTreeMirrorsPlacementsWithPositionsInMillimetres) {
    RawParsed raw;
    define(raw, 1, "Room");
    add_floor(define(raw, 2, "Chair").geometry, 1);
    RawDefinition& room = raw.definitions.at(1);  // the map's entries move as it grows
    RawInstance& c = place(room.geometry, 2, "Chair A", translation(1, 2, 3));
    // Set before the next placement, which may move the instance this reference points to. The
    // properties come out ordered by key.
    c.properties = {{"b", "2"}, {"a", "1"}};
    place(room.geometry, std::nullopt, "Loose");
    place(room.geometry, 42);  // no such definition
    place(raw.root.geometry, 1, "", translation(10, 0, 0));
    // Ten values hold the nine matrix entries and only the x offset at index 9.
    std::vector<double> short_t{1, 0, 0, 0, 1, 0, 0, 0, 1, 5};
    place(raw.root.geometry, std::nullopt, "Short", short_t);

    Scene s = build(raw);
    ASSERT_EQ(s.root.children.size(), 2u);
    const InstanceNode& r = s.root.children[0];
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.definition_name, "Room");
    EXPECT_EQ(r.position_mm, (std::array<double, 3>{254, 0, 0}));
    ASSERT_EQ(r.children.size(), 3u);
    EXPECT_EQ(r.children[0].name, "Chair A");
    EXPECT_EQ(r.children[0].definition_name, "Chair");
    // Positions add up along the tree: the room sits at x = 10 and the chair at x = 1 inside it,
    // so the node reports 11 inches times 25.4, relative to the model and not to its parent.
    EXPECT_EQ(r.children[0].position_mm, (std::array<double, 3>{11 * 25.4, 2 * 25.4, 3 * 25.4}));
    EXPECT_EQ(r.children[0].properties, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(r.children[1].definition_name, "");
    // A placement without a definition, or with an unknown one, still becomes a node, but has no
    // children and yields no mesh.
    EXPECT_TRUE(r.children[1].children.empty());
    EXPECT_EQ(r.children[2].name, "");
    EXPECT_EQ(r.children[2].definition_name, "") << "unknown definition";
    EXPECT_EQ(s.root.children[1].position_mm, (std::array<double, 3>{5 * 25.4, 0, 0}))
        << "short transform gives 0 for missing coordinates";

    ASSERT_EQ(s.primitives.size(), 1u);
    const MeshMetadata& m = s.mesh_index.at(s.primitives[0].name);
    // The path replaces the missing name by Component_ and the definition id, while the node
    // itself keeps its empty name.
    EXPECT_EQ(m.path, "ROOT / Component_1 / Chair A");
    EXPECT_EQ(m.name, "Chair A");
    EXPECT_EQ(m.definition_name, "Chair");
    EXPECT_EQ(m.position_mm, r.children[0].position_mm);
    // The chair's origin is (11, 2, 3) inches, so glTF y takes the height 3 and glTF z takes -2.
    EXPECT_EQ(s.primitives[0].positions[0], static_cast<float>(0.0254 * 11));
    EXPECT_EQ(s.primitives[0].positions[1], static_cast<float>(0.0254 * 3));
    EXPECT_EQ(s.primitives[0].positions[2], static_cast<float>(-0.0254 * 2));
}

TEST(SceneBuild, MeshesOfAGeometryComeBeforeThoseOfItsInstances) {
    RawParsed raw;
    RawDefinition& a = define(raw, 1, "A");
    add_floor(a.geometry, 1);
    place(raw.root.geometry, 1, "first");
    // Added between the two placements on purpose: the mesh numbers below show that a geometry's
    // own faces come first whatever the order of insertion, and that numbering runs on through the
    // whole scene.
    add_floor(raw.root.geometry, 5);
    place(raw.root.geometry, 1, "second");
    Scene s = build(raw);
    ASSERT_EQ(s.primitives.size(), 3u);
    EXPECT_EQ(s.primitives[0].name, "mesh_0_ROOT_Layer0");
    EXPECT_EQ(s.primitives[1].name, "mesh_1_ROOT__first_Layer0");
    EXPECT_EQ(s.primitives[2].name, "mesh_2_ROOT__second_Layer0");
    EXPECT_EQ(s.materials.size(), 1u) << "same colour and sidedness share a material";
    for (const auto& p : s.primitives) EXPECT_EQ(p.material, 0u);
}

// ---- colours ----

TEST(SceneBuild, ColourRulesTable) {
    // Each setup is a lambda without captures, so it converts to a plain function pointer. A row
    // must lead to exactly one material, which is why faces with a material name it on both sides.
    struct Case {
        const char* claim;
        void (*setup)(RawParsed&);
        std::array<double, 4> expected;
    };
    const Case cases[] = {
        {"no layer colour gives grey", [](RawParsed& r) { add_floor(r.root.geometry, 1); },
         rgba(136, 136, 136)},
        {"layer colour with opaque alpha",
         [](RawParsed& r) {
             r.layer_colors["Layer0"] = {1, 2, 3};
             add_floor(r.root.geometry, 1);
         },
         rgba(1, 2, 3)},
        {"face material wins over layer colour",
         [](RawParsed& r) {
             r.layer_colors["Layer0"] = {1, 2, 3};
             add_material(r, 7, "Red", 200, 10, 20);
             add_floor(r.root.geometry, 1, 7, 7);
         },
         rgba(200, 10, 20)},
        {"opacity 0.5 rounds half away to alpha 128",
         [](RawParsed& r) {
             // 0.5 * 255 is 127.5, which goes up to 128; cutting off the fraction would give 127.
             add_material(r, 7, "Glass", 9, 8, 7, 0.5);
             add_floor(r.root.geometry, 1, 7, 7);
         },
         rgba(9, 8, 7, 128)},
        {"opacity above 1 clamps to 255",
         [](RawParsed& r) {
             add_material(r, 7, "M", 9, 8, 7, 3.0);
             add_floor(r.root.geometry, 1, 7, 7);
         },
         rgba(9, 8, 7, 255)},
        {"negative opacity clamps to 0",
         [](RawParsed& r) {
             add_material(r, 7, "M", 9, 8, 7, -1.0);
             add_floor(r.root.geometry, 1, 7, 7);
         },
         rgba(9, 8, 7, 0)},
        {"NaN opacity counts as opaque",
         [](RawParsed& r) {
             // A NaN fails ordered comparisons, so clamping alone would not settle it; the
             // expected result is full opacity.
             add_material(r, 7, "M", 9, 8, 7, std::nan(""));
             add_floor(r.root.geometry, 1, 7, 7);
         },
         rgba(9, 8, 7, 255)},
        {"material found by folder key",
         [](RawParsed& r) {
             auto m = add_material(r, 7, "Brick", 50, 60, 70);
             // Emptying the table of names makes the first lookup fail. Id 7 then leads to
             // Brick_1, which is found among the folder keys.
             r.materials.clear();
             r.material_names[7] = "Brick_1";
             r.materials_by_key["Brick_1"] = m;
             add_floor(r.root.geometry, 1, 7, 7);
         },
         rgba(50, 60, 70)},
        {"material id without a material falls back to the base colour",
         [](RawParsed& r) {
             // The id has a name, but neither material table holds it, so the face is coloured as
             // if it had no material.
             r.material_names[7] = "Gone";
             add_floor(r.root.geometry, 1, 7, 7);
         },
         rgba(136, 136, 136)},
        {"instance material colours the faces below it, through nested instances",
         [](RawParsed& r) {
             add_material(r, 3, "Blue", 0, 0, 255);
             add_floor(define(r, 2, "Inner").geometry, 1);
             place(define(r, 1, "Outer").geometry, 2);
             // The material sits on the outer placement, two levels above the uncoloured face.
             place(r.root.geometry, 1).material_id = 3;
         },
         rgba(0, 0, 255)},
        {"inherited colour wins over the placement's layer colour",
         [](RawParsed& r) {
             r.layer_names[4] = "Walls";
             r.layer_colors["Walls"] = {1, 1, 1};
             add_material(r, 3, "Blue", 0, 0, 255);
             add_floor(define(r, 1, "D").geometry, 1);
             RawInstance& i = place(r.root.geometry, 1, "", translation(0, 0, 0), "4");
             // Two colours compete here: the layer would give (1, 1, 1), but the material on the
             // placement is passed down and wins over it.
             i.material_id = 3;
         },
         rgba(0, 0, 255)},
    };
    for (const auto& c : cases) {
        RawParsed raw;
        c.setup(raw);
        Scene s = build(raw);
        ASSERT_EQ(s.materials.size(), 1u) << c.claim;
        EXPECT_EQ(s.materials[0].base_color_factor, c.expected) << c.claim;
    }
}

// ---- sides ----

TEST(SceneBuild, EqualSideColoursMakeOneDoubleSidedGroup) {
    // The two materials differ in id and name but have the same colour and opacity. The sides are
    // compared by the resulting colour, so one mesh serves both.
    RawParsed raw;
    add_material(raw, 1, "A", 10, 20, 30);
    add_material(raw, 2, "B", 10, 20, 30);
    add_floor(raw.root.geometry, 1, 1, 2);
    Scene s = build(raw);
    ASSERT_EQ(s.primitives.size(), 1u);
    EXPECT_EQ(s.primitives[0].name, "mesh_0_ROOT_Layer0") << "one group, no suffix";
    EXPECT_TRUE(s.materials[0].double_sided);
}

// When the sides differ, the face is emitted twice, each time single-sided, and the back copy gets
// reversed winding and a reversed normal. Since the geometry now has more than one group, the
// names gain a suffix with the four colour channels and ss for single-sided.
TEST(SceneBuild, DifferentSideColoursMakeTwoGroupsWithReversedBack) {
    RawParsed raw;
    add_material(raw, 1, "Red", 255, 0, 0);
    add_material(raw, 2, "Blue", 0, 0, 255);
    add_floor(raw.root.geometry, 1, 1, 2);
    Scene s = build(raw);
    ASSERT_EQ(s.primitives.size(), 2u);
    // Groups run in colour order: blue (0, 0, 255) before red.
    const GlbPrimitive& back = s.primitives[0];
    const GlbPrimitive& front = s.primitives[1];
    EXPECT_EQ(back.name, "mesh_0_ROOT_Layer0_0_0_255_255_ss");
    EXPECT_EQ(front.name, "mesh_1_ROOT_Layer0_255_0_0_255_ss");
    EXPECT_THAT(front.indices, ElementsAre(0, 1, 2, 0, 2, 3));
    // Back corners (a, c, b): slots v0, v2, v1, v3.
    EXPECT_THAT(back.indices, ElementsAre(0, 1, 2, 0, 3, 1));
    // The second back triangle is (v0, v3, v2): v0 and v2 already have slots 0 and 1, and v3 opens
    // slot 3, which gives 0, 3, 1. The face looks up in the model, so its back normal points down
    // along glTF y.
    EXPECT_EQ(back.normals[1], -1.0f);
    EXPECT_EQ(front.normals[1], 1.0f);
    ASSERT_EQ(s.materials.size(), 2u);
    EXPECT_EQ(s.materials[back.material].base_color_factor, rgba(0, 0, 255));
    EXPECT_FALSE(s.materials[0].double_sided);
    EXPECT_FALSE(s.materials[1].double_sided);
}

// A slot is one output vertex. Corners of one group share a slot when both the vertex and its
// texture coordinates agree; if the coordinates differ, the vertex has to be stored twice.
TEST(SceneBuild, SharedVertexWithSameUvSharesSlotAndSumsNormalsButSeamSplitsIt) {
    RawParsed raw;
    GeometryBuilder& g = raw.root.geometry;
    add_floor(g, 1);
    RawFace copy = g.faces[1];  // entering face 2 may move face 1
    g.faces[2] = copy;
    Scene shared = build(raw);
    ASSERT_EQ(shared.primitives.size(), 1u);
    // Both faces use vertices 10 to 13 with equal coordinates, so 4 slots of 3 floats remain,
    // while 2 faces of 2 triangles still give 12 indices.
    EXPECT_EQ(shared.primitives[0].positions.size(), 12u) << "4 slots";
    EXPECT_EQ(shared.primitives[0].indices.size(), 12u);
    EXPECT_EQ(shared.primitives[0].normals[1], 1.0f) << "summed normals are normalised";

    RawParsed seam;
    add_floor(seam.root.geometry, 1);
    RawFace seam_copy = seam.root.geometry.faces[1];
    seam.root.geometry.faces[2] = seam_copy;
    // The offset (5, 5) moves the second face's coordinates away from the first's, so none of the
    // four corners can be shared and 8 slots of 3 floats result.
    seam.root.geometry.faces[2].front_uv = std::array<double, 9>{1, 0, 0, 0, 1, 0, 5, 5, 1};
    seam.root.geometry.faces[2].back_uv = seam.root.geometry.faces[2].front_uv;
    Scene split = build(seam);
    EXPECT_EQ(split.primitives[0].positions.size(), 24u) << "8 slots";
}

// ---- name suffixes ----

TEST(SceneBuild, MeshNameTable) {
    // The mesh name joins a running number, the path text and the layer. The 80-byte cut applies
    // to the path text alone; the metadata path and the node name stay whole.
    struct Case {
        const char* claim;
        std::string instance_name;
        std::string layer_name;
        std::string expected_name;
        std::string expected_path;
    };
    // ROOT__ takes 6 bytes, which leaves 74 for the instance name. With 73 letters the two-byte
    // character would end at byte 81, so it is dropped whole; with 72 letters it ends exactly at
    // byte 80 and stays.
    const std::string a73(73, 'a');
    const std::string a100(100, 'a');
    const Case cases[] = {
        {"spaces become underscores, separators double underscores", "My Table", "",
         "mesh_0_ROOT__My_Table_Layer0", "ROOT / My Table"},
        {"unnamed instance is Component_ and its definition id", "", "",
         "mesh_0_ROOT__Component_7_Layer0", "ROOT / Component_7"},
        {"layer name is kept with its spaces", "T", "My Layer", "mesh_0_ROOT__T_My Layer",
         "ROOT / T"},
        {"path text is cut to 80 bytes", a100, "", "mesh_0_ROOT__" + std::string(74, 'a') + "_Layer0",
         "ROOT / " + a100},
        {"the cut never splits a UTF-8 character", a73 + "\xc3\xa9", "",
         "mesh_0_ROOT__" + a73 + "_Layer0", "ROOT / " + a73 + "\xc3\xa9"},
        {"a character ending at byte 80 is kept", std::string(72, 'a') + "\xc3\xa9", "",
         "mesh_0_ROOT__" + std::string(72, 'a') + "\xc3\xa9_Layer0",
         "ROOT / " + std::string(72, 'a') + "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        RawParsed raw;
        add_floor(define(raw, 7, "D").geometry, 1);
        // An instance refers to its layer by the id written as text, so 3 stands for the name
        // registered below; an empty reference means the default layer.
        std::string layer_ref;
        if (!c.layer_name.empty()) {
            raw.layer_names[3] = c.layer_name;
            layer_ref = "3";
        }
        place(raw.root.geometry, 7, c.instance_name, translation(0, 0, 0), layer_ref);
        Scene s = build(raw);
        ASSERT_EQ(s.primitives.size(), 1u) << c.claim;
        EXPECT_EQ(s.primitives[0].name, c.expected_name) << c.claim;
        const MeshMetadata& m = s.mesh_index.at(c.expected_name);
        EXPECT_EQ(m.path, c.expected_path) << c.claim;
        EXPECT_EQ(s.root.children[0].name, c.instance_name) << c.claim;
    }
}

TEST(SceneBuild, EmptyGroupStillCountsTowardsTheColourSuffix) {
    // A face on one line triangulates to nothing but still opens its (red) group.
    RawParsed raw;
    GeometryBuilder& g = raw.root.geometry;
    add_material(raw, 1, "Red", 255, 0, 0);
    add_floor(g, 1);
    RawFace line;
    std::vector<CoEdge> loop;
    // Five points at x = 0 to 4 form a closed loop with no area. Their ids start at 100 and so do
    // not collide with the floor's 10 to 13.
    for (std::int64_t k = 0; k < 5; ++k) {
        g.vertices[100 + k] = {double(k), 0, 0};
        g.edges[100 + k] = {100 + k, 100 + (k + 1) % 5};
        loop.push_back(CoEdge{100 + k, 1});
    }
    line.loops.push_back(loop);
    line.front_material = 1;
    line.back_material = 1;
    g.faces[9] = line;
    Scene s = build(raw);
    // The red group has no triangles and is left out, so the grey mesh still gets number 0. Its
    // name carries the suffix all the same, because the suffix depends on how many groups were
    // opened and not on how many were written; ds marks it as double-sided.
    ASSERT_EQ(s.primitives.size(), 1u);
    EXPECT_EQ(s.primitives[0].name, "mesh_0_ROOT_Layer0_136_136_136_255_ds");
}

// ---- mirrors ----

TEST(SceneBuild, MirroredPlacementReversesWindingAndKeepsNormalsOutward) {
    // Both placements have determinant -1, which would turn the triangles inside out. Swapping the
    // last two corners restores them: (0, 1, 2) becomes (0, 2, 1). The slots keep the order v0 to
    // v3, unlike those of a back side, which are numbered after the reversal.
    RawParsed raw;
    add_floor(define(raw, 1, "D").geometry, 1);
    place(raw.root.geometry, 1, "M", {1, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0, 1});
    place(raw.root.geometry, 1, "Flip", {1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0, 1});
    Scene s = build(raw);
    ASSERT_EQ(s.primitives.size(), 2u);
    EXPECT_THAT(s.primitives[0].indices, ElementsAre(0, 2, 1, 0, 3, 2));
    // Mirror in y keeps +z normals: glTF (0, 1, 0).
    EXPECT_EQ(s.primitives[0].normals[1], 1.0f);
    // v2 = (1, 1, 0) -> (1, -1, 0) -> glTF (0.0254, 0, 0.0254).
    EXPECT_EQ(s.primitives[0].positions[8], 0.0254f);
    // Mirror in z turns the floor upside down: normal -z, glTF (0, -1, 0).
    EXPECT_THAT(s.primitives[1].indices, ElementsAre(0, 2, 1, 0, 3, 2));
    EXPECT_EQ(s.primitives[1].normals[1], -1.0f);
}

TEST(SceneBuild, RotatedPlacementRotatesNormals) {
    RawParsed raw;
    add_floor(define(raw, 1, "D").geometry, 1);
    // 90 degrees about x: z -> -y... row-major rows (1,0,0), (0,0,-1), (0,1,0).
    place(raw.root.geometry, 1, "R", {1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1});
    Scene s = build(raw);
    const auto& n = s.primitives[0].normals;
    // Model normal (0, -1, 0) -> glTF (0, 0, 1).
    EXPECT_NEAR(n[0], 0, 1e-7);
    EXPECT_NEAR(n[1], 0, 1e-7);
    // The matrix acts on column vectors: its third column (0, -1, 0) is where the up normal goes,
    // and the turn to glTF axes makes that (0, 0, 1).
    EXPECT_NEAR(n[2], 1, 1e-7);
    // A pure rotation has determinant +1, so the winding stays as it was.
    EXPECT_THAT(s.primitives[0].indices, ElementsAre(0, 1, 2, 0, 2, 3));
}

// ---- UV frames ----

TEST(SceneBuild, UvFrameTable) {
    // Checks the third corner alone: it lies away from the origin along both texture axes, so a
    // swapped, flipped or unscaled axis changes its numbers.
    struct Case {
        const char* claim;
        P3 normal;
        std::array<P3, 4> corners;
        std::optional<std::array<double, 9>> uv;
        std::optional<std::pair<double, double>> texture_scale;
        std::array<float, 2> uv_of_third_corner;
    };
    const std::array<P3, 4> floor{P3{0, 0, 0}, P3{1, 0, 0}, P3{1, 1, 0}, P3{0, 1, 0}};
    const std::array<P3, 4> wall_y{P3{0, 0, 0}, P3{2, 0, 0}, P3{2, 0, 3}, P3{0, 0, 3}};
    const std::array<P3, 4> wall_x{P3{0, 0, 0}, P3{0, 2, 0}, P3{0, 2, 3}, P3{0, 0, 3}};
    // The face normal picks the two model axes to project on. A texture scale then divides the
    // result, and a matrix is applied by its inverse: the offset (0.5, 0.25) takes (1, 1) to (0.5,
    // 0.75). In the projective row the inverse gives w = 2, so 1 becomes 0.5. A matrix of zeros
    // has no inverse and is ignored.
    const Case cases[] = {
        {"up-facing floor uses X and +Y", {0, 0, 1}, floor, {}, {}, {1, 1}},
        {"down-facing floor uses X and -Y", {0, 0, -1}, floor, {}, {}, {1, -1}},
        {"wall facing -Y uses X and Z", {0, -1, 0}, wall_y, {}, {}, {2, 3}},
        {"wall facing +X uses Y and Z", {1, 0, 0}, wall_x, {}, {}, {2, 3}},
        {"texture scale divides", {0, 0, 1}, floor, {}, std::pair{2.0, 4.0}, {0.5f, 0.25f}},
        {"zero texture scale counts as 1", {0, 0, 1}, floor, {}, std::pair{0.0, 1e-10}, {1, 1}},
        {"uv matrix translation is undone",
         {0, 0, 1},
         floor,
         std::array<double, 9>{1, 0, 0, 0, 1, 0, 0.5, 0.25, 1},
         {},
         {0.5f, 0.75f}},
        {"uv matrix scale is inverted",
         {0, 0, 1},
         floor,
         std::array<double, 9>{4, 0, 0, 0, 2, 0, 0, 0, 1},
         {},
         {0.25f, 0.5f}},
        {"projective uv matrix divides by w",
         {0, 0, 1},
         floor,
         std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 0.5},
         {},
         {0.5f, 0.5f}},
        {"singular uv matrix keeps the projection",
         {0, 0, 1},
         floor,
         std::array<double, 9>{0, 0, 0, 0, 0, 0, 0, 0, 0},
         {},
         {1, 1}},
    };
    for (const auto& c : cases) {
        RawParsed raw;
        auto m = add_material(raw, 1, "T", 1, 2, 3);
        if (c.texture_scale) {
            m->texture = Texture{};
            m->texture->x_scale = c.texture_scale->first;
            m->texture->y_scale = c.texture_scale->second;
        }
        RawFace& f = add_quad(raw.root.geometry, 1, c.corners, c.normal, 1, 1);
        // The back has no matrix, yet both sides share a material and so a single mesh, which
        // takes its coordinates from the front.
        f.front_uv = c.uv;
        Scene s = build(raw);
        ASSERT_EQ(s.primitives.size(), 1u) << c.claim;
        const auto& uvs = s.primitives[0].uvs;
        EXPECT_FLOAT_EQ(uvs[4], c.uv_of_third_corner[0]) << c.claim;
        EXPECT_FLOAT_EQ(uvs[5], c.uv_of_third_corner[1]) << c.claim;
    }
}

// ---- layer references ----

TEST(SceneBuild, LayerReferenceTable) {
    // Shows how the layer text of an instance is read: a leading integer counts as an id, even
    // after a space or plus sign or before other characters. An id with no name falls back to
    // Layer0 without a warning.
    struct Case {
        const char* reference;
        const char* layer;
        bool warned;
    };
    // The last row does not fit in 64 bits, so it is treated like text without a number: the
    // reference itself becomes the layer name and a warning is logged.
    const Case cases[] = {
        {"", "Layer0", false},      {"5", "Walls", false},   {"5abc", "Walls", false},
        {" 5", "Walls", false},     {"+5", "Walls", false},  {"99", "Layer0", false},
        {"abc", "abc", true},       {"-", "-", true},        {"99999999999999999999", "99999999999999999999", true},
    };
    for (const auto& c : cases) {
        RawParsed raw;
        raw.layer_names[5] = "Walls";
        raw.layer_colors["Walls"] = {10, 20, 30};
        define(raw, 1, "Outer");
        add_floor(define(raw, 2, "Inner").geometry, 1);
        // Fetched again by id because adding Inner may have moved Outer. This placement has no
        // layer of its own, so it shows what a child inherits.
        place(raw.definitions.at(1).geometry, 2, "in");
        place(raw.root.geometry, 1, "out", translation(0, 0, 0), c.reference);
        Captured cap;
        Scene s = build_scene_raw(std::move(raw), cap.options());
        const InstanceNode& out = s.root.children.at(0);
        EXPECT_EQ(out.layer, c.layer) << "'" << c.reference << "'";
        EXPECT_EQ(out.children.at(0).layer, c.layer) << "children inherit: " << c.reference;
        const MeshMetadata& m = s.mesh_index.at(s.primitives.at(0).name);
        EXPECT_EQ(m.layer, c.layer) << c.reference;
        // Walls is the one layer here with a colour, so the check proves that the resolved name,
        // not the raw reference, is used for the colour lookup.
        if (std::string(c.layer) == "Walls") {
            EXPECT_EQ(s.materials[0].base_color_factor, rgba(10, 20, 30)) << c.reference;
        }
        if (c.warned) {
            // Exactly one warning is expected, although the nested placement ends up with the same
            // layer.
            EXPECT_THAT(cap.warnings(), ElementsAre(std::string("Failed to resolve layer id '") +
                                                    c.reference + "' to a name"));
        } else {
            EXPECT_TRUE(cap.warnings().empty()) << c.reference;
        }
    }
}

// ---- recursion and ceilings ----

TEST(SceneBuild, RecursionTable) {
    // A cycle has to be caught by the definitions open on the current path, or the build would go
    // down without end. The error names the definition that is met again, which need not be the
    // one placed at the top.
    struct Case {
        const char* claim;
        void (*setup)(RawParsed&);
        std::int64_t definition;
    };
    const Case cases[] = {
        {"definition placing itself",
         [](RawParsed& r) {
             place(define(r, 1, "A").geometry, 1);
             place(r.root.geometry, 1);
         },
         1},
        {"definition placing itself two levels down",
         [](RawParsed& r) {
             place(define(r, 1, "A").geometry, 2);
             place(define(r, 2, "B").geometry, 3);
             place(define(r, 3, "C").geometry, 1);
             place(r.root.geometry, 1);
         },
         1},
        {"cycle entered in the middle names the repeated definition",
         [](RawParsed& r) {
             place(define(r, 1, "A").geometry, 2);
             place(define(r, 2, "B").geometry, 3);
             // The path is 1, 2, 3, 2, so the repeated definition is 2 even though the root placed
             // 1.
             place(define(r, 3, "C").geometry, 2);
             place(r.root.geometry, 1);
         },
         2},
    };
    for (const auto& c : cases) {
        RawParsed raw;
        c.setup(raw);
        try {
            build(raw);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << c.claim << ": no error";
        } catch (const SkpParseError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Recursive component definition | stage=build_scene | definitionId=" +
                          std::to_string(c.definition))
                << c.claim;
            EXPECT_EQ(e.definition_id, c.definition) << c.claim;
            // These fields stay empty because the error comes from building the scene, with no
            // record or file position to point at.
            EXPECT_FALSE(e.record_index);
            EXPECT_FALSE(e.offset);
        }
    }
}

// The same definition may appear in sibling branches; only an ancestor of itself counts as
// recursion. The two pairs give two leaves each and the root adds one, so five meshes result, with
// distinct names thanks to their running numbers.
TEST(SceneBuild, OneDefinitionInManyBranchesIsNotRecursion) {
    RawParsed raw;
    add_floor(define(raw, 1, "Leaf").geometry, 1);
    RawDefinition& pair = define(raw, 2, "Pair");
    place(pair.geometry, 1, "l1");
    place(pair.geometry, 1, "l2");
    place(raw.root.geometry, 2, "p1");
    place(raw.root.geometry, 2, "p2");
    place(raw.root.geometry, 1, "l3");
    Scene s = build(raw);
    EXPECT_EQ(s.primitives.size(), 5u);
    EXPECT_EQ(s.mesh_index.size(), 5u);
}

TEST(SceneBuild, NestingDeeperThanTheCeilingIsRefused) {
    RawParsed raw;
    const std::int64_t n = static_cast<std::int64_t>(kMaxSceneDepth) + 10;
    // Definition i places i + 1 before that one exists, which works because placements refer to
    // definitions by number and are resolved during the build.
    for (std::int64_t i = 1; i < n; ++i) place(define(raw, i, "D").geometry, i + 1);
    define(raw, n, "Last");
    place(raw.root.geometry, 1);
    EXPECT_THAT(build_error(raw), ::testing::StartsWith("Component nesting too deep | stage=build_scene"));

    RawParsed ok;
    // A chain one shorter than the ceiling must still build down to its floor, so the limit cannot
    // be tightened unnoticed.
    const std::int64_t m = static_cast<std::int64_t>(kMaxSceneDepth) - 1;
    for (std::int64_t i = 1; i < m; ++i) place(define(ok, i, "D").geometry, i + 1);
    add_floor(define(ok, m, "Last").geometry, 1);
    place(ok.root.geometry, 1);
    EXPECT_EQ(build(ok).primitives.size(), 1u);
}

TEST(SceneBuild, FanOutPastTheInstanceCeilingIsRefused) {
    // Ten placements per level over seven levels ask for 11 million nodes from 70 records.
    RawParsed raw;
    // One placement of level 1 leads to 10 of level 2, 100 of level 3 and so on to 10 million
    // leaves. Recursion checks and the depth limit do not catch this, so the number of nodes needs
    // its own ceiling.
    for (std::int64_t level = 1; level <= 7; ++level) {
        RawDefinition& d = define(raw, level, "L");
        for (int k = 0; k < 10; ++k) place(d.geometry, level + 1);
    }
    add_floor(define(raw, 8, "Leaf").geometry, 1);
    place(raw.root.geometry, 1);
    SceneLimits limits;
    limits.max_nodes = 5000;
    try {
        // Passed without std::move because the same records are used again for the second limit.
        build_scene_raw_limited(raw, ParseOptions{}, limits);
        FAIL() << "no error";
    } catch (const SkpParseError& e) {
        EXPECT_THAT(e.what(), ::testing::StartsWith("Too many component instances | stage=build_scene"));
    }
    // Back to the default limits, so the small node ceiling cannot hide the error about vertices.
    limits = SceneLimits{};
    // Each leaf floor has 4 vertices, so there is room for 99 of them. The error names definition
    // 8, where the geometry is placed.
    limits.max_vertices = 4 * 99;
    try {
        build_scene_raw_limited(raw, ParseOptions{}, limits);
        FAIL() << "no error";
    } catch (const SkpParseError& e) {
        EXPECT_EQ(std::string(e.what()), "Scene geometry too large | stage=build_scene | definitionId=8");
    }
}

TEST(SceneBuild, BadGeometryTable) {
    // These are constexpr so that the lambdas below can use them without a capture, which would
    // stop their conversion to function pointers.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* claim;
        void (*setup)(RawParsed&);
        const char* message;
    };
    const Case cases[] = {
        {"NaN vertex",
         [](RawParsed& r) { add_floor(r.root.geometry, 1); r.root.geometry.vertices[12][0] = nan; },
         "Non-finite vertex coordinate | stage=build_scene"},
        {"infinite vertex in a definition names it",
         [](RawParsed& r) {
             add_floor(define(r, 4, "D").geometry, 1);
             // Vertex 11 is the second corner of floor 1. The fault lies in a definition, so its
             // id is part of the message; for geometry of the root there is no id to give.
             r.definitions[4].geometry.vertices[11][2] = inf;
             place(r.root.geometry, 4);
         },
         "Non-finite vertex coordinate | stage=build_scene | definitionId=4"},
        {"NaN normal",
         [](RawParsed& r) { add_floor(r.root.geometry, 1).normal = {0, nan, 1}; },
         "Non-finite face normal | stage=build_scene"},
        {"NaN transform",
         [](RawParsed& r) {
             // The definition is left empty, so the bad transform has to be noticed even when no
             // vertex would pass through it.
             define(r, 4, "D");
             place(r.root.geometry, 4, "", {1, 0, 0, 0, 1, 0, 0, 0, 1, nan, 0, 0, 1});
         },
         "Non-finite transform value | stage=build_scene | definitionId=4"},
        {"texture coordinate overflowing to infinity",
         [](RawParsed& r) {
             auto m = add_material(r, 1, "T", 1, 2, 3);
             m->texture = Texture{};
             m->texture->x_scale = 2e-9;
             add_floor(r.root.geometry, 1, 1, 1);
             // 1e300 is finite and so passes the vertex check, but divided by the scale 2e-9 it
             // would be 5e308, above the largest double of about 1.8e308. The same vertex is also
             // too large for a float position, so this row fixes which error is reported first.
             r.root.geometry.vertices[12][0] = 1e300;
         },
         "Non-finite texture coordinate | stage=build_scene"},
        {"placed vertex beyond single precision",
         [](RawParsed& r) {
             add_floor(define(r, 4, "D").geometry, 1);
             // 1e45 inches is about 2.5e43 metres: finite as a double, but beyond the float limit
             // of about 3.4e38.
             place(r.root.geometry, 4, "", {1e45, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
         },
         "Vertex position out of range | stage=build_scene | definitionId=4"},
        {"triangle corner without a vertex",
         [](RawParsed& r) {
             add_floor(r.root.geometry, 1);
             // The edges still name vertex 13, the fourth corner, so a triangle refers to a point
             // that is gone. This is an error, unlike a missing edge, which is skipped.
             r.root.geometry.vertices.erase(13);
         },
         "Face vertex not found | stage=build_scene"},
    };
    for (const auto& c : cases) {
        RawParsed raw;
        c.setup(raw);
        EXPECT_EQ(build_error(raw), c.message) << c.claim;
    }
}

TEST(SceneBuild, MissingEdgesAndRepeatedVerticesAreSkippedInLoops) {
    RawParsed raw;
    GeometryBuilder& g = raw.root.geometry;
    add_floor(g, 1);
    // Co-edges: a missing edge, an edge whose end is empty, then orientation 0 taking the end.
    g.edges[99] = {std::nullopt, std::nullopt};
    RawFace& f = g.faces[1];
    // Edge 12345 does not exist and edge 99 has no end points; dropping both leaves the original
    // four corners and therefore the same triangles.
    f.loops[0].insert(f.loops[0].begin(), CoEdge{12345, 1});
    f.loops[0].push_back(CoEdge{99, 1});
    Scene s = build(raw);
    ASSERT_EQ(s.primitives.size(), 1u);
    EXPECT_THAT(s.primitives[0].indices, ElementsAre(0, 1, 2, 0, 2, 3));

    RawParsed rev;
    add_floor(rev.root.geometry, 1);
    // Orientation other than 1 takes each edge's end: the loop starts at v1.
    for (auto& ce : rev.root.geometry.faces[1].loops[0]) ce.orientation = -1;
    Scene r = build(rev);
    // Edge 10 runs from vertex 10 to vertex 11, so taking ends starts the loop at (1, 0, 0), whose
    // x is 0.0254 metres.
    EXPECT_EQ(r.primitives[0].positions[0], 0.0254f) << "first slot is v1 = (1, 0, 0)";

    RawParsed none;
    // The face is created by this access, and its single co-edge names an edge that does not
    // exist, so nothing of the loop remains. The build goes on without an error.
    none.root.geometry.faces[1].loops.push_back({CoEdge{5, 1}});
    EXPECT_TRUE(build(none).primitives.empty()) << "face without a kept loop is skipped";
}

// ---- logs and progress ----

TEST(SceneBuild, LogsStartAndCompletionLines) {
    RawParsed raw;
    add_floor(define(raw, 1, "A").geometry, 1);
    // Never placed, but the first log line counts the definitions available, not those in use.
    define(raw, 2, "B");
    place(raw.root.geometry, 1);
    place(raw.root.geometry, 1);
    place(raw.root.geometry, std::nullopt);
    Captured cap;
    build_scene_raw(std::move(raw), cap.options());
    ASSERT_EQ(cap.logs.size(), 2u);
    EXPECT_EQ(cap.logs[0].first, LogLevel::info);
    EXPECT_EQ(cap.logs[0].second, "Building scene: 2 definitions available");
    // The placement without a definition counts as an instance, which gives three, while only the
    // two floors produce meshes.
    EXPECT_EQ(cap.logs[1].second, "Scene build complete: 3 instances, 2 meshes, 2 primitives");
    EXPECT_TRUE(cap.progress.empty());
}

TEST(SceneBuild, ProgressEveryFiveHundredInstances) {
    // The counts lie around the multiples of 500: 499 gives no report, 500 gives one, and both
    // 1000 and 1001 give two, so a remainder is not reported at the end.
    for (int count : {499, 500, 1000, 1001}) {
        RawParsed raw;
        for (int i = 0; i < count; ++i) place(raw.root.geometry, std::nullopt);
        Captured cap;
        build_scene_raw(std::move(raw), cap.options());
        ASSERT_EQ(cap.progress.size(), static_cast<std::size_t>(count / 500)) << count;
        for (std::size_t k = 0; k < cap.progress.size(); ++k) {
            EXPECT_EQ(cap.progress[k].stage, ParseStage::build_scene);
            EXPECT_EQ(cap.progress[k].done, 500 * (k + 1));
            // The total repeats the running count, so a progress display cannot derive a true
            // percentage from it.
            EXPECT_EQ(cap.progress[k].total, 500 * (k + 1));
        }
    }
}

TEST(SceneBuild, BuiltSceneKeepsTheExporterInvariants) {
    // Combines different side colours, transparency, two definition faces and a mirrored
    // placement, so the general rules are checked on a scene where grouping and winding both come
    // into play.
    RawParsed raw;
    add_material(raw, 1, "Red", 255, 0, 0);
    add_material(raw, 2, "Blue", 0, 0, 255, 0.25);
    RawDefinition& d = define(raw, 1, "Box");
    add_floor(d.geometry, 1, 1, 2);
    add_quad(d.geometry, 2, {P3{0, 0, 0}, P3{0, 0, 1}, P3{0, 1, 1}, P3{0, 1, 0}}, {-1, 0, 0});
    place(raw.root.geometry, 1, "a", translation(3, 4, 5));
    place(raw.root.geometry, 1, "b", {0, -1, 0, 1, 0, 0, 0, 0, -1, 1, 1, 1, 2});
    Scene s = build(raw);
    // The index is keyed by mesh name, so equal sizes together with the lookup below mean that no
    // two meshes share a name.
    EXPECT_EQ(s.primitives.size(), s.mesh_index.size());
    // No two materials may agree in both colour and sidedness; meshes that look alike have to
    // share one entry.
    for (std::size_t i = 0; i < s.materials.size(); ++i)
        for (std::size_t j = i + 1; j < s.materials.size(); ++j)
            EXPECT_FALSE(s.materials[i].base_color_factor == s.materials[j].base_color_factor &&
                         s.materials[i].double_sided == s.materials[j].double_sided);
    for (const auto& p : s.primitives) {
        // Three floats per vertex give n, the bound for the indices and the measure for the other
        // arrays: 3n normal values and 2n texture values.
        const std::size_t n = p.positions.size() / 3;
        EXPECT_EQ(p.normals.size(), 3 * n);
        EXPECT_EQ(p.uvs.size(), 2 * n);
        EXPECT_GT(p.indices.size(), 0u);
        EXPECT_EQ(p.indices.size() % 3, 0u);
        for (auto i : p.indices) EXPECT_LT(i, n);
        EXPECT_LT(p.material, s.materials.size());
        EXPECT_TRUE(s.mesh_index.count(p.name));
        for (std::size_t k = 0; k < n; ++k) {
            const double len = std::hypot(p.normals[3 * k], p.normals[3 * k + 1], p.normals[3 * k + 2]);
            // The mirrored placement and the summing of normals must both end in unit length,
            // within the precision of a float.
            EXPECT_NEAR(len, 1.0, 1e-6);
        }
    }
}

// ---- file entry points ----

TEST(SceneBuild, BytesThatAreNoSkpFileFailInTheReaderUnchanged) {
    // The bytes fail while the header is read, so the error must keep that stage and not be
    // relabelled as a scene-building failure.
    std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 's', 'k', 'p'};
    try {
        build_scene(junk, ParseOptions{});
        FAIL() << "no error";
    } catch (const SkpParseError& e) {
        EXPECT_EQ(e.stage, ParseStage::header);
    }
    // Wrapping the bytes does not check them; the error appears when the scene is requested.
    SkpFile file = SkpFile::from_buffer(junk);
    EXPECT_THROW(file.build_scene(ParseOptions{}), SkpParseError);
    EXPECT_EQ(file.bytes, junk) << "the file object keeps its bytes";
}
