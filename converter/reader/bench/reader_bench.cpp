// Parse time and peak memory of the reader on one file (run once per size, in its own
// process, because peak RSS only grows). Prints one line of key=value pairs.
#include <sys/resource.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <vector>

#include "velmora/skp.h"

namespace {

// The figure is a high-water mark for the whole process and never falls, so two readings show only
// how far the peak rose between them. The zeroed struct makes a failed call read as 0.
long peak_rss_kib() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;  // KiB on Linux
}

// Inflated size of "model.dat", from the ZIP directory (nothing is extracted).
std::uint64_t model_dat_size(const std::vector<std::uint8_t>& bytes) {
    // Skips whatever precedes the first local-header signature, looking only near the start.
    // Testing p + 4 against the size keeps the four reads in range and the later subtraction from
    // wrapping.
    std::size_t p = 0;
    while (p + 4 <= bytes.size() && p < 4096 &&
           !(bytes[p] == 'P' && bytes[p + 1] == 'K' && bytes[p + 2] == 3 && bytes[p + 3] == 4)) {
        ++p;
    }
    zip_error_t err;
    zip_error_init(&err);
    // The 0 leaves the buffer owned by the caller, so bytes must outlive the archive handle.
    zip_source_t* src = zip_source_buffer_create(bytes.data() + p, bytes.size() - p, 0, &err);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
    zip_error_fini(&err);
    if (!za) {
        // A successful open takes over the source; after a failed one it still has to be freed
        // here.
        if (src) zip_source_free(src);
        return 0;
    }
    zip_stat_t st;
    const std::uint64_t size = zip_stat(za, "model.dat", ZIP_FL_NOCASE, &st) == 0 ? st.size : 0;
    zip_discard(za);
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: reader_bench <file.skp>\n");
        return 2;
    }
    try {
        const velmora::SkpFile file = velmora::SkpFile::open(argv[1]);
        // Runs before the baseline is read, so libzip's own memory is not counted as parse growth.
        // The loaded file bytes are in the baseline too.
        const std::uint64_t inflated = model_dat_size(file.bytes);
        const long before = peak_rss_kib();
        const auto t0 = std::chrono::steady_clock::now();
        const velmora::SkpModel model = file.parse({});
        const auto t1 = std::chrono::steady_clock::now();
        const long peak = peak_rss_kib();
        // The root's faces are added separately from those in the definitions map. Counting
        // happens after both the clock and the peak are read, so it affects neither.
        std::size_t faces = model.root().faces.size();
        for (const auto& [id, d] : model.definitions) faces += d.faces.size();
        const double secs = std::chrono::duration<double>(t1 - t0).count();
        std::printf(
            "file_bytes=%zu model_dat_bytes=%llu faces=%zu parse_s=%.3f rss_before_mib=%.1f "
            "peak_rss_mib=%.1f parse_growth_mib=%.1f peak_over_model_dat=%.2f\n",
            file.bytes.size(), static_cast<unsigned long long>(inflated), faces, secs,
            before / 1024.0, peak / 1024.0, (peak - before) / 1024.0,
            inflated ? peak * 1024.0 / static_cast<double>(inflated) : 0.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reader_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
