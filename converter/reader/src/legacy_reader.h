// Turning legacy archive objects into raw geometry. Internal to the reader.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "legacy_archive.h"
#include "velmora/raw.h"

namespace velmora {

// Enters one edge, its two vertices (when the slot table holds them) and its flag bits;
// an edge already in target is left as it is.
void add_edge(GeometryBuilder& target, std::uint64_t slot, const V& edge,
              const std::unordered_map<std::uint64_t, Entry>& objects);
// Edges, faces, instances, section planes, texts and dimensions of a list of references;
// other kinds add nothing (vertices enter through their edges).
void fill(GeometryBuilder& target, const std::vector<ObjectRef>& refs,
          const std::unordered_map<std::uint64_t, Entry>& objects);

}  // namespace velmora
