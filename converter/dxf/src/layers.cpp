/*
 * Derives the drawing's layers from the primitives of a scene. A primitive's name is cleaned into
 * a layer name of plain ASCII, its material gives a colour, and collect_layers joins the two, with
 * the first primitive of a name deciding the layer's colour. The entity writer cleans the names
 * again by the same function, so the result must depend on the name alone, or entities would point
 * at layers that have no record. Colours become drawing indices later, by nearest distance.
 */
#include "layers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "velmora/utf8.h"

namespace velmora {
namespace {

// strchr also finds the terminating zero of its list, so a zero byte needs the extra test to count
// as not reserved.
bool is_reserved(unsigned char c) {
    // Characters a DXF symbol name may not hold.
    return std::strchr("<>/\\\"~:;?*=`|", c) != nullptr && c != 0;
}

bool is_blank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Length of the "\U+XXXX" escape that covers position `cut`, counted back to its backslash,
// or 0 when `cut` does not fall inside one.
std::size_t escape_overlap(const std::string& text, std::size_t cut) {
    // The escape is seven bytes long, so a cut 1 to 6 bytes after its backslash splits it. A
    // backslash from the original name has already become "_", so "\U+" can only be the start of
    // an escape. With the backslash at 243 and the cut at 246 the result is 3.
    for (std::size_t back = 1; back < 7 && back <= cut; ++back) {
        const std::size_t start = cut - back;
        if (text.compare(start, 3, "\\U+") == 0) return back;
    }
    return 0;
}

}  // namespace

// MurmurHash64A. The products are meant to wrap modulo 2^64; a change in any step changes the
// names of shortened layers.
std::uint64_t murmur_hash64a(std::string_view bytes, std::uint64_t seed) {
    constexpr std::uint64_t m = 0xc6a4a7935bd1e995ull;
    constexpr int r = 47;
    const std::size_t len = bytes.size();
    std::uint64_t h = seed ^ (len * m);
    const auto at = [&](std::size_t k) {
        // Going through unsigned char keeps bytes above 127 from being sign-extended into the
        // upper bits.
        return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[k]));
    };
    const std::size_t blocks = len / 8;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint64_t k = 0;
        // Puts eight bytes together with the first one lowest, so the hash is the same on machines
        // of either byte order.
        for (int j = 7; j >= 0; --j) k = (k << 8) | at(b * 8 + static_cast<std::size_t>(j));
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const std::size_t tail = blocks * 8;
    // Mixes in the last 1 to 7 bytes by falling through: 11 bytes make one block, then entry at
    // case 3 takes bytes 10, 9 and 8 and multiplies once. A multiple of 8 skips all of this.
    switch (len & 7) {
        case 7:
            h ^= at(tail + 6) << 48;
            [[fallthrough]];
        case 6:
            h ^= at(tail + 5) << 40;
            [[fallthrough]];
        case 5:
            h ^= at(tail + 4) << 32;
            [[fallthrough]];
        case 4:
            h ^= at(tail + 3) << 24;
            [[fallthrough]];
        case 3:
            h ^= at(tail + 2) << 16;
            [[fallthrough]];
        case 2:
            h ^= at(tail + 1) << 8;
            [[fallthrough]];
        case 1:
            h ^= at(tail);
            h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

// Different names can give the same layer: "a:b" and "a*b" both become "a_b". Empty and all-blank
// names go to layer "0".
std::string sanitize_layer_name(std::string_view name) {
    if (name.empty()) return "0";
    std::size_t first = 0, last = name.size();
    while (first < last && is_blank(static_cast<unsigned char>(name[first]))) ++first;
    while (last > first && is_blank(static_cast<unsigned char>(name[last - 1]))) --last;
    if (first == last) return "0";
    const std::string_view kept = name.substr(first, last - first);

    // Control characters would split the line or start a new group in the file, and bytes
    // above 127 would be read in the drawing's code page; neither may reach it raw.
    std::string out;
    out.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size();) {
        const unsigned char c = static_cast<unsigned char>(kept[i]);
        if (c < 0x80) {
            out += (c < 32 || c == 127 || is_reserved(c)) ? '_' : static_cast<char>(c);
            ++i;
            continue;
        }
        std::uint32_t code = 0;
        const std::size_t length = decode_utf8(kept, i, code);
        if (length == 0) {
            // One "_" stands for one bad byte, and decoding starts afresh at the next, so a valid
            // character after it is kept.
            out += '_';
            ++i;
        } else {
            // The escape has room for four hex digits, so a higher code becomes a single "_".
            if (code > 0xFFFF) {
                out += '_';
            } else {
                // Seven characters and the terminator: 0xE9 is written as \U+00E9.
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\U+%04X", static_cast<unsigned>(code));
                out += escape;
            }
            i += length;
        }
    }

    // The length counts after escaping, where a two-byte character has grown to seven bytes.
    if (out.size() <= kMaxLayerNameBytes) return out;
    // The hash covers the whole cleaned name, so long names that differ only after the cut still
    // get different endings, barring a collision in these 32 bits.
    const std::uint32_t hash = static_cast<std::uint32_t>(murmur_hash64a(out, kLayerHashSeed));
    // 246 bytes plus the nine of the suffix make 255. The cut moves back where it would split an
    // escape, which makes the name a little shorter.
    std::size_t cut = 246;
    cut -= escape_overlap(out, cut);
    char suffix[10];
    std::snprintf(suffix, sizeof suffix, "_%08x", static_cast<unsigned>(hash));
    return out.substr(0, cut) + suffix;
}

