// One model written in every way the format allows reads back the same.
#include "e2e_compare.h"
#include "e2e_support.h"

using namespace velmora;

namespace {

// fixture is both the name the bytes are looked up by and the name of the test case; version is
// the text the parsed model must report.
struct Variant {
    const char* fixture;
    const char* version;
};

// gtest finds this overload by argument-dependent lookup and prints the fixture name in failures
// instead of the raw bytes of the struct.
void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.fixture;
}

class EveryKind : public ::testing::TestWithParam<Variant> {};

const forge::FModel& every_kind() {
    static const forge::FModel m = forge::every_kind_model();
    return m;
}

}  // namespace

// Runs once per fixture. The expected values are the same for each of them except the version, so
// a way of writing that changes the model shows up as a difference here.
TEST_P(EveryKind, ReadsBackTheWholeDescription) {
    const SkpModel m = e2e::parse_fixture(GetParam().fixture);
    EXPECT_EQ(m.version, GetParam().version);
    EXPECT_EQ(m.units, "Millimeters");
    e2e::expect_geometry(every_kind().root, m.root(), "root");
    ASSERT_EQ(m.definitions.size(), 1u);
    const auto& tile = m.definitions.at(50);
    EXPECT_EQ(tile.name, "Tile");
    EXPECT_TRUE(tile.kind_2);
    EXPECT_TRUE(tile.flag_1);
    EXPECT_TRUE(tile.flag_2);
    e2e::expect_geometry(every_kind().definitions[0].geometry, tile, "Tile");

    ASSERT_EQ(m.layers.size(), 2u);
    EXPECT_EQ(m.layers[1].name, "Walls");
    EXPECT_EQ(m.layers[1].color, (Rgb{200, 10, 10}));
    const auto& inst = m.root().instances;
    ASSERT_EQ(inst.size(), 3u);
    EXPECT_EQ(inst[0].layer, "Walls");
    EXPECT_EQ(inst[1].layer, "99");  // no layer 99: the id stays as text
    EXPECT_EQ(inst[2].layer, "");
    // A missing definition reference must stay empty and not turn into 0, which is the root's id.
    EXPECT_FALSE(inst[2].definition_id.has_value());
    EXPECT_TRUE(inst[2].transform.empty());

    ASSERT_EQ(m.materials.size(), 3u);  // Checker, Layer_Walls, Red
    const Material* red = m.material_by_id(4);
    ASSERT_NE(red, nullptr);
    // Ids 3 and 4 lead to one object, which reports 3 even when asked for by 4.
    EXPECT_EQ(red, m.material_by_id(3));
    EXPECT_EQ(red->id, 3);
    EXPECT_EQ(red->color, (Rgba{255, 0, 0, 255}));
    EXPECT_DOUBLE_EQ(red->opacity, 0.75);
    EXPECT_TRUE(red->type_2);
    EXPECT_EQ(red->colorize_type, 1);
    const Material* checker = m.material_by_id(5);
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->name, "Checker");
    ASSERT_TRUE(checker->texture.has_value());
    // The texture element names no file: the first other entry of the folder is the image.
    EXPECT_EQ(checker->texture->name, "c.png");
    EXPECT_EQ(checker->texture->image, every_kind().materials[1].texture->image);
    EXPECT_EQ(checker->texture->x_scale, 10);
    EXPECT_EQ(checker->texture->y_scale, 20);

    ASSERT_EQ(m.styles.size(), 1u);
    EXPECT_EQ(m.styles[0].value_4000, (Rgb{255, 0, 0}));
    EXPECT_EQ(m.styles[0].value_4001, (Rgb{255, 255, 255}));
}

// The last argument names each case after its fixture, so fixture names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, EveryKind,
                         ::testing::Values(Variant{"every_kind", "{24.0.484}"},
                                           Variant{"every_kind_stored", "{24.0.484}"},
                                           Variant{"every_kind_unwrapped", "{24.0.484}"},
                                           Variant{"every_kind_wrapped_ids", "{24.0.484}"},
                                           Variant{"zip_padded", "{24.0.484}"},
                                           Variant{"future_version", "{99.0.1}"},
                                           Variant{"no_version", "unknown"},
                                           Variant{"trailing_bytes", "{24.0.484}"}),
                         [](const auto& info) { return std::string(info.param.fixture); });

