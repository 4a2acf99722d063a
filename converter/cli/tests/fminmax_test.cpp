#include "fminmax.h"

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

}  // namespace
}  // namespace velmora
