/*
 * Checks reading .skp files from a temporary folder and parsing what was read. A missing path is
 * reported before a wrong extension, and each kind of failure has its own exception type or text.
 * read_file does not judge the bytes, so a bad header surfaces only when SkpFile parses them. The
 * last test needs no file: it parses one buffer in memory twice.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "test_bytes.h"
#include "velmora/skp.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace velmora::test;

class ReadFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together give each running test a folder of its own, so
        // parallel runs do not delete each other's files.
        dir_ = fs::temp_directory_path() / ("velmora_read_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string& name, const Bytes& b) {
        fs::path p = dir_ / name;
        // The stream is a temporary, destroyed at the end of this statement, so the data is
        // flushed and the file closed before the path is returned.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                 static_cast<std::streamsize>(b.size()));
        return p;
    }
    fs::path dir_;
};

TEST_F(ReadFile, ExtensionIsCheckedIgnoringCase) {
    for (const char* name : {"a.skp", "b.Skp", "c.SKP"}) EXPECT_EQ(read_file(write(name, {1, 2})), (Bytes{1, 2}));
    // Only the last extension counts, and the message shows it in lower case: m.GLB gives .glb,
    // m.skp.bak gives .bak, and a name without a dot leaves nothing after the colon.
    const struct {
        const char* name;
        const char* message;
    } refused[] = {{"noext", "Expected a .skp file, got: "},
                   {"m.skp.bak", "Expected a .skp file, got: .bak"},
                   {"m.GLB", "Expected a .skp file, got: .glb"}};
    for (const auto& r : refused) {
        fs::path p = write(r.name, {1});
        try {
            read_file(p);
            ADD_FAILURE() << r.name;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), r.message);
        }
    }
}

TEST_F(ReadFile, AMissingFileIsReportedBeforeTheExtension) {
    try {
        read_file(dir_ / "missing.txt");
        FAIL();
    } catch (const fs::filesystem_error& e) {
        // 2 is ENOENT. The .txt name would also fail the extension check, so this exception shows
        // which check comes first.
        EXPECT_EQ(e.code().value(), 2);
        EXPECT_EQ(e.path1(), fs::absolute(dir_ / "missing.txt"));
        EXPECT_NE(std::string(e.what()).find("File not found"), std::string::npos);
    }
}

TEST_F(ReadFile, AFolderOrAnUnreadableFileCannotBeOpened) {
    fs::path folder = dir_ / "folder.skp";
    fs::create_directories(folder);
    fs::path locked = write("locked.skp", {1});
    fs::permissions(locked, fs::perms::none);
    for (const fs::path& p : {folder, locked}) {
        if (p == locked && ::geteuid() == 0) continue;  // root reads it anyway
        try {
            read_file(p);
            ADD_FAILURE() << p;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open: " + fs::absolute(p).string());
        }
    }
}

TEST_F(ReadFile, AnEmptyFileReadsAsNoBytesAndThenFailsOnTheMagic) {
    // open succeeds on an empty file; the error comes from parse, after the log line with the size
    // has been sent.
    SkpFile f = SkpFile::open(write("empty.skp", {}));
    EXPECT_TRUE(f.bytes.empty());
    std::vector<std::string> logs;
    ParseOptions opts{{}, [&](LogLevel, std::string_view m) { logs.emplace_back(m); }};
    try {
        f.parse(opts);
        FAIL();
    } catch (const SkpParseError& e) {
        EXPECT_STREQ(e.what(), "Not a valid SketchUp file (bad header magic) | stage=header");
    }
    EXPECT_EQ(logs, (std::vector<std::string>{"Parsing buffer (0 bytes)"}));
}

TEST(SkpFile, ParsesItsOwnCopyAndCanParseAgain) {
    Bytes model = rec("F601", rec("C409", cat({id_rec(1), rec("C509", doubles({1, 2, 3}))})));
    SkpFile f = SkpFile::from_buffer(skp({{"model.dat", model}}));
    const Bytes before = f.bytes;
    int progress = 0;
    ParseOptions only_progress{[&](const ParseProgress&) { ++progress; }, {}};
    SkpModel a = f.parse(only_progress);
    SkpModel b = f.parse({});
    EXPECT_EQ(f.bytes, before);
    EXPECT_EQ(a.root().vertices.size(), 1u);
    EXPECT_EQ(b.root().vertices.at(1).y, 2.0);
    // One top-level record is both the first and the last, and gives one report.
    EXPECT_EQ(progress, 1);
    // The model bytes hold no layer record, yet the result has Layer0.
    EXPECT_EQ(a.layers.size(), 1u);
    EXPECT_EQ(a.layers[0].name, "Layer0");
}

}  // namespace
}  // namespace velmora
