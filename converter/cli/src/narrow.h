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

}  // namespace velmora
