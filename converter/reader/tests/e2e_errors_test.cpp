// Every refusal of the reader, through the public entry points, with its exact text.
#include <filesystem>
#include <fstream>

#include "e2e_support.h"
#include "skpforge/records.h"
#include "skpforge/zip.h"

using namespace velmora;
namespace f = velmora::forge;

namespace {

// The message is a std::string and not a literal because one of them is put together at run time.
struct Refusal {
    const char* fixture;
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal.
// It makes a failing case print its fixture name.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.fixture;
}

class Refused : public ::testing::TestWithParam<Refusal> {};

// The compressed size depends on the deflate library, so it is measured and not written down. The
// input, 2000000 zero bytes at level 9, has to match what the bad_ratio fixture compresses, or the
// texts will differ.
std::string ratio_message() {
    const auto compressed = f::deflate_raw(f::Bytes(2000000, 0), 9).size();
    return "ZIP entry 'model.dat' declares an implausible compression ratio (2000000 bytes from " +
           std::to_string(compressed) +
           " bytes compressed) - likely a decompression bomb | stage=zip_extract";
}

}  // namespace

TEST_P(Refused, WithStageAndPosition) {
    EXPECT_EQ(e2e::parse_error(f::fixture(GetParam().fixture).bytes), GetParam().message);
}

// The lambda turns fixture names into test names, so they must be unique and hold only letters,
// digits and underscores. The huge entry declares 17179869185 bytes, one more than the ceiling of
// 2^34 = 17179869184, and so tests the limit at its edge.
INSTANTIATE_TEST_SUITE_P(
    Damaged, Refused,
    ::testing::Values(
        Refusal{"bad_magic", "Not a valid SketchUp file (bad header magic) | stage=header"},
        Refusal{"bad_no_zip", "No ZIP container found | stage=zip_extract"},
        Refusal{"bad_zip_too_far", "No ZIP container found | stage=zip_extract"},
        Refusal{"bad_invalid_zip", "Invalid ZIP container | stage=zip_extract"},
        Refusal{"bad_no_model_dat", "model.dat not found in ZIP container | stage=zip_extract"},
        // A damaged entry reads as absent.
        Refusal{"bad_crc", "model.dat not found in ZIP container | stage=zip_extract"},
        Refusal{"bad_huge_entry",
                "ZIP entry 'model.dat' declares 17179869185 bytes uncompressed, exceeding the "
                "17179869184-byte safety ceiling | stage=zip_extract"},
        Refusal{"bad_ratio", ratio_message()},
        Refusal{"bad_nine_byte_int",
                "Failed while processing top-level record | stage=tlv_walk | record=0/1 | tag=F601 "
                "| offset=0x0"}),
    [](const auto& info) { return std::string(info.param.fixture); });

TEST(Errors, NineByteIntegerNestsTheOverflow) {
    try {
        (void)e2e::parse_fixture("bad_nine_byte_int");
        FAIL() << "parse succeeded";
    } catch (const SkpParseError& e) {
        EXPECT_EQ(e.stage, ParseStage::tlv_walk);
        EXPECT_EQ(e.record_index, 0u);
        EXPECT_EQ(e.record_count, 1u);
        EXPECT_EQ(e.tag, "F601");
        EXPECT_EQ(e.offset, 0u);
        EXPECT_FALSE(e.definition_id.has_value());
        // The cause is rethrown below, which is undefined for a null pointer, so the test must
        // stop here without one.
        ASSERT_TRUE(e.nested);
        try {
            std::rethrow_exception(e.nested);
        } catch (const std::overflow_error& cause) {
            EXPECT_STREQ(cause.what(), "varint exceeds 64 bits");
        }
    }
}

TEST(Errors, ThirdOfFiftySevenRecordsAtByte7996NamesItsPosition) {
    // Two leaf records of 3996 and 4000 bytes put the third, an F401, at 7996 = 0x1f3c;
    // inside it a definition whose id is 9 bytes wide.
    std::vector<f::Bytes> recs{
        f::record("1234", f::Bytes(3990, 7)), f::record("1234", f::Bytes(3994, 7)),
        f::container("F401", {f::container("7C15", {f::record("DE05", f::le_int(1, 9))})})};
    while (recs.size() < 57) recs.push_back(f::record("1234", {1}));
    // Each leaf has a 6-byte header: 3990 + 6 = 3996 and 3994 + 6 = 4000, which add up to 7996.
    // Since the F401 has siblings, it is not opened in place and is itself the record named, with
    // index 2 counted from zero.
    e2e::Reports r;
    EXPECT_EQ(e2e::parse_error(f::with_model_dat(f::concat(recs)), &r),
              "Failed while processing top-level record | stage=tlv_walk | record=2/57 | tag=F401 "
              "| offset=0x1f3c");
    ASSERT_EQ(r.progress.size(), 1u);  // the first record only; the third failed before reporting
    EXPECT_EQ(r.progress[0].total, 57u);
}

TEST(Errors, ZeroByteFileIsRefusedAtTheHeaderAfterLoggingItsSize) {
    e2e::Reports r;
    EXPECT_EQ(e2e::parse_error({}, &r),
              "Not a valid SketchUp file (bad header magic) | stage=header");
    EXPECT_TRUE(r.logged(LogLevel::info, "Parsing buffer (0 bytes)"));
}

