/*
 * Tests the step from raw parse results to the finished model, along with model lookups and the
 * saving of textures. The build tests fill a RawParsed by hand, move it into build_model and
 * compare the result with values written out in the test, since raw is given up by the move. The
 * texture tests write real files in a directory of their own, and count its entries to catch
 * leftovers.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "model_build.h"
#include "velmora/skp.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(Model, DefaultsAndLookups) {
    SkpModel m;
    EXPECT_EQ(m.version, "unknown");
    EXPECT_FALSE(m.units);
    EXPECT_TRUE(m.definitions.empty() && m.layers.empty() && m.materials.empty() && m.styles.empty());
    EXPECT_EQ(m.root().id, 0);
    EXPECT_EQ(m.root().guid, "ROOT");
    EXPECT_EQ(m.root().name, "ROOT_MODEL");
    // An id that isn't in the index gives null, not an exception.
    EXPECT_EQ(m.material_by_id(3), nullptr);
    m.materials.push_back({});
    // The index maps ids to positions in materials, so both ids lead to element 0. The checks
    // below compare addresses, which proves that lookups return the stored element and not a copy.
    m.material_index = {{3, 0}, {8, 0}};
    EXPECT_EQ(m.material_by_id(3), m.material_by_id(8));
    const SkpModel& c = m;
    EXPECT_EQ(c.material_by_id(8), &m.materials[0]);
    EXPECT_EQ(c.materials_by_id().size(), 2u);
    EXPECT_EQ(m.materials_by_id().at(8), &m.materials[0]);
}

TEST(RawParsed, DefaultsAndAFaceWithOnlyLoops) {
    RawParsed raw;
    EXPECT_EQ(raw.version, "unknown");
    EXPECT_FALSE(raw.units);
    EXPECT_TRUE(raw.layer_colors.empty() && raw.materials.empty() && raw.styles.empty() &&
                raw.definitions.empty());
    EXPECT_EQ(raw.root.guid, "ROOT");
    EXPECT_EQ(raw.root.name, "ROOT_MODEL");
    RawFace f;
    // Only the loops are set; the other fields must keep their defaults, including a normal
    // pointing along +z.
    f.loops = {{{1, 1}}};
    EXPECT_EQ(f.normal, (std::array<double, 3>{0, 0, 1}));
    EXPECT_FALSE(f.front_material || f.back_material || f.front_uv || f.back_uv || f.hidden);
}

RawInstance instance_on(const std::string& layer) {
    RawInstance i;
    i.layer = layer;
    return i;
}

TEST(BuildModel, LayerTextsResolveToNamesOrStayWithAWarning) {
    RawParsed raw;
    raw.layer_names = {{7, "Walls"}, {12, "Roof"}};
    // Leading digits are enough for a match: "12x" and " +12" both resolve to layer 12, "Roof".
    // "8" is a number with no name, so it stays as it is without a warning, as does the empty
    // text. "abc", "-" and the number too large for 64 bits also stay, but each gives a warning.
    for (const char* l : {"7", "8", "abc", "12x", "99999999999999999999", "", " +12", "-"})
        raw.root.geometry.instances.push_back(instance_on(l));
    raw.definitions[4].geometry.instances.push_back(instance_on("zz"));
    std::vector<std::string> warnings;
    ParseOptions opts{{}, [&](LogLevel level, std::string_view m) {
                          if (level == LogLevel::warning) warnings.emplace_back(m);
                      }};
    SkpModel m = build_model(std::move(raw), opts);
    std::vector<std::string> layers;
    for (const Instance& i : m.root().instances) layers.push_back(i.layer);
    EXPECT_EQ(layers, (std::vector<std::string>{"Walls", "8", "abc", "Roof", "99999999999999999999", "",
                                                "Roof", "-"}));
    // The warning for 'zz' comes first although its instance was added last, because definitions
    // are handled before the root.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "Failed to resolve layer id 'zz' to a name",
                            "Failed to resolve layer id 'abc' to a name",
                            "Failed to resolve layer id '99999999999999999999' to a name",
                            "Failed to resolve layer id '-' to a name"}));
}

std::shared_ptr<RawMaterial> raw_material(const std::string& name) {
    auto m = std::make_shared<RawMaterial>();
    m->name = name;
    return m;
}

TEST(BuildModel, MaterialsColoursIdsAndKeys) {
    RawParsed raw;
    auto brick = raw_material("Brick");
    // Only the low 8 bits of a component are kept, so 300 becomes 300 - 256 = 44 in the expected
    // colour.
    brick->red = 300;
    brick->green = 20;
    brick->blue = 20;
    brick->texture = Texture{"b.png", 1, 2, Bytes{1, 2, 3}};
    auto glass = raw_material("Glass");
    auto stray = raw_material("Stray");  // only under a folder key
    raw.materials = {{"Brick", brick}, {"Glass", glass}};
    raw.materials_by_key = {{"Brick_1", brick}, {"S", stray}};
    // Ids 9 and 4 reach the same brick, one by its name and the other by its key, and 5 reaches
    // the glass. Id 6 matches nothing, and 7 leads to a material that isn't in raw.materials, so
    // neither gets an index entry and three remain.
    raw.material_names = {{9, "Brick"}, {4, "Brick_1"}, {5, "Glass"}, {6, "nothing"}, {7, "S"}};
    SkpModel m = build_model(std::move(raw), {});
    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_EQ(m.materials[0].name, "Brick");
    EXPECT_EQ(m.materials[0].color, (Rgba{44, 20, 20, 255}));
    EXPECT_EQ(m.materials[0].id, 4);  // the lowest id leading to it
    ASSERT_TRUE(m.materials[0].texture);
    EXPECT_EQ(m.materials[0].texture->image, (Bytes{1, 2, 3}));
    EXPECT_EQ(m.material_by_id(9), &m.materials[0]);
    EXPECT_EQ(m.material_by_id(4), &m.materials[0]);
    EXPECT_EQ(m.material_by_id(5)->name, "Glass");
    EXPECT_EQ(m.material_by_id(6), nullptr);
    EXPECT_EQ(m.material_by_id(7), nullptr);
    EXPECT_EQ(m.material_index.size(), 3u);
}

TEST(BuildModel, LayersStylesDefinitionsAndTheRoot) {
    RawParsed raw;
    raw.version = "{21.0}";
    raw.units = "Inches";
    raw.layer_colors = {{"B", {1, 2, 3}}, {"A", {4, 5, 6}}};
    // "Ghost" has a hidden flag but no colour, and that alone must not create a layer: two are
    // expected, with A before B although B is listed first.
    raw.layer_hidden = {{"B", true}, {"Ghost", true}};
    raw.styles.push_back({"S", Rgb{1, 1, 1}, std::nullopt});
    RawDefinition& d = raw.definitions[0];
    d.name = "zero";
    d.geometry.vertices[1] = {1, 2, 3};
    // An edge with a missing end is kept, and the missing vertex id becomes 0.
    d.geometry.edges[2] = {1, std::nullopt};
    // 0x19 is binary 11001, so bits 0, 3 and 4 are set and all three edge flags checked below must
    // be true. Edge 3 has no entry in edge_flags, so its flags must all be false.
    d.geometry.edge_flags[2] = 0x19;
    d.geometry.edges[3] = {std::nullopt, 1};
    RawFace f;
    f.loops = {{{2, 1}}};
    d.geometry.faces[5] = f;
    raw.root.geometry.vertices[9] = {0, 0, 0};
    SkpModel m = build_model(std::move(raw), {});
    EXPECT_EQ(m.version, "{21.0}");
    EXPECT_EQ(m.units, "Inches");
    ASSERT_EQ(m.layers.size(), 2u);
    EXPECT_EQ(m.layers[0].name, "A");
    EXPECT_FALSE(m.layers[0].hidden);
    EXPECT_TRUE(m.layers[1].hidden);
    ASSERT_EQ(m.styles.size(), 1u);
    EXPECT_FALSE(m.styles[0].value_4001);
    const Definition& zero = m.definitions.at(0);
    EXPECT_EQ(zero.name, "zero");
    EXPECT_EQ(zero.vertices.at(1).z, 3.0);
    const Edge& e = zero.edges.at(2);
    EXPECT_EQ(e.v1_id, 1);
    EXPECT_EQ(e.v2_id, 0);
    EXPECT_TRUE(e.hidden && e.soft && e.flag_bit4);
    EXPECT_FALSE(zero.edges.at(3).soft || zero.edges.at(3).hidden || zero.edges.at(3).flag_bit4);
    EXPECT_EQ(zero.faces.at(5).normal, (std::array<double, 3>{0, 0, 1}));
    EXPECT_EQ(zero.faces.at(5).loops[0][0].edge_id, 2);
    // The root always has id 0 and its own name, whatever definition 0 holds.
    EXPECT_EQ(m.root().id, 0);
    EXPECT_EQ(m.root().name, "ROOT_MODEL");
    EXPECT_EQ(m.root().vertices.count(9), 1u);
}

// Gives each test a directory of its own. The process id and test name in the path keep parallel
// runs apart, and TearDown removes the directory even after a failed assertion.
class TextureSave : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velmora_tex_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Returns the message of the exception thrown by save, or an empty string when it succeeds.
std::string save_error(const Texture& t, const fs::path& p) {
    try {
        t.save(p);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST_F(TextureSave, WritesTheImageBytesAndReplacesAnOldFile) {
    fs::path p = dir_ / "t.png";
    // The old text is longer than the new image, so a save that didn't replace the whole file
    // would leave its tail behind.
    std::ofstream(p) << "old contents that are longer";
    Texture t{"t.png", 1, 1, Bytes{'n', 'e', 'w'}};
    t.save(p);
    std::ifstream in(p, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "new");
    // An image that is present but empty is valid and gives a zero-byte file, unlike a missing
    // image, which is an error.
    Texture empty{"e.png", 1, 1, Bytes{}};
    empty.save(dir_ / "e.png");
    EXPECT_EQ(fs::file_size(dir_ / "e.png"), 0u);
    // Exactly t.png and e.png may remain; a leftover temporary file would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(TextureSave, FailuresAreErrorsAndLeaveNoFile) {
    Texture none{"brick.jpg", 1, 1, std::nullopt};
    EXPECT_EQ(save_error(none, dir_ / "x.jpg"), "Texture 'brick.jpg' has no image data");
    EXPECT_FALSE(fs::exists(dir_ / "x.jpg"));
    Texture t{"t", 1, 1, Bytes{1}};
    // Missing parent directories are not created by save; it reports that the output can't be
    // opened.
    fs::path missing = dir_ / "no" / "such" / "t.png";
    EXPECT_EQ(save_error(t, missing), "Cannot open texture output: " + missing.string());
}

TEST_F(TextureSave, AWriteThatCannotCompleteIsReportedAndTheOldFileStays) {
    fs::path p = dir_ / "big.png";
    // The stream is a temporary, so the old contents are flushed and closed before the size limit
    // is set.
    std::ofstream(p) << "good";
    // A file size limit makes the write fail part way, as a full disk would.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the process can raise the soft one
    // again afterwards without privileges.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    // The image is 1 MiB against a limit of 4096 bytes. With SIGXFSZ ignored, going over the limit
    // makes the write fail with an error instead of ending the process.
    Texture t{"big.png", 1, 1, Bytes(1 << 20, 7)};
    std::string err = save_error(t, p);
    // The limit covers the whole process, so it is lifted before the checks, which may themselves
    // lead to output being written to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(err, "Failed to write texture: " + p.string());
    std::ifstream in(p);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "good");
    // Only the old big.png may remain, so the partly written data must have been removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace velmora
