#include <unistd.h>

#include <stdexcept>

#include "moxilyn/conversion.h"
#include "moxilyn/locate.h"
#include "velmora/startup.h"

namespace velmora {

StartupEnv default_startup_env() {
    StartupEnv env;
    env.locate_converter = [] {
        auto found = moxilyn::locate_ductrel();
        if (!found.path) throw std::runtime_error(found.error);
        return found.path->string();
    };
    env.ensure_new_glb_output = [](const std::string& path) {
        return moxilyn::ensure_new_glb_output(path);
    };
    env.pid = ::getpid();
    return env;
}

}  // namespace velmora
