/*
 * Checks how build_batching divides placements between instanced nodes and baked world-space
 * geometry, and what the arrays of both hold. Each test fills a small model in test::Run, walks
 * it, batches the walk and compares counts, floats and runs. Batching consumes the walk: it
 * empties placement lists and takes primitives, so whatever a test needs from them is read first,
 * and a second batching needs a new walk. Slot 0 is the root's own geometry and definition 1
 * without material is slot 1. The last two tests run generated models, one of valid shapes and one
 * of extreme numbers.
 */
#include "batching.h"

#include <gtest/gtest.h>

#include <cmath>

#include "glb.h"
#include "test_model.h"

namespace velmora {
namespace {

// A batched primitive's arrays joined, as the GLB holds them.
struct Joined {
    // Three floats a vertex for positions and normals, two for uvs. Baked triangles do not share
    // vertices, so triangle i starts at float 9 * i of the positions.
    std::vector<float> positions, normals, uvs;
    std::vector<std::uint32_t> indices;
    std::vector<velmora::Run> runs;
};
// The initialisers follow the field order of Joined; the three float vectors have the same type,
// so a swap would still compile.
Joined joined(const velmora::BatchPrim& p) {
    return {p.positions(), p.normals(), p.uvs(), p.indices(), p.runs};
}

using test::add_def;
using test::add_square;
using test::place;
using test::translation;

// Row-major, x' = x + 0.5y. The first two columns have a cosine of about 0.447, far above the 1e-6
// that xf_non_trs allows, so a placement with it is always baked.
const std::array<double, 9> kShear = {1, 0.5, 0, 0, 1, 0, 0, 0, 1};

// sheared is the part of placed that gets kShear, not an addition to it; instanced and baked are
// the expected numbers of placements.
struct ThresholdCase {
    const char* name;
    int placed;
    int sheared;
    std::int32_t threshold;
    std::uint64_t instanced, baked;
};

// A slot is instanced when its unsheared placements reach the threshold. Five with one sheared
// leave 4: at threshold 5 the five are baked, at 4 the four are instanced and the sheared one is
// baked alone. At 0 or below a single placement is enough.
TEST(InstancingDecision, PlainPlacementsAreCountedAgainstTheThreshold) {
    const ThresholdCase cases[] = {
        {"once at 2", 1, 0, 2, 0, 1},
        {"twice at 2", 2, 0, 2, 2, 0},
        {"five with one sheared at 5", 5, 1, 5, 0, 5},
        {"five with one sheared at 4", 5, 1, 4, 4, 1},
        {"once at 0", 1, 0, 0, 1, 0},
        {"once at -3", 1, 0, -3, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Run r;
        Definition& d = add_def(r.model, 1, "box");
        add_square(d);
        // The first c.sheared placements take the shear and the others the identity, each moved to
        // its own x.
        for (int i = 0; i < c.placed; ++i)
            place(r.model.root(), 1,
                  test::transform(
                      i < c.sheared ? kShear : std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1},
                      {double(i), 0, 0}));
        Walk w = r.walk();
        Batching b = build_batching(w, c.threshold, 1);
        EXPECT_EQ(b.instanced, c.instanced);
        EXPECT_EQ(b.baked, c.baked);
        // There is one drawable slot here, so the instanced placements share a single node
        // whatever their number.
        EXPECT_EQ(b.nodes.size(), c.instanced ? 1u : 0u);
        EXPECT_EQ(b.has_batched_mesh(), c.baked != 0);
    }
}

// At threshold 0 even slots with no placement count as instanced, yet only one with triangles gets
// a mesh. Slot 0 (the empty root) and slot 2 keep -1 in slotMesh, slot 1 maps to mesh 0. Without
// nodes nothing is drawn, so there are no draw calls.
TEST(InstancingDecision, ThresholdZeroMakesMeshesForUnplacedSlots) {
    test::Run r;
    add_square(add_def(r.model, 1, "never placed"));
    add_def(r.model, 2, "empty");
    Walk w = r.walk();
    Batching b = build_batching(w, 0, 0);
    EXPECT_EQ(b.slotInstanced, (std::vector<std::uint8_t>{1, 1, 1}));
    ASSERT_EQ(b.meshes.size(), 1u);
    EXPECT_EQ(b.meshes[0].slot, 1);
    EXPECT_EQ(b.slotMesh, (std::vector<int>{-1, 0, -1}));
    EXPECT_TRUE(b.nodes.empty());
    EXPECT_EQ(b.drawCalls, 0u);
}

TEST(Instancing, NodeHoldsTrsAndIdsInPlacementOrder) {
    test::Run r;
    add_square(add_def(r.model, 1, "box"));
    place(r.model.root(), 1, translation({1, 2, 3}));
    // A quarter turn about z with scale 2: the columns are (0, 2, 0), (-2, 0, 0) and (0, 0, 2),
    // each of length 2. Its quaternion is x = y = 0 and z = w = 0.7071.
    place(r.model.root(), 1, test::transform({0, -2, 0, 2, 0, 0, 0, 0, 2}, {4, 5, 6}));
    Walk w = r.walk();
    // Checked before batching, which empties this list.
    ASSERT_EQ(w.perSlot[1].size(), 2u);
    Batching b = build_batching(w, 2, 0);
    // The placement records are released once they are instances.
    EXPECT_TRUE(w.perSlot[1].empty());
    ASSERT_EQ(b.nodes.size(), 1u);
    const InstancedNode& n = b.nodes[0];
    EXPECT_EQ(n.ids, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(n.translations, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(n.scales, (std::vector<float>{1, 1, 1, 2, 2, 2}));
    // Rotations hold four floats per instance, so the second quaternion starts at 4 and its z and
    // w are at 6 and 7.
    EXPECT_NEAR(n.rotations[6], 0.70710678f, 1e-6);
    EXPECT_NEAR(n.rotations[7], 0.70710678f, 1e-6);
    EXPECT_EQ(n.mesh, 0);
    // The mesh took the slot's primitives; the slots keep none.
    EXPECT_EQ(b.meshes[0].prims.begin()->second.indices.size(), 6u);
    for (const DefMesh& m : w.defMeshes) EXPECT_TRUE(m.prims.empty());
}

TEST(Baking, PositionsAreWorldAndRunsRecordEachPlacement) {
    test::Run r;
    add_square(add_def(r.model, 1, "box"), 2);
    place(r.model.root(), 1, translation({10, 0, 0}));
    place(r.model.root(), 1, test::transform({3, 0, 0, 0, 3, 0, 0, 0, 3}));
    Walk w = r.walk();
    // Two placements stay below the threshold of 8, so both are baked.
    Batching b = build_batching(w, 8, 0);
    ASSERT_EQ(b.batched.size(), 1u);
    const Joined p = joined(b.batched.begin()->second);
    ASSERT_EQ(p.runs.size(), 2u);
    EXPECT_EQ(p.runs[0].placement, 0);
    // first and count are in indices, not triangles or vertices: a square is 2 triangles, hence 6.
    // The second run starts where the first ends.
    EXPECT_EQ(p.runs[0].first, 0);
    EXPECT_EQ(p.runs[0].count, 6);
    EXPECT_EQ(p.runs[1].placement, 1);
    EXPECT_EQ(p.runs[1].first, 6);
    EXPECT_EQ(p.runs[1].count, 6);
    EXPECT_EQ(p.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(p.positions[3], 12);      // (2, 0, 0) moved by 10
    // The first placement fills 6 vertices, 18 floats, so 18 + 3 is the x of the second
    // placement's second corner.
    EXPECT_EQ(p.positions[18 + 3], 6);  // (2, 0, 0) scaled by 3
    // Two placements of 6 corners with two floats each.
    EXPECT_EQ(p.uvs.size(), 24u);
    EXPECT_EQ(b.bakedTriangles, 4u);
    EXPECT_EQ(b.batchPrimitives, 1u);
    EXPECT_EQ(b.drawCalls, 1u);
}

// Winding of baked triangle i against its normal: +1 when counter-clockwise seen from the
// side the normal points to.
float winding(const Joined& p, std::size_t tri) {
    // Reads the corners straight from the positions without going through the indices, which works
    // because baked indices simply count up.
    const float* a = &p.positions[9 * tri];
    float e1[3], e2[3];
    for (int k = 0; k < 3; ++k) e1[k] = a[3 + k] - a[k], e2[k] = a[6 + k] - a[k];
    // Cross product of two edges. Its direction follows the corner order, so the dot product with
    // the normal is positive when both agree. Callers use only the sign; the size depends on the
    // triangle's area.
    const float c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                        e1[0] * e2[1] - e1[1] * e2[0]};
    const float* n = &p.normals[9 * tri];
    return c[0] * n[0] + c[1] * n[1] + c[2] * n[2];
}

// m is the row-major linear part of the placement, and normal is what the square's own normal (0,
// 0, 1) must become.
struct BakeCase {
    const char* name;
    std::array<double, 9> m;
    float normal[3];
};

// The shears tell the inverse transpose from the plain matrix. With z' = x + z the plane z = 0
// becomes z = x, whose normal is (-1, 0, 1) / sqrt(2); the matrix itself would leave (0, 0, 1).
// With x' = x + z the plane stays, while the matrix would tilt the normal to (1, 0, 1). Both
// mirrorings need the corner order reversed, since one flips the corners and the other flips the
// normal.
TEST(Baking, NormalsFollowTheInverseTransposeAndWindingAgreesWithThem) {
    const BakeCase cases[] = {
        {"rotated 90 about x", {1, 0, 0, 0, 0, -1, 0, 1, 0}, {0, -1, 0}},
        {"scaled", {2, 0, 0, 0, 3, 0, 0, 0, 4}, {0, 0, 1}},
        {"mirrored in z", {1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, -1}},
        {"mirrored in x", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 1}},
        {"sheared", {1, 0, 1, 0, 1, 0, 0, 0, 1}, {0, 0, 1}},
        {"sheared in z", {1, 0, 0, 0, 1, 0, 1, 0, 1}, {-0.70710678f, 0, 0.70710678f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Run r;
        add_square(add_def(r.model, 1, "box"));
        place(r.model.root(), 1, test::transform(c.m));
        Walk w = r.walk();
        Batching b = build_batching(w, 8, 0);
        const Joined p = joined(b.batched.begin()->second);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p.normals[k], c.normal[k], 1e-6);
        // Both triangles of the square are tested, as reversing only one would leave a half that
        // faces away.
        for (std::size_t t = 0; t < 2; ++t) EXPECT_GT(winding(p, t), 0) << t;
    }
}

// A definition placed once is transformed in its own arrays, placed twice it is copied: the
// first placement's triangles are the same either way, mirrored or with a triangle dropped.
TEST(Baking, SinglePlacementBakedInPlaceMatchesTheCopy) {
    // Identity, a mirroring that reverses the corner order, and a stretch by 1e10 that pushes one
    // corner out of float range.
    const std::array<double, 9> kinds[] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1}, {-1, 0, 0, 0, 1, 0, 0, 0, 1}, {1e10, 0, 0, 0, 1, 0, 0, 0, 1}};
    for (const auto& m : kinds) {
        SCOPED_TRACE(m[0]);
        // Declared outside the loop, because the run and walk behind each result end with their
        // iteration.
        Batching once, twice;
        for (int copies : {1, 2}) {
            test::Run r;
            add_square(add_def(r.model, 1, "box"));
            for (int i = 0; i < copies; ++i) place(r.model.root(), 1, test::transform(m));
            Walk w = r.walk();
            // Beyond float range once scaled by 1e10: the first triangle is dropped then.
            w.defMeshes[1].prims.begin()->second.positions[0] = 1e30f;
            (copies == 1 ? once : twice) = build_batching(w, 8, 0);
        }
        const Joined a = joined(once.batched.begin()->second);
        const Joined b = joined(twice.batched.begin()->second);
        ASSERT_EQ(a.runs.size(), 1u);
        ASSERT_EQ(b.runs.size(), 2u);
        const std::size_t n = a.indices.size();
        // In the stretched case 1e30 * 1e10 = 1e40 is above the float maximum of about 3.4e38, so
        // one triangle is lost and 3 indices remain. In the other two 1e30 still fits and the 6
        // stay.
        EXPECT_EQ(n, m[0] > 1 ? 3u : 6u);
        EXPECT_EQ(static_cast<std::size_t>(b.runs[0].count), n);
        // The first k floats: the share of the first placement, which is baked ahead of the
        // second.
        auto head = [](const std::vector<float>& v, std::size_t k) {
            return std::vector<float>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k));
        };
        EXPECT_EQ(a.positions, head(b.positions, 3 * n));
        // Both roads keep the box their positions give.
        EXPECT_EQ(bounds_text(once.batched.begin()->second.box),
                  bounds_text(a.positions.data(), a.positions.size() / 3));
        EXPECT_EQ(bounds_text(twice.batched.begin()->second.box),
                  bounds_text(b.positions.data(), b.positions.size() / 3));
        EXPECT_EQ(a.normals, head(b.normals, 3 * n));
        EXPECT_EQ(a.uvs, head(b.uvs, 2 * n));
        // Comparable without an offset, because the first placement's vertices start at 0 in both
        // results.
        EXPECT_EQ(a.indices, std::vector<std::uint32_t>(b.indices.begin(),
                                                        b.indices.begin() + static_cast<std::ptrdiff_t>(n)));
        // Each placement drops and keeps the same triangles, so two copies must count exactly
        // double.
        EXPECT_EQ(2 * once.nonFiniteTris, twice.nonFiniteTris);
        EXPECT_EQ(2 * once.bakedTriangles, twice.bakedTriangles);
    }
}

