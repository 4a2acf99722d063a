/*
 * Pins down the JSON document made from a model and an optional scene. Most tests build small
 * models by hand, convert them with to_json and compare the compact text, where key order and
 * number format count as well. The model supplies the root, definitions, layers and materials,
 * while the scene supplies the mesh index and the hierarchy. The last tests write to disk and
 * expect the same text that the in-memory conversion gives.
 */
#include "velmora/export_json.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

#include "scratch.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using scratch::read_file;

// The prefix keeps these folders apart from those of other suites that use the same scratch
// helper.
fs::path fresh_dir(const std::string& name) {
    return scratch::fresh_dir("json_" + name);
}

// A default model already owns this root, so it is written as an object with zero counts and not
// as null. The adjoining literals join without a space, as compact output requires.
const std::string kEmptyRoot =
    R"({"id":0,"guid":"ROOT","name":"ROOT_MODEL","vertex_count":0,"edge_count":0,"face_count":0,)"
    R"("vertices":[],"edges":[],"faces":[],"instances":[]})";

TEST(JsonExport, EmptyModelWithoutSceneHasZeroCountsEmptyContainersAndNullHierarchy) {
    SkpModel model;
    // A missing scene makes the hierarchy null, but the mesh index stays an empty object. An unset
    // version reads "unknown", whereas unset units are null.
    EXPECT_EQ(to_json_string(to_json(model, nullptr), 0),
              R"({"format_version":"1.0","sketchup_version":"unknown","units":null,)"
              R"("total_definitions":0,"total_layers":0,"total_meshes":0,"root":)" +
                  kEmptyRoot +
                  R"(,"definitions":{},"layers":[],"materials":[],"mesh_index":{},)"
                  R"("scene_hierarchy":null})");
}

TEST(JsonExport, DefinitionsAreKeyedByIdInNumericOrder) {
    SkpModel model;
    // The ids are chosen so that numeric and text order differ: as text, "10" would come before
    // "2". They are also inserted out of order.
    for (std::int64_t id : {10, 2, -1}) {
        Definition d;
        d.id = id;
        d.name = "d" + std::to_string(id);
        model.definitions[id] = d;
    }
    const JsonValue doc = to_json(model, nullptr);
    const auto& defs = doc.find("definitions")->as_object();
    ASSERT_EQ(defs.size(), 3u);
    EXPECT_EQ(defs[0].first, "-1");
    EXPECT_EQ(defs[1].first, "2");
    EXPECT_EQ(defs[2].first, "10");
    EXPECT_EQ(defs[2].second.find("name")->as_string(), "d10");
    // The root is not counted as a definition.
    EXPECT_EQ(doc.find("total_definitions")->as_int(), 3);
}

