/*
 * Checks that a LoopList gives back the same loops in the same order whether it is built from
 * nested vectors, grown with push_back or filled from flat arrays, and that copied, moved and
 * cleared lists hold what they should. nested() expands a list into plain vectors by iterating it,
 * and same() compares the result with the expected value, so the checks rest on the list's public
 * interface.
 */
#include "velmora/loop_list.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace velmora {
namespace {

using Nested = std::vector<std::vector<CoEdge>>;

Nested nested(const LoopList& list) {
    Nested out;
    for (const auto& loop : list) out.emplace_back(loop.begin(), loop.end());
    return out;
}

// Sizes are compared at both levels before any element is read, so the indexing into b stays in
// range.
bool same(const Nested& a, const Nested& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t l = 0; l < a.size(); ++l) {
        if (a[l].size() != b[l].size()) return false;
        for (std::size_t u = 0; u < a[l].size(); ++u)
            if (a[l][u].edge_id != b[l][u].edge_id || a[l][u].orientation != b[l][u].orientation)
                return false;
    }
    return true;
}

// Every way of building a list reads back as the loops it was given, empty loops kept.
TEST(LoopList, ReadsBackWhatItWasBuiltFrom) {
    // The first case has no loops and the second has one empty loop; the two must stay distinct,
    // with sizes 0 and 1.
    const std::vector<Nested> cases = {
        {},
        {{}},
        {{{1, 1}}},
        {{{1, 1}, {2, 0}, {3, 1}, {4, 0}}},
        {{{1, 1}, {2, 0}, {3, 1}}, {}, {{7, -1}}},
        {{{10, 1}}, {{11, 0}, {12, 1}}, {{13, 1}, {14, 1}, {15, 0}}},
    };
    for (const Nested& want : cases) {
        const LoopList built(want);
        EXPECT_TRUE(same(nested(built), want)) << want.size();
        EXPECT_EQ(built.size(), want.size());
        EXPECT_EQ(built.empty(), want.empty());
        std::size_t uses = 0;
        for (std::size_t l = 0; l < want.size(); ++l) {
            ASSERT_EQ(built[l].size(), want[l].size());
            uses += want[l].size();
        }
        EXPECT_EQ(built.use_count(), uses);

        LoopList pushed;
        for (const auto& loop : want) pushed.push_back(loop);
        EXPECT_TRUE(same(nested(pushed), want));

        std::vector<CoEdge> flat;
        std::vector<std::uint32_t> ends;
        for (const auto& loop : want) {
            flat.insert(flat.end(), loop.begin(), loop.end());
            // Each end is the running total of uses, not a loop's own length: loops of 3, 0 and 1
            // uses give 3, 3, 4, and the repeated 3 marks the empty loop.
            ends.push_back(static_cast<std::uint32_t>(flat.size()));
        }
        LoopList fromFlat;
        fromFlat.assign_flat(flat.data(), ends.data(), ends.size());
        EXPECT_TRUE(same(nested(fromFlat), want));
    }
}

// Copies own their uses: changing or dropping one leaves the other as it was.
TEST(LoopList, CopiesAndMovesOwnTheirUses) {
    LoopList a = {{{1, 1}, {2, 0}}, {{3, 1}}};
    LoopList b = a;
    // Reassigning a after the copy would show up in b if the two shared storage.
    a = {{{9, 9}}};
    EXPECT_TRUE(same(nested(b), {{{1, 1}, {2, 0}}, {{3, 1}}}));
    LoopList c = std::move(b);
    // A moved-from list must be empty here, which is stricter than the valid but unspecified state
    // of many moved-from objects.
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(c.size(), 2u);
    c.push_back(a[0]);
    EXPECT_TRUE(same(nested(c), {{{1, 1}, {2, 0}}, {{3, 1}}, {{9, 9}}}));
    const LoopList& self = c;
    c = self;  // assigning a list to itself keeps it
    EXPECT_EQ(c.size(), 3u);
    c.clear();
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(c.use_count(), 0u);
    EXPECT_THROW(c.at(0), std::out_of_range);
}

}  // namespace
}  // namespace velmora
