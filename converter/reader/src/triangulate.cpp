/*
 * Turns the vertex loops of a flat face in space into triangles of vertex ids. A lone loop of
 * three or four ids is handled directly; other faces are projected onto two axes perpendicular to
 * the normal and clipped ear by ear. Loop 0 is the outline and later loops are holes, which are
 * first spliced into it by bridges, so the clipper sees a single ring. A vertex missing from the
 * lookup leaves a projected face without triangles, but costs a quadrilateral only its choice of
 * diagonal.
 */
#include "velmora/triangulate.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

double cross(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }

// cross(b - a, c - a)
double turn(const EarPoint& a, const EarPoint& b, const EarPoint& c) {
    // Twice the signed area of abc, positive for a left turn: (0,0), (1,0), (0,1) gives 1.
    return cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
}

using Vec3 = std::array<double, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross3(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A quadrilateral is split along the diagonal whose two other corners lie on opposite sides
// of it; for a concave one that is the diagonal through the reflex corner, the only one
// that keeps both triangles inside. Degenerate or unknown corners keep the first diagonal.
void split_quad(VertexLookup lookup, const std::vector<std::int64_t>& q,
                std::vector<Triangle>& out) {
    Vec3 p[4];
    bool known = true;
    for (int i = 0; i < 4; ++i) {
        const Vertex* v = lookup.find(lookup.context, q[static_cast<std::size_t>(i)]);
        if (!v) {
            known = false;
            break;
        }
        p[i] = {v->x, v->y, v->z};
    }
    // The two cross products point opposite ways, making their dot product negative, exactly when
    // s and t lie on different sides of the line a-c. A corner on the line gives zero and counts
    // as not separated.
    auto separates = [&](int a, int c, int s, int t) {
        Vec3 d = sub(p[c], p[a]);
        return dot3(cross3(sub(p[s], p[a]), d), cross3(sub(p[t], p[a]), d)) < 0.0;
    };
    // Corners (4,0), (1,1), (0,4), (0,0) are reflex at q[1]: diagonal 0-2 has both others on one
    // side (128), while 1-3 separates them (-16), so 1-3 is used. A convex one passes both tests
    // and keeps 0-2.
    if (known && !separates(0, 2, 1, 3) && separates(1, 3, 0, 2)) {
        out.push_back({q[1], q[2], q[3]});
        out.push_back({q[1], q[3], q[0]});
        return;
    }
    out.push_back({q[0], q[1], q[2]});
    out.push_back({q[0], q[2], q[3]});
}

// The cast checks nothing, so context must point at a map of exactly this type. The result points
// into that map.
const Vertex* find_in_map(const void* context, std::int64_t id) {
    const auto& vertices = *static_cast<const FlatMap<std::int64_t, Vertex>*>(context);
    auto it = vertices.find(id);
    return it == vertices.end() ? nullptr : &it->second;
}

}  // namespace

// Shoelace formula, positive for a counter-clockwise ring: the square (0,0), (2,0), (2,2), (0,2)
// sums to 8 and gives 4.
double area(const std::vector<EarPoint>& ring) {
    double sum = 0.0;
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const EarPoint& a = ring[i];
        const EarPoint& b = ring[(i + 1) % n];
        sum += a.x * b.y - b.x * a.y;
    }
    return 0.5 * sum;
}

