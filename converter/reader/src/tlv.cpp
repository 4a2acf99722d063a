/*
 * Reads records made of a two-byte tag, a four-byte little-endian length and a payload that may
 * itself hold records. One group of functions walks the bytes directly, another builds TlvNode
 * trees and searches them, and range-checked readers supply the numbers. Tree building and the id
 * search over bytes keep explicit stacks, so deep nesting does not use up the call stack. The id
 * rules exist once for bytes and once for nodes, and a change to one side has to be matched on the
 * other.
 */
#include <array>
#include <bitset>
#include <cstring>
#include <stdexcept>

#include "tlv_detail.h"
#include "tlv.h"

namespace velmora {

namespace {

// The array size has to agree with the number of entries in kContainerTags, as the loop runs over
// this array and indexes that one.
std::array<std::string, 36> container_texts() {
    std::array<std::string, 36> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = detail::tag_text(detail::kContainerTags[i]);
    return out;
}

}  // namespace

// Initialised at program start, so static initialisers in other source files cannot rely on it
// being filled.
const std::set<std::string> containers = [] {
    const auto texts = container_texts();
    return std::set<std::string>(texts.begin(), texts.end());
}();

namespace detail {

void throw_nesting() {
    throw std::runtime_error("record nesting deeper than " + std::to_string(kMaxNesting) +
                             " levels");
}

// Four upper-case digits, high nibble first: 0xDE05 gives "DE05". Node tags are compared as text
// in this form, so the case matters.
std::string tag_text(std::uint16_t tag) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(4, '0');
    s[0] = digits[(tag >> 12) & 0xF];
    s[1] = digits[(tag >> 8) & 0xF];
    s[2] = digits[(tag >> 4) & 0xF];
    s[3] = digits[tag & 0xF];
    return s;
}

void throw_varint_width() { throw std::overflow_error("varint exceeds 64 bits"); }

// Steps from record end to record end, so a matching tag nested inside a payload is not found.
// With duplicates the first one wins.
std::optional<Rec> flat_first(View b, std::uint64_t begin, std::uint64_t end, std::uint16_t tag) {
    std::uint64_t p = begin;
    while (auto r = rec_at(b, p, end)) {
        if (r->tag == tag) return r;
        p = r->end();
    }
    return std::nullopt;
}

std::vector<TlvNode> parse_tree(const Bytes& bytes, std::uint64_t begin, std::uint64_t end,
                                std::size_t max_levels) {
    if (end > bytes.size() || end < begin) throw std::out_of_range("invalid TLV range");
    std::vector<TlvNode> result;
    // One level per container being filled. The vector a level appends to stays put while
    // deeper levels run, because nothing is appended to its owner until they are done.
    struct Level {
        std::vector<TlvNode>* out;
        std::uint64_t p;
        std::uint64_t end;
    };
    std::vector<Level> stack;
    stack.push_back({&result, begin, end});
    while (!stack.empty()) {
        Level& lv = stack.back();
        auto r = detail::rec_at(bytes, lv.p, lv.end);
        if (!r) {
            stack.pop_back();
            continue;
        }
        // Moved on before a child level is pushed: the push may reallocate the stack and leave lv
        // dangling, and this level must resume at the next sibling.
        lv.p = r->end();
        TlvNode& node = lv.out->emplace_back();
        // Counted from the start of bytes, not from the parent's payload.
        node.offset = r->at;
        node.length = r->len;
        node.tag = tag_text(r->tag);
        // A container's content appears only as children and its payload stays empty; other
        // records get a copy of their bytes.
        if (has_children(bytes, *r)) {
            // The stack size is the current depth, with the top level as 1, so max_levels of 1
            // refuses the first container met.
            if (stack.size() >= max_levels) throw_nesting();
            stack.push_back({&node.children, r->body(), r->end()});
        } else if (r->len > 0) {
            node.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(r->body()),
                                bytes.begin() + static_cast<std::ptrdiff_t>(r->end()));
        }
    }
    return result;
}

// The range from at to at + len must lie inside b; it is not checked here.
std::string hex_text(View b, std::uint64_t at, std::uint64_t len) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(2 * len, '0');
    for (std::uint64_t i = 0; i < len; ++i) {
        s[2 * i] = digits[b[at + i] >> 4];
        s[2 * i + 1] = digits[b[at + i] & 0xF];
    }
    return s;
}