// The z column is zero, so the matrix has no inverse and no inverse transpose to turn the normal
// with. The stored (0, 0, 1) has to come through unchanged. A column of length 0 also makes the
// placement non-TRS, which means it is baked.
TEST(Baking, SingularTransformKeepsNormals) {
    test::Run r;
    add_square(add_def(r.model, 1, "flat"));
    place(r.model.root(), 1, test::transform({1, 0, 0, 0, 1, 0, 0, 0, 0}));
    Walk w = r.walk();
    Batching b = build_batching(w, 8, 0);
    const Joined p = joined(b.batched.begin()->second);
    EXPECT_EQ(p.normals[2], 1);
    EXPECT_EQ(b.baked, 1u);
}

TEST(Baking, PrimitiveWithoutUvsGetsZeroPairs) {
    test::Run r;
    add_square(add_def(r.model, 1, "box"));
    place(r.model.root(), 1);
    Walk w = r.walk();
    // Cleared after the walk to imitate a primitive without coordinates. The baked arrays must
    // still hold a pair for each of the 6 corners, or uvs would no longer line up with positions:
    // 12 zeros.
    w.defMeshes[1].prims.begin()->second.uvs.clear();
    Batching b = build_batching(w, 8, 0);
    EXPECT_EQ(b.batched.begin()->second.uvs(), std::vector<float>(12, 0.0f));
}

