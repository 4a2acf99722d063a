// The walk of "model.dat" must give what the collectors give on the whole tree of each
// top-level record, and building the model in place what building it from those raw records
// gives; random record forests of the collectors' vocabulary check both.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "test_bytes.h"
#include "model_build.h"
#include "model_dump.h"
#include "velmora/skp.h"
#include "collectors.h"
#include "walk.h"

namespace velmora {
namespace {

using namespace velmora::test;

// Makes random bytes of nested records from a seed. The number in a failure message brings the
// same forest back on the same toolchain only, because the standard leaves both the distribution's
// algorithm and the order in which function arguments draw their numbers open.
class Forest {
public:
    explicit Forest(unsigned seed) : rng_(seed) {}

    // Calls record for each entry, which calls back here for a container's body with depth one
    // lower. At depth 0 only the fixed record shapes remain, so the recursion ends.
    Bytes records(int depth, int count) {
        Bytes out;
        for (int i = 0; i < count; ++i) out = cat({out, record(depth)});
        return out;
    }

private:
    // Gives 0 to n - 1, since both bounds of the distribution are inclusive; n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    Bytes small_int() {
        if (pick(40) == 0) return Bytes(9, 1);  // too wide: the walk must fail like the tree
        // Only the values 0 to 5 occur, in one to three bytes. With so few, ids repeat and
        // references often hit an id that exists, which exercises duplicates and links between
        // records.
        return le(static_cast<std::uint64_t>(pick(6)), 1 + pick(3));
    }

    Bytes record(int depth) {
        static const char* containers[] = {"F601", "7C15", "C409", "B80B", "AC0D", "AE0D", "9411",
                                           "6419", "D007", "993A", "8C3C", "C832", "F401", "8D3C"};
        // While depth remains, two records in three become containers.
        if (depth > 0 && pick(3) != 0) {
            // The 14 is the length of the array above and has to change with it.
            const char* tag = containers[pick(14)];
            // Zero to three children, so containers of length 0 occur too.
            Bytes body = records(depth - 1, pick(4));
            // Two bytes are too few for a header. After children they are dropped, while in an
            // otherwise empty body they become the container's payload.
            if (pick(10) == 0) body = cat({body, Bytes{1, 2}});  // trailing bytes
            return rec(tag, body);
        }
        switch (pick(18)) {
            // Puts an id and a name under one 8C3C on purpose, a pair that independently drawn
            // children would seldom form. The inner bytes spell out a DE05 record by hand: tag,
            // length 1, one value byte.
            case 16: return rec("8C3C", cat({rec("DC05", cat({Bytes{0xDE, 0x05}, le(1, 4), le(static_cast<std::uint64_t>(pick(6)), 1)})),
                                             rec("8D3C", text("layer" + std::to_string(pick(3))))}));
            case 17: return rec("D007", rec("D307", Bytes{static_cast<std::uint8_t>(pick(32))}));
            case 0: return rec("DE05", small_int());
            case 1: return rec("DC05", cat({Bytes{0xDE, 0x05}, le(1, 4), le(static_cast<std::uint64_t>(pick(6)), 1)}));
            case 2: return rec("C509", doubles({1.0 * pick(9), 2, 3}));
            case 3: return rec("AD0D", doubles({0, 0, -1}));
            case 4: return rec(pick(2) ? "B90B" : "BA0B", small_int());
            case 5: return rec("A00F", cat({rec("A10F", small_int()), rec("A20F", le(1, 1))}));
            case 6: return rec(pick(2) ? "D107" : "D207", small_int());
            case 7: return rec("D307", Bytes{static_cast<std::uint8_t>(pick(32))});
            case 8: return rec(pick(2) ? "8D3C" : "CC32", text("n" + std::to_string(pick(5))));
            case 9: return rec("7D15", Bytes(16, static_cast<std::uint8_t>(pick(256))));
            case 10: return rec("7E15", text("def" + std::to_string(pick(5))));
            case 11: return rec("8315", small_int());
            case 12: return rec("581B", cat({rec("5D1B", le(1, 1)), rec("5E1B", small_int())}));
            case 13: return rec("6619", Bytes(104, static_cast<std::uint8_t>(pick(4))));
            case 14: return rec("6519", text("inst"));
            // Reached for 15 alone, as the other numbers below 18 have their own case.
            default: return rec("DC05", cat({rec("B636", text("k")), rec("AD38", text("v"))}));
        }
    }

