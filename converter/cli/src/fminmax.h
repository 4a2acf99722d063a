// std::fmin and std::fmax without a library call: the geometry loops take them per corner,
// and the compiler does not inline them. The results are those of the C library at run time,
// ties of +0 and -0 included (the second argument wins), so the output stays the same.
#pragma once

#include <cmath>

namespace velmora {

template <class T>
inline T fmin_inline(T a, T b) {
    return (std::isnan(b) || a < b) ? a : b;
}

template <class T>
inline T fmax_inline(T a, T b) {
    return (std::isnan(b) || a > b) ? a : b;
}

}  // namespace velmora