namespace {

// The id an entity's direct child gives, if any (DE05 with a payload, or DC05 wrapping DE05).
std::optional<std::int64_t> child_id(View b, const Rec& c) {
    if (c.tag == 0xDE05 && c.len > 0) return varint(b, c.body(), c.len);
    // More than five bytes means the inner six-byte header is complete, so c.len - 6 below cannot
    // wrap. A payload of DE 05 02 00 00 00 34 12 has an inner length of 2 and gives 0x1234, which
    // is 4660.
    if (c.tag == 0xDC05 && c.len > 5 && b[c.body()] == 0xDE && b[c.body() + 1] == 0x05) {
        std::uint64_t nested = le32(b, c.body() + 2);
        if (nested <= c.len - 6) return varint(b, c.body() + 6, nested);
    }
    return std::nullopt;
}

std::optional<std::int64_t> direct_id(View b, const Rec& r) {
    if (!has_children(b, r)) return std::nullopt;
    std::uint64_t p = r.body();
    while (auto c = rec_at(b, p, r.end())) {
        if (auto id = child_id(b, *c)) return id;
        p = c->end();
    }
    return std::nullopt;
}

}  // namespace

// For single lookups; the overload with a stack lets a caller reuse its storage over many records.
std::optional<std::int64_t> entity_id_at(View b, const Rec& r) {
    LevelStack stack;
    return entity_id_at(b, r, stack);
}

std::optional<std::int64_t> entity_id_at(View b, const Rec& r, LevelStack& stack) {
    // The record's own children take precedence over anything deeper, and an id found here leaves
    // the caller's stack untouched.
    if (auto id = direct_id(b, r)) return id;
    if (!has_children(b, r)) return std::nullopt;
    // Pre-order: each record's own children are checked before its subtrees are entered.
    stack.clear();
    stack.push_back({r.body(), r.end(), r.tag});
    while (!stack.empty()) {
        auto c = rec_at(b, stack.back().p, stack.back().end);
        if (!c) {
            stack.pop_back();
            continue;
        }
        // Advanced before the push below, so the level continues behind this child once its
        // subtree is done.
        stack.back().p = c->end();
        if (!has_children(b, *c)) continue;
        if (auto id = direct_id(b, *c)) return id;
        stack.push_back({c->body(), c->end(), c->tag});
    }
    return std::nullopt;
}

}  // namespace detail

void require_range(const Bytes& bytes, std::uint64_t offset, std::uint64_t count) {
    // Compares count with what remains instead of adding it to offset, because the sum could wrap:
    // offset 2^64 - 1 plus count 2 would come out as 1 and pass.
    if (offset > bytes.size() || count > bytes.size() - offset)
        throw std::out_of_range("binary read exceeds buffer");
}

std::uint16_t read_u16(const Bytes& bytes, std::uint64_t offset) {
    require_range(bytes, offset, 2);
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t read_u32(const Bytes& bytes, std::uint64_t offset) {
    require_range(bytes, offset, 4);
    return detail::le32(bytes, offset);
}

std::int32_t read_i32(const Bytes& bytes, std::uint64_t offset) {
    return static_cast<std::int32_t>(read_u32(bytes, offset));
}

double read_f64(const Bytes& bytes, std::uint64_t offset) {
    require_range(bytes, offset, 8);
    std::uint64_t bits = 0;
    // Goes from the last byte to the first, so the little-endian value comes out the same on any
    // host byte order.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[offset + static_cast<unsigned>(i)];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Little-endian and without sign extension: a single byte FF gives 255, and only a full eight
// bytes can give a negative number. A count of 0 gives 0.
std::int64_t parse_varint(const Bytes& bytes, std::uint64_t offset, std::uint64_t count) {
    require_range(bytes, offset, count);
    if (count > 8) throw std::overflow_error("varint exceeds 64 bits");
    std::uint64_t v = 0;
    for (std::uint64_t i = 0; i < count; ++i) v |= static_cast<std::uint64_t>(bytes[offset + i]) << (8 * i);
    return static_cast<std::int64_t>(v);
}

std::string tag_at(const Bytes& bytes, std::uint64_t offset) {
    require_range(bytes, offset, 2);
    return detail::tag_text(detail::tag16(bytes, offset));
}

std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 0xF];
    }
    return s;
}

