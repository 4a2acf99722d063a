// Ear-clipping triangulation of planar faces with holes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "velmora/model.h"

namespace velmora {

struct EarPoint {
    double x = 0.0;
    double y = 0.0;
    std::int64_t index = 0;  // the vertex id it stands for
};

using Triangle = std::array<std::int64_t, 3>;

// Triangles of vertex ids; an empty result means the face could not be triangulated.
std::vector<Triangle> triangulate_face_3d(const std::map<std::int64_t, Vertex>& vertices,
                                          const std::vector<std::vector<std::int64_t>>& loops,
                                          std::array<double, 3> normal);
// rings[0] is the outer boundary, the rest are holes.
std::vector<Triangle> earcut_2d(std::vector<std::vector<EarPoint>> rings);
// Signed area, positive for a counter-clockwise ring.
double area(const std::vector<EarPoint>& ring);

}  // namespace velmora
