// Internal: one raw definition -> model definition (used for every definition and the root).
#pragma once

#include <cstdint>

#include "velmora/errors.h"
#include "velmora/model.h"
#include "velmora/raw.h"

namespace velmora {

Definition definition(std::int64_t id, RawDefinition&& raw);

// Moves a raw instance's fields into `out` (both roads: from raw records and in place).
void take_instance(Instance& out, RawInstance&& ri);
// Moves a raw face's fields other than its loops into `out`, with its id (both roads; each
// builds the loops its own way).
void take_face(Face& out, std::int64_t id, RawFace&& f);

// build_model for a model whose definitions and root were built in place from the bytes
// (detail::walk_model_dat into the model): version, units, the layer texts of instances,
// layers, materials and styles come from raw, spent afterwards.
SkpModel build_model(RawParsed&& raw, SkpModel&& model, const ParseOptions& options);

}  // namespace velmora
