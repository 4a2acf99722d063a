// 3x3 matrices as nine doubles, row-major (m[3 * r + c] is row r, column c): the linear part
// of a placement and a face's texture matrix. Pure functions; safe on any values.
#pragma once

#include <array>

namespace velmora {

// Determinant, expanded along the first row.
double det3(const double m[9]);

// The cofactor matrix: element (r, c) is (-1)^(r+c) times the minor of m without row r and
// column c. Over det3(m) it is the inverse-transpose (the normal matrix); transposed and
// over det3(m), the inverse.
std::array<double, 9> cofactors3(const double m[9]);

// The inverse-transpose of m into out. False, with out untouched, unless |det3(m)| >= min_det
// (a NaN determinant fails too). The transpose of out is the inverse of m.
bool normal_matrix3(const double m[9], double min_det, double out[9]);

}  // namespace velmora
