/*
 * Checks the reading of tag-length-value bytes, from single numbers up to whole trees of records.
 * A record is a two-byte tag, a four-byte little-endian length and that many payload bytes, so
 * each header adds six bytes to the offsets expected below. The inputs are built with helpers such
 * as rec, le, text and cat, then go through the header list, the recursive parser or the flat
 * parser, and the searches and id lookups work on what those return. The tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "test_bytes.h"
#include "tlv.h"

namespace velmora {
namespace {

using namespace velmora::test;

TEST(Tags, TextIsTheTwoBytesInFileOrder) {
    const struct {
        Bytes bytes;
        const char* text;
    } cases[] = {{{0xF4, 0x01}, "F401"}, {{0xD0, 0x07}, "D007"}, {{0x88, 0x13}, "8813"},
                 {{0x00, 0x0a}, "000A"}, {{0xde, 0x05}, "DE05"}};
    for (const auto& c : cases) EXPECT_EQ(tag_at(c.bytes, 0), c.text);
    EXPECT_EQ(read_u16(Bytes{0xF4, 0x01}, 0), 500);  // the little-endian number is 500
}

TEST(Tags, ContainerSetHoldsTheThirtySixTags) {
    EXPECT_EQ(containers.size(), 36u);
    for (const char* t : {"F401", "7C15", "6419", "D007", "C409", "9411", "AC0D", "AE0D", "F601",
                          "993A", "8C3C", "8D3C", "C832", "B80B", "401F", "9013"})
        EXPECT_TRUE(containers.count(t)) << t;
    // 01F4 is F401 with its two bytes swapped, so a set filled from the numbers instead of the
    // file order would be caught here.
    for (const char* t : {"01F4", "DE05", "DC05", "A00F", "C509", "6619"})
        EXPECT_FALSE(containers.count(t)) << t;
}

TEST(ByteReaders, ReadOutsideTheBufferThrows) {
    Bytes b{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(read_u32(b, 4), 0x08070605u);
    EXPECT_EQ(read_i32(Bytes{0xFF, 0xFF, 0xFF, 0xFF}, 0), -1);
    EXPECT_DOUBLE_EQ(read_f64(f64(2.5), 0), 2.5);
    // The unary plus turns each lambda into a plain function pointer, which gives the braced list
    // a single element type. The starts are picked so that the read just misses: two bytes at 7,
    // four at 5 and eight at 1 all need a ninth byte of an eight-byte buffer.
    for (auto fn : {+[](const Bytes& x) { read_u16(x, 7); }, +[](const Bytes& x) { read_u32(x, 5); },
                    +[](const Bytes& x) { read_f64(x, 1); }, +[](const Bytes& x) { tag_at(x, 8); },
                    +[](const Bytes& x) { require_range(x, 9, 0); }}) {
        try {
            fn(b);
            ADD_FAILURE() << "no throw";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "binary read exceeds buffer");
        }
    }
    // Reaching exactly the end is allowed: 8 with 0 fits the eight bytes, while 9 with 0 above
    // does not.
    EXPECT_NO_THROW(require_range(b, 8, 0));
}

TEST(ParseVarint, IsAFixedWidthLittleEndianInteger) {
    Bytes b{0x01, 0, 0, 0, 0, 0, 0, 0x80, 0x00};
    // Byte 0 gives the lowest bits and byte 7 the highest, so 0x01 and 0x80 set bits 0 and 63. The
    // cast compares the bits as unsigned, so that the top one does not count as a sign.
    EXPECT_EQ(static_cast<std::uint64_t>(parse_varint(b, 0, 8)), 0x8000000000000001ull);
    EXPECT_EQ(parse_varint(b, 0, 0), 0);
    EXPECT_EQ(parse_varint(Bytes{0x2A, 0x01}, 0, 2), 0x012A);
    try {
        // The buffer does hold nine bytes, so the range check passes and the width is what fails.
        parse_varint(b, 0, 9);
        ADD_FAILURE();
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "varint exceeds 64 bits");
    }
    try {
        parse_varint(Bytes(8, 0), 0, 9);  // range is checked before the width
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "binary read exceeds buffer");
    }
}

TEST(Hex, UpperCaseTwoDigitsPerByte) {
    EXPECT_EQ(hex({}), "");
    EXPECT_EQ(hex(Bytes{0x00, 0xAB, 0x3c}), "00AB3C");
}

TEST(Headers, StopSilentlyAtTheFirstOverrun) {
    Bytes b = cat({rec("0100", text("ab")), rec("0200", {}), rec("0300", text("xyz")), Bytes{1, 2, 3}});
    auto h = headers(b, 0, b.size());
    ASSERT_EQ(h.size(), 3u);
    // The first record takes 6 + 2 bytes and the second 6 + 0, so the offsets are 0, 8 and 14. The
    // last three bytes are too few for a header and end the list.
    EXPECT_EQ(h[1].offset, 8u);
    EXPECT_EQ(h[2].length, 3u);
    // The second header claims 0xFF = 255 payload bytes with one left. It is dropped without an
    // error, and the record before it stays.
    Bytes overrun = cat({rec("0100", text("ab")), Bytes{0x02, 0x00, 0xFF, 0, 0, 0, 1}});
    EXPECT_EQ(headers(overrun, 0, overrun.size()).size(), 1u);
    EXPECT_TRUE(headers(Bytes(5, 0), 0, 5).empty());
}

TEST(Tree, ContainersNestAndLeavesKeepTheirPayload) {
    Bytes b = cat({rec("F401", cat({rec("DE05", le(7, 1)), rec("7C15", rec("7E15", text("n")))})),
                   rec("C509", doubles({1}))});
    auto t = parse_tlv_recursive(b, 0, b.size());
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].tag, "F401");
    EXPECT_TRUE(t[0].payload.empty());  // a parsed container keeps no copy
    ASSERT_EQ(t[0].children.size(), 2u);
    EXPECT_EQ(t[0].children[0].payload, le(7, 1));
    // Offsets count from the start of the buffer to the record's own header, at any depth: 6 for
    // the F401 header, 7 for the whole DE05 record and 6 for the 7C15 header make 19.
    EXPECT_EQ(t[0].children[1].children[0].offset, 6u + 7u + 6u);
    EXPECT_EQ(t[1].payload.size(), 8u);
}

TEST(Tree, EdgeCasesOfContainerPayloads) {
    // A container of length 0 has neither children nor payload.
    auto empty = parse_tlv_recursive(rec("F401", {}), 0, 6);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].children.empty());
    EXPECT_TRUE(empty[0].payload.empty());
    // A container whose payload is 1 to 5 bytes keeps them as its payload.
    for (int n = 1; n <= 5; ++n) {
        // Fewer than six bytes cannot hold a header, so no child comes out and the bytes would be
        // lost if the node did not keep them.
        Bytes b = rec("D007", Bytes(static_cast<std::size_t>(n), 9));
        auto t = parse_tlv_recursive(b, 0, b.size());
        EXPECT_TRUE(t[0].children.empty());
        EXPECT_EQ(t[0].payload.size(), static_cast<std::size_t>(n));
    }
    // Complete records are kept and the trailing bytes dropped.
    Bytes part = rec("D007", cat({rec("D107", le(3, 1)), Bytes{1, 2, 3}}));
    // One child was read, so the node counts as parsed: its payload stays empty and the three
    // bytes after the child appear nowhere.
    auto t = parse_tlv_recursive(part, 0, part.size());
    ASSERT_EQ(t[0].children.size(), 1u);
    EXPECT_TRUE(t[0].payload.empty());
    EXPECT_TRUE(parse_tlv_recursive(Bytes(5, 0), 0, 5).empty());
}

TEST(Tree, BadRangeAndDeepNestingThrow) {
    Bytes b(10, 0);
    // The first range ends one byte past the ten, and the second ends before it begins, which as
    // an unsigned length would wrap to a huge number.
    for (auto [begin, end] : {std::pair<std::uint64_t, std::uint64_t>{0, 11}, {6, 5}}) {
        try {
            parse_tlv_recursive(b, begin, end);
            ADD_FAILURE();
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid TLV range");
        }
    }
    // 600 wrappers must be refused and 500 accepted. This brackets the depth limit without fixing
    // the exact level.
    Bytes deep = rec("DE05", le(1, 1));
    for (int i = 0; i < 600; ++i) deep = rec("D007", deep);
    EXPECT_THROW(parse_tlv_recursive(deep, 0, deep.size()), std::runtime_error);
    Bytes fine = rec("DE05", le(1, 1));
    for (int i = 0; i < 500; ++i) fine = rec("D007", fine);
    EXPECT_EQ(parse_tlv_recursive(fine, 0, fine.size()).size(), 1u);
}

TEST(Flat, DoesNotDescendAndStopsAtAnOverrun) {
    // The list holds F401 with the six raw bytes of the record inside it, then 6D00. The last
    // header claims nine bytes with none left and ends the list.
    Bytes b = cat({rec("F401", rec("0100", {})), rec("6D00", text("in")), Bytes{0, 0, 9, 0, 0, 0}});
    auto list = parse_flat(b);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, "F401");
    EXPECT_EQ(list[0].second.size(), 6u);
    ASSERT_NE(flat_find(list, "6D00"), nullptr);
    EXPECT_EQ(*flat_find(list, "6D00"), text("in"));
    // 0100 exists only inside the payload of F401, which the flat parser does not open.
    EXPECT_EQ(flat_find(list, "0100"), nullptr);
}

TEST(Find, FirstInPreOrderAndAllInPreOrder) {
    Bytes b = cat({rec("D007", cat({rec("D007", rec("D107", le(1, 1))), rec("D107", le(2, 1))})),
                   rec("D107", le(3, 1))});
    auto t = parse_tlv_recursive(b, 0, b.size());
    // The first D107 lies two levels down and still comes before the shallower ones, because a
    // node's children are visited before its next sibling. The pointers lead into t, which has to
    // outlive them.
    const TlvNode* first = find_node(t, "D107");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->payload, le(1, 1));
    EXPECT_EQ(find_node(t, "FFFF"), nullptr);
    std::vector<const TlvNode*> all;
    find_all(t, "D107", all);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1]->payload, le(2, 1));
    EXPECT_EQ(all[2]->payload, le(3, 1));
}

TEST(Ids, DcIdReadsTheWrappedOrTheWholePayload) {
    // The payload starts with a whole DE05 record of length 4, so its value 0x2A is the id.
    // Without such a record, as in the next line, the payload itself is read as the number.
    EXPECT_EQ(dc_id(Bytes{0xDE, 0x05, 0x04, 0, 0, 0, 0x2A, 0, 0, 0}), 42);
    EXPECT_EQ(dc_id(Bytes{0x2A, 0x00}), 42);
    EXPECT_EQ(dc_id(Bytes{0xDE, 0x05, 0x01, 0, 0, 0, 0x05}), 5);
    // A nested length that does not fit: the whole payload, too wide for 64 bits.
    EXPECT_THROW(dc_id(Bytes{0xDE, 0x05, 0x09, 0, 0, 0, 1, 2, 3}), std::overflow_error);
}

TEST(Ids, EntityIdPrefersTheEntitysOwnIdRecord) {
    Bytes wrapped = cat({rec("DE05", le(0x2A, 4))});
    const struct {
        const char* claim;
        Bytes node;
        std::optional<std::int64_t> id;
    } cases[] = {
        {"DC05 without a nested DE05, then DE05",
         rec("AC0D", cat({rec("DC05", le(9, 2)), rec("DE05", le(77, 2))})), 77},
        {"DC05 wrapping DE05", rec("AC0D", rec("DC05", rec("DE05", le(5, 1)))), 5},
        {"own id before a deeper one",
         rec("AC0D", cat({rec("D007", rec("DE05", le(1, 1))), rec("DE05", le(2, 1))})), 2},
        {"deeper id when there is no own one",
         rec("AC0D", cat({rec("D007", rec("D107", le(1, 1))), rec("D007", rec("DE05", le(3, 1)))})), 3},
        {"empty DE05 gives nothing", rec("AC0D", rec("DE05", {})), std::nullopt},
        {"no children", rec("AC0D", {}), std::nullopt},
    };
    // DC05 is not a container, so a DE05 wrapped in it stays in the raw payload and is no child
    // node. In the first case DC05 holds a bare 9, which is passed over for the 77 after it. In
    // the third, the deeper id 1 comes first in the file, yet the entity's own 2 wins.
    for (const auto& c : cases) {
        auto t = parse_tlv_recursive(c.node, 0, c.node.size());
        EXPECT_EQ(entity_id(t[0]), c.id) << c.claim;
    }
}

}  // namespace
}  // namespace velmora
