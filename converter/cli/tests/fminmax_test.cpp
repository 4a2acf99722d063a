#include "fminmax.h"
#include "narrow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <math.h>

namespace velmora {
namespace {

template <class T>
bool same_bits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Called through volatile pointers: the compiler folds constant arguments with rules of its
// own for signed zeros, the library at run time is what the code used to call.
double (*volatile lib_fmin)(double, double) = ::fmin;
double (*volatile lib_fmax)(double, double) = ::fmax;
float (*volatile lib_fminf)(float, float) = ::fminf;
float (*volatile lib_fmaxf)(float, float) = ::fmaxf;

double library_min(double a, double b) { return lib_fmin(a, b); }
double library_max(double a, double b) { return lib_fmax(a, b); }
float library_min(float a, float b) { return lib_fminf(a, b); }
float library_max(float a, float b) { return lib_fmaxf(a, b); }

template <class T>
void expect_like_library() {
    const T nan = std::numeric_limits<T>::quiet_NaN(), inf = std::numeric_limits<T>::infinity();
    const T values[] = {0, -T(0), 1, -1, T(2.5), T(-1e30), inf, -inf, nan,
                        std::numeric_limits<T>::denorm_min()};
    for (T a : values)
        for (T b : values) {
            EXPECT_TRUE(same_bits(fmin_inline(a, b), library_min(a, b))) << a << " " << b;
            EXPECT_TRUE(same_bits(fmax_inline(a, b), library_max(a, b))) << a << " " << b;
            if (std::isnan(b)) continue;
            EXPECT_TRUE(same_bits(fmin_number(a, b), library_min(a, b))) << a << " " << b;
            EXPECT_TRUE(same_bits(fmax_number(a, b), library_max(a, b))) << a << " " << b;
        }
}

TEST(FminInline, GivesTheLibraryResultSignedZerosAndNaNsIncludedAndWithoutTheNaNTestForNumbers) {
    expect_like_library<double>();
    expect_like_library<float>();
}

// The geometry loops narrow and test positions and texture coordinates in one step: the
// result must be narrow()'s, finite exactly when narrow() gives three finite floats.
TEST(NarrowFinite, AgreesWithNarrowAndTheFinitenessTest) {
    const double big = static_cast<double>(FLT_MAX);
    const double values[] = {0.0, -0.0, 1.5, -2.25e-40, 1e300, -1e300, big, -big,
                             std::nextafter(big, 1e308), big + big * 1e-9,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (double a : values)
        for (double b : values) {
            const double d[3] = {1.0, a, b};
            float got[3];
            const bool finite = narrow_finite<3>(d, got);
            const float want[3] = {narrow(d[0]), narrow(d[1]), narrow(d[2])};
            EXPECT_EQ(finite, std::isfinite(want[0]) && std::isfinite(want[1]) &&
                                  std::isfinite(want[2]))
                << a << " " << b;
            if (finite) {
                EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << a << " " << b;
            }
        }
}

}  // namespace
}  // namespace velmora
