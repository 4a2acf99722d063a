/*
 * Checks the tables of compressed page files built into the program: a fixture table and the
 * program's own. Lookup goes by exact key and yields an entry, which is decompressed and held to
 * its recorded raw size. Expected contents are read from the source files at test time, so a table
 * that has fallen behind its sources fails.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "moxilyn/embedded_files.h"

namespace moxilyn::app {
// Declared by hand; the generated definition must match it in name, parameters and namespace or
// the test will not link.
std::span<const EmbeddedFile> fixture_page_files();  // generated from tests/fixtures/page
}

using moxilyn::app::embedded_bytes;
using moxilyn::app::EmbeddedFile;

namespace {

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The comparison is strict, so a repeated key fails as well as a misplaced one; a table of no or
// one entry passes.
void expect_sorted_unique(std::span<const EmbeddedFile> table) {
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].key, table[i].key);
}

}  // namespace

TEST(EmbeddedTable, KeysAreSortedAndEveryFileDecompressesToItsSource) {
    const auto table = moxilyn::app::fixture_page_files();
    expect_sorted_unique(table);
    const std::string dir = FIXTURE_PAGE_DIR;
    const std::pair<const char*, const char*> files[] = {
        {"/index.html", "/index.html"}, {"/app.js", "/app.js"},
        {"/about.html", "/about.html"}, {"/sub/index.html", "/sub/index.html"},
        {"/empty.txt", "/empty.txt"},
    };
    // The equal count catches an entry that is not in the list.
    ASSERT_EQ(table.size(), std::size(files));
    for (const auto& [key, file] : files) {
        const auto bytes = embedded_bytes(table, key);
        ASSERT_TRUE(bytes) << key;
        EXPECT_EQ(*bytes, read(dir + file)) << key;
    }
}

TEST(EmbeddedTable, OnlyExactKeysAreFound) {
    const auto table = moxilyn::app::fixture_page_files();
    for (const char* key :
         {"index.html", "/INDEX.HTML", "/about", "/sub", "/sub/", "", "/", "/zzz"}) {
        // A miss is nullopt, distinct from the present but empty bytes of /empty.txt.
        EXPECT_EQ(embedded_bytes(table, key), std::nullopt) << key;
        EXPECT_EQ(moxilyn::app::find_embedded(table, key), nullptr) << key;
    }
    EXPECT_EQ(moxilyn::app::find_embedded({}, "/index.html"), nullptr);
}

TEST(EmbeddedTable, FilesAreStoredCompressed) {
    const auto* f = moxilyn::app::find_embedded(moxilyn::app::fixture_page_files(), "/index.html");
    ASSERT_NE(f, nullptr);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(f->data), f->size),
              read(std::string(FIXTURE_PAGE_DIR) + "/index.html"));
}

TEST(EmbeddedTable, ADamagedStreamThrowsInsteadOfServingGarbage) {
    const unsigned char junk[] = {0xff, 0xff, 0xff, 0x00};
    const EmbeddedFile bad{"/bad.js", junk, sizeof junk, 10};
    EXPECT_THROW(moxilyn::app::decompress_embedded(bad), std::runtime_error);
    const auto* good = moxilyn::app::find_embedded(moxilyn::app::fixture_page_files(), "/app.js");
    ASSERT_NE(good, nullptr);
    // The stream is intact here; only the recorded size is off by one, and that alone must throw.
    const EmbeddedFile wrong_size{good->key, good->data, good->size, good->raw_size + 1};
    EXPECT_THROW(moxilyn::app::decompress_embedded(wrong_size), std::runtime_error);
}

TEST(EmbeddedTable, TheProgramsTableCarriesTheStartPageAndTheAutomationCore) {
    const auto table = moxilyn::app::embedded_page_files();
    expect_sorted_unique(table);
    const std::string root = PROJECT_SOURCE_DIR;
    // A missing key gives nullopt, which equals no text, so the comparison fails without a
    // dereference.
    EXPECT_EQ(embedded_bytes(table, "/index.html"), read(VIEWER_PAGE_INDEX));
    EXPECT_EQ(embedded_bytes(table, "/qw3d-api.js"), read(root + "/viewer/automation/qw3d-api.js"));
    for (const auto& f : table)
        EXPECT_EQ(moxilyn::app::decompress_embedded(f).size(), f.raw_size) << f.key;
}
