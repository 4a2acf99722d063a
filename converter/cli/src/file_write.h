// Writing an output file without ever leaving a half-written one in its place.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// A failed write; what() names the path and the system's reason.
struct WriteError : std::runtime_error {
    WriteError(std::filesystem::path p, const std::string& reason)
        : std::runtime_error(p.string() + ": " + reason), path(std::move(p)) {}
    std::filesystem::path path;
};

struct ByteRange {
    const void* data;
    std::size_t size;
};

// Writes the ranges in order to a temporary file in the target's folder, checks every write,
// the flush to disk and the close, then renames it over `path`. On any failure the temporary
// file is removed, an existing file at `path` is left as it was, and WriteError is thrown.
void write_file_atomic(const std::filesystem::path& path, const std::vector<ByteRange>& ranges);

// Receives a file's bytes piece by piece, in order.
using ByteSink = std::function<void(const void* data, std::size_t size)>;

// write_file_atomic for bytes made while they are written: produce(sink) passes them to sink,
// so that a large file is never held whole. Throws WriteError as above; an exception from
// produce removes the temporary file and is rethrown.
void write_file_atomic_streamed(const std::filesystem::path& path,
                                const std::function<void(const ByteSink&)>& produce);

}  // namespace velmora
