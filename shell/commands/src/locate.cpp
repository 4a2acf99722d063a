/*
 * Finds the converter, Node and the elevation runner on disk for the commands that start them. A
 * lookup works on a HostContext, which lets a caller replace the real process surroundings, and
 * the overloads without arguments build that context anew at each call. An environment override
 * comes first, then the places beside the running program, then a last resort. The lookups differ
 * in how they treat an override that points nowhere, so they can't be merged without changing
 * results.
 */
#include "moxilyn/locate.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "moxilyn/text.h"
#include "paths.h"

namespace fs = std::filesystem;

namespace moxilyn {

namespace {

std::optional<fs::path> running_program_dir() {
    std::error_code ec;
    // The link leads to the executable itself, so the folder is right even when the program was
    // started through a symbolic link or a relative path.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

}  // namespace

std::optional<std::string> process_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

HostContext current_host() {
    HostContext h;
    h.program_dir = running_program_dir();
    h.build_dir = MOXILYN_BUILD_DIR;
    h.build_bin_dir = MOXILYN_BUILD_BIN_DIR;
    h.env = process_env;
    return h;
}

ConverterLookup locate_converter(const HostContext& host) {
    std::vector<std::string> tried;
    // An override that is not valid UTF-8 is passed over silently. One that does not exist is
    // listed in the error text and the search goes on.
    if (auto v = host.env ? host.env("MOXILYN_DUCTREL") : std::nullopt; v && is_valid_utf8(*v)) {
        tried.push_back(*v);
        if (exists_at(*v)) return {fs::path(*v), {}};
    }
    if (host.program_dir) {
        for (const char* name : {"ductrel", "ductrel-x86_64-unknown-linux-gnu"}) {
            const fs::path p = *host.program_dir / name;
            tried.push_back(path_text(p));
            if (exists_at(p)) return {p, {}};
        }
    }
    const fs::path built = host.build_bin_dir / "ductrel";
    tried.push_back(path_text(built));
    if (is_file_at(built)) return {built, {}};

    std::string error = "ductrel not found. Tried: ";
    for (size_t i = 0; i < tried.size(); ++i) {
        if (i) error += ", ";
        error += tried[i];
    }
    return {std::nullopt, error};
}

ConverterLookup locate_converter() {
    return locate_converter(current_host());
}

fs::path locate_node(const HostContext& host) {
    if (auto v = host.env ? host.env("QW3D_NODE") : std::nullopt) return fs::path(*v);
    if (host.program_dir) {
        for (const char* name : {"node", "node-x86_64-unknown-linux-gnu", "resources/node",
                                 "resources/node-x86_64-unknown-linux-gnu"}) {
            const fs::path p = *host.program_dir / name;
            if (is_file_at(p)) return p;
        }
    }
    // This lookup has no "not found" result: an override is returned unchecked and the last resort
    // is a bare name, so a missing Node shows only when it is started.
    return "node";
}

fs::path locate_node() {
    return locate_node(current_host());
}

ScriptLookup locate_elevation_runner(const HostContext& host) {
    // A set override is final here: when it is no file the lookup fails and does not try the
    // candidates.
    if (auto v = host.env ? host.env("QW3D_ELEVATION_RUNNER") : std::nullopt) {
        if (is_file_at(*v)) return {fs::path(*v), {}};
        return {std::nullopt, "QW3D_ELEVATION_RUNNER does not point to a file"};
    }
    std::vector<fs::path> candidates;
    if (host.program_dir) {
        candidates.push_back(*host.program_dir / "resources/tools_ai/qw3d_elevations.mjs");
        candidates.push_back(*host.program_dir / "tools_ai/qw3d_elevations.mjs");
    }
    candidates.push_back(host.build_dir / "../../tools_ai/qw3d_elevations.mjs");
    for (const auto& c : candidates) {
        if (is_file_at(c)) return {c, {}};
    }
    return {std::nullopt, "QW3D elevation runner is missing; reinstall the app resources"};
}

}  // namespace moxilyn
