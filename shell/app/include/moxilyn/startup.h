// What moxilyn does with its command line before any window exists: pick the model argument,
// resolve it, convert a .skp through ductrel, and say how the process must end when it cannot go
// on. Nothing here touches GTK, so every exit-1 path runs without a display.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moxilyn::app {

// The part of the last name component after its final dot. None for a name without a dot or one
// whose only dot is its first character; an empty text for a name ending in a dot.
// Safe on any bytes (arguments need not be UTF-8).
std::optional<std::string_view> path_extension(std::string_view path);

// Index of the first argument whose extension is valid UTF-8 and equals "glb" or "skp" in any
// ASCII case; later ones and all other arguments are ignored. None when there is none.
std::optional<std::size_t> find_model_argument(const std::vector<std::string>& args);

// The absolute path with every link resolved (realpath). Throws std::system_error with the
// system's error when the path cannot be resolved.
std::string canonical_path(const std::string& path);

// The start-up conversion's output beside the canonical .skp path: stem + ".qw3d-open-" + pid +
// ".glb" in the same folder. Answers std::nullopt when the stem is missing or not valid UTF-8.
std::optional<std::string> startup_output_path(const std::string& canonical_skp, pid_t pid);

// Where start-up finds its collaborators; the real ones are the defaults, tests inject others.
struct StartupEnv {
    // Answers the converter's path, or throws std::runtime_error with the lookup's error text.
    std::function<std::string()> locate_converter;
    // Answers the error text when the path may not be a conversion output, else nothing.
    std::function<std::optional<std::string>(const std::string&)> ensure_new_glb_output;
    pid_t pid = 0;
};

// The real collaborators: locate_converter and ensure_new_glb_output of the command layer, and
// this process's id.
StartupEnv default_startup_env();

// Runs the converter on the canonical .skp path: arguments input, output, "--textures",
// "--batch-threshold", "2"; standard input the null device, standard output discarded,
// standard error collected whole. Answers the output path, or throws std::runtime_error with
// the failure text ("invalid SketchUp filename", "start ductrel: ...", "ductrel failed: " + its
// standard error, "ductrel failed (signal: N (SIGNAME)): " + its standard error for a converter
// ended by a signal, or the text of the converter lookup or of the output rule). Blocks until
// the converter ends.
std::string run_startup_conversion(const std::string& canonical_skp, const StartupEnv& env);

// The outcome of the command-line steps before the configuration is built.
struct StartupPlan {
    // Set when the process must end now with this code after writing `message` to stderr.
    std::optional<int> exit_code;
    std::string message;
    // The model to open at start (the value for MOXV_OPEN), when there is one.
    std::optional<std::string> open_path;
};

// Steps 2 to 5 of the start: headless mode, model argument, canonical path, start-up
// conversion. Writes nothing and sets no environment variable; the caller does both.
StartupPlan plan_startup(const std::vector<std::string>& args, const StartupEnv& env);

// The headless elevation export (elevation_cli of elevation_cli.h). Answers the failure text,
// or nothing on success.
std::optional<std::string> run_headless_elevation(const std::vector<std::string>& args);

}  // namespace moxilyn::app
