// check_elevation_outputs, write_new_elevation_file and discard_elevation_file: elevation
// output never overwrites, and a drawing that failed half-way can be taken back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "command_set.h"
#include "moxilyn/file_io.h"
#include "moxilyn/text.h"

namespace moxilyn {

namespace {

// The files write_new_elevation_file created in this process and that are still ours to take
// back: discard_elevation_file removes only these, so the page can never delete anything else.
std::mutex g_created_lock;
std::set<std::string> g_created;

}  // namespace

CommandResult check_elevation_outputs(const std::vector<std::string>& paths) {
    for (const auto& p : paths) {
        struct stat st {};
        // Links are not followed: a dangling link still counts as existing.
        if (::lstat(p.c_str(), &st) == 0) return fail("Không ghi đè tệp đã tồn tại: " + p);
        const int e = errno;
        // A missing file or a missing (or non-folder) folder on the way leaves the path free.
        if (e == ENOENT || e == ENOTDIR) continue;
        return fail("check output " + p + ": " + os_error_text(e));
    }
    return ok_null();
}

CommandResult write_new_elevation_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (auto err = create_parent_folders(path)) return fail(*err);
    // Create-new: a file that appeared after the check is still never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(os_error_text(errno));
    auto err =
        write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (::close(fd) != 0 && !err) err = os_error_text(errno);
    if (err) {
        // The file is ours (created exclusively just now); a half-written one left behind would
        // make every retry of the export refuse to overwrite it.
        ::unlink(path.c_str());
        return fail(*err);
    }
    std::lock_guard lock(g_created_lock);
    g_created.insert(path);
    return ok_null();
}

CommandResult discard_elevation_file(const std::string& path) {
    {
        std::lock_guard lock(g_created_lock);
        if (g_created.erase(path) == 0)
            return fail("not an elevation file written by this viewer: " + path);
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
    return ok_null();
}

}  // namespace moxilyn
