// Old files written by the fixture writer, read back into raw records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "legacy_test_util.h"

namespace velmora::legacy_test {
namespace {

// Writes the sample in one version and parses it before each test. The tests look objects up
// through the slots in written, so they do not depend on how the writer numbers them, and model
// stays available for comparing raw content such as image bytes.
class SampleModel : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        model = lf::sample_model(GetParam());
        written = lf::write(model);
        raw = parse(written.bytes);
    }
    lf::Model model;
    lf::Written written;
    RawParsed raw;
};

INSTANTIATE_TEST_SUITE_P(Versions, SampleModel, ::testing::Values("{8.0.11}", "{17.0.1}"));

TEST_P(SampleModel, KeepsTheVersionText) {
    EXPECT_EQ(raw.version, GetParam());
}

// Lookup takes two steps: material_names turns a slot into a name, and materials holds the record
// under that name.
TEST_P(SampleModel, ReadsPlainAndTexturedMaterialsUnderTheirSlots) {
    ASSERT_EQ(raw.materials.size(), 3u);
    EXPECT_EQ(raw.material_names.at(id(written.material_slots[0])), "Brick");
    EXPECT_EQ(raw.material_names.at(id(written.material_slots[1])), "Glass");
    EXPECT_EQ(raw.material_names.at(id(written.material_slots[2])), "Wood");

    const RawMaterial& brick = *raw.materials.at("Brick");
    EXPECT_EQ(brick.red, 180);
    EXPECT_EQ(brick.green, 80);
    EXPECT_EQ(brick.blue, 60);
    EXPECT_EQ(brick.alpha, 255);
    EXPECT_DOUBLE_EQ(brick.opacity, 1.0);
    EXPECT_FALSE(brick.type_2);
    ASSERT_TRUE(brick.texture);
    EXPECT_EQ(brick.texture->name, "brick.png");
    EXPECT_DOUBLE_EQ(brick.texture->x_scale, 24);
    EXPECT_DOUBLE_EQ(brick.texture->y_scale, 12);
    ASSERT_TRUE(brick.texture->image);
    EXPECT_EQ(*brick.texture->image, model.materials[0].texture->image);

    const RawMaterial& glass = *raw.materials.at("Glass");
    EXPECT_EQ(glass.alpha, 128);  // a plain colour takes its alpha from the colour bytes
    // Opacity is expected to be exactly 0.5, while 128 / 255 would be about 0.502, so dividing the
    // alpha byte by 255 would fail here.
    EXPECT_DOUBLE_EQ(glass.opacity, 0.5);
    EXPECT_FALSE(glass.texture);

    // Size block in its second form, no file name, colorized.
    const RawMaterial& wood = *raw.materials.at("Wood");
    ASSERT_TRUE(wood.texture);
    // The file stores no name for this texture, so the reader joins the material name with an
    // extension chosen from the image bytes.
    EXPECT_EQ(wood.texture->name, "Wood.jpg");
    EXPECT_DOUBLE_EQ(wood.texture->x_scale, 12);
    EXPECT_TRUE(wood.type_2);
    EXPECT_EQ(wood.colorize_type, 1);
}

// Slots lead to names, while colour and hidden flag are stored under the name, so two layers of
// one name would share them.
TEST_P(SampleModel, ReadsLayersWithColourAndHiddenFlag) {
    EXPECT_EQ(raw.layer_names.at(id(written.layer_slots[1])), "Walls");
    EXPECT_EQ(raw.layer_colors.at("Walls"), (Rgb{200, 30, 30}));
    EXPECT_FALSE(raw.layer_hidden.at("Walls"));
    EXPECT_TRUE(raw.layer_hidden.at("Hidden"));  // four flag bytes before the next string
    EXPECT_EQ(raw.layer_colors.at("Layer0"), (Rgb{255, 255, 255}));  // the file's own Layer0 stands
}

