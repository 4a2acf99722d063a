// Encoding of the tagged binary records of "model.dat" and "meta/meta.dat":
// 2 tag bytes in file order, a u32 little-endian payload length, the payload.
// The builders here write exactly what they are given; nothing is validated, so a test
// can write any malformed record it needs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::forge {

using Bytes = std::vector<std::uint8_t>;

// "F401" -> bytes F4 01. Throws std::invalid_argument unless the text is four hex digits.
void put_tag(Bytes& out, std::string_view tag);
void put_u16(Bytes& out, std::uint16_t v);
void put_u32(Bytes& out, std::uint32_t v);
void put_u64(Bytes& out, std::uint64_t v);
void put_f64(Bytes& out, double v);
void append(Bytes& out, const Bytes& more);

// Little-endian integer of `width` bytes (1..9: a width of 9 appends a zero high byte,
// the overlong integer the reader must refuse).
Bytes le_int(std::uint64_t v, unsigned width);
Bytes f64s(std::initializer_list<double> values);
Bytes f64s(const std::vector<double>& values);
Bytes text(std::string_view s);

// One record with an explicit payload.
Bytes record(std::string_view tag, const Bytes& payload);
// One record whose declared length differs from its payload (an overrunning length).
Bytes record_declaring(std::string_view tag, std::uint32_t declared_length, const Bytes& payload);
// A record whose payload is the concatenation of the given records.
Bytes container(std::string_view tag, const std::vector<Bytes>& children);
Bytes concat(const std::vector<Bytes>& parts);

// An integer record with the writer's usual width (4 bytes, 8 when the value needs it).
Bytes int_record(std::string_view tag, std::int64_t v);
// The id forms the reader accepts: a DE05 integer record, or a DC05 record wrapping one.
Bytes id_record(std::int64_t id);
Bytes wrapped_id_record(std::int64_t id);
// The DC05 payload that wraps a DE05 id (used by layer and material entries).
Bytes wrapped_id_payload(std::int64_t id);

}  // namespace velmora::forge
