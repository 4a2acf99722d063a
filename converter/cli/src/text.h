// Text helpers shared by the converter's writers: number formatting and the escaping of
// names that come from the model file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velmora/utf8.h"  // utf8_clean, which the writers and the log use

namespace velmora {

// "%.9g", locale-independent. Non-finite values are written as 0 so no writer ever emits
// NaN or infinity.
std::string fmtd(double v);

// A name for a JSON string: utf8_clean, then a backslash before every quotation mark and
// backslash. No other escape is needed since control bytes are gone.
std::string json_escape(std::string_view s);
// True when json_escape gives the text back unchanged (printable ASCII, no quote or
// backslash): the common case, which then needs no copy.
bool json_plain(std::string_view s);

// The entries joined with "," and nothing else.
std::string join_commas(const std::vector<std::string>& parts);

}  // namespace velmora
