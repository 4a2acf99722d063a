/*
 * Supplies named scenes for the GLB format tests, from trivial to nested: an empty one, one filled
 * by hand, one built from raw records and, where VELMORA_HAVE_SKPFORGE is defined, one built from
 * the bytes of a fixture. The helpers return finished scenes by value and share no state, so the
 * list is made afresh on each call. The sample writer turns each name into a file name, so names
 * must stay distinct and usable as file names.
 */
#include "glb_samples.h"

#include "raw_fixtures.h"
#include "velmora/scene_build.h"

#ifdef VELMORA_HAVE_SKPFORGE
#include "skpforge/fixtures.h"
#endif

namespace velmora::testing {

namespace {

Scene hand_filled() {
    Scene s;
    GltfMaterial red;
    red.base_color_factor = {1.0, 0.0, 0.0, 1.0};
    GltfMaterial glass;
    glass.base_color_factor = {0.2, 0.4, 0.8, 0.5};
    glass.double_sided = true;
    s.materials = {red, glass};
    GlbPrimitive quad;
    quad.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    quad.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    quad.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    quad.indices = {0, 1, 2, 0, 2, 3};
    quad.name = "mesh_0_ROOT_Layer0";
    GlbPrimitive tri;
    tri.positions = {0, 0, 1, 1, 0, 1, 0, 1, 1};
    tri.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    tri.uvs = {0, 0, 1, 0, 0, 1};
    tri.indices = {0, 1, 2};
    tri.material = 1;
    tri.name = "mesh_1_ROOT_Layer0";
    s.primitives = {quad, tri};
    return s;
}

// Two placements of a two-coloured, partly transparent box corner, one of them mirrored and
// rotated, beside loose top-level geometry.
Scene built_from_raw() {
    RawParsed raw;
    add_material(raw, 1, "Red", 255, 0, 0);
    add_material(raw, 2, "Glass", 0, 0, 255, 0.25);
    // The reference stays valid because no second definition is added while it is in use.
    RawDefinition& d = define(raw, 1, "Box");
    add_floor(d.geometry, 1, 1, 2);
    add_quad(d.geometry, 2, {P3{0, 0, 0}, P3{0, 0, 1}, P3{0, 1, 1}, P3{0, 1, 0}}, {-1, 0, 0});
    place(raw.root.geometry, 1, "a", translation(3, 4, 5));
    // The first nine numbers have determinant -1: a quarter turn about z together with a flip of
    // z.
    place(raw.root.geometry, 1, "b", {0, -1, 0, 1, 0, 0, 0, 0, -1, 1, 1, 1, 2});
    add_floor(raw.root.geometry, 9);
    return build_scene_raw(std::move(raw), ParseOptions{});
}

}  // namespace

std::vector<std::pair<std::string, Scene>> glb_sample_scenes() {
    std::vector<std::pair<std::string, Scene>> out;
    out.emplace_back("empty", Scene{});
    out.emplace_back("hand_filled", hand_filled());
    out.emplace_back("built_from_raw", built_from_raw());
#ifdef VELMORA_HAVE_SKPFORGE
    const auto house = forge::fixture("house").bytes;
    out.emplace_back("house",
                     build_scene(std::vector<std::uint8_t>(house.begin(), house.end()), ParseOptions{}));
#endif
    return out;
}

}  // namespace velmora::testing