    std::mt19937 rng_;
};

// Writes the geometry as one string, so that two results can be compared and printed on a
// mismatch. A missing id is written as -1, which the generated ids, 0 to 5, cannot collide with.
// Only what is written gets compared: of a normal the third component, and of a transform and the
// records just their sizes.
std::string dump(const GeometryBuilder& g) {
    std::ostringstream o;
    for (const auto& [id, p] : g.vertices) o << "v" << id << ":" << p[0] << "," << p[1] << "," << p[2] << ";";
    for (const auto& [id, e] : g.edges)
        o << "e" << id << ":" << e.first.value_or(-1) << "," << e.second.value_or(-1) << ";";
    for (const auto& [id, f] : g.edge_flags) o << "ef" << id << ":" << f << ";";
    for (const auto& [id, f] : g.faces) {
        o << "f" << id << ":" << f.normal[2] << "," << f.front_material.value_or(-1) << ","
          << f.back_material.value_or(-1) << "," << f.hidden << "," << f.front_uv.has_value() << "[";
        for (const auto& loop : f.loops) {
            for (const auto& u : loop) o << u.edge_id << "/" << u.orientation << " ";
            o << "|";
        }
        o << "];";
    }
    for (const auto& i : g.instances) {
        o << "i@" << i.offset << ":" << i.guid << "," << i.name << "," << i.definition_id.value_or(-1)
          << "," << i.material_id.value_or(-1) << "," << i.transform.size() << "," << i.layer << ","
          << i.hidden << "," << i.records.size() << ",";
        for (const auto& [k, v] : i.properties) o << k << "=" << v << " ";
        o << ";";
    }
    return o.str();
}

// The counters in the first test search this text for "ROOT{}", for ";D" or a leading "D", and for
// "i@" from the geometry, so a change of format has to be carried over there.
std::string dump(const RawParsed& raw) {
    std::ostringstream o;
    for (const auto& [id, n] : raw.layer_names) o << "L" << id << "=" << n << ";";
    for (const auto& [id, n] : raw.material_names) o << "M" << id << "=" << n << ";";
    for (const auto& [id, d] : raw.definitions)
        o << "D" << id << ":" << d.guid << "," << d.name << "," << d.flag_1 << d.flag_2 << d.kind_2
          << "{" << dump(d.geometry) << "}";
    o << "ROOT{" << dump(raw.root.geometry) << "}";
    return o.str();
}

// The collectors over the whole tree of each top-level record.
std::string by_tree(const Bytes& model, bool& threw) {
    RawParsed raw;
    threw = false;
    try {
        for (const Header& h : headers(model, 0, model.size())) {
            // The range takes in the record's six-byte header, so t holds exactly one node, the
            // record itself.
            auto t = parse_tlv_recursive(model, h.offset, h.offset + 6 + h.length);
            collect_layers(t, raw.layer_names);
            collect_material_ids(t, raw.material_names);
            collect_definitions(t, raw.definitions);
            // Root geometry is taken from the children of a top-level F601 alone, while the other
            // collectors see each top-level record.
            if (t[0].tag == "F601") collect_geometry(t[0].children, raw.root.geometry);
        }
    } catch (const std::exception&) {
        // What was collected before the exception is still dumped, but callers compare the text
        // only when nothing was thrown.
        threw = true;
    }
    return dump(raw);
}

// Raw records by the walk, then the model built from them; and the model built in place.
std::string model_by_raw(const Bytes& model, bool& threw, std::vector<std::string>& log) {
    RawParsed raw;
    threw = false;
    ParseOptions options;
    options.log = [&log](LogLevel, std::string_view m) { log.emplace_back(m); };
    try {
        detail::walk_model_dat(model, raw, {});
    } catch (const SkpParseError&) {
        threw = true;
        return "";
    }
    // raw is moved from here, so it cannot be used afterwards.
    return dump_model(build_model(std::move(raw), options));
}

std::string model_in_place(const Bytes& model, bool& threw, std::vector<std::string>& log) {
    RawParsed raw;
    SkpModel built;
    threw = false;
    ParseOptions options;
    options.log = [&log](LogLevel, std::string_view m) { log.emplace_back(m); };
    try {
        // This overload fills two targets, and build_model below needs both to finish the model.
        detail::walk_model_dat(model, raw, built, {});
    } catch (const SkpParseError&) {
        threw = true;
        return "";
    }
    return dump_model(build_model(std::move(raw), std::move(built), options));
}

// Catches SkpParseError only, whereas by_tree accepts any standard exception. The walk must
// therefore report the same bad input, but under its own type.
std::string by_walk(const Bytes& model, bool& threw) {
    RawParsed raw;
    threw = false;
    try {
        detail::walk_model_dat(model, raw, {});
    } catch (const SkpParseError&) {
        threw = true;
    }
    return dump(raw);
}

TEST(StreamingWalk, GivesWhatTheCollectorsGiveOnWholeTrees) {
    int compared = 0, failed = 0, with_root = 0, with_defs = 0, with_instances = 0;
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        Forest f(seed);
        // Odd seeds start with an F601 so that root geometry is common. Even seeds begin with
        // whatever record comes up.
        Bytes model = seed % 2 ? cat({rec("F601", f.records(5, 3)), f.records(6, 1)}) : f.records(6, 2);
        // A leading F401 is treated as a wrapper by the walk but not by by_tree, so the two cannot
        // be compared on such input.
        if (model.size() >= 6 && model[0] == 0xF4 && model[1] == 0x01) continue;  // wrapper rule
        bool tree_threw, walk_threw;
        std::string want = by_tree(model, tree_threw);
        std::string got = by_walk(model, walk_threw);
        // Whether both refused is settled first, because after an exception the dumps hold only
        // part of the data.
        ASSERT_EQ(tree_threw, walk_threw) << "seed " << seed;
        if (tree_threw) {
            ++failed;
            continue;
        }
        ASSERT_EQ(got, want) << "seed " << seed;
        ++compared;
        if (want.find("ROOT{}") == std::string::npos) ++with_root;
        if (want.find(";D") != std::string::npos || want.rfind("D", 0) == 0) ++with_defs;
        if (want.find("i@") != std::string::npos) ++with_instances;
    }
    // Without these floors, a generator whose models were nearly all skipped or refused would let
    // the test pass with hardly a comparison. The second one shows that the refusals are reached
    // as well.
    EXPECT_GT(compared, 1000);
    EXPECT_GT(failed, 10);
    // The forests reach every path of the walk often enough to mean something.
    EXPECT_GT(with_root, 100);
    EXPECT_GT(with_defs, 100);
    EXPECT_GT(with_instances, 100);
}

