/*
 * Checks how faces are cut into triangles, both through the 3D entry points and through the 2D ear
 * cutter. Vertices sit in a map from id to position, and a face is a list of id loops whose first
 * is the outline and whose others are holes. Faces of three or four corners are compared by exact
 * ids, since their split is fixed, while larger ones are mostly judged by triangle count, area and
 * winding, which leaves the order of the ears open.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "velmora/triangulate.h"

namespace velmora {
namespace {

// Point i gets the id first + i, so with the default a loop {1, 2, 3, 4} names the points in the
// order they are written.
FlatMap<std::int64_t, Vertex> verts(const std::vector<std::array<double, 3>>& ps, std::int64_t first = 1) {
    FlatMap<std::int64_t, Vertex> m;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        std::int64_t id = first + static_cast<std::int64_t>(i);
        m[id] = {id, ps[i][0], ps[i][1], ps[i][2]};
    }
    return m;
}

// Half the cross product of two edges in x and y: positive when the corners run counter-clockwise
// seen from +z. It ignores z, which is enough because the faces here lie in the plane z = 0.
double signed_area(const FlatMap<std::int64_t, Vertex>& v, const Triangle& t) {
    const Vertex &a = v.at(t[0]), &b = v.at(t[1]), &c = v.at(t[2]);
    return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

// The point is inside when it lies on the same side of the three edges. Both signs are accepted,
// so the winding does not matter, and a point on an edge counts as outside.
bool inside_triangle(const FlatMap<std::int64_t, Vertex>& v, const Triangle& t, double x, double y) {
    const Vertex &a = v.at(t[0]), &b = v.at(t[1]), &c = v.at(t[2]);
    auto s = [&](const Vertex& p, const Vertex& q) { return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x); };
    double d1 = s(a, b), d2 = s(b, c), d3 = s(c, a);
    return (d1 > 0 && d2 > 0 && d3 > 0) || (d1 < 0 && d2 < 0 && d3 < 0);
}

TEST(Triangulate, TrianglesAreTakenAsGivenWithoutLookingUpVertices) {
    FlatMap<std::int64_t, Vertex> none;
    // The map is empty and 7 appears twice, so this passes only if three corners are returned
    // without a lookup or a check for duplicates.
    EXPECT_EQ(triangulate_face_3d(none, {{7, 7, 9}}, {0, 0, 1}), (std::vector<Triangle>{{7, 7, 9}}));
    EXPECT_TRUE(triangulate_face_3d(none, {}, {0, 0, 1}).empty());
}

TEST(Triangulate, ConvexQuadSplitsAlongTheFirstDiagonal) {
    auto v = verts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    EXPECT_EQ(triangulate_face_3d(v, {{1, 2, 3, 4}}, {0, 0, 1}),
              (std::vector<Triangle>{{1, 2, 3}, {1, 3, 4}}));
    // Unknown corners cannot be tested: the first diagonal.
    EXPECT_EQ(triangulate_face_3d({}, {{1, 2, 3, 4}}, {0, 0, 1}),
              (std::vector<Triangle>{{1, 2, 3}, {1, 3, 4}}));
}

TEST(Triangulate, ConcaveQuadSplitsAlongTheDiagonalThatStaysInside) {
    // A dart whose reflex corner is the second id: the first diagonal would run outside.
    auto v = verts({{0, 0, 0}, {1, 0.5, 0}, {2, 0, 0}, {1, 2, 0}});
    // Seen along {1, 0, 0} the dart shrinks to a line, because its points all have z = 0. A split
    // that projected along the normal would fail on that one.
    for (auto normal : {std::array<double, 3>{0, 0, 1}, std::array<double, 3>{0, 0, 0},
                        std::array<double, 3>{1, 0, 0}}) {  // the normal plays no part
        auto t = triangulate_face_3d(v, {{1, 2, 3, 4}}, normal);
        // The cut runs from the reflex corner 2 to corner 4 and gives two triangles of area 0.75.
        // The other diagonal would give signed areas of -0.5 and 2, which the sign test and the
        // sum below both reject.
        ASSERT_EQ(t, (std::vector<Triangle>{{2, 3, 4}, {2, 4, 1}}));
        EXPECT_GT(signed_area(v, t[0]) * signed_area(v, t[1]), 0.0);  // same orientation
        // They cover exactly the dart's area (1.5); the first diagonal would cover 2.5.
        EXPECT_DOUBLE_EQ(std::fabs(signed_area(v, t[0])) + std::fabs(signed_area(v, t[1])), 1.5);
    }
    // Reflex corner at the first id: the first diagonal runs through it and stays.
    auto w = verts({{1, 0.5, 0}, {2, 0, 0}, {1, 2, 0}, {0, 0, 0}});
    EXPECT_EQ(triangulate_face_3d(w, {{1, 2, 3, 4}}, {0, 0, 1}),
              (std::vector<Triangle>{{1, 2, 3}, {1, 3, 4}}));
}

TEST(Triangulate, ClockwiseSquareWithAMidEdgePointGivesThreeCounterClockwiseTriangles) {
    // Point 4 lies halfway between 3 and 5 on the right edge, so the ear {3, 4, 5} would have no
    // area and fail the strict comparison below. The loop runs clockwise, so the result must also
    // be turned to suit the upward normal.
    auto v = verts({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0.5, 0}, {1, 0, 0}});
    auto t = triangulate_face_3d(v, {{1, 2, 3, 4, 5}}, {0, 0, 1});
    ASSERT_EQ(t.size(), 3u);
    for (const Triangle& tri : t) EXPECT_GT(signed_area(v, tri), 0.0);
}

TEST(Triangulate, SquareWithASquareHoleGivesEightTrianglesAroundTheHole) {
    auto v = verts({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}});
    auto t = triangulate_face_3d(v, {{1, 2, 3, 4}, {5, 6, 7, 8}}, {0, 0, 1});
    // With n corners and h holes the count is n + 2h - 2, here 8 + 2 - 2. Both loops are listed
    // counter-clockwise, so a hole need not run against its outline.
    ASSERT_EQ(t.size(), 8u);
    double total = 0;
    for (const Triangle& tri : t) {
        // (2, 2) is the middle of the hole. Together with the area sum of 12 this shows that the
        // ring is covered and the hole left open.
        EXPECT_FALSE(inside_triangle(v, tri, 2, 2));
        total += std::fabs(signed_area(v, tri));
    }
    EXPECT_DOUBLE_EQ(total, 16.0 - 4.0);
}

TEST(Triangulate, DegenerateAndIncompleteFacesGiveNoTriangles) {
    auto line = verts({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    // The line needs more than three points, since a three-corner face would be returned as given.
    EXPECT_TRUE(triangulate_face_3d(line, {{1, 2, 3, 4, 5}}, {0, 0, 1}).empty());
    auto v = verts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 1.5, 0}});
    // One unknown id drops the whole face. A quad with an unknown corner, in contrast, is still
    // split along its first diagonal.
    EXPECT_TRUE(triangulate_face_3d(v, {{1, 2, 3, 99, 5}}, {0, 0, 1}).empty());
    EXPECT_TRUE(triangulate_face_3d(v, {{}, {1, 2, 3}}, {0, 0, 1}).empty());  // no outline
}

TEST(Triangulate, ConvexRingOfAHundredPointsGivesNinetyEightTriangles) {
    std::vector<std::array<double, 3>> ps;
    std::vector<std::int64_t> loop;
    for (int i = 0; i < 100; ++i) {
        double a = 2 * M_PI * i / 100;
        ps.push_back({std::cos(a), std::sin(a), 0});
        loop.push_back(i + 1);
    }
    auto v = verts(ps);
    EXPECT_EQ(triangulate_face_3d(v, {loop}, {0, 0, 1}).size(), 98u);
}

TEST(Triangulate, AZeroNormalIsTreatedAsUp) {
    // Five corners are needed here, because triangles and quads are cut without looking at the
    // normal.
    auto v = verts({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 3, 0}, {0, 2, 0}});
    auto up = triangulate_face_3d(v, {{1, 2, 3, 4, 5}}, {0, 0, 1});
    EXPECT_EQ(triangulate_face_3d(v, {{1, 2, 3, 4, 5}}, {0, 0, 0}), up);
    EXPECT_EQ(up.size(), 3u);
}

TEST(Triangulate, LookupOverloadGivesTheMapResultAndReusesItsOutput) {
    auto v = verts({{0, 0, 0}, {1, 0.5, 0}, {2, 0, 0}, {1, 2, 0}, {4, 0, 0}, {4, 4, 0},
                    {0, 4, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}});
    const std::vector<std::vector<std::vector<std::int64_t>>> faces = {
        {{1, 3, 4}},                  // triangle
        {{1, 2, 3, 4}},               // concave quad
        {{1, 3, 6, 7}},               // convex quad
        {{1, 2, 99, 4}},              // quad with an unknown corner
        {{1, 5, 6, 7}, {8, 9, 10, 11}},  // square with a hole
        {{1, 5, 6, 99, 7}},           // unknown corner: nothing
        {},
    };
    // The lookup pairs an untyped pointer with the function that casts it back, so the two must
    // agree on the map type and the map must outlive the lookup. A null result stands for an
    // unknown id.
    VertexLookup lookup{&v, [](const void* m, std::int64_t id) -> const Vertex* {
                            const auto& vs = *static_cast<const FlatMap<std::int64_t, Vertex>*>(m);
                            auto it = vs.find(id);
                            return it == vs.end() ? nullptr : &it->second;
                        }};
    // The same vector serves each face in turn. The square with a hole leaves eight triangles in
    // it, and the next face yields none, so a missing clear would show there as well.
    std::vector<Triangle> out{{5, 5, 5}};  // stale content is cleared
    for (const auto& loops : faces) {
        triangulate_face_3d(lookup, loops, {0, 0, 1}, out);
        EXPECT_EQ(out, triangulate_face_3d(v, loops, {0, 0, 1})) << loops.size();
    }
}

TEST(Earcut, AreaSignAndEmptyInput) {
    // The third value of a point is the id that appears in the resulting triangles.
    std::vector<EarPoint> ccw{{0, 0, 1}, {1, 0, 2}, {0, 1, 3}};
    EXPECT_DOUBLE_EQ(area(ccw), 0.5);
    EXPECT_DOUBLE_EQ(area({}), 0.0);
    EXPECT_TRUE(earcut_2d({}).empty());
    EXPECT_EQ(earcut_2d({ccw}), (std::vector<Triangle>{{1, 2, 3}}));
    // Three points on a line give nothing here, while the 3D function passes any three corners
    // through.
    std::vector<EarPoint> flat{{0, 0, 1}, {1, 0, 2}, {2, 0, 3}};
    EXPECT_TRUE(earcut_2d({flat}).empty());
}

}  // namespace
}  // namespace velmora
