// Replacing a file in one step: the bytes go to a temporary file beside the target, are
// written, flushed to disk and closed with every step checked, then renamed over the target.
// A failure removes the temporary file and leaves an existing target untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// What every failure below throws: the message as AtomicWriteMessages makes it, and the
// target that was not written.
struct WriteError : std::runtime_error {
    WriteError(const std::string& message, std::filesystem::path target)
        : std::runtime_error(message), path(std::move(target)) {}
    std::filesystem::path path;
};

// One piece of a file's bytes, not owned.
struct ByteRange {
    const void* data;
    std::size_t size;
};

// Receives a file's bytes piece by piece, in order.
using ByteSink = std::function<void(const void* data, std::size_t size)>;

// Writes the bytes `produce` passes to its sink to `target` atomically, so that a large file
// is never held whole. Missing folders are not created.
// Throws WriteError with open_failed + path when the target is empty or a directory or the
// temporary file cannot be created (missing folder, no permission), write_failed + path when
// a write, the flush to disk or the close fails, replace_failed + path when the rename fails.
// An exception from produce removes the temporary file and passes on unchanged.
void write_file_atomically_streamed(const std::filesystem::path& target,
                                    const std::function<void(const ByteSink&)>& produce,
                                    const AtomicWriteMessages& messages = {});

// The same for bytes already made: one string, one vector, or ranges written in order.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           const AtomicWriteMessages& messages = {});
void write_file_atomically(const std::filesystem::path& target,
                           const std::vector<std::uint8_t>& bytes,
                           const AtomicWriteMessages& messages = {});
void write_file_atomically(const std::filesystem::path& target,
                           const std::vector<ByteRange>& ranges,
                           const AtomicWriteMessages& messages = {});

}  // namespace velmora
