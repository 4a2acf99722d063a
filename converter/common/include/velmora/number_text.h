// Numbers as text in the "C" locale's form whatever the process locale: std::to_chars never
// consults LC_NUMERIC, so a comma-decimal locale cannot change a file. Each caller keeps its
// own rule for values that are not finite; these write them as to_chars does ("nan", "inf").
#pragma once

#include <string>

namespace velmora {

// printf("%.*g", precision, v): "%.9g" for the converter's GLB and index numbers, "%.17g"
// for JSON. Throws std::length_error for a precision above 300.
void append_general(std::string& out, double v, int precision);
std::string format_general(double v, int precision);

// printf("%.*f", digits, v). Throws std::length_error for more than 100 digits.
void append_fixed(std::string& out, double v, int digits);
std::string format_fixed(double v, int digits);

}  // namespace velmora
