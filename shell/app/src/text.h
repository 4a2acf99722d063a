// Small text helpers shared by the start-up files.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace velmora::app_text {

inline char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    }
    return true;
}

// An operating-system error as the viewer's messages show it: "No such file or directory (os error
// 2)".
inline std::string os_error_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace velmora::app_text
