// Benchmark of the conversion core on large generated models (not a test): wall time, peak
// memory, output size and draw calls of one case per process run.
//   ductrel_bench <case> <scale> <out-folder>
// Cases: terrain (one definition of scale x 1,000,000 triangles placed once, baked),
// parts (scale x 1000 definitions of 1000 triangles, each placed once, baked),
// placements (scale x 100,000 placements of 200 definitions, instanced).
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver.h"
#include "log.h"

namespace {

using namespace velmora;

// A w x h grid of quads (2 triangles each) in the z = height plane, edges shared.
Definition grid_definition(std::int64_t id, const std::string& name, int w, int h, double cell,
                           double wave) {
    Definition d;
    d.id = id;
    d.name = name;
    d.guid = "{" + std::to_string(id) + "}";
    // Vertex ids start at 1 and run row by row, w + 1 to a row. For w = 5, h = 4 the corners (0,
    // 0) and (5, 4) get ids 1 and 30.
    auto vid = [&](int x, int y) { return static_cast<std::int64_t>(y) * (w + 1) + x + 1; };
    for (int y = 0; y <= h; ++y) {
        for (int x = 0; x <= w; ++x) {
            double z = wave * std::sin(x * 0.1) * std::cos(y * 0.1);
            d.vertices[vid(x, y)] = Vertex{vid(x, y), x * cell, y * cell, z};
        }
    }
    // Vertices, horizontal edges, vertical edges and faces take consecutive id ranges, so no id is
    // used twice within a definition. For w = 5, h = 4: vertices 1 to 30, horizontal edges 31 to
    // 55, vertical edges 56 to 79, faces 80 to 99.
    std::int64_t next = static_cast<std::int64_t>(w + 1) * (h + 1) + 1;
    // Horizontal edge (x, y)-(x+1, y) and vertical edge (x, y)-(x, y+1).
    std::int64_t hbase = next, vbase = hbase + static_cast<std::int64_t>(w) * (h + 1);
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x < w; ++x) {
            std::int64_t e = hbase + static_cast<std::int64_t>(y) * w + x;
            d.edges[e] = Edge{e, vid(x, y), vid(x + 1, y), false, false, false};
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x <= w; ++x) {
            std::int64_t e = vbase + static_cast<std::int64_t>(y) * (w + 1) + x;
            d.edges[e] = Edge{e, vid(x, y), vid(x, y + 1), false, false, false};
        }
    std::int64_t fbase = vbase + static_cast<std::int64_t>(h) * (w + 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Face f;
            f.id = fbase + static_cast<std::int64_t>(y) * w + x;
            std::int64_t bottom = hbase + static_cast<std::int64_t>(y) * w + x;
            std::int64_t top = hbase + static_cast<std::int64_t>(y + 1) * w + x;
            std::int64_t left = vbase + static_cast<std::int64_t>(y) * (w + 1) + x;
            // The right side is the next column's left edge, hence left + 1. The second number is
            // 1 where the loop follows the edge from start to end and 0 where it runs back. The
            // four steps close the quad counterclockwise seen from +z, which agrees with the
            // normal below.
            f.loops.push_back({{bottom, 1}, {left + 1, 1}, {top, 0}, {left, 0}});
            f.normal = std::array<double, 3>{0, 0, 1};
            // Materials change in blocks of 16 x 16 quads and stay within ids 1 to 4, the ones
            // make_model registers. Quad (20, 40) gets 1 + (1 + 2) % 4 = 4; a 5 x 4 fixture lies
            // inside one block and uses material 1 alone.
            f.front_material = 1 + (x / 16 + y / 16) % 4;
            d.faces[f.id] = std::move(f);
        }
    }
    return d;
}

std::vector<double> placed(double turn_deg, double tx, double ty) {
    // A turn about z in the first nine numbers, then the translation, then a 1. The determinant is
    // cos² + sin² = 1, so no placement is mirrored or scaled.
    double a = turn_deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    return {c, -s, 0, s, c, 0, 0, 0, 1, tx, ty, 0, 1};
}

