// The sample house and the other model fixtures.
#include <string>

#include "skpforge/fixtures.h"
#include "skpforge/png.h"
#include "skpforge/sketch.h"

namespace velmora::forge {

namespace {

using namespace house_ids;

constexpr std::array<double, 9> kIdentityUv{1, 0, 0, 0, 1, 0, 0, 0, 1};

// With x0 < x1 and z0 < z1 the points run so that the normal is -y, out of the front of the house.
std::vector<Point> rect_xz(double x0, double x1, double z0, double z1, double y) {
    return {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}};
}

// Turning the order round flips the normal. Holes run against their outline: the front wall
// reverses its holes, while the back wall reverses its outline and leaves its hole as it is.
std::vector<Point> reversed(std::vector<Point> p) {
    return {p.rbegin(), p.rend()};
}

void brick_face(FFace& f) {
    f.front_material = brick;
    f.front_uv = kIdentityUv;
}

// next is taken by reference so that the entity ids used here are not handed out again by a later
// sketch.
FDefinition door_definition(std::int64_t& next) {
    Sketch s(next);
    // 36 wide and 84 high, the size of the door opening in the front wall.
    s.box({0, 0, 0}, {36, 2, 84}, wood);
    // The geometry is moved out, so the sketch must not be used after this.
    return {door, guid_from(door), "Door", 0, 1, 0, std::move(s.geometry)};
}

// A window frame: one face with the glass opening as a hole, in the x-z plane.
FDefinition window_definition(std::int64_t& next) {
    Sketch s(next);
    auto outer = rect_xz(0, 48, 0, 48, 0);
    // Leaves a border 4 wide around a 40 by 40 opening. The loop is reversed to run against the
    // outer one.
    auto inner = reversed(rect_xz(4, 44, 4, 44, 0));
    s.face(outer, {inner}).front_material = wood;
    return {window, guid_from(window), "Window", 0, 0, 1, std::move(s.geometry)};
}

FDefinition post_definition(std::int64_t& next) {
    Sketch s(next);
    // Centred on the origin in x and y, so a placement gives the middle of the post's foot.
    s.box({-2, -2, 0}, {2, 2, 42});
    return {post, guid_from(post), "Fence Post", 0, 0, 0, std::move(s.geometry)};
}

// Sets what the placed parts share; material, properties and the hidden flag are left for the
// caller. Seeds must differ between instances, since equal seeds give equal guids.
FInstance place(std::int64_t def, std::string name, std::vector<double> xf, std::uint64_t layer,
                std::uint64_t guid_seed) {
    FInstance in;
    in.guid = guid_from(guid_seed);
    in.name = std::move(name);
    in.definition_id = def;
    in.transform = std::move(xf);
    in.layer_id = layer;
    return in;
}

}  // namespace

