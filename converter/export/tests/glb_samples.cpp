#include "glb_samples.h"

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

}  // namespace

std::vector<std::pair<std::string, Scene>> glb_sample_scenes() {
    std::vector<std::pair<std::string, Scene>> out;
    out.emplace_back("empty", Scene{});
    out.emplace_back("hand_filled", hand_filled());
    return out;
}

}  // namespace velmora::testing
