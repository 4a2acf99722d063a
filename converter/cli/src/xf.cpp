/*
 * Builds, multiplies, tests and decomposes the affine transforms that carry a placement from its
 * definition to the world. Stored numbers become an Xf, parents and children are multiplied
 * together, and the result is either applied to points or split into translation, rotation and
 * scale. The split represents the matrix only when xf_non_trs is false, and its floats still need
 * trs_finite, because values that fit a double may not fit a float.
 */
#include "xf.h"

#include <cmath>

#include "narrow.h"
#include "velmora/matrix3.h"

namespace velmora {

Xf xf_from(const std::vector<double>& v) {
    return xf_from(v.data(), v.size());
}

// With fewer than 9 numbers v is never read, so a null pointer with n = 0 gives the identity. With
// 9 to 11 the translation stays 0.
Xf xf_from(const double* v, std::size_t n) {
    Xf x;
    if (n >= 9) {
        for (int i = 0; i < 9; ++i) x.m[i] = v[i];
        if (n >= 12)
            for (int i = 0; i < 3; ++i) x.t[i] = v[9 + i];
    }
    return x;
}

// The translation of b passes through the linear part of a before a's own is added: a scaling by 2
// and moving 10 along x, with b moving 1, gives 2 * 1 + 10 = 12.
Xf xf_mul(const Xf& a, const Xf& b) {
    Xf r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[3 * i + j] =
                a.m[3 * i] * b.m[j] + a.m[3 * i + 1] * b.m[3 + j] + a.m[3 * i + 2] * b.m[6 + j];
        r.t[i] = a.m[3 * i] * b.t[0] + a.m[3 * i + 1] * b.t[1] + a.m[3 * i + 2] * b.t[2] + a.t[i];
    }
    return r;
}

double xf_det(const Xf& x) {
    return det3(x.m);
}

TRS xf_to_trs(const Xf& x) {
    double m[9];
    for (int i = 0; i < 9; ++i) m[i] = x.m[i];
    // The scale of an axis is the length of its column, and column j is m[j], m[3 + j], m[6 + j].
    double s[3];
    for (int j = 0; j < 3; ++j)
        s[j] = std::sqrt(m[j] * m[j] + m[3 + j] * m[3 + j] + m[6 + j] * m[6 + j]);
    // A quaternion cannot hold a mirroring, so the sign goes into the x scale and the x column is
    // turned round. For diag(1, 1, -1) this gives scale (-1, 1, 1) and a half turn about y, whose
    // product is the same matrix.
    if (xf_det(x) < 0) {
        s[0] = -s[0];
        m[0] = -m[0];
        m[3] = -m[3];
        m[6] = -m[6];
    }
    double R[3][3];
    for (int j = 0; j < 3; ++j) {
        // A column shorter than 1e-12 is left undivided, which avoids dividing by zero.
        double len = std::fabs(s[j]);
        for (int r = 0; r < 3; ++r) R[r][j] = len >= 1e-12 ? m[3 * r + j] / len : m[3 * r + j];
    }
    double qx, qy, qz, qw;
    double tr = R[0][0] + R[1][1] + R[2][2];
    // Each branch divides by the S of a component that is large enough: for a true rotation S is
    // at least 2, so the quotients stay accurate.
    if (tr > 0) {
        double S = 2 * std::sqrt(tr + 1);
        qw = S / 4;
        qx = (R[2][1] - R[1][2]) / S;
        qy = (R[0][2] - R[2][0]) / S;
        qz = (R[1][0] - R[0][1]) / S;
    } else if (R[0][0] > R[1][1] && R[0][0] > R[2][2]) {
        double S = 2 * std::sqrt(1 + R[0][0] - R[1][1] - R[2][2]);
        qx = S / 4;
        qy = (R[0][1] + R[1][0]) / S;
        qz = (R[0][2] + R[2][0]) / S;
        qw = (R[2][1] - R[1][2]) / S;
    } else if (R[1][1] > R[2][2]) {
        double S = 2 * std::sqrt(1 + R[1][1] - R[0][0] - R[2][2]);
        qx = (R[0][1] + R[1][0]) / S;
        qy = S / 4;
        qz = (R[1][2] + R[2][1]) / S;
        qw = (R[0][2] - R[2][0]) / S;
    } else {
        double S = 2 * std::sqrt(1 + R[2][2] - R[0][0] - R[1][1]);
        qx = (R[0][2] + R[2][0]) / S;
        qy = (R[1][2] + R[2][1]) / S;
        qz = S / 4;
        qw = (R[1][0] - R[0][1]) / S;
    }
    double n = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
    // A NaN length fails this test and is divided through, so NaN reaches the result for
    // trs_finite to find.
    if (n < 1e-12) {
        qx = qy = qz = 0;
        qw = 1;
    } else {
        qx /= n;
        qy /= n;
        qz /= n;
        qw /= n;
    }
    TRS r;
    for (int i = 0; i < 3; ++i) {
        r.translation[i] = narrow(x.t[i]);
        r.scale[i] = narrow(s[i]);
    }
    r.rotation[0] = narrow(qx);
    r.rotation[1] = narrow(qy);
    r.rotation[2] = narrow(qz);
    r.rotation[3] = narrow(qw);
    return r;
}

std::array<double, 3> xf_apply(const Xf& x, const double p[3]) {
    const double* m = x.m;
    return {m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + x.t[0],
            m[3] * p[0] + m[4] * p[1] + m[5] * p[2] + x.t[1],
            m[6] * p[0] + m[7] * p[1] + m[8] * p[2] + x.t[2]};
}

bool xf_non_trs(const Xf& x) {
    const double* m = x.m;
    // Transposed on purpose: c[j] is column j, the image of axis j.
    const double c[3][3] = {{m[0], m[3], m[6]}, {m[1], m[4], m[7]}, {m[2], m[5], m[8]}};
    double len[3];
    for (int j = 0; j < 3; ++j) {
        len[j] = std::sqrt(c[j][0] * c[j][0] + c[j][1] * c[j][1] + c[j][2] * c[j][2]);
        // A NaN length fails this test too and counts as degenerate.
        if (!(len[j] >= 1e-12)) return true;
    }
    // The lengths are at least 1e-12 here, so the divisor is not zero. Columns (1, 0, 0) and (0.5,
    // 1, 0) give 0.5 / 1.118 = 0.447, a shear.
    auto cosine = [&](int a, int b) {
        return std::fabs(c[a][0] * c[b][0] + c[a][1] * c[b][1] + c[a][2] * c[b][2]) /
               (len[a] * len[b]);
    };
    double worst = std::fmax(cosine(0, 1), std::fmax(cosine(0, 2), cosine(1, 2)));
    // Written as a negated comparison so that a NaN result counts as sheared. fmax passes over a
    // NaN when its other argument is a number, so worst is NaN only if the three cosines are.
    return !(worst <= 1e-6);
}

bool xf_finite(const Xf& x) {
    for (double v : x.m)
        if (!std::isfinite(v)) return false;
    for (double v : x.t)
        if (!std::isfinite(v)) return false;
    return true;
}

// Needed besides xf_finite: a scale of 1e39 is finite as a double but lies beyond the float range.
bool trs_finite(const TRS& r) {
    for (float v : r.translation)
        if (!std::isfinite(v)) return false;
    for (float v : r.rotation)
        if (!std::isfinite(v)) return false;
    for (float v : r.scale)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace velmora
