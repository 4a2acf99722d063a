#include <stdexcept>

#include "velmora/skp.h"

namespace velmora {

// Old archive-based files are not read yet; the nested cause says so.
RawParsed parse_legacy(const std::vector<std::uint8_t>&, const ParseOptions&) {
    auto cause = std::make_exception_ptr(
        std::runtime_error("old archive-based .skp files are not supported yet"));
    throw SkpParseError("legacy .skp parse failed", ParseStage::legacy_walk, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, cause);
}

}  // namespace velmora