FModel house_model() {
    // The walls are W by D and H high; the ridge runs along x at y = D / 2 = 120 and height R, 60
    // above the wall tops.
    constexpr double W = 360, D = 240, H = 108, R = 168;  // inches
    FModel m;
    m.version = "{23.1.340}";
    m.units = "Inches";
    // Only the fence layer has a colour, so it alone gets a "Layer_" material in the container.
    m.layers = {{layer0, "Layer0", std::nullopt},
                {fence_layer, "Fence", std::array<int, 3>{90, 140, 60}}};

    FMaterial brick_m;
    brick_m.ids = {brick};
    brick_m.name = "Brick";
    brick_m.red = 170, brick_m.green = 60, brick_m.blue = 40;
    brick_m.type = 1;
    brick_m.texture = FTexture{"brick.png", true, 48, 24, brick_png(16, 16)};
    FMaterial wood_m;
    // Two ids lead to the same material: the faces use the first and the back window uses the
    // second.
    wood_m.ids = {wood, wood_alias};
    wood_m.ids_by_folder = true;  // ids reach it through its folder key, not its name
    wood_m.name = "Wood";
    wood_m.folder = "Wood_1";
    wood_m.red = 150, wood_m.green = 100, wood_m.blue = 50;
    m.materials = {brick_m, wood_m};
    m.styles = {{"Default Style", 0xF0F0E6, 0x000000}};

    std::int64_t next = 1000;
    // A braced list is evaluated left to right, so the door takes its ids first, then the window,
    // then the post. Reordering the calls renumbers the entities.
    m.definitions = {door_definition(next), window_definition(next), post_definition(next)};

    Sketch s(next);
    // Front wall (y = 0): the door opening cuts into the outer loop, the windows are holes.
    auto& front =
        s.face({{0, 0, 0},
                {150, 0, 0},
                {150, 0, 84},
                {186, 0, 84},
                {186, 0, 0},
                {W, 0, 0},
                {W, 0, H},
                {0, 0, H}},
               {reversed(rect_xz(48, 96, 36, 84, 0)), reversed(rect_xz(264, 312, 36, 84, 0))});
    // The reference is used up before the next s.face call, which can grow the face list and move
    // its elements.
    brick_face(front);
    // Back wall (y = D) with one window, walked the other way round so its normal is +y.
    auto& back = s.face(reversed(rect_xz(0, W, 0, H, D)), {rect_xz(156, 204, 36, 84, D)});
    brick_face(back);
    // Gable walls.
    brick_face(s.face({{0, D, 0}, {0, 0, 0}, {0, 0, H}, {0, D / 2, R}, {0, D, H}}));
    brick_face(s.face({{W, 0, 0}, {W, D, 0}, {W, D, H}, {W, D / 2, R}, {W, 0, H}}));
    // Floor and the two roof planes; the roof underside is wood.
    s.face({{0, 0, 0}, {0, D, 0}, {W, D, 0}, {W, 0, 0}});
    s.face({{0, 0, H}, {W, 0, H}, {W, D / 2, R}, {0, D / 2, R}}).back_material = wood;
    s.face({{W, D, H}, {0, D, H}, {0, D / 2, R}, {W, D / 2, R}}).back_material = wood;
    // The ridge is drawn soft.
    s.edge_record(s.edge(s.vertex({0, D / 2, R}), s.vertex({W, D / 2, R}))).flags = 0x08;

    // The offset is the lower left corner of the opening, so the leaf spans x from 150 to 186.
    FInstance door_in = place(door, "Front door", translation(150, 0, 0), layer0, 5000);
    door_in.properties = {{"Manufacturer", "Quenwick Joinery"}, {"Fire rating", "EI30"}};
    s.geometry.instances.push_back(door_in);
    // The frame is 48 wide and its origin goes to the hole's lower left corner: 48 + 48 = 96 is
    // the hole's right edge.
    s.geometry.instances.push_back(
        place(window, "Window front left", translation(48, 0, 36), layer0, 5001));
    s.geometry.instances.push_back(
        place(window, "Window front right", translation(264, 0, 36), layer0, 5002));
    // Half a turn makes local x run backwards, so the origin goes to the hole's right edge: the
    // frame reaches from 204 down to 156.
    FInstance back_window = place(window, "Window back", rotation_z(180, 204, D, 36), layer0, 5003);
    back_window.material_id = wood_alias;
    s.geometry.instances.push_back(back_window);
    // Post i stands at x = 30 * i + 15, so 15, 45, 75 and so on, in a row 60 in front of the
    // house. Names and the Index property count from 1, the guid seeds from 6000.
    for (int i = 0; i < post_count; ++i) {
        FInstance p = place(post, "Post " + std::to_string(i + 1),
                            translation(i * 30.0 + 15, -60, 0), fence_layer, 6000 + i);
        p.properties = {{"Index", std::to_string(i + 1)}};
        // hidden_post is compared with the index counted from 0, so the hidden post's name carries
        // a number one higher.
        p.hidden = i == hidden_post;
        s.geometry.instances.push_back(std::move(p));
    }
    // Everything added to the sketch has to be in place before this move.
    m.root = std::move(s.geometry);
    return m;
}

