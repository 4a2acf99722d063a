// Damaged old files: every count at its ceiling plus one, broken class records and
// references, truncation anywhere. Each is refused with one clear error, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "legacy_test_util.h"

namespace velmora::legacy_test {
namespace {

// One row of the damage table: patch edits a copy of the written bytes in place, finding its spot
// through the offsets the writer recorded in Written, and cause is the exact text failure_cause
// must return. The name serves to tell failing rows apart in the output.
struct Damage {
    std::string name;
    std::function<void(Bytes&, const lf::Written&)> patch;
    std::string cause;
};

// Overwrites a four-byte field at the offset the writer recorded under that name. The lookup uses
// at(), so a field the writer did not record throws instead of leaving the bytes undamaged.
void set_u32(Bytes& b, const lf::Written& w, const std::string& field, std::uint32_t v) {
    lf::patch_u32(b, w.at.at(field), v);
}

// Replaces one letter of a class record's name, keeping its length.
void rename_class(Bytes& b, const lf::Written& w, const std::string& cls, std::size_t letter) {
    // The recorded offset points at the start of the class record. The name length sits 4 bytes in
    // and the letters start at 6, so letter 4 of CFace is byte 10 of the record and the name
    // becomes CFacX. Keeping the length leaves the rest of the file aligned, so the name alone is
    // wrong.
    b.at(w.at.at("class:" + cls) + 6 + letter) = 'X';
}

class SampleDamage : public ::testing::TestWithParam<std::string> {};
// Both version texts run through each TEST_P of this suite, so a layout that differs between them
// is damaged in both forms.
INSTANTIATE_TEST_SUITE_P(Versions, SampleDamage, ::testing::Values("{8.0.11}", "{17.0.1}"));

// Writes the sample once, then applies one damage at a time and compares the innermost cause, not
// just the fact of a failure. A check that fires too early or too late in the walk therefore shows
// up as the wrong text.
TEST_P(SampleDamage, EachDamageFailsWithItsCause) {
    const lf::Written w = lf::write(lf::sample_model(GetParam()));
    // Rows over a ceiling use the first refused value, so a limit that is loosened by one breaks
    // its row. The material count also has a lower bound: a count of 1 is refused, which is why
    // the small models in these tests carry two materials.
    std::vector<Damage> cases = {
        {"one material", [](Bytes& b, auto& w) { set_u32(b, w, "material_count", 1); },
         "invalid material count"},
        {"materials over ceiling",
         [](Bytes& b, auto& w) { set_u32(b, w, "material_count", 100001); },
         "invalid material count"},
        {"layers over ceiling", [](Bytes& b, auto& w) { set_u32(b, w, "layer_count", 100001); },
         "invalid layer count"},
        {"definitions over ceiling",
         [](Bytes& b, auto& w) { set_u32(b, w, "definition_count", 1000001); },
         "invalid definition count"},
        {"loops over ceiling", [](Bytes& b, auto& w) { set_u32(b, w, "loop_count", 10001); },
         "implausible loop count"},
        {"definition layers over ceiling",
         [](Bytes& b, auto& w) { set_u32(b, w, "def_layers", 10001); }, "implausible def layers"},
        {"definition entities over ceiling",
         [](Bytes& b, auto& w) { set_u32(b, w, "def_entities", 5000001); },
         "implausible def entities"},
        {"relationships over ceiling",
         [](Bytes& b, auto& w) { set_u32(b, w, "def_relationships", 100001); },
         "definition list misaligned"},
        {"image longer than the file",
         [](Bytes& b, auto& w) {
             // One more than the whole file size cannot fit, wherever in the file the image
             // starts.
             set_u32(b, w, "dib_length", static_cast<std::uint32_t>(b.size() + 1));
         },
         "implausible dib length"},
        {"class name over ceiling",
         [](Bytes& b, auto& w) { lf::patch_u16(b, w.at.at("class:CLayer") + 4, 41); },
         "implausible legacy class name"},
        {"unknown class", [](Bytes& b, auto& w) { rename_class(b, w, "CFace", 4); },
         "no legacy reader for CFacX"},
        {"no CMaterial", [](Bytes& b, auto& w) { rename_class(b, w, "CMaterial", 8); },
         "no CMaterial class record"},
        {"second class record after the first material",
         [](Bytes& b, auto& w) { lf::patch_u16(b, w.at.at("material:1"), 0xFFFF); },
         "cannot bootstrap slot base"},
        {"anchor names a material",
         [](Bytes& b, auto& w) {
             // The slot of the second material is a valid object of the wrong kind, so the
             // reference resolves and the failure has to come from the check on what it names.
             lf::patch_u16(b, w.at.at("anchor"), static_cast<std::uint16_t>(w.material_slots[1]));
         },
         "definition anchor is not a layer"},
        {"no thumbnail", [](Bytes& b, auto& w) { rename_class(b, w, "CThumbnail", 9); },
         "definition thumbnail not found"},
    };
    // Each row starts from a fresh copy, so damages do not add up. The patches change bytes
    // without moving them, which keeps the offsets in w correct for the copy.
    for (const Damage& d : cases) {
        Bytes bytes = w.bytes;
        d.patch(bytes, w);
        EXPECT_EQ(failure_cause(bytes), d.cause) << d.name;
    }
}

// Parses each proper prefix of the file, from zero bytes to one byte short. A cut before the
// top-level entities must throw, while a later cut may either throw or return the entities read so
// far.
TEST_P(SampleDamage, EveryTruncationIsRefusedOrEndsTheTopLevelList) {
    const lf::Written w = lf::write(lf::sample_model(GetParam()));
    // The top-level count is four bytes wide, so the list itself begins right after it. From this
    // offset on a short file may still parse.
    const std::size_t root_list = w.at.at("root_count") + 4;
    // The count from the undamaged file is the upper bound: a truncated file may lose instances
    // but must not gain some.
    const std::size_t full = parse(w.bytes).root.geometry.instances.size();
    for (std::size_t n = 0; n < w.bytes.size(); ++n) {
        Bytes prefix(w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        try {
            RawParsed raw = parse(prefix);
            EXPECT_GE(n, root_list) << "a cut before the top-level list must fail, at " << n;
            EXPECT_LE(raw.root.geometry.instances.size(), full);
        } catch (const SkpParseError& e) {
            // The outer message is the same fixed text wherever the cut falls; the specific reason
            // travels in the nested exception, so that must be set as well.
            EXPECT_STREQ(e.what(), "legacy .skp parse failed | stage=legacy_walk") << n;
            EXPECT_TRUE(e.nested);
        }
    }
}

// A definition that holds what the top-level list would forgive.
lf::Model strict_model() {
    lf::Model m;
    m.version = "{17.0.1}";
    // Two materials, because a material count of 1 is refused before the definitions are reached.
    m.materials = {lf::material("A"), lf::material("B")};
    m.layers = {lf::layer("Layer0")};
    lf::Definition d{{}, "D", false, false, {}, false};
    d.geometry.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    // Three edges close a triangle, 0 to 1 to 2 and back to 0, and the second face below reuses
    // the same three. The edge-use test needs that second face to give one use a wrong parent.
    d.geometry.edges = {lf::edge(0, 1), lf::edge(1, 2), lf::edge(2, 0)};
    d.geometry.faces.push_back(lf::Face{
        {0, 0, 1, 0}, {{lf::use(0), lf::use(1), lf::use(2)}}, -1, -1, false, std::nullopt});
    d.geometry.faces.push_back(d.geometry.faces[0]);
    // The instance refers to no definition. It is here for its attribute array, whose count is the
    // field the test patches.
    d.geometry.instances.push_back(lf::Instance{
        false, -1, {}, "i", -1, -1, false, {lf::attr_array("list", {lf::attr_u8("", 1)})}});
    d.geometry.notes.push_back(lf::Note{"note", false, false});
    m.definitions.push_back(d);
    return m;
}

// Breaks an attribute array and a text record inside a definition and expects the whole parse to
// fail with the precise cause.
TEST(LegacyDamage, StrictDefinitionContentFailsWhereTheTopLevelWouldNot) {
    // The undamaged model must give an empty cause first, so the failures below can come from the
    // patches alone.
    EXPECT_EQ(failure_cause(lf::write(strict_model()).bytes), "");

    lf::Written w = lf::write(strict_model());
    Bytes huge_array = w.bytes;
    set_u32(huge_array, w, "attr_array", 100001);
    EXPECT_EQ(failure_cause(huge_array), "attr array too large");

    Bytes no_delimiter = w.bytes;
    const Bytes delimiter{0x03, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFE, 0xFF};
    auto at =
        std::search(no_delimiter.begin(), no_delimiter.end(), delimiter.begin(), delimiter.end());
    // Stops the test before the write below goes through an end iterator if the writer's bytes no
    // longer contain this sequence.
    ASSERT_NE(at, no_delimiter.end());
    *at = 0x04;
    EXPECT_EQ(failure_cause(no_delimiter), "text delimiter not found");
}

TEST(LegacyDamage, EdgeUseNamingAForeignLoopFails) {
    lf::Model m = strict_model();
    // The same model parses when this flag is off, so the wrong parent of this one use is what the
    // reader must notice.
    m.definitions[0].geometry.faces[1].loops[0][0].foreign_parent = true;
    EXPECT_EQ(failure_cause(lf::write(m).bytes), "edge-use parent mismatch");
}

// Builds definitions that each hold an instance of the next one, so reading the first pulls in the
// others recursively.
TEST(LegacyDamage, DeepInlineNestingIsRefusedNotAStackOverflow) {
    auto chain = [](int levels) {
        lf::Model m = strict_model();
        m.definitions.clear();
        for (int i = 0; i < levels; ++i) {
            lf::Definition d{{}, "D" + std::to_string(i), false, false, {}, false};
            // The last definition gets no instance, which ends the chain: for 100 levels, D0 to
            // D98 each point one further and D99 is empty.
            if (i + 1 < levels)
                d.geometry.instances.push_back(
                    lf::Instance{false, i + 1, {}, "", -1, -1, false, {}});
            m.definitions.push_back(d);
        }
        return lf::write(m).bytes;
    };
    // Each level is an instance and the definition it reads inline.
    EXPECT_EQ(parse(chain(100)).definitions.size(), 100u);
    // 100 levels must still read and 200 must not, so the depth limit has to stay between the two.
    EXPECT_EQ(failure_cause(chain(200)), "legacy archive nested too deeply");
}

// The file with `extra` back references to one top-level entity appended to the root list.
Bytes with_repeats(const lf::Written& w, std::uint64_t slot, std::uint32_t extra) {
    // Works because the top-level list is the last thing in the file, so bytes added at the end
    // continue it.
    Bytes bytes = w.bytes;
    // Reads the low two bytes of the count, low byte first, which is enough while the model has
    // fewer than 65536 top-level entities. The sum is written back as four bytes, so a large extra
    // still fits.
    std::uint32_t count = bytes[w.at.at("root_count")] | bytes[w.at.at("root_count") + 1] << 8;
    lf::patch_u32(bytes, w.at.at("root_count"), count + extra);
    for (std::uint32_t i = 0; i < extra; ++i) {
        // A back reference is the slot in two bytes, low byte first: slot 0x0123 goes in as 23 01.
        // The slot must fit in fifteen bits, since larger ones use a longer form.
        bytes.push_back(static_cast<std::uint8_t>(slot));
        bytes.push_back(static_cast<std::uint8_t>(slot >> 8));
    }
    return bytes;
}

// Faces are stored under their slot, so 50000 further mentions of the first one still leave the
// two faces of the model.
TEST(LegacyDamage, FaceNamedManyTimesIsBuiltOnce) {
    lf::Model m = strict_model();
    m.root = m.definitions[0].geometry;
    m.root.instances.clear();
    m.root.notes.clear();
    lf::Written w = lf::write(m);
    RawParsed raw = parse(with_repeats(w, w.root_geometry.faces[0], 50000));
    EXPECT_EQ(raw.root.geometry.faces.size(), 2u);
}

// Unlike a face, an instance is added again on each mention, so 100 repeats give 101 records. With
// 30000 repeats the file grows by 60000 bytes while the mentioned text adds up to 120 million
// characters, which the reader must refuse.
TEST(LegacyDamage, SharedObjectsCannotExpandFarBeyondTheFile) {
    lf::Model m = strict_model();
    m.root.instances.push_back(lf::Instance{
        false, -1, {}, "big", -1, -1, false, {lf::attr_text("blob", std::string(4000, 'x'))}});
    lf::Written w = lf::write(m);
    EXPECT_EQ(
        parse(with_repeats(w, w.root_geometry.instances[0], 100)).root.geometry.instances.size(),
        101u);
    EXPECT_EQ(failure_cause(with_repeats(w, w.root_geometry.instances[0], 30000)),
              "legacy geometry out of proportion to the file");
}

TEST(LegacyDamage, FilesWithoutAUsableMaterialRecordAreRefused) {
    lf::ArchiveWriter at_start;
    at_start.begin("CMaterial");  // a record at offset 0 leaves no room for the count
    // The version text is still present in these bytes, so the expected cause is the failed search
    // for a material record and not the version.
    for (char c : std::string("{8.0}")) at_start.u8(static_cast<std::uint8_t>(c));
    at_start.zeros(32);
    struct Case {
        std::string name;
        Bytes bytes;
    };
    for (const Case& c : {Case{"header only", lf::header("{8.0.11}")},
                          Case{"record at the start", at_start.bytes()}})
        EXPECT_EQ(failure_cause(c.bytes), "no CMaterial class record") << c.name;
}

// Covers an empty file, a major part that is not a number, a number with no dot after it, and one
// too large for 32 bits. Just the exception type is checked here, not the cause.
TEST(LegacyDamage, VersionWithoutAMajorNumberFails) {
    EXPECT_THROW(parse({}), SkpParseError);
    for (const char* version : {"{x.1}", "{8}", "{99999999999.1}"}) {
        lf::Model m = strict_model();
        m.version = version;
        Bytes bytes = lf::write(m).bytes;
        EXPECT_THROW(parse(bytes), SkpParseError) << version;
    }
}

}  // namespace
}  // namespace velmora::legacy_test

namespace velmora::legacy_test {
namespace {

TEST(LegacyCatalogue, ValidFixturesReadAndDamagedOnesAreRefused) {
    std::set<std::string> names;
    for (const lf::Fixture& f : lf::fixtures()) {
        // insert reports false for a name already in the set, so two fixtures sharing a name fail
        // here.
        EXPECT_TRUE(names.insert(f.name).second) << f.name;
        // The name prefix decides the expectation: rfind with position 0 matches at the very start
        // alone. A new damaged fixture must carry this prefix or it is expected to parse.
        bool damaged = f.name.rfind("bad_legacy_", 0) == 0;
        if (damaged)
            EXPECT_THROW(parse_skp(f.bytes, ParseOptions{}), SkpParseError) << f.name;
        else
            EXPECT_NO_THROW(parse_skp(f.bytes, ParseOptions{})) << f.name;
    }
    // Two separate calls must give the same bytes for the first fixture, so its content may not
    // depend on time, randomness or earlier calls.
    EXPECT_EQ(lf::fixtures()[0].bytes, lf::fixtures()[0].bytes);
}

}  // namespace
}  // namespace velmora::legacy_test
