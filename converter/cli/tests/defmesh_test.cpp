/*
 * Checks how extract_definition_geometry turns one definition's faces, edges and materials into a
 * mesh slot of a Walk. Each test first fills a test::Run (options, model, material tables) and a
 * Definition, then runs the extraction. Results are read from two places: meshes, slot names and
 * counters from the Walk, material keys and log lines from the Run. Input has to be complete
 * before the extraction call that should see it. Several tests also rely on the add_ helpers
 * numbering faces and edges from 1.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "png.h"
#include "test_model.h"

namespace velmora {
namespace {

using test::add_def;
using test::add_face;
using test::add_material;
using test::add_square;

// The one slot of a definition built alone.
struct Slot {
    // The Walk made from run puts its material keys and log lines here, so tests read them from
    // run after build().
    test::Run run;
    Definition def;
    // Material id for faces that have none of their own; empty means nothing is passed down.
    std::optional<std::int64_t> inherited;

    // Each call starts a fresh Walk, so the definition lands in slot 0 and its mesh is
    // defMeshes[0].
    Walk build() {
        Walk w = run.make();
        extract_definition_geometry(w, 5, def, inherited);
        return w;
    }
};

// Returns a reference into w, so the caller must keep the Walk in a local variable while it uses
// the Prim. The size check is an EXPECT because ASSERT works only in functions that return void.
const Prim& only_prim(const Walk& w) {
    EXPECT_EQ(w.defMeshes[0].prims.size(), 1u);
    return w.defMeshes[0].prims.begin()->second;
}

TEST(SlotNames, EmptyNameBecomesDefAndTheId) {
    test::Run run;
    Walk w = run.make();
    Definition d;
    extract_definition_geometry(w, 42, d, std::nullopt);
    // The sign of a negative id is kept in the name.
    extract_definition_geometry(w, -7, d, std::nullopt);
    d.name = "Chair";
    extract_definition_geometry(w, 3, d, 9);
    EXPECT_EQ(std::vector<std::string>(w.defNames.begin(), w.defNames.end()),
              (std::vector<std::string>{"def_42", "def_-7", "Chair"}));
    EXPECT_EQ(w.slotDefIds, (std::vector<std::int64_t>{42, -7, 3}));
    // The key is the definition id together with the inherited material id, and the value is the
    // slot index: the third call, 3 with 9, made slot 2.
    EXPECT_EQ((w.slotMap.at({3, 9})), 2);
    EXPECT_EQ(w.perSlot.size(), 3u);
}

TEST(FaceLoops, RepeatedAndClosingVerticesAreDropped) {
    Slot s;
    for (std::int64_t i = 1; i <= 4; ++i)
        s.def.vertices[i] = Vertex{i, double(i == 2 || i == 3), double(i >= 3), 0};
    // Edges whose uses give the ids 1, 2, 2, 3, 4, 1.
    s.def.edges[10] = Edge{10, 1, 2};
    s.def.edges[11] = Edge{11, 7, 2};  // orientation 0: its v2 (2) again
    s.def.edges[12] = Edge{12, 3, 4};
    s.def.edges[13] = Edge{13, 4, 1};
    // Orientation 1 takes v1, so this use returns to vertex 1 and closes the loop; its missing
    // other end, 9, does not matter.
    s.def.edges[14] = Edge{14, 1, 9};
    Face f;
    f.normal = std::array<double, 3>{0, 0, 1};
    // Each pair is an edge id and an orientation: 1 contributes the edge's v1, 0 its v2. Edge 99
    // is unknown and adds no vertex.
    f.loops = {{{10, 1}, {11, 0}, {12, 1}, {13, 1}, {14, 1}, {99, 1}}};
    s.def.faces[1] = f;
    Walk w = s.build();
    EXPECT_EQ(w.defMeshes[0].tris, 2u);
    // Triangles do not share corners in the buffers: the four vertices left give two triangles, so
    // six corners numbered in turn and 6 x 3 = 18 floats.
    EXPECT_EQ(only_prim(w).indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(only_prim(w).positions.size(), 18u);
}

TEST(FaceCounters, EachSkipIsCountedOnce) {
    Slot s;
    add_square(s.def);
    std::int64_t hidden = add_square(s.def);
    s.def.faces[hidden].hidden = true;
    // Only unknown edges: no loop survives.
    Face noLoops;
    noLoops.normal = std::array<double, 3>{0, 0, 1};
    noLoops.loops = {{{999, 1}}};
    s.def.faces[100] = noLoops;
    // A loop that collapses to one vertex goes on and fails to triangulate.
    s.def.edges[500] = Edge{500, 1, 1};
    Face single;
    single.normal = std::array<double, 3>{0, 0, 1};
    // Both uses give vertex 1. The face still has a loop, so it counts in facesTriFail and not in
    // facesNoLoops.
    single.loops = {{{500, 1}, {500, 1}}};
    s.def.faces[101] = single;
    // A triangle naming a vertex that is not there.
    s.def.edges[501] = Edge{501, 1, 2};
    s.def.edges[502] = Edge{502, 2, 777};
    s.def.edges[503] = Edge{503, 777, 1};
    Face bad;
    bad.normal = std::array<double, 3>{0, 0, 1};
    // The uses give 1, 2 and 777. That is enough for a triangle, which is then dropped because 777
    // has no vertex, so it shows in badVertexTris and not in a face counter.
    bad.loops = {{{501, 1}, {502, 1}, {503, 1}}};
    s.def.faces[102] = bad;
    Walk w = s.build();
    const GeometryStats& g = w.geo;
    // Two squares and the faces 100, 101 and 102. The hidden square is part of the total, but only
    // the visible one yields triangles.
    EXPECT_EQ(g.facesTotal, 5u);
    EXPECT_EQ(g.facesHidden, 1u);
    EXPECT_EQ(g.facesNoLoops, 1u);
    EXPECT_EQ(g.facesTriFail, 1u);
    EXPECT_EQ(g.badVertexTris, 1u);
    EXPECT_EQ(w.defMeshes[0].tris, 2u);
}

TEST(FaceCounters, HoleFaceCountsOnceAndItsFailureTwice) {
    Slot s;
    add_square(s.def, 10);
    add_face(s.def, {{2, 2, 0}, {4, 2, 0}, {4, 4, 0}, {2, 4, 0}});
    // Move the second face's loop into the first as a hole.
    s.def.faces[1].loops.push_back(s.def.faces[2].loops[0]);
    // Erased so that the hole is not also a face of its own. The next add_face takes id 2 again,
    // which the lines below rely on.
    s.def.faces.erase(2);
    // A face with a hole whose points all lie on one line yields no triangle.
    add_face(s.def, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    add_face(s.def, {{3, 0, 0}, {4, 0, 0}, {5, 0, 0}});
    s.def.faces[2].loops.push_back(s.def.faces[3].loops[0]);
    s.def.faces.erase(3);
    Walk w = s.build();
    EXPECT_EQ(w.geo.facesWithHoles, 2u);
    // The collinear face counts in both failure counters: here because it has a hole, and in
    // facesTriFail because it gave no triangle. The square with its hole adds to neither.
    EXPECT_EQ(w.geo.holesTriFail, 1u);
    EXPECT_EQ(w.geo.facesTriFail, 1u);
}

TEST(FaceNormals, StoredNormalsAreNormalisedAndZeroBecomesUp) {
    // A usable normal is only scaled to length one, which is not a repair: (3, 0, 4) has length 5
    // and gives (0.6, 0, 0.8). Zero, NaN and missing normals are replaced and counted.
    struct Case {
        const char* name;
        std::optional<test::P3> stored;
        test::P3 want;
        std::uint64_t repaired;
    } cases[] = {
        {"long", test::P3{0, 0, 5}, {0, 0, 1}, 0}, {"tilted", test::P3{3, 0, 4}, {0.6, 0, 0.8}, 0},
        {"zero", test::P3{0, 0, 0}, {0, 0, 1}, 1}, {"NaN", test::P3{NAN, 0, 1}, {0, 0, 1}, 1},
        {"missing", std::nullopt, {0, 0, 1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slot s;
        add_face(s.def, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {}, c.stored);
        Walk w = s.build();
        const Prim& p = only_prim(w);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(p.normals[k], float(c.want[k]));
        EXPECT_EQ(w.geo.normalsRepaired, c.repaired);
    }
}

TEST(FaceVertices, NonFiniteCornersAreDroppedAndCounted) {
    Slot s;
    add_face(s.def, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    add_face(s.def, {{0, 0, 0}, {INFINITY, 0, 0}, {1, 1, 0}});
    add_face(s.def, {{0, 0, 0}, {1e300, 0, 0}, {1, 1, 0}});  // finite, but not as a float
    s.run.options.edges = true;
    Walk w = s.build();
    EXPECT_EQ(w.defMeshes[0].tris, 1u);
    EXPECT_EQ(w.geo.nonFiniteTris, 2u);
    // The three faces have nine edges in all. A bad corner touches two edges of its face, so each
    // bad face loses two and keeps one: 3 + 1 + 1 = 5 drawn, 4 dropped.
    EXPECT_EQ(w.defMeshes[0].edgeCount, 5u);
    EXPECT_EQ(w.geo.nonFiniteEdges, 4u);
    // The dropped corners must not widen the bounding box either.
    EXPECT_EQ(w.defMeshes[0].max[0], 1);
}

// point is the first corner of the face and want its texture coordinate. uv goes into the face's
// front_uv; when it is empty, the planar frame and the tile size decide alone.
struct UvCase {
    const char* name;
    test::P3 normal;
    test::P3 point;
    double tileW, tileH;  // 0: no texture
    std::optional<std::array<double, 9>> uv;
    float want[2];
};

TEST(TextureCoordinates, PlanarFrameTilesAndTextureMatrix) {
    // The tile row divides: 48 / 24 and 12 / 12 give (2, 1). The matrix is applied inverted, so
    // scaling by 2 and 4 turns (3, 4) into (1.5, 1). The projective row gives (3, 4, 0.5), and
    // dividing by the last part makes (6, 8). The singular matrix has a second row twice the first
    // and so no inverse, which leaves the planar result.
    const UvCase cases[] = {
        {"down-facing frame", {0, 0, -1}, {10, 20, 0}, 0, 0, {}, {10, -20}},
        {"tile 24 x 12", {0, 0, 1}, {48, 12, 0}, 24, 12, {}, {2, 1}},
        {"tiny tile counts as 1", {0, 0, 1}, {3, 4, 0}, 1e-12, -5, {}, {3, 4}},
        {"singular matrix is none",
         {0, 0, 1},
         {3, 4, 0},
         0,
         0,
         std::array<double, 9>{1, 2, 3, 2, 4, 6, 0, 0, 1},
         {3, 4}},
        {"scaling matrix",
         {0, 0, 1},
         {3, 4, 0},
         0,
         0,
         std::array<double, 9>{2, 0, 0, 0, 4, 0, 0, 0, 1},
         {1.5f, 1}},
        {"projective matrix",
         {0, 0, 1},
         {3, 4, 0},
         0,
         0,
         std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 2},
         {6, 8}},
        {"wall frame", {1, 0, 0}, {0, 5, 7}, 0, 0, {}, {5, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slot s;
        std::optional<std::int64_t> mat;
        if (c.tileW != 0) {
            Material& m = add_material(s.run.model, {3}, "tiles");
            m.texture = Texture{"t.png", c.tileW, c.tileH, std::nullopt};
            mat = 3;
        }
        // The corners lie in a plane of constant z in every row, so the wall and down-facing rows
        // get their frame from the stored normal, not from the corners.
        add_face(s.def,
                 {c.point,
                  {c.point[0] + 1, c.point[1], c.point[2]},
                  {c.point[0], c.point[1] + 1, c.point[2]}},
                 mat, c.normal);
        if (c.uv) s.def.faces[1].front_uv = c.uv;
        Walk w = s.build();
        const Prim& p = only_prim(w);
        EXPECT_NEAR(p.uvs[0], c.want[0], 1e-5);
        EXPECT_NEAR(p.uvs[1], c.want[1], 1e-5);
        // One sample per corner. Only a textured face adds to uvSamplesTextured and uvSpans.
        EXPECT_EQ(w.geo.uvSamples, 3u);
        EXPECT_EQ(w.geo.uvSamplesTextured, c.tileW != 0 ? 3u : 0u);
        EXPECT_EQ(w.geo.uvSpans.size(), c.tileW != 0 ? 1u : 0u);
    }
}

TEST(TextureCoordinates, NonFiniteCoordinateBecomesZero) {
    Slot s;
    add_face(s.def, {{3, 4, 0}, {4, 4, 0}, {3, 5, 0}});
    // The inverse of 1e-300 is 1e300, far above the largest float (about 3.4e38), so that
    // coordinate cannot be stored as it is.
    s.def.faces[1].front_uv = std::array<double, 9>{1e-300, 0, 0, 0, 1e300, 0, 0, 0, 1e300};
    Walk w = s.build();
    for (float v : only_prim(w).uvs) EXPECT_TRUE(std::isfinite(v));
    EXPECT_GT(w.geo.nonFiniteUvs, 0u);
}

struct KeyCase {
    const char* name;
    Rgba color;
    double opacity;
    MatKey want;
};

TEST(MaterialKeys, ColourAndOpacityGiveTheKey) {
    // Alpha comes from the opacity, not from the colour, whose own alpha of 0 is ignored in the
    // first row. Opacity is clamped to 0..1 and rounded: 0.5 x 255 = 127.5 gives 128. NaN counts
    // as opaque. The fifth field is -1 without a texture, and the last is 2 here when alpha is
    // below 255.
    const KeyCase cases[] = {
        {"opaque", {10, 20, 30, 0}, 1.0, {10, 20, 30, 255, -1, 0}},
        {"half", {10, 20, 30, 255}, 0.5, {10, 20, 30, 128, -1, 2}},
        {"above one", {1, 2, 3, 255}, 1.7, {1, 2, 3, 255, -1, 0}},
        {"negative", {1, 2, 3, 255}, -0.5, {1, 2, 3, 0, -1, 2}},
        {"NaN", {1, 2, 3, 255}, NAN, {1, 2, 3, 255, -1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slot s;
        add_material(s.run.model, {4}, "m", c.color, c.opacity);
        add_square(s.def, 1, 4);
        Walk w = s.build();
        ASSERT_EQ(s.run.materials.keys.size(), 1u);
        EXPECT_EQ(s.run.materials.keys[0], c.want);
    }
}

TEST(MaterialKeys, FacesWithoutMaterialShareTheDefaultKey) {
    test::Run run;
    Walk w = run.make();
    Definition a, b;
    add_square(a);
    add_square(b);
    add_square(b, 1, 77);  // an id no material has
    extract_definition_geometry(w, 1, a, std::nullopt);
    extract_definition_geometry(w, 2, b, std::nullopt);
    // The keys belong to the Run, so both slots share them. An unknown material id is treated as
    // none, which also puts the two squares of b into one primitive with 2 x 2 = 4 triangles.
    ASSERT_EQ(run.materials.keys.size(), 1u);
    EXPECT_EQ(run.materials.keys[0], (MatKey{200, 200, 200, 255, -1, 0}));
    EXPECT_EQ(w.defMeshes[1].prims.size(), 1u);
    EXPECT_EQ(w.defMeshes[1].tris, 4u);
}

TEST(MaterialKeys, InheritedMaterialAppliesToFacesWithoutTheirOwn) {
    Slot s;
    add_material(s.run.model, {4}, "red", {255, 0, 0, 255});
    add_material(s.run.model, {5}, "blue", {0, 0, 255, 255});
    add_square(s.def);
    add_square(s.def, 2, 5);
    s.inherited = 4;
    Walk w = s.build();
    EXPECT_EQ(w.geo.facesInherited, 1u);
    // Keys stand in the order of first use: the first square takes the inherited red, the second
    // keeps its own blue.
    ASSERT_EQ(s.run.materials.keys.size(), 2u);
    EXPECT_EQ(s.run.materials.keys[0].red, 255);
    EXPECT_EQ(s.run.materials.keys[1].blue, 255);
}

TEST(MaterialKeys, EveryIdOfASharedMaterialFindsItsTexture) {
    Slot s;
    Material& m = add_material(s.run.model, {4, 8}, "wood");
    m.texture = Texture{"wood.png", 1, 1, Bytes{1}};
    // The tables have an entry under id 4 alone. A face that uses id 8 must be led back to it, or
    // it would get a second key without the texture.
    s.run.materials.textureOf[4] = 0;
    s.run.materials.alphaOf[4] = 1;
    add_square(s.def, 1, 4);
    add_square(s.def, 2, 8);  // the material's second id
    Walk w = s.build();
    ASSERT_EQ(s.run.materials.keys.size(), 1u);
    // A textured key has white in place of the material's colour and takes its last two fields
    // from textureOf and alphaOf.
    EXPECT_EQ(s.run.materials.keys[0], (MatKey{255, 255, 255, 255, 0, 1}));
}

TEST(Edges, OnlyVisibleHardEdgesWithBothVerticesAreDrawn) {
    for (bool on : {false, true}) {
        Slot s;
        s.run.options.edges = on;
        add_square(s.def);
        s.def.edges[1].soft = true;
        s.def.edges[2].hidden = true;
        // This flag does not hide an edge, so 3 is drawn along with 4. Edge 1 is soft, 2 is hidden
        // and 9 names the missing vertex 555.
        s.def.edges[3].flag_bit4 = true;
        s.def.edges[9] = Edge{9, 1, 555};
        Walk w = s.build();
        EXPECT_EQ(w.defMeshes[0].edgeCount, on ? 2u : 0u);
        // A segment is two points of three floats, so two edges give 12.
        EXPECT_EQ(w.defMeshes[0].edgeLines.size(), on ? 12u : 0u);
    }
}

TEST(Edges, DefinitionWithEdgesOnlyHasSegmentsAndNoBox) {
    Slot s;
    s.run.options.edges = true;
    s.def.vertices[1] = Vertex{1, 0, 0, 0};
    s.def.vertices[2] = Vertex{2, 5, 0, 0};
    s.def.edges[1] = Edge{1, 1, 2};
    Walk w = s.build();
    EXPECT_EQ(w.defMeshes[0].tris, 0u);
    EXPECT_EQ(w.defMeshes[0].edgeLines, (std::vector<float>{0, 0, 0, 5, 0, 0}));
    // The box covers triangles only, so code that asks whether there is something to draw must use
    // drawable() and not has_box().
    EXPECT_FALSE(w.defMeshes[0].has_box());
    EXPECT_TRUE(w.defMeshes[0].drawable());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

struct AvgCase {
    const char* name;
    std::vector<std::uint8_t> png;
    bool logged;
    std::uint8_t want[3];  // the material's own colour when nothing is logged
};

TEST(TextureAverage, MeanColourReplacesTheMaterialColourOnce) {
    std::vector<std::uint8_t> halfClear(2 * 1 * 4);
    // One opaque red pixel and one fully transparent green one: only red counts.
    halfClear = {255, 0, 0, 255, 0, 255, 0, 0};
    // png_of takes its colour as 0xRRGGBBAA, so 0x00FF0000 is green with alpha 0. Without a
    // visible pixel there is no average, and the material keeps its own colour, as it does when
    // decoding fails.
    const AvgCase cases[] = {
        {"flat grey", test::png_of(2, 2, 0x808080FF), true, {0x80, 0x80, 0x80}},
        {"transparent pixel ignored", test::png_from(2, 1, halfClear), true, {255, 0, 0}},
        {"fully transparent", test::png_of(2, 2, 0x00FF0000), false, {10, 20, 30}},
        {"not an image", {1, 2, 3, 4}, false, {10, 20, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Slot s;
        s.run.options.texAvgColor = true;
        Material& m = add_material(s.run.model, {4, 6}, "brick", {10, 20, 30, 255});
        m.texture = Texture{"b.png", 1, 1, c.png};
        add_square(s.def, 1, 4);
        add_square(s.def, 2, 6);
        Walk w = s.build();
        // A second slot in the same walk, to show that the cached result also serves other
        // definitions.
        extract_definition_geometry(w, 6, s.def, std::nullopt);
        ASSERT_EQ(s.run.materials.keys.size(), 1u);
        const MatKey& k = s.run.materials.keys[0];
        EXPECT_EQ(k.red, c.want[0]);
        EXPECT_EQ(k.green, c.want[1]);
        EXPECT_EQ(k.blue, c.want[2]);
        EXPECT_EQ(k.texture, -1);
        // A failed average is cached too, so a broken image is not decoded again for each face.
        EXPECT_EQ(w.texAvgCache.size(), 1u);  // decoded once for both ids and both slots
        if (c.logged) {
            char want[64];
            std::snprintf(want, sizeof want, "  tex-avg: brick  #%02X%02X%02X", c.want[0],
                          c.want[1], c.want[2]);
            EXPECT_EQ(s.run.lines, (std::vector<std::string>{want}));
        } else {
            EXPECT_TRUE(s.run.lines.empty());
        }
    }
}

TEST(TextureAverage, EmbeddedTextureWinsOverTheAverage) {
    Slot s;
    s.run.options.texAvgColor = true;
    Material& m = add_material(s.run.model, {4}, "brick", {10, 20, 30, 255}, 0.5);
    m.texture = Texture{"b.png", 1, 1, test::png_of(1, 1, 0x808080FF)};
    // With an entry in textureOf the key uses texture 3 on a white base. The opacity of 0.5 still
    // gives alpha 128, and no average is worked out.
    s.run.materials.textureOf[4] = 3;
    add_square(s.def, 1, 4);
    Walk w = s.build();
    EXPECT_EQ(s.run.materials.keys[0], (MatKey{255, 255, 255, 128, 3, 0}));
    EXPECT_TRUE(w.texAvgCache.empty());
}

}  // namespace
}  // namespace velmora
