/*
 * Checks that FlatMap, filled through calls in the style of std::map or by unsorted appends
 * followed by settle(), ends up sorted with one entry per key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/flat_map.h"

namespace velmora {
namespace {

using Map = FlatMap<int, std::string>;

// Writes the entries in iteration order, so one string comparison covers keys, values and order.
std::string entries(const Map& m) {
    std::string s;
    for (const auto& [k, v] : m) s += std::to_string(k) + "=" + v + ";";
    return s;
}

TEST(FlatMap, KeepsKeysInOrderWhateverOrderTheyCameIn) {
    Map m;
    m[5] = "e";
    m[1] = "a";
    m.insert_or_assign(3, "c");
    // try_emplace leaves the existing 3=c alone, while operator[] below overwrites 1=a with 1=A.
    m.try_emplace(3, "not this");
    m.emplace(9, "i");
    m[1] = "A";
    EXPECT_EQ(entries(m), "1=A;3=c;5=e;9=i;");
    EXPECT_EQ(m.at(5), "e");
    EXPECT_THROW(m.at(4), std::out_of_range);
    EXPECT_EQ(m.count(4), 0u);
    EXPECT_EQ(m.lower_bound(4)->first, 5);
    EXPECT_EQ(m.upper_bound(5)->first, 9);
    EXPECT_EQ(m.erase(3), 1u);
    EXPECT_EQ(m.erase(3), 0u);
    EXPECT_EQ(entries(m), "1=A;5=e;9=i;");
    EXPECT_EQ(entries(Map{{2, "b"}, {1, "a"}, {2, "second"}}), "1=a;2=b;") << "as std::map: first kept";
}

TEST(FlatMap, UnsortedAppendsSettleToTheLastOfEachKey) {
    Map m;
    for (auto [k, v] : std::vector<std::pair<int, std::string>>{
             {4, "d"}, {2, "b1"}, {7, "g"}, {2, "b2"}, {4, "d2"}, {1, "a"}})
        m.append_unsorted(k, v);
    EXPECT_FALSE(m.settled());
    std::vector<std::string> merged;
    // Key 2 arrives as b1, then b2: the later b2 stays and b1 is passed as dropped, which gives
    // the caller a chance to merge it.
    m.settle([&](std::string& kept, std::string& dropped) { merged.push_back(kept + "<" + dropped); });
    EXPECT_TRUE(m.settled());
    EXPECT_EQ(entries(m), "1=a;2=b2;4=d2;7=g;");
    EXPECT_EQ(merged, (std::vector<std::string>{"b2<b1", "d2<d"}));

    Map in_order;
    for (int k : {1, 2, 3}) in_order.append_unsorted(k, "x");
    EXPECT_TRUE(in_order.settled()) << "ascending appends need no sort";
}

TEST(FlatMap, MergeSeesTheReplacedEntriesLatestFirst) {
    FlatMap<int, int> m;
    // 13 stays throughout, and the older values are handed over from newest to oldest: 12, 11, 10.
    for (int v : {10, 11, 12, 13}) m.append_unsorted(1, v);
    std::vector<int> seen;
    m.settle([&](int& kept, int& dropped) {
        EXPECT_EQ(kept, 13);
        seen.push_back(dropped);
    });
    EXPECT_EQ(seen, (std::vector<int>{12, 11, 10}));
    EXPECT_EQ(m.size(), 1u);
}

}  // namespace
}  // namespace velmora