// 1e30 * 1e10 = 1e40 fits a double but not a float, so the first placement loses both triangles
// while the second, unscaled, keeps its two. A placement that lost everything leaves no run, so
// the one run belongs to placement 1.
TEST(Baking, ResultsOutsideFloatRangeAreDropped) {
    test::Run r;
    Definition& d = add_def(r.model, 1, "box");
    add_square(d, 1e30);
    // Set before r.walk(), because edges are collected while the slot meshes are made.
    r.options.edges = true;
    place(r.model.root(), 1, test::transform({1e10, 0, 0, 0, 1, 0, 0, 0, 1}));
    place(r.model.root(), 1);
    Walk w = r.walk();
    Batching b = build_batching(w, 8, 0);
    EXPECT_EQ(b.nonFiniteTris, 2u);
    EXPECT_EQ(b.bakedTriangles, 2u);
    EXPECT_GT(b.nonFiniteEdges, 0u);
    for (float v : b.batched.begin()->second.positions()) EXPECT_TRUE(std::isfinite(v));
    for (float v : b.edgeLines) EXPECT_TRUE(std::isfinite(v));
    ASSERT_EQ(b.batched.begin()->second.runs.size(), 1u);
    EXPECT_EQ(b.batched.begin()->second.runs[0].placement, 1);
}

