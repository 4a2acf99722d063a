// Turning legacy archive objects into raw geometry. Internal to the reader.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "legacy_archive.h"
#include "velmora/raw.h"

namespace velmora::legacy_detail {

// What filling may copy out of the archive. Shared objects can be named again and again by
// two-byte back references, so without a bound a small file could expand into gigabytes
// of raw records; real files copy each object about once.
struct FillBudget {
    std::uint64_t left = 0;
    // Throws std::runtime_error "legacy geometry out of proportion to the file" when spent.
    void spend(std::uint64_t amount);
};
// The budget for a file of this size: far above what real files use.
FillBudget fill_budget(std::uint64_t file_size);

// One definition's geometry being filled. Slots come in the archive's order, not sorted:
// entries are appended unsorted and the maps sorted once by finish.
struct FillTarget {
    GeometryBuilder& geometry;
    std::unordered_set<std::int64_t> edges;  // entered already
    std::unordered_set<std::int64_t> faces;
    // Sorts the maps; the target is not filled further afterwards.
    void finish();
};

// Enters one edge, its two vertices (when the slot table holds them) and its flag bits;
// an edge already in target is left as it is.
void add_edge(FillTarget& target, std::uint64_t slot, const V& edge,
              const std::unordered_map<std::uint64_t, Entry>& objects, FillBudget& budget);
// Edges, faces, instances, section planes, texts and dimensions of a list of references;
// other kinds add nothing (vertices enter through their edges). A face slot already in
// target is not built again: the same slot always holds the same object.
void fill(FillTarget& target, const std::vector<ObjectRef>& refs,
          const std::unordered_map<std::uint64_t, Entry>& objects, FillBudget& budget);

}  // namespace velmora::legacy_detail
