// Hand-built scenes shared by the unit tests and the drawings that ezdxf reads back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velmora/scene.h"

namespace velmora::testing {

inline GltfMaterial material(double r, double g, double b) {
    GltfMaterial m;
    m.base_color_factor = {r, g, b, 1.0};
    return m;
}

inline GlbPrimitive primitive(std::string name, std::vector<float> positions,
                              std::vector<std::uint32_t> indices, std::uint64_t material = 0) {
    GlbPrimitive p;
    p.name = std::move(name);
    p.positions = std::move(positions);
    p.indices = std::move(indices);
    p.material = material;
    return p;
}

// The unit square (0,0,0) (1,0,0) (1,1,0) (0,1,0) as two triangles.
inline GlbPrimitive square(std::string name, std::uint64_t material = 0) {
    return primitive(std::move(name), {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 3},
                     material);
}

inline Scene square_scene() {
    Scene s;
    s.materials.push_back(material(1.0, 0.0, 0.0));
    s.primitives.push_back(square("mesh_0"));
    return s;
}

// Layer order, first-colour rule, name rules, a primitive without a triangle.
inline Scene layered_scene() {
    Scene s;
    s.materials = {material(0, 1, 0), material(0, 0, 1), material(1, 1, 0), material(0, 0, 0)};
    s.primitives.push_back(square("b", 0));
    s.primitives.push_back(square("a", 1));
    s.primitives.push_back(primitive("b", {0.5f, -0.25f, 2.0f}, {0, 0, 0}, 2));
    s.primitives.push_back(primitive("A/B:C", {0, 0, 0}, {0, 1}, 3));  // no triangle
    s.primitives.push_back(square("", 99));                            // default colour
    s.primitives.push_back(square("Defpoints", 1));
    s.primitives.push_back(square("__HANDSEED__", 0));
    return s;
}

// Names outside ASCII: two-byte, three-byte and (unwritable) four-byte characters.
inline Scene unicode_scene() {
    Scene s;
    s.materials.push_back(material(1, 1, 1));
    s.primitives.push_back(square("W\xC3\xA4nd"));               // Wänd
    s.primitives.push_back(square("\xE5\xB1\x8B\xE6\xA0\xB9"));  // 屋根
    s.primitives.push_back(square("tree \xF0\x9F\x8C\xB3 1"));   // tree 🌳 1
    return s;
}

// 3DFACE form: the middle triangle names vertex 7 of four and is left out.
inline Scene bad_index_scene() {
    Scene s;
    s.primitives.push_back(
        primitive("mesh_0", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 7, 0, 2, 3}));
    return s;
}

// A polyface above DXF's 16-bit counts: one strip of `quads` quads.
inline Scene strip_scene(std::uint32_t quads) {
    Scene s;
    GlbPrimitive p;
    p.name = "strip";
    for (std::uint32_t i = 0; i <= quads; ++i) {
        p.positions.insert(p.positions.end(), {float(i), 0.0f, 0.0f, float(i), 1.0f, 0.0f});
        if (i == quads) break;
        const std::uint32_t a = 2 * i;
        p.indices.insert(p.indices.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
    }
    s.primitives.push_back(std::move(p));
    return s;
}

}  // namespace velmora::testing
