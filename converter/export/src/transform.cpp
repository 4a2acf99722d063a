/*
 * Applies, combines and inverts the sense of flat transforms: entries 0 to 8 hold a row-major 3x3
 * part, 9 to 11 the translation and 12 the scale slot. Points use the translation, while normals
 * and determinants need the 3x3 part alone.
 */
#include "velmora/transform.h"

#include <cmath>

#include "velmora/matrix3.h"

namespace velmora {

Transform identity_transform() { return {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}; }

double transform_determinant(const Transform& m) {
    if (m.size() < 9) return 1.0;
    return det3(m.data());
}

Vec3 transform_point(const Transform& m, const Vec3& p) {
    if (m.size() < 12) return p;
    const auto [x, y, z] = p;
    return {m[0] * x + m[1] * y + m[2] * z + m[9], m[3] * x + m[4] * y + m[5] * z + m[10],
            m[6] * x + m[7] * y + m[8] * z + m[11]};
}

// Cofactors keep a normal perpendicular under uneven scaling. For a mirror of x they are
// diag(1,-1,-1); the sign of the determinant turns that into diag(-1,1,1), so only x flips.
Vec3 transform_normal(const Transform& m, const Vec3& n) {
    if (m.size() < 9) return n;
    const auto [x, y, z] = n;
    const double d = transform_determinant(m);
    if (d == 0.0) {
        return {m[0] * x + m[1] * y + m[2] * z, m[3] * x + m[4] * y + m[5] * z,
                m[6] * x + m[7] * y + m[8] * z};
    }
    // The library's own form: the sign-corrected cofactors, not divided by det (the length is
    // left to the caller). NaN determinants keep the positive sign.
    const double s = d < 0.0 ? -1.0 : 1.0;
    const std::array<double, 9> c = cofactors3(m.data());
    return {s * (x * c[0] + y * c[1] + z * c[2]), s * (x * c[3] + y * c[4] + z * c[5]),
            s * (x * c[6] + y * c[7] + z * c[8])};
}

// The product applies b first, then a. An empty matrix counts as identity, and the other operand
// is returned without padding.
Transform multiply_matrices(const Transform& a, const Transform& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    auto widen = [](const Transform& t) {
        Transform w(13, 0.0);
        for (std::size_t i = 0; i < t.size() && i < 13; ++i) w[i] = t[i];
        if (t.size() < 13) w[12] = 1.0;
        return w;
    };
    const Transform A = widen(a);
    const Transform B = widen(b);
    Transform out(13, 0.0);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out[3 * r + c] = A[3 * r] * B[c] + A[3 * r + 1] * B[3 + c] + A[3 * r + 2] * B[6 + c];
        out[9 + r] = A[3 * r] * B[9] + A[3 * r + 1] * B[10] + A[3 * r + 2] * B[11] + A[9 + r];
    }
    out[12] = A[12] * B[12];
    return out;
}

// Sums over the closed outline, so concave faces work too. A counter-clockwise unit square in xy
// sums to (0,0,2), twice its area, and yields (0,0,1).
std::optional<Vec3> compute_face_normal(const std::vector<Vec3>& pts) {
    if (pts.size() < 3) return std::nullopt;
    double nx = 0.0, ny = 0.0, nz = 0.0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const Vec3& p = pts[i];
        const Vec3& q = pts[(i + 1) % pts.size()];
        nx += (p[1] - q[1]) * (p[2] + q[2]);
        ny += (p[2] - q[2]) * (p[0] + q[0]);
        nz += (p[0] - q[0]) * (p[1] + q[1]);
    }
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (len < 1e-12) return std::nullopt;
    return Vec3{nx / len, ny / len, nz / len};
}

}  // namespace velmora
