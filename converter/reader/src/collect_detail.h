// Pieces of the collectors that the streaming walk of "model.dat" reuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "velmora/raw.h"
#include "tlv.h"

namespace velmora::detail {

using DefinitionSink = std::function<void(std::int64_t, RawDefinition&&)>;

// Deepest nesting of definitions inside definitions. Each one's geometry is also collected
// into every enclosing one, so the bound caps how much a small file can make us hold.
inline constexpr std::size_t kMaxDefinitionNesting = 16;

[[noreturn]] void throw_definition_nesting();

// collect_definitions, handing each finished definition to sink in pre-order; `enclosing`
// definitions are already open around the nodes.
void collect_definitions_to(const std::vector<TlvNode>& nodes, const DefinitionSink& sink,
                            std::size_t enclosing = 0);


}  // namespace velmora::detail
