// Stand-ins for reader entry points until the reader library provides them; weak, and removed
// once the reader is linked in.
#include <stdexcept>

#include "velmora/skp.h"
#include "velmora/triangulate.h"

namespace velmora {

__attribute__((weak)) SkpFile SkpFile::open(const std::filesystem::path&) {
    throw std::runtime_error("reader not built");
}

__attribute__((weak)) SkpModel SkpFile::parse(const ParseOptions&) const { throw std::runtime_error("reader not built"); }

__attribute__((weak)) const Material* SkpModel::material_by_id(std::int64_t id) const {
    auto it = material_index.find(id);
    return it == material_index.end() || it->second >= materials.size() ? nullptr : &materials[it->second];
}

__attribute__((weak)) Material* SkpModel::material_by_id(std::int64_t id) {
    auto it = material_index.find(id);
    return it == material_index.end() || it->second >= materials.size() ? nullptr : &materials[it->second];
}

// A fan over the outer loop: enough for the convex faces of in-process tests.
__attribute__((weak)) std::vector<Triangle> triangulate_face_3d(const std::map<std::int64_t, Vertex>&,
                                                                const std::vector<std::vector<std::int64_t>>& loops,
                                                                std::array<double, 3>) {
    std::vector<Triangle> out;
    if (loops.empty() || loops[0].size() < 3) return out;
    const auto& l = loops[0];
    for (std::size_t i = 1; i + 1 < l.size(); ++i) out.push_back({l[0], l[i], l[i + 1]});
    return out;
}

}  // namespace velmora
