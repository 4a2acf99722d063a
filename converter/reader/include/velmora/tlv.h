// Tagged binary records of "model.dat" and "meta/meta.dat", and the bounds-checked
// little-endian readers every binary reader of the library uses.
// Everything here is safe on untrusted bytes: reads outside the buffer throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

using Bytes = std::vector<std::uint8_t>;

// One record: 2-byte tag, u32 payload length, payload.
struct TlvNode {
    std::uint64_t offset = 0;  // absolute offset of the tag byte
    std::uint64_t length = 0;  // payload length
    std::string tag;           // four upper-case hex digits of the two tag bytes in file order
    std::vector<TlvNode> children;
    Bytes payload;  // kept only when children is empty
};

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

std::vector<Header> headers(const Bytes& bytes, std::uint64_t begin, std::uint64_t end);
// Throws std::out_of_range("invalid TLV range") for a bad range; nesting is bounded (see .cpp).
std::vector<TlvNode> parse_tlv_recursive(const Bytes& bytes, std::uint64_t begin, std::uint64_t end);
std::vector<std::pair<std::string, Bytes>> parse_flat(const Bytes& bytes);

const Bytes* flat_find(const std::vector<std::pair<std::string, Bytes>>& list, const std::string& tag);
const TlvNode* find_node(const std::vector<TlvNode>& nodes, const std::string& tag);
void find_all(const std::vector<TlvNode>& nodes, const std::string& tag,
              std::vector<const TlvNode*>& out);
std::int64_t dc_id(const Bytes& payload);
std::optional<std::int64_t> entity_id(const TlvNode& node);

}  // namespace velmora
