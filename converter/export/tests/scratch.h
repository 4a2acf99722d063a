// Scratch folders and file reading for the export tests. The folder name carries the process
// id, so tests that run at once (and other checkouts' test runs) never share one.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velmora::scratch {

// The temporary folder's "velmora_<name>_<pid>", emptied away: it does not exist on return.
inline std::filesystem::path fresh_path(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("velmora_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    return dir;
}

// As fresh_path, and created.
inline std::filesystem::path fresh_dir(const std::string& name) {
    const std::filesystem::path dir = fresh_path(name);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace velmora::scratch
