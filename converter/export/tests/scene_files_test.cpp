// Scene building end to end: .skp bytes written by the project's fixture writer -> scene -> GLB.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "skpforge/fixtures.h"
#include "velmora/glb_export.h"
#include "velmora/scene_build.h"
#include "velmora/skp.h"

using namespace velmora;

namespace {

std::vector<std::uint8_t> bytes_of(const forge::Fixture& f) {
    return std::vector<std::uint8_t>(f.bytes.begin(), f.bytes.end());
}

const InstanceNode* child(const InstanceNode& n, const std::string& name) {
    for (const auto& c : n.children)
        if (c.name == name) return &c;
    return nullptr;
}

std::array<double, 4> rgba(double r, double g, double b) { return {r / 255, g / 255, b / 255, 1}; }

}  // namespace

TEST(SceneFiles, HouseBuildsItsPlacementsLayersAndColours) {
    Scene s = SkpFile::from_buffer(bytes_of(forge::fixture("house"))).build_scene(ParseOptions{});
    ASSERT_EQ(s.root.children.size(), 4u + forge::house_ids::post_count);

    const InstanceNode* door = child(s.root, "Front door");
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->definition_name, "Door");
    EXPECT_EQ(door->layer, "Layer0");
    EXPECT_EQ(door->position_mm, (std::array<double, 3>{150 * 25.4, 0, 0}));
    EXPECT_EQ(door->properties.at("Fire rating"), "EI30");

    const InstanceNode* post = child(s.root, "Post 3");
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->layer, "Fence");
    EXPECT_EQ(post->definition_name, "Fence Post");

    // Posts take the Fence layer's colour; the back window inherits Wood through its folder key.
    const GlbPrimitive* post_mesh = nullptr;
    const GlbPrimitive* back_window = nullptr;
    for (const auto& p : s.primitives) {
        if (p.name.rfind("mesh_", 0) != 0) ADD_FAILURE() << p.name;
        if (p.name.find("_ROOT__Post_3_Fence") != std::string::npos) post_mesh = &p;
        if (p.name.find("_ROOT__Window_back_Layer0") != std::string::npos) back_window = &p;
    }
    ASSERT_NE(post_mesh, nullptr);
    ASSERT_NE(back_window, nullptr);
    EXPECT_EQ(s.materials.at(post_mesh->material).base_color_factor, rgba(90, 140, 60));
    EXPECT_EQ(s.materials.at(back_window->material).base_color_factor, rgba(150, 100, 50));
    EXPECT_TRUE(s.materials.at(back_window->material).double_sided);
    EXPECT_EQ(s.mesh_index.at(post_mesh->name).path, "ROOT / Post 3");
    EXPECT_EQ(s.mesh_index.at(post_mesh->name).layer, "Fence");

    // Every face of the walls with holes is triangulated; the scene is exportable as it is.
    EXPECT_EQ(s.primitives.size(), s.mesh_index.size());
    EXPECT_NO_THROW(to_glb(s));
}

TEST(SceneFiles, EveryFixtureBuildsOrIsRefusedWithAParseError) {
    // Hostile but well-formed files may go either way; the plain models must build and the
    // damaged ones ("bad_...") must be refused.
    const std::set<std::string> must_build{"house", "every_kind", "every_kind_stored",
                                           "every_kind_unwrapped", "every_kind_wrapped_ids"};
    for (const auto& f : forge::all_fixtures()) {
        const bool damaged = f.name.rfind("bad_", 0) == 0;
        try {
            Scene s = build_scene(bytes_of(f), ParseOptions{});
            EXPECT_FALSE(damaged) << f.name << " built";
            EXPECT_NO_THROW(to_glb(s)) << f.name;
        } catch (const SkpParseError& e) {
            EXPECT_FALSE(must_build.count(f.name)) << f.name << ": " << e.what();
        }
    }
}

TEST(SceneFiles, ProgressAndLogLinesCoverTheWholeBuild) {
    std::vector<std::string> logs;
    ParseOptions o;
    o.log = [&](LogLevel, std::string_view m) { logs.emplace_back(m); };
    build_scene(bytes_of(forge::fixture("house")), o);
    ASSERT_GE(logs.size(), 2u);
    EXPECT_EQ(logs[logs.size() - 2], "Building scene: 3 definitions available");
    EXPECT_EQ(logs.back(), "Scene build complete: 16 instances, 23 meshes, 23 primitives");
}