// The corners land at 1e-30 * 1e39 = 1e9, well within float range, but the scale 1e39 itself is
// not. An instance could not store it, so the placement is baked although the threshold of 1 is
// met.
TEST(Baking, InstancedSlotWithOverflowingScaleIsBakedInstead) {
    test::Run r;
    add_square(add_def(r.model, 1, "box"), 1e-30);
    place(r.model.root(), 1, test::transform({1e39, 0, 0, 0, 1e39, 0, 0, 0, 1e39}));
    Walk w = r.walk();
    Batching b = build_batching(w, 1, 0);
    EXPECT_EQ(b.instanced, 0u);
    EXPECT_EQ(b.baked, 1u);
}

TEST(Edges, EdgeOnlySlotIsBakedAsLinesEvenWhenInstanced) {
    test::Run r;
    r.options.edges = true;
    Definition& d = add_def(r.model, 1, "wire");
    // Two points on the x axis joined by one edge and no face: the slot has a line but no
    // triangles.
    d.vertices[1] = Vertex{1, 0, 0, 0};
    d.vertices[2] = Vertex{2, 1, 0, 0};
    d.edges[1] = Edge{1, 1, 2};
    place(r.model.root(), 1, translation({5, 0, 0}));
    place(r.model.root(), 1, translation({7, 0, 0}));
    Walk w = r.walk();
    Batching b = build_batching(w, 1, 3);
    // The slot passes the threshold, but instanced nodes carry triangles only. Its two placements
    // therefore count as baked, and their lines alone are enough for a batched mesh.
    EXPECT_EQ(b.slotInstanced[1], 1);
    EXPECT_EQ(b.baked, 2u);
    EXPECT_TRUE(b.nodes.empty());
    EXPECT_TRUE(b.batched.empty());
    // Six floats a segment, both ends in world space: 0 to 1 moved by 5, then by 7.
    EXPECT_EQ(b.edgeLines, (std::vector<float>{5, 0, 0, 6, 0, 0, 7, 0, 0, 8, 0, 0}));
    EXPECT_TRUE(b.has_batched_mesh());
    EXPECT_EQ(b.edgeMaterial, 3);
}

