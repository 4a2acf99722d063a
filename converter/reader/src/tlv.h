// Tagged binary records of "model.dat" and "meta/meta.dat", and the bounds-checked
// little-endian readers every binary reader of the library uses. Internal to the reader.
// Everything here is safe on untrusted bytes: reads outside the buffer throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "velmora/raw.h"  // Bytes, TlvNode

namespace velmora {

struct Header {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The 36 tags whose payloads are record sequences.
extern const std::set<std::string> containers;

// Throws std::out_of_range("binary read exceeds buffer") unless [offset, offset+count) lies in bytes.
void require_range(const Bytes& bytes, std::uint64_t offset, std::uint64_t count);
std::uint16_t read_u16(const Bytes& bytes, std::uint64_t offset);
std::uint32_t read_u32(const Bytes& bytes, std::uint64_t offset);
std::int32_t read_i32(const Bytes& bytes, std::uint64_t offset);
double read_f64(const Bytes& bytes, std::uint64_t offset);
// Fixed-width little-endian integer of `count` bytes (not a variable-length code).
// Range checked first; count > 8 throws std::overflow_error("varint exceeds 64 bits").
std::int64_t parse_varint(const Bytes& bytes, std::uint64_t offset, std::uint64_t count);
std::string tag_at(const Bytes& bytes, std::uint64_t offset);
std::string hex(const Bytes& bytes);

// The records lying one after another in [begin, end); stops silently at the first record
// that would overrun end. Needs end <= bytes.size().
std::vector<Header> headers(const Bytes& bytes, std::uint64_t begin, std::uint64_t end);
// The records in [begin, end) as a tree (children for container tags, payload copies for
// leaves); a record overrunning its range ends the list there. Built without recursion.
// Throws std::out_of_range("invalid TLV range") for a bad range, and std::runtime_error
// "record nesting deeper than 512 levels" (trees are copied and destroyed recursively).
std::vector<TlvNode> parse_tlv_recursive(const Bytes& bytes, std::uint64_t begin, std::uint64_t end);
// The records of the whole vector as (tag, payload copy) pairs, not descending.
std::vector<std::pair<std::string, Bytes>> parse_flat(const Bytes& bytes);

// Payload of the first pair tagged tag, or null.
const Bytes* flat_find(const std::vector<std::pair<std::string, Bytes>>& list, const std::string& tag);
// First node tagged tag in depth-first pre-order, or null; iterative.
const TlvNode* find_node(const std::vector<TlvNode>& nodes, const std::string& tag);
// Appends every node tagged tag, in pre-order; iterative.
void find_all(const std::vector<TlvNode>& nodes, const std::string& tag,
              std::vector<const TlvNode*>& out);
// The id of a payload that may wrap it in a DE05 record; throws std::overflow_error when the
// id would be wider than 8 bytes.
std::int64_t dc_id(const Bytes& payload);
// An entity's id: its own DE05 (or DC05-wrapped DE05) child first, else the first found in
// its subtree; absent when none. Throws std::overflow_error for an id wider than 8 bytes.
std::optional<std::int64_t> entity_id(const TlvNode& node);

}  // namespace velmora
