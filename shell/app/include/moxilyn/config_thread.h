// Builds the application context on a thread of its own with an 8 MiB stack, so the builder
// never runs on the main thread's stack.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "moxilyn/app_config.h"

namespace moxilyn::app {

inline constexpr std::size_t kConfigThreadStack = 8u * 1024u * 1024u;

struct ConfigBuild {
    std::optional<AppContext> context;  // set on success
    std::string error;                  // the line to report otherwise (exit code 101)
};

// Starts one thread with `stack_size` bytes of stack, runs `build` on it, waits for it and
// moves the result back. Never throws: a thread that cannot start answers "unable to create
// thread with 8MiB stack: " + the system's reason; an exception out of `build` answers
// "building the application context failed during its creation: " + its what().
ConfigBuild build_context_on_thread(const std::function<AppContext()>& build,
                                    std::size_t stack_size = kConfigThreadStack);

}  // namespace moxilyn::app