TEST(Edges, AllInstancedModelStillDrawsItsEdges) {
    test::Run r;
    r.options.edges = true;
    add_square(add_def(r.model, 1, "box"));
    place(r.model.root(), 1);
    place(r.model.root(), 1, translation({0, 0, 1}));
    Walk w = r.walk();
    Batching b = build_batching(w, 2, 0);
    EXPECT_EQ(b.instanced, 2u);
    EXPECT_TRUE(b.batched.empty());
    // Two placements of a square with 4 edges, 6 floats an edge. Triangles are instanced here, yet
    // edges are still baked per placement.
    EXPECT_EQ(b.edgeLines.size(), 2u * 4 * 6);
    EXPECT_TRUE(b.has_batched_mesh());
    EXPECT_EQ(b.drawCalls, 1u);  // the line primitive is not counted
}

TEST(DrawCalls, InstancedPrimitivesPlusBatchedPrimitives) {
    test::Run r;
    for (std::int64_t id : {10, 11, 12})
        test::add_material(r.model, {id}, "m" + std::to_string(id), {std::uint8_t(id), 0, 0, 255});
    Definition& two = add_def(r.model, 1, "two");
    add_square(two, 1, 10);
    add_square(two, 1, 11);
    add_square(add_def(r.model, 2, "one"), 1, 10);
    add_square(add_def(r.model, 3, "one more"), 1, 12);
    for (std::int64_t d : {1, 2, 3})
        for (int i = 0; i < 2; ++i) place(r.model.root(), d);
    Definition& loose = r.model.root();
    // The root is placed once, below the threshold of 2, so it is baked. Three materials and one
    // square without any make 4 batch primitives and 8 triangles.
    for (std::int64_t m : {10, 11, 12}) add_square(loose, 1, m);
    add_square(loose);
    Walk w = r.walk();
    Batching b = build_batching(w, 2, 4);
    // Definition 1 has two materials and the others one each, 2 + 1 + 1 = 4. Placing each of them
    // twice does not add draw calls.
    EXPECT_EQ(b.instancedPrimitives, 4u);
    EXPECT_EQ(b.batchPrimitives, 4u);
    EXPECT_EQ(b.drawCalls, 8u);
    // Drops what the walk logged, so that only the batching lines are compared.
    r.lines.clear();
    log_batching_summary(b, w.log);
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "draw calls: 4 instanced primitive(s) + 4 batch primitive(s) = 8",
                           "baked 1 placement(s), 8 triangle(s); instanced 6 placement(s)"}));
}

