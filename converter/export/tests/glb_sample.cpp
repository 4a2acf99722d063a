// Writes sample GLB files for the external glTF validator test: glb_sample OUT_DIR.
#include <filesystem>
#include <iostream>

#include "velmora/glb_export.h"
#include "glb_samples.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: glb_sample OUT_DIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    try {
        for (const auto& [name, scene] : velmora::testing::glb_sample_scenes())
            velmora::export_glb(scene, dir / (name + ".glb"));
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
