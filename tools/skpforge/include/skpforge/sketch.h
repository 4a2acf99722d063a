// Builds geometry from polygons: vertices and edges are shared between faces, ids come
// from one counter so they stay unique across the whole file, and each loop's edge uses
// carry the orientation that makes the loop walk its points in the given order.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "skpforge/model.h"

namespace velmora::forge {

using Point = std::array<double, 3>;

// Newell normal of a closed polygon, unit length; (0, 0, 1) for a degenerate one.
std::array<double, 3> polygon_normal(const std::vector<Point>& points);

class Sketch {
public:
    // next_id is shared with other sketches of the same file and advanced by every new entity.
    explicit Sketch(std::int64_t& next_id) : next_id_(next_id) {}

    std::int64_t vertex(const Point& p);
    std::int64_t edge(std::int64_t v1, std::int64_t v2);
    // A face with its stored normal; the returned reference stays valid until the next face.
    FFace& face(const std::vector<Point>& outer, const std::vector<std::vector<Point>>& holes = {});
    // Six faces of an axis-aligned box.
    void box(const Point& min, const Point& max, std::optional<std::int64_t> material = {});
    FEdge& edge_record(std::int64_t edge_id);

    FGeometry geometry;

private:
    std::vector<FUse> loop(const std::vector<Point>& points);

    std::int64_t& next_id_;
    std::map<Point, std::int64_t> vertex_ids_;
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> edge_ids_;
    std::map<std::int64_t, std::size_t> edge_index_;
};

}  // namespace velmora::forge