// Optional parts occur both set and unset, so each branch of the record writers is exercised.
// Fixture code finds entries by the names chosen here, such as materials/Checker_2/c.png; changing
// one breaks those fixtures.
FModel every_kind_model() {
    FModel m;
    m.version = "{24.0.484}";
    m.units = "Millimeters";
    m.layers = {{1, "Layer0", std::nullopt}, {7, "Walls", std::array<int, 3>{200, 10, 10}}};
    FMaterial red;
    red.ids = {3, 4};
    red.name = "Red";
    red.red = 255, red.green = 0, red.blue = 0;
    red.transparency = 0.25;
    red.type = 2;
    red.colorize_type = 1;
    FMaterial tex;
    tex.ids = {5};
    // The id records carry "Checker_2" instead of "Checker".
    tex.ids_by_folder = true;
    tex.name = "Checker";
    tex.folder = "Checker_2";
    tex.texture = FTexture{"c.png", false, 10, 20, brick_png(4, 4)};
    m.materials = {red, tex};
    m.styles = {{"Plain", 16711680, -1}};

    // The counter starts above the ids fixed by hand, such as definition 50.
    std::int64_t next = 100;
    Sketch d(next);
    d.face({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}).front_material = 3;
    FDefinition def{50, guid_from(50), "Tile", 2, 1, 1, std::move(d.geometry)};
    m.definitions.push_back(std::move(def));

    Sketch s(next);
    // The face is finished through f before the next s.face call, which can invalidate the
    // reference. The hole's points run opposite to the outline's.
    auto& f = s.face({{0, 0, 0}, {40, 0, 0}, {40, 40, 0}, {0, 40, 0}},
                     {{{10, 10, 0}, {10, 30, 0}, {30, 30, 0}, {30, 10, 0}}});
    f.front_material = 5;
    f.back_material = 4;
    f.front_uv = std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The scale of 2 tells the back mapping from the front one, so swapped sides would show.
    f.back_uv = std::array<double, 9>{2, 0, 0, 0, 2, 0, 0, 0, 1};
    auto& h = s.face({{0, 0, 5}, {5, 0, 5}, {5, 5, 5}});
    h.hidden = true;
    // Without a normal, face() leaves out the AD0D record.
    h.normal.reset();
    s.edge_record(s.geometry.edges.front().id).flags = 0x19;  // hidden, soft, bit 4
    // An edge with just one vertex and no flags, which makes edge() skip those records. Its id
    // comes from the counter the sketch was given.
    s.geometry.edges.push_back(
        {next++, s.geometry.vertices.front().id, std::nullopt, std::nullopt});

    FInstance a;
    a.guid = guid_from(1);
    a.name = "Tile A";
    a.definition_id = 50;
    a.transform = translation(1, 2, 3);
    a.material_id = 4;
    a.layer_id = 7;
    a.properties = {{"a", "1"}, {"b", "two"}};
    s.geometry.instances.push_back(a);
    // No guid, name or transform is set, so instance() writes none of those records.
    FInstance b;
    b.definition_id = 50;
    b.hidden = true;
    b.layer_id = 99;  // no such layer: the text stays "99"
    s.geometry.instances.push_back(b);
    s.geometry.instances.push_back(FInstance{});  // no records of its own
    m.root = std::move(s.geometry);
    return m;
}

FModel grid_model(std::size_t faces) {
    constexpr int kSide = 50;  // 2500 quads per definition
    FModel m;
    m.units = "Inches";
    m.layers = {{1, "Layer0", std::nullopt}};
    FMaterial mat;
    mat.ids = {2};
    mat.name = "Concrete";
    m.materials = {mat};
    // Rounds up to whole definitions: 2501 faces give 2 definitions and thus 5000 quads, and 0
    // faces give none.
    const std::size_t defs = (faces + kSide * kSide - 1) / (kSide * kSide);
    std::int64_t next = 1000;
    for (std::size_t d = 0; d < defs; ++d) {
        Sketch s(next);
        for (int i = 0; i < kSide; ++i) {
            for (int j = 0; j < kSide; ++j) {
                const double x = i, y = j;
                s.face({{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}})
                    .front_material = 2;
            }
        }
        const auto id = static_cast<std::int64_t>(d + 1);
        m.definitions.push_back(
            {id, guid_from(id), "Tile " + std::to_string(d), 0, 0, 0, std::move(s.geometry)});
        FInstance in;
        in.guid = guid_from(100000 + d);
        in.definition_id = id;
        // Rows of 20 tiles at a pitch of 60, which leaves a gap of 10 between tiles 50 wide. Tile
        // 23 goes to (180, 60).
        in.transform =
            translation(static_cast<double>(d % 20) * 60, static_cast<double>(d / 20) * 60, 0);
        in.layer_id = 1;
        m.root.instances.push_back(std::move(in));
    }
    return m;
}

