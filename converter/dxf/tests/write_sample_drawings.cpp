// Writes the drawings that the ezdxf check reads back into the folder given as argument.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "sample_scenes.h"
#include "velmora/dxf.h"

// Exits with 2 on a wrong argument count, 1 when an export throws and 0 on success. The first
// exception skips the remaining drawings, while those already written stay in the folder.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_sample_drawings <folder>\n");
        return 2;
    }
    namespace t = velmora::testing;
    const std::filesystem::path dir = argv[1];
    try {
        velmora::export_dxf(velmora::Scene{}, dir / "empty.dxf", 1.0, "");
        velmora::export_dxf(t::square_scene(), dir / "square_faces.dxf", 1.0, "");
        velmora::export_dxf(t::square_scene(), dir / "square_polyface.dxf", 1.0, "polyface");
        velmora::export_dxf(t::layered_scene(), dir / "layers_faces.dxf", 2.0, "");
        velmora::export_dxf(t::layered_scene(), dir / "layers_polyface.dxf", 2.0, "polyface");
        velmora::export_dxf(t::unicode_scene(), dir / "unicode.dxf", 1.0, "");
        velmora::export_dxf(t::bad_index_scene(), dir / "bad_index.dxf", 1.0, "");
        // 16500 quads need 2 * 16501 = 33002 vertices and 33000 triangles, both above 32767, the
        // largest signed 16-bit count.
        velmora::export_dxf(t::strip_scene(16500), dir / "strip_polyface.dxf", 1.0, "polyface");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "write_sample_drawings: %s\n", e.what());
        return 1;
    }
    return 0;
}
