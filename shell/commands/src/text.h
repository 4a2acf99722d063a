// Small text helpers shared by the commands.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace moxilyn {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Invalid sequences replaced by U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view bytes);

// A path as text for messages and results (invalid UTF-8 replaced).
std::string path_text(const std::filesystem::path& p);

// ASCII A-Z lowered, every other byte unchanged.
std::string lower_ascii(std::string_view s);

// The system's message for an errno value followed by " (os error N)".
std::string os_error_text(int err);

}  // namespace moxilyn