// Definitions are looked up by slot, which works wherever in the file the reader came across them.
// The two flags are set crosswise on Window and Door, so swapping them in the reader would fail.
TEST_P(SampleModel, ReadsDefinitionsIncludingOnesAfterTheCountedList) {
    ASSERT_EQ(raw.definitions.size(), 3u);
    const RawDefinition& window = raw.definitions.at(id(written.definition_slots[0]));
    EXPECT_EQ(window.name, "Window");
    EXPECT_EQ(window.guid, "0123456789ABCDEF1032547698BADCFE");
    EXPECT_TRUE(window.flag_1);
    EXPECT_FALSE(window.flag_2);
    EXPECT_FALSE(window.kind_2);
    const RawDefinition& door = raw.definitions.at(id(written.definition_slots[1]));
    EXPECT_FALSE(door.flag_1);
    EXPECT_TRUE(door.flag_2);
    ASSERT_EQ(door.geometry.instances.size(), 1u);
    // The door holds a nested instance, and its reference must come back as the slot id of the
    // window definition.
    EXPECT_EQ(door.geometry.instances[0].definition_id, id(written.definition_slots[0]));
    EXPECT_EQ(raw.definitions.at(id(written.definition_slots[2])).name, "Group#1");
}

TEST_P(SampleModel, ReadsFaceWithHoleMaterialsAndTextureCoordinates) {
    const auto& g = raw.root.geometry;
    const auto& slots = written.root_geometry;
    ASSERT_EQ(g.faces.size(), 1u);
    const RawFace& wall = g.faces.at(id(slots.faces[0]));
    // The wall has an outer loop of four edges and a second loop for the hole, stored in that
    // order.
    ASSERT_EQ(wall.loops.size(), 2u);
    ASSERT_EQ(wall.loops[0].size(), 4u);
    EXPECT_EQ(wall.loops[0][0].edge_id, id(slots.edges[0]));
    EXPECT_EQ(wall.loops[0][0].orientation, 0);
    EXPECT_EQ(wall.loops[1][2].edge_id, id(slots.edges[6]));
    // Orientation 1 marks an edge that this loop runs through backwards.
    EXPECT_EQ(wall.loops[1][2].orientation, 1);
    EXPECT_EQ(wall.front_material, id(written.material_slots[0]));
    EXPECT_EQ(wall.back_material, id(written.material_slots[1]));
    EXPECT_EQ(wall.normal, (std::array<double, 3>{0, 0, 1}));
    ASSERT_TRUE(wall.front_uv && wall.back_uv);
    EXPECT_DOUBLE_EQ((*wall.front_uv)[8], 4.0);
    EXPECT_DOUBLE_EQ((*wall.back_uv)[8], -2.0);
    // The sample sets the front flag of the texture coordinates, which reads back as the value 1.
    EXPECT_EQ(wall.uv_flags, 1);
}

TEST_P(SampleModel, ReadsEdgesVerticesAndFlagBits) {
    const auto& g = raw.root.geometry;
    const auto& slots = written.root_geometry;
    // Ten edges have twenty ends but nine vertices between them: a shared vertex is stored once
    // under its slot, and edges refer to it by id.
    EXPECT_EQ(g.vertices.size(), 9u);
    EXPECT_EQ(g.edges.size(), 10u);
    EXPECT_EQ(g.vertices.at(id(slots.vertices[2])), (std::array<double, 3>{100, 100, 0}));
    auto edge = g.edges.at(id(slots.edges[8]));
    EXPECT_EQ(edge.first, id(slots.vertices[0]));
    EXPECT_EQ(edge.second, id(slots.vertices[8]));
    EXPECT_EQ(g.edge_flags.at(id(slots.edges[8])), 9);   // hidden and soft
    EXPECT_EQ(g.edge_flags.at(id(slots.edges[9])), 16);  // bit 4 only
    // An edge with no flag set has no entry in edge_flags, so code that reads the map must treat
    // an absent edge as 0.
    EXPECT_EQ(g.edge_flags.count(id(slots.edges[0])), 0u);
}

