/*
 * Builds small instance trees and checks the tree probe's report on them. A helper makes a fresh
 * walk from the test's Run and goes straight to the report, without creating slots or collecting
 * placements first. The first test compares the whole report; later ones look for exact lines or
 * count lines by prefix, so spacing and punctuation in the expected strings matter.
 */
#include "treeprobe.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_model.h"

namespace velmora {
namespace {

using test::add_def;
using test::add_square;
using test::place;
using test::translation;

std::vector<std::string> probe(test::Run& r) {
    // The Run must outlive the walk, since the sinks it hands over write back into it.
    Walk w = r.make();
    return tree_probe_report(w);
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Searching with rfind at position 0 matches at the start of a line alone, so counting the
// indented CHILD lines does not pick up ROOT-CHILD lines.
std::size_t count_prefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// The greatest depth stays at -1 when no instance is visited. Definitions 1 and 2 share a guid,
// which gives two non-empty guids but one distinct.
TEST(TreeProbe, ModelWithoutInstancesReportsZerosAndTheGuids) {
    test::Run r;
    add_def(r.model, 1, "a", "GUID1");
    add_def(r.model, 2, "b", "GUID1");
    add_def(r.model, 3, "c");
    const std::vector<std::string> want = {
        "[treeprobe] do sau LON NHAT = -1",
        "[treeprobe] instance co hinh hoc rieng (ownFaces>0)        : 0",
        "[treeprobe] instance NHOM TO CHUC THUAN TUY (ownFaces==0 && childIns>0) : 0",
        "[treeprobe] instance rong (ownFaces==0 && childIns==0)     : 0",
        "[treeprobe] tong instance duyet duoc                       : 0",
        "[treeprobe] instance CO ten rieng (ins.name khong rong)  : 0",
        "[treeprobe] instance KHONG ten -> phai muon ten dinh nghia: 0",
        "[treeprobe] dinh nghia co guid khong rong: 2 / 3",
        "[treeprobe] so guid KHAC NHAU: 1",
        "[treeprobe] instance co properties khong rong: 0",
        "[treeprobe] tong so cap key/value: 0",
        "[treeprobe] cac KEY khac nhau (toi da 40, kem so lan xuat hien):",
    };
    EXPECT_EQ(probe(r), want);
}

TEST(TreeProbe, OneBranchWithThreeEmptyChildren) {
    test::Run r;
    add_def(r.model, 2, "leaf");
    Definition& d = add_def(r.model, 1, "Table");
    add_square(d);
    // Heights add up down the tree and are printed in millimetres: the table is at 10 * 25.4 = 254
    // and a leg at (10 + 20) * 25.4 = 762. The subtree count of 4 includes the table itself.
    for (int i = 0; i < 3; ++i) place(d, 2, translation({0, 0, 20}), "leg");
    place(r.model.root(), 1, translation({0, 0, 10}), "t1", "Furniture");
    auto lines = probe(r);
    EXPECT_TRUE(has(lines, "[treeprobe] depth 0: 1 instance"));
    EXPECT_TRUE(has(lines, "[treeprobe] depth 1: 3 instance"));
    EXPECT_TRUE(has(lines, "[treeprobe] do sau LON NHAT = 1"));
    EXPECT_TRUE(has(lines, "[treeprobe] instance co hinh hoc rieng (ownFaces>0)        : 1"));
    EXPECT_TRUE(has(lines, "[treeprobe] instance rong (ownFaces==0 && childIns==0)     : 3"));
    EXPECT_TRUE(
        has(lines,
            "[treeprobe] ROOT-CHILD name=\"t1\" def=\"Table\" layer=\"Furniture\" ownFaces=1 "
            "childIns=3 subtreeIns=4 z=254..762 mm"));
    EXPECT_EQ(count_prefix(lines, "[treeprobe]   CHILD"), 0u);  // below the 1000 mark
    EXPECT_TRUE(has(lines, "[treeprobe] ZBIN 0 .. 3000 mm : 4"));
    EXPECT_TRUE(has(lines, "[treeprobe] PATH SAU: t1 / leg"));
    EXPECT_EQ(count_prefix(lines, "[treeprobe] PATH SAU: "), 4u);
}

TEST(TreeProbe, ChildLinesCarryTheirHeightsAndBranchBlocksStartAt1000) {
    for (int children : {999, 1000}) {
        SCOPED_TRACE(children);
        test::Run r;
        add_def(r.model, 2, "leaf");
        Definition& g = add_def(r.model, 1, "Group");
        // One child fewer than the target is placed because the branch counts itself: 999 leaves
        // plus the group make 1000. Sixty child lines are then listed and 999 - 60 = 939 remain.
        for (int i = 0; i < children - 1; ++i) place(g, 2, translation({0, 0, 10}));
        place(r.model.root(), 1, translation({0, 0, 10}), "big");
        auto lines = probe(r);
        const bool block = has(lines, "[treeprobe] === NHANH \"big\" (subtreeIns=1000) ===");
        EXPECT_EQ(block, children == 1000);
        if (block) {
            EXPECT_TRUE(
                has(lines,
                    "[treeprobe]   CHILD name=\"\" def=\"leaf\" layer=\"\" ownFaces=0 childIns=0 "
                    "subtreeIns=1 z=508..508 mm dz=0"));
            EXPECT_EQ(count_prefix(lines, "[treeprobe]   CHILD"), 60u);
            EXPECT_TRUE(has(lines, "[treeprobe] ... (con 939 con nua)"));
        }
    }
}

TEST(TreeProbe, NegativeHeightFallsInTheBinBelowZero) {
    test::Run r;
    add_def(r.model, 1, "x");
    // This is -1 mm. The bin index has to round down, because cutting -1 / 3000 towards zero would
    // put it in the bin 0 .. 3000.
    place(r.model.root(), 1, translation({0, 0, -1 / 25.4}));
    auto lines = probe(r);
    EXPECT_TRUE(has(lines, "[treeprobe] ZBIN -3000 .. 0 mm : 1"));
}

TEST(TreeProbe, RecursiveDefinitionIsCountedOnceBelowItself) {
    test::Run r;
    Definition& d = add_def(r.model, 1, "self");
    // The definition holds itself, so an unguarded walk would not end. The outer and inner
    // instances are counted and the next one down is cut.
    place(d, 1, {}, "inner");
    place(r.model.root(), 1, {}, "outer");
    auto lines = probe(r);
    EXPECT_TRUE(has(lines, "[treeprobe] tong instance duyet duoc                       : 2"));
    EXPECT_TRUE(has(lines, "[treeprobe] depth 1: 1 instance"));
    EXPECT_TRUE(has(lines, "[treeprobe] PATH SAU: outer / inner"));
}

TEST(TreeProbe, HiddenInstancesNeedKeepHiddenAndHiddenLayersAreAlwaysSkipped) {
    for (bool keep : {false, true}) {
        test::Run r;
        r.options.keepHidden = keep;
        r.model.layers = {Layer{"Off", {0, 0, 0}, true}};
        add_def(r.model, 1, "x");
        // Of the three placements, the flagged one depends on keepHidden; the one on the hidden
        // layer and the one with an unknown definition stay out in both runs.
        place(r.model.root(), 1).hidden = true;
        place(r.model.root(), 1, {}, "", "Off");
        place(r.model.root(), 7);  // no such definition
        auto lines = probe(r);
        EXPECT_TRUE(has(
            lines, std::string("[treeprobe] tong instance duyet duoc                       : ") +
                       (keep ? "1" : "0")));
    }
}

TEST(TreeProbe, PropertiesGiveKeysAndAtMostTenExamples) {
    test::Run r;
    add_def(r.model, 1, "x");
    for (int i = 0; i < 11; ++i) {
        Instance& ins = place(r.model.root(), 1, {}, "n\"" + std::to_string(i));
        // The value ends in a backslash and a newline; the report doubles the backslash and drops
        // the newline.
        ins.properties["k" + std::to_string(i)] = "v\\\n";
    }
    // These 31 keys join k0 to k10 for 42 distinct keys, which is over the 40 the report lists.
    for (int k = 0; k < 31; ++k)
        r.model.root().instances[0].properties["z" + std::to_string(100 + k)] = "";
    auto lines = probe(r);
    EXPECT_EQ(count_prefix(lines, "[treeprobe] 10 vi du dau tien: "), 10u);
    EXPECT_TRUE(has(
        lines, "[treeprobe] 10 vi du dau tien: instance \"n\\\"0\" key=\"k0\" value=\"v\\\\\""));
    EXPECT_TRUE(has(lines, "[treeprobe] tong so cap key/value: 42"));
    EXPECT_TRUE(has(lines, "[treeprobe] instance co properties khong rong: 11"));
    EXPECT_EQ(count_prefix(lines, "[treeprobe]   \""), 40u);  // 42 keys, 40 listed
    EXPECT_TRUE(has(lines, "[treeprobe]   \"k0\" x1"));
}

TEST(TreeProbe, MoreThan200BranchesShowTheRemainder) {
    test::Run r;
    add_def(r.model, 1, "");
    // Neither the instances nor their definition have a name, so the path falls back to the
    // definition id, as def_1.
    for (int i = 0; i < 203; ++i) place(r.model.root(), 1);
    auto lines = probe(r);
    EXPECT_EQ(count_prefix(lines, "[treeprobe] ROOT-CHILD"), 200u);
    EXPECT_TRUE(has(lines, "[treeprobe] ... (con 3 dong nua)"));
    EXPECT_TRUE(has(lines, "[treeprobe] PATH SAU: def_1"));
    EXPECT_TRUE(has(lines, "[treeprobe] instance KHONG ten -> phai muon ten dinh nghia: 203"));
}

TEST(TreeProbe, DeepNestingHitsTheCeilingWithoutRecursion) {
    test::Run r;
    const int depth = 3000;  // beyond the default ceiling
    for (int i = 1; i <= depth; ++i) {
        Definition& d = add_def(r.model, i, "level");
        if (i < depth) place(d, i + 1);
    }
    place(r.model.root(), 1);
    // The ceiling equals the number of levels and still passes; depth counts from 0, so the
    // deepest is 2999.
    r.options.maxDepth = depth;
    auto lines = probe(r);
    EXPECT_TRUE(has(lines, "[treeprobe] do sau LON NHAT = 2999"));
    r.options.maxDepth = 100;
    Walk w = r.make();
    EXPECT_THROW(tree_probe_report(w), WalkLimitError);
}

}  // namespace
}  // namespace velmora
