// Finding the outside programs the viewer starts: the converter ductrel and Node.js.
//
// Plain functions without state: every call searches again, nothing is cached, and nothing
// checks that what is returned can really be started (a wrong choice shows up as the caller's
// start error).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace moxilyn {

// Reads one environment variable: nullopt when unset. The value is the raw bytes.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// What the lookups look at besides the file system; injectable for tests.
struct HostContext {
    // Folder of the running executable; nullopt when it cannot be had (its candidates are
    // then skipped without a message).
    std::optional<std::filesystem::path> program_dir;
    // The build directory fixed at build time: the outside scripts and a virtual environment
    // lie at "../../<name>" below it (the repository root in a build tree).
    std::filesystem::path build_dir;
    // The build's program folder, where the converter is built.
    std::filesystem::path build_bin_dir;
    EnvLookup env;
};

// The running process: program folder from /proc/self/exe, the build folders fixed when this
// library was built, and the process environment (read at each lookup, not cached).
HostContext current_host();

// The process environment through getenv.
std::optional<std::string> process_env(const std::string& name);

struct ConverterLookup {
    std::optional<std::filesystem::path> path;  // set on success
    std::string error;                          // "ductrel not found. Tried: ..." otherwise
};

// Candidates in order, the first that passes wins:
//   1. MOXILYN_DUCTREL when set and valid UTF-8 (returned unchanged if anything exists there,
//      a folder included);
//   2. program folder / "ductrel", 3. program folder / "ductrel-x86_64-unknown-linux-gnu"
//      (anything existing passes);
//   4. build_bin_dir / "ductrel" (only a regular file passes).
// Every candidate considered is listed in the error, in order, joined with ", ".
// Never throws; a metadata failure counts as absence.
ConverterLookup locate_converter(const HostContext& host);
ConverterLookup locate_converter();  // current_host()

// The converter lookup under the name the start-up code knows it by.
inline ConverterLookup locate_ductrel(const HostContext& host) {
    return locate_converter(host);
}
inline ConverterLookup locate_ductrel() {
    return locate_converter();
}

// QW3D_NODE when set (raw, unchanged, not tested); else the first regular file of "node",
// "node-x86_64-unknown-linux-gnu", "resources/node", "resources/node-x86_64-unknown-linux-gnu"
// in the program folder; else the bare name "node" for the search path. Never fails.
std::filesystem::path locate_node(const HostContext& host);
std::filesystem::path locate_node();

struct ScriptLookup {
    std::optional<std::filesystem::path> path;  // set on success
    std::string error;                          // the failure text otherwise
};

// The outside elevation script of the headless mode: QW3D_ELEVATION_RUNNER when set (raw; it
// must name a regular file: else "QW3D_ELEVATION_RUNNER does not point to a file"); else the
// first regular file of "resources/tools_ai/qw3d_elevations.mjs" and
// "tools_ai/qw3d_elevations.mjs" in the program folder, then build_dir /
// "../../tools_ai/qw3d_elevations.mjs"; none: "QW3D elevation runner is missing; reinstall the
// app resources". Never throws.
ScriptLookup locate_elevation_runner(const HostContext& host);

}  // namespace moxilyn
