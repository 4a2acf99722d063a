// Child processes of the viewer: the streamed run of the conversion and crush commands, a
// collecting run for callers that only need the whole output, and the conversion slot that
// cancel_convert uses.
//
// Every child starts in a process group of its own (its id is the child's id), with standard
// output and standard error on pipes and standard input, environment and working folder
// inherited. Our pipe ends are close-on-exec, so no other child inherits them. Signal
// dispositions and the signal mask are reset to the defaults in the child.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moxilyn/commands.h"

namespace moxilyn {

// How a child ended.
struct ExitStatus {
    bool signaled = false;
    int code = 0;    // exit code when !signaled
    int signal = 0;  // signal number when signaled
    bool core_dumped = false;

    bool success() const { return !signaled && code == 0; }
};

// "exit code: 1", "exit code: 0x80000003" for a code with its highest bit set, or
// "signal: 9 (SIGKILL)" for a child ended by a signal (never reported as success).
std::string describe_exit(const ExitStatus& status);

struct StreamedRun {
    enum class Outcome {
        spawn_failed,  // error: the system's description of the start failure
        read_failed,   // error: "Read error: " + description; the child was killed and reaped
        wait_failed,   // error: "Wait error: " + description
        exited,        // status and stderr_text are set
    };
    Outcome outcome = Outcome::exited;
    std::string error;
    ExitStatus status;
    std::string stderr_text;  // everything the child wrote there; empty when not valid UTF-8
};

// Starts program with args, emits one event named `event` per line of standard output (line
// feed and one carriage return before it removed, the last line may lack its line feed, empty
// lines included, each line must be valid UTF-8; payload: the line as a JSON string), reads
// standard error concurrently, waits for the child. A line that is not valid UTF-8 or a failed
// read ends the run: the child's group is killed and the child reaped (not left unwatched).
// register_conversion: the child is held in the conversion slot from its start until it has
// ended (compare and clear: a later conversion's entry is left alone), so cancel_convert can
// end it. A program without a slash is looked up on the search path.
// The child's output is untrusted bytes, checked before use. Throws only std::bad_alloc; an
// emit that throws is ignored.
StreamedRun run_streamed(const std::filesystem::path& program, const std::vector<std::string>& args,
                         std::string_view event, EventSink& events, bool register_conversion);

struct CollectedRun {
    std::optional<std::string> spawn_error;  // set when the child could not be started
    ExitStatus status;
    std::string out;  // standard output, raw bytes
    std::string err;  // standard error, raw bytes
};

// Starts program with args and collects both output streams whole, then waits. For children
// that are waited for rather than streamed (start-up conversion, interpreter probes, the
// headless elevation mode). empty_input: standard input is the null device instead of ours.
// A failed wait is reported as spawn_error "Wait error: ...". Throws only std::bad_alloc.
CollectedRun run_collected(const std::filesystem::path& program,
                           const std::vector<std::string>& args, bool empty_input = false);

// The conversion slot (one process-wide, lock-guarded process id).
// Ends the registered conversion child's whole process group (child and grandchildren) with
// SIGKILL and empties the slot; nothing happens when it is empty. Never fails or throws.
// Safe to call from any thread while a conversion runs on another.
void cancel_conversion();
// The id currently registered, for tests.
std::optional<pid_t> registered_conversion();

}  // namespace moxilyn
