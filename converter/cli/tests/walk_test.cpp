/*
 * Runs the placement walk on small models and checks the nodes, placements, slots, counters and
 * messages it leaves behind. Run::walk creates the slots, collects the placements and then adds
 * the root's loose geometry; the ceiling tests call the first two steps themselves. Placement ids
 * follow the order of the walk and slot 0 belongs to the root, so the expected indexes depend on
 * the definition ids and on the order in which a test places instances.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "test_model.h"

namespace velmora {
namespace {

using test::add_def;
using test::add_square;
using test::place;
using test::translation;

// The name or layer of each placement, in placement id order: those of the nodes that hold one.
std::vector<std::string> placement_texts(const Walk& w,
                                         std::string_view (TreeNode::*text)() const) {
    std::vector<std::string> out;
    for (const TreeNode& n : w.nodes)
        if (n.placement >= 0) out.emplace_back((n.*text)());
    return out;
}

// The walk enters A under the root and once more inside itself, then cuts the third occurrence, so
// the self-placement still yields one child node and one extra placement.
TEST(PlacementWalk, RecursiveDefinitionIsCutBelowItsSecondOccurrence) {
    test::Run r;
    Definition& a = add_def(r.model, 1, "A");
    add_square(a);
    place(a, 1, translation({0, 0, 1}));
    place(r.model.root(), 1);
    Walk w = r.walk();
    EXPECT_EQ(w.cyclesCut, 1u);
    ASSERT_EQ(w.nodes.size(), 2u);
    EXPECT_EQ(w.nodes[1].parent, 0);
    EXPECT_EQ(w.nodes[1].placement, 1);
    EXPECT_EQ(w.placementDefs, (std::vector<int>{1, 1}));
}

TEST(PlacementWalk, SameDefinitionOnTwoPathsIsWalkedTwice) {
    test::Run r;
    Definition& leaf = add_def(r.model, 2, "leaf");
    add_square(leaf);
    Definition& group = add_def(r.model, 1, "group");
    place(group, 2);
    place(group, 2);
    // Two groups with two leaves each make 2 * (1 + 2) = 6 nodes, numbered depth first: group 0,
    // leaves 1 and 2, group 3, leaves 4 and 5.
    place(r.model.root(), 1, translation({1, 0, 0}));
    place(r.model.root(), 1, translation({2, 0, 0}));
    Walk w = r.walk();
    EXPECT_EQ(w.cyclesCut, 0u);
    EXPECT_EQ(w.nodes.size(), 6u);
    EXPECT_EQ(w.perSlot[2].size(), 4u);
    // The fourth leaf sits under the second group and inherits its shift; the value 2 is in model
    // units, not converted to millimetres.
    EXPECT_EQ(placement_xf(w, w.perSlot[2][3]).t[0], 2);
    // The group has nothing to draw: its nodes have no placement but their children do.
    EXPECT_EQ(w.nodes[0].placement, -1);
    EXPECT_EQ(w.nodes[0].name(), "group");
    EXPECT_EQ(w.nodes[1].parent, 0);
    EXPECT_EQ(w.nodes[4].parent, 3);
}

TEST(PlacementWalk, HiddenInstanceIsSkippedWithItsLineUnlessKept) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        test::Run r;
        r.options.keepHidden = keep;
        Definition& d = add_def(r.model, 1, "Door");
        add_square(d);
        add_square(d);
        Definition& g = add_def(r.model, 3, "");
        place(g, 1);
        // The hidden line gives the position in millimetres as x, z, -y: {1, 2, 3} becomes 25.4,
        // 76.2, -50.8. The triangle count covers the definition's own faces, so the group shows 0
        // although its child has two squares.
        Instance& ins = place(r.model.root(), 3, translation({1, 2, 3}), "front", "Walls");
        ins.hidden = true;
        Walk w = r.walk();
        // The counter includes flagged instances whether they are kept or not.
        EXPECT_EQ(w.hiddenFlag, 1u);
        if (keep) {
            EXPECT_TRUE(r.direct.empty());
            EXPECT_EQ(w.nodes.size(), 2u);
        } else {
            EXPECT_TRUE(w.nodes.empty());
            EXPECT_EQ(r.direct,
                      (std::vector<std::string>{"[hidden] name=\"front\" def=def_3 layer=\"Walls\" "
                                                "tris=0 pos=25.400,76.200,-50.800\n"}));
        }
    }
}

TEST(PlacementWalk, HiddenLineNamesTheMaterialFreeSlot) {
    test::Run r;
    Definition& d = add_def(r.model, 1, "Door");
    add_square(d);
    Instance& ins = place(r.model.root(), 1);
    ins.hidden = true;
    ins.material_id = 9;
    Walk w = r.walk();
    EXPECT_EQ(r.direct,
              (std::vector<std::string>{
                  "[hidden] name=\"\" def=Door layer=\"\" tris=2 pos=0.000,0.000,-0.000\n"}));
}

TEST(PlacementWalk, HiddenLineNeverPrintsNonFinitePositions) {
    test::Run r;
    add_def(r.model, 1, "x");
    // The finite z of 1 is printed as zero too, so the whole position is replaced and not just the
    // bad values. The minus in -0.000 comes from negating a zero y.
    place(r.model.root(), 1, translation({NAN, INFINITY, 1})).hidden = true;
    Walk w = r.walk();
    EXPECT_EQ(r.direct,
              (std::vector<std::string>{
                  "[hidden] name=\"\" def=x layer=\"\" tris=0 pos=0.000,0.000,-0.000\n"}));
}

TEST(PlacementWalk, LayersAreInheritedAndHiddenLayersSkipSubtrees) {
    test::Run r;
    r.options.keepHidden = true;
    r.model.layers = {Layer{"Off", {0, 0, 0}, true}, Layer{"On", {0, 0, 0}, false}};
    Definition& leaf = add_def(r.model, 2, "leaf");
    add_square(leaf);
    Definition& group = add_def(r.model, 1, "group");
    place(group, 2);                 // inherits
    place(group, 2, {}, "", "Off");  // own hidden layer
    place(r.model.root(), 1, {}, "", "On");
    // The whole group goes with its hidden layer and counts as one skip; its children are not
    // counted again. With the leaf on the hidden layer above, that makes 2, even though keepHidden
    // is set.
    place(r.model.root(), 1, {}, "", "Off");
    place(r.model.root(), 2);  // top level, empty layer: never a hidden-layer skip
    Walk w = r.walk();
    EXPECT_EQ(w.hiddenLayerSkipped, 2u);
    ASSERT_EQ(w.nodes.size(), 3u);
    EXPECT_EQ(w.nodes[1].layer(), "On");
    EXPECT_EQ(placement_texts(w, &TreeNode::layer), (std::vector<std::string>{"On", ""}));
}

TEST(PlacementWalk, InheritedMaterialMakesOneNewSlotPerKey) {
    test::Run r;
    Definition& d = add_def(r.model, 1, "box");
    add_square(d);
    test::add_material(r.model, {7}, "red", {255, 0, 0, 255});
    Instance& a = place(r.model.root(), 1);
    // Set before the next place call, because that call appends to the same instance list and may
    // move its elements.
    a.material_id = 7;
    Instance& b = place(r.model.root(), 1);
    b.material_id = 7;
    place(r.model.root(), 1);
    Walk w = r.walk();
    EXPECT_EQ(w.slotsCreated, 1u);
    ASSERT_EQ(w.defMeshes.size(), 3u);
    // Slot 0 is the root and slot 1 the plain box, so the red variant becomes slot 2 and both red
    // instances share it. The inherited face is counted once for that slot, not once per
    // placement.
    EXPECT_EQ((w.slotMap.at({1, 7})), 2);
    EXPECT_EQ(w.placementDefs, (std::vector<int>{2, 2, 1}));
    EXPECT_EQ(w.geo.facesInherited, 1u);
}

TEST(PlacementWalk, NodesCarryHeightNameAndMissingDefinitions) {
    test::Run r;
    Definition& d = add_def(r.model, 1, "");
    add_square(d);
    place(r.model.root(), 1, translation({0, 0, 10}));
    place(r.model.root(), 1, {}, "named");
    place(r.model.root(), 99, {}, "");  // the model lacks it
    Instance noDef;
    r.model.root().instances.push_back(noDef);  // no definition at all: skipped silently
    Walk w = r.walk();
    ASSERT_EQ(w.nodes.size(), 3u);
    EXPECT_DOUBLE_EQ(w.nodes[0].z, 254.0);
    EXPECT_EQ(w.nodes[0].name(), "def_1");
    EXPECT_EQ(w.nodes[1].name(), "named");
    // An unknown definition still gets a node, with slot and placement -1 and no def_99 fallback
    // name, while an instance without a definition leaves no node at all.
    EXPECT_EQ(w.nodes[2].slot, -1);
    EXPECT_EQ(w.nodes[2].placement, -1);
    EXPECT_EQ(w.nodes[2].name(), "");
    EXPECT_EQ(placement_texts(w, &TreeNode::name), (std::vector<std::string>{"def_1", "named"}));
}

TEST(PlacementWalk, ShearAndDegenerateTransformsAreMarkedNonTrs) {
    test::Run r;
    Definition& d = add_def(r.model, 1, "box");
    add_square(d);
    // This puts 89.9 degrees between two axes: cos(a) is about 0.0017, and even so slight a shear
    // must be marked.
    const double a = (90.0 - 0.1) * M_PI / 180;
    // A mirror with uneven scales still splits into translation, rotation and scale, whereas the
    // zero-length axis in the third case must be marked.
    place(r.model.root(), 1, test::transform({2, 0, 0, 0, 3, 0, 0, 0, -1}));
    place(r.model.root(), 1, test::transform({1, std::cos(a), 0, 0, std::sin(a), 0, 0, 0, 1}));
    place(r.model.root(), 1, test::transform({0, 0, 0, 0, 1, 0, 0, 0, 1}));
    Walk w = r.walk();
    ASSERT_EQ(w.perSlot[1].size(), 3u);
    EXPECT_FALSE(w.perSlot[1][0].nonTRS);
    EXPECT_TRUE(w.perSlot[1][1].nonTRS);
    EXPECT_TRUE(w.perSlot[1][2].nonTRS);
}

TEST(PlacementWalk, NonFiniteWorldTransformGetsNoPlacement) {
    test::Run r;
    Definition& d = add_def(r.model, 1, "box");
    add_square(d);
    place(r.model.root(), 1, translation({NAN, 0, 0}));
    place(r.model.root(), 1, test::transform({1e300, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}));
    Definition& g = add_def(r.model, 2, "big");
    // A scale of 1e300 is finite on its own, and the box placed with it directly gets the one
    // placement. Nested, 1e300 * 1e300 exceeds the range of a double, so the box inside the group
    // has a node but no placement.
    place(g, 1, test::transform({1e300, 0, 0, 0, 1, 0, 0, 0, 1}));
    place(r.model.root(), 2,
          test::transform({1e300, 0, 0, 0, 1, 0, 0, 0, 1}));  // product overflows
    Walk w = r.walk();
    EXPECT_EQ(w.nonFinitePlacements, 2u);
    EXPECT_EQ(w.nodes.size(), 4u);
    EXPECT_EQ(w.nodes[0].placement, -1);
    EXPECT_EQ(w.nodes[0].z, 0);
    EXPECT_EQ(w.placementDefs.size(), 1u);
}

TEST(WalkCeilings, NestingDeeperThanTheCeilingFailsWithAClearMessage) {
    test::Run r;
    r.options.maxDepth = 50;
    // A chain of 60 distinct definitions, each placing the next.
    for (int i = 1; i <= 60; ++i) {
        Definition& d = add_def(r.model, i, "level");
        if (i < 60) place(d, i + 1);
    }
    place(r.model.root(), 1);
    Walk w = r.make();
    create_slots(w);
    try {
        collect_placements(w);
        FAIL() << "no error";
    } catch (const WalkLimitError& e) {
        EXPECT_STREQ(
            e.what(),
            "placement walk stopped: instances nested deeper than 50 levels (definition 51)");
    }
    // The chain is exactly 60 deep: reaching the ceiling is allowed, passing it is not.
    r.options.maxDepth = 60;
    Walk ok = r.make();
    create_slots(ok);
    collect_placements(ok);
    EXPECT_EQ(ok.nodes.size(), 60u);
}

TEST(WalkCeilings, ExponentialExpansionStopsAtTheInstanceCeiling) {
    // Ten copies per level over twelve levels: 10^12 placements from a few kilobytes.
    test::Run r;
    r.options.maxInstances = 100000;
    for (int i = 1; i <= 12; ++i) {
        Definition& d = add_def(r.model, i, "level");
        if (i < 12)
            for (int k = 0; k < 10; ++k) place(d, i + 1, translation({double(k), 0, 0}));
        else
            add_square(d);
    }
    place(r.model.root(), 1);
    // The walk is declared outside the try block so that its nodes can be counted after the throw;
    // the walk stops before adding a node past the limit, which leaves exactly 100000.
    Walk w = r.make();
    create_slots(w);
    try {
        collect_placements(w);
        FAIL() << "no error";
    } catch (const WalkLimitError& e) {
        EXPECT_STREQ(e.what(),
                     "placement walk stopped: more than 100000 instances (components placed inside "
                     "each other too "
                     "often)");
    }
    EXPECT_EQ(w.nodes.size(), 100000u);
}

TEST(LoosePlacement, RootGeometryIsTheLastPlacementAndNode) {
    test::Run r;
    add_square(r.model.root());
    Definition& d = add_def(r.model, 1, "box");
    add_square(d);
    place(r.model.root(), 1);
    // The loose geometry is added after the walk, so it takes id 1 behind the box with id 0; it
    // uses slot 0, has no parent and stores no transform.
    Walk w = r.walk();
    ASSERT_EQ(w.placementDefs, (std::vector<int>{1, 0}));
    EXPECT_EQ(placement_texts(w, &TreeNode::name).back(), "<loose geometry>");
    EXPECT_EQ(placement_texts(w, &TreeNode::layer).back(), "");
    EXPECT_EQ(w.nodes.back().name(), "<loose geometry>");
    EXPECT_EQ(w.nodes.back().placement, 1);
    EXPECT_EQ(w.nodes.back().parent, -1);
    EXPECT_EQ(w.nodeCount, 2u);
    EXPECT_EQ(w.perSlot[0].size(), 1u);
    EXPECT_EQ(w.perSlot[0][0].id, 1);
    EXPECT_EQ(w.perSlot[0][0].transformSize, 0u);
}

TEST(LoosePlacement, LooseEdgesAloneArePlacedWithEdges) {
    for (bool edges : {false, true}) {
        test::Run r;
        r.options.edges = edges;
        Definition& root = r.model.root();
        root.vertices[1] = Vertex{1, 0, 0, 0};
        root.vertices[2] = Vertex{2, 1, 0, 0};
        // An edge without faces counts as something to draw when edges are enabled, so the root
        // gets its placement in the second run alone.
        root.edges[1] = Edge{1, 1, 2};
        Walk w = r.walk();
        EXPECT_EQ(w.placementDefs.size(), edges ? 1u : 0u);
    }
}

TEST(WalkSummary, LinesReportTheCounters) {
    test::Run r;
    r.model.layers = {Layer{"L", {0, 0, 0}, false}};
    Definition& d = add_def(r.model, 1, "box");
    add_square(d);
    std::int64_t h = add_square(d);
    // The face is hidden before the walk reads it. It still counts in the total, which gives 1 of
    // 2 or 50 percent on both the skipped and the kept line, and it adds no triangles.
    d.faces[h].hidden = true;
    place(r.model.root(), 1);
    Walk w = r.walk();
    // Earlier steps may write to the same list, so it is emptied to leave the summary's own lines
    // for the comparison.
    r.lines.clear();
    log_walk_summary(w);
    const std::vector<std::string> want = {
        "placements: 1 (hidden-flag skipped 0, hidden-layer skipped 0, cycles cut 0)",
        "hidden instances: SKIPPED (mac dinh) \u2014 dung --keep-hidden de giu",
        "layers: 1 total, 1 placements with empty layer after inheritance",
        "inherited material: 0 faces dung vat lieu ke thua, 0 to hop",
        "[faces] total: 2",
        "[faces] skipped hidden: 1 (50.00%)",
        "[faces] skipped no-loops: 0 (0.00%)",
        "[faces] skipped triangulate-fail: 0 (0.00%)",
        "[faces] kept (emitted): 1 (50.00%)",
        "[tris] skipped bad-vertex: 0",
        "[faces] faces with holes: 0 total, 0 failed (triangulate empty)",
        "unique geometry: 2 triangles across 1 definitions (1 materials)",
        "uv range: 0.000..1.000, 0.000..1.000",
        "edges: 0 drawn (hidden/soft skipped)",
        "  edge-only definitions: 0",
        "edges: DISABLED (mac dinh)",
    };
    EXPECT_EQ(r.lines, want);
}

}  // namespace
}  // namespace velmora