TEST(Errors, MajorVersion20GoesToTheOldFileReader) {
    e2e::Reports r;
    const std::string msg = e2e::parse_error(f::fixture("bad_legacy_version").bytes, &r);
    // Only the start and the stage are fixed, so the test allows the old-file reader to add
    // details between them.
    EXPECT_EQ(msg.rfind("legacy .skp parse failed", 0), 0u) << msg;
    EXPECT_NE(msg.find(" | stage=legacy_walk"), std::string::npos) << msg;
    EXPECT_TRUE(
        r.logged(LogLevel::warning, "Detected legacy MFC container; routing to legacy walker"));
}

TEST(Errors, NoCallbacksMeansNoReports) {
    // Parsing with empty options must not call anything; a crash or throw here is a fault.
    EXPECT_NO_THROW((void)SkpFile::from_buffer(f::fixture("every_kind").bytes).parse({}));
    // A refused file reports too, as its size is logged before the header check, so this path must
    // also manage without a callback and still end in SkpParseError.
    EXPECT_THROW((void)SkpFile::from_buffer(f::fixture("bad_magic").bytes).parse({}),
                 SkpParseError);
}

class FileErrors : public ::testing::Test {
protected:
    // The folder name includes the test's own name, so tests of this fixture running side by side
    // do not touch each other's files.
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("qw_e2e_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    // GoogleTest calls this even after a failed assertion in the test body, so the folder does not
    // stay behind.
    void TearDown() override { std::filesystem::remove_all(dir); }
    // The stream is a temporary that is closed at the end of its statement, so the bytes are on
    // file before the path is returned and the test opens it.
    std::filesystem::path write(const std::string& name, const f::Bytes& bytes) {
        const auto p = dir / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::filesystem::path dir;
};

TEST_F(FileErrors, ExtensionIsCheckedIgnoringCase) {
    const auto bytes = f::fixture("every_kind").bytes;
    EXPECT_EQ(SkpFile::open(write("a.SKP", bytes)).bytes, bytes);
    EXPECT_EQ(SkpFile::open(write("b.Skp", bytes)).bytes, bytes);
    // Only the last extension counts, so "c.skp.bak" is a .bak file. The message gives it in lower
    // case, .GLB as .glb, and shows nothing after the colon when there is none.
    const struct {
        const char* name;
        const char* message;
    } refused[] = {{"c.skp.bak", "Expected a .skp file, got: .bak"},
                   {"noext", "Expected a .skp file, got: "},
                   {"d.GLB", "Expected a .skp file, got: .glb"}};
    for (const auto& r : refused) {
        try {
            (void)SkpFile::open(write(r.name, bytes));
            ADD_FAILURE() << r.name << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), r.message);
        }
    }
}

TEST_F(FileErrors, MissingFileIsNotFoundBeforeTheExtensionIsLookedAt) {
    // The name ends in .txt on purpose: if the extension were checked first, an invalid_argument
    // would come out instead.
    try {
        (void)SkpFile::open(dir / "missing.txt");
        FAIL() << "opened a missing file";
    } catch (const std::filesystem::filesystem_error& e) {
        // The library may add the path and the system's text to what(), so the message is searched
        // for and not compared whole.
        EXPECT_NE(std::string(e.what()).find("File not found"), std::string::npos) << e.what();
        // 2 is ENOENT, the system's code for a missing file.
        EXPECT_EQ(e.code().value(), 2);
    }
}

TEST_F(FileErrors, EmptyFileReadsAsNoBytes) {
    // Opening does not look at the contents; an empty file is refused only when it is parsed, at
    // the header.
    EXPECT_TRUE(SkpFile::open(write("empty.skp", {})).bytes.empty());
}

TEST_F(FileErrors, FolderNamedLikeAModelCannotBeOpened) {
    // A folder reports an end position of 2^63 - 1 on some file systems; reading it must
    // fail with the open message, not try to allocate that much.
    std::filesystem::create_directories(dir / "folder.skp");
    try {
        (void)SkpFile::open(dir / "folder.skp");
        FAIL() << "opened a folder";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open: " + (dir / "folder.skp").string());
    }
}

TEST(Errors, SizeCeilingGuardsMaterialImageAndStyleEntriesToo) {
    // One entry of each kind read besides model.dat, to show that the ceiling applies to them as
    // well.
    for (const char* name :
         {"materials/Red/material.xml", "materials/Checker_2/c.png", "styles/Plain/style.xml"}) {
        SCOPED_TRACE(name);
        auto entries = f::container_entries(f::every_kind_model());
        bool found = false;
        for (auto& e : entries) {
            if (e.name == name) {
                // Only the declared size changes, to one byte over the ceiling. The data stays
                // small, so the refusal must come from the claim alone.
                e.declared_size = 17179869185ull;
                found = true;
            }
        }
        // If the model no longer had an entry of this name, nothing would have been altered and
        // the comparison below would fail for a misleading reason.
        ASSERT_TRUE(found);
        EXPECT_EQ(e2e::parse_error(f::assemble_skp("{24.0.484}", f::write_zip(entries))),
                  std::string("ZIP entry '") + name +
                      "' declares 17179869185 bytes uncompressed, exceeding the 17179869184-byte "
                      "safety ceiling | stage=zip_extract");
    }
}
