// Checking and cleaning UTF-8 text from files, children and the environment.
#pragma once

#include <string>
#include <string_view>

namespace moxilyn {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. Safe on any bytes.
bool is_valid_utf8(std::string_view bytes);

// Invalid sequences replaced by U+FFFD, one per maximal invalid subpart. Safe on any bytes.
std::string utf8_lossy(std::string_view bytes);

}  // namespace moxilyn