// The ceiling is inclusive: exactly 2160 bytes pass and 2159 throw. A vertex takes 32 bytes (8
// floats) and an index 4.
TEST(Baking, GeometryBeyondTheCeilingIsRefusedBeforeCopying) {
    test::Run r;
    add_square(add_def(r.model, 1, "box"));
    for (int i = 0; i < 10; ++i) place(r.model.root(), 1);
    Walk w = r.walk();
    // 10 placements of 6 corners: 60 * 32 + 60 * 4 bytes.
    EXPECT_NO_THROW(build_batching(w, 100, 0, 2160));
    // A new walk, since the first batching used up the placements of the other one.
    Walk again = r.walk();
    // Caught by hand to compare the message. Both sizes are so small that they round to 0.0 MB.
    try {
        build_batching(again, 100, 0, 2159);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "batched mesh too large: 0.0 MB of baked geometry, at most 0.0 MB fit");
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A mixed model: nested groups, several materials, plain, mirrored, scaled and sheared
// placements, loose geometry and edges.
void mixed_model(test::Run& r, unsigned seed) {
    unsigned state = seed;
    // A linear congruential generator, so a seed reported by SCOPED_TRACE replays the same
    // sequence of numbers. Unsigned overflow wraps by definition. The low 8 bits are shifted out
    // because they repeat after short periods. n must be above 0.
    auto rnd = [&](int n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<unsigned>(n));
    };
    r.options.edges = true;
    for (std::int64_t m = 1; m <= 3; ++m)
        test::add_material(r.model, {m}, "m", {std::uint8_t(m * 60), 0, 0, 255});
    // Identity, mirroring in x, a quarter turn with scale 2, a shear, and a mirroring in z with
    // scale 3. Only the shear is non-TRS on its own, but turns and unequal scales can add up to
    // one when nested.
    const std::array<double, 9> kinds[] = {{1, 0, 0, 0, 1, 0, 0, 0, 1},
                                           {-1, 0, 0, 0, 1, 0, 0, 0, 1},
                                           {0, -2, 0, 2, 0, 0, 0, 0, 2},
                                           {1, 0.3, 0, 0, 1, 0, 0, 0, 1},
                                           {1, 0, 0, 0, 1, 0, 0, 0, -3}};
    for (std::int64_t d = 1; d <= 8; ++d) {
        Definition& def = add_def(r.model, d, "d" + std::to_string(d));
        // May be 0, which gives definitions with nothing to draw of their own.
        int faces = rnd(4);
        for (int f = 0; f < faces; ++f)
            add_square(def, 1 + f, rnd(4) ? std::optional<std::int64_t>(rnd(3) + 1) : std::nullopt);
        // A definition places only lower ids, 1 to d - 1, so no cycle can arise. Definition 1 has
        // none below it, and rnd(0) would divide by zero.
        if (d > 1)
            for (int k = rnd(3); k > 0; --k)
                place(def, 1 + rnd(int(d) - 1), test::transform(kinds[rnd(5)], {double(k), 0, 1}));
    }
    add_square(r.model.root(), 3, 2);
    for (int i = 0; i < 40; ++i) {
        Instance& ins = place(r.model.root(), 1 + rnd(8),
                              test::transform(kinds[rnd(5)], {double(i), double(rnd(9)), 0}));
        // About one root placement in five carries a material. Its definition then gets a slot of
        // its own for that material during the walk.
        if (rnd(5) == 0) ins.material_id = rnd(3) + 1;
    }
}

