// The whole-file replace syncs its temporary file before the rename. This test program takes
// over fsync (the command library is linked statically, so its calls land here) to see what is
// synced at that moment and to make the sync fail; every other caller gets the real one.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "command_set.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace moxilyn;
using moxtest::read_file;
using moxtest::ScratchDir;
using moxtest::write_file;

namespace {

struct SyncSeen {
    std::string path;      // the synced descriptor's file
    std::string contents;  // its contents then
    std::string target;    // the target's contents then
};

struct SyncWatch {
    bool active = false;
    int fail_with = 0;  // errno to fail with, 0 for the real sync
    fs::path target;
    std::vector<SyncSeen> seen;
};

SyncWatch g_watch;

// Watches the syncs of one test; the real fsync again when it goes.
struct WatchSyncs {
    explicit WatchSyncs(const fs::path& target, int fail_with = 0) {
        g_watch = SyncWatch{true, fail_with, target, {}};
    }
    ~WatchSyncs() { g_watch.active = false; }
};

std::string descriptor_path(int fd) {
    char buf[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

HostContext plain_host() {
    return HostContext{std::nullopt, "/nonexistent/build", "/nonexistent/build/bin",
                       moxtest::env_of({})};
}

}  // namespace

extern "C" int fsync(int fd) {
    using Fn = int (*)(int);
    static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
    if (g_watch.active) {
        const std::string path = descriptor_path(fd);
        g_watch.seen.push_back({path, read_file(path), read_file(g_watch.target)});
        if (g_watch.fail_with != 0) {
            errno = g_watch.fail_with;
            return -1;
        }
    }
    return real(fd);
}

namespace {

TEST(ReplaceSync, TheTemporaryFileHoldsAllTheNewBytesWhenSyncedAndTheOldFileIsStillThere) {
    ScratchDir dir;
    const fs::path target = dir / "model.bim.json";
    write_file(target, "old");
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    {
        WatchSyncs watch(target);
        ASSERT_EQ(write_text_file(target, bytes, plain_host()).text, "null");
        ASSERT_EQ(g_watch.seen.size(), 1u);
        const SyncSeen& s = g_watch.seen[0];
        EXPECT_EQ(fs::path(s.path).parent_path(), fs::canonical(dir.path()));
        EXPECT_EQ(fs::path(s.path).filename().string().rfind(".model.bim.json.tmp-", 0), 0u)
            << s.path;
        EXPECT_TRUE(s.contents == bytes) << "synced " << s.contents.size() << " bytes";
        EXPECT_EQ(s.target, "old");
    }
    EXPECT_TRUE(read_file(target) == bytes);
}

// A sync that fails (a disk that reports the lost write late) is the command's failure: the
// old file stays whole, a new one is not created, and no temporary file is left.
TEST(ReplaceSync, AFailedSyncIsAnErrorThatLeavesTheOldFileAndNoTemporary) {
    ScratchDir dir;
    const fs::path target = dir / "model.bim.json";
    write_file(target, "good");
    {
        WatchSyncs watch(target, EIO);
        EXPECT_EQ(write_text_file(target, "new contents", plain_host()).text,
                  "Input/output error (os error 5)");
        EXPECT_EQ(write_binary_file(dir / "plan.png", {1, 2, 3}).text,
                  "Input/output error (os error 5)");
        EXPECT_EQ(g_watch.seen.size(), 2u);
    }
    EXPECT_EQ(read_file(target), "good");
    EXPECT_FALSE(fs::exists(dir / "plan.png"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
