// The sample house read through the public entry points, from memory and from disk.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "e2e_compare.h"
#include "e2e_support.h"
#include "skpforge/png.h"
#include "velmora/triangulate.h"

using namespace velmora;
namespace hid = velmora::forge::house_ids;

namespace {

const forge::FModel& house() {
    static const forge::FModel m = forge::house_model();
    return m;
}

// The house is written and parsed once per process and the tests share the result. If parsing
// throws, the static stays uninitialised, so each test that calls this tries again and fails by
// itself.
const SkpModel& parsed_house() {
    static const SkpModel m = e2e::parse(forge::write_skp(house()));
    return m;
}

}  // namespace

TEST(House, HeaderVersionAndUnitsAreRead) {
    EXPECT_EQ(parsed_house().version, "{23.1.340}");
    EXPECT_EQ(parsed_house().units, "Inches");
}

TEST(House, EveryEntityOfTheDescriptionIsInTheModel) {
    const auto& m = parsed_house();
    e2e::expect_geometry(house().root, m.root(), "root");
    // Equal counts, together with finding each described id below, leave no room for extra
    // definitions. The ASSERT on the id also keeps at() from throwing.
    ASSERT_EQ(m.definitions.size(), house().definitions.size());
    for (const auto& d : house().definitions) {
        ASSERT_TRUE(m.definitions.count(d.id)) << d.name;
        const auto& got = m.definitions.at(d.id);
        EXPECT_EQ(got.id, d.id);
        EXPECT_EQ(got.name, d.name);
        EXPECT_EQ(got.guid, e2e::guid_text(*d.guid));
        EXPECT_EQ(got.flag_1, d.flag_1 == 1);
        EXPECT_EQ(got.flag_2, d.flag_2 == 1);
        EXPECT_EQ(got.kind_2, d.kind == 2);
        e2e::expect_geometry(d.geometry, got, d.name);
    }
    EXPECT_EQ(m.root().id, 0);
    EXPECT_EQ(m.root().guid, "ROOT");
    EXPECT_EQ(m.root().name, "ROOT_MODEL");
}

TEST(House, FrontWallHasTwoWindowHolesAndTheDoorNotchInItsOuterLoop) {
    const auto& front = parsed_house().root().faces.begin()->second;
    ASSERT_EQ(front.loops.size(), 3u);
    // loops[0] is the outer boundary: four wall corners plus four where the door notch cuts into
    // it make 8. The loops after it are the windows.
    EXPECT_EQ(front.loops[0].size(), 8u);
    EXPECT_EQ(front.loops[1].size(), 4u);
    EXPECT_EQ(front.normal, (std::array<double, 3>{0, -1, 0}));
    EXPECT_EQ(front.front_material, hid::brick);
}

TEST(House, LayersAreNamedColouredAndResolvedOnInstances) {
    const auto& m = parsed_house();
    ASSERT_EQ(m.layers.size(), 2u);
    EXPECT_EQ(m.layers[0].name, "Fence");
    EXPECT_EQ(m.layers[0].color, (Rgb{90, 140, 60}));
    EXPECT_EQ(m.layers[1].name, "Layer0");
    EXPECT_EQ(m.layers[1].color, (Rgb{136, 136, 136}));
    EXPECT_FALSE(m.layers[0].hidden);
    const auto& inst = m.root().instances;
    // Four other instances come before the posts, so post i sits at index 4 + i; the hidden post
    // in the next test is found the same way. The size ASSERT protects the indexing.
    ASSERT_EQ(inst.size(), 4u + hid::post_count);
    EXPECT_EQ(inst[0].layer, "Layer0");
    for (int i = 0; i < hid::post_count; ++i) EXPECT_EQ(inst[4 + i].layer, "Fence");
}

TEST(House, TwelvePostsPlaceOneDefinitionAndOneIsHidden) {
    int posts = 0, hidden = 0;
    for (const auto& in : parsed_house().root().instances) {
        if (in.definition_id == hid::post) {
            ++posts;
            hidden += in.hidden;
        }
    }
    EXPECT_EQ(posts, hid::post_count);
    EXPECT_EQ(hidden, 1);
    EXPECT_TRUE(parsed_house().root().instances[4 + hid::hidden_post].hidden);
}

