/*
 * Assembles models in memory from small parts. DefBuilder collects the vertices, edges and faces
 * of one definition and gives them up through take(), after which the builder is spent. The
 * transform helpers make the stored 13-value arrays, and instance() ties such an array to a
 * definition id. The sample models combine these parts, placing instances under the root and
 * registering the definitions by id. Since instances refer to ids, the definitions can be stored
 * after the instances that use them.
 */
#include "model_builder.h"

#include <cmath>

#include "png.h"

namespace velmora::test {

DefBuilder::DefBuilder(std::int64_t id, std::string name, std::string guid) {
    def_.id = id;
    def_.name = std::move(name);
    def_.guid = std::move(guid);
}

// Vertices, edges and faces draw from the same counter, so an id is unique across the three kinds
// within a definition. Each builder starts again at 1, so ids repeat between definitions.
std::int64_t DefBuilder::vertex(double x, double y, double z) {
    std::int64_t id = next_++;
    def_.vertices[id] = Vertex{id, x, y, z};
    return id;
}

// Returns the edge between a and b, creating it on first use and keeping the direction of that
// use. In box(), the bottom face creates v0 to v2 with orientation 1. The left face later closes
// from v2 to v0, finds the same edge and gets orientation 0.
std::int64_t DefBuilder::edge(std::int64_t a, std::int64_t b, std::int64_t& orientation) {
    // Sorting the pair makes both directions share one key. minmax returns references, which is
    // fine here because a and b live until the function returns.
    auto key = std::minmax(a, b);
    auto it = edges_.find({key.first, key.second});
    std::int64_t id;
    if (it == edges_.end()) {
        id = next_++;
        def_.edges[id] = Edge{id, a, b, false, false, false};
        edges_[{key.first, key.second}] = id;
    } else {
        id = it->second;
    }
    // The use's vertex is v1 with orientation 1, else v2: the use starts at a.
    orientation = def_.edges[id].v1_id == a ? 1 : 0;
    return id;
}

void DefBuilder::face(const std::vector<std::int64_t>& verts, std::array<double, 3> normal,
                      std::optional<std::int64_t> material) {
    Face f;
    f.id = next_++;
    std::vector<CoEdge> loop;
    for (std::size_t i = 0; i < verts.size(); ++i) {
        std::int64_t o = 0;
        // The modulo closes the loop: with four vertices, i = 3 joins the last one back to the
        // first.
        std::int64_t e = edge(verts[i], verts[(i + 1) % verts.size()], o);
        loop.push_back(CoEdge{e, o});
    }
    f.loops.push_back(std::move(loop));
    // The normal is stored as given, neither computed from the vertices nor scaled. Callers must
    // match it to the vertex order, and hostile_model relies on this to store zero and non-finite
    // normals.
    f.normal = normal;
    f.front_material = material;
    def_.faces[f.id] = std::move(f);
}

void DefBuilder::box(double sx, double sy, double sz, std::optional<std::int64_t> material,
                     std::optional<std::int64_t> top_material, double ox, double oy, double oz) {
    std::int64_t v[8];
    // The bits of the index choose the corner: 1 adds sx, 2 adds sy and 4 adds sz. Corner 5 is
    // therefore at (ox + sx, oy, oz + sz).
    for (int i = 0; i < 8; ++i)
        v[i] = vertex(ox + ((i & 1) ? sx : 0), oy + ((i & 2) ? sy : 0), oz + ((i & 4) ? sz : 0));
    // For positive sizes, each of the six loops runs counter-clockwise seen from outside, in
    // agreement with its normal. Neighbouring faces thus use their common edge in opposite
    // directions, and the box gets 12 edges. A changed corner order would break both. A second box
    // on the same builder makes its own vertices, so boxes that touch share no edges.
    face({v[0], v[2], v[3], v[1]}, {0, 0, -1}, material);
    face({v[4], v[5], v[7], v[6]}, {0, 0, 1}, top_material ? top_material : material);
    face({v[0], v[1], v[5], v[4]}, {0, -1, 0}, material);
    face({v[2], v[6], v[7], v[3]}, {0, 1, 0}, material);
    face({v[0], v[4], v[6], v[2]}, {-1, 0, 0}, material);
    face({v[1], v[3], v[7], v[5]}, {1, 0, 0}, material);
}

std::vector<double> transform(const std::array<double, 9>& m, double tx, double ty, double tz) {
    std::vector<double> v(m.begin(), m.end());
    v.insert(v.end(), {tx, ty, tz, 1.0});
    return v;
}

std::vector<double> translate(double tx, double ty, double tz) {
    return transform({1, 0, 0, 0, 1, 0, 0, 0, 1}, tx, ty, tz);
}

std::vector<double> turn(double degrees, double s, double tx, double ty, double tz) {
    // The scale is folded into both the sine and the cosine and repeated on the z diagonal, so it
    // is equal on the three axes. With 30 degrees and 1.5, c is about 1.299 and n is 0.75.
    double a = degrees * M_PI / 180, c = std::cos(a) * s, n = std::sin(a) * s;
    return transform({c, -n, 0, n, c, 0, 0, 0, s}, tx, ty, tz);
}

Instance instance(std::int64_t definition, std::string name, std::vector<double> xf,
                  std::string layer, std::optional<std::int64_t> material) {
    Instance i;
    i.definition_id = definition;
    i.name = std::move(name);
    i.transform = std::move(xf);
    i.layer = std::move(layer);
    i.material_id = material;
    return i;
}

void add_material(SkpModel& model, std::int64_t id, std::string name, Rgba color, double opacity,
                  std::optional<Bytes> image) {
    Material m;
    m.name = std::move(name);
    m.color = color;
    m.opacity = opacity;
    m.id = id;
    // Without image bytes the material gets no texture entry at all.
    if (image) m.texture = Texture{"tex.png", 24, 12, std::move(image)};
    model.materials.push_back(std::move(m));
    // Must follow the push, as it records the last position. Reusing an id would redirect it to
    // the newer material.
    model.material_index[id] = model.materials.size() - 1;
}

SkpModel empty_model() {
    return SkpModel{};
}

SkpModel furniture_model() {
    SkpModel model;
    add_material(model, 1, "Oak", {150, 100, 50, 255});
    add_material(model, 2, "Red \"lacquer\"", {200, 20, 20, 255});
    add_material(model, 3, "Glass", {120, 160, 200, 255}, 0.4);
    model.layers = {{"Layer0", {0, 0, 0}, false},
                    {"Furniture", {10, 10, 10}, false},
                    {"Hidden", {0, 0, 0}, true}};

    // The seat lies at z 16 to 18, the leg fills the space from 0 to 16 below it, and the back
    // rises from 18 to 38 along y 16 to 18.
    DefBuilder chair(10, "Chair", "{chair-guid}");
    chair.box(18, 18, 2, 1, 2, 0, 0, 16);              // seat, red top
    chair.box(2, 2, 16, 1);                            // one leg
    chair.box(18, 2, 20, 1, std::nullopt, 0, 16, 18);  // back
    // The name is left empty, so the table can be told by its guid or by the name of its instance.
    DefBuilder table(20, "", "{table-guid}");
    table.box(60, 36, 2, 1, std::nullopt, 0, 0, 28);
    table.box(2, 2, 28, 1);
    DefBuilder pane(30, "Pane");
    pane.box(30, 1, 40, 3);

    // Four plain chairs, a quarter turn apart and each raised a little: i = 3 is turned by 270
    // degrees and placed at (90, 0, 15).
    for (int i = 0; i < 4; ++i)
        model.root().instances.push_back(
            instance(10, "", turn(90.0 * i, 1, 30 * i, 0, 5.0 * i), "Furniture"));
    // A single -1 on the diagonal makes the determinant negative, which reverses the winding of
    // the faces.
    model.root().instances.push_back(instance(
        10, "Mirrored chair", transform({-1, 0, 0, 0, 1, 0, 0, 0, 1}, 200, 0, 0), "Furniture"));
    // Here x' = x + 0.5 y, so the axes are no longer at right angles and no mix of translation,
    // rotation and scale can express the placement.
    model.root().instances.push_back(instance(
        10, "Sheared chair", transform({1, 0.5, 0, 0, 1, 0, 0, 0, 1}, 250, 0, 0), "Furniture"));
    model.root().instances.push_back(instance(20, "Table", translate(0, 60, 0)));
    model.root().instances.push_back(instance(30, "Window", turn(30, 1.5, -50, 0, 0), "", 3));
    Instance hidden = instance(10, "Hidden chair", translate(0, -100, 0));
    // This chair is hidden by its own flag, while the next one is hidden through its layer, so
    // both ways are present.
    hidden.hidden = true;
    model.root().instances.push_back(hidden);
    model.root().instances.push_back(
        instance(10, "Chair on hidden layer", translate(0, -200, 0), "Hidden"));

    DefBuilder root(0, "ROOT_MODEL");
    root.box(400, 300, 0.5);  // the floor: loose root geometry
    // The three maps are moved over one by one, because assigning the whole definition to the root
    // would discard the instances placed above.
    Definition floor = root.take();
    model.root().vertices = std::move(floor.vertices);
    model.root().edges = std::move(floor.edges);
    model.root().faces = std::move(floor.faces);

    model.definitions[10] = chair.take();
    model.definitions[20] = table.take();
    model.definitions[30] = pane.take();
    return model;
}

SkpModel textured_model() {
    SkpModel model;
    add_material(model, 1, "Brick", {180, 80, 60, 255}, 1.0,
                 make_png(
                     8, 8, [](int) { return 255; }, 180, 80, 60));
    // Each third pixel is a hole: 22 of 64 pixels are clear, leaving 42 / 64 = 0.656 covered.
    add_material(model, 2, "Leaves", {40, 160, 40, 255}, 1.0,
                 make_png(
                     8, 8, [](int i) { return (i % 3 == 0) ? 0 : 255; }, 40, 160, 40));
    add_material(model, 3, "Frosted", {220, 220, 255, 255}, 1.0,
                 make_png(
                     8, 8, [](int) { return 120; }, 220, 220, 255));
    model.material_index[4] = 0;  // a second id of the brick material
    DefBuilder wall(10, "Wall");
    // The top face uses id 4 and the others id 1. Both lead to position 0, so they must end up as
    // the same material.
    wall.box(100, 8, 96, 1, 4);
    DefBuilder hedge(11, "Hedge");
    hedge.box(40, 20, 30, 2);
    DefBuilder screen(12, "Screen");
    screen.box(30, 1, 60, 3);
    for (int i = 0; i < 3; ++i)
        model.root().instances.push_back(instance(10, "Wall", translate(0, 120.0 * i, 0)));
    model.root().instances.push_back(instance(11, "Hedge", translate(150, 0, 0)));
    model.root().instances.push_back(instance(12, "Screen", translate(200, 0, 0)));
    model.definitions[10] = wall.take();
    model.definitions[11] = hedge.take();
    model.definitions[12] = screen.take();
    return model;
}

SkpModel hostile_model() {
    SkpModel model;
    const double nan = std::nan(""), inf = HUGE_VAL;
    add_material(model, 1, "Bad\xFF\x01name", {10, 20, 30, 255}, std::nan(""));
    add_material(model, 2, "Neg", {10, 20, 30, 255}, -3);
    DefBuilder a(10, "Good box \"quoted\"\n");
    a.box(10, 10, 10, 1);
    DefBuilder b(11, "Broken\xC3");
    // One bad coordinate per point: q has NaN, u has infinity, and r has 1e39, which is finite as
    // a double but beyond the largest float, about 3.4e38. The points p, s and t are good, so the
    // faces built on those three fail through their normals alone.
    std::int64_t p = b.vertex(0, 0, 0), q = b.vertex(nan, 1, 0), r = b.vertex(1, 1e39, 0),
                 s = b.vertex(1, 0, 0), t = b.vertex(0, 1, 0), u = b.vertex(1, 1, inf);
    b.face({p, q, s}, {0, 0, 1}, 1);
    b.face({p, s, r}, {0, 0, 1}, 2);
    b.face({p, s, t}, {0, 0, 0}, 1);    // zero normal
    b.face({p, s, t}, {nan, 0, 1}, 1);  // non-finite normal
    b.face({s, u, t}, {0, 0, 1}, 1);
    Definition broken = b.take();
    // A texture matrix of zeros counts as none.
    broken.faces.begin()->second.front_uv = std::array<double, 9>{};
    model.definitions[10] = a.take();
    model.definitions[11] = std::move(broken);
    // The 1e30 scale stretches the 10-unit box to 1e31, which still fits a float, while its
    // determinant of 1e90 does not.
    const std::vector<double> xfs[] = {
        translate(0, 0, 0),
        transform({nan, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 0, 0),
        transform({1, 0, 0, 0, 1, 0, 0, 0, 1}, inf, 0, 0),
        transform({0, 0, 0, 0, 0, 0, 0, 0, 0}, 5, 5, 5),     // singular
        transform({1, 0.7, 0, 0, 1, 0, 0, 0, 1}, 20, 0, 0),  // sheared
        transform({-1, 0, 0, 0, 1, 0, 0, 0, 1}, 40, 0, 0),   // mirrored
        transform({1e30, 0, 0, 0, 1e30, 0, 0, 0, 1e30}, 0, 0, 0),
        {1, 2, 3},  // too short: identity
    };
    for (const auto& xf : xfs) {
        // Three good boxes and one broken one per transform give 8 * 4 = 32 instances. The name is
        // split into two literals because the b of box is a hex digit and would otherwise join the
        // escape before it.
        for (int i = 0; i < 3; ++i)
            model.root().instances.push_back(instance(10,
                                                      "\x02"
                                                      "box\xFE",
                                                      xf));
        model.root().instances.push_back(instance(11, "broken", xf));
    }
    // No definition has id 404, so this reference leads nowhere.
    model.root().instances.push_back(instance(404, "missing definition", translate(0, 0, 0)));
    model.layers = {{"L\xFF", {0, 0, 0}, false}};
    return model;
}

SkpModel grid_model(int count, int per_row) {
    SkpModel model;
    add_material(model, 1, "Paint", {90, 90, 200, 255});
    DefBuilder post(10, "Post", "{post}");
    post.box(4, 4, 40, 1);
    // The remainder gives the column and the quotient the row, so per_row must not be 0 when count
    // is positive. With per_row 10, i = 25 stands at (50, 20), turned by 15 degrees because the
    // angle starts over after 24 posts.
    for (int i = 0; i < count; ++i) {
        model.root().instances.push_back(instance(
            10, "", turn(15.0 * (i % 24), 1, 10.0 * (i % per_row), 10.0 * (i / per_row), 0)));
    }
    model.definitions[10] = post.take();
    return model;
}

}  // namespace velmora::test
