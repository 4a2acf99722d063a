// The archive reader on hand-made byte strings: string records, reference tags, slots,
// attribute values and entity lists.
#include "legacy_archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "legacy_test_util.h"

using namespace velmora::legacy_detail;

namespace velmora::legacy_test {
namespace {

// The exception text of reading, or "" when nothing was thrown.
template <typename Fn>
std::string error_of(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

std::string read_string(const Bytes& bytes) {
    R r{bytes, 0};
    return r.utf16();
}

TEST(LegacyStringRecord, WriterEmitsTheShortFormByteForByte) {
    lf::ArchiveWriter w;
    w.string("abc");
    // Marker FF FE FF, then a one-byte count of 16-bit units (3, not 6 bytes), then the units, low
    // byte first.
    EXPECT_EQ(w.bytes(), (Bytes{0xFF, 0xFE, 0xFF, 0x03, 'a', 0, 'b', 0, 'c', 0}));
}

TEST(LegacyStringRecord, WriterSwitchesToTheLongLengthForms) {
    lf::ArchiveWriter mid;
    mid.string(std::string(300, 'x'));
    // A count too big for one byte is announced by FF and takes two: 300 = 0x012C is 2C 01. For
    // 70000 = 0x00011170 the two-byte field is FF FF as well, and four bytes follow.
    EXPECT_EQ(Bytes(mid.bytes().begin(), mid.bytes().begin() + 6),
              (Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}));
    lf::ArchiveWriter big;
    big.string(std::string(70000, 'x'));
    EXPECT_EQ(Bytes(big.bytes().begin(), big.bytes().begin() + 10),
              (Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}));
    EXPECT_EQ(read_string(big.bytes()), std::string(70000, 'x'));
}

TEST(LegacyStringRecord, ReadsEveryLengthForm) {
    EXPECT_EQ(read_string({0xFF, 0xFE, 0xFF, 0xFF, 0x03, 0x00, 'a', 0, 'b', 0, 'c', 0}), "abc");
    EXPECT_EQ(read_string({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 'h', 0, 'i', 0}),
              "hi");
    EXPECT_EQ(read_string({0xFF, 0xFE, 0xFF, 0x00}), "");
}

TEST(LegacyStringRecord, EncodesEachCodeUnitAsUtf8OnItsOwn) {
    struct Case {
        std::vector<std::uint16_t> units;
        std::string utf8;
    };
    for (const Case& c :
         {Case{{0x41}, "A"}, Case{{0x00E9}, "\xC3\xA9"}, Case{{0x20AC}, "\xE2\x82\xAC"},
          // A surrogate pair stays two three-byte sequences.
          Case{{0xD83D, 0xDE00}, "\xED\xA0\xBD\xED\xB8\x80"}}) {
        lf::ArchiveWriter w;
        w.string_units(c.units);
        EXPECT_EQ(read_string(w.bytes()), c.utf8);
    }
}

// The text depends on where the bytes run out. A wrong or incomplete marker is no string record;
// after it, a missing one-byte count or missing units count as truncated, while a cut two-byte
// count fails in the fixed-width read.
TEST(LegacyStringRecord, RefusesAMissingMarkerAndMissingUnits) {
    struct Case {
        Bytes bytes;
        std::string error;
    };
    for (const Case& c :
         {Case{{0xFF, 0xFE, 0x00, 0x01}, "expected legacy string record"},
          Case{{0xFF, 0xFE}, "expected legacy string record"},
          Case{{0xFF, 0xFE, 0xFF}, "legacy archive truncated"},
          Case{{0xFF, 0xFE, 0xFF, 0x03, 'a', 0, 'b', 0}, "legacy archive truncated"},
          Case{{0xFF, 0xFE, 0xFF, 0xFF, 0x03}, "binary read exceeds buffer"}}) {
        EXPECT_EQ(error_of([&] { read_string(c.bytes); }), c.error)
            << ::testing::PrintToString(c.bytes);
    }
}

TEST(LegacyCursor, ReadsPastTheEndFailWithTheirOwnTexts) {
    Bytes one{0x01};
    EXPECT_EQ(error_of([&] { R{one, 1}.u8(); }), "legacy archive truncated");
    EXPECT_EQ(error_of([&] { R{one, 0}.u16(); }), "binary read exceeds buffer");
    EXPECT_EQ(error_of([&] { R{one, 0}.u32(); }), "binary read exceeds buffer");
    EXPECT_EQ(error_of([&] { R{one, 0}.f64s(1); }), "binary read exceeds buffer");
    EXPECT_EQ(error_of([&] { R{one, 0}.raw(2); }), "legacy archive truncated");
    // Starting beyond the end fails even when no bytes are asked for.
    EXPECT_EQ(error_of([&] { R{one, 5}.raw(0); }), "legacy archive truncated");
}

// An archive over the bytes with the given slot base; slots start there too.
struct Fixture {
    // bytes must be declared before a: members are initialised in this order, and a is built from
    // the member, since the constructor's parameter has been moved from.
    Bytes bytes;
    Archive a;
    explicit Fixture(Bytes b, std::uint64_t base = 100, int major = 8)
        : bytes(std::move(b)), a(bytes, 0, major, base) {}
};

// The content of a CCurve in an old file: null preamble, a byte, a u32.
const Bytes kCurve{0, 0, 7, 1, 0, 0, 0};

Bytes with(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(LegacyReferences, ClassReferenceToAClassSlotReadsANewObject) {
    // 0x8005, low byte first: the top bit marks a class reference and the rest is slot 5. The
    // object that follows takes the next free slot, 100, and next_slot moves to 101.
    Fixture f(with({0x05, 0x80}, kCurve));
    f.a.objects[5] = Entry{true, "CCurve", 0, nullptr};
    ObjectRef ref = f.a.object();
    EXPECT_EQ(ref.slot, 100u);
    EXPECT_EQ(ref.class_name, "CCurve");
    ASSERT_TRUE(ref.object);
    EXPECT_EQ(ref.object->kind, "curve");
    EXPECT_EQ(f.a.cursor.pos, f.bytes.size());
    EXPECT_EQ(f.a.next_slot, 101u);
}

TEST(LegacyReferences, ClassReferenceToAnObjectSlotFails) {
    Fixture f(with({0x05, 0x80}, kCurve));
    f.a.objects[5] = Entry{false, "CCurve", 0, nullptr};
    EXPECT_EQ(error_of([&] { f.a.object(); }), "class ref points to object");
}

TEST(LegacyReferences, ClassReferenceToAnUnseenSlotNeedsAnExpectedClass) {
    Fixture without(with({0x05, 0x80}, kCurve));
    EXPECT_EQ(error_of([&] { without.a.object(); }), "unknown legacy class slot");
    Fixture expected(with({0x05, 0x80}, kCurve));
    EXPECT_EQ(expected.a.object("CCurve").class_name, "CCurve");
    // The caller's class name is taken on trust and recorded for slot 5. No schema is stored,
    // because the reference does not carry one as a class record does.
    EXPECT_EQ(expected.a.class_slots.at("CCurve"), 5u);
    EXPECT_EQ(expected.a.class_schemas.count("CCurve"), 0u);
}

TEST(LegacyReferences, ClassSlotsTakenOnTrustAreBounded) {
    // Each: a class reference to a fresh slot, then a curve's content.
    Bytes bytes;
    // The <= writes one reference more than the limit, and that last one must be refused. Slots
    // from 1000 up differ each time, so each reference claims a new class slot.
    for (unsigned i = 0; i <= kLegacyMaxOutsideClasses; ++i) {
        std::uint32_t slot = 0x80000000u | (1000 + i);
        // 0x7FFF announces a 32-bit tag, written low byte first, in which bit 31 marks a class.
        bytes.insert(bytes.end(), {0xFF, 0x7F});
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(slot >> (8 * b)));
        bytes.insert(bytes.end(), kCurve.begin(), kCurve.end());
    }
    Fixture f(bytes);
    for (unsigned i = 0; i < kLegacyMaxOutsideClasses; ++i) f.a.object("CCurve");
    EXPECT_EQ(error_of([&] { f.a.object("CCurve"); }), "too many legacy class slots");
}

TEST(LegacyReferences, BackReferenceBelowTheSlotBaseIsAPlaceholder) {
    // Slot 3 is below base 10, so the reference is answered with a class name and no object; with
    // base 2 the same slot should already have been filled, and its absence is an error.
    Fixture below({0x03, 0x00}, 10);
    ObjectRef ref = below.a.object();
    EXPECT_EQ(ref.slot, 3u);
    EXPECT_EQ(ref.class_name, "premodel");
    EXPECT_FALSE(ref.object);
    Fixture above({0x03, 0x00}, 2);
    EXPECT_EQ(error_of([&] { above.a.object(); }), "legacy backref to unknown slot");
}

TEST(LegacyReferences, BackReferenceYieldsTheSameObjectAndRefusesClasses) {
    Fixture f({0x07, 0x00, 0x08, 0x00});
    auto v = std::make_shared<V>();
    f.a.objects[7] = Entry{false, "CVertex", 0, v};
    f.a.objects[8] = Entry{true, "CVertex", 0, nullptr};
    EXPECT_EQ(f.a.object().object, v);
    EXPECT_EQ(error_of([&] { f.a.object(); }), "legacy backref to class");
}

TEST(LegacyReferences, LongFormsCarryA32BitSlot) {
    // Two long tags: 0x00010000 has bit 31 clear and is a back reference to slot 0x10000;
    // 0x80000005 has it set and is a class reference to slot 5.
    Fixture f(
        with({0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00, 0xFF, 0x7F, 0x05, 0x00, 0x00, 0x80}, kCurve));
    auto v = std::make_shared<V>();
    f.a.objects[0x10000] = Entry{false, "CVertex", 0, v};
    f.a.objects[5] = Entry{true, "CCurve", 0, nullptr};
    EXPECT_EQ(f.a.object().object, v);
    EXPECT_EQ(f.a.object().class_name, "CCurve");
}

TEST(LegacyReferences, NullReferenceHasNoSlotClassOrObject) {
    Fixture f({0x00, 0x00});
    ObjectRef ref = f.a.object("CLayer");
    EXPECT_EQ(ref.slot, 0u);
    EXPECT_TRUE(ref.class_name.empty());
    EXPECT_FALSE(ref.object);
}

Bytes class_record(const std::string& name, std::uint16_t schema = 0) {
    lf::ArchiveWriter w;
    w.begin(name, schema);
    return w.bytes();
}

TEST(LegacyReferences, ClassRecordTakesASlotThenItsObjectTheNext) {
    // The class itself takes slot 100 and the object 101, so references counted by hand must allow
    // for both.
    Fixture f(with(class_record("CCurve", 3), kCurve));
    ObjectRef ref = f.a.object();
    EXPECT_EQ(ref.slot, 101u);
    EXPECT_TRUE(f.a.objects.at(100).is_class);
    EXPECT_EQ(f.a.class_slots.at("CCurve"), 100u);
    EXPECT_EQ(f.a.class_schemas.at("CCurve"), 3);
    EXPECT_EQ(f.a.objects.at(101).object, ref.object);
}

TEST(LegacyReferences, ClassNameOfFortyBytesIsAcceptedFortyOneIsNot) {
    Fixture forty(class_record(std::string(40, 'Q')));
    // The 40-byte name passes the length check and fails later for want of a reader; the different
    // text shows which check refused it.
    EXPECT_EQ(error_of([&] { forty.a.object(); }), "no legacy reader for " + std::string(40, 'Q'));
    Fixture forty_one(class_record(std::string(41, 'Q')));
    EXPECT_EQ(error_of([&] { forty_one.a.object(); }), "implausible legacy class name");
}

std::string typed_text(const lf::Attr& attr, int major = 8) {
    Fixture f(attr.value, 100, major);
    return f.a.typed(attr.type);
}

TEST(LegacyAttributes, EveryTypeBecomesText) {
    struct Case {
        lf::Attr attr;
        std::string text;
    };
    // Doubles come out with six decimals. 4000000000 is above the int32 limit, so it shows that
    // this type is read as unsigned.
    for (const Case& c :
         {Case{lf::Attr{"", 0, {}}, ""}, Case{lf::attr_i32("", -42), "-42"},
          Case{lf::attr_f64("", 2.5), "2.500000"}, Case{lf::attr_u8("", 200), "200"},
          Case{lf::attr_u32("", 4000000000u), "4000000000"},
          Case{lf::attr_text("", "caf\xC3\xA9"), "caf\xC3\xA9"},
          Case{lf::attr_point("", 1, -2, 0.5), "1.000000,-2.000000,0.500000"}}) {
        EXPECT_EQ(typed_text(c.attr), c.text) << int(c.attr.type);
    }
}

TEST(LegacyAttributes, ArrayJoinsWithACommaAfterEachNonEmptyPrefix) {
    auto s = [](const char* t) { return lf::attr_text("", t); };
    // A comma is added when the text so far is not empty, whatever the next value is: the leading
    // "" brings no comma, the middle and last ones do.
    EXPECT_EQ(typed_text(lf::attr_array("", {s(""), s("a"), s("b")})), "a,b");
    EXPECT_EQ(typed_text(lf::attr_array("", {s("a"), s(""), s("b")})), "a,,b");
    EXPECT_EQ(typed_text(lf::attr_array("", {s("a"), s("b"), s("")})), "a,b,");
    EXPECT_EQ(typed_text(lf::attr_array("", {})), "");
}

TEST(LegacyAttributes, RefusesUnknownTypesHugeArraysAndDeepNesting) {
    EXPECT_EQ(error_of([] { typed_text(lf::Attr{"", 5, {}}); }), "unknown legacy attribute type");
    lf::Attr huge = lf::attr_array("", {});
    // Only the count is patched; no elements follow. 100001 is refused by the count itself, before
    // the reader can run out of bytes, as it does below with a count of 1.
    lf::patch_u32(huge.value, 0, 100001);
    EXPECT_EQ(error_of([&] { typed_text(huge); }), "attr array too large");
    lf::Attr missing = lf::attr_array("", {});
    lf::patch_u32(missing.value, 0, 1);
    EXPECT_EQ(error_of([&] { typed_text(missing); }), "legacy archive truncated");

    lf::Attr nested = lf::attr_text("", "x");
    // kLegacyMaxDepth arrays around a text are still read and one more is refused, so the limit
    // itself is allowed.
    for (unsigned i = 0; i < kLegacyMaxDepth; ++i) nested = lf::attr_array("", {nested});
    EXPECT_EQ(typed_text(nested), "x");
    nested = lf::attr_array("", {nested});
    EXPECT_EQ(error_of([&] { typed_text(nested); }), "legacy archive nested too deeply");
}

// The guid is there from schema 1 for CGroup and from 5 for CComponentInstance; with no schema
// known it is assumed present.
TEST(LegacyInstanceGuid, FollowsClassAndSchema) {
    EXPECT_FALSE(legacy_instance_has_guid("CGroup", 0));
    EXPECT_TRUE(legacy_instance_has_guid("CGroup", 1));
    EXPECT_FALSE(legacy_instance_has_guid("CComponentInstance", 4));
    EXPECT_TRUE(legacy_instance_has_guid("CComponentInstance", 5));
    EXPECT_TRUE(legacy_instance_has_guid("CComponentInstance", std::nullopt));
    EXPECT_TRUE(legacy_instance_has_guid("CGroup", std::nullopt));
}

TEST(LegacyEntityList, TolerantListStopsAtTheDamagedReferenceStrictListThrows) {
    // Two curves, then a back reference to a slot nobody has.
    Bytes bytes = with(with(class_record("CCurve"), kCurve), with({0x00, 0x81}, kCurve));
    std::size_t third = bytes.size();
    // 0x0150 is not below the base, so it is an unknown slot and not a placeholder.
    bytes.insert(bytes.end(), {0x50, 0x01});
    Fixture tolerant(bytes, 0x100);
    std::vector<ObjectRef> refs = tolerant.a.entity_list(3, true);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[1].class_name, "CCurve");
    // The cursor is back at the start of the failed reference, so the caller can go on from a
    // known place.
    EXPECT_EQ(tolerant.a.cursor.pos, third);