TEST(House, BrickCarriesItsTextureImageAndWoodIsReachedByTwoIdsThroughItsFolder) {
    const auto& m = parsed_house();
    ASSERT_EQ(m.materials.size(), 3u);  // Brick, Layer_Fence, Wood
    const Material* brick = m.material_by_id(hid::brick);
    ASSERT_NE(brick, nullptr);
    EXPECT_EQ(brick->name, "Brick");
    EXPECT_EQ(brick->color, (Rgba{170, 60, 40, 255}));
    EXPECT_EQ(brick->id, hid::brick);
    ASSERT_TRUE(brick->texture.has_value());
    EXPECT_EQ(brick->texture->name, "brick.png");
    EXPECT_EQ(brick->texture->x_scale, 48);
    EXPECT_EQ(brick->texture->y_scale, 24);
    EXPECT_EQ(brick->texture->image, forge::brick_png(16, 16));

    const Material* wood = m.material_by_id(hid::wood);
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(wood->name, "Wood");
    // Pointers are compared, so both ids must lead to one Material object and not to equal copies.
    // That object keeps hid::wood as its id even when reached through the alias.
    EXPECT_EQ(wood, m.material_by_id(hid::wood_alias));
    EXPECT_EQ(wood->id, hid::wood);
    EXPECT_FALSE(wood->texture.has_value());
    EXPECT_EQ(m.materials_by_id().size(), 3u);
    EXPECT_EQ(m.material_by_id(999), nullptr);
}

TEST(House, DoorPropertiesAndTransformsArriveAsWritten) {
    const auto& door = parsed_house().root().instances[0];
    EXPECT_EQ(door.name, "Front door");
    EXPECT_EQ(door.properties.at("Manufacturer"), "Quenwick Joinery");
    EXPECT_EQ(door.properties.at("Fire rating"), "EI30");
    EXPECT_EQ(door.transform, forge::translation(150, 0, 0));
    // The instance keeps the material id it was written with; the alias is not replaced by
    // hid::wood.
    EXPECT_EQ(parsed_house().root().instances[3].material_id, hid::wood_alias);
}

TEST(House, RidgeEdgeIsSoft) {
    int soft = 0;
    for (const auto& [id, e] : parsed_house().root().edges) soft += e.soft;
    EXPECT_EQ(soft, 1);
}

TEST(House, StyleColoursAreUnpacked) {
    const auto& s = parsed_house().styles;
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].name, "Default Style");
    EXPECT_EQ(s[0].value_4000, (Rgb{0xF0, 0xF0, 0xE6}));
    EXPECT_EQ(s[0].value_4001, (Rgb{0, 0, 0}));
}

TEST(House, ParseReportsLogAndProgressOncePerFiveHundredRecords) {
    const auto bytes = forge::write_skp(house());
    e2e::Reports r;
    (void)e2e::parse(bytes, &r);
    EXPECT_TRUE(
        r.logged(LogLevel::info, "Parsing buffer (" + std::to_string(bytes.size()) + " bytes)"));
    EXPECT_TRUE(r.logged(LogLevel::info, "Parse complete: 3 defs"));
    // F401 holds six top-level records: layers, material ids, three definitions, root.
    ASSERT_EQ(r.progress.size(), 2u);
    // Six records do not reach a second step of five hundred, so there is one report at the first
    // record and one at the last.
    EXPECT_EQ(r.progress[0].stage, ParseStage::tlv_walk);
    EXPECT_EQ(r.progress[0].done, 1u);
    EXPECT_EQ(r.progress[0].total, 6u);
    EXPECT_EQ(r.progress[1].done, 6u);
    EXPECT_EQ(r.progress[1].total, 6u);
}

TEST(House, SkpFileParsesTwiceFromTheSameBytes) {
    const auto file = SkpFile::from_buffer(forge::write_skp(house()));
    const SkpModel a = file.parse({});
    const SkpModel b = file.parse({});
    EXPECT_EQ(a.root().faces.size(), b.root().faces.size());
    EXPECT_EQ(a.definitions.size(), b.definitions.size());
}

