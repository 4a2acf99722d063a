/*
 * Reads and writes whole files through POSIX calls, answering nullopt on success and the error
 * text on failure. A replacement first resolves the target, then fills a hidden file in the same
 * folder and renames it over the target, so the old contents stay until the new ones are complete.
 * Only when the folder refuses new files is an existing target overwritten in place. Replacing
 * does not create folders, so callers run create_parent_folders first.
 */
#include "moxilyn/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "moxilyn/text.h"
#include "paths.h"

namespace fs = std::filesystem;

namespace moxilyn {

// One write may take only part of the bytes: if 4 of 10 are accepted, the loop goes on with the
// other 6. A result of 0 is an error, since retrying it could loop forever. The descriptor stays
// open for the caller to close.
std::optional<std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error_text(errno);
        }
        if (n == 0) return std::string("failed to write whole buffer");
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return std::nullopt;
}

std::optional<std::string> create_parent_folders(const fs::path& path) {
    const fs::path parent = path.parent_path();
    if (parent.empty()) return std::nullopt;
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return os_error_text(ec.value());
    return std::nullopt;
}

// Following a link here makes the later rename replace the file it points to and keep the link. An
// unset mode tells the caller that no file exists yet; a folder is refused before anything is
// written.
std::optional<std::string> resolve_replace_target(const fs::path& path, ReplaceTarget& out) {
    out = ReplaceTarget{path, std::nullopt};
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    bool existed = true;
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path resolved = fs::canonical(path, ec);
        if (!ec) out.path = resolved;
        existed = ::stat(out.path.c_str(), &st) == 0;
    }
    if (!existed) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return os_error_text(EISDIR);
    // Drops the file type and keeps the permission bits: 0100644 becomes 0644.
    out.mode = st.st_mode & 07777;
    return std::nullopt;
}

// For "a.txt" and ".tmp-7-0" the result is ".a.txt.tmp-7-0". It must share the target's folder
// because rename cannot cross file systems.
fs::path hidden_path_beside(const fs::path& target, const std::string& suffix) {
    const PathPieces pieces = split_path(target);
    return join(pieces.parent.value_or(fs::path()), "." + pieces.name.value_or("file") + suffix);
}

std::optional<std::string> replace_file_contents(const fs::path& path, std::string_view bytes) {
    ReplaceTarget resolved;
    if (auto err = resolve_replace_target(path, resolved)) return err;
    const fs::path& target = resolved.path;
    const bool existed = resolved.mode.has_value();

    // The process id keeps two processes apart and the atomic counter keeps threads of one process
    // apart.
    static std::atomic<unsigned> counter{0};
    const fs::path temp = hidden_path_beside(
        target, ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EACCES || errno == EPERM) && existed) {
        // A folder that refuses new files may still hold a writable file: write it in place.
        const int in_place = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (in_place < 0) return os_error_text(errno);
        auto err = write_all(in_place, bytes);
        if (!err && ::fsync(in_place) != 0) err = os_error_text(errno);
        if (::close(in_place) != 0 && !err) err = os_error_text(errno);
        return err;
    }
    if (fd < 0) return os_error_text(errno);
    auto err = write_all(fd, bytes);
    // The umask was applied when the hidden file was created, so an existing file's mode is set
    // again explicitly; a new file keeps 0666 less the umask.
    if (!err && existed && ::fchmod(fd, *resolved.mode) != 0) err = os_error_text(errno);
    // The data is on the disk before the rename makes it the file: a crash in between leaves
    // the old contents, never a renamed file whose blocks were not written yet.
    if (!err && ::fsync(fd) != 0) err = os_error_text(errno);
    if (::close(fd) != 0 && !err) err = os_error_text(errno);
    if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = os_error_text(errno);
    if (err) ::unlink(temp.c_str());
    return err;
}

// Bytes are appended to out, so callers pass it empty; after a read error it still holds what
// arrived before.
std::optional<std::string> read_whole_file(const fs::path& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error_text(errno);
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) break;
        if (errno == EINTR) continue;
        // Saved first because close may change errno.
        const int e = errno;
        ::close(fd);
        return os_error_text(e);
    }
    ::close(fd);
    return std::nullopt;
}

}  // namespace moxilyn
