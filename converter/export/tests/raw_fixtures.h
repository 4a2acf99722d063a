// Small builders of raw records for scene-building tests: quads, materials, instances.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/raw.h"

namespace velmora::testing {

using P3 = std::array<double, 3>;

// Thirteen values: a row-major 3x3 identity, the offset at indexes 9 to 11, and a closing 1.
inline std::vector<double> translation(double x, double y, double z) {
    return {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z, 1};
}

// A four-corner face: vertices and edges numbered 10*id + k, co-edges all taking the edge start.
inline RawFace& add_quad(GeometryBuilder& g, std::int64_t id, const std::array<P3, 4>& corners,
                         P3 normal = {0, 0, 1}, std::optional<std::int64_t> front = std::nullopt,
                         std::optional<std::int64_t> back = std::nullopt) {
    RawFace face;
    std::vector<CoEdge> loop;
    for (std::int64_t k = 0; k < 4; ++k) {
        // Different face ids do not share vertices: face 1 takes 10 to 13, face 2 takes 20 to 23.
        // Reusing an id overwrites the earlier corners.
        g.vertices[10 * id + k] = corners[k];
        // The last edge closes the loop: for id 1, edge 13 runs from vertex 13 back to vertex 10.
        g.edges[10 * id + k] = {10 * id + k, 10 * id + (k + 1) % 4};
        loop.push_back(CoEdge{10 * id + k, 1});
    }
    face.loops.push_back(loop);
    face.normal = normal;
    face.front_material = front;
    face.back_material = back;
    // Callers may adjust the stored face through this reference, but only until another face is
    // added, which may move it.
    return g.faces[id] = face;
}

// The unit square in the z = 0 plane, facing +z.
inline RawFace& add_floor(GeometryBuilder& g, std::int64_t id,
                          std::optional<std::int64_t> front = std::nullopt,
                          std::optional<std::int64_t> back = std::nullopt) {
    return add_quad(g, id, {P3{0, 0, 0}, P3{1, 0, 0}, P3{1, 1, 0}, P3{0, 1, 0}}, {0, 0, 1}, front,
                    back);
}

inline std::shared_ptr<RawMaterial> add_material(RawParsed& raw, std::int64_t id,
                                                 const std::string& name, int r, int g, int b,
                                                 double opacity = 1.0) {
    auto m = std::make_shared<RawMaterial>();
    m->name = name;
    m->red = r;
    m->green = g;
    m->blue = b;
    m->opacity = opacity;
    // Faces name a material by id; the id leads to a name, and the name is the key in materials.
    // Two ids with one name therefore end at the material added last.
    raw.material_names[id] = name;
    raw.materials[name] = m;
    return m;
}

inline RawInstance& place(GeometryBuilder& g, std::optional<std::int64_t> definition,
                          std::string name = "", std::vector<double> transform = translation(0, 0, 0),
                          std::string layer = "") {
    RawInstance inst;
    inst.name = std::move(name);
    inst.definition_id = definition;
    inst.transform = std::move(transform);
    inst.layer = std::move(layer);
    g.instances.push_back(std::move(inst));
    // Use the reference before the next placement in the same geometry, which may move the
    // elements.
    return g.instances.back();
}

inline RawDefinition& define(RawParsed& raw, std::int64_t id, std::string name) {
    // Creates the definition or renames the one already there. Adding a new id later may move the
    // entry.
    RawDefinition& d = raw.definitions[id];
    d.name = std::move(name);
    return d;
}

}  // namespace velmora::testing
