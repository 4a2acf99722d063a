// The real moxilyn program started as a child without a display: every path that ends before
// the window must end with its code and its exact standard-error text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "scoped_env.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

struct ChildRun {
    int code = -1;
    std::string err;
    pid_t pid = 0;
};

// Runs moxilyn with `args` in an environment without a display, plus `env`.
ChildRun run_moxilyn(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const std::string name = kv.substr(0, kv.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "MOXILYN_DUCTREL" ||
            name == "MOXV_OPEN" || name.rfind("FAKE_DUCTREL_", 0) == 0 || env.count(name)) {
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

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    ChildRun run;
    const int rc = ::posix_spawn(&run.pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) throw std::runtime_error("spawn moxilyn");
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        run.err.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

void touch(const fs::path& p) {
    std::ofstream(p, std::ios::binary) << "glTF";
}

const std::string kNoDisplay = "the application cannot run: ";

}  // namespace

TEST(MoxilynProcess, AMissingModelEndsWithCode1AndItsMessage) {
    const ChildRun r = run_moxilyn({"/nowhere/missing.glb"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(
        r.err,
        "Không mở được mô hình /nowhere/missing.glb: No such file or directory (os error 2)\n");
}

TEST(MoxilynProcess, AFolderNamedSkpEndsWithCode1AndItsCanonicalPath) {
    moxtest::ScratchDir dir;
    fs::create_directory(dir.path() / "x.skp");
    const ChildRun r = run_moxilyn({(dir.path() / "x.skp").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Không mở được mô hình " + (dir.path() / "x.skp").string() + ": " +
                         fs::canonical(dir.path() / "x.skp").string() + "\n");
}

TEST(MoxilynProcess, HeadlessElevationIsNotAvailableYet) {
    const ChildRun r = run_moxilyn({"--mat-dung", "m.glb", "--out", "/tmp/out"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Mặt đứng thất bại: the elevation export is not available yet\n");
}

TEST(MoxilynProcess, AFailingConverterEndsWithCode1AndItsWholeStandardError) {
    moxtest::ScratchDir dir;
    touch(dir.path() / "house.skp");
    const ChildRun r =
        run_moxilyn({(dir.path() / "house.skp").string()},
                    {{"MOXILYN_DUCTREL", FAKE_DUCTREL_PATH},
                     {"FAKE_DUCTREL_EXIT", "1"},
                     {"FAKE_DUCTREL_STDERR", "error: bad header | stage=header\n  second line"}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "Không mở được SketchUp: ductrel failed: error: bad header | stage=header\n  second "
              "line\n");
}

TEST(MoxilynProcess, AConverterThatCannotStartEndsWithCode1) {
    moxtest::ScratchDir dir;
    touch(dir.path() / "house.skp");
    const ChildRun r = run_moxilyn({(dir.path() / "house.skp").string()},
                                   {{"MOXILYN_DUCTREL", dir.path().string()}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Không mở được SketchUp: start ductrel: Permission denied (os error 13)\n");
}

TEST(MoxilynProcess, TheFirstModelArgumentIsUsedAndTheRestIgnored) {
    moxtest::ScratchDir dir;
    touch(dir.path() / "MODEL.GLB");
    // other.skp does not exist: it would end with code 1 if it were looked at.
    ChildRun r = run_moxilyn(
        {"notes.txt", (dir.path() / "MODEL.GLB").string(), (dir.path() / "other.skp").string()});
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.err.rfind(kNoDisplay, 0), 0u) << r.err;
    // "--mat-dung" after the model has no meaning.
    r = run_moxilyn({(dir.path() / "MODEL.GLB").string(), "--mat-dung"});
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.err.rfind(kNoDisplay, 0), 0u) << r.err;
}

TEST(MoxilynProcess, ASkpIsConvertedBesideItselfBeforeAnyWindow) {
    moxtest::ScratchDir dir;
    touch(dir.path() / "house.skp");
    const ChildRun r = run_moxilyn({(dir.path() / "house.skp").string()},
                                   {{"MOXILYN_DUCTREL", FAKE_DUCTREL_PATH},
                                    {"FAKE_DUCTREL_ARGS", (dir.path() / "args.txt").string()}});
    // Converted, then the window cannot open here.
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.err.rfind(kNoDisplay, 0), 0u) << r.err;
    EXPECT_TRUE(
        fs::is_regular_file(dir.path() / ("house.qw3d-open-" + std::to_string(r.pid) + ".glb")));
}

TEST(MoxilynProcess, WithoutADisplayTheShellCannotRun) {
    const ChildRun r = run_moxilyn({});
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.err.rfind(kNoDisplay, 0), 0u) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

#ifdef DUCTREL_PATH
TEST(MoxilynProcess, TheRealConverterTurnsTheSampleIntoAGlbBeforeAnyWindow) {
    moxtest::ScratchDir dir;
    fs::copy_file(std::string(PROJECT_SOURCE_DIR) + "/samples/house.skp", dir.path() / "house.skp");
    const ChildRun r =
        run_moxilyn({(dir.path() / "house.skp").string()}, {{"MOXILYN_DUCTREL", DUCTREL_PATH}});
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.err.rfind(kNoDisplay, 0), 0u) << r.err;
    std::ifstream glb(dir.path() / ("house.qw3d-open-" + std::to_string(r.pid) + ".glb"),
                      std::ios::binary);
    char magic[4] = {};
    glb.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "glTF");
}
#endif
