// The page's native commands (the fourteen of the viewer and discard_elevation_file) behind one
// entry point.
//
// Plain C++ (nlohmann-json), no GTK: the web-view layer owns the transport and calls
// handle_command for every page call that is not addressed to one of its own plugins.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "moxilyn/events.h"
#include "moxilyn/locate.h"

namespace moxilyn {

enum class CommandStatus {
    ok,         // text holds the success value as compact JSON ("null" for no value)
    error,      // text holds the error text itself (not JSON-encoded); the page receives it
                // as the failed call's value, a JSON string
    not_found,  // the name is none of the commands; text is "Command <name> not found"
};

struct CommandResult {
    CommandStatus status = CommandStatus::ok;
    std::string text;
};

// Runs one page command.
// name: compared exactly with the command names (case matters, no trimming).
// args_json: the argument object as JSON text; keys a command does not read are ignored. An
//   empty text counts as {}. Text that is not a JSON object fails the first required key of the
//   command (commands without arguments, cancel_convert and probe_config, accept anything).
// Never throws; every failure is an error text. Safe on untrusted argument text.
// Blocking: returns when the command's work (child run, file writes) is done.
CommandResult handle_command(std::string_view name, std::string_view args_json, EventSink& events);

// The same, with the program folder, build folders and environment given (tests).
CommandResult handle_command(std::string_view name, std::string_view args_json, EventSink& events,
                             const HostContext& host);

// A call whose payload is raw bytes instead of a JSON object: fails at the command's first
// argument ("command <name> expected a value for key <key> but the IPC call used a bytes
// payload"); commands without arguments run as usual.
CommandResult handle_bytes_command(std::string_view name, EventSink& events);

// True for one of the command names.
bool is_command(std::string_view name);

// True for convert_skp, convert_ifc and crush_glb. They block for their child's whole run while
// emitting events, so the web-view layer must run them off its main thread (a worker thread per
// call is fine) and post the reply back through the ordered queue; cancel_convert must stay
// answerable while one runs. The others are quick and may run on the delivering thread.
bool is_long_running(std::string_view name);

}  // namespace moxilyn