FModel parts_model(std::size_t definitions, std::size_t faces_per_definition) {
    // A w x h grid of quads per part, w as close to a square as the count allows; the
    // surface is bent so that parts are not flat and normals differ from face to face.
    std::size_t w = 1;
    while ((w + 1) * (w + 1) <= faces_per_definition) ++w;
    while (faces_per_definition % w != 0) --w;
    // w divides the count exactly and falls to 1 at worst: 12 faces give 3 by 4, 10 give 2 by 5
    // and 7 give 1 by 7. A count of 0 gives h = 0 and parts without faces.
    const std::size_t h = faces_per_definition / w;
    FModel m;
    m.units = "Inches";
    m.layers = {{1, "Layer0", std::nullopt}};
    const char* names[] = {"Concrete", "Timber", "Steel", "Glass"};
    for (int i = 0; i < 4; ++i) {
        FMaterial mat;
        // Ids 2 to 5 must stay in step with the front_material expression below.
        mat.ids = {2 + i};
        mat.name = names[i];
        mat.red = 60 * i + 40;
        m.materials.push_back(mat);
    }
    std::int64_t next = 1000;
    for (std::size_t d = 0; d < definitions; ++d) {
        Sketch s(next);
        // Runs from 0.05 to 0.099 and repeats after 50 parts.
        const double bend = 0.05 + 0.001 * static_cast<double>(d % 50);
        auto z = [&](std::size_t i, std::size_t j) {
            const double x = static_cast<double>(i), y = static_cast<double>(j);
            // With no mixed x * y term, the two diagonals of a quad have the same midpoint, so its
            // four corners lie in one plane apart from rounding. At bend 0.05 the first quad has
            // heights 0, 0.0125, 0.025 and 0.0125.
            return bend * (x * x + y * y) / 4;
        };
        for (std::size_t i = 0; i < w; ++i) {
            for (std::size_t j = 0; j < h; ++j) {
                const double x = static_cast<double>(i), y = static_cast<double>(j);
                // Neighbouring quads get shared corners from the same z call, so they meet
                // exactly. Materials change in blocks of 8 by 8 cells: cell (9, 17) gives (1 + 2)
                // % 4 = 3, hence id 5.
                s.face({{x, y, z(i, j)},
                        {x + 1, y, z(i + 1, j)},
                        {x + 1, y + 1, z(i + 1, j + 1)},
                        {x, y + 1, z(i, j + 1)}})
                    .front_material = 2 + static_cast<std::int64_t>((i / 8 + j / 8) % 4);
            }
        }
        const auto id = static_cast<std::int64_t>(d + 1);
        m.definitions.push_back(
            {id, guid_from(id), "Part " + std::to_string(d), 0, 0, 0, std::move(s.geometry)});
        FInstance in;
        in.guid = guid_from(100000 + d);
        in.name = "Part " + std::to_string(d);
        in.definition_id = id;
        // Part 41 is turned by 45 degrees and placed at (40, 40), the second place in the second
        // row.
        in.transform = rotation_z(static_cast<double>(d % 8) * 45,
                                  static_cast<double>(d % 40) * 40,
                                  static_cast<double>(d / 40) * 40, 0);
        in.layer_id = 1;
        m.root.instances.push_back(std::move(in));
    }
    return m;
}

// One box definition is shared by all the instances, so the file grows with the placements and
// their properties, not with geometry.
FModel placements_model(std::size_t count) {
    FModel m;
    m.units = "Inches";
    m.layers = {{1, "Layer0", std::nullopt}};
    std::int64_t next = 1000;
    Sketch s(next);
    s.box({0, 0, 0}, {10, 10, 10});
    m.definitions.push_back({1, guid_from(1), "Box", 0, 0, 0, std::move(s.geometry)});
    m.root.instances.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        FInstance in;
        in.guid = guid_from(1000000 + i);
        in.name = "Box " + std::to_string(i);
        in.definition_id = 1;
        // 1000 boxes to a row at a pitch of 20: box 2500 goes to (10000, 40).
        in.transform =
            translation(static_cast<double>(i % 1000) * 20, static_cast<double>(i / 1000) * 20, 0);
        in.layer_id = 1;
        in.properties = {{"Index", std::to_string(i)}};
        m.root.instances.push_back(std::move(in));
    }
    return m;
}

}  // namespace velmora::forge
