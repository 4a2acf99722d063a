// Small text helpers shared by the commands.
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

// The system's message for an errno value followed by " (os error N)".
std::string os_error_text(int err);

}  // namespace moxilyn
