// The walk over the records of "model.dat" into the raw records, or straight into the model.
#pragma once

#include <cstdint>
#include <functional>

#include "tlv_detail.h"
#include "velmora/errors.h"
#include "velmora/model.h"
#include "velmora/raw.h"

namespace velmora::detail {

// Told the offset below which the walk will not read "model.dat" again, as it passes it.
using ReleaseBelow = std::function<void(std::uint64_t)>;

// Runs the collectors over every top-level record (after the single-F401-wrapper rule),
// reporting tlv_walk progress. A failure inside a record becomes SkpParseError
// "Failed while processing top-level record" with its position and the cause nested.
// Layer names, material ids and definitions land in raw.
void walk_model_dat(View model, RawParsed& raw, const ParseOptions& options,
                    const ReleaseBelow& release = {});

// The same walk, building the definitions and the root's geometry as model records in
// `model` (what build_model would make of them); layer names and material ids land in raw.
// Layer texts of instances are left as read.
void walk_model_dat(View model, RawParsed& raw, SkpModel& out, const ParseOptions& options,
                    const ReleaseBelow& release = {});

}  // namespace velmora::detail
