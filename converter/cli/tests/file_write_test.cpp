/*
 * Checks that the two file writers either put the complete new content in place or throw and leave
 * the target as it was. Each test works in its own temporary folder and counts the entries there,
 * since a forgotten temporary file shows up as an extra one.
 */
#include "file_write.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <new>

#include "temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using test::read_all;
using test::TempDir;

std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(WriteFileAtomic, WritesAllRangesInOrder) {
    TempDir d;
    std::string a = "head", b = "tail";
    // An empty range with a null pointer is valid and adds nothing.
    write_file_atomic(d.path / "x.glb", {{a.data(), a.size()}, {nullptr, 0}, {b.data(), b.size()}});
    EXPECT_EQ(read_all(d.path / "x.glb"), "headtail");
    EXPECT_EQ(entries(d.path), 1u);
}

TEST(WriteFileAtomic, MissingFolderFailsWithoutCreatingAnything) {
    TempDir d;
    std::string a = "x";
    EXPECT_THROW(write_file_atomic(d.path / "no" / "x.glb", {{a.data(), 1}}), WriteError);
    EXPECT_EQ(entries(d.path), 0u);
}

TEST(WriteFileAtomic, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir d;
    fs::path target = d.path / "x.glb";
    { std::ofstream(target) << "good old file"; }
    // A file-size limit makes the write fail part way, as a full disk would.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Passing the limit raises SIGXFSZ, which ends the process by default. Once ignored, the write
    // returns an error instead, so this must come before the limit is lowered.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit changes, because an unprivileged process cannot raise a lowered hard
    // limit again.
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string big(5000, 'x');
    EXPECT_THROW(write_file_atomic(target, {{big.data(), big.size()}}), WriteError);
    // The limit holds for the whole process, so it is lifted before anything else writes a file,
    // and only then does the signal get its old handler back.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(read_all(target), "good old file");
    EXPECT_EQ(entries(d.path), 1u);
}

TEST(WriteFileAtomicStreamed, WritesThePiecesInOrder) {
    TempDir d;
    write_file_atomic_streamed(d.path / "x.json", [](const ByteSink& sink) {
        sink("ab", 2);
        sink(nullptr, 0);
        sink("cde", 3);
    });
    EXPECT_EQ(read_all(d.path / "x.json"), "abcde");
    EXPECT_EQ(entries(d.path), 1u);
}

TEST(WriteFileAtomicStreamed, ProducerFailureKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir d;
    fs::path target = d.path / "x.json";
    { std::ofstream(target) << "good old file"; }
    // The producer's exception must arrive unchanged, not turned into a WriteError.
    EXPECT_THROW(write_file_atomic_streamed(target,
                                            [](const ByteSink& sink) {
                                                sink("half", 4);
                                                throw std::bad_alloc();
                                            }),
                 std::bad_alloc);
    EXPECT_EQ(read_all(target), "good old file");
    EXPECT_EQ(entries(d.path), 1u);
}

TEST(WriteFileAtomic, TargetThatIsAFolderFails) {
    TempDir d;
    fs::create_directories(d.path / "x.glb");
    std::string a = "x";
    EXPECT_THROW(write_file_atomic(d.path / "x.glb", {{a.data(), 1}}), WriteError);
    // The one entry is the folder itself, so no temporary is left.
    EXPECT_EQ(entries(d.path), 1u);
}

}  // namespace
}  // namespace velmora