std::vector<Header> headers(const Bytes& bytes, std::uint64_t begin, std::uint64_t end) {
    std::vector<Header> list;
    std::uint64_t p = begin;
    // Testing p against end first keeps end - p from wrapping when begin lies beyond end.
    while (p <= end && end - p >= 6) {
        std::uint64_t len = read_u32(bytes, p + 2);
        // A record may end exactly at end: with 10 bytes left, length 4 is kept and length 5 ends
        // the list. What was collected before is still returned.
        if (len > end - p - 6) break;
        list.push_back({p, len});
        p += 6 + len;
    }
    return list;
}

std::vector<TlvNode> parse_tlv_recursive(const Bytes& bytes, std::uint64_t begin,
                                         std::uint64_t end) {
    return detail::parse_tree(bytes, begin, end, detail::kMaxNesting);
}

// Containers are not opened; their payload is copied whole like any other, and the list stops
// where rec_at finds no further record.
std::vector<std::pair<std::string, Bytes>> parse_flat(const Bytes& bytes) {
    std::vector<std::pair<std::string, Bytes>> list;
    std::uint64_t p = 0;
    while (auto r = detail::rec_at(bytes, p, bytes.size())) {
        list.emplace_back(detail::tag_text(r->tag),
                          Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(r->body()),
                                bytes.begin() + static_cast<std::ptrdiff_t>(r->end())));
        p = r->end();
    }
    return list;
}

// The result points into list and is valid only while the list is unchanged. With repeated tags
// the first entry is returned.
const Bytes* flat_find(const std::vector<std::pair<std::string, Bytes>>& list,
                       const std::string& tag) {
    for (const auto& [t, payload] : list)
        if (t == tag) return &payload;
    return nullptr;
}

namespace {

using detail::preorder;
using detail::Step;

// The node form of child_id, with the same two cases and the same length checks.
std::optional<std::int64_t> node_child_id(const TlvNode& c) {
    if (c.tag == "DE05" && !c.payload.empty())
        return parse_varint(c.payload, 0, c.payload.size());
    if (c.tag == "DC05" && c.payload.size() > 5 && c.payload[0] == 0xDE && c.payload[1] == 0x05) {
        std::uint64_t nested = detail::le32(c.payload, 2);
        if (nested <= c.payload.size() - 6) return parse_varint(c.payload, 6, nested);
    }
    return std::nullopt;
}

std::optional<std::int64_t> node_direct_id(const TlvNode& n) {
    for (const TlvNode& c : n.children)
        if (auto id = node_child_id(c)) return id;
    return std::nullopt;
}

}  // namespace

// A matching parent is returned before any match below it. The pointer refers into nodes, so the
// tree has to outlive it.
const TlvNode* find_node(const std::vector<TlvNode>& nodes, const std::string& tag) {
    const TlvNode* found = nullptr;
    preorder(nodes, [&](const TlvNode& n) {
        if (n.tag != tag) return Step::descend;
        found = &n;
        return Step::stop;
    });
    return found;
}

void find_all(const std::vector<TlvNode>& nodes, const std::string& tag,
              std::vector<const TlvNode*>& out) {
    preorder(nodes, [&](const TlvNode& n) {
        // Matches are added to whatever out already holds, and the walk also goes below a match,
        // so nested ones are collected too.
        if (n.tag == tag) out.push_back(&n);
        return Step::descend;
    });
}

std::int64_t dc_id(const Bytes& payload) {
    if (payload.size() > 5 && payload[0] == 0xDE && payload[1] == 0x05) {
        std::uint64_t nested = detail::le32(payload, 2);
        if (nested <= payload.size() - 6) return parse_varint(payload, 6, nested);
    }
    // Without a complete inner DE05 record the whole payload is read as the number, where child_id
    // would report no id. An empty payload therefore gives 0, and one longer than eight bytes
    // throws.
    return parse_varint(payload, 0, payload.size());
}

// Follows the same order as entity_id_at: the node's own children first, then each descendant's
// children in pre-order, stopping at the first id.
std::optional<std::int64_t> entity_id(const TlvNode& node) {
    if (auto id = node_direct_id(node)) return id;
    std::optional<std::int64_t> found;
    preorder(node.children, [&](const TlvNode& n) {
        found = node_direct_id(n);
        return found ? Step::stop : Step::descend;
    });
    return found;
}

}  // namespace velmora
