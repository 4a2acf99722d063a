// Small hand-built scenes shared by the exporter tests and the sample writer.
#pragma once

#include <array>
#include <string>

#include "velmora/scene.h"

namespace velmora::samples {

// One triangle (0,0,0), (1,0,0), (0,1,0) with normals, uvs and material 0.
inline GlbPrimitive triangle(const std::string& name, std::uint64_t material = 0) {
    GlbPrimitive p;
    p.name = name;
    p.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    p.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    p.uvs = {0, 0, 1, 0, 0, 1};
    p.indices = {0, 1, 2};
    p.material = material;
    return p;
}

// A unit quad of 4 vertices and 2 triangles in the XY plane at height z.
inline GlbPrimitive quad(const std::string& name, float z, std::uint64_t material = 0) {
    GlbPrimitive p;
    p.name = name;
    p.positions = {0, 0, z, 1, 0, z, 1, 1, z, 0, 1, z};
    p.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    p.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    p.indices = {0, 1, 2, 0, 2, 3};
    p.material = material;
    return p;
}

// An axis-aligned box from `lo` to `hi`, 4 vertices per side (24) and 12 outward triangles,
// counter-clockwise seen from outside: a closed surface once vertices are welded.
inline GlbPrimitive box(const std::string& name, std::array<float, 3> lo, std::array<float, 3> hi,
                        std::uint64_t material = 0) {
    GlbPrimitive p;
    p.name = name;
    p.material = material;
    // Per side: the axis of its normal, its sign, then two in-plane axes (u, v) with u x v
    // along the outward normal.
    struct Side {
        int axis;
        float sign;
        int u;
        int v;
    };
    const Side sides[6] = {{0, 1, 1, 2},  {0, -1, 2, 1}, {1, 1, 2, 0},
                           {1, -1, 0, 2}, {2, 1, 0, 1},  {2, -1, 1, 0}};
    for (const Side& s : sides) {
        const auto base = static_cast<std::uint32_t>(p.positions.size() / 3);
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners) {
            std::array<float, 3> pos{};
            pos[s.axis] = s.sign > 0 ? hi[s.axis] : lo[s.axis];
            pos[s.u] = c[0] > 0 ? hi[s.u] : lo[s.u];
            pos[s.v] = c[1] > 0 ? hi[s.v] : lo[s.v];
            std::array<float, 3> n{};
            n[s.axis] = s.sign;
            p.positions.insert(p.positions.end(), pos.begin(), pos.end());
            p.normals.insert(p.normals.end(), n.begin(), n.end());
            p.uvs.insert(p.uvs.end(), {c[0], c[1]});
        }
        p.indices.insert(p.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    return p;
}

inline GltfMaterial colour(double r, double g, double b, double a, bool double_sided = false) {
    GltfMaterial m;
    m.base_color_factor = {r, g, b, a};
    m.double_sided = double_sided;
    return m;
}

// Three meshes as scene building makes them: a closed box named as a wall, an open quad named
// as a door on the layer "Doors" with two properties, and a furniture triangle; two materials.
inline Scene building() {
    Scene s;
    s.root.name = "ROOT";
    s.root.definition_name = "ROOT_MODEL";
    s.root.layer = "Layer0";
    s.materials = {colour(0.8, 0.2, 0.2, 1.0), colour(0.2, 0.4, 0.8, 0.5, true)};
    s.primitives = {box("mesh_0_ROOT__Wall_A_Layer0", {0, 0, 0}, {4, 3, 0.2f}, 0),
                    quad("mesh_1_ROOT__Front_door_Doors", 0.3f, 1),
                    triangle("mesh_2_ROOT__Chair_Layer0", 0)};
    for (const GlbPrimitive& p : s.primitives) {
        MeshMetadata m;
        m.name = p.name;
        m.path = "ROOT";
        m.layer = "Layer0";
        s.mesh_index[p.name] = m;
    }
    s.mesh_index["mesh_1_ROOT__Front_door_Doors"].layer = "Doors";
    s.mesh_index["mesh_1_ROOT__Front_door_Doors"].properties = {{"FireRating", "EI30"},
                                                                {"Maker", "O'Brien & Sons"}};
    return s;
}

}  // namespace velmora::samples
