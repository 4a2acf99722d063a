// Affine transforms of placements: 3x3 linear part plus translation, double precision,
// model units (inches, z up). Pure functions; nothing allocates.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace velmora {

// p' = M p + t with M row-major: m[3r + c] is row r, column c. The same layout as the first
// twelve values of an instance's stored transform.
struct Xf {
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double t[3] = {0, 0, 0};
};

// Decomposed form for EXT_mesh_gpu_instancing: rotation is x, y, z, w; scale[0] is negative
// for a mirroring transform.
struct TRS {
    float translation[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    float scale[3] = {1, 1, 1};
};

// Identity, then v[0..8] when v has at least 9 values, then v[9..11] when it has at least 12.
// Later values are ignored. Safe on any vector.
Xf xf_from(const std::vector<double>& v);
// The same from n numbers at v.
Xf xf_from(const double* v, std::size_t n);

// Applies b first, then a (a is the parent).
Xf xf_mul(const Xf& a, const Xf& b);

// Determinant of the linear part.
double xf_det(const Xf& x);

// Translation, rotation and scale of x; exact only when the linear part is a rotation times a
// per-axis scale (see xf_non_trs). May hold NaN for degenerate input; callers check.
TRS xf_to_trs(const Xf& x);

// M p + t; inline, as the baking loops take it per corner.
inline std::array<double, 3> xf_apply(const Xf& x, const double p[3]) {
    const double* m = x.m;
    return {m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + x.t[0],
            m[3] * p[0] + m[4] * p[1] + m[5] * p[2] + x.t[1],
            m[6] * p[0] + m[7] * p[1] + m[8] * p[2] + x.t[2]};
}

// True when a column is shorter than 1e-12 or two columns are not orthogonal (the largest
// |cos| between columns above 1e-6). Mirroring and non-uniform scale alone give false.
bool xf_non_trs(const Xf& x);

// All twelve values finite.
bool xf_finite(const Xf& x);

// All ten values finite.
bool trs_finite(const TRS& r);

}  // namespace velmora
