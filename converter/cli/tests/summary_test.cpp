/*
 * Checks the text that the summary functions log for a model's materials and texture tiles. Each
 * test opens a Capture before logging, builds a model in memory and compares captured lines by
 * position, so an added or reordered log line shifts the expected indexes.
 */
#include "summary.h"

#include <gtest/gtest.h>

#include "capture.h"
#include "model_builder.h"

namespace velmora {
namespace {

TEST(Summary, TransparencyBucketsAndTheFirstTwentyMaterials) {
    test::Capture cap;
    SkpModel model;
    const double opacities[] = {0.0, 0.1, 0.25, 0.5, 0.74, 0.75, 0.9989, 0.999, 1.0, 1.5};
    // With 25 materials over ten values, the first five opacities occur three times and the last
    // five twice. Below 0.999 that gives 5 * 3 + 2 * 2 = 19, since 0.999 itself is not below it.
    for (int i = 0; i < 25; ++i) {
        test::add_material(model, i + 1, "m" + std::to_string(i), {1, 2, 3, 255}, opacities[i % 10],
                           i == 0 ? std::optional<Bytes>(Bytes(7, 0)) : std::nullopt);
    }
    log_model_summary(model);
    auto lines = test::lines_without_time(cap.out());
    ASSERT_EQ(lines.size(), 8u + 20u);
    EXPECT_EQ(lines[0], "parsed: 0 definitions, 0 layers, 25 materials");
    EXPECT_EQ(lines[1], "materials: 25 total, 1 with texture");
    EXPECT_EQ(lines[3], "[diag]   < 0.999 : 19");
    EXPECT_EQ(lines[4], "[diag]   == 1.0  : 2");
    EXPECT_EQ(lines[5], "[diag]   == 0.0  : 3");
    // 0 and 0.1 -> first; 0.25 -> second; 0.5 and 0.74 -> third; 0.75 and up -> last.
    EXPECT_EQ(lines[6],
              "[diag]   [0.00-0.25): 6   [0.25-0.50): 3   [0.50-0.75): 6   [0.75-1.00]: 10");
    EXPECT_EQ(lines[8], "[diag]   m0, 0.0000, yes, 7 byte(s)");
    EXPECT_EQ(lines[9], "[diag]   m1, 0.1000, no, 0 byte(s)");
    EXPECT_EQ(lines.back(), "[diag]   m19, 1.5000, no, 0 byte(s)");
}

TEST(Summary, TileSizesIgnoreNonPositiveWidthsAndHeights) {
    test::Capture cap;
    SkpModel model;
    // Width and height are judged separately: {0.5, -1} still supplies the smallest width, while
    // its height is ignored and the smallest height is 3. Widths 0.5 and 1.001 make the count of
    // 2; width 0 is left out.
    const std::pair<double, double> tiles[] = {{0, 0}, {0.5, -1}, {24, 12}, {1.001, 3}};
    for (int i = 0; i < 4; ++i) {
        Material m;
        m.name = "t" + std::to_string(i);
        m.texture = Texture{"x.png", tiles[i].first, tiles[i].second,
                            i == 2 ? std::optional<Bytes>(Bytes(5, 0)) : std::nullopt};
        model.materials.push_back(m);
    }
    model.materials.push_back(Material{});  // no texture: not counted
    log_tile_stats(model);
    auto lines = test::lines_without_time(cap.out());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "tile sample: material=\"t2\" w=24.000 h=12.000 data_bytes=5");
    EXPECT_EQ(lines[4],
              "tile sizes: 4 materials, min w=0.500, max w=24.000, min h=3.000, max h=12.000, "
              "w<=1.001: 2");
}

TEST(Summary, NoPositiveTileSizePrintsZeros) {
    test::Capture cap;
    SkpModel model;
    Material m;
    // Without a positive size there is no minimum to find, so it must print as zero.
    m.texture = Texture{"x.png", 0, 0, std::nullopt};
    model.materials.push_back(m);
    log_tile_stats(model);
    EXPECT_EQ(
        test::lines_without_time(cap.out()).back(),
        "tile sizes: 1 materials, min w=0.000, max w=0.000, min h=0.000, max h=0.000, w<=1.001: 0");
}

}  // namespace
}  // namespace velmora
