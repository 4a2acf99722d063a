// Writes the sample building scene in every format into one folder, for the checks that read
// the files back with outside readers (assimp, web-ifc, a JSON parser).
#include <cstdio>
#include <exception>
#include <filesystem>

#include "sample_scenes.h"
#include "velmora/export_ifc.h"
#include "velmora/export_json.h"
#include "velmora/export_obj.h"
#include "velmora/export_ply.h"
#include "velmora/export_stl.h"

int main(int argc, char** argv) {
    // Wrong usage exits with 2, a failed export with 1 and success with 0, so a calling script can
    // tell them apart.
    if (argc != 2) {
        std::fprintf(stderr, "usage: export_samples <folder>\n");
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        const velmora::Scene scene = velmora::samples::building();
        velmora::export_obj(scene, dir / "building.obj", true);
        velmora::export_ply(scene, dir / "building_ascii.ply", false);
        velmora::export_ply(scene, dir / "building_binary.ply", true);
        velmora::export_stl(scene, dir / "building_ascii.stl", false, 1000.0f);
        velmora::export_stl(scene, dir / "building_binary.stl", true, 1000.0f);
        velmora::export_ifc(scene, dir / "building.ifc", 1000.0, "IFC4");

        velmora::SkpModel model;
        model.units = "Inches";
        // These coordinates strain number output: a very large value, a negative zero, and 0.1,
        // which has no exact binary form.
        model.root().vertices[1] = velmora::Vertex{1, 0.0, 0.5, 1e300};
        model.root().vertices[2] = velmora::Vertex{2, -0.0, 25.4, 0.1};
        velmora::Instance named;
        // The tab and the quotes must be escaped in JSON, while the last two bytes are one UTF-8
        // character that must survive as such.
        named.name = "Tab\there \"quoted\" \xc3\xa9";
        named.definition_id = 7;
        named.transform = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
        model.root().instances.push_back(named);
        // The id matches the definition_id of the instance above, so the reference resolves. The
        // control character in the name below needs a JSON escape.
        model.definitions[7].id = 7;
        model.definitions[7].name = "Door\x01";
        model.layers.push_back(velmora::Layer{"Layer0", {0, 0, 0}, false});
        // The same model and scene are written twice, differing only in the last argument, 2 here
        // and 0 for the compact file.
        velmora::export_json(model, dir / "building.json", &scene, 2);
        velmora::export_json(model, dir / "building_compact.json", &scene, 0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export_samples: %s\n", e.what());
        return 1;
    }
    return 0;
}
