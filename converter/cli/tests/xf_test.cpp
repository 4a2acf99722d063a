/*
 * Checks the placement functions on Xf, a row-major 3x3 linear part m with a translation t. Most
 * matrices come from make, and the tests share no other state, so they can run in any order. The
 * decomposition into TRS is checked twice: against fixed values, and by multiplying rotation and
 * scale back together through quat_matrix. The rest covers reading value lists, composition,
 * determinants, and the detection of shear and of non-finite values.
 */
#include "xf.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

// Fills m row by row, then t, over a default Xf, which is the identity. Nothing checks the
// lengths, so pass at most nine and three values.
Xf make(std::initializer_list<double> m, std::initializer_list<double> t = {0, 0, 0}) {
    Xf x;
    int i = 0;
    for (double v : m) x.m[i++] = v;
    i = 0;
    for (double v : t) x.t[i++] = v;
    return x;
}

struct TrsCase {
    const char* name;
    Xf x;
    // Quaternion in the order x, y, z, w.
    float rotation[4];
    float scale[3];
};

TEST(XfToTrs, DecomposesRotationScaleAndMirroring) {
    // A mirror is expected as a negative x scale, whichever axis was flipped: diag(1, -1, 1)
    // equals a half turn about z, diag(-1, -1, 1), times the scale (-1, 1, 1). In the turned case
    // the columns are (0, 2, 0), (-2, 0, 0) and (0, 0, 2), each of length 2, and the quaternion
    // holds sin 45 and cos 45 degrees. A zero column gives scale 0 and must not spoil the
    // rotation.
    const TrsCase cases[] = {
        {"identity", Xf{}, {0, 0, 0, 1}, {1, 1, 1}},
        {"mirror x", make({-1, 0, 0, 0, 1, 0, 0, 0, 1}), {0, 0, 0, 1}, {-1, 1, 1}},
        {"mirror y", make({1, 0, 0, 0, -1, 0, 0, 0, 1}), {0, 0, 1, 0}, {-1, 1, 1}},
        {"zero column", make({0, 0, 0, 0, 1, 0, 0, 0, 1}), {0, 0, 0, 1}, {0, 1, 1}},
        {"scale 2 turn 90 about z",
         make({0, -2, 0, 2, 0, 0, 0, 0, 2}),
         {0, 0, 0.70710678f, 0.70710678f},
         {2, 2, 2}},
        {"non-uniform scale", make({2, 0, 0, 0, 3, 0, 0, 0, 4}), {0, 0, 0, 1}, {2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRS r = xf_to_trs(c.x);
        // q and -q are the same rotation, so comparing the components also pins the sign that
        // xf_to_trs picks.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(r.rotation[i], c.rotation[i], 1e-6);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(r.scale[i], c.scale[i]);
    }
}

TEST(XfToTrs, CarriesTranslationAsFloat) {
    TRS r = xf_to_trs(make({1, 0, 0, 0, 1, 0, 0, 0, 1}, {1.5, -2, 1e3}));
    EXPECT_FLOAT_EQ(r.translation[0], 1.5f);
    EXPECT_FLOAT_EQ(r.translation[1], -2.0f);
    EXPECT_FLOAT_EQ(r.translation[2], 1000.0f);
}

// Rotation matrix of a unit quaternion (x, y, z, w).
void quat_matrix(const float q[4], double R[9]) {
    // Widened to double so that the products add no float rounding of their own. For (0, 0,
    // 0.7071, 0.7071) the first row becomes 0, -1, 0: a turn of 90 degrees about z.
    double x = q[0], y = q[1], z = q[2], w = q[3];
    R[0] = 1 - 2 * (y * y + z * z), R[1] = 2 * (x * y - z * w), R[2] = 2 * (x * z + y * w);
    R[3] = 2 * (x * y + z * w), R[4] = 1 - 2 * (x * x + z * z), R[5] = 2 * (y * z - x * w);
    R[6] = 2 * (x * z - y * w), R[7] = 2 * (y * z + x * w), R[8] = 1 - 2 * (x * x + y * y);
}

TEST(XfToTrs, RotationTimesScaleReproducesTheMatrix) {
    // A turn of 30 degrees about (1, 2, 3) with scale (2, 0.5, -3) (mirrored).
    const double a = M_PI / 6, c = std::cos(a), s = std::sin(a);
    // The axis must have length 1 for the rotation formula below; 1 + 4 + 9 = 14 gives the
    // divisor.
    double ux = 1 / std::sqrt(14.0), uy = 2 / std::sqrt(14.0), uz = 3 / std::sqrt(14.0);
    double R[9] = {
        c + ux * ux * (1 - c),      ux * uy * (1 - c) - uz * s, ux * uz * (1 - c) + uy * s,
        uy * ux * (1 - c) + uz * s, c + uy * uy * (1 - c),      uy * uz * (1 - c) - ux * s,
        uz * ux * (1 - c) - uy * s, uz * uy * (1 - c) + ux * s, c + uz * uz * (1 - c)};
    const double sc[3] = {2, 0.5, -3};
    Xf x;
    // Scales column j by sc[j], which is rotation times scale, so the scale acts first. The
    // factors multiply to -3, hence a mirrored matrix.
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 3; ++j) x.m[3 * r + j] = R[3 * r + j] * sc[j];
    TRS t = xf_to_trs(x);
    double Q[9];
    quat_matrix(t.rotation, Q);
    // Only the product is compared: the minus sign may come back on another axis with a different
    // rotation, as "mirror y" shows above.
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(Q[3 * r + j] * t.scale[j], x.m[3 * r + j], 1e-5) << r << "," << j;
}

// Fewer than nine values give the identity, even when eight are present. Nine to eleven give the
// linear part with no translation, so the 5 and 6 of the eleven-value case are dropped. From
// twelve on the translation is read too, and the thirteenth value, 99, has no effect.
TEST(XfFrom, ReadsNineOrTwelveValuesAndIgnoresTheRest) {
    struct Case {
        std::vector<double> v;
        Xf want;
    };
    std::vector<double> twelve = {2, 0, 0, 0, 3, 0, 0, 0, 4, 5, 6, 7, 99};
    const Case cases[] = {
        {{}, Xf{}},
        {{2, 0, 0, 0, 3, 0, 0, 0}, Xf{}},
        {{2, 0, 0, 0, 3, 0, 0, 0, 4}, make({2, 0, 0, 0, 3, 0, 0, 0, 4})},
        {{2, 0, 0, 0, 3, 0, 0, 0, 4, 5, 6}, make({2, 0, 0, 0, 3, 0, 0, 0, 4})},
        {twelve, make({2, 0, 0, 0, 3, 0, 0, 0, 4}, {5, 6, 7})},
    };
    for (const auto& c : cases) {
        Xf x = xf_from(c.v);
        // The values are only copied, so exact equality holds; the list's length names the failing
        // case.
        for (int i = 0; i < 9; ++i) EXPECT_EQ(x.m[i], c.want.m[i]) << c.v.size();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(x.t[i], c.want.t[i]) << c.v.size();
    }
}

TEST(XfMul, AppliesChildFirstThenParent) {
    Xf a = make({0, -1, 0, 1, 0, 0, 0, 0, 1}, {10, 0, 0});  // turn 90 about z, then move
    Xf b = make({2, 0, 0, 0, 1, 0, 0.5, 0, 1}, {1, 2, 3});  // sheared scale
    const double p[3] = {1, -2, 0.25};
    // b takes p to (3, 0, 3.75), and a then turns and moves that to (10, 3, 3.75). The product
    // must give the same in one step; with the factors swapped it would give (25, 3, 9.25).
    auto bp = xf_apply(b, p);
    double q[3] = {bp[0], bp[1], bp[2]};
    auto want = xf_apply(a, q);
    auto got = xf_apply(xf_mul(a, b), p);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(got[i], want[i]);
    // The identity on either side must leave b exactly as it was, translation included.
    Xf ia = xf_mul(Xf{}, b), ai = xf_mul(b, Xf{});
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(ia.m[i], b.m[i]);
        EXPECT_EQ(ai.m[i], b.m[i]);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ia.t[i], b.t[i]);
        EXPECT_EQ(ai.t[i], b.t[i]);
    }
}