TEST_P(SampleModel, ReadsInstancesWithLayerTextAndProperties) {
    const auto& inst = raw.root.geometry.instances;
    ASSERT_EQ(inst.size(), 4u);
    EXPECT_EQ(inst[0].name, "front window");
    EXPECT_EQ(inst[0].definition_id, id(written.definition_slots[0]));
    // The layer is kept as the slot in decimal text, unlike the other references here, which are
    // numeric ids.
    EXPECT_EQ(inst[0].layer, std::to_string(written.layer_slots[1]));
    // The transform has 13 numbers: nine for the 3x3 part, three for the translation and a final
    // one. Index 9 is therefore the shift along x, here 40.
    EXPECT_EQ(inst[0].transform.size(), 13u);
    EXPECT_DOUBLE_EQ(inst[0].transform[9], 40);
    EXPECT_EQ(inst[0].offset, 0);
    EXPECT_TRUE(inst[0].guid.empty());
    // Typed attributes all end up as text. Whole numbers print plainly, floating-point ones with
    // six decimals, and points and lists are joined by commas. The two commas in a row in "a,,b"
    // come from a list element with empty text.
    std::map<std::string, std::string> expected{
        {"_name", "Window"}, {"count", "-3"},       {"width", "1.500000"},
        {"flag", "7"},       {"big", "4000000000"}, {"at", "1.000000,2.000000,3.000000"},
        {"list", "a,,b"}};
    EXPECT_EQ(inst[0].properties, expected);
    EXPECT_EQ(inst[1].material_id, id(written.material_slots[0]));
    // An instance without a layer gives an empty string, not "0".
    EXPECT_EQ(inst[2].layer, "");
    EXPECT_TRUE(inst[2].hidden);
    EXPECT_EQ(inst[3].definition_id, id(written.definition_slots[2]));  // a group
}

TEST_P(SampleModel, ReadsSectionPlaneTextAndDimension) {
    const auto& g = raw.root.geometry;
    ASSERT_EQ(g.section_planes.size(), 1u);
    // A section plane keeps all four numbers, including the offset -50, whereas a face keeps its
    // normal.
    EXPECT_EQ(g.section_planes[0].plane, (std::array<double, 4>{1, 0, 0, -50}));
    EXPECT_EQ(g.section_planes[0].name, "Cut");
    EXPECT_EQ(g.section_planes[0].label, "A");
    ASSERT_EQ(g.texts.size(), 1u);
    // Text comes back as UTF-8, so each accented letter takes the two bytes C3 A9.
    EXPECT_EQ(g.texts[0].text, "Hello \xC3\xA9t\xC3\xA9");
    ASSERT_EQ(g.dimensions.size(), 1u);
    EXPECT_EQ(g.dimensions[0].text, "100 mm");
    EXPECT_TRUE(g.dimensions[0].hidden);
}

// Code that takes a RawParsed from an old file must cope with these fields being empty; the root
// still gets its fixed guid.
TEST_P(SampleModel, SetsNeitherUnitsStylesNorFolderKeys) {
    EXPECT_FALSE(raw.units);
    EXPECT_TRUE(raw.styles.empty());
    EXPECT_TRUE(raw.materials_by_key.empty());
    EXPECT_EQ(raw.root.guid, "ROOT");
}

// Calls parse_legacy directly so that both callbacks can be observed. The log holds exactly one
// line at the start, with the byte count, and one at the end.
TEST(LegacyReader, LogsStartAndEndAndReportsDefinitionProgressOnce) {
    lf::Written w = lf::write(lf::sample_model());
    std::vector<std::pair<LogLevel, std::string>> logs;
    std::vector<ParseProgress> progress;
    ParseOptions options;
    options.log = [&](LogLevel level, std::string_view text) { logs.emplace_back(level, text); };
    options.progress = [&](const ParseProgress& p) { progress.push_back(p); };
    parse_legacy(w.bytes, options);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].first, LogLevel::info);
    EXPECT_EQ(logs[0].second,
              "Parsing legacy MFC container (" + std::to_string(w.bytes.size()) + " bytes)");
    EXPECT_EQ(logs[1].second, "Parse complete: 3 defs");
    // Progress arrives once, when the three definitions are done, and not per definition.
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].stage, ParseStage::legacy_defs);
    EXPECT_EQ(progress[0].done, 3u);
    EXPECT_EQ(progress[0].total, 3u);
}

