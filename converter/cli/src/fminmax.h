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

// The same results when b is known not to be NaN (a finite corner, a repaired coordinate):
// this form is one MINSD/MAXSD instruction, without the branches of the NaN test.
template <class T>
inline T fmin_number(T a, T b) {
    return a < b ? a : b;
}

template <class T>
inline T fmax_number(T a, T b) {
    return a > b ? a : b;
}

}  // namespace velmora