// The sign tells a mirrored placement from a plain one, and the size is the volume factor: 2 * 3 *
// 4 = 24.
TEST(XfDet, NegativeForMirrorsZeroForFlat) {
    EXPECT_EQ(xf_det(Xf{}), 1);
    EXPECT_EQ(xf_det(make({-1, 0, 0, 0, 1, 0, 0, 0, 1})), -1);
    EXPECT_EQ(xf_det(make({0, 0, 0, 0, 1, 0, 0, 0, 1})), 0);
    EXPECT_EQ(xf_det(make({2, 0, 0, 0, 3, 0, 0, 0, 4})), 24);
}

TEST(XfNonTrs, TrueOnlyForShearOrDegenerateAxes) {
    // Both columns have length 1 and their dot product is cos 89.9 degrees, about 0.0017, so even
    // a tenth of a degree off square must count as shear. A mirror with square axes does not.
    const double a = (90.0 - 0.1) * M_PI / 180;  // columns meeting at 89.9 degrees
    struct Case {
        const char* name;
        Xf x;
        bool want;
    } cases[] = {
        {"identity", Xf{}, false},
        {"scale 2,3,-1", make({2, 0, 0, 0, 3, 0, 0, 0, -1}), false},
        {"rotated and scaled", make({0, -2, 0, 2, 0, 0, 0, 0, 5}), false},
        {"columns at 89.9 degrees", make({1, std::cos(a), 0, 0, std::sin(a), 0, 0, 0, 1}), true},
        {"zero column", make({0, 0, 0, 0, 1, 0, 0, 0, 1}), true},
        {"NaN", make({NAN, 0, 0, 0, 1, 0, 0, 0, 1}), true},
    };
    for (const auto& c : cases) EXPECT_EQ(xf_non_trs(c.x), c.want) << c.name;
}

// One bad value in the translation, the matrix or a TRS scale is enough to fail; the default Xf
// and TRS pass.
TEST(XfFinite, RejectsAnyNonFiniteValue) {
    EXPECT_TRUE(xf_finite(Xf{}));
    EXPECT_FALSE(xf_finite(make({1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, INFINITY, 0})));
    EXPECT_FALSE(xf_finite(make({1, 0, NAN, 0, 1, 0, 0, 0, 1})));
    TRS r;
    EXPECT_TRUE(trs_finite(r));
    r.scale[2] = INFINITY;
    EXPECT_FALSE(trs_finite(r));
}

}  // namespace
}  // namespace velmora