// The smallest model these tests build on: two materials because a count of 1 is refused, and a
// Layer0 so that the reader has no default to add. The root is empty for the tests to fill.
lf::Model two_materials() {
    lf::Model m;
    m.materials = {lf::material("A"), lf::material("B")};
    m.layers = {lf::layer("Layer0")};
    return m;
}

// With no stored file name, the name is the material name plus an extension. An image that starts
// with the four PNG signature bytes gives .png and other content gives .jpg, even when there is no
// image at all.
TEST(LegacyReader, TextureFileNameFollowsTheImageBytes) {
    struct Case {
        Bytes image;
        bool missing;
        std::string name;
    };
    for (const Case& c :
         {Case{{0x89, 0x50, 0x4E, 0x47}, false, "A.png"}, Case{{0xFF, 0xD8, 0xFF}, false, "A.jpg"},
          Case{{0x89, 0x50, 0x4E}, false, "A.jpg"},  // too short to be a PNG
          Case{{}, true, "A.jpg"}}) {
        lf::Model m = two_materials();
        m.materials[0].texture = lf::Texture{"", 1, 1, c.image, false, c.missing};
        RawParsed raw = parse(lf::write(m).bytes);
        const auto& t = raw.materials.at("A")->texture;
        ASSERT_TRUE(t);
        EXPECT_EQ(t->name, c.name);
        // A texture without an image is still reported with its name and scales; its image is then
        // an empty optional.
        EXPECT_EQ(t->image.has_value(), !c.missing);
    }
}

// Records are stored by name, so the second "A" replaces the first and one record is left. Both
// slots still map to that name, so a face using the first slot also gets the later colour, red 7.
TEST(LegacyReader, LaterMaterialOfTheSameNameStandsUnderBothSlots) {
    lf::Model m = two_materials();
    m.materials[1].name = "A";
    m.materials[1].red = 7;
    lf::Written w = lf::write(m);
    RawParsed raw = parse(w.bytes);
    ASSERT_EQ(raw.materials.size(), 1u);
    EXPECT_EQ(raw.materials.at("A")->red, 7);
    EXPECT_EQ(raw.material_names.at(id(w.material_slots[0])), "A");
    EXPECT_EQ(raw.material_names.at(id(w.material_slots[1])), "A");
}

TEST(LegacyReader, AddsDefaultLayer0WhenTheFileHasNone) {
    lf::Model m = two_materials();
    m.layers = {lf::Layer{"Walls", 1, 2, 3, true, false}};
    RawParsed raw = parse(lf::write(m).bytes);
    EXPECT_EQ(raw.layer_colors.at("Layer0"), (Rgb{136, 136, 136}));
    EXPECT_FALSE(raw.layer_hidden.at("Layer0"));
    EXPECT_TRUE(raw.layer_hidden.at("Walls"));
    // The added Layer0 has a colour and a hidden flag but no slot, so layer_names holds Walls
    // alone.
    EXPECT_EQ(raw.layer_names.size(), 1u);
}

// Here -1 stands for no definition, no material and no layer. The instance itself must be kept,
// with two empty optionals and an empty layer text.
TEST(LegacyReader, NullDefinitionReferenceLeavesNoDefinitionId) {
    lf::Model m = two_materials();
    m.root.instances.push_back(lf::Instance{false, -1, {}, "orphan", -1, -1, false, {}});
    RawParsed raw = parse(lf::write(m).bytes);
    ASSERT_EQ(raw.root.geometry.instances.size(), 1u);
    EXPECT_FALSE(raw.root.geometry.instances[0].definition_id);
    EXPECT_FALSE(raw.root.geometry.instances[0].material_id);
    EXPECT_EQ(raw.root.geometry.instances[0].layer, "");
}

