#include "moxilyn/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "moxilyn/text.h"

extern char** environ;

namespace fs = std::filesystem;

namespace moxilyn {

namespace {

// The conversion slot: at most one id, guarded by one lock that is held only for the store,
// the compare-and-clear and the kill of cancel_conversion.
std::mutex g_slot_lock;
std::optional<pid_t> g_slot;

void slot_store(pid_t pid) {
    std::lock_guard lock(g_slot_lock);
    g_slot = pid;
}

// Cleared only while it still holds this run's own id: a conversion started meanwhile keeps
// its entry, so its cancel still works.
void slot_clear(pid_t pid) {
    std::lock_guard lock(g_slot_lock);
    if (g_slot == pid) g_slot.reset();
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

bool make_pipe(Pipe& p, int& err) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        err = errno;
        return false;
    }
    p.read = Fd(fds[0]);
    p.write = Fd(fds[1]);
    return true;
}

struct Spawned {
    pid_t pid = -1;
    Fd out, err;
};

// Starts the child in a new process group with stdout and stderr on pipes (or /dev/null when
// discard is set). Returns 0 or the errno of the failure.
int spawn_child(const fs::path& program, const std::vector<std::string>& args, Spawned& child,
                bool empty_input = false) {
    Pipe out, err;
    int e = 0;
    if (!make_pipe(out, e) || !make_pipe(err, e)) return e;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the child's copies only.
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
    if (empty_input) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    // A GUI host may ignore SIGPIPE or block signals; the child starts with the defaults.
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP) sigaddset(&defaults, s);
    }
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &mask);

    std::vector<char*> argv;
    std::string prog = program.native();
    argv.push_back(prog.data());
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const bool search = prog.find('/') == std::string::npos;
    const int rc = search ? posix_spawnp(&pid, prog.c_str(), &actions, &attr, argv.data(), environ)
                          : posix_spawn(&pid, prog.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return rc;

    child.pid = pid;
    child.out = std::move(out.read);
    child.err = std::move(err.read);
    return 0;
}

// Reads what is there into text; returns false at end of file. Throws nothing; errors set err.
enum class ReadResult { data, eof, again, failed };

ReadResult read_some(int fd, std::string& into, int& err) {
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            return ReadResult::data;
        }
        if (n == 0) return ReadResult::eof;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult::again;
        err = errno;
        return ReadResult::failed;
    }
}

ExitStatus decode_status(int raw) {
    ExitStatus s;
    if (WIFSIGNALED(raw)) {
        s.signaled = true;
        s.signal = WTERMSIG(raw);
        s.core_dumped = WCOREDUMP(raw);
    } else {
        s.code = WEXITSTATUS(raw);
    }
    return s;
}

// Reaps the child; returns 0 or the errno.
int reap(pid_t pid, ExitStatus& status) {
    for (;;) {
        int raw = 0;
        const pid_t r = ::waitpid(pid, &raw, 0);
        if (r == pid) {
            status = decode_status(raw);
            return 0;
        }
        if (r < 0 && errno == EINTR) continue;
        return r < 0 ? errno : ECHILD;
    }
}

// True once the child has exited, without reaping it (the id stays taken, so a kill of its
// group can never reach a recycled id). Sets err on failure.
bool has_exited(pid_t pid, bool block, int& err) {
    for (;;) {
        siginfo_t info{};
        const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info,
                               WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
        if (r == 0) return info.si_pid == pid;
        if (errno == EINTR) continue;
        err = errno;
        return false;
    }
}

void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
}

// Collects the rest of standard error without blocking on a grandchild that keeps the pipe:
// reads until end of file, or until the child has exited and the pipe holds nothing more.
// Returns 0, or the errno of a failed wait.
int finish_stderr(pid_t pid, int err_fd, std::string& err_text, bool& err_ok) {
    if (err_fd >= 0) ::fcntl(err_fd, F_SETFL, ::fcntl(err_fd, F_GETFL) | O_NONBLOCK);
    for (;;) {
        int e = 0;
        const bool exited = has_exited(pid, err_fd < 0, e);
        if (e) return e;
        if (err_fd < 0) return 0;
        if (!exited) {
            pollfd p{err_fd, POLLIN, 0};
            ::poll(&p, 1, 50);
        }
        for (;;) {
            int re = 0;
            const ReadResult r = read_some(err_fd, err_text, re);
            if (r == ReadResult::data) continue;
            if (r == ReadResult::eof) {
                err_fd = -1;
                break;
            }
            if (r == ReadResult::failed) {
                err_ok = false;
                err_fd = -1;
            }
            break;
        }
        if (exited) return 0;
    }
}

}  // namespace

