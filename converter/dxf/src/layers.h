// Layer names and colour indices of scene primitives, and the layer map of one drawing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "velmora/scene.h"

namespace velmora {

struct Rgb {
    int red = 200;
    int green = 200;
    int blue = 200;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kDefaultRgb{200, 200, 200};
inline constexpr std::size_t kMaxLayerNameBytes = 255;

// Layer name -> colour of the first primitive of that name; std::string orders by unsigned
// bytes, which is the order of the layer records and their handles.
using LayerMap = std::map<std::string, Rgb>;

// The layer name of a primitive name. Always ASCII, 1 to 255 bytes, one line: empty or blank
// names give "0"; the characters < > / \ " ~ : ; ? * = ` | become "_"; spaces, tabs, CR and LF
// are trimmed from both ends; any other control character (below 32, and 127) becomes "_";
// a UTF-8 character from U+0080 to U+FFFF becomes "\U+XXXX" (the form AC1015 readers decode),
// while invalid UTF-8 bytes and characters above U+FFFF, which that form cannot hold, become
// "_". A longer result keeps its first 246 bytes, cut before any "\U+XXXX" that would be split,
// followed by "_" and the eight lower-case hex digits of the low 32 bits of murmur_hash64a of
// the whole result. Never throws on content; safe on untrusted text.
std::string sanitize_layer_name(std::string_view name);

// MurmurHash64A of the bytes with the given seed (8-byte blocks and tail read little-endian).
std::uint64_t murmur_hash64a(std::string_view bytes, std::uint64_t seed);
inline constexpr std::uint64_t kLayerHashSeed = 0xC70F6907u;

// The primitive's colour, each channel 0..255: its material's base colour times 255, rounded
// half away from zero and clamped (a non-finite factor counts as 0 below and 255 above); the
// default colour when the material index names no material.
Rgb get_prim_rgb(const Scene& scene, const GlbPrimitive& primitive);

// Nearest of the colour indices 1..9 by unweighted squared RGB distance; ties go to the lower
// index. Expects channels 0..255.
int rgb_to_aci(int red, int green, int blue);
inline int rgb_to_aci(const Rgb& c) {
    return rgb_to_aci(c.red, c.green, c.blue);
}

// Every primitive's layer with the colour of its first primitive; an empty scene gets the one
// layer "0" with the default colour.
LayerMap collect_layers(const Scene& scene);

}  // namespace velmora