TEST(LegacyReader, InstanceGuidBytesFollowTheClassSchema) {
    struct Case {
        std::uint16_t component_schema, group_schema;
    };
    // Whether an instance carries guid bytes depends on the schema number of its class. Reading
    // them when they are not there, or the reverse, would shift what follows, so the third
    // instance checks the length of the component and the group before it.
    for (Case c : {Case{4, 0}, Case{5, 1}}) {
        lf::Model m = two_materials();
        m.component_schema = c.component_schema;
        m.group_schema = c.group_schema;
        m.definitions.push_back(lf::Definition{{}, "D", false, false, {}, false});
        m.root.instances.push_back(lf::Instance{false, 0, {}, "a", -1, -1, false, {}});
        m.root.instances.push_back(lf::Instance{true, 0, {}, "b", -1, -1, false, {}});
        m.root.instances.push_back(lf::Instance{false, 0, {}, "c", -1, -1, false, {}});
        RawParsed raw = parse(lf::write(m).bytes);
        ASSERT_EQ(raw.root.geometry.instances.size(), 3u) << c.component_schema;
        EXPECT_EQ(raw.root.geometry.instances[2].name, "c");
    }
}

// Puts NaN and infinity into each kind of number the reader takes in: material values, vertices,
// planes, transforms and attributes. Later code can then rely on finite values.
TEST(LegacyReader, NonFiniteNumbersReadAsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    lf::Model m = two_materials();
    m.materials[0].transparency = nan;
    m.materials[1].texture = lf::Texture{"t.png", inf, nan, {1, 2, 3, 4}, false, false};
    m.root.vertices = {{nan, 1, inf}, {0, 0, 0}};
    m.root.edges = {lf::edge(0, 1)};
    m.root.faces.push_back(lf::Face{{nan, 0, 1, 0}, {{lf::use(0)}}, -1, -1, false, std::nullopt});
    // An identity 3x3 part, then the translation with NaN as its x, at index 9, and the final 1.
    std::vector<double> t{1, 0, 0, 0, 1, 0, 0, 0, 1, nan, 0, 0, 1};
    m.root.instances.push_back(
        lf::Instance{false, -1, t, "", -1, -1, false, {lf::attr_f64("w", nan)}});
    RawParsed raw = parse(lf::write(m).bytes);
    // A NaN transparency must leave the material fully opaque and not invisible.
    EXPECT_DOUBLE_EQ(raw.materials.at("A")->opacity, 1.0);
    EXPECT_DOUBLE_EQ(raw.materials.at("B")->texture->x_scale, 0.0);
    EXPECT_DOUBLE_EQ(raw.materials.at("B")->texture->y_scale, 0.0);
    const auto& g = raw.root.geometry;
    for (const auto& [vid, p] : g.vertices)
        for (double d : p) EXPECT_TRUE(std::isfinite(d));
    EXPECT_DOUBLE_EQ(g.faces.begin()->second.normal[0], 0.0);
    EXPECT_DOUBLE_EQ(g.instances[0].transform[9], 0.0);
    // The value is replaced before it is turned into text, so the property reads as a formatted
    // zero and not as "nan".
    EXPECT_EQ(g.instances[0].properties.at("w"), "0.000000");
}

TEST(LegacyReader, UseOfAnEdgeWithoutObjectIsLeftOutButTheLoopStays) {
    // The use names the pre-model container's slot: below the slot base, so a placeholder.
    lf::Model m = two_materials();
    m.root.vertices = {{0, 0, 0}, {1, 0, 0}};
    m.root.edges = {lf::edge(0, 1)};
    // The first loop mixes a use without an edge object and a real one; the second has nothing but
    // such a use.
    m.root.faces.push_back(lf::Face{
        {0, 0, 1, 0}, {{lf::use(-1), lf::use(0)}, {lf::use(-1)}}, -1, -1, false, std::nullopt});
    lf::Written w = lf::write(m);
    RawParsed raw = parse(w.bytes);
    const RawFace& face = raw.root.geometry.faces.at(id(w.root_geometry.faces[0]));
    // The emptied second loop stays in the list, so the positions of the loops do not change; the
    // first keeps its one real edge.
    ASSERT_EQ(face.loops.size(), 2u);
    ASSERT_EQ(face.loops[0].size(), 1u);
    EXPECT_EQ(face.loops[0][0].edge_id, id(w.root_geometry.edges[0]));
    EXPECT_TRUE(face.loops[1].empty());
}

