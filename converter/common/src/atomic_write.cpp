/*
 * Carries out the atomic replacement with POSIX calls. Every overload of write_file_atomically
 * ends in write_file_atomically_streamed, which hands the caller a sink that writes straight to
 * the temporary file. Errors leave through fail or fail_open as WriteError, and the TempFile on
 * the stack cleans up while the exception unwinds. The order write, fsync, close, rename must stay
 * as it is.
 */
#include "velmora/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace velmora {
namespace {

// Takes the error number by value, so callers pass errno before building the message can change
// it. An err of 0 adds no reason. With ENOSPC the text ends in the system's wording in brackets.
[[noreturn]] void fail(const std::string& prefix, const std::filesystem::path& target, int err,
                       bool with_reason, bool with_path = true) {
    std::string message = with_path ? prefix + target.string() : prefix;
    if (with_reason && err != 0) message += " (" + std::string(std::strerror(err)) + ")";
    throw WriteError(message, target);
}

// The reason appears only when with_reason and open_reason are both set.
[[noreturn]] void fail_open(const AtomicWriteMessages& m, const std::filesystem::path& target,
                            int err) {
    fail(m.open_failed, target, err, m.with_reason && m.open_reason, m.open_path);
}

// Unique within the process; the pid separates processes writing into one folder. Created
// with O_EXCL, so neither another writer's temporary file nor a link planted under the name
// is ever followed or truncated.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    // Atomic, so threads writing at the same time get different names. For out/a.glb, process 41
    // and the first call, the result is out/.a.glb.tmp-41-0. It stays in the target's folder
    // because rename cannot cross file systems.
    static std::atomic<std::uint64_t> counter{0};
    std::string name = "." + target.filename().string() + ".tmp-" +
                       std::to_string(static_cast<long long>(::getpid())) + "-" +
                       std::to_string(counter.fetch_add(1));
    return target.parent_path() / name;
}

// Closes and unlinks the temporary file unless it was handed over by rename.
struct TempFile {
    std::filesystem::path path;
    int fd = -1;
    bool keep = false;
    // Also runs when an exception passes through, including one from produce. Its own errors are
    // ignored, since a destructor has no way to report them.
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!keep) ::unlink(path.c_str());
    }
};

}  // namespace

void write_file_atomically_streamed(const std::filesystem::path& target,
                                    const std::function<void(const ByteSink&)>& produce,
                                    const AtomicWriteMessages& messages) {
    // No system call has failed yet, so the error number is chosen by hand.
    if (target.empty()) fail_open(messages, target, ENOENT);
    struct stat st {};
    // rename() would replace an empty directory, and fail late on a full one.
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fail_open(messages, target, EISDIR);

    TempFile temp;
    temp.path = temporary_beside(target);
    temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // The name may belong to another writer's file when O_EXCL refuses it, so the destructor must
    // not unlink it.
    if (temp.fd < 0) {
        temp.keep = true;  // nothing was created
        fail_open(messages, target, errno);
    }

    // write may take fewer bytes than asked: if 4 of 10 go out, p moves on by 4 and the loop
    // retries with 6. An empty piece makes no call.
    const ByteSink sink = [&](const void* data, std::size_t size) {
        const char* p = static_cast<const char*>(data);
        std::size_t left = size;
        while (left > 0) {
            ssize_t n = ::write(temp.fd, p, left);
            if (n < 0) {
                // A signal arrived before anything was written, so the same bytes are tried again.
                if (errno == EINTR) continue;
                fail(messages.write_failed, target, errno, messages.with_reason);
            }
            // A write that takes nothing would otherwise be retried for ever.
            if (n == 0) fail(messages.write_failed, target, EIO, messages.with_reason);
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    };
    produce(sink);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(temp.fd) != 0) fail(messages.write_failed, target, errno, messages.with_reason);
    // The descriptor is given up before close, so that a failing close is not followed by a second
    // one in the destructor, which could hit a number already reused by another thread.
    int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0) fail(messages.write_failed, target, errno, messages.with_reason);

    if (::rename(temp.path.c_str(), target.c_str()) != 0)
        fail(messages.replace_failed, target, errno, messages.with_reason);
    // Set only after the rename succeeds; until then the temporary file is still ours to remove.
    temp.keep = true;
}

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           const AtomicWriteMessages& messages) {
    // The view is used only during this call, so the caller's bytes need not outlive it.
    write_file_atomically_streamed(
        target, [bytes](const ByteSink& sink) { sink(bytes.data(), bytes.size()); }, messages);
}

void write_file_atomically(const std::filesystem::path& target,
                           const std::vector<std::uint8_t>& bytes,
                           const AtomicWriteMessages& messages) {
    write_file_atomically(
        target,
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        messages);
}

void write_file_atomically(const std::filesystem::path& target,
                           const std::vector<ByteRange>& ranges,
                           const AtomicWriteMessages& messages) {
    write_file_atomically_streamed(
        target,
        [&ranges](const ByteSink& sink) {
            for (const ByteRange& r : ranges) sink(r.data, r.size);
        },
        messages);
}

}  // namespace velmora
