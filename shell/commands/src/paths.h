// Path pieces as the commands use them: the last name component, its parent, stem and
// extension, with the rules the messages rely on ("No parent dir", "No file stem").
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace moxilyn {

struct PathPieces {
    // The folder part; nullopt for an empty path or a bare root. May be empty for a bare name.
    std::optional<std::filesystem::path> parent;
    // The last name component; nullopt when there is none (empty, root, or ending in "..").
    std::optional<std::string> name;
};

PathPieces split_path(const std::filesystem::path& p);

// The name without its extension; a name starting with a dot and holding no other dot is its
// own stem. nullopt when name is nullopt.
std::optional<std::string> stem_of(const std::optional<std::string>& name);

// The part of the name after its final dot; empty when there is none (".bashrc" has none).
std::string extension_of(const std::string& name);

// Anything the file system reports metadata for (links followed); any failure is absence.
bool exists_at(const std::filesystem::path& p);

// A regular file (links followed); any failure is absence.
bool is_file_at(const std::filesystem::path& p);

// Joins like the folder/name rule: an empty parent gives the bare name.
std::filesystem::path join(const std::filesystem::path& parent, const std::string& name);

}  // namespace moxilyn
