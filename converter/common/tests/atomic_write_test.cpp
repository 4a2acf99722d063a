/*
 * Checks the atomic file writers by their effects: what the target holds afterwards, what a
 * failure throws, and how many entries are left in the folder. The tests work in a TempDir of
 * their own, so a directory count shows any temporary file left beside the target. The error_text
 * helper turns a failed write into its message, which is compared whole or, where a system reason
 * may follow, by its start. Later tests lower a process-wide limit or throw from a producer to
 * break a write part way, then check that the old content survived.
 */
#include "velmora/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

namespace fs = std::filesystem;
using velmora::write_file_atomically;

namespace {

// A folder for one test, emptied before use and removed when the scope ends, which also covers a
// failed ASSERT that returns early from the test body.
struct TempDir {
    fs::path path;
    TempDir() {
        // The process id and test name keep runs in parallel processes apart. current_test_info()
        // is null outside a running test, so a TempDir can be built only inside a test body.
        path = fs::temp_directory_path() /
               ("velmora_atomic_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed skips its destructor and may leave a folder of the same name
        // behind; its files would upset the entry counts.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken away write permission and ended early; without this the folder's
        // content could not be deleted. Errors go to `ec` because an exception leaving a
        // destructor ends the process.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
};

std::string slurp(const fs::path& p) {
    // Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty
    // string, the same as an empty file.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Tries a one-byte write and returns the message of the failure. An empty result means that
// nothing was thrown, in which case the target was written; exceptions not derived from
// std::runtime_error pass through and fail the test.
std::string error_text(const fs::path& p, const velmora::AtomicWriteMessages& m = {}) {
    try {
        write_file_atomically(p, std::string_view("x"), m);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(AtomicWrite, WritesNewFileAndReplacesExistingOneWithoutLeavingTemporaries) {
    TempDir dir;
    fs::path target = dir.path / "out.bin";
    write_file_atomically(target, std::string_view("first"));
    EXPECT_EQ(slurp(target), "first");
    std::vector<std::uint8_t> bytes{0, 1, 2, 0xff};
    write_file_atomically(target, bytes);
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end.
    EXPECT_EQ(slurp(target), std::string("\0\1\2\xff", 4));
    // One entry is the target itself; a temporary left by either write would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(AtomicWrite, MissingFolderFailsWithOpenMessageNamingThePath) {
    TempDir dir;
    fs::path target = dir.path / "missing" / "out.bin";
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // "begins with" and any mismatch gives npos.
    EXPECT_EQ(error_text(target).rfind("Failed to open output file: " + target.string() + " (", 0),
              0u);
    velmora::AtomicWriteMessages m;
    m.open_failed = "Cannot open OBJ output file: ";
    EXPECT_EQ(error_text(target, m).rfind("Cannot open OBJ output file: " + target.string(), 0), 0u);
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

TEST(AtomicWrite, WithoutReasonTheMessageIsThePrefixAndPathAlone) {
    TempDir dir;
    fs::path target = dir.path / "missing" / "t.png";
    velmora::AtomicWriteMessages m;
    m.open_failed = "Cannot open texture output: ";
    // With the reason off, the message has no system-dependent part and can be compared as a
    // whole.
    m.with_reason = false;
    EXPECT_EQ(error_text(target, m), "Cannot open texture output: " + target.string());
}

TEST(AtomicWrite, TheOpenFailureCanBeTheTextAloneOrWithThePathOnly) {
    TempDir dir;
    fs::path target = dir.path / "missing" / "t.glb";
    velmora::AtomicWriteMessages m;
    m.open_reason = false;
    EXPECT_EQ(error_text(target, m), "Failed to open output file: " + target.string());
    // `open_reason` is still false from above, so dropping the path as well leaves just this text.
    m.open_failed = "failed to open GLB output file";
    m.open_path = false;
    EXPECT_EQ(error_text(target, m), "failed to open GLB output file");
}

TEST(AtomicWrite, DirectoryAtTargetFailsAsOpenAndStaysADirectory) {
    TempDir dir;
    fs::path target = dir.path / "sub";
    fs::create_directory(target);
    EXPECT_EQ(error_text(target).rfind("Failed to open output file: " + target.string(), 0), 0u);
    EXPECT_TRUE(fs::is_directory(target));
}

TEST(AtomicWrite, UnwritableFolderLeavesExistingFileUntouched) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    TempDir dir;
    fs::path target = dir.path / "keep.txt";
    write_file_atomically(target, std::string_view("good"));
    // Reading and entering the folder still work, but creating or renaming an entry needs write
    // permission on the folder itself.
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(error_text(target).empty());
    fs::permissions(dir.path, fs::perms::owner_all);
    EXPECT_EQ(slurp(target), "good");
}

TEST(AtomicWrite, FailedWriteThrowsWriteMessageKeepsOldFileAndRemovesTemporary) {
    TempDir dir;
    fs::path target = dir.path / "keep.glb";
    write_file_atomically(target, std::string_view("good"));
    // A file-size limit makes write() fail with EFBIG part way through.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 4096;
    // Going over the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored, write() returns an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The message is kept here and checked after the limit is restored, since the limit holds for
    // any file the process writes, including redirected test output.
    std::string message;
    try {
        write_file_atomically(target, std::string(100000, 'x'));
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(message.rfind("Failed to write output file: " + target.string() + " (", 0), 0u)
        << message;
    EXPECT_EQ(slurp(target), "good");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(AtomicWrite, RangesAndStreamedPiecesAreWrittenInOrder) {
    TempDir dir;
    const std::string a = "head", b = "tail";
    // The empty range with a null pointer must add nothing and must not end the list early: 4 + 0
    // + 4 bytes give "headtail".
    write_file_atomically(dir.path / "x.glb",
                          std::vector<velmora::ByteRange>{{a.data(), a.size()}, {nullptr, 0},
                                                          {b.data(), b.size()}});
    EXPECT_EQ(slurp(dir.path / "x.glb"), "headtail");
    velmora::write_file_atomically_streamed(dir.path / "x.json",
                                            [](const velmora::ByteSink& sink) {
                                                sink("ab", 2);
                                                sink(nullptr, 0);
                                                sink("cde", 3);
                                            });
    EXPECT_EQ(slurp(dir.path / "x.json"), "abcde");
    // Two entries are the two targets, x.glb and x.json.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

TEST(AtomicWrite, AProducerFailurePassesOnKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir dir;
    fs::path target = dir.path / "x.json";
    write_file_atomically(target, std::string_view("good old file"));
    // std::bad_alloc is not a std::runtime_error, so it must come out with its own type and not as
    // a write failure. Four bytes have already gone to the sink when it is thrown.
    EXPECT_THROW(velmora::write_file_atomically_streamed(target,
                                                         [](const velmora::ByteSink& sink) {
                                                             sink("half", 4);
                                                             throw std::bad_alloc();
                                                         }),
                 std::bad_alloc);
    EXPECT_EQ(slurp(target), "good old file");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(AtomicWrite, EveryFailureIsAWriteErrorNamingTheTarget) {
    TempDir dir;
    fs::create_directory(dir.path / "sub");
    // Three ways to fail at opening: no parent folder, a directory in the way, and an empty path.
    const fs::path targets[] = {dir.path / "missing" / "x.glb", dir.path / "sub", fs::path()};
    for (const fs::path& target : targets) {
        try {
            write_file_atomically(target, std::string_view("x"));
            ADD_FAILURE() << target;
        } catch (const velmora::WriteError& e) {
            EXPECT_EQ(e.path, target);
            EXPECT_EQ(std::string(e.what()).rfind("Failed to open output file: ", 0), 0u) << target;
        }
    }
    // The one entry is "sub"; "missing" must not have been created.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}
