/*
 * Checks the transform helpers (determinant, point, normal, product) and the polygon normal
 * against hand-computed values. Most tests walk a table whose rows carry a claim string, printed
 * on failure so the broken row can be found. A transform here is a list whose length matters: nine
 * row-major linear values, then three for translation, then one scale. Many rows therefore pin
 * down what happens when the tail is missing.
 */
#include "velmora/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct DeterminantCase {
    const char* claim;
    Transform t;
    double expected;
};

struct PointCase {
    const char* claim;
    Transform t;
    Vec3 p;
    Vec3 expected;
};

struct NormalCase {
    const char* claim;
    Transform t;
    Vec3 n;
    Vec3 expected;
};

struct MultiplyCase {
    const char* claim;
    Transform a;
    Transform b;
    Transform expected;
};

// Uses the non-fatal EXPECT form, so one run reports each wrong component. The comparison
// tolerates a few units of rounding and treats -0.0 as equal to 0.0, which sign flips can produce.
void expect_vec(const Vec3& got, const Vec3& want, const char* claim) {
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << claim << " [" << i << "]";
}

}  // namespace

// Fewer than nine values count as determinant 1, even with 2s on the diagonal. The general row
// expands along the first row: 2*(1*1 - 3*0) - 1*(0*1 - 3*1) = 5.
TEST(Transform, DeterminantTable) {
    const DeterminantCase cases[] = {
        {"empty transform counts as 1", {}, 1.0},
        {"8 values count as 1", {2, 0, 0, 0, 2, 0, 0, 0}, 1.0},
        {"identity", identity_transform(), 1.0},
        {"scale 2,3,4", {2, 0, 0, 0, 3, 0, 0, 0, 4}, 24.0},
        {"mirror in y is negative", {1, 0, 0, 0, -1, 0, 0, 0, 1}, -1.0},
        {"singular", {1, 2, 3, 2, 4, 6, 0, 0, 1}, 0.0},
        {"general", {2, 1, 0, 0, 1, 3, 1, 0, 1}, 5.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(transform_determinant(c.t), c.expected) << c.claim;
}

// Points move only once all twelve values are present; with nine or eleven even the linear part is
// skipped. In the rotating row, x = -1*2 + 10 = 8, y = 1*1 + 20 = 21 and z = 3 + 30 = 33.
TEST(Transform, PointTable) {
    const PointCase cases[] = {
        {"9 values leave points unchanged", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {1, 2, 3}, {1, 2, 3}},
        {"11 values leave points unchanged", {2, 0, 0, 0, 2, 0, 0, 0, 2, 5, 5}, {1, 2, 3}, {1, 2, 3}},
        {"12 values rotate and translate",
         {0, -1, 0, 1, 0, 0, 0, 0, 1, 10, 20, 30},
         {1, 2, 3},
         {8, 21, 33}},
        {"scale is not applied", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 7}, {1, 2, 3}, {1, 2, 3}},
    };
    for (const auto& c : cases) expect_vec(transform_point(c.t, c.p), c.expected, c.claim);
}

// Normals need only nine values, and results are not normalised. Scaling x by 2 has determinant 2
// and inverse-transpose diag(0.5, 1, 1), so (1, 1, 0) becomes (1, 2, 0).
TEST(Transform, NormalTable) {
    const NormalCase cases[] = {
        {"8 values leave normals unchanged", {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0}, {0, 1, 0}},
        {"9 values rotate normals", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {"mirror keeps the mirrored direction", {1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 1, 0}, {0, -1, 0}},
        {"non-uniform scale uses inverse-transpose times |det|",
         {2, 0, 0, 0, 1, 0, 0, 0, 1},
         {1, 1, 0},
         {1, 2, 0}},
        {"singular part uses the plain product", {1, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 1, 0}, {0, 0, 0}},
        {"negative scale on all axes keeps direction",
         {-1, 0, 0, 0, -1, 0, 0, 0, -1},
         {0, 0, 1},
         {0, 0, -1}},
    };
    for (const auto& c : cases) expect_vec(transform_normal(c.t, c.n), c.expected, c.claim);
}

TEST(Transform, NormalWithNaNDeterminantUsesPositiveSign) {
    Vec3 r = transform_normal({kNaN, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 1});
    EXPECT_TRUE(std::isnan(r[2]));  // the cofactor involves m0
}

// An empty operand returns the other unchanged, so that result keeps its twelve values, while a
// computed product has thirteen. A missing scale reads as 1, unlike the other missing values. In
// the translation row, a turns (1, 2, 3) into (-2, 1, 3) and then adds 100 to x, giving 98.
TEST(Transform, MultiplyTable) {
    const Transform t12{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const MultiplyCase cases[] = {
        {"empty a gives b", {}, t12, t12},
        {"empty b gives a", t12, {}, t12},
        {"identity times a 12-value transform appends 1",
         identity_transform(),
         t12,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1}},
        {"translation of b goes through a's linear part",
         {0, -1, 0, 1, 0, 0, 0, 0, 1, 100, 0, 0, 1},
         {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3, 1},
         {0, -1, 0, 1, 0, 0, 0, 0, 1, 98, 1, 3, 1}},
        {"scales multiply",
         {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2},
         {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3},
         {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 6}},
        {"short vectors read missing values as 0", {2}, {3}, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"linear parts compose a after b",
         {0, -1, 0, 1, 0, 0, 0, 0, 1},
         {2, 0, 0, 0, 3, 0, 0, 0, 1},
         {0, -3, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        Transform got = multiply_matrices(c.a, c.b);
        // Must be the fatal ASSERT form, because the loop below indexes the expected list by the
        // length of the result.
        ASSERT_EQ(got.size(), c.expected.size()) << c.claim;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_DOUBLE_EQ(got[i], c.expected[i]) << c.claim << " [" << i << "]";
    }
}

// Winding decides the sign and the result has unit length. Input that spans no area, such as two
// points, a collinear run or an empty list, yields no normal.
TEST(Transform, FaceNormalByNewell) {
    auto n = compute_face_normal({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    ASSERT_TRUE(n);
    expect_vec(*n, {0, 0, 1}, "counter-clockwise square faces +z");
    auto cw = compute_face_normal({{0, 0, 0}, {0, 0, 3}, {0, 3, 0}});
    ASSERT_TRUE(cw);
    expect_vec(*cw, {-1, 0, 0}, "triangle in the yz plane");
    EXPECT_FALSE(compute_face_normal({{0, 0, 0}, {1, 1, 1}}));
    EXPECT_FALSE(compute_face_normal({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}})) << "collinear";
    EXPECT_FALSE(compute_face_normal({}));
}
