/*
 * Builds the replies of the commands: a status with a text, which is JSON on success and a plain
 * message on failure. Also turns the end of a streamed child run into such a message, or into
 * nothing when the run succeeded.
 */
#include "command_set.h"

namespace moxilyn {

CommandResult ok_json(const nlohmann::ordered_json& value) {
    // Texts that came from paths may hold invalid UTF-8: written with replacement characters.
    return {CommandStatus::ok,
            value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

CommandResult ok_null() {
    return {CommandStatus::ok, "null"};
}

CommandResult fail(std::string text) {
    return {CommandStatus::error, std::move(text)};
}

// The steady clock does not jump when the system time is set, so the difference can't be negative.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::optional<std::string> streamed_run_failure(const StreamedRun& run, std::string_view spawn_name,
                                                std::string_view exit_name) {
    switch (run.outcome) {
        case StreamedRun::Outcome::spawn_failed:
            return "Failed to spawn " + std::string(spawn_name) + ": " + run.error;
        case StreamedRun::Outcome::read_failed:
        case StreamedRun::Outcome::wait_failed:
            return run.error;
        case StreamedRun::Outcome::exited:
            break;
    }
    // The exit status is looked at only for a run that really exited. Code 1 with "bad\n" on
    // standard error gives "ductrel failed (exit code: 1): bad\n".
    if (run.status.success()) return std::nullopt;
    return std::string(exit_name) + " failed (" + describe_exit(run.status) +
           "): " + run.stderr_text;
}

}  // namespace moxilyn
