/*
 * Replaces a file in one step: bytes go to a temporary neighbour, are flushed and closed, and only
 * then take the target's name. The range version feeds the streamed one, so both share the same
 * checks and cleanup. Errors leave as WriteError after the temporary file is removed.
 */
#include "file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmora {

namespace {

std::string errno_text(const char* what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

}  // namespace

void write_file_atomic(const std::filesystem::path& path, const std::vector<ByteRange>& ranges) {
    write_file_atomic_streamed(path, [&ranges](const ByteSink& sink) {
        for (const ByteRange& r : ranges) sink(r.data, r.size);
    });
}

void write_file_atomic_streamed(const std::filesystem::path& path,
                                const std::function<void(const ByteSink&)>& produce) {
    if (path.empty()) throw WriteError(path, "empty path");
    std::filesystem::path dir = path.parent_path();
    // Same folder as the target, so the rename is atomic and never crosses file systems.
    std::filesystem::path tmp =
        dir / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw WriteError(path, errno_text("open", errno));
    // errno is passed in as a value because close and unlink may change it before the message is
    // built.
    auto fail = [&](const char* what, int err) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        throw WriteError(path, errno_text(what, err));
    };
    const ByteSink sink = [&](const void* data, std::size_t size) {
        const char* p = static_cast<const char*>(data);
        std::size_t left = size;
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        while (left > 0) {
            ssize_t n = ::write(fd, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("write", errno);
            }
            // Zero progress is an error, otherwise the loop could spin forever.
            if (n == 0) fail("write", EIO);
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    };
    try {
        produce(sink);
    } catch (const WriteError&) {
        throw;  // fail() has cleaned up
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) fail("flush", errno);
    int rc = ::close(fd);
    // The descriptor is given up even if close failed, so fail() must not close it again.
    fd = -1;
    if (rc != 0) fail("close", errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) fail("rename", errno);
}

}  // namespace velmora