std::string describe_exit(const ExitStatus& s) {
    if (s.signaled) {
        std::string out = "signal: " + std::to_string(s.signal);
        if (const char* abbrev = sigabbrev_np(s.signal)) out += std::string(" (SIG") + abbrev + ")";
        if (s.core_dumped) out += " (core dumped)";
        return out;
    }
    const auto code = static_cast<uint32_t>(s.code);
    if (code & 0x80000000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08x", code);
        return std::string("exit code: ") + hex;
    }
    return "exit code: " + std::to_string(code);
}

StreamedRun run_streamed(const fs::path& program, const std::vector<std::string>& args,
                         std::string_view event, EventSink& events, bool register_conversion) {
    StreamedRun run;
    Spawned child;
    if (const int e = spawn_child(program, args, child); e != 0) {
        run.outcome = StreamedRun::Outcome::spawn_failed;
        run.error = os_error_text(e);
        return run;
    }
    if (register_conversion) slot_store(child.pid);

    std::string pending;  // stdout bytes not yet ended by a line feed
    std::string err_text;
    bool err_ok = true;
    std::optional<std::string> read_error;

    auto emit_line = [&](std::string_view line) -> bool {
        if (!is_valid_utf8(line)) {
            read_error = "stream did not contain valid UTF-8";
            return false;
        }
        try {
            events.emit(event, nlohmann::json(std::string(line)));
        } catch (...) {
            // A failed emit is ignored.
        }
        return true;
    };

    int out_fd = child.out.get();
    int err_fd = child.err.get();
    while (out_fd >= 0 && !read_error) {
        pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        const nfds_t n = err_fd >= 0 ? 2 : 1;
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            read_error = os_error_text(errno);
            break;
        }
        if (n == 2 && fds[1].revents) {
            int e = 0;
            const ReadResult r = read_some(err_fd, err_text, e);
            if (r == ReadResult::eof || r == ReadResult::failed) {
                if (r == ReadResult::failed) err_ok = false;
                child.err.reset();
                err_fd = -1;
            }
        }
        if (fds[0].revents) {
            int e = 0;
            const size_t scanned_from = pending.size();
            const ReadResult r = read_some(out_fd, pending, e);
            if (r == ReadResult::failed) {
                read_error = os_error_text(e);
                break;
            }
            if (r == ReadResult::eof) {
                child.out.reset();
                out_fd = -1;
                if (!pending.empty()) emit_line(pending);
                pending.clear();
                break;
            }
            size_t start = 0;
            size_t nl = pending.find('\n', scanned_from);
            while (nl != std::string::npos) {
                std::string_view line(pending.data() + start, nl - start);
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                if (!emit_line(line)) break;
                start = nl + 1;
                nl = pending.find('\n', start);
            }
            pending.erase(0, start);
        }
    }

    if (read_error) {
        // Nobody would watch the child any more: end its group and reap it.
        kill_group(child.pid);
        if (register_conversion) slot_clear(child.pid);
        ExitStatus ignored;
        reap(child.pid, ignored);
        run.outcome = StreamedRun::Outcome::read_failed;
        run.error = "Read error: " + *read_error;
        return run;
    }

    const int wait_err = finish_stderr(child.pid, err_fd, err_text, err_ok);
    if (register_conversion) slot_clear(child.pid);
    int reap_err = wait_err;
    if (!reap_err) reap_err = reap(child.pid, run.status);
    if (reap_err) {
        run.outcome = StreamedRun::Outcome::wait_failed;
        run.error = "Wait error: " + os_error_text(reap_err);
        return run;
    }
    run.outcome = StreamedRun::Outcome::exited;
    if (err_ok && is_valid_utf8(err_text)) run.stderr_text = std::move(err_text);
    return run;
}

CollectedRun run_collected(const fs::path& program, const std::vector<std::string>& args,
                           bool empty_input) {
    CollectedRun run;
    Spawned child;
    if (const int e = spawn_child(program, args, child, empty_input); e != 0) {
        run.spawn_error = os_error_text(e);
        return run;
    }
    int out_fd = child.out.get();
    int err_fd = child.err.get();
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents) continue;
            int e = 0;
            const ReadResult r = read_some(fds[i].fd, i == 0 ? run.out : run.err, e);
            if (r == ReadResult::eof || r == ReadResult::failed) {
                (i == 0 ? child.out : child.err).reset();
                (i == 0 ? out_fd : err_fd) = -1;
            }
        }
    }
    if (const int e = reap(child.pid, run.status); e != 0)
        run.spawn_error = "Wait error: " + os_error_text(e);
    return run;
}

void cancel_conversion() {
    std::lock_guard lock(g_slot_lock);
    if (!g_slot) return;
    const pid_t pid = *g_slot;
    g_slot.reset();
    kill_group(pid);
}

std::optional<pid_t> registered_conversion() {
    std::lock_guard lock(g_slot_lock);
    return g_slot;
}

}  // namespace moxilyn
