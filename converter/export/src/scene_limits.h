// Ceilings of one scene build; the public entry point uses the defaults of scene_build.h.
#pragma once

#include <cstdint>

#include "velmora/scene_build.h"

namespace velmora {

struct SceneLimits {
    std::size_t max_depth = kMaxSceneDepth;
    std::uint64_t max_nodes = kMaxSceneNodes;
    std::uint64_t max_vertices = kMaxSceneVertices;
};

Scene build_scene_raw_limited(const RawParsed& raw, const ParseOptions& options,
                              const SceneLimits& limits);

}  // namespace velmora
