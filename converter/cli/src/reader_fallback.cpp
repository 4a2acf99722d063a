// Stand-ins for reader entry points until the reader library provides them; weak, so the
// reader's own definitions win as soon as they are linked.
#include <stdexcept>

#include "velmora/skp.h"

namespace velmora {

__attribute__((weak)) SkpFile SkpFile::open(const std::filesystem::path&) {
    throw std::runtime_error("reader not built");
}

__attribute__((weak)) SkpModel SkpFile::parse(const ParseOptions&) const { throw std::runtime_error("reader not built"); }

}  // namespace velmora
