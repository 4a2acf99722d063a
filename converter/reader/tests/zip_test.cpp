/*
 * Checks how Zip opens an archive held in memory, finds entries by name, and refuses or drops bad
 * ones. Archives come from two builders: make_zip, whose entries can carry false sizes, checksums
 * and methods, and libzip_archive, which has libzip produce genuine deflate data. Three outcomes
 * are kept apart: bytes, an empty result for a missing or damaged entry, and a SkpParseError at
 * stage zip_extract for an entry that breaks a size limit. The budget tests depend on call order,
 * since reads on one Zip draw down a shared allowance.
 */
#include <gtest/gtest.h>

#include <zip.h>

#include "test_bytes.h"
#include "velmora/errors.h"
#include "zip_archive.h"

namespace velmora {
namespace {

using namespace velmora::test;

// The Zip reads the caller's bytes in place: a temporary would be gone before the first get().
std::unique_ptr<Zip> open_zip(const Bytes& b) { return Zip::open(b.data(), b.size()); }
std::unique_ptr<Zip> open_zip(Bytes&&) = delete;

// A deflated archive written by libzip itself.
Bytes libzip_archive(const std::vector<std::pair<std::string, Bytes>>& files) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    for (const auto& [name, data] : files) {
        // The final 0 leaves ownership of the bytes with the caller. libzip reads them only during
        // zip_close, so `files` must stay alive until then.
        zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
        zip_int64_t idx = zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 9);
    }
    // zip_close gives up the archive's reference to the source. The extra reference taken here
    // keeps the written bytes readable afterwards, and zip_source_free at the end releases it.
    zip_source_keep(src);
    zip_close(za);
    zip_source_open(src);
    zip_source_seek(src, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    Bytes out(static_cast<std::size_t>(size));
    zip_source_read(src, out.data(), out.size());
    zip_source_close(src);
    zip_source_free(src);
    zip_error_fini(&err);
    return out;
}

TEST(Zip, LookupIgnoresAsciiCaseAndTheListingKeepsStoredCase) {
    Bytes b = make_zip({{"Model.DAT", text("abc")},
                        {"materials/", {}},
                        {"folder", {}, std::nullopt, std::nullopt, 0, 0x10},  // DOS directory bit
                        {"Meta/Meta.dat", text("m")}});
    auto z = open_zip(b);
    ASSERT_TRUE(z);
    // Both directory forms are left out of the listing: the name with a trailing slash and the one
    // marked only by its attribute bit.
    EXPECT_EQ(z->names(), (std::vector<std::string>{"Model.DAT", "Meta/Meta.dat"}));
    EXPECT_EQ(z->get("model.dat"), text("abc"));
    EXPECT_EQ(z->get("META/meta.DAT"), text("m"));
    EXPECT_FALSE(z->get("model.da"));
    EXPECT_EQ(z->get("materials/"), Bytes{});  // a directory reads as empty, as stored
}

TEST(Zip, DeflatedEntriesInflate) {
    Bytes big(300000);
    // The values repeat every 13 bytes (0, 7, 1, 8, ...), so the data compresses well, yet a
    // misplaced byte would still show.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 % 13);
    const Bytes archive = libzip_archive({{"model.dat", big}, {"empty", {}}});
    auto z = open_zip(archive);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->get("MODEL.DAT"), big);
    EXPECT_EQ(z->get("empty"), Bytes{});
}

TEST(Zip, DamagedEntriesReadAsAbsent) {
    const struct {
        const char* claim;
        ZipEntry entry;
    } cases[] = {
        {"bad CRC", {"a", text("hello"), std::nullopt, 0x12345678u}},
        {"declared longer than stored", {"a", text("hello"), 9}},
        {"declared shorter than stored", {"a", text("hello"), 3}},
        {"garbage deflate stream", {"a", Bytes{0xFF, 0xFF, 0xFF, 0xFF}, 10, std::nullopt, 8}},
    };
    for (const auto& c : cases) {
        const Bytes archive = make_zip({c.entry});
        auto z = open_zip(archive);
        ASSERT_TRUE(z) << c.claim;
        EXPECT_FALSE(z->get("a")) << c.claim;
    }
}

TEST(Zip, BytesWithoutADirectoryDoNotOpen) {
    // The text starts with a local file header signature, which alone is not enough to open.
    const Bytes bytes = text("PK\x03\x04 not really a zip");
    EXPECT_FALSE(open_zip(bytes));
}

