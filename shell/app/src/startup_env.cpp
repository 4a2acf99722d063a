#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "moxilyn/locate.h"
#include "velmora/startup.h"

namespace velmora {
namespace {

bool iequals_glb(std::string_view ext) {
    if (ext.size() != 3) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(ext[0]) == 'g' && lower(ext[1]) == 'l' && lower(ext[2]) == 'b';
}

}  // namespace

// The conversion output rule of the command layer: nothing may exist at the path (file or
// folder; a failing metadata read counts as absence) and its extension must be "glb" in any case.
std::optional<std::string> startup_output_refusal(const std::string& path) {
    struct stat st {};
    const auto ext = path_extension(path);
    if (::lstat(path.c_str(), &st) == 0 || !ext || !iequals_glb(*ext)) {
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
