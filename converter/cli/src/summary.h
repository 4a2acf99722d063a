// The run's model summary lines: counts, transparency diagnostics and texture tile sizes.
#pragma once

#include "velmora/model.h"

namespace velmora {

// Lines "parsed: ...", "materials: ...", and the "[diag]" transparency block.
void log_model_summary(const SkpModel& model);

// "tile sample: ..." for the first 15 textured materials and the "tile sizes: ..." line.
void log_tile_stats(const SkpModel& model);

}  // namespace velmora
