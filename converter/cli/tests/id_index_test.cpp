/*
 * Compares an id lookup built from an ordered map with the map itself, on id sets from empty to
 * the full 64-bit range, so that both hits and misses are checked.
 */
#include "id_index.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

TEST(IdIndex, FindsEveryIdAndNothingElseDenseOrSparse) {
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const std::int64_t small = std::numeric_limits<std::int64_t>::min();
    const std::vector<std::vector<std::int64_t>> layouts = {
        {},
        {5},
        {1, 2, 3, 4, 7, 9},           // dense
        {-3, -2, 0, 2},               // dense across zero
        {1, 1000000, 2000000000000},  // sparse
        {small, -1, 0, big},          // the whole range
    };
    for (const auto& ids : layouts) {
        std::map<std::int64_t, int> m;
        // The value is the position plus 10, so it differs from the position: id 7 in the dense
        // layout, at position 4, maps to 14.
        for (std::size_t i = 0; i < ids.size(); ++i) m[ids[i]] = static_cast<int>(i) + 10;
        IdIndex<int> index(m);
        for (const auto& [id, v] : m) {
            // This must stop the test on a null result, since the next line dereferences it.
            ASSERT_NE(index.find(id), nullptr) << id;
            EXPECT_EQ(*index.find(id), v);
        }
        // Probes fall in gaps (6 and 8 in the dense layout, -1 in the one across zero) and at the
        // ends of the type. Ids the layout holds are skipped, as they were checked above.
        for (std::int64_t probe :
             {small, small + 1, std::int64_t(-4), std::int64_t(-1), std::int64_t(6),
              std::int64_t(8), std::int64_t(999999), big - 1, big})
            if (!m.count(probe)) {
                EXPECT_EQ(index.find(probe), nullptr) << probe;
            }
    }
}

}  // namespace
}  // namespace velmora