std::vector<Triangle> earcut_2d(std::vector<std::vector<EarPoint>> rings) {
    std::vector<Triangle> out;
    if (rings.empty()) return out;
    std::vector<EarPoint> r = std::move(rings[0]);
    // Holes need an outer vertex to bridge to; an empty outline is no face.
    if (r.empty()) return out;
    // The ear test reads a left turn as convex, so the outline must run counter-clockwise and the
    // holes clockwise.
    if (area(r) < 0) std::reverse(r.begin(), r.end());

    for (std::size_t h = 1; h < rings.size(); ++h) {
        std::vector<EarPoint>& hole = rings[h];
        if (hole.empty()) continue;
        if (area(hole) > 0) std::reverse(hole.begin(), hole.end());
        // The bridge starts at the hole's rightmost point, the lowest one among equals.
        std::size_t d = 0;
        for (std::size_t i = 1; i < hole.size(); ++i) {
            if (hole[i].x > hole[d].x || (hole[i].x == hole[d].x && hole[i].y < hole[d].y)) d = i;
        }
        const EarPoint m = hole[d];
        std::size_t b = 0;
        bool any = false;
        double best = 0.0;
        for (std::size_t i = 0; i < r.size(); ++i) {
            // Among ring points not left of m the nearest wins, the earlier one on a tie.
            if (r[i].x < m.x) continue;
            double dx = r[i].x - m.x, dy = r[i].y - m.y;
            double dist = dx * dx + dy * dy;
            if (!any || dist < best) {
                best = dist;
                b = i;
                any = true;
            }
        }
        if (!any) b = 0;
        std::vector<EarPoint> joined;
        // The bridge is walked out and back, hence two extra points. Ring 0 1 2 3 with b = 1 and
        // hole 7 8 9 with d = 2 becomes 0 1 9 7 8 9 1 2 3.
        joined.reserve(r.size() + hole.size() + 2);
        joined.insert(joined.end(), r.begin(), r.begin() + static_cast<std::ptrdiff_t>(b + 1));
        joined.push_back(m);
        for (std::size_t k = 1; k < hole.size(); ++k) joined.push_back(hole[(d + k) % hole.size()]);
        joined.push_back(m);
        joined.push_back(r[b]);
        joined.insert(joined.end(), r.begin() + static_cast<std::ptrdiff_t>(b + 1), r.end());
        r = std::move(joined);
    }
    if (area(r) < 0) std::reverse(r.begin(), r.end());

    const std::size_t n0 = r.size();
    if (n0 < 3) return out;
    // Each pass removes one point or returns, so the loop ends long before this backstop.
    const std::uint64_t guard = 4ull * n0 * n0;
    std::uint64_t removals = 0;
    while (r.size() > 3 && removals < guard) {
        const std::size_t n = r.size();
        bool clipped = false;
        for (std::size_t k = 0; k < n && !clipped; ++k) {
            const EarPoint& a = r[(k + n - 1) % n];
            const EarPoint& b = r[k];
            const EarPoint& c = r[(k + 1) % n];
            if (!(turn(a, b, c) > 1e-12)) continue;
            const std::size_t ia = (k + n - 1) % n, ic = (k + 1) % n;
            bool blocked = false;
            for (std::size_t l = 0; l < n && !blocked; ++l) {
                if (l == ia || l == k || l == ic) continue;
                const EarPoint& p = r[l];
                // Bridge ends occur twice in the ring; a twin lies exactly on a corner and would
                // block the ear, so points sharing a corner's id are passed over.
                if (p.index == a.index || p.index == b.index || p.index == c.index) continue;
                if (turn(a, b, p) >= -1e-12 && turn(b, c, p) >= -1e-12 && turn(c, a, p) >= -1e-12)
                    blocked = true;
            }
            if (blocked) continue;
            out.push_back({a.index, b.index, c.index});
            // a, b and c refer into r, so the triangle has to be stored before the erase shifts
            // the elements.
            r.erase(r.begin() + static_cast<std::ptrdiff_t>(k));
            clipped = true;
        }
        // Without an ear, one nearly collinear point is dropped and the search repeated; if there
        // is none, the triangles clipped so far are returned.
        if (!clipped) {
            bool removed = false;
            for (std::size_t j = 0; j < n; ++j) {
                const EarPoint& prev = r[(j + n - 1) % n];
                const EarPoint& next = r[(j + 1) % n];
                if (std::fabs(turn(prev, r[j], next)) < 1e-10) {
                    r.erase(r.begin() + static_cast<std::ptrdiff_t>(j));
                    removed = true;
                    break;
                }
            }
            if (!removed) return out;
        }
        ++removals;
    }
    if (r.size() == 3 && std::fabs(turn(r[0], r[1], r[2])) > 1e-12)
        out.push_back({r[0].index, r[1].index, r[2].index});
    return out;
}

std::vector<Triangle> triangulate_face_3d(const FlatMap<std::int64_t, Vertex>& vertices,
                                          const std::vector<std::vector<std::int64_t>>& loops,
                                          std::array<double, 3> normal) {
    std::vector<Triangle> out;
    triangulate_face_3d(VertexLookup{&vertices, find_in_map}, loops, normal, out);
    return out;
}

void triangulate_face_3d(VertexLookup lookup, const std::vector<std::vector<std::int64_t>>& loops,
                         std::array<double, 3> normal, std::vector<Triangle>& out) {
    // The result replaces what out held, so every early return below leaves it empty or complete.
    out.clear();
    if (loops.empty()) return;
    if (loops.size() == 1 && loops[0].size() == 3) {
        out.push_back({loops[0][0], loops[0][1], loops[0][2]});
        return;
    }
    if (loops.size() == 1 && loops[0].size() == 4) {
        split_quad(lookup, loops[0], out);
        return;
    }

    double len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    Vec3 n = len < 1e-6 ? Vec3{0, 0, 1} : Vec3{normal[0] / len, normal[1] / len, normal[2] / len};
    // Either choice is perpendicular to n, and the 0.9 split keeps it from being near zero length.
    // With v = n x u, counter-clockwise in the plane means counter-clockwise about n, whatever the
    // loop's own direction.
    Vec3 u = std::fabs(n[0]) < 0.9 ? Vec3{0, n[2], -n[1]} : Vec3{-n[2], 0, n[0]};
    double ul = std::sqrt(dot3(u, u));
    u = ul < 1e-12 ? Vec3{1, 0, 0} : Vec3{u[0] / ul, u[1] / ul, u[2] / ul};
    Vec3 v = cross3(n, u);

    std::vector<std::vector<EarPoint>> rings;
    rings.reserve(loops.size());
    for (const auto& loop : loops) {
        std::vector<EarPoint> ring;
        ring.reserve(loop.size());
        for (std::int64_t id : loop) {
            const Vertex* vx = lookup.find(lookup.context, id);
            if (!vx) return;
            Vec3 p{vx->x, vx->y, vx->z};
            ring.push_back({dot3(p, u), dot3(p, v), id});
        }
        rings.push_back(std::move(ring));
    }
    out = earcut_2d(std::move(rings));
}

}  // namespace velmora