// An empty answer means only that get() did not throw; the entry may still have read as absent.
std::string refusal(const ZipEntry& e) {
    const Bytes archive = make_zip({e});
    auto z = open_zip(archive);
    if (!z) return "did not open";
    try {
        z->get(e.name);
    } catch (const SkpParseError& err) {
        EXPECT_EQ(err.stage, ParseStage::zip_extract);
        return err.what();
    }
    return "";
}

TEST(Zip, SizeAndRatioCeilingsAreCheckedBeforeInflating) {
    // 2000000 / 1000 is a ratio of 2000.
    EXPECT_EQ(refusal({"bomb.dat", Bytes(1000, 0), 2000000, std::nullopt, 8}),
              "ZIP entry 'bomb.dat' declares an implausible compression ratio (2000000 bytes "
              "from 1000 bytes compressed) - likely a decompression bomb | stage=zip_extract");
    EXPECT_EQ(refusal({"z", {}, 1048576, std::nullopt, 8}),
              "ZIP entry 'z' declares an implausible compression ratio (1048576 bytes from 0 "
              "bytes compressed) - likely a decompression bomb | stage=zip_extract");
    // One byte over 16 GiB. The ratio is extreme too, so the expected text also fixes which limit
    // is reported.
    EXPECT_EQ(refusal({"Huge.bin", Bytes(10, 0), 17179869185ull, std::nullopt, 8}),
              "ZIP entry 'Huge.bin' declares 17179869185 bytes uncompressed, exceeding the "
              "17179869184-byte safety ceiling | stage=zip_extract");
    // Just under the ratio check: passes the ceilings (and is then simply damaged).
    EXPECT_EQ(refusal({"ok", Bytes(1, 0), 1048575, std::nullopt, 8}), "");
    // Over 1 MiB declared, but 1049576 / 1049 is only about 1000.5.
    EXPECT_EQ(refusal({"ok", Bytes(1049, 0), 1048576 + 1000, std::nullopt, 8}), "");
}

// Takes an open Zip, unlike refusal(), so what earlier reads spent still counts.
std::string budget_refusal(Zip& z, const std::string& name) {
    try {
        z.get(name);
    } catch (const SkpParseError& err) {
        EXPECT_EQ(err.stage, ParseStage::zip_extract);
        return err.what();
    }
    return "";
}

TEST(Zip, OneBudgetBoundsWhatAllEntriesInflate) {
    Bytes six(600, 7);
    Bytes b = libzip_archive({{"a", six}, {"b", six}, {"c", six}});
    auto z = Zip::open(b.data(), b.size(), 1000);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->get("a"), six);
    EXPECT_EQ(z->budget_left(), 400u);
    EXPECT_EQ(budget_refusal(*z, "b"),
              "ZIP entry 'b' inflates past the 1000-byte decompression budget of this file - "
              "likely a decompression bomb | stage=zip_extract");

    // Stored entries count too; a declared size over what is left is no refusal while the
    // data itself fits: a lying size reads as absent, as any wrong size does.
    Bytes again = make_zip({{"s", Bytes(600, 1)}, {"t", Bytes(300, 2), 5000}});
    auto small = Zip::open(again.data(), again.size(), 1000);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->get("s"), Bytes(600, 1));
    EXPECT_FALSE(small->get("t"));
    // 1000 - 600 for "s" - 300 for "t": an entry that reads as absent still pays for the bytes it
    // produced.
    EXPECT_EQ(small->budget_left(), 100u);
    // Reading "s" again is charged again, and 600 no longer fits in 100. rfind from position 0
    // tests the prefix only.
    EXPECT_EQ(budget_refusal(*small, "s").rfind("ZIP entry 's' inflates past", 0), 0u);
}

TEST(Zip, ASharedEntryInflatesOnce) {
    Bytes big(300000, 3);
    Bytes b = libzip_archive({{"img.png", big}});
    auto z = open_zip(b);
    ASSERT_TRUE(z);
    const std::uint64_t before = z->budget_left();
    auto first = z->shared("img.png");
    auto second = z->shared("IMG.PNG");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, big);
    // Equal addresses show one buffer behind both names, not two equal copies.
    EXPECT_EQ(first->data(), second->data());
    EXPECT_EQ(before - z->budget_left(), big.size());
    EXPECT_FALSE(z->shared("missing.png"));
}

}  // namespace
}  // namespace velmora
