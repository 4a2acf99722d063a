// The walk over the records of "model.dat" into the raw records.
#pragma once

#include "velmora/errors.h"
#include "velmora/raw.h"

namespace velmora::detail {

// Runs the collectors over every top-level record (after the single-F401-wrapper rule),
// reporting tlv_walk progress. A failure inside a record becomes SkpParseError
// "Failed while processing top-level record" with its position and the cause nested.
void walk_model_dat(const Bytes& model, RawParsed& raw, const ParseOptions& options);

}  // namespace velmora::detail