// Follows each placement through batching. It must come out either in one instanced node or as
// baked runs that hold its slot's full triangle count, and not as both. Thresholds from 0 to 100
// move the split between the two ways.
TEST(BatchingConsistency, EveryPlacementIsDrawnOnceAndEveryRunFitsItsPrimitive) {
    std::uint64_t sawInstanced = 0, sawBaked = 0, sawNested = 0;
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        for (std::int32_t threshold : {0, 2, 3, 100}) {
            test::Run r;
            mixed_model(r, seed);
            Walk w = r.walk();
            const std::size_t placements = w.placementDefs.size();
            // Noted before batching, which takes the primitives out of the slots.
            std::vector<std::uint64_t> tris(placements);
            for (std::size_t p = 0; p < placements; ++p)
                tris[p] = w.defMeshes[w.placementDefs[p]].tris;
            Batching b = build_batching(w, threshold, 9);
            EXPECT_EQ(b.instanced + b.baked, placements);
            sawInstanced += b.instanced;
            sawBaked += b.baked;
            for (const TreeNode& n : w.nodes) sawNested += n.parent >= 0;

            std::vector<int> instancedTimes(placements, 0);
            std::vector<std::uint64_t> bakedIndices(placements, 0);
            for (const InstancedNode& n : b.nodes) {
                EXPECT_EQ(n.translations.size(), 3 * n.ids.size());
                EXPECT_EQ(n.rotations.size(), 4 * n.ids.size());
                EXPECT_EQ(n.scales.size(), 3 * n.ids.size());
                EXPECT_EQ(b.meshes[n.mesh].slot, n.slot);
                for (auto id : n.ids) ++instancedTimes[id];
                for (float v : n.translations) EXPECT_TRUE(std::isfinite(v));
            }
            std::uint64_t bakedTris = 0;
            for (const auto& [mat, prim] : b.batched) {
                const Joined p = joined(prim);
                // 9 was passed as the edge material; triangle primitives have to be keyed by lower
                // numbers.
                EXPECT_LT(mat, 9);
                const std::size_t verts = p.positions.size() / 3;
                // The box kept while baking is the one the positions give.
                EXPECT_EQ(bounds_text(prim.box), bounds_text(p.positions.data(), verts));
                EXPECT_EQ(p.normals.size(), 3 * verts);
                EXPECT_EQ(p.uvs.size(), 2 * verts);
                for (auto i : p.indices) EXPECT_LT(i, verts);
                // The index at which the next run must start. Runs therefore follow each other
                // without gap or overlap, and the last one ends at the end of the index list.
                std::int32_t next = 0;
                for (const velmora::Run& run : p.runs) {
                    EXPECT_EQ(run.first, next);
                    EXPECT_GT(run.count, 0);
                    next += run.count;
                    // Added up, because a placement with several materials has a run in more than
                    // one primitive.
                    bakedIndices[run.placement] += run.count;
                }
                EXPECT_EQ(std::size_t(next), p.indices.size());
                for (std::size_t v = 0; v < verts; ++v) {
                    // The squared length, which must stay 1 after scaling, mirroring and shearing.
                    const float* n = &p.normals[3 * v];
                    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-5);
                }
                bakedTris += p.indices.size() / 3;
            }
            EXPECT_EQ(bakedTris, b.bakedTriangles);
            for (std::size_t p = 0; p < placements; ++p) {
                EXPECT_LE(instancedTimes[p], 1);
                if (instancedTimes[p])
                    EXPECT_EQ(bakedIndices[p], 0u);
                else
                    EXPECT_EQ(bakedIndices[p], 3 * tris[p]) << p;
            }
            std::uint64_t primsOfNodes = 0;
            // A node draws each primitive of its mesh once for its whole list of instances, so
            // primitives count and instances do not.
            for (const InstancedNode& n : b.nodes) primsOfNodes += b.meshes[n.mesh].prims.size();
            EXPECT_EQ(b.drawCalls, primsOfNodes + b.batched.size());
            EXPECT_EQ(b.edgeLines.size() % 6, 0u);
        }
    }
    // The fixture exercises every path.
    EXPECT_GT(sawInstanced, 100u);
    EXPECT_GT(sawBaked, 100u);
    EXPECT_GT(sawNested, 100u);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(BatchingConsistency, HostileValuesNeverReachTheOutput) {
    // 3e38 still fits a float, but doubling it does not; 1e300 fits only a double; 1e-300 is far
    // below the 1e-12 limit for a column length. NaN and the infinities are already non-finite in
    // the model.
    const double hostile[] = {0, 1, -1, 1e-300, 1e300, 3e38, -3e38, NAN, INFINITY, -INFINITY};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        unsigned state = seed;
        auto rnd = [&](int n) {
            state = state * 1103515245u + 12345u;
            return static_cast<int>((state >> 8) % static_cast<unsigned>(n));
        };
        // About two values in three are whole numbers from 0 to 6, so that many shapes and
        // transforms stay usable and extreme numbers meet ordinary ones.
        auto value = [&] { return rnd(3) ? double(rnd(7)) : hostile[rnd(10)]; };
        test::Run r;
        r.options.edges = true;
        for (std::int64_t d = 1; d <= 4; ++d) {
            Definition& def = add_def(r.model, d, "d");
            for (int f = 0; f < 3; ++f) {
                test::add_face(def,
                               {{value(), value(), value()},
                                {value(), value(), value()},
                                {value(), value(), value()},
                                {value(), value(), value()}},
                               {}, test::P3{value(), value(), value()});
                if (rnd(2)) {
                    std::array<double, 9> uv;
                    for (double& v : uv) v = value();
                    def.faces.rbegin()->second.front_uv = uv;
                }
            }
            // Definition d places d - 1, a chain of up to four levels. Products of several extreme
            // matrices can overflow even where each one is finite.
            if (d > 1)
                place(def, d - 1,
                      test::transform({value(), value(), value(), value(), value(), value(),
                                       value(), value(), value()},
                                      {value(), value(), value()}));
        }
        // Only the diagonal varies at the top level, so zero, negative and huge scales reach the
        // batching without shear from the root.
        for (int i = 0; i < 6; ++i)
            place(r.model.root(), 1 + rnd(4),
                  test::transform({value(), 0, 0, 0, value(), 0, 0, 0, value()},
                                  {value(), value(), value()}));
        Walk w = r.walk();
        // Thresholds 0 to 2 with six root placements send slots down both ways. The expected
        // result is only that stored floats are finite; how much is dropped is left open.
        Batching b = build_batching(w, rnd(3), 0);
        auto finite = [](const std::vector<float>& v) {
            for (float x : v)
                if (!std::isfinite(x)) return false;
            return true;
        };
        for (const InstancedMesh& m : b.meshes)
            for (const auto& [mat, p] : m.prims)
                EXPECT_TRUE(finite(p.positions) && finite(p.normals) && finite(p.uvs));
        for (const InstancedNode& n : b.nodes)
            EXPECT_TRUE(finite(n.translations) && finite(n.rotations) && finite(n.scales));
        for (const auto& [mat, p] : b.batched)
            EXPECT_TRUE(finite(p.positions()) && finite(p.normals()) && finite(p.uvs()));
        EXPECT_TRUE(finite(b.edgeLines));
        // The walk stores 0 for a world height that is not finite, so the tree stays printable
        // even where the placement was dropped.
        for (const TreeNode& n : w.nodes) EXPECT_TRUE(std::isfinite(n.z));
    }
}

}  // namespace
}  // namespace velmora
