/*
 * Checks how export_dxf puts the text of to_dxf on disk: which errors it raises and what the
 * directory holds afterwards. The fixture gives each test an empty directory of its own, and
 * counting its entries shows whether a temporary file was left behind. The failure tests also
 * check that what stood there before is unchanged.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "sample_scenes.h"
#include "velmora/dxf.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF as written. A file that can't be opened reads as an empty string, so a
// missing drawing fails the comparison rather than throwing.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ExportDxf : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number and test name keep parallel runs apart; removing the directory first
        // clears what an aborted run with the same number left.
        dir_ = fs::temp_directory_path() /
               ("velmora_dxf_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Counts direct entries only, directories included, without descending into them.
    std::size_t entries_in(const fs::path& d) const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(d), fs::directory_iterator()));
    }
    fs::path dir_;
};

TEST_F(ExportDxf, WritesExactlyTheTextOfToDxfInBinaryMode) {
    const fs::path out = dir_ / "model.dxf";
    export_dxf(testing::square_scene(), out, 1000.0, "polyface");
    EXPECT_EQ(read_all(out), to_dxf(testing::square_scene(), 1000.0, "polyface"));
    EXPECT_EQ(entries_in(dir_), 1u) << "no temporary file is left behind";
}

TEST_F(ExportDxf, BareFileNameGoesIntoTheCurrentDirectory) {
    // A bare name has an empty parent path, which must not be treated as a directory to create.
    // The current directory belongs to the whole process, so it is put back before the checks and
    // before TearDown removes it.
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    export_dxf(Scene{}, "bare.dxf", 1.0, "");
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "bare.dxf"));
    EXPECT_EQ(entries_in(dir_), 1u);
}

TEST_F(ExportDxf, CreatesMissingParentDirectories) {
    const fs::path out = dir_ / "one" / "two" / "model.dxf";
    export_dxf(Scene{}, out, 1.0, "");
    EXPECT_EQ(read_all(out), to_dxf(Scene{}, 1.0, ""));
}

TEST_F(ExportDxf, ParentThatIsAFileFailsWithTheFileSystemErrorAndWritesNothing) {
    std::ofstream(dir_ / "file") << "x";
    // The parent can't be created because "file" is a regular file. The error comes from the file
    // system library and is not reworded as a failure to open.
    EXPECT_THROW(export_dxf(Scene{}, dir_ / "file" / "model.dxf", 1.0, ""), fs::filesystem_error);
    EXPECT_EQ(read_all(dir_ / "file"), "x");
    EXPECT_EQ(entries_in(dir_), 1u);
}

TEST_F(ExportDxf, ExistingDirectoryAsTargetFailsToOpenNamingThePath) {
    const fs::path out = dir_ / "taken.dxf";
    fs::create_directory(out);
    try {
        export_dxf(Scene{}, out, 1.0, "");
        ADD_FAILURE() << "wrote over a directory";
    } catch (const std::runtime_error& e) {
        // filesystem_error is also a runtime_error and would land in this handler, so the exact
        // text is what tells the two apart.
        EXPECT_EQ(std::string(e.what()), "Failed to open output file: " + out.string());
    }
    EXPECT_TRUE(fs::is_directory(out));
    EXPECT_EQ(entries_in(dir_), 1u);
}

TEST_F(ExportDxf, FileThatCannotBeCreatedFailsToOpenAndLeavesNothing) {
    // A file name above the 255-byte limit fails when the file is created.
    const fs::path out = dir_ / (std::string(300, 'n') + ".dxf");
    try {
        export_dxf(Scene{}, out, 1.0, "");
        ADD_FAILURE() << "accepted a 304-byte file name";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to open output file: " + out.string());
    }
    EXPECT_EQ(entries_in(dir_), 0u);
}

TEST_F(ExportDxf, RefusedSceneLeavesAnExistingDrawingUntouched) {
    const fs::path out = dir_ / "model.dxf";
    export_dxf(testing::square_scene(), out, 1.0, "");
    const std::string before = read_all(out);
    // The NaN scale is refused while the text is built, and the drawing from the first call must
    // survive byte for byte.
    EXPECT_THROW(export_dxf(testing::square_scene(), out, std::nan(""), ""), std::invalid_argument);
    EXPECT_EQ(read_all(out), before);
    EXPECT_EQ(entries_in(dir_), 1u);
}

// A file-size limit makes write() fail part-way (EFBIG) without needing a full disk.
TEST_F(ExportDxf, FailedWriteThrowsNamingThePathAndKeepsTheOldDrawing) {
    const fs::path out = dir_ / "model.dxf";
    std::ofstream(out) << "old drawing";
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // The drawing has 2888 lines, so its line ends alone take 5776 bytes and the limit is sure to
    // be hit. Only the soft limit is lowered, which lets the process raise it again.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process; ignored, it lets write() return the error. It must be
    // ignored before the limit applies and restored only after the limit is lifted.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    try {
        export_dxf(testing::square_scene(), out, 1.0, "");
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);
    // rfind from position 0 tests for a prefix, so the message may go on after the path.
    EXPECT_EQ(message.rfind("Failed to write output file: " + out.string(), 0), 0u) << message;
    EXPECT_EQ(read_all(out), "old drawing");
    EXPECT_EQ(entries_in(dir_), 1u) << "the partial temporary file is removed";
}

TEST_F(ExportDxf, ReplacesAnExistingFileWhole) {
    const fs::path out = dir_ / "model.dxf";
    // If the old file were overwritten in place without being cut, any x beyond the end of the new
    // text would remain and break the comparison.
    std::ofstream(out) << std::string(100000, 'x');
    export_dxf(Scene{}, out, 1.0, "");
    EXPECT_EQ(read_all(out), to_dxf(Scene{}, 1.0, ""));
}

}  // namespace
}  // namespace velmora