TEST(House, CommittedSampleIsTheWritersHouseAndOpensFromDisk) {
    const std::filesystem::path sample = QW_SAMPLES_DIR "/house.skp";
    const auto file = SkpFile::open(sample);
    // Bytes are compared, not models, so a change in the house or in the writer's output fails
    // here until the sample is written again.
    EXPECT_EQ(file.bytes, forge::write_skp(house()))
        << "regenerate samples/house.skp (samples/README.md)";
    const SkpModel m = file.parse({});
    EXPECT_EQ(m.root().instances.size(), 16u);
}

namespace {

// Newell's method: the sums over the edges form a vector normal to the polygon, twice its area
// long, so concave loops in any plane work and either direction gives the same value. The modulo
// joins the last vertex to the first. For the unit square (0,0), (1,0), (1,1), (0,1) at z = 0 only
// the third edge adds to nz, (1 - 0) * (1 + 1) = 2, and the area is 1.
double polygon_area(const FlatMap<std::int64_t, Vertex>& vs,
                    const std::vector<std::int64_t>& loop) {
    double nx = 0, ny = 0, nz = 0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const Vertex& a = vs.at(loop[i]);
        const Vertex& b = vs.at(loop[(i + 1) % loop.size()]);
        nx += (a.y - b.y) * (a.z + b.z);
        ny += (a.z - b.z) * (a.x + b.x);
        nz += (a.x - b.x) * (a.y + b.y);
    }
    return std::sqrt(nx * nx + ny * ny + nz * nz) / 2;
}

// Half the length of the cross product of the two sides leaving a; a triangle with its corners on
// one line gives 0.
double triangle_area(const FlatMap<std::int64_t, Vertex>& vs, const Triangle& t) {
    const Vertex &a = vs.at(t[0]), &b = vs.at(t[1]), &c = vs.at(t[2]);
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double wx = c.x - a.x, wy = c.y - a.y, wz = c.z - a.z;
    const double cx = uy * wz - uz * wy, cy = uz * wx - ux * wz, cz = ux * wy - uy * wx;
    return std::sqrt(cx * cx + cy * cy + cz * cz) / 2;
}

}  // namespace

TEST(House, EveryFaceTriangulatesAndCoversItsAreaExactlyOnce) {
    // The root is kept apart from definitions, so it is added by hand. The pointers stay valid
    // because the parsed house is a static.
    std::vector<const Definition*> defs{&parsed_house().root()};
    for (const auto& [id, d] : parsed_house().definitions) defs.push_back(&d);
    for (const Definition* d : defs) {
        for (const auto& [fid, face] : d->faces) {
            SCOPED_TRACE(d->name + " face " + std::to_string(fid));
            std::vector<std::vector<std::int64_t>> loops;
            std::size_t corners = 0;
            for (const auto& loop : face.loops) {
                auto& ids = loops.emplace_back();
                for (const auto& use : loop) {
                    const Edge& e = d->edges.at(use.edge_id);
                    // A loop lists edges, not corners. Each use gives the vertex it starts from,
                    // v1 when it runs along the edge and v2 when it runs against it; its end comes
                    // from the next use.
                    ids.push_back(use.orientation == 1 ? e.v1_id : e.v2_id);
                }
                corners += ids.size();
            }
            const auto tris = triangulate_face_3d(d->vertices, loops, *face.normal);
            // n corners with h holes split into n + 2h - 2 triangles. The front wall has 8 + 4 + 4
            // = 16 corners and 2 holes: 16 + 4 - 2 = 18.
            EXPECT_EQ(tris.size(), corners + 2 * (loops.size() - 1) - 2);
            double want = polygon_area(d->vertices, loops[0]);
            for (std::size_t h = 1; h < loops.size(); ++h)
                want -= polygon_area(d->vertices, loops[h]);
            double got = 0;
            for (const auto& t : tris) got += triangle_area(d->vertices, t);
            // Triangle areas are unsigned, so overlaps push the sum up and gaps pull it down. The
            // tolerance grows with the face: one millionth of its area.
            EXPECT_NEAR(got, want, 1e-6 * want);
        }
    }
}
