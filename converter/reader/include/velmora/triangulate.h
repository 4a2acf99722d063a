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

// Triangles of vertex ids by ear clipping in the face's plane, holes bridged to the outline;
// an empty result means the face could not be triangulated (a missing vertex, no area).
// Three ids give their triangle unchecked; four ids are split along the first diagonal
// unless the quadrilateral is concave, then along the one inside it (orientation kept).
// Safe on any input; throws nothing but std::bad_alloc. Cost grows with the cube of the
// number of points of one face.
std::vector<Triangle> triangulate_face_3d(const FlatMap<std::int64_t, Vertex>& vertices,
                                          const std::vector<std::vector<std::int64_t>>& loops,
                                          std::array<double, 3> normal);

// Finds a vertex by id for the overload below: null when there is none.
struct VertexLookup {
    const void* context = nullptr;
    const Vertex* (*find)(const void* context, std::int64_t id) = nullptr;
};

// The same triangles as above, with the vertices found through `lookup` (a caller with a
// flat table avoids a map search per corner) and written into `out`, which is cleared first
// and keeps its capacity: triangles and quads then allocate nothing.
void triangulate_face_3d(VertexLookup lookup, const std::vector<std::vector<std::int64_t>>& loops,
                         std::array<double, 3> normal, std::vector<Triangle>& out);
// rings[0] is the outer boundary, the rest are holes; triangles come out counter-clockwise.
// An empty outer ring gives no triangles.
std::vector<Triangle> earcut_2d(std::vector<std::vector<EarPoint>> rings);
// Signed area, positive for a counter-clockwise ring.
double area(const std::vector<EarPoint>& ring);

}  // namespace velmora