    Fixture strict(bytes, 0x100);
    EXPECT_EQ(error_of([&] { strict.a.entity_list(3, false); }), "legacy backref to unknown slot");
}

TEST(LegacyEntityList, KeepsNullReferences) {
    Fixture f({0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(f.a.entity_list(2, false).size(), 2u);
}

TEST(LegacyMaterial, SizeBlockMarkerAtAnOddDistanceIsMisaligned) {
    for (std::size_t gap : {16u, 18u, 20u, 30u}) {
        // Starts at slot 100 like the base of Fixture, so the slots counted by writer and reader
        // agree.
        lf::ArchiveWriter w(100);
        w.begin("CMaterial");
        w.null();  // preamble
        w.string("M");
        w.u16(1);
        w.zeros(1);
        w.null();  // no image
        // The gap is the one thing that varies: 16 and 20 zeros are accepted, 18 and 30 are
        // refused.
        w.zeros(gap);
        w.string("t.png");
        w.zeros(9);
        w.string("");
        w.zeros(8 + 8 + 1);
        Fixture f(w.bytes());
        std::string error = error_of([&] { f.a.object(); });
        if (gap == 16 || gap == 20)
            EXPECT_EQ(error, "") << gap;
        else
            EXPECT_EQ(error, "texture size block misaligned") << gap;
    }
}

TEST(LegacyEdgeUse, ParentMustBeTheLoopBeingRead) {
    // Edge use: preamble, null edge, direction byte, then its parent.
    Fixture f(with(class_record("CEdgeUse"), {0, 0, 0, 0, 1, 0x07, 0x00}));
    // The parent tag names slot 7, which is a CLoop, but current_loop is 8: the right class is not
    // enough, the slot must match.
    f.a.objects[7] = Entry{false, "CLoop", 0, nullptr};
    f.a.current_loop = 8;
    EXPECT_EQ(error_of([&] { f.a.object(); }), "edge-use parent mismatch");
}

}  // namespace
}  // namespace velmora::legacy_test

