/*
 * Plain arithmetic on nine doubles without state; normal_matrix3 combines the other two.
 */
#include "velmora/matrix3.h"

#include <cmath>

namespace velmora {

double det3(const double m[9]) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

std::array<double, 9> cofactors3(const double m[9]) {
    // The (-1)^(r+c) signs are folded into the order of the subtractions.
    return {m[4] * m[8] - m[5] * m[7], m[5] * m[6] - m[3] * m[8], m[3] * m[7] - m[4] * m[6],
            m[2] * m[7] - m[1] * m[8], m[0] * m[8] - m[2] * m[6], m[1] * m[6] - m[0] * m[7],
            m[1] * m[5] - m[2] * m[4], m[2] * m[3] - m[0] * m[5], m[0] * m[4] - m[1] * m[3]};
}

bool normal_matrix3(const double m[9], double min_det, double out[9]) {
    const double d = det3(m);
    if (!(std::fabs(d) >= min_det)) return false;
    const std::array<double, 9> c = cofactors3(m);
    // For diag(2, 3, 4), d is 24 and the diagonal becomes 12/24, 8/24, 6/24.
    for (int i = 0; i < 9; ++i) out[i] = c[i] / d;
    return true;
}

}  // namespace velmora
