// The exporters' model: an instance tree plus world-space triangle meshes in metres and
// glTF axes, each with its metadata and a shared material by index. Plain values, no pointers.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace velmora {

struct InstanceNode {
    std::string name;
    std::string definition_name;
    std::string layer;
    std::array<double, 3> position_mm{0.0, 0.0, 0.0};  // model axes, Z up
    std::map<std::string, std::string> properties;
    std::vector<InstanceNode> children;
};

struct MeshMetadata {
    std::string name;
    std::string definition_name;
    std::string layer;
    std::array<double, 3> position_mm{0.0, 0.0, 0.0};
    std::map<std::string, std::string> properties;
    std::string path;
};

struct GlbPrimitive {
    std::vector<float> positions;  // 3 per vertex, metres, glTF axes (x, z, -y)
    std::vector<float> normals;    // 3 per vertex
    std::vector<float> uvs;        // 2 per vertex
    std::vector<std::uint32_t> indices;
    std::uint64_t material = 0;  // index into Scene::materials
    std::string name;            // key into Scene::mesh_index
};

struct GltfMaterial {
    std::string name;
    std::string texture_path;
    std::array<double, 4> base_color_factor{1.0, 1.0, 1.0, 1.0};
    double metallic_factor = 0.0;
    double roughness_factor = 0.8;
    bool double_sided = false;
};

struct Scene {
    InstanceNode root;
    std::map<std::string, MeshMetadata> mesh_index;
    std::vector<GlbPrimitive> primitives;
    std::vector<GltfMaterial> materials;
};

}  // namespace velmora
