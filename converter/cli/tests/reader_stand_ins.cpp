// Stand-ins for the reader's model lookups and triangulation while the reader library does
// not provide them yet; CMake leaves this file out as soon as it does. The triangulation is a
// plain fan over the outer loop, enough for the convex faces of these tests.
#include "velmora/model.h"
#include "velmora/triangulate.h"

namespace velmora {

const Material* SkpModel::material_by_id(std::int64_t id) const {
    auto it = material_index.find(id);
    return it == material_index.end() ? nullptr : &materials[it->second];
}
Material* SkpModel::material_by_id(std::int64_t id) {
    auto it = material_index.find(id);
    return it == material_index.end() ? nullptr : &materials[it->second];
}

std::vector<Triangle> triangulate_face_3d(const std::map<std::int64_t, Vertex>& vertices,
                                          const std::vector<std::vector<std::int64_t>>& loops,
                                          std::array<double, 3>) {
    std::vector<Triangle> out;
    if (loops.empty()) return out;
    const auto& l = loops[0];
    if (l.size() > 4)
        for (auto id : l)
            if (!vertices.count(id)) return out;
    for (std::size_t i = 1; i + 1 < l.size(); ++i) out.push_back({l[0], l[i], l[i + 1]});
    return out;
}

}  // namespace velmora
