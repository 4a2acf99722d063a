/*
 * Splits paths as text and asks the file system about them without throwing. The splitting
 * functions never touch the disk, so they also work for paths that don't exist; the error codes of
 * the checks are dropped on purpose, leaving a plain yes or no.
 */
#include "paths.h"

namespace fs = std::filesystem;

namespace moxilyn {

PathPieces split_path(const fs::path& p) {
    std::string s = p.native();
    const bool absolute = !s.empty() && s.front() == '/';
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    // A trailing "." names the folder before it.
    while (s.size() >= 2 && s.compare(s.size() - 2, 2, "/.") == 0) {
        // Slashes have to be stripped again after each "/.": "/a/b/./" becomes "/a/b/.", then
        // "/a/b", which gives parent "/a" and name "b".
        s.resize(s.size() - 2);
        while (s.size() > 1 && s.back() == '/') s.pop_back();
    }
    PathPieces out;
    if (s.empty() || s == "/" || s == ".") return out;
    const size_t slash = s.rfind('/');
    std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
    std::string parent = slash == std::string::npos ? std::string() : s.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    // For "/a" the text before the slash is empty although the parent is the root; for a bare "a"
    // it stays empty.
    out.parent = parent.empty() && absolute ? fs::path("/") : fs::path(parent);
    if (name != "..") out.name = name;
    return out;
}

std::optional<std::string> stem_of(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    const size_t dot = name->rfind('.');
    // Only the final dot counts: "a.tar.gz" has the stem "a.tar".
    if (dot == std::string::npos || dot == 0) return *name;
    return name->substr(0, dot);
}

std::string extension_of(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

fs::path join(const fs::path& parent, const std::string& name) {
    if (parent.empty()) return fs::path(name);
    return parent / name;
}

bool exists_at(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::status(p, ec));
}

bool is_file_at(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace moxilyn
