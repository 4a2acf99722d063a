// Writes the sample GLB and index files that the glTF validator and three.js check.
#include <cstdio>
#include <filesystem>
#include <functional>

#include "driver.h"
#include "log.h"
#include "model_builder.h"

namespace {

using namespace velmora;

// One row of the sample table. Holding the model as a std::function lets plain builder functions
// and the lambda around grid_model sit side by side, and each model is built only when its row is
// reached.
struct Sample {
    const char* name;
    std::function<SkpModel()> model;
    std::int32_t threshold;
    bool edges, textures;
};

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage; 1 means a sample failed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: ductrel_samples out-folder\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    // Missing parent folders are made too, and a folder that already exists is no error.
    std::filesystem::create_directories(dir);
    const Sample samples[] = {
        {"empty", test::empty_model, 8, false, false},
        {"empty_edges_textures", test::empty_model, 8, true, true},
        {"instanced", test::furniture_model, 2, false, false},
        {"batched", test::furniture_model, 1000, false, false},
        {"edges", test::furniture_model, 2, true, false},
        {"edges_all_instanced", [] { return test::grid_model(10, 5); }, 2, true, false},
        {"textured", test::textured_model, 2, false, true},
        {"textured_batched", test::textured_model, 1000, true, true},
        {"threshold0", test::furniture_model, 0, true, false},
        {"hostile", test::hostile_model, 2, true, true},
        {"hostile_baked", test::hostile_model, 1000, true, false},
    };
    for (const Sample& s : samples) {
        // The options are globals shared by all samples, so they are reset first and then set from
        // this row; nothing may carry over from the sample before.
        reset_settings();
        g_quiet = true;
        g_edges = s.edges;
        g_embed_textures = s.textures;
        RunArgs args;
        args.output = dir / (std::string(s.name) + ".glb");
        args.index = default_index_path(args.output);
        // The first failure ends the run with the sample's name on stderr, leaving files of
        // earlier samples in place.
        try {
            SkpModel model = s.model();
            Conversion c = convert_model(model, s.threshold);
            write_outputs(args, c);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", s.name, e.what());
            return 1;
        }
    }
    return 0;
}
