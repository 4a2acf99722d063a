// The container is checked with a real ZIP reader (libzip), not with our own.
#include "skpforge/zip.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <memory>
#include <string>
#include <utility>

using namespace velmora::forge;

namespace {

// Opens an archive for the length of a test. za stays null if libzip rejects the bytes, so tests
// assert on it before reading.
struct Archive {
    // The bytes are kept here: libzip reads the buffer lazily, without copying it.
    explicit Archive(Bytes b) : bytes(std::move(b)) {
        zip_error_t err;
        zip_error_init(&err);
        zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
        // ZIP_CHECKCONS asks libzip for stricter checks, including that local headers agree with
        // the central directory.
        za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err) : nullptr;
        if (!za && src) zip_source_free(src);
        zip_error_fini(&err);
    }
    ~Archive() {
        if (za) zip_discard(za);
    }
    Bytes bytes;
    zip_t* za = nullptr;

    // Returns the content only if it has exactly the declared length and passes the CRC; a missing
    // entry or any read error gives nullopt.
    std::optional<Bytes> read(const char* name) const {
        zip_stat_t st;
        if (zip_stat(za, name, 0, &st) != 0) return std::nullopt;
        zip_file_t* f = zip_fopen(za, name, 0);
        if (!f) return std::nullopt;
        // The size comes from the directory and is allocated as declared, so entries with huge
        // sizes are better examined through zip_stat, as below.
        Bytes out(st.size);
        const zip_int64_t n = zip_fread(f, out.data(), out.size());
        Bytes probe(1);
        // libzip compares the CRC when it reaches the end of the data, so a bad one may appear
        // only in this extra read, as -1. A result of 1 means more data than declared.
        const zip_int64_t more = zip_fread(f, probe.data(), 1);
        zip_fclose(f);
        if (n != static_cast<zip_int64_t>(out.size()) || more != 0) return std::nullopt;
        return out;
    }
};

Bytes sample(std::size_t n) {
    Bytes b(n);
    // Repeats every 13 bytes, so the data is the same on each run and compresses well.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7) % 13);
    return b;
}

}  // namespace

TEST(Zip, StoredAndDeflatedEntriesReadBackThroughLibzip) {
    const Bytes a = sample(1000), b = sample(5000);
    const Bytes zip = write_zip(
        {zip_entry("model.dat", a, ZipMethod::stored), zip_entry("materials/M/material.xml", b)});
    Archive ar(zip);
    ASSERT_NE(ar.za, nullptr);
    EXPECT_EQ(zip_get_num_entries(ar.za, 0), 2);
    EXPECT_STREQ(zip_get_name(ar.za, 1, 0), "materials/M/material.xml");
    EXPECT_EQ(ar.read("model.dat"), a);
    EXPECT_EQ(ar.read("materials/M/material.xml"), b);
}

TEST(Zip, WrongCrcMakesTheEntryUnreadable) {
    ZipEntry e = zip_entry("model.dat", sample(300));
    e.bad_crc = true;
    Archive ar(write_zip({e}));
    ASSERT_NE(ar.za, nullptr);
    EXPECT_FALSE(ar.read("model.dat").has_value());
}

TEST(Zip, HugeDeclaredSizeTravelsThroughZip64) {
    ZipEntry e = zip_entry("model.dat", sample(300));
    // This is 2^34 + 1, beyond 32 bits; cut to 32 bits it would read back as 1.
    e.declared_size = 17179869185ull;
    Archive ar(write_zip({e}));
    ASSERT_NE(ar.za, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(ar.za, "model.dat", 0, &st), 0);
    EXPECT_EQ(st.size, 17179869185ull);
}

TEST(Zip, LyingSizesShowInTheDirectory) {
    // Stored, so the body really is 300 bytes and only the uncompressed size is untrue. Both
    // values fit the ordinary 32-bit fields, so no zip64 block is written.
    ZipEntry e = zip_entry("model.dat", sample(300), ZipMethod::stored);
    e.declared_size = 2000000;
    e.declared_compressed = 300;
    Archive ar(write_zip({e}));
    ASSERT_NE(ar.za, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(ar.za, "model.dat", 0, &st), 0);
    EXPECT_EQ(st.size, 2000000u);
    EXPECT_EQ(st.comp_size, 300u);
}
