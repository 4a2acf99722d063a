// The file-level entry points of scene building; kept apart so that code building scenes from
// raw records alone does not pull in the container reader.
#include "velmora/scene_build.h"
#include "velmora/skp.h"

namespace velmora {

Scene build_scene(std::vector<std::uint8_t> bytes, const ParseOptions& options) {
    RawParsed raw = full_parse(bytes, options);
    bytes.clear();
    bytes.shrink_to_fit();
    return build_scene_raw(std::move(raw), options);
}

Scene SkpFile::build_scene(const ParseOptions& options) const {
    return velmora::build_scene(bytes, options);
}

}  // namespace velmora