namespace velmora::legacy_test {
namespace {

TEST(LegacyArchiveWriter, TagsAreWrittenByteForByte) {
    lf::ArchiveWriter w(5);
    EXPECT_EQ(w.begin("CCurve", 2), 6u);  // class record at slot 5, its object at 6
    w.back(6);
    EXPECT_EQ(w.begin("CCurve"), 7u);  // class reference to slot 5
    // 0x12345 does not fit a short tag and takes the long form. The 0x7FFF below would fit 15
    // bits, but that value is itself the mark of the long form, so it is written as 0x80007FFF.
    w.back(0x12345);
    w.class_ref_tag(0x7FFF);
    w.null();
    EXPECT_EQ(w.bytes(), (Bytes{0xFF, 0xFF, 0x02, 0x00, 0x06, 0x00, 'C',  'C',  'u',  'r',
                                'v',  'e',  0x06, 0x00, 0x05, 0x80, 0xFF, 0x7F, 0x45, 0x23,
                                0x01, 0x00, 0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00}));
}

}  // namespace
}  // namespace velmora::legacy_test

namespace velmora::legacy_test {
namespace {

// A section plane whose first value, looked at from the cursor, decides whether a
// reference comes before the plane.
TEST(LegacySectionPlane, LargeLeadingValueMeansAReferenceComesFirst) {
    // Builds the plane with or without a two-byte back reference to slot 3 in front of its four
    // numbers; the layout around them is identical.
    auto section = [](bool with_ref, double first) {
        lf::ArchiveWriter w(100);
        w.begin("CSectionPlane");
        w.null();  // preamble
        w.zeros(10);
        if (with_ref) w.back(3);  // a pre-model object
        w.f64s({first, 0, 1, 5});
        w.string("S");
        w.string("L");
        return w.bytes();
    };
    // 0x4040 in bytes 4 and 5 of the first value makes the eight bytes from the reference
    // tag on read as a number far above 1.
    double tiny;
    // Stored low byte first this is 00 00 00 00 40 40 00 00. Behind the tag 03 00, the eight bytes
    // from the tag on end in 40 40, which reads as a double of about 32; 0.5, with no tag before
    // it, stays below 1.
    std::uint64_t bits = 0x0000404000000000ull;
    std::memcpy(&tiny, &bits, 8);
    for (bool with_ref : {false, true}) {
        double first = with_ref ? tiny : 0.5;
        Fixture f(section(with_ref, first));
        ObjectRef ref = f.a.object();
        ASSERT_TRUE(ref.object) << with_ref;
        EXPECT_EQ(ref.object->plane, (std::vector<double>{first, 0, 1, 5}));
        EXPECT_EQ(ref.object->more().name, "S");
        EXPECT_EQ(ref.object->more().label, "L");
        // No bytes may be left over: a wrong decision would shift the plane by the two bytes of
        // the tag.
        EXPECT_EQ(f.a.cursor.pos, f.bytes.size());
    }
}

}  // namespace
}  // namespace velmora::legacy_test
