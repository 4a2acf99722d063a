// Golden byte strings of the record format, written out by hand from the format's own
// examples: a misreading shared by the writer and the reader still fails here.
#include "skpforge/records.h"

#include <gtest/gtest.h>

#include "skpforge/model.h"

using namespace velmora::forge;

TEST(Records, TagTextIsTheTwoBytesInFileOrder) {
    Bytes b;
    put_tag(b, "F401");
    EXPECT_EQ(b, (Bytes{0xF4, 0x01}));
    // Read as a little-endian u16 the tags are the numbers the format names them by.
    auto number = [](const char* tag) {
        Bytes t;
        put_tag(t, tag);
        return t[0] | (t[1] << 8);
    };
    EXPECT_EQ(number("F401"), 500);
    EXPECT_EQ(number("D007"), 2000);
    EXPECT_EQ(number("8813"), 5000);
    EXPECT_EQ(number("DE05"), 1502);
}

TEST(Records, WrappedIdIsTheTenByteDe05RecordOfTheExample) {
    EXPECT_EQ(wrapped_id_payload(42),
              (Bytes{0xDE, 0x05, 0x04, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00}));
}

TEST(Records, RecordIsTagLengthPayload) {
    EXPECT_EQ(record("8D3C", text("Walls")),
              (Bytes{0x8D, 0x3C, 0x05, 0x00, 0x00, 0x00, 'W', 'a', 'l', 'l', 's'}));
    EXPECT_EQ(record("C832", {}), (Bytes{0xC8, 0x32, 0, 0, 0, 0}));
    EXPECT_EQ(container("F401", {record("DE05", {0x05})}),
              (Bytes{0xF4, 0x01, 0x07, 0, 0, 0, 0xDE, 0x05, 0x01, 0, 0, 0, 0x05}));
}

TEST(Records, IntegersAreLittleEndianOfTheGivenWidth) {
    EXPECT_EQ(le_int(0x8000000000000001ull, 8), (Bytes{0x01, 0, 0, 0, 0, 0, 0, 0x80}));
    EXPECT_EQ(le_int(5, 9), (Bytes{5, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(int_record("6719", -1), (Bytes{0x67, 0x19, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(int_record("6719", 1ll << 40).size(), 14u);
}

TEST(Records, DoublesAreIeeeLittleEndian) {
    EXPECT_EQ(f64s({1.0}), (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

TEST(Records, BadTagTextIsRefused) {
    Bytes b;
    EXPECT_THROW(put_tag(b, "F40"), std::invalid_argument);
    EXPECT_THROW(put_tag(b, "G401"), std::invalid_argument);
}

TEST(Header, StartsWithTheMagicAndCarriesTheVersionInUtf16) {
    const Bytes h = skp_header("{21.0.339}");
    ASSERT_GE(h.size(), 4u);
    EXPECT_EQ(Bytes(h.begin(), h.begin() + 4), (Bytes{0xFF, 0xFE, 0xFF, 0x0E}));
    // Title: 14 UTF-16 characters, as the magic's last byte says.
    EXPECT_EQ(h[4], 'S');
    EXPECT_EQ(h[5], 0);
    const std::size_t v = 4 + 28;
    EXPECT_EQ(Bytes(h.begin() + v, h.begin() + v + 4), (Bytes{0xFF, 0xFE, 0xFF, 10}));
    EXPECT_EQ(h[v + 4], '{');
    EXPECT_EQ(h[v + 5], 0);
    EXPECT_EQ(h.size(), v + 4 + 20);
}
