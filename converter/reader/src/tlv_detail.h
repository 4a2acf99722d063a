// Internal helpers over the record format shared by the tree builder, the collectors and
// the streaming walk of "model.dat". All of them work on absolute offsets into one buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/tlv.h"

namespace velmora::detail {

// Bytes held elsewhere (a vector, an inflated entry); offsets into it are absolute.
struct View {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;

    View() = default;
    View(const std::uint8_t* d, std::uint64_t n) : data(d), size(n) {}
    View(const Bytes& b) : data(b.data()), size(b.size()) {}
    std::uint8_t operator[](std::uint64_t i) const { return data[i]; }
};

// Deepest nesting of records accepted within one top-level record. Trees are destroyed and
// copied recursively, so the bound keeps a hostile file from exhausting the stack.
inline constexpr std::size_t kMaxNesting = 512;

[[noreturn]] void throw_nesting();

// Tag bytes in file order packed as first << 8 | second, so 0xF401 stands for "F401".
inline std::uint16_t tag16(View b, std::uint64_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
inline std::uint32_t le32(View b, std::uint64_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::string tag_text(std::uint16_t tag);
bool is_container(std::uint16_t tag);

// One record found in a range: offset of its tag, payload length.
struct Rec {
    std::uint64_t at = 0;
    std::uint64_t len = 0;
    std::uint16_t tag = 0;
    std::uint64_t body() const { return at + 6; }
    std::uint64_t end() const { return at + 6 + len; }
};

// The record at p when it lies whole inside [p, end); the caller guarantees end <= size.
inline std::optional<Rec> rec_at(View b, std::uint64_t p, std::uint64_t end) {
    if (p > end || end - p < 6) return std::nullopt;
    std::uint64_t len = le32(b, p + 2);
    if (len > end - p - 6) return std::nullopt;
    return Rec{p, len, tag16(b, p)};
}

// Whether the tree builder gives this record children: a container tag whose payload
// starts with at least one complete record.
inline bool has_children(View b, const Rec& r) {
    return r.len > 0 && is_container(r.tag) && rec_at(b, r.body(), r.end()).has_value();
}

// First record tagged `tag` in the flat list of [begin, end).
std::optional<Rec> flat_first(View b, std::uint64_t begin, std::uint64_t end, std::uint16_t tag);

// The fixed-width integer of [at, at + len): parse_varint without the range check, which the
// record's bounds already made. Throws std::overflow_error("varint exceeds 64 bits") past 8.
std::int64_t varint(View b, std::uint64_t at, std::uint64_t len);
double f64(View b, std::uint64_t at);
inline std::string text(View b, std::uint64_t at, std::uint64_t len) {
    return std::string(reinterpret_cast<const char*>(b.data + at), len);
}
// Bytes [at, at + len) as upper-case hexadecimal.
std::string hex_text(View b, std::uint64_t at, std::uint64_t len);

// One level of a walk below a record: the rest of its range and its tag.
struct Level {
    std::uint64_t p = 0;
    std::uint64_t end = 0;
    std::uint16_t tag = 0;
};
using LevelStack = std::vector<Level>;

// The tree of [begin, end) with at most max_levels levels of nodes (throws beyond).
std::vector<TlvNode> parse_tree(const Bytes& bytes, std::uint64_t begin, std::uint64_t end,
                                std::size_t max_levels);

// entity_id of the record r, read straight from the buffer; `stack` is scratch space for the
// rare search below its children.
std::optional<std::int64_t> entity_id_at(View b, const Rec& r, LevelStack& stack);
std::optional<std::int64_t> entity_id_at(View b, const Rec& r);

enum class Step { skip, descend, stop };

// Depth-first pre-order over a forest without recursion.
template <class Visit>
void preorder(const std::vector<TlvNode>& nodes, Visit&& visit) {
    struct Cursor {
        const std::vector<TlvNode>* list;
        std::size_t i;
    };
    std::vector<Cursor> stack{{&nodes, 0}};
    while (!stack.empty()) {
        Cursor& c = stack.back();
        if (c.i >= c.list->size()) {
            stack.pop_back();
            continue;
        }
        const TlvNode& n = (*c.list)[c.i++];
        Step step = visit(n);
        if (step == Step::stop) return;
        if (step == Step::descend && !n.children.empty()) stack.push_back({&n.children, 0});
    }
}

}  // namespace velmora::detail
