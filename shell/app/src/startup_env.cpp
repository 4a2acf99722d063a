#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "moxilyn/locate.h"
#include "text.h"
#include "velmora/startup.h"

namespace velmora {

// The conversion output rule of the command layer: nothing may exist at the path (file or
// folder; a failing metadata read counts as absence) and its extension must be "glb" in any case.
std::optional<std::string> startup_output_refusal(const std::string& path) {
    struct stat st {};
    const auto ext = path_extension(path);
    if (::lstat(path.c_str(), &st) == 0 || !ext || !app_text::iequals_ascii(*ext, "glb")) {
        return "conversion output must be a new .glb file: " + utf8_lossy(path);
    }
    return std::nullopt;
}

StartupEnv default_startup_env() {
    StartupEnv env;
    env.locate_converter = [] {
        auto found = moxilyn::locate_ductrel();
        if (!found.path) throw std::runtime_error(found.error);
        return found.path->string();
    };
    env.ensure_new_glb_output = startup_output_refusal;
    env.pid = ::getpid();
    return env;
}

}  // namespace velmora
