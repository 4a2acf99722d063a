// Placement transforms of the converter library: a vector of doubles holding the 3x3 linear
// part row-major in elements 0..8, the translation (inches) in 9..11 and a carried scale value
// in 12 that no function here applies. Short vectors are accepted; each function says how.
// All functions are pure and never throw (beyond allocation).
#pragma once

#include <array>
#include <optional>
#include <vector>

namespace velmora {

using Transform = std::vector<double>;
using Vec3 = std::array<double, 3>;

// The 13-value identity that scene building starts from.
Transform identity_transform();

// Determinant of the 3x3 part; 1.0 when t has fewer than 9 values.
double transform_determinant(const Transform& t);

// Linear part and translation applied to p; p unchanged when t has fewer than 12 values.
Vec3 transform_point(const Transform& t, const Vec3& p);

// n through the sign-corrected cofactor matrix (|det| times the inverse-transpose), so mirrored
// placements keep outward normals; the plain 3x3 product when det is exactly 0; n unchanged when
// t has fewer than 9 values. Not normalised.
Vec3 transform_normal(const Transform& t, const Vec3& n);

// The transform applying b first, then a. An empty a gives b, an empty b gives a; otherwise
// both are read as 13 values (missing ones 0, a missing 13th 1.0) and the result has 13.
Transform multiply_matrices(const Transform& a, const Transform& b);

// Unit normal of a closed polygon by Newell's method; empty for fewer than 3 points or a
// degenerate polygon (length below 1e-12).
std::optional<Vec3> compute_face_normal(const std::vector<Vec3>& points);

}  // namespace velmora