Rgb get_prim_rgb(const Scene& scene, const GlbPrimitive& primitive) {
    if (primitive.material >= scene.materials.size()) return kDefaultRgb;
    const auto& factor =
        scene.materials[static_cast<std::size_t>(primitive.material)].base_color_factor;
    const auto channel = [](double f) {
        // 0.5 gives 127.5 and rounds to 128. Clamping comes before the cast because converting an
        // out-of-range double to int is undefined.
        const double v = std::round(f * 255.0);
        if (!(v > 0.0)) return 0;  // also NaN
        if (v > 255.0) return 255;
        return static_cast<int>(v);
    };
    return Rgb{channel(factor[0]), channel(factor[1]), channel(factor[2])};
}

int rgb_to_aci(int red, int green, int blue) {
    struct Entry {
        int r, g, b, index;
    };
    // Built once, on first use, under the language's thread-safe static initialisation.
    static const std::array<Entry, 9> standard_aci{{{255, 0, 0, 1},
                                                    {255, 255, 0, 2},
                                                    {0, 255, 0, 3},
                                                    {0, 255, 255, 4},
                                                    {0, 0, 255, 5},
                                                    {255, 0, 255, 6},
                                                    {255, 255, 255, 7},
                                                    {128, 128, 128, 8},
                                                    {192, 192, 192, 9}}};
    long best_distance = -1;
    int best = 7;
    for (const Entry& e : standard_aci) {
        const long dr = red - e.r, dg = green - e.g, db = blue - e.b;
        const long distance = dr * dr + dg * dg + db * db;
        // The strict comparison lets the earlier entry win a tie: grey 160 is 3072 away from both
        // 128 and 192 and gets index 8.
        if (best_distance < 0 || distance < best_distance) {
            best_distance = distance;
            best = e.index;
        }
    }
    return best;
}

LayerMap collect_layers(const Scene& scene) {
    LayerMap layers;
    // Primitives with too few indices to draw count as well. A later primitive of the same layer
    // does not change its colour, but its entities still carry their own.
    for (const GlbPrimitive& primitive : scene.primitives) {
        std::string name = sanitize_layer_name(primitive.name);
        if (layers.find(name) == layers.end())
            layers.emplace(std::move(name), get_prim_rgb(scene, primitive));
    }
    // A scene without primitives still gets one layer, "0".
    if (layers.empty()) layers.emplace("0", kDefaultRgb);
    return layers;
}

}  // namespace velmora
