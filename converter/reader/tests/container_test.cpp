/*
 * Feeds small containers, built in memory, to the header functions, to full_parse and to
 * read_meta_units, so that each expected value can be traced to bytes in the same test. Records
 * made with rec and cat go through skp, which packs them as named entries behind a version header,
 * into full_parse. Results are read from the RawParsed it returns or, for a refusal, from the
 * exception text that failure hands back. Captured supplies the callbacks and keeps the log lines
 * and progress reports of a parse. The tests share only the constant kModel and do not depend on
 * their order.
 */
#include <gtest/gtest.h>

#include "test_bytes.h"
#include "velmora/skp.h"

namespace velmora {
namespace {

using namespace velmora::test;

struct Captured {
    std::vector<std::pair<LogLevel, std::string>> logs;
    std::vector<ParseProgress> progress;
    // Both lambdas capture this, so the object must stay alive and in place until the parse using
    // these options has ended. They are matched to ParseOptions by position, progress first and
    // log second. The message is a string_view and is copied into a string, since the viewed text
    // need not outlive the call.
    ParseOptions options() {
        return {[this](const ParseProgress& p) { progress.push_back(p); },
                [this](LogLevel l, std::string_view m) { logs.emplace_back(l, std::string(m)); }};
    }
    // Needs the same level and the whole text: a prefix, or the right text at another level, does
    // not count.
    bool logged(LogLevel level, const std::string& text) const {
        for (const auto& [l, m] : logs)
            if (l == level && m == text) return true;
        return false;
    }
};

// Gives the text of the refusal, or an empty string when the parse succeeds, so a case that is
// wrongly accepted shows up as "" against its expected message. Without cap the reports go to a
// local Captured, which lives until the parse is over.
std::string failure(const Bytes& file, Captured* cap = nullptr) {
    Captured local;
    Captured& c = cap ? *cap : local;
    try {
        full_parse(file, c.options());
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The smallest useful root: F601 holding one C409 vertex with id 1 at (1, 2, 3). Tests look for
// that single vertex to see that the root was read.
const Bytes kModel = rec("F601", rec("C409", cat({id_rec(1), rec("C509", doubles({1, 2, 3}))})));

TEST(Header, MagicVersionAndLegacyRouting) {
    Bytes magic{0xFF, 0xFE, 0xFF, 0x0E};
    EXPECT_TRUE(valid_header(magic));
    EXPECT_FALSE(valid_header(Bytes{0xFF, 0xFE, 0xFF}));
    EXPECT_FALSE(valid_header(Bytes{0xFF, 0xFE, 0xFF, 0x0F}));
    // The legacy boundary lies between major 20 and major 21. A version needs its closing brace,
    // so "{21" gives "unknown"; "{x.0}" is returned as text but, having no major number, is not
    // legacy. The last case has a major number too large for 32 bits, which must not wrap round to
    // a small, legacy one, and text around the braces that must be left out.
    const struct {
        Bytes bytes;
        std::string version;
        bool legacy;
    } cases[] = {
        {magic, "unknown", false},
        {skp_header("{21.0.339}"), "{21.0.339}", false},
        {skp_header("{20.1.1}"), "{20.1.1}", true},
        {skp_header("{8.0.3}"), "{8.0.3}", true},
        {skp_header("{x.0}"), "{x.0}", false},
        {skp_header("{21"), "unknown", false},
        {skp_header("ab{99999999999.1}cd"), "{99999999999.1}", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extract_version(c.bytes), c.version);
        EXPECT_EQ(is_legacy(c.bytes), c.legacy) << c.version;
    }
    Bytes legacy_without_magic = skp_header("{8.0.3}");
    // Overwrites the fourth magic byte, 0x0E. The version text still says 8, but without the magic
    // the file must not count as legacy.
    legacy_without_magic[3] = 0;
    EXPECT_FALSE(is_legacy(legacy_without_magic));
}

TEST(Header, VersionTextIsReadOnlyFromTheFirst512Bytes) {
    // The second header starts at 4 + 500 = 504, which leaves 8 bytes before the limit. Its own
    // magic takes 4 of them, so the closing brace of "{21.0}" falls outside and no version is
    // found.
    Bytes b = cat({Bytes{0xFF, 0xFE, 0xFF, 0x0E}, Bytes(500, 0x20), skp_header("{21.0}")});
    EXPECT_EQ(extract_version(b), "unknown");
}

TEST(FullParse, ErrorsNameTheirStage) {
    // The 4096 zero bytes push an intact archive beyond the stretch in which the reader looks for
    // one, so it is reported as missing, not as invalid.
    Bytes zip_late = cat({skp_header("{21.0}"), Bytes(4096, 0), make_zip({{"model.dat", kModel}})});
    // The cases follow the stages in order. A bare ZIP signature fails at the header, because the
    // magic is checked before any archive is sought. A damaged model.dat gives the same message as
    // an absent one. An entry declaring 2000000 bytes from 10 claims a ratio of 200000 to 1 and is
    // refused for it. Version {20.0} goes to the legacy walker, so it fails there although its
    // model.dat is readable.
    const struct {
        Bytes file;
        std::string message;
    } cases[] = {
        {{}, "Not a valid SketchUp file (bad header magic) | stage=header"},
        {text("PK\x03\x04"), "Not a valid SketchUp file (bad header magic) | stage=header"},
        {skp_header("{21.0}"), "No ZIP container found | stage=zip_extract"},
        {zip_late, "No ZIP container found | stage=zip_extract"},
        {cat({skp_header("{21.0}"), text("PK\x03\x04 broken")}), "Invalid ZIP container | stage=zip_extract"},
        {skp({{"other.dat", kModel}}), "model.dat not found in ZIP container | stage=zip_extract"},
        {skp({{"model.dat", kModel, std::nullopt, 1u}}),
         "model.dat not found in ZIP container | stage=zip_extract"},
        {skp({{"model.dat", Bytes(10, 0), 2000000, std::nullopt, 8}}),
         "ZIP entry 'model.dat' declares an implausible compression ratio (2000000 bytes from 10 "
         "bytes compressed) - likely a decompression bomb | stage=zip_extract"},
        {skp({{"model.dat", kModel}}, "{20.0}"), "legacy .skp parse failed | stage=legacy_walk"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.file), c.message);
}

TEST(FullParse, LogsTheBufferSizeAndRoutesLegacyFiles) {
    Captured c;
    // The size is logged before the header is checked, so even an empty buffer, refused at once,
    // leaves this line.
    failure({}, &c);
    EXPECT_TRUE(c.logged(LogLevel::info, "Parsing buffer (0 bytes)"));
    Captured legacy;
    // The version text alone decides the routing: this container has no entries, yet the warning
    // is logged.
    failure(skp({}, "{3.0}"), &legacy);
    EXPECT_TRUE(legacy.logged(LogLevel::warning, "Detected legacy MFC container; routing to legacy walker"));
}

TEST(FullParse, MagicWithoutVersionIsReadAsACurrentFile) {
    // The archive follows the magic directly. With no version to read, the file is not legacy, so
    // it takes the ZIP path.
    Bytes file = cat({Bytes{0xFF, 0xFE, 0xFF, 0x0E}, make_zip({{"model.dat", kModel}})});
    RawParsed raw = full_parse(file, {});
    EXPECT_EQ(raw.version, "unknown");
    EXPECT_EQ(raw.root.geometry.vertices.size(), 1u);
}

TEST(FullParse, RootGeometryDefaultsAndCompletionLog) {
    Captured c;
    // kModel holds nothing but a vertex, so the layer with id 1, its name, its grey and its
    // visibility are defaults the reader fills in. The root is not counted as a definition, hence
    // "0 defs".
    RawParsed raw = full_parse(skp({{"model.dat", kModel}}), c.options());
    EXPECT_EQ(raw.version, "{21.0.339}");
    EXPECT_EQ(raw.root.geometry.vertices.at(1), (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(raw.layer_names.at(1), "Layer0");
    EXPECT_EQ(raw.layer_colors.at("Layer0"), (Rgb{136, 136, 136}));
    EXPECT_FALSE(raw.layer_hidden.at("Layer0"));
    EXPECT_FALSE(raw.units);
    EXPECT_TRUE(c.logged(LogLevel::info, "Parse complete: 0 defs"));
}

TEST(Walk, ASingleF401WrapperIsOpenedAndProgressCountsItsRecords) {
    // When F401 is the only top-level record, its contents take its place, so the walk sees three
    // records: F601, 0100 and 0200.
    Bytes three = rec("F401", cat({kModel, rec("0100", {}), rec("0200", {})}));
    Captured c;
    RawParsed raw = full_parse(skp({{"model.dat", three}}), c.options());
    // Only the first and the last of the three records are reported. This must be an ASSERT,
    // because the next lines index the vector.
    ASSERT_EQ(c.progress.size(), 2u);
    EXPECT_EQ(c.progress[0].done, 1u);
    EXPECT_EQ(c.progress[1].total, 3u);
    EXPECT_EQ(c.progress[1].stage, ParseStage::tlv_walk);
    EXPECT_EQ(raw.root.geometry.vertices.size(), 1u);  // F601 is a top-level record now

    Captured two;
    // Here F401 has a sibling, so it is not opened and counts as one of two records.
    RawParsed raw2 = full_parse(skp({{"model.dat", cat({rec("F401", kModel), kModel})}}), two.options());
    EXPECT_EQ(two.progress.back().total, 2u);
    EXPECT_EQ(raw2.root.geometry.vertices.size(), 1u);  // the F601 inside F401 is not the root
}

TEST(Walk, ProgressEveryFiveHundredRecordsAndAtTheLast) {
    Bytes many;
    // 1002 records reach three multiples of 500, counting the index from zero: 0, 500 and 1000. As
    // done counts from one, they report 1, 501 and 1001, and the last record adds 1002.
    for (int i = 0; i < 1002; ++i) many = cat({many, rec("0100", {})});
    Captured c;
    full_parse(skp({{"model.dat", many}}), c.options());
    std::vector<std::uint64_t> done;
    for (const auto& p : c.progress) done.push_back(p.done);
    EXPECT_EQ(done, (std::vector<std::uint64_t>{1, 501, 1001, 1002}));
}

TEST(Walk, AFailureInsideARecordNamesItsPositionAndNestsTheCause) {
    // B90B carries nine bytes where an integer may have at most eight: 72 bits do not fit in 64,
    // which raises the overflow_error expected below.
    Bytes bad_edge = rec("F601", rec("B80B", cat({id_rec(1), rec("B90B", Bytes(9, 1))})));
    // The leading record takes a 6-byte tag and length plus 3 bytes of data, so the bad one starts
    // at 0x9. The record index counts from zero, giving 1/2.
    Bytes model = cat({rec("0100", text("abc")), bad_edge});
    try {
        full_parse(skp({{"model.dat", model}}), {});
        FAIL();
    } catch (const SkpParseError& e) {
        EXPECT_STREQ(e.what(),
                     "Failed while processing top-level record | stage=tlv_walk | record=1/2 | "
                     "tag=F601 | offset=0x9");
        // Rethrowing a null exception_ptr is undefined, so the test has to stop here if no cause
        // was kept.
        ASSERT_TRUE(e.nested);
        try {
            std::rethrow_exception(e.nested);
        } catch (const std::overflow_error& cause) {
            EXPECT_STREQ(cause.what(), "varint exceeds 64 bits");
        }
    }
}

TEST(Walk, DeepNestingIsRefusedWithThePosition) {
    // The 100000 levels all lie inside one top-level record, so the message gives the start of
    // that record, 0/1 at 0x0, and not the depth at which the walk gave up.
    Bytes deep = nest("D007", rec("DE05", le(1, 1)), 100000);
    std::string msg = failure(skp({{"model.dat", deep}}));
    EXPECT_EQ(msg, "Failed while processing top-level record | stage=tlv_walk | record=0/1 | "
                   "tag=D007 | offset=0x0");
}

TEST(Walk, DefinitionsNestedTooDeeplyAreRefusedWithThePosition) {
    // Seventeen definitions, one inside the other, are one too many. The empty 0100 record in
    // front takes 6 bytes, which puts the failing F601 at 0x6.
    Bytes d = rec("C409", cat({id_rec(1), rec("C509", doubles({1, 2, 3}))}));
    for (int i = 0; i < 17; ++i) d = rec("7C15", cat({id_rec(i), d}));
    EXPECT_EQ(failure(skp({{"model.dat", cat({rec("0100", {}), rec("F601", d)})}})),
              "Failed while processing top-level record | stage=tlv_walk | record=1/2 | "
              "tag=F601 | offset=0x6");
    // The accepted side of the limit: one innermost definition and 15 around it make 16. Their
    // ids, 1 and then 2 to 16, are distinct, so the size of the map shows that none was lost.
    d = rec("7C15", cat({id_rec(1), rec("7E15", text("only"))}));
    for (int i = 0; i < 15; ++i) d = rec("7C15", cat({id_rec(i + 2), d}));
    EXPECT_EQ(full_parse(skp({{"model.dat", d}}), {}).definitions.size(), 16u);
}

// Both strings are pasted in as they are, so a caller chooses the quotes and may leave elements in
// rest unclosed; the reader has to cope with markup that is not well formed. The m: prefix makes
// each use check as well that a namespace prefix is accepted.
Bytes material_xml(const std::string& attrs, const std::string& rest = "") {
    return text("<?xml version=\"1.0\"?><m:material " + attrs + ">" + rest + "</m:material>");
}

TEST(Materials, AttributesColoursAndKeys) {
    RawParsed raw = full_parse(
        skp({{"materials/Brick_1/material.xml",
              material_xml("name=\"Brick\" colorRed=\"300\" colorGreen=\"x\" colorBlue=\"7\" "
                           "useTrans=\"1\" trans=\"0.25\" type=\"2\" colorizeType=\"3\"")},
             {"materials/Unnamed/material.xml", material_xml("name=\"\"")},
             {"materials/L/material.xml", material_xml("name='Layer_Walls' colorRed='1' colorGreen='2' colorBlue='259'")},
             {"materials/Glass/material.xml", material_xml("name='Glass' useTrans='1' trans='-3'")},
             {"materials/NoTag/material.xml", text("<materia name='x'>")},
             {"model.dat", kModel}}),
        {});
    ASSERT_EQ(raw.materials.count("Brick"), 1u);
    const RawMaterial& b = *raw.materials.at("Brick");
    // The raw material keeps the number as written, without a limit of 255, while a value that is
    // no number, as for green, becomes 128.
    EXPECT_EQ(b.red, 300);
    EXPECT_EQ(b.green, 128);
    EXPECT_EQ(b.blue, 7);
    EXPECT_EQ(b.alpha, 255);
    // The trans attribute is transparency, so opacity is 1 - 0.25 = 0.75.
    EXPECT_DOUBLE_EQ(b.opacity, 0.75);
    EXPECT_TRUE(b.type_2);
    EXPECT_EQ(b.colorize_type, 3);
    EXPECT_FALSE(b.texture);
    // Both maps point to the same object, one by material name and one by folder name, so a change
    // made through either is seen through the other.
    EXPECT_EQ(raw.materials_by_key.at("Brick_1").get(), raw.materials.at("Brick").get());
    // An empty name attribute is filed under "unknown".
    EXPECT_EQ(raw.materials.count("unknown"), 1u);
    EXPECT_DOUBLE_EQ(raw.materials.at("Glass")->opacity, 1.0);  // clamped
    // The Layer_ prefix turns a material into the colour of the layer named after it. Components
    // are cut to a byte here, so 259 becomes 259 - 256 = 3.
    EXPECT_EQ(raw.layer_colors.at("Walls"), (Rgb{1, 2, 3}));
    EXPECT_FALSE(raw.layer_hidden.at("Walls"));
    // Five material documents leave four entries: the one whose tag reads materia adds none.
    EXPECT_EQ(raw.materials.size(), 4u);
}

TEST(Materials, TextureImageIsFoundByNameFolderOrImagePath) {
    const Bytes png = text("\x89PNG fake");
    // Each folder reaches its image another way. A has the named file, B names none and gets the
    // image in its folder, C and E fall back to the image path, and D finds nothing.
    RawParsed raw = full_parse(
        skp({{"materials/A/material.xml",
              material_xml("name='A'", "<texture textureFilename='a.png' xScale='2' yScale='0.5'/>")},
             {"materials/A/a.png", png},
             {"materials/B/material.xml", material_xml("name='B'", "<texture/>")},
             {"materials/B/x.xml", text("<x/>")},
             {"materials/B/tex.png", png},
             {"materials/C/material.xml",
              material_xml("name='C'", "<texture textureFilename='gone.png'><image path='./../C/i.jpg'")},
             {"C/i.jpg", text("outside")},
             {"materials/E/material.xml", material_xml("name='E'", "<texture/><x:image path='sub/img.jpg'>")},
             {"materials/E/bad.png", png, std::nullopt, 7u},  // damaged: the only candidate tried
             {"materials/E/sub/img.jpg", png},
             {"materials/D/material.xml", material_xml("name='D'", "<texture textureFilename='none.png'/>")},
             {"model.dat", kModel}}),
        {});
    const Texture& a = *raw.materials.at("A")->texture;
    EXPECT_EQ(a.name, "a.png");
    EXPECT_EQ(a.image, png);
    EXPECT_EQ(a.x_scale, 2.0);
    EXPECT_EQ(a.y_scale, 0.5);
    const Texture& b = *raw.materials.at("B")->texture;
    // With no textureFilename the name comes from the file that was found; x.xml is passed over
    // because it is not an image.
    EXPECT_EQ(b.name, "tex.png");
    EXPECT_EQ(b.image, png);
    // Leading dots and slashes are stripped: "C/i.jpg" is tried before the folder path.
    const Texture& c = *raw.materials.at("C")->texture;
    EXPECT_EQ(c.name, "gone.png");
    EXPECT_EQ(c.image, text("outside"));
    const Texture& e = *raw.materials.at("E")->texture;
    // The damaged bad.png yields nothing, so the image path is used, relative to materials/E. The
    // name is its last part only.
    EXPECT_EQ(e.name, "img.jpg");
    EXPECT_EQ(e.image, png);
    const Texture& d = *raw.materials.at("D")->texture;
    // A missing image does not remove the texture: it keeps its name and has no image.
    EXPECT_EQ(d.name, "none.png");
    EXPECT_FALSE(d.image);
}

TEST(Styles, EachStyleDocumentAddsAStyle) {
    // A document without a style element adds nothing, so three documents give two styles. One
    // lying directly under styles counts too, as does a prefixed, unclosed tag.
    RawParsed raw = full_parse(
        skp({{"styles/S1/style.xml", text("<style name='One'><item id='4001'><variant>255</variant></item></style>")},
             {"styles/S2/style.xml", text("<nothing/>")},
             {"styles/style.xml", text("<x:style name='Two'>")},
             {"model.dat", kModel}}),
        {});
    ASSERT_EQ(raw.styles.size(), 2u);
    EXPECT_EQ(raw.styles[0].name, "One");
    // The number packs the colour with the third component in the lowest byte, so 255 is {0, 0,
    // 255}.
    EXPECT_EQ(raw.styles[0].value_4001, (Rgb{0, 0, 255}));
    EXPECT_FALSE(raw.styles[0].value_4000);
    EXPECT_EQ(raw.styles[1].name, "Two");
}

TEST(Units, NestedUnitsRecordAndAFailedReadIsOnlyAWarning) {
    EXPECT_EQ(read_meta_units(cat({rec("0100", {}), rec("6400", rec("6400", rec("6D00", text("Inches"))))})),
              "Inches");
    // Once a 6400 record exists, only its contents count: the 6D00 beside it is ignored, and the
    // result is empty. Without any 6400, as in the next case, a top-level 6D00 is used.
    EXPECT_EQ(read_meta_units(cat({rec("6D00", text("Feet")), rec("6400", rec("0100", {}))})), std::nullopt);
    EXPECT_EQ(read_meta_units(rec("6D00", text("mm"))), "mm");
    EXPECT_EQ(read_meta_units({}), std::nullopt);
    // Unlike definitions, units have no depth limit here: 200000 levels are still read.
    EXPECT_EQ(read_meta_units(nest("6400", rec("6D00", text("deep")), 200000)), "deep");

    RawParsed ok = full_parse(skp({{"model.dat", kModel}, {"meta/meta.dat", rec("6D00", text("Meters"))}}), {});
    EXPECT_EQ(ok.units, "Meters");
    Captured c;
    // Declaring 5000000 bytes from 1 would refuse the file if this were model.dat. For units it
    // costs only the units and a warning. The entry is found although its folder is written in
    // capitals.
    RawParsed bomb = full_parse(
        skp({{"model.dat", kModel}, {"META/meta.dat", Bytes(1, 0), 5000000, std::nullopt, 8}}), c.options());
    EXPECT_FALSE(bomb.units);
    EXPECT_TRUE(c.logged(LogLevel::warning, "Failed to read units from meta/meta.dat"));
}

}  // namespace
}  // namespace velmora
