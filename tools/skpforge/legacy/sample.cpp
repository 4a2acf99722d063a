// A small old-file model that touches every class the reader reads.
#include "skpforge/legacy.h"

namespace velmora::forge::legacy {

namespace {

// A unit square in the z = 0 plane, with its four edges, from vertex index `first` on.
void add_square(Geometry& g, double x0, double y0, double size) {
    // Indices are offset by the vertices already present. For a second square first is 4, and its
    // edges run 4-5, 5-6, 6-7 and 7-4, the modulo closing the ring. Each call appends four edges.
    int first = static_cast<int>(g.vertices.size());
    g.vertices.push_back({x0, y0, 0});
    g.vertices.push_back({x0 + size, y0, 0});
    g.vertices.push_back({x0 + size, y0 + size, 0});
    g.vertices.push_back({x0, y0 + size, 0});
    for (int i = 0; i < 4; ++i) g.edges.push_back(edge(first + i, first + (i + 1) % 4));
}

// Relies on add_square having appended the four edges in a row. Reversed marks each use but keeps
// the edges in ascending order.
std::vector<Use> loop_of(int first_edge, bool reversed = false) {
    std::vector<Use> uses;
    for (int i = 0; i < 4; ++i) uses.push_back(use(first_edge + i, reversed));
    return uses;
}

// An identity matrix of nine values, the translation, then a 1: 13 values in all.
std::vector<double> moved(double x, double y, double z) {
    return {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z, 1};
}

}  // namespace

Model sample_model(const std::string& version) {
    Model m;
    m.version = version;

    Material brick{"Brick", 180, 80, 60, 255, std::nullopt, false, Texture{}};
    brick.texture->file_name = "brick.png";
    brick.texture->x_scale = 24;
    brick.texture->y_scale = 12;
    brick.texture->image = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0};
    Material glass{"Glass", 100, 150, 200, 128, 0.5, false, std::nullopt};
    Material wood{"Wood", 150, 100, 50, 255, std::nullopt, true, Texture{}};
    wood.texture->size_with_u32 = true;
    wood.texture->image = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10};
    // Faces and instances name materials by position: 0 brick, 1 glass, 2 wood. Reordering this
    // list changes what they refer to.
    m.materials = {brick, glass, wood};

    // The first layer doubles as the anchor and is the one each definition lists. The third uses
    // the short flag form.
    m.layers = {Layer{"Layer0", 255, 255, 255, false, false},
                Layer{"Walls", 200, 30, 30, false, false}, Layer{"Hidden", 10, 20, 30, true, true}};

    Definition window;
    window.guid = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                   0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    window.name = "Window";
    window.flag_1 = true;
    add_square(window.geometry, 0, 0, 10);
    window.geometry.edges[0].soft = true;
    // The plane's normal points down, so the loop, whose edges were built counterclockwise seen
    // from above, is used reversed.
    window.geometry.faces.push_back(
        Face{{0, 0, -1, 0}, {loop_of(0, true)}, 1, -1, false, std::nullopt});

    Definition door;
    door.guid[0] = 0xD0;
    door.name = "Door";
    door.flag_2 = true;
    add_square(door.geometry, 0, 0, 20);
    door.geometry.faces.push_back(Face{{0, 0, 1, 0}, {loop_of(0)}, 2, -1, false, std::nullopt});
    // Nests definition 0 inside definition 1. The window is already written by then, so this
    // becomes a back reference.
    door.geometry.instances.push_back(
        Instance{false, 0, moved(5, 5, 0), "pane", -1, -1, false, {}});

    Definition group;
    group.guid[15] = 0x77;
    group.name = "Group#1";
    // Keeps the group out of the counted list, so the count is 2 for three definitions.
    group.outside_list = true;
    add_square(group.geometry, 0, 0, 5);
    // The two curve kinds sit on separate edges because an edge writes only one of them.
    group.geometry.edges[1].curve = true;
    group.geometry.edges[2].arc_curve = true;
    group.geometry.faces.push_back(Face{{0, 0, 1, 0}, {loop_of(0)}, -1, -1, false, std::nullopt});
    group.geometry.construction = true;
    // Instances use these positions: 0 window, 1 door, 2 group.
    m.definitions = {window, door, group};

    Geometry& root = m.root;
    add_square(root, 0, 0, 100);   // the wall
    add_square(root, 40, 40, 20);  // its window hole
    // The outer loop uses edges 0 to 3 and the hole edges 4 to 7, reversed against it. The front
    // is brick, the back glass.
    Face wall{{0, 0, 1, 0}, {loop_of(0), loop_of(4, true)}, 0, 1, false, FaceUv{}};
    for (int i = 0; i < 9; ++i) {
        // Front values run from 0 to 4 and back values from 0 to -2, so apart from the first pair
        // a mix-up of the sides shows.
        wall.uv->front[static_cast<std::size_t>(i)] = i * 0.5;
        wall.uv->back[static_cast<std::size_t>(i)] = -i * 0.25;
    }
    wall.uv->front_flag = true;
    root.faces.push_back(wall);
    // This is vertex 8, after the two squares' 0 to 7. No face uses the two edges that reach it,
    // so the entity list writes them in full.
    root.vertices.push_back({0, 0, 50});
    root.edges.push_back(Edge{0, 8, true, true, false, false, false});  // loose, hidden, soft
    root.edges.push_back(Edge{1, 8, false, false, true, false, false});

    Instance placed_window{false, 0, moved(40, 40, 0), "front window", -1, 1, false, {}};
    // One attribute per helper. The value of "big" lies above the signed 32-bit maximum of
    // 2147483647, so reading it as signed would show.
    placed_window.dynamic_attributes = {
        attr_text("_name", "Window"),
        attr_i32("count", -3),
        attr_f64("width", 1.5),
        attr_u8("flag", 7),
        attr_u32("big", 4000000000u),
        attr_point("at", 1, 2, 3),
        attr_array("list", {attr_text("", "a"), attr_text("", ""), attr_text("", "b")})};
    root.instances.push_back(placed_window);
    // The door is placed twice, once with a material and layer and once hidden, so both instances
    // must resolve to one definition slot.
    root.instances.push_back(Instance{false, 1, moved(0, 0, 0), "", 0, 2, false, {}});
    root.instances.push_back(Instance{false, 1, moved(200, 0, 0), "back door", -1, -1, true, {}});
    root.instances.push_back(Instance{true, 2, moved(0, 300, 0), "", -1, 1, false, {}});
    root.sections.push_back(Section{{1, 0, 0, -50}, "Cut", "A", true, false});
    // The accented letters take two bytes each in UTF-8, so the text is 11 bytes but 9 UTF-16
    // units.
    root.notes.push_back(Note{"Hello \xC3\xA9t\xC3\xA9", false, false});
    root.notes.push_back(Note{"100 mm", true, true});
    return m;
}

}  // namespace velmora::forge::legacy
