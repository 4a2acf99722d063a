/*
 * Collects polygons into a geometry in which vertices and edges are shared. face() passes each
 * outline to loop(), which asks vertex() and edge() for ids and records the direction in which
 * each edge is walked. Vertices, edges and faces draw their ids from one counter, so an id is not
 * repeated across the three kinds within a sketch.
 */
#include "skpforge/sketch.h"

#include <cmath>
#include <stdexcept>

namespace velmora::forge {

// Sums a term for each side of the polygon (Newell's method), so concave outlines and collinear
// points are handled too. For (0,0,0), (1,0,0), (1,1,0) only the last side adds to nz, giving
// (0,0,1): counter-clockwise points face the viewer.
std::array<double, 3> polygon_normal(const std::vector<Point>& pts) {
    double nx = 0, ny = 0, nz = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const Point& a = pts[i];
        const Point& b = pts[(i + 1) % pts.size()];
        nx += (a[1] - b[1]) * (a[2] + b[2]);
        ny += (a[2] - b[2]) * (a[0] + b[0]);
        nz += (a[0] - b[0]) * (a[1] + b[1]);
    }
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // With no points or almost no area there is no direction to normalise, so +z is returned
    // instead of dividing by nearly zero.
    if (len < 1e-12) return {0, 0, 1};
    return {nx / len, ny / len, nz / len};
}

std::int64_t Sketch::vertex(const Point& p) {
    auto it = vertex_ids_.find(p);
    if (it != vertex_ids_.end()) return it->second;
    const std::int64_t id = next_id_++;
    vertex_ids_.emplace(p, id);
    geometry.vertices.push_back({id, p[0], p[1], p[2]});
    return id;
}

std::int64_t Sketch::edge(std::int64_t v1, std::int64_t v2) {
    // The sorted pair makes the key independent of direction, so a-b and b-a find the same edge.
    // The stored edge keeps the direction of its first caller.
    auto key = std::minmax(v1, v2);
    auto it = edge_ids_.find({key.first, key.second});
    if (it != edge_ids_.end()) return it->second;
    const std::int64_t id = next_id_++;
    edge_ids_.emplace(std::pair{key.first, key.second}, id);
    // Must come before the push_back: the current size is the index the new edge is about to take.
    edge_index_.emplace(id, geometry.edges.size());
    geometry.edges.push_back({id, v1, v2, std::nullopt});
    return id;
}

FEdge& Sketch::edge_record(std::int64_t edge_id) {
    auto it = edge_index_.find(edge_id);
    if (it == edge_index_.end()) throw std::out_of_range("no such edge in this sketch");
    return geometry.edges[it->second];
}

std::vector<FUse> Sketch::loop(const std::vector<Point>& points) {
    std::vector<FUse> uses;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::int64_t a = vertex(points[i]);
        // The modulo joins the last point back to the first, so callers do not repeat the first
        // point.
        const std::int64_t b = vertex(points[(i + 1) % points.size()]);
        const std::int64_t e = edge(a, b);
        // Orientation 1 takes the edge's start vertex, anything else its end vertex:
        // either way the use stands for point i of the loop.
        const bool forward = *edge_record(e).start == a;
        uses.push_back({e, forward ? 1 : 0});
    }
    return uses;
}

FFace& Sketch::face(const std::vector<Point>& outer, const std::vector<std::vector<Point>>& holes) {
    FFace f;
    f.normal = polygon_normal(outer);
    f.loops.push_back(loop(outer));
    for (const auto& h : holes) f.loops.push_back(loop(h));
    // Taken after the loops, so a face has a higher id than its edges and vertices. With the
    // counter at 1, a lone triangle gets vertices 1, 2, 4, edges 3, 5, 6 and face 7.
    f.id = next_id_++;
    geometry.faces.push_back(std::move(f));
    return geometry.faces.back();
}

// lo must be below hi on each axis; swapping a single axis mirrors the box and turns its normals
// inwards. In an empty sketch the six sides share 8 vertices and 12 edges.
void Sketch::box(const Point& lo, const Point& hi, std::optional<std::int64_t> material) {
    const double x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
    // Counter-clockwise seen from outside, so each stored normal points outwards.
    const std::vector<std::vector<Point>> sides{
        {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}},  // bottom
        {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},  // top
        {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}},  // front (-y)
        {{x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}},  // back (+y)
        {{x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}},  // left (-x)
        {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}},  // right (+x)
    };
    for (const auto& s : sides) face(s).front_material = material;
}

}  // namespace velmora::forge
