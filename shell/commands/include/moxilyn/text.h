// Small text helpers of the whole shell: the commands, the web-view layer and the start-up.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "moxilyn/utf8.h"

namespace moxilyn {

// A path as text for messages and results (invalid UTF-8 replaced).
std::string path_text(const std::filesystem::path& p);

// ASCII A-Z lowered, every other byte unchanged.
std::string lower_ascii(std::string_view s);

// Equal bytes but for the case of ASCII letters.
bool iequals_ascii(std::string_view a, std::string_view b);

// The system's message for an errno value followed by " (os error N)":
// "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace moxilyn