TEST(JsonExport, TopologyRecordsAreWrittenAsStored) {
    SkpModel model;
    model.version = "23.0";
    model.units = "Inches";
    Definition& root = model.root();
    root.vertices[5] = Vertex{7, 1.5, -2.0, 0.25};  // the record's own id is written
    root.edges[3] = Edge{3, 5, 6};
    Face with;
    with.id = 9;
    // The second loop has no edges and must still appear as [], so that loop positions are kept.
    with.loops = {{CoEdge{3, 1}, CoEdge{4, 0}}, {}};
    with.normal = std::array<double, 3>{0.0, 0.0, 1.0};
    root.faces[9] = with;
    // No loops and no normal: the first is written as an empty list, the second as null.
    Face bare;
    bare.id = 11;
    root.faces[11] = bare;
    Instance placed;
    placed.name = "Door";
    placed.definition_id = 42;
    placed.guid = "abc";
    placed.transform = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 20, 30, 1};
    // Left at its defaults to show that an absent definition becomes a null ref_idx and an absent
    // transform an empty matrix, not an identity.
    Instance loose;
    root.instances = {placed, loose};
    model.layers.push_back(Layer{"Walls", {255, 128, 0}, true});
    Material m;
    m.name = "Glass";
    m.color = {10, 20, 30, 128};
    // Transparency is derived from this value, 1 - 0.25 = 0.75. The colour's own alpha of 128 is
    // written separately and does not affect it.
    m.opacity = 0.25;
    model.materials.push_back(m);

    EXPECT_EQ(
        to_json_string(to_json(model, nullptr), 0),
        R"({"format_version":"1.0","sketchup_version":"23.0","units":"Inches",)"
        R"("total_definitions":0,"total_layers":1,"total_meshes":0,)"
        R"("root":{"id":0,"guid":"ROOT","name":"ROOT_MODEL","vertex_count":1,"edge_count":1,)"
        R"("face_count":2,"vertices":[{"id":7,"x":1.5,"y":-2,"z":0.25}],)"
        R"("edges":[{"id":3,"v1_id":5,"v2_id":6}],)"
        R"("faces":[{"id":9,"loops":[[{"edge_id":3,"orientation":1},{"edge_id":4,"orientation":0}],[]],)"
        R"("normal":[0,0,1]},{"id":11,"loops":[],"normal":null}],)"
        R"("instances":[{"name":"Door","ref_idx":42,"guid":"abc","matrix":[1,0,0,0,1,0,0,0,1,10,20,30,1]},)"
        R"({"name":"","ref_idx":null,"guid":"","matrix":[]}]},)"
        R"("definitions":{},"layers":[{"name":"Walls","color":{"r":255,"g":128,"b":0},"hidden":true}],)"
        R"("materials":[{"name":"Glass","color":{"r":10,"g":20,"b":30,"a":128},"transparency":0.75}],)"
        R"("mesh_index":{},"scene_hierarchy":null})");
}

TEST(JsonExport, NonFiniteModelValuesBecomeNull) {
    SkpModel model;
    // JSON has no notation for NaN or infinity. Null keeps the document parseable and leaves the
    // finite z beside them unchanged.
    model.root().vertices[1] = Vertex{1, std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(), 0.0};
    const std::string text = to_json_string(to_json(model, nullptr), 0);
    EXPECT_NE(text.find(R"({"id":1,"x":null,"y":null,"z":0})"), std::string::npos) << text;
}

// A three-level tree with two index entries, shared by the scene and export tests. Both the
// properties and the mesh names are given in an order that differs from byte order, so the
// expected text shows the sorting.
Scene nested_scene() {
    Scene s;
    s.root.name = "ROOT";
    s.root.definition_name = "ROOT_MODEL";
    s.root.layer = "Layer0";
    InstanceNode door{"Door", "DoorDef", "Doors", {1, 2, 3}, {{"b", "2"}, {"B", "1"}}, {}};
    InstanceNode handle{"", "Handle", "Doors", {4, 5, 6}, {}, {}};
    // The handle has to be added before the door goes into the root, because push_back stores a
    // copy and later changes to door would not reach the tree.
    door.children.push_back(handle);
    s.root.children.push_back(door);
    MeshMetadata m{"Door", "DoorDef", "Doors", {1, 2, 3}, {}, "ROOT / Door"};
    s.mesh_index["mesh_1_x"] = m;
    s.mesh_index["Mesh_0_y"] = MeshMetadata{"ROOT", "ROOT_MODEL", "Layer0", {0, 0, 0}, {}, "ROOT"};
    return s;
}

