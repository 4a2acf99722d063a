// Double to float for values from the file: a value beyond float range becomes an infinity
// explicitly (the plain conversion is undefined there), so callers can test std::isfinite.
#pragma once

#include <cfloat>
#include <cmath>
#include <limits>

namespace velmora {

inline float narrow(double d) {
    if (std::fabs(d) <= static_cast<double>(FLT_MAX)) return static_cast<float>(d);
    if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

// narrow() of n values when every result is finite (then none was beyond float range: a value
// within it converts to a finite float); false when one would not be, and then out is not
// fully written. One range test per value instead of narrow's tests and a finiteness test.
template <int n>
inline bool narrow_finite(const double* d, float* out) {
    for (int k = 0; k < n; ++k)
        if (!(std::fabs(d[k]) <= static_cast<double>(FLT_MAX))) return false;
    for (int k = 0; k < n; ++k) out[k] = static_cast<float>(d[k]);
    return true;
}

}  // namespace velmora
