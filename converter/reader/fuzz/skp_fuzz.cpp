// Whole .skp files from bytes: header, container, every entry, model building.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "velmora/skp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmora::ParseOptions options;
    // Callbacks set, so the message and progress paths run too.
    std::size_t seen = 0;
    options.log = [&seen](velmora::LogLevel, std::string_view m) { seen += m.size(); };
    options.progress = [&seen](const velmora::ParseProgress& p) { seen += p.done; };
    try {
        (void)velmora::SkpFile::from_buffer(std::vector<std::uint8_t>(data, data + size))
            .parse(options);
    } catch (const std::exception&) {
        // Refusals are expected; only crashes, leaks, hangs and undefined behaviour are faults.
    }
    return 0;
}
