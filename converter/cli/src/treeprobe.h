// The --treeprobe report: counts about depth, naming, properties, GUIDs, branches and
// heights of the instance tree.
#pragma once

#include <string>
#include <vector>

#include "walk.h"

namespace velmora {

// The report's lines, each starting with "[treeprobe] ", in print order. Reads the model,
// w.hiddenLayers and w.options (keepHidden, and the ceilings: throws WalkLimitError past
// them). Iterative; creates no slot, placement or node.
std::vector<std::string> tree_probe_report(const Walk& w);

// Prints tree_probe_report through w.log.line.
void run_tree_probe(const Walk& w);

}  // namespace velmora
