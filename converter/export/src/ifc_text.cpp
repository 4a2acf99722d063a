/*
 * Provides four independent helpers for IFC output: escaping names for STEP strings, testing
 * whether a mesh is closed, choosing an element class from a name and generating GlobalIds. Only
 * the GlobalId generator keeps state between calls, a random engine guarded by a mutex.
 */
#include "ifc_text.h"

#include <array>
#include <map>
#include <mutex>
#include <random>
#include <unordered_map>

#include "velmora/export_ifc.h"
#include "velmora/utf8.h"

namespace velmora {
namespace {

// Decodes one UTF-8 character at s[i]; a malformed or truncated sequence yields U+FFFD and
// consumes one byte, so decoding always moves on.
char32_t next_code_point(const std::string& s, std::size_t& i) {
    std::uint32_t cp = 0;
    const std::size_t length = decode_utf8(s, i, cp);
    if (length == 0) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return cp;
}

// Writes the low 16 bits, highest digit first and padded with zeros: 0xE9 becomes 00E9.
void append_hex4(std::string& out, unsigned value) {
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

}  // namespace

namespace ifc_detail {

std::string sanitize_name(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    bool in_x2 = false;  // inside an open \X2\ run
    std::size_t i = 0;
    while (i < name.size()) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x80) {
            // This call moves i past the whole character, which is why the branch ends with
            // continue and skips the increment below.
            const char32_t cp = next_code_point(name, i);
            if (!in_x2) out += "\\X2\\";
            in_x2 = true;
            if (cp > 0xFFFF) {  // UTF-16 surrogate pair
                // U+1F600 leaves 0xF600 here; its upper bits give D83D and its lower ten bits
                // DE00.
                const char32_t v = cp - 0x10000;
                append_hex4(out, 0xD800 + static_cast<unsigned>(v >> 10));
                append_hex4(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
            } else {
                append_hex4(out, static_cast<unsigned>(cp));
            }
            continue;
        }
        // The run has to be closed before an ASCII character is written, or a reader would take
        // that character for hex digits.
        if (in_x2) out += "\\X0\\";
        in_x2 = false;
        if (c == '\'')
            out += "''";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7F)
            out += ' ';  // STEP strings hold printable characters only
        else
            out += static_cast<char>(c);
        ++i;
    }
    if (in_x2) out += "\\X0\\";

    // Trimming works on the converted text, so control characters that became blanks are cut at
    // the ends too. An escaped run ends in a backslash and is never shortened.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t begin = 0;
    std::size_t end = out.size();
    while (begin < end && blank(out[begin])) ++begin;
    while (end > begin && blank(out[end - 1])) --end;
    if (begin == end) return "Unnamed";
    return out.substr(begin, end - begin);
}

// Welding comes first because meshes often repeat a position to give it several normals or uvs. A
// cube with 24 vertices would otherwise look like six loose faces. Positions must not be NaN,
// which would break the ordering of the map.
bool is_closed_surface(const GlbPrimitive& p) {
    const std::size_t vertices = p.positions.size() / 3;
    std::map<std::array<float, 3>, std::uint32_t> ids;
    std::vector<std::uint32_t> welded(vertices);
    for (std::size_t v = 0; v < vertices; ++v) {
        const std::array<float, 3> key{p.positions[3 * v], p.positions[3 * v + 1],
                                       p.positions[3 * v + 2]};
        // emplace keeps the existing entry for a known position, so positions A, B, A get the ids
        // 0, 1, 0.
        welded[v] = ids.emplace(key, static_cast<std::uint32_t>(ids.size())).first->second;
    }
    std::unordered_map<std::uint64_t, std::uint32_t> directed;
    const auto key = [](std::uint32_t a, std::uint32_t b) {
        // Packs a directed edge into one number with the start in the upper half, so 1 to 2 and 2
        // to 1 are different keys.
        return (static_cast<std::uint64_t>(a) << 32) | b;
    };
    const std::size_t triangles = p.indices.size() / 3;
    // Without this test an empty mesh would pass, as there would be no edge left to fail.
    if (triangles == 0) return false;
    for (std::size_t t = 0; t < triangles; ++t) {
        std::uint32_t c[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t index = p.indices[3 * t + k];
            if (index >= vertices) return false;
            c[k] = welded[index];
        }
        // A triangle whose corners coincide after welding would contribute an edge from a vertex
        // to itself.
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) return false;
        // A direction used twice means that more than two triangles meet at the edge or that two
        // neighbours are wound inconsistently.
        for (std::size_t k = 0; k < 3; ++k)
            if (++directed[key(c[k], c[(k + 1) % 3])] > 1) return false;
    }
    // Each edge needs its opposite; a missing one marks a border. A closed tetrahedron has 12
    // directed edges in 6 such pairs.
    for (const auto& [edge, count] : directed) {
        const auto a = static_cast<std::uint32_t>(edge >> 32);
        const auto b = static_cast<std::uint32_t>(edge);
        if (directed.find(key(b, a)) == directed.end()) return false;
    }
    return true;
}

}  // namespace ifc_detail

// Returns the upper-case STEP keyword and the mixed-case class name. Words match anywhere in the
// name and the first hit wins, so "Window wall" is a wall. Only ASCII letters are lowered, which
// leaves UTF-8 bytes intact.
std::pair<std::string, std::string> classify_element(const std::string& name) {
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto has = [&](const char* word) { return lower.find(word) != std::string::npos; };
    if (has("wall")) return {"IFCWALL", "IfcWall"};
    if (has("door")) return {"IFCDOOR", "IfcDoor"};
    if (has("window")) return {"IFCWINDOW", "IfcWindow"};
    if (has("slab") || has("floor")) return {"IFCSLAB", "IfcSlab"};
    if (has("column") || has("pillar")) return {"IFCCOLUMN", "IfcColumn"};
    if (has("beam") || has("joist")) return {"IFCBEAM", "IfcBeam"};
    if (has("roof")) return {"IFCROOF", "IfcRoof"};
    return {"IFCBUILDINGELEMENTPROXY", "IfcBuildingElementProxy"};
}

std::string generate_ifc_guid() {
    static std::mutex mutex;
    // Seeded once, on the first call; C++ makes this initialization thread-safe. The lock below
    // protects the later draws, which change the engine.
    static std::mt19937 engine = [] {
        std::random_device source;
        return std::mt19937(source());
    }();
    std::lock_guard<std::mutex> lock(mutex);
    std::string id;
    id.reserve(22);
    // 22 base-64 digits hold 132 bits; a 128-bit id leaves only two for the first digit.
    id += IFC_BASE64[engine() >> 30];
    // The shift keeps the top six of 32 random bits, an index from 0 to 63. With the two bits of
    // the first digit this makes 21 * 6 + 2 = 128.
    for (int k = 1; k < 22; ++k) id += IFC_BASE64[engine() >> 26];
    return id;
}

}  // namespace velmora
