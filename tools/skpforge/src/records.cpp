/*
 * Builds tagged binary records as byte vectors: two tag bytes, a 32-bit little-endian length, then
 * the payload. The put_ functions append to a caller's buffer, while the others return a new one.
 * Records nest by value: a finished child record simply becomes part of its parent's payload, so
 * children have to be built first.
 */
#include "skpforge/records.h"

#include <bit>
#include <stdexcept>

namespace velmora::forge {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Four bytes if the value fits a signed 32-bit integer, otherwise eight; 1 << 40 takes eight.
unsigned usual_width(std::int64_t v) {
    return (v >= INT32_MIN && v <= INT32_MAX) ? 4u : 8u;
}

}  // namespace

// The text gives the bytes in file order with no swapping: "F401" yields F4, from 15 * 16 + 4, and
// then 01.
void put_tag(Bytes& out, std::string_view tag) {
    if (tag.size() != 4) throw std::invalid_argument("tag must be four hex digits");
    for (int i = 0; i < 2; ++i) {
        const int hi = hex_digit(tag[2 * i]);
        const int lo = hex_digit(tag[2 * i + 1]);
        if (hi < 0 || lo < 0) throw std::invalid_argument("tag must be four hex digits");
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
}

void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_u64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_f64(Bytes& out, double v) {
    // Going through the integer bits lets the shifts in put_u64 fix the byte order, whatever the
    // host uses.
    put_u64(out, std::bit_cast<std::uint64_t>(v));
}

void append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

Bytes le_int(std::uint64_t v, unsigned width) {
    Bytes out;
    // Shifting a 64-bit value by 64 or more is undefined, so bytes past the eighth are written as
    // zero.
    for (unsigned i = 0; i < width; ++i)
        out.push_back(i < 8 ? static_cast<std::uint8_t>(v >> (8 * i)) : 0);
    return out;
}

Bytes f64s(std::initializer_list<double> values) {
    Bytes out;
    for (double v : values) put_f64(out, v);
    return out;
}

Bytes f64s(const std::vector<double>& values) {
    Bytes out;
    for (double v : values) put_f64(out, v);
    return out;
}

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

Bytes record(std::string_view tag, const Bytes& payload) {
    return record_declaring(tag, static_cast<std::uint32_t>(payload.size()), payload);
}

// The declared length is written as given and not compared with the payload, so a record may claim
// more or less than it holds. record() passes the true size.
Bytes record_declaring(std::string_view tag, std::uint32_t declared_length, const Bytes& payload) {
    Bytes out;
    out.reserve(6 + payload.size());
    put_tag(out, tag);
    put_u32(out, declared_length);
    append(out, payload);
    return out;
}

Bytes concat(const std::vector<Bytes>& parts) {
    std::size_t n = 0;
    for (const auto& p : parts) n += p.size();
    Bytes out;
    out.reserve(n);
    for (const auto& p : parts) append(out, p);
    return out;
}

Bytes container(std::string_view tag, const std::vector<Bytes>& children) {
    return record(tag, concat(children));
}

Bytes int_record(std::string_view tag, std::int64_t v) {
    // The cast keeps the two's complement bits, so -1 at width four becomes FF FF FF FF.
    return record(tag, le_int(static_cast<std::uint64_t>(v), usual_width(v)));
}

Bytes id_record(std::int64_t id) {
    return int_record("DE05", id);
}

Bytes wrapped_id_payload(std::int64_t id) {
    return id_record(id);
}

// For an id that fits 32 bits this makes 16 bytes: a 6-byte header around the 10-byte DE05 record.
Bytes wrapped_id_record(std::int64_t id) {
    return record("DC05", wrapped_id_payload(id));
}

}  // namespace velmora::forge
