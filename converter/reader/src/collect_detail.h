// Pieces of the collectors that the streaming walk of "model.dat" reuses.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "velmora/raw.h"
#include "velmora/tlv.h"

namespace velmora::detail {

using DefinitionSink = std::function<void(std::int64_t, RawDefinition&&)>;

// collect_definitions, handing each finished definition to sink in pre-order.
void collect_definitions_to(const std::vector<TlvNode>& nodes, const DefinitionSink& sink);

// Applies one direct child of a definition record (tag, payload in [begin, begin+len) of buf).
void apply_definition_child(RawDefinition& def, std::uint16_t tag, const Bytes& buf,
                            std::uint64_t begin, std::uint64_t len);

}  // namespace velmora::detail
