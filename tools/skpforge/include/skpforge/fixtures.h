// Named fixtures: the sample house, a small model with one of every record kind, a large
// grid model for benchmarks, and damaged variants. The command-line tool writes them, the
// tests read them, and the fuzzer starts from them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "skpforge/model.h"

namespace velmora::forge {

// Ids used by the house, so tests can look things up without searching.
namespace house_ids {
inline constexpr std::int64_t layer0 = 1;
inline constexpr std::int64_t fence_layer = 2;
inline constexpr std::int64_t brick = 10;
inline constexpr std::int64_t wood = 11;
inline constexpr std::int64_t wood_alias = 12;
inline constexpr std::int64_t door = 100;
inline constexpr std::int64_t window = 101;
inline constexpr std::int64_t post = 102;
inline constexpr int post_count = 12;
inline constexpr int hidden_post = 7;  // 0-based index among the posts
}  // namespace house_ids

// A gabled house: brick walls (textured) with window holes and a door opening, a door and
// three windows placed as components, twelve fence posts on the layer "Fence" (one hidden).
FModel house_model();

// Small model holding every record kind the reader collects, in both id forms.
FModel every_kind_model();

// About `faces` quads spread over definitions of 2500 faces each, each placed once.
FModel grid_model(std::size_t faces);

// `definitions` parts of `faces_per_definition` quads each (a bent grid, four materials),
// each placed once with its own turn: the benchmark's many-definition model.
FModel parts_model(std::size_t definitions, std::size_t faces_per_definition);

// One box definition placed `count` times at the top level, each with a name and a property.
FModel placements_model(std::size_t count);

struct Fixture {
    std::string name;         // also the file stem the tool writes
    std::string description;  // one line: what it holds or how it is damaged
    Bytes bytes;
};

// Names of every fixture, in catalogue order (cheap: nothing is built).
std::vector<std::string> fixture_names();
// Every named fixture, valid ones first, damaged ones ("bad_...") after; deterministic, byte for
// byte.
std::vector<Fixture> all_fixtures();
// One fixture by name; throws std::invalid_argument for an unknown name.
Fixture fixture(std::string_view name);

// The valid every-kind file with its "model.dat" replaced (other entries kept).
Bytes with_model_dat(const Bytes& model_dat, ZipMethod method = ZipMethod::deflate);

}  // namespace velmora::forge
