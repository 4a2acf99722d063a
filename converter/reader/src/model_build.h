// Internal: one raw definition -> model definition (used for every definition and the root).
#pragma once

#include <cstdint>

#include "velmora/model.h"
#include "velmora/raw.h"

namespace velmora {

Definition definition(std::int64_t id, RawDefinition&& raw);

}  // namespace velmora
