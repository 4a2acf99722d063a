// Replacing a file in one step: the bytes go to a temporary file beside the target, are
// written, flushed to disk and closed with every step checked, then renamed over the target.
// A failure removes the temporary file and leaves an existing target untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Message prefixes of the three failures; the target path is appended to each, then the
// system's reason as " (...)" unless with_reason is false.
struct AtomicWriteMessages {
    std::string open_failed = "Failed to open output file: ";
    std::string write_failed = "Failed to write output file: ";
    std::string replace_failed = "Failed to replace output file: ";
    bool with_reason = true;
    // The open failure's text may be documented without the reason, or as open_failed alone.
    bool open_path = true;
    bool open_reason = true;
};

// Writes `bytes` to `target` atomically. Missing folders are not created.
// Throws std::runtime_error with open_failed + path when the temporary file cannot be created
// (missing folder, no permission) or the target is a directory, write_failed + path when a
// write, flush or close fails, replace_failed + path when the rename fails.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           const AtomicWriteMessages& messages = {});
void write_file_atomically(const std::filesystem::path& target,
                           const std::vector<std::uint8_t>& bytes,
                           const AtomicWriteMessages& messages = {});

}  // namespace velmora
