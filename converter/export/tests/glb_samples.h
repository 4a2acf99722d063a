// Scenes the format tests share: hand-filled ones and ones built from raw-record fixtures.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "velmora/scene.h"

namespace velmora::testing {

std::vector<std::pair<std::string, Scene>> glb_sample_scenes();

}  // namespace velmora::testing
