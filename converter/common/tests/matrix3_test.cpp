/*
 * Checks the determinant, cofactors and normal matrix of 3x3 matrices held row by row in nine
 * doubles. Invertible cases are tested through the identity that defines the normal matrix, so the
 * table needs no expected inverses. Matrices that must be refused are tested for an untouched
 * output.
 */
#include "velmora/matrix3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Case {
    const char* claim;
    double m[9];
    double det;
};

const Case kCases[] = {
    {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1},
    {"scale", {2, 0, 0, 0, 3, 0, 0, 0, 4}, 24},
    {"mirror in x", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, -1},
    {"rotation about z by 90 degrees with a shift row", {0, -1, 0, 1, 0, 0, 0, 0, 1}, 1},
    {"general", {2, 1, 0, 0, 1, 3, 1, 0, 1}, 5},
};

TEST(Matrix3, TheNormalMatrixTransposedTimesTheMatrixIsTheIdentity) {
    for (const Case& c : kCases) {
        EXPECT_DOUBLE_EQ(velmora::det3(c.m), c.det) << c.claim;
        double n[9];
        ASSERT_TRUE(velmora::normal_matrix3(c.m, 1e-12, n)) << c.claim;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) {
                // (n^T m)[r][k] = sum_j n[j][r] m[j][k]
                double v = 0;
                for (int j = 0; j < 3; ++j) v += n[3 * j + r] * c.m[3 * j + k];
                EXPECT_NEAR(v, r == k ? 1.0 : 0.0, 1e-12) << c.claim << " " << r << k;
            }
        // The normal matrix is the cofactors over the determinant, with no transposing: for
        // "scale" the first element is 3 * 4 / 24 = 0.5, and 0.5 * 2 gives the 1 expected above.
        const auto cof = velmora::cofactors3(c.m);
        for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(cof[i] / c.det, n[i]) << c.claim;
    }
}

TEST(Matrix3, ASingularOrNanMatrixHasNoNormalMatrixAndLeavesTheOutputAlone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double flat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
    const double tiny[9] = {1e-5, 0, 0, 0, 1e-5, 0, 0, 0, 1e-5};  // det 1e-15
    // The determinant becomes NaN, and every ordering comparison with NaN is false, so a plain
    // "smaller than the threshold" test would let it pass.
    const double bad[9] = {nan, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const double* m : {flat, tiny, bad}) {
        // The sevens would show even a partial write before the refusal.
        double n[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
        EXPECT_FALSE(velmora::normal_matrix3(m, 1e-12, n));
        for (double v : n) EXPECT_EQ(v, 7);
    }
    double n[9];
    EXPECT_TRUE(velmora::normal_matrix3(tiny, 1e-18, n));  // the threshold is the caller's
}

}  // namespace
