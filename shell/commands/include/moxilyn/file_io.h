// File operations behind the file commands (and the headless elevation note); each answers
// nullopt or the error text.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace moxilyn {

// Writes all bytes; an interrupted write is repeated, a write that accepts nothing gives
// "failed to write whole buffer". Bytes already written stay.
std::optional<std::string> write_all(int fd, std::string_view bytes);

// Creates the path's parent with every missing folder above it, when the parent is not empty.
std::optional<std::string> create_parent_folders(const std::filesystem::path& path);

// Where a replacement of a path lands: a link is followed to the file it names (a dangling one
// is replaced itself); `mode` holds an existing file's permission bits, for the new file to keep.
struct ReplaceTarget {
    std::filesystem::path path;
    std::optional<mode_t> mode;  // nullopt when no file is there yet
};

// Resolves `path` into `out`; a folder is refused ("Is a directory").
std::optional<std::string> resolve_replace_target(const std::filesystem::path& path,
                                                  ReplaceTarget& out);

// A hidden name beside `target` for a file that is renamed over it once whole:
// "." + its name + `suffix`, in its folder.
std::filesystem::path hidden_path_beside(const std::filesystem::path& target,
                                         const std::string& suffix);

// Replaces the file's contents through a temporary file in the same folder, synced to the disk
// before the rename: a failure leaves the old file (or no file) in place, never a half-written
// one. A link is
// followed, so the file it names is replaced; an existing file's permissions are kept.
std::optional<std::string> replace_file_contents(const std::filesystem::path& path,
                                                 std::string_view bytes);

std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::string& out);

}  // namespace moxilyn
