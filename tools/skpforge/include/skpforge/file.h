// Writing a fixture to disk without ever leaving a half-written file in its place.
#pragma once

#include <filesystem>

#include "skpforge/records.h"

namespace velmora::forge {

// Writes to a temporary file in the same folder, checks write, flush and close, then renames.
// Throws std::runtime_error naming the path when any step fails.
void write_file_atomic(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace velmora::forge