SkpModel make_model(const std::string& which, int scale) {
    SkpModel m;
    const char* names[] = {"Concrete", "Timber", "Steel", "Glass"};
    for (int i = 0; i < 4; ++i) {
        Material mat;
        mat.name = names[i];
        mat.color = {static_cast<std::uint8_t>(60 * i + 40), 120, 160, 255};
        mat.id = i + 1;
        m.materials.push_back(mat);
        // Taken after the push_back, so size() - 1 is the entry just added: ids 1 to 4 map to
        // positions 0 to 3.
        m.material_index[i + 1] = m.materials.size() - 1;
    }
    m.layers = {{"Layer0", {0, 0, 0}, false}};
    if (which == "terrain") {
        // 1000 x 500 quads = 1,000,000 triangles per unit of scale.
        m.definitions[1] = grid_definition(1, "Terrain", 1000, 500 * scale, 10, 30);
        Instance ins;
        ins.definition_id = 1;
        ins.name = "Terrain";
        ins.transform = placed(0, 0, 0);
        m.root().instances.push_back(ins);
    } else if (which == "parts") {
        int defs = 1000 * scale;
        for (int d = 0; d < defs; ++d) {
            // 25 x 20 quads make the 1000 triangles of one part.
            m.definitions[d + 1] =
                grid_definition(d + 1, "Part " + std::to_string(d), 25, 20, 1, 2);
            Instance ins;
            ins.definition_id = d + 1;
            // Forty parts to a row, 30 apart, each turned one degree further. Part 85 is turned 85
            // degrees and lands at (150, 60).
            ins.transform = placed(d % 360, (d % 40) * 30.0, (d / 40) * 30.0);
            m.root().instances.push_back(ins);
        }
    } else if (which == "placements") {
        const int defs = 200;
        for (int d = 0; d < defs; ++d)
            m.definitions[d + 1] =
                grid_definition(d + 1, "Fixture " + std::to_string(d), 5, 4, 2, 1);
        int count = 100000 * scale;
        for (int i = 0; i < count; ++i) {
            Instance ins;
            // Round robin over the definitions, so each gets 500 placements per unit of scale.
            ins.definition_id = 1 + i % defs;
            // Rows of 400, 15 apart. Placement 1000 is turned 7000 % 360 = 160 degrees and lands
            // at (3000, 30).
            ins.transform = placed((i * 7) % 360, (i % 400) * 15.0, (i / 400) * 15.0);
            m.root().instances.push_back(ins);
        }
    }
    return m;
}

long peak_rss_kb() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    // Linux reports this in kilobytes. It is the high-water mark of the whole process, so it never
    // falls, which is why each run measures one case.
    return ru.ru_maxrss;
}

// User plus system time of the process: on a loaded machine the wall time says little.
double cpu_seconds() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

long current_rss_kb() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    // The second field of statm is the resident size in pages; a 4096-byte page counts as 4 kB. If
    // the file can't be read the result is 0.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ductrel_bench terrain|parts|placements scale out-folder\n");
        return 2;
    }
    std::string which = argv[1];
    int scale = std::atoi(argv[2]);
    std::filesystem::path dir = argv[3];
    std::filesystem::create_directories(dir);

    SkpModel model = make_model(which, scale < 1 ? 1 : scale);
    // Read once the model is built and before conversion, so that the peak minus this value gives
    // the converter's share.
    long model_kb = current_rss_kb();

    reset_settings();
    g_quiet = std::getenv("BENCH_VERBOSE") == nullptr;
    RunArgs args;
    args.output = dir / (which + "-" + std::to_string(scale) + ".glb");
    args.index = default_index_path(args.output);
    // Terrain and parts place each definition once, below this threshold, and are baked; fixtures
    // have at least 500 placements each and are instanced.
    args.batch_threshold = 8;

    auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = cpu_seconds();
    Conversion c = convert_model(model, args.batch_threshold);
    write_outputs(args, c);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    // Taken before the index file is read back, which would otherwise count towards the peak.
    long peak_kb = peak_rss_kb();

    std::uint64_t glb_bytes = std::filesystem::file_size(args.output);
    std::uint64_t tris = 0;
    // Output triangles: instanced ones count once per instance, as the GPU draws them.
    std::ifstream idx(args.index);
    std::string text((std::istreambuf_iterator<char>(idx)), {});
    auto count_of = [&](const char* key) {
        // Both quotes are part of the search, so "instanced" does not match a longer key that
        // starts the same. The + 3 skips the two quotes and the colon; a missing key counts as 0.
        std::size_t at = text.find(std::string("\"") + key + "\":");
        return at == std::string::npos ? 0ull : std::stoull(text.substr(at + std::strlen(key) + 3));
    };
    std::uint64_t baked_tris = count_of("bakedTriangles");
    std::uint64_t instanced = count_of("instanced");
    tris = baked_tris;
    if (which == "placements") tris = baked_tris + instanced * 40;  // 5 x 4 quads per fixture
    // Memory figures divide kilobytes by 1024, while the GLB size is in units of 1e6 bytes. The
    // converter/GLB ratio therefore goes back to bytes on both sides.
    std::printf(
        "%-10s scale %d: %10llu output triangles, %7llu placements, %7.3f s (cpu %.3f s), "
        "%6.2f M tris/s, "
        "peak %7.1f MB (model %6.1f MB, converter %6.1f MB), GLB %7.1f MB, converter/GLB %.2f, "
        "draw calls %llu\n",
        which.c_str(), scale, static_cast<unsigned long long>(tris),
        static_cast<unsigned long long>(c.placements), seconds, cpu, tris / seconds / 1e6,
        peak_kb / 1024.0, model_kb / 1024.0, (peak_kb - model_kb) / 1024.0, glb_bytes / 1e6,
        (peak_kb - model_kb) * 1024.0 / static_cast<double>(glb_bytes),
        static_cast<unsigned long long>(c.drawCalls));
    // BENCH_KEEP leaves the outputs in place, to compare them across builds.
    if (std::getenv("BENCH_KEEP") == nullptr) {
        std::filesystem::remove(args.output);
        std::filesystem::remove(args.index);
    }
    return 0;
}
