/*
 * Decides from the command line how the program starts: run the headless elevation mode, open a
 * model, or open nothing. The answer is a plan holding either a path to open or an exit code with
 * an optional message. A .glb is opened in place, while a .skp is first converted by a child
 * process whose standard error is collected through a pipe for the failure text. That conversion
 * depends on its order: spawn, close the parent's write end, read to the end, then wait.
 */
#include "moxilyn/startup.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include "moxilyn/child.h"
#include "moxilyn/conversion.h"
#include "moxilyn/elevation_cli.h"
#include "moxilyn/text.h"

extern char** environ;

namespace moxilyn::app {
namespace {

std::string_view last_component(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // "/a/b.glb/" gives "b.glb", while "/" alone gives an empty name.
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Closes a descriptor on every way out of the conversion.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::optional<std::string_view> path_extension(std::string_view path) {
    const std::string_view name = last_component(path);
    if (name == "." || name == ".." || name.empty()) return std::nullopt;
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden file's name, so ".glb" has no extension. "model." has one, but
    // it is empty.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// Goes by the name alone and takes the first match; later models are ignored, and whether the file
// exists is checked by plan_startup.
std::optional<std::size_t> find_model_argument(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto ext = path_extension(args[i]);
        if (!ext || !is_valid_utf8(*ext)) continue;
        if (iequals_ascii(*ext, "glb") || iequals_ascii(*ext, "skp")) return i;
    }
    return std::nullopt;
}

std::string canonical_path(const std::string& path) {
    // realpath() with a null buffer allocates a result of any length.
    char* resolved = ::realpath(path.c_str(), nullptr);
    // realpath also fails when the file does not exist, so callers get that case as an exception
    // carrying errno.
    if (resolved == nullptr) throw std::system_error(errno, std::generic_category());
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// Puts the output beside the model, with the process id in its name: "/m/house.skp" and pid 42
// give "/m/house.qw3d-open-42.glb". The stem is 9 - 3 - 1 = 5 characters, "house".
std::optional<std::string> startup_output_path(const std::string& canonical_skp, pid_t pid) {
    const std::string_view name = last_component(canonical_skp);
    const auto ext = path_extension(name);
    const std::string_view stem = ext ? name.substr(0, name.size() - ext->size() - 1) : name;
    if (stem.empty() || !is_valid_utf8(stem)) return std::nullopt;
    const auto slash = canonical_skp.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : canonical_skp.substr(0, slash + 1);
    return folder + std::string(stem) + ".qw3d-open-" + std::to_string(pid) + ".glb";
}

std::string run_startup_conversion(const std::string& canonical_skp, const StartupEnv& env) {
    const std::string converter = env.locate_converter();
    const auto output = startup_output_path(canonical_skp, env.pid);
    if (!output) throw std::runtime_error("invalid SketchUp filename");
    // Checked before the pipe and the child exist, so a refusal has nothing to undo.
    if (auto refused = env.ensure_new_glb_output(*output)) throw std::runtime_error(*refused);

    Fd err_read, err_write;
    {
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the converter. The copy that dup2 makes on
        // descriptor 2 does not inherit the flag and stays open there.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error(converter_start_error(os_error_text(errno)));
        err_read.fd = fds[0];
        err_write.fd = fds[1];
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_write.fd, 2);

    std::string a_input = canonical_skp, a_output = *output;
    std::string a_tex = "--textures", a_batch = "--batch-threshold", a_two = "2";
    char* argv[] = {const_cast<char*>(converter.c_str()),
                    a_input.data(),
                    a_output.data(),
                    a_tex.data(),
                    a_batch.data(),
                    a_two.data(),
                    nullptr};
    pid_t child = -1;
    const int rc = ::posix_spawn(&child, converter.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number, so errno is not consulted.
    if (rc != 0) throw std::runtime_error(converter_start_error(os_error_text(rc)));
    ::close(err_write.fd);
    // Keeps the destructor from closing the same number twice. The close itself has to come before
    // the read loop: the pipe reports its end only once no write end is open, and the parent's own
    // would make the loop wait forever.
    err_write.fd = -1;

    // The pipe is emptied before waitpid, since a converter with more error text than the pipe
    // holds would block on writing and never exit.
    std::string err_text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(err_read.fd, buf, sizeof buf);
        if (n > 0) {
            err_text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;  // a read error ends the collection; the exit status still decides
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("Wait error: " + os_error_text(errno));
    }
    if (WIFSIGNALED(status)) {
        // A converter that crashed often leaves no standard error at all; say how it ended.
        ExitStatus how;
        how.signaled = true;
        how.signal = WTERMSIG(status);
        how.core_dumped = WCOREDUMP(status);
        throw std::runtime_error("ductrel failed (" + describe_exit(how) +
                                 "): " + utf8_lossy(err_text));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("ductrel failed: " + utf8_lossy(err_text));
    }
    return *output;
}

StartupPlan plan_startup(const std::vector<std::string>& args, const StartupEnv& env) {
    StartupPlan plan;
    // Only the first argument selects this mode; "house.glb --mat-dung" opens the model instead.
    if (!args.empty() && args[0] == "--mat-dung") {
        if (auto failure = run_headless_elevation(args)) {
            plan.exit_code = 1;
            plan.message = "Mặt đứng thất bại: " + *failure + "\n";
        } else {
            plan.exit_code = 0;
        }
        return plan;
    }
    const auto index = find_model_argument(args);
    // With no model named, the plan goes back as constructed, without a path or message.
    if (!index) return plan;
    const std::string& argument = args[*index];
    // Fills the plan by reference and returns a copy, so a caller can leave with one return
    // statement.
    const auto refuse = [&](const std::string& detail) {
        plan.exit_code = 1;
        plan.message = "Không mở được mô hình " + utf8_lossy(argument) + ": " + detail + "\n";
        return plan;
    };
    std::string canonical;
    try {
        canonical = canonical_path(argument);
    } catch (const std::system_error& e) {
        return refuse(os_error_text(e.code().value()));
    }
    struct stat st {};
    // Turns away folders and devices, even ones named like a model.
    if (::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(utf8_lossy(canonical));

    // Read again from the resolved path, because a link may carry another extension than its
    // target: "a.glb" pointing to "b.skp" has to be converted.
    const auto ext = path_extension(canonical);
    if (ext && iequals_ascii(*ext, "skp")) {
        try {
            plan.open_path = run_startup_conversion(canonical, env);
        } catch (const std::exception& e) {
            plan.exit_code = 1;
            plan.message = std::string("Không mở được SketchUp: ") + e.what() + "\n";
        }
        return plan;
    }
    plan.open_path = canonical;
    return plan;
}

std::optional<std::string> run_headless_elevation(const std::vector<std::string>& args) {
    return elevation_cli(args);
}

}  // namespace moxilyn::app