TEST(ModelWalk, BuildsWhatModelBuildingMakesOfTheRawRecords) {
    int compared = 0;
    for (unsigned seed = 1; seed <= 3000; ++seed) {
        Forest f(seed);
        // Both sides run the same walk here, so models that start with F401 need not be left out.
        Bytes model = seed % 2 ? cat({rec("F601", f.records(5, 3)), f.records(6, 1)}) : f.records(6, 2);
        bool raw_threw, in_place_threw;
        std::vector<std::string> raw_log, in_place_log;
        std::string want = model_by_raw(model, raw_threw, raw_log);
        std::string got = model_in_place(model, in_place_threw, in_place_log);
        ASSERT_EQ(raw_threw, in_place_threw) << "seed " << seed;
        ASSERT_EQ(got, want) << "seed " << seed;
        // The log messages must match too, in the same order. After a refusal both logs are empty,
        // as the walk is not given the options and building has not begun.
        ASSERT_EQ(in_place_log, raw_log) << "seed " << seed;
        compared += !raw_threw;
    }
    EXPECT_GT(compared, 1000);
}

// Tree building and the walk refuse the same nesting: a record below its 512th level
// holding records, inside a geometry unit or outside, and a definition below 16 others, also
// one without records when the collectors meet it inside a unit. Outside units the walk has
// always passed over a definition without records, which holds nothing.
TEST(StreamingWalk, RefusesTheNestingTheTreeRefuses) {
    const Bytes id = rec("DE05", le(5, 1));
    struct Case {
        const char* claim;
        Bytes model;
    };
    // Wraps inner in n definitions, each with its id record ahead of the nested content. With n =
    // 0 inner comes back unchanged.
    auto defs = [&](std::size_t n, const Bytes& inner) {
        Bytes b = inner;
        for (std::size_t i = 0; i < n; ++i) b = rec("7C15", cat({id, b}));
        return b;
    };
    // The counts include the innermost record: F601, AC0D, 508 times D007 and the D307 make 511.
    // Outside a unit there is no AC0D, so 510 wrappers already reach 512. For definitions, 15
    // wrappers around an empty one make 16.
    const Case cases[] = {
        {"511 levels in a face", rec("F601", rec("AC0D", cat({id, nest("D007", rec("D307", Bytes{1}), 508)})))},
        {"512 levels in a face", rec("F601", rec("AC0D", cat({id, nest("D007", rec("D307", Bytes{1}), 509)})))},
        {"513 levels in a face", rec("F601", rec("AC0D", cat({id, nest("D007", rec("D307", Bytes{1}), 510)})))},
        {"512 levels outside units", rec("F601", nest("D007", rec("D307", Bytes{1}), 510))},
        {"513 levels outside units", rec("F601", nest("D007", rec("D307", Bytes{1}), 511))},
        {"16 definitions", defs(16, rec("C409", id))},
        {"17 definitions", defs(17, rec("C409", id))},
        {"16 definitions and an empty one in a vertex",
         rec("F601", rec("C409", cat({id, defs(15, rec("7C15", Bytes{}))})))},
        {"17 definitions in a vertex", rec("F601", rec("C409", cat({id, defs(16, rec("7C15", Bytes{}))})))},
    };
    // The table does not say which cases are refused: the tree decides, and both walks must agree
    // with it.
    for (const Case& c : cases) {
        bool tree_threw, walk_threw;
        std::string want = by_tree(c.model, tree_threw);
        std::string got = by_walk(c.model, walk_threw);
        EXPECT_EQ(walk_threw, tree_threw) << c.claim;
        if (!tree_threw) {
            EXPECT_EQ(got, want) << c.claim;
        }
        std::vector<std::string> log;
        bool in_place_threw;
        // Only the refusal matters here, so the returned text is dropped.
        model_in_place(c.model, in_place_threw, log);
        EXPECT_EQ(in_place_threw, tree_threw) << c.claim;
    }
    bool threw;
    // Kept out of the table because this is checked against a fixed answer and not against the
    // tree.
    by_walk(defs(16, rec("7C15", Bytes{})), threw);
    EXPECT_FALSE(threw) << "an empty definition below 16 outside units";
}

}  // namespace
}  // namespace velmora
