/*
 * Fills the start-up environment from the running process: the converter lookup, the output check
 * and the process id.
 */
#include <unistd.h>

#include <stdexcept>

#include "moxilyn/conversion.h"
#include "moxilyn/locate.h"
#include "moxilyn/startup.h"

namespace moxilyn::app {

StartupEnv default_startup_env() {
    StartupEnv env;
    env.locate_converter = [] {
        auto found = locate_ductrel();
        // A failed lookup becomes an exception carrying the lookup's own message.
        if (!found.path) throw std::runtime_error(found.error);
        return found.path->string();
    };
    env.ensure_new_glb_output = [](const std::string& path) { return ensure_new_glb_output(path); };
    env.pid = ::getpid();
    return env;
}

}  // namespace moxilyn::app
