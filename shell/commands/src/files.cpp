// read_text_file, write_text_file, append_text_file, write_binary_file and the log folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "command_set.h"
#include "moxilyn/file_io.h"
#include "moxilyn/text.h"
#include "paths.h"

namespace fs = std::filesystem;

namespace moxilyn {

namespace {

// Lower case because the path is lowered before the comparison. log_path_redirect uses its length,
// 9, as a plain number, so the two must change together.
constexpr std::string_view kBuildFolder = "c:\\build\\";

// Present and non-empty: an empty value counts as unset, so a cleared variable never makes
// the logs folder relative to whatever the working folder happens to be.
std::optional<std::string> non_empty(const HostContext& host, const char* name) {
    // A host without an env lookup behaves as if no variable were set.
    if (!host.env) return std::nullopt;
    auto v = host.env(name);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

}  // namespace

// The first variable with a value decides; HOME gets ".local/state" added, the usual default of
// XDG_STATE_HOME. The folder is only named here, and the writing commands create it.
fs::path logs_folder(const HostContext& host) {
    fs::path base;
    if (auto v = non_empty(host, "APPDATA")) {
        base = *v;
    } else if (auto v = non_empty(host, "XDG_STATE_HOME")) {
        base = *v;
    } else if (auto v = non_empty(host, "HOME")) {
        base = fs::path(*v) / ".local/state";
    } else {
        std::error_code ec;
        base = fs::temp_directory_path(ec);
        // On error the library returns an empty path, which would make the result relative.
        if (ec) base = "/tmp";
    }
    return base / "Quenwick 3D" / "logs";
}

// Any path that is not a log or the build id file below the build folder comes back unchanged,
// letter case included. A redirected one is lowered, and ".." is dropped, not resolved:
// "C:\Build\Sub\..\View.LOG" ends as "sub/view.log" below the logs folder.
fs::path log_path_redirect(const std::string& path, const HostContext& host) {
    const std::string lowered = lower_ascii(path);
    // 13 is the prefix's 9 characters plus the 4 of ".log", so prefix and ending cannot overlap.
    const bool in_build = lowered.size() >= 13 && lowered.compare(0, 9, kBuildFolder) == 0;
    const bool is_log = lowered.size() >= 4 && lowered.compare(lowered.size() - 4, 4, ".log") == 0;
    if (!in_build || !(is_log || lowered == "c:\\build\\build-id.txt")) return fs::path(path);

    // The rest becomes folders below "logs"; "", "." and ".." parts are dropped so the result
    // can never leave the logs folder.
    fs::path out = logs_folder(host);
    const std::string rest = lowered.substr(9);
    size_t start = 0;
    // Once the last part is taken, start becomes rest.size() + 1 and the loop ends. A trailing
    // separator causes one more pass with an empty part, which is dropped.
    while (start <= rest.size()) {
        size_t end = rest.find_first_of("\\/", start);
        if (end == std::string::npos) end = rest.size();
        const std::string part = rest.substr(start, end - start);
        if (!part.empty() && part != "." && part != "..") out /= part;
        start = end + 1;
    }
    return out;
}

CommandResult read_text_file(const std::string& path, const HostContext& host) {
    std::string bytes;
    if (auto err = read_whole_file(log_path_redirect(path, host), bytes)) return fail(*err);
    // The contents become a JSON string, and nlohmann's dump throws on invalid UTF-8 by default.
    if (!is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
    return ok_json(nlohmann::ordered_json(std::move(bytes)));
}

CommandResult write_text_file(const std::string& path, const std::string& contents,
                              const HostContext& host) {
    const fs::path target = log_path_redirect(path, host);
    if (auto err = create_parent_folders(target)) return fail(*err);
    if (auto err = replace_file_contents(target, contents)) return fail(*err);
    return ok_null();
}

// Unlike write_text_file this writes straight into the file, so a failure half-way leaves the part
// already appended. O_APPEND puts each write at the current end, even if another writer has added
// text meanwhile.
CommandResult append_text_file(const std::string& path, const std::string& contents,
                               const HostContext& host) {
    const fs::path target = log_path_redirect(path, host);
    if (auto err = create_parent_folders(target)) return fail(*err);
    const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return fail(os_error_text(errno));
    auto err = write_all(fd, contents);
    const int close_rc = ::close(fd);
    if (err) return fail(*err);
    if (close_rc != 0) return fail(os_error_text(errno));
    return ok_null();
}

// The path is used as given, without the log redirect that the text commands apply.
CommandResult write_binary_file(const std::string& path, const std::vector<uint8_t>& contents) {
    const fs::path target(path);
    if (auto err = create_parent_folders(target)) return fail(*err);
    const std::string_view bytes(reinterpret_cast<const char*>(contents.data()), contents.size());
    if (auto err = replace_file_contents(target, bytes)) return fail(*err);
    return ok_null();
}

}  // namespace moxilyn