// At the top level an entity that cannot be read ends the list, and what came before it is kept. A
// definition does not get this leniency, as the next test shows.
TEST(LegacyReader, DamagedLastTopLevelEntityEndsTheListQuietly) {
    lf::Model m = two_materials();
    m.root.notes.push_back(lf::Note{"first", false, false});
    m.root.notes.push_back(lf::Note{"second", false, false});
    lf::Written w = lf::write(m);
    Bytes bytes = w.bytes;
    bytes.resize(bytes.size() - 3);  // cuts into the second text's tail
    RawParsed raw = parse(bytes);
    ASSERT_EQ(raw.root.geometry.texts.size(), 1u);
    EXPECT_EQ(raw.root.geometry.texts[0].text, "first");
}

// Inside a definition an unreadable entity fails the whole parse, since the top-level list still
// follows it in the file and would be read from the wrong place.
TEST(LegacyReader, DamagedEntityInsideADefinitionFailsTheParse) {
    lf::Model m = two_materials();
    lf::Definition d{{}, "D", false, false, {}, false};
    d.geometry.notes.push_back(lf::Note{"inside", false, false});
    m.definitions.push_back(d);
    lf::Written w = lf::write(m);
    Bytes bytes = w.bytes;
    std::size_t text_class = w.at.at("class:CText");
    // Six bytes come before the name in a class record, so this changes its fifth letter.
    bytes[text_class + 6 + 4] = 'X';  // CText -> CTexX
    EXPECT_EQ(failure_cause(bytes), "no legacy reader for CTexX");
}

}  // namespace
}  // namespace velmora::legacy_test

namespace velmora::legacy_test {
namespace {

TEST(LegacyReader, SlotsBeyondFifteenBitsUseTheLongForms) {
    lf::Model m;
    m.materials = {lf::material("A"), lf::material("B")};
    // 33000 layers take up more slots than fifteen bits can number (0x7FFF is 32767), so objects
    // written after them get slots that need the long reference form.
    for (int i = 0; i < 33000; ++i) m.layers.push_back(lf::layer("L" + std::to_string(i)));
    for (const char* name : {"first", "second"}) {
        lf::Definition d{{}, name, false, false, {}, false};
        d.geometry.vertices = {{0, 0, 0}, {1, 0, 0}};
        d.geometry.edges = {lf::edge(0, 1)};
        m.definitions.push_back(d);
    }
    // The second definition names its thumbnail class, slot above 0x7FFF, in the long form.
    m.root.instances.push_back(lf::Instance{false, 1, {}, "", -1, 32999, false, {}});
    lf::Written w = lf::write(m);
    // Guards the setup: if the slots stayed below the limit, the checks that follow would pass
    // without touching the long forms.
    ASSERT_GT(w.definition_slots[1], 0x7FFFu);
    RawParsed raw = parse(w.bytes);
    EXPECT_EQ(raw.definitions.at(id(w.definition_slots[1])).name, "second");
    EXPECT_EQ(raw.definitions.at(id(w.definition_slots[1])).geometry.edges.size(), 1u);
    ASSERT_EQ(raw.root.geometry.instances.size(), 1u);
    EXPECT_EQ(raw.root.geometry.instances[0].definition_id, id(w.definition_slots[1]));
    EXPECT_EQ(raw.root.geometry.instances[0].layer, std::to_string(w.layer_slots[32999]));
}

}  // namespace
}  // namespace velmora::legacy_test