TEST(JsonExport, SceneAddsMeshIndexInByteOrderAndTheWholeHierarchy) {
    SkpModel model;
    const Scene scene = nested_scene();
    const JsonValue doc = to_json(model, &scene);
    EXPECT_EQ(doc.find("total_meshes")->as_int(), 2);
    // Upper-case M sorts before lower-case m in byte order, so Mesh_0_y comes first although it
    // was inserted second. The total counts these index entries.
    EXPECT_EQ(to_json_string(*doc.find("mesh_index"), 0),
              R"({"Mesh_0_y":{"name":"ROOT","definition_name":"ROOT_MODEL","layer":"Layer0",)"
              R"("position_mm":[0,0,0],"properties":{},"path":"ROOT"},)"
              R"("mesh_1_x":{"name":"Door","definition_name":"DoorDef","layer":"Doors",)"
              R"("position_mm":[1,2,3],"properties":{},"path":"ROOT / Door"}})");
    // Nodes carry children but no path; the path appears in the mesh index alone. The unnamed
    // handle is kept with an empty name.
    EXPECT_EQ(to_json_string(*doc.find("scene_hierarchy"), 0),
              R"({"name":"ROOT","definition_name":"ROOT_MODEL","layer":"Layer0",)"
              R"("position_mm":[0,0,0],"properties":{},"children":[)"
              R"({"name":"Door","definition_name":"DoorDef","layer":"Doors","position_mm":[1,2,3],)"
              R"("properties":{"B":"1","b":"2"},"children":[)"
              R"({"name":"","definition_name":"Handle","layer":"Doors","position_mm":[4,5,6],)"
              R"("properties":{},"children":[]}]}]})");
}

TEST(JsonExport, EmptySceneStillWritesTheRootNode) {
    SkpModel model;
    Scene scene;
    // Passing an empty scene differs from passing none: the hierarchy becomes a node with empty
    // fields instead of null.
    const JsonValue doc = to_json(model, &scene);
    EXPECT_EQ(doc.find("total_meshes")->as_int(), 0);
    EXPECT_EQ(to_json_string(*doc.find("mesh_index"), 0), "{}");
    EXPECT_EQ(to_json_string(*doc.find("scene_hierarchy"), 0),
              R"({"name":"","definition_name":"","layer":"","position_mm":[0,0,0],)"
              R"("properties":{},"children":[]})");
}

TEST(JsonExport, DeepHierarchyIsBuiltWithoutRecursion) {
    SkpModel model;
    Scene scene;
    InstanceNode* node = &scene.root;
    for (int k = 0; k < 300; ++k) {
        node->children.emplace_back();
        // The pointer stays valid because each children list receives a single element, and the
        // next addition goes into that element's own list.
        node = &node->children.back();
    }
    node->name = "leaf";
    const std::string text = to_json_string(to_json(model, &scene), 0);
    // The name sits 300 levels below the root, so finding it shows that the conversion and the
    // text writer both reached the bottom.
    EXPECT_NE(text.find(R"("name":"leaf")"), std::string::npos);
}

TEST(JsonExport, ExportWritesTheTextUnchangedAndCompactFilesAreOneLine) {
    const fs::path dir = fresh_dir("write");
    SkpModel model;
    const Scene scene = nested_scene();
    export_json(model, dir / "a.json", &scene, 0);
    const std::string compact = read_file(dir / "a.json");
    EXPECT_EQ(compact, to_json_string(to_json(model, &scene), 0));
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    // Writing to the same path again also checks that the earlier content is replaced.
    export_json(model, dir / "a.json", &scene, 2);
    const std::string indented = read_file(dir / "a.json");
    EXPECT_EQ(indented, to_json_string(to_json(model, &scene), 2));
    // No line end is added after the closing brace, even in indented output.
    EXPECT_NE(indented.back(), '\n');
    fs::remove_all(dir);
}

TEST(JsonExport, MissingFolderIsAnOpenErrorNamingThePath) {
    const fs::path dir = fresh_dir("missing");
    // Two levels are missing. The exporter reports this as an open error and leaves the folders
    // uncreated, unlike the OBJ and IFC exporters, which create theirs.
    const fs::path target = dir / "no" / "such" / "a.json";
    SkpModel model;
    try {
        export_json(model, target, nullptr, 0);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // Compares the start of the message, so a system reason may follow the path.
        EXPECT_EQ(std::string(e.what()).rfind(
                      "failed to open output path for JSON export: " + target.string(), 0),
                  0u)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(dir / "no"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora
