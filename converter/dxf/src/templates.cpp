#include "templates.h"

#include <cstddef>
#include <string_view>

namespace velmora {
namespace embedded {
// Written by the embed_template build step from converter/dxf/templates/*.txt.
extern const char kHeaderStaticABytes[];
extern const std::size_t kHeaderStaticASize;
extern const char kHeaderStaticBBytes[];
extern const std::size_t kHeaderStaticBSize;
extern const char kHeaderStaticCBytes[];
extern const std::size_t kHeaderStaticCSize;
extern const char kObjectsStaticBytes[];
extern const std::size_t kObjectsStaticSize;
}  // namespace embedded

namespace {

// The build step guarantees LF-terminated lines, so every '\n' ends exactly one line.
std::vector<std::string> split_lines(const char* bytes, std::size_t size) {
    std::vector<std::string> lines;
    std::string_view text(bytes, size);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

// Defined in this order in one unit, so they are built A, B, C, objects and destroyed in
// reverse; the byte arrays they read are constant-initialised and exist before any of them.
const std::vector<std::string> kHeaderStaticA =
    split_lines(embedded::kHeaderStaticABytes, embedded::kHeaderStaticASize);
const std::vector<std::string> kHeaderStaticB =
    split_lines(embedded::kHeaderStaticBBytes, embedded::kHeaderStaticBSize);
const std::vector<std::string> kHeaderStaticC =
    split_lines(embedded::kHeaderStaticCBytes, embedded::kHeaderStaticCSize);
const std::vector<std::string> kObjectsStatic =
    split_lines(embedded::kObjectsStaticBytes, embedded::kObjectsStaticSize);

}  // namespace velmora
