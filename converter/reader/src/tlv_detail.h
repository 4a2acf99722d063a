// Internal helpers over the record format shared by the tree builder, the collectors and
// the streaming walk of "model.dat". All of them work on absolute offsets into one buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tlv.h"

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

// The 36 container tags (velmora::containers), packed, as a bit per tag for the hot paths.
inline constexpr std::uint16_t kContainerTags[] = {
    0xF401, 0xF701, 0xD430, 0xD530, 0xC832, 0x7C15, 0x8813, 0x8913, 0x8A13,
    0x8B13, 0x8C13, 0x8D13, 0x4C1D, 0x6419, 0xF901, 0x7017, 0x7117, 0xD007,
    0xC409, 0x9411, 0x9511, 0x0F01, 0x384A, 0xB80B, 0x9713, 0x2C4C, 0xAC0D,
    0xAE0D, 0xF601, 0xF801, 0x983A, 0x993A, 0x8C3C, 0x8D3C, 0x9013, 0x401F,
};
struct ContainerBits {
    std::uint64_t words[1024] = {};
    constexpr ContainerBits() {
        for (std::uint16_t t : kContainerTags) words[t >> 6] |= std::uint64_t{1} << (t & 63);
    }
};
inline constexpr ContainerBits kContainerBits{};
inline bool is_container(std::uint16_t tag) {
    return (kContainerBits.words[tag >> 6] >> (tag & 63)) & 1;
}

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

[[noreturn]] void throw_varint_width();
// The fixed-width integer of [at, at + len): parse_varint without the range check, which the
// record's bounds already made. Throws std::overflow_error("varint exceeds 64 bits") past 8.
inline std::int64_t varint(View b, std::uint64_t at, std::uint64_t len) {
    if (len > 8) throw_varint_width();
    std::uint64_t v = 0;
    for (std::uint64_t i = 0; i < len; ++i) v |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
    return static_cast<std::int64_t>(v);
}
inline double f64(View b, std::uint64_t at) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[at + static_cast<unsigned>(i)];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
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
// A stack of levels that is cleared and reused for every record walked below.
class LevelStack {
public:
    void clear() { n_ = 0; }
    bool empty() const { return n_ == 0; }
    std::size_t size() const { return n_; }
    Level& back() { return data_[n_ - 1]; }
    void pop_back() { --n_; }
    void push_back(const Level& level) {
        if (n_ == data_.size()) grow();
        data_[n_++] = level;
    }

private:
    void grow() { data_.resize(data_.empty() ? 64 : 2 * data_.size()); }
    std::vector<Level> data_;
    std::size_t n_ = 0;
};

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
