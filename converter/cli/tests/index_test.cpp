/*
 * Checks the JSON index against exact text, and the box arithmetic that supplies its coreBox and
 * fullBox. The index tests fill an IndexData by hand and compare what index_json returns, or what
 * write_index_json hands out in pieces. The box tests follow the order of real use: boxes are
 * transformed, reduced to a core and a full box, then turned into the scene frame. Expected
 * numbers are small enough to work out by hand.
 */
#include <gtest/gtest.h>

#include "index_file.h"

namespace velmora {
namespace {

// Takes a centre and a half size because model_boxes chooses by box centre: cube_at(48, 0, 0) runs
// from 47 to 49 in x.
Box6 cube_at(double x, double y, double z, double half = 1) {
    return {x - half, y - half, z - half, x + half, y + half, z + half};
}

TEST(IndexFile, EmptyModelKeysInOrderWithUntouchedBoxes) {
    IndexData d;
    // With no boxes both results stay inverted, with minima of 1e300 above maxima of -1e300. The
    // frame change multiplies by 25.4, which gives the 2.54e+301 in the text. Its y swap and sign
    // change leave the box inverted, so an empty model can still be told apart.
    ModelBoxes b = model_boxes({});
    d.coreBox = to_scene_frame(b.core);
    d.fullBox = to_scene_frame(b.full);
    d.counts.materials = 1;
    d.counts.definitions = 1;
    EXPECT_EQ(
        index_json(d),
        "{\"format\":\"ductrel/3\",\"units\":\"mm\",\"upAxis\":\"Y\",\"counts\":{\"definitions\":1,"
        "\"definitionsWithGeometry\":0,\"placements\":0,\"nodes\":0,\"orgNodes\":0,\"instanced\":0,"
        "\"baked\":0,"
        "\"bakedTriangles\":0,\"uniqueTriangles\":0,\"materials\":1,\"drawCalls\":0,\"defGuids\":0}"
        ","
        "\"coreBox\":[2.54e+301,2.54e+301,2.54e+301,-2.54e+301,-2.54e+301,-2.54e+301],"
        "\"fullBox\":[2.54e+301,2.54e+301,2.54e+301,-2.54e+301,-2.54e+301,-2.54e+301],"
        "\"placements\":[],\"nodes\":[],\"defGuid\":{},\"layers\":[],\"instanceNodes\":[],"
        "\"batchRuns\":[],"
        "\"definitions\":[]}");
}

TEST(IndexFile, EveryArrayAndItsTextsAreWrittenInOrder) {
    IndexData d;
    // The counts are given by position, so reordering the fields of the struct would shift them
    // silently. Here 12 lands in bakedTriangles and 14 in uniqueTriangles.
    d.counts = {3, 2, 3, 4, 1, 2, 1, 12, 14, 3, 2, 1};
    d.coreBox = {0, 0, -25.4, 25.4, 50.8, 0};
    d.fullBox = d.coreBox;
    const std::vector<int> slots = {1, 1, 0};
    d.placementSlots = slots;
    const std::string group = "group \"A\"\n", groupLayer = "L\\1", chair = "Chair",
                      furniture = "Furniture";
    // The second value of a node is its placement, or -1 for a plain group. A placement row joins
    // the slot with the name and layer of its node: slot value 1 and node 1 give
    // [1,"Chair","Furniture"]. A null layer is written as an empty text, and the newline in the
    // group name is dropped. Nodes hold pointers, so the strings must outlive them.
    const std::vector<TreeNode> nodes = {{-1, -1, -1, 0, &group, &groupLayer},
                                         {0, 0, 1, 254, &chair, &furniture},
                                         {0, 1, 1, 254, &chair, nullptr},
                                         {-1, 2, 0, 0, &kLooseGeometryText, nullptr}};
    d.nodes = nodes;
    d.defGuid = {{1, "{guid-1}"}};
    const std::vector<Layer> model_layers = {{"Layer0", {0, 0, 0}, false},
                                             {"Hidden", {1, 2, 3}, true}};
    d.layers = model_layers;
    const std::vector<std::uint32_t> ids = {0, 1};
    d.instanceNodes = {ids, ids};
    // A run becomes a bare triple at the third level of nesting: the list of batches, the runs of
    // one batch, then [2,0,36].
    const std::vector<velmora::Run> runs = {{2, 0, 36}};
    d.batchRuns.emplace_back(runs);
    // The bool is written as 0 or 1 under instancedHere, not as true or false.
    d.definitions = {{0, "ROOT_MODEL", 12, 1, false, {0, 0, 0, 1, 1, 1}},
                     {1, "Chair", 1, 2, true, {0, 0, 0, 1, 1, 0}}};
    EXPECT_EQ(
        index_json(d),
        "{\"format\":\"ductrel/3\",\"units\":\"mm\",\"upAxis\":\"Y\",\"counts\":{\"definitions\":3,"
        "\"definitionsWithGeometry\":2,\"placements\":3,\"nodes\":4,\"orgNodes\":1,\"instanced\":2,"
        "\"baked\":1,"
        "\"bakedTriangles\":12,\"uniqueTriangles\":14,\"materials\":3,\"drawCalls\":2,\"defGuids\":"
        "1},"
        "\"coreBox\":[0,0,-25.4,25.4,50.8,0],\"fullBox\":[0,0,-25.4,25.4,50.8,0],"
        "\"placements\":[[1,\"Chair\",\"Furniture\"],[1,\"Chair\",\"\"],[0,\"<loose "
        "geometry>\",\"\"]],"
        "\"nodes\":[[-1,-1,-1,0,\"group "
        "\\\"A\\\"\",\"L\\\\1\"],[0,0,1,254,\"Chair\",\"Furniture\"],"
        "[0,1,1,254,\"Chair\",\"\"],[-1,2,0,0,\"<loose geometry>\",\"\"]],"
        "\"defGuid\":{\"1\":\"{guid-1}\"},"
        "\"layers\":[{\"name\":\"Layer0\",\"hidden\":false},{\"name\":\"Hidden\",\"hidden\":true}],"
        "\"instanceNodes\":[[0,1],[0,1]],\"batchRuns\":[[[2,0,36]]],"
        "\"definitions\":[{\"i\":0,\"name\":\"ROOT_MODEL\",\"tris\":12,\"instances\":1,"
        "\"instancedHere\":0,"
        "\"bbox\":[0,0,0,1,1,1]},{\"i\":1,\"name\":\"Chair\",\"tris\":1,\"instances\":2,"
        "\"instancedHere\":1,"
        "\"bbox\":[0,0,0,1,1,0]}]}");
}

TEST(IndexFile, TextsFromTheFileAreValidUtf8) {
    IndexData d;
    const std::vector<int> slots = {0};
    // C3 opens a two-byte sequence that the bracket cannot finish, so that one byte becomes U+FFFD
    // (EF BF BD) and the bracket survives. The control byte 01 is removed rather than escaped.
    const std::string name = "bad\xC3(", layer = "\x01layer";
    const std::vector<TreeNode> nodes = {{-1, 0, 0, 0, &name, &layer}};
    d.placementSlots = slots;
    d.nodes = nodes;
    std::string j = index_json(d);
    EXPECT_NE(j.find("[0,\"bad\xEF\xBF\xBD(\",\"layer\"]"), std::string::npos) << j;
}

TEST(IndexFile, StreamedPiecesMakeTheWholeDocument) {
    // Enough placements for several pieces of the streamed writer.
    IndexData d;
    const std::string name = "Fixture \"7\"", layer = "Layer0";
    std::vector<int> slots(20000, 1);
    std::vector<TreeNode> nodes;
    // The half steps make odd rows carry a fraction, and the quotes in the name need escaping, so
    // piece boundaries are tried on more than plain integers.
    for (int i = 0; i < 20000; ++i) nodes.push_back({-1, i, 1, 0.5 * i, &name, &layer});
    d.placementSlots = slots;
    d.nodes = nodes;
    std::string joined;
    std::size_t pieces = 0;
    write_index_json(d, [&](std::string_view piece) {
        joined += piece;
        ++pieces;
    });
    // More than two pieces proves that the writer really streams. The comparison after it proves
    // that no byte is lost, doubled or reordered where pieces meet.
    EXPECT_GT(pieces, 2u);
    EXPECT_EQ(joined, index_json(d));
}

TEST(Boxes, TransformedBoxHoldsAllEightCorners) {
    // The matrix is row-major, so x' = -y + 10, y' = x and z' = z + 5. A box of 2 x 1 x 3 then
    // spans 9 to 10, 0 to 2 and 5 to 8. Moving just the two given corners would mix up the minimum
    // and maximum in x.
    const double rot[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};  // 90 degrees about z
    const double t[3] = {10, 0, 5};
    Box6 b = transform_box({0, 0, 0, 2, 1, 3}, rot, t);
    EXPECT_EQ(b, (Box6{9, 0, 5, 10, 2, 8}));
}

TEST(Boxes, SceneFrameIsMillimetresWithYUp) {
    // Scene y is the old z, and scene z is the negated old y. The negation swaps the ends, so the
    // new minimum z comes from the old maximum y: -25.4 * 5. The products are spelled out so that
    // rounding matches exactly.
    EXPECT_EQ(to_scene_frame({1, 2, 3, 4, 5, 6}),
              (Box6{25.4 * 1, 25.4 * 3, -25.4 * 5, 25.4 * 4, 25.4 * 6, -25.4 * 2}));
}

TEST(Boxes, CoreBoxLeavesOutAFarPlacement) {
    std::vector<Box6> boxes;
    // Integer division lays the 200 cubes out as 20 columns and 10 rows, with x centres from 0 to
    // 19. The one far cube widens the full box to 100001 but must not reach the core box.
    for (int i = 0; i < 200; ++i) boxes.push_back(cube_at(i % 20, i / 20, 0));
    boxes.push_back(cube_at(100000, 0, 0));
    ModelBoxes r = model_boxes(boxes);
    EXPECT_EQ(r.full[3], 100001);
    EXPECT_LT(r.core[3], 100);
}

TEST(Boxes, PercentileIndicesFollowTheCount) {
    // 50 boxes: lo is index 0, hi index 48, so the single largest centre on any axis is out.
    std::vector<Box6> boxes;
    for (int i = 0; i < 50; ++i) boxes.push_back(cube_at(i, 0, 0));
    ModelBoxes r = model_boxes(boxes);
    // The cube at 0 lies exactly on the lower bound and is kept, so the bound is inclusive. Its
    // low side is 0 - 1.
    EXPECT_EQ(r.core[0], -1);
    EXPECT_EQ(r.core[3], 49);  // centre 48 plus half size
    // Two boxes: only a box whose centre is the smaller on all axes qualifies.
    r = model_boxes({cube_at(0, 0, 0), cube_at(5, 5, 5)});
    EXPECT_EQ(r.core, cube_at(0, 0, 0));
    // Neither qualifies: the core box is the full box.
    r = model_boxes({cube_at(0, 5, 0), cube_at(5, 0, 0)});
    EXPECT_EQ(r.core, r.full);
    // One box: the core box is that box.
    r = model_boxes({cube_at(3, 4, 5)});
    EXPECT_EQ(r.core, cube_at(3, 4, 5));
}

}  // namespace
}  // namespace velmora
