// Test helper: the real moxilyn program run as a child without a display, its exit code and
// both output streams collected.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace moxtest {

struct ChildRun {
    int code = -1;
    std::string out;
    std::string err;
    pid_t pid = 0;
};

// Runs moxilyn with `args` in this process's environment less the display, the variables that
// steer moxilyn's children (MOXILYN_DUCTREL, MOXV_OPEN, QW3D_*, FAKE_DUCTREL_*) and the names in
// `env`, plus `env`. Standard input is the null device; both outputs are drained together.
inline ChildRun run_moxilyn(const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const std::string name = kv.substr(0, kv.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "MOXILYN_DUCTREL" ||
            name == "MOXV_OPEN" || name.rfind("FAKE_DUCTREL_", 0) == 0 || name.rfind("QW3D_", 0) == 0 ||
            env.count(name)) {
            continue;
        }
        envs.push_back(kv);
    }
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_s{MOXILYN_PATH};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);

    int out_fds[2], err_fds[2];
    if (::pipe2(out_fds, O_CLOEXEC) != 0 || ::pipe2(err_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out_fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_fds[1], 2);
    ChildRun run;
    const int rc = ::posix_spawn(&run.pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out_fds[1]);
    ::close(err_fds[1]);
    if (rc != 0) throw std::runtime_error("spawn moxilyn");
    pollfd fds[2] = {{out_fds[0], POLLIN, 0}, {err_fds[0], POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    int open = 2;
    char buf[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace moxtest