TEST(Variants, EntryNamesAreLookedUpIgnoringCase) {
    auto entries = forge::container_entries(every_kind());
    // Entry 0 is taken to be the model entry. Only its name changes, so a parse that still finds
    // the definition has matched the name in another case.
    entries[0].name = "MODEL.DAT";
    const SkpModel m = e2e::parse(forge::assemble_skp("{24.0.484}", forge::write_zip(entries)));
    EXPECT_EQ(m.definitions.size(), 1u);
}

TEST(Variants, OverrunningLastRecordIsIgnoredWithoutError) {
    const SkpModel m = e2e::parse_fixture("overrun_length");
    EXPECT_EQ(m.definitions.size(), 1u);
    EXPECT_FALSE(m.definitions.count(77));
}

TEST(Variants, EmptyMaterialNameBecomesUnknownAndLayerMaterialColoursItsLayer) {
    forge::FModel m = every_kind();
    m.materials[0].name = "";
    m.materials[0].folder = "Nameless";
    forge::FMaterial layer;
    layer.name = "Layer_Roof";
    layer.red = 300;  // low byte: 44
    layer.green = 20;
    layer.blue = 20;
    m.materials.push_back(layer);
    const SkpModel got = e2e::parse(forge::write_skp(m));
    bool unknown = false;
    for (const auto& mat : got.materials) unknown |= mat.name == "unknown";
    EXPECT_TRUE(unknown);
    bool roof = false;
    for (const auto& l : got.layers) {
        // The layer is looked for by name, without the Layer_ prefix of its material. The flag
        // makes a missing layer fail the test; otherwise the colour check would just be skipped.
        if (l.name == "Roof") {
            roof = true;
            EXPECT_EQ(l.color, (Rgb{44, 20, 20}));
        }
    }
    EXPECT_TRUE(roof);
}

TEST(Variants, LayerIdBeyondInt64WarnsAndStaysAsText) {
    forge::FModel m = every_kind();
    // All bits set is 2^64 - 1 = 18446744073709551615, above the int64 limit of
    // 9223372036854775807, so the id cannot be matched to a layer and its decimal text is kept.
    m.root.instances[0].layer_id = 0xFFFFFFFFFFFFFFFFull;
    e2e::Reports r;
    const SkpModel got = e2e::parse(forge::write_skp(m), &r);
    EXPECT_EQ(got.root().instances[0].layer, "18446744073709551615");
    EXPECT_TRUE(
        r.logged(LogLevel::warning, "Failed to resolve layer id '18446744073709551615' to a name"));
}

TEST(Variants, UnitsThatCannotBeReadAreLeftOutWithAWarning) {
    e2e::Reports r;
    const SkpModel m = e2e::parse_fixture("huge_meta", &r);
    EXPECT_FALSE(m.units.has_value());
    EXPECT_TRUE(r.logged(LogLevel::warning, "Failed to read units from meta/meta.dat"));
    EXPECT_EQ(m.definitions.size(), 1u);
}

TEST(Variants, MissingMetaEntryMeansNoUnitsAndNoWarning) {
    forge::FModel m = every_kind();
    m.units.reset();
    e2e::Reports r;
    EXPECT_FALSE(e2e::parse(forge::write_skp(m), &r).units.has_value());
    // An absent entry is a normal case, unlike the unreadable one in the test above: a single
    // warning fails the test.
    for (const auto& [level, text] : r.logs) EXPECT_NE(level, LogLevel::warning) << text;
}

TEST(Variants, EntryJustUnderTheRatioFloorPassesTheSizeChecks) {
    // 1,048,575 bytes from 1 byte is below the 1 MiB floor of the ratio check; the
    // entry then fails to inflate and counts as absent, so the parse goes on without units.
    auto entries = forge::container_entries(every_kind());
    for (auto& e : entries) {
        if (e.name == "meta/meta.dat") {
            // Only the declared sizes are altered. 1048575 is 2^20 - 1, one byte under the floor,
            // so the huge ratio to 1 does not stop the parse.
            e.declared_size = 1048575;
            e.declared_compressed = 1;
        }
    }
    e2e::Reports r;
    const SkpModel m = e2e::parse(forge::assemble_skp("{24.0.484}", forge::write_zip(entries)), &r);
    EXPECT_FALSE(m.units.has_value());
    // Here the damaged entry counts as absent, so the warning expected for huge_meta must not
    // appear.
    EXPECT_FALSE(r.logged(LogLevel::warning, "Failed to read units from meta/meta.dat"));
}
