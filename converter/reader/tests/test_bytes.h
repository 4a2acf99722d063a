// Small builders of record bytes, ZIP archives and .skp files for the reader's unit tests.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tlv.h"

namespace velmora::test {

using velmora::Bytes;

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes le(std::uint64_t v, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

inline Bytes f64(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return le(bits, 8);
}

inline Bytes doubles(std::initializer_list<double> ds) {
    Bytes out;
    for (double d : ds) {
        Bytes b = f64(d);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// A record: tag given as its four-digit text ("F401" -> bytes F4 01), length, payload.
inline Bytes rec(const std::string& tag, const Bytes& payload) {
    Bytes out;
    out.push_back(static_cast<std::uint8_t>(std::stoul(tag.substr(0, 2), nullptr, 16)));
    out.push_back(static_cast<std::uint8_t>(std::stoul(tag.substr(2, 2), nullptr, 16)));
    Bytes len = le(payload.size(), 4);
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// `inner` wrapped in `levels` records tagged `tag`, built in linear time.
inline Bytes nest(const std::string& tag, const Bytes& inner, std::size_t levels) {
    Bytes out;
    out.reserve(inner.size() + 6 * levels);
    const Bytes head = rec(tag, {});
    for (std::size_t k = 0; k < levels; ++k) {
        Bytes h = head;
        Bytes len = le(inner.size() + 6 * (levels - 1 - k), 4);
        std::copy(len.begin(), len.end(), h.begin() + 2);
        out.insert(out.end(), h.begin(), h.end());
    }
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

// Entity id record DE05 with an 8-byte id.
inline Bytes id_rec(std::int64_t id) { return rec("DE05", le(static_cast<std::uint64_t>(id), 8)); }

inline std::uint32_t crc32(const Bytes& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// One entry of a hand-made ZIP archive, stored (method 0) unless `method` says otherwise.
struct ZipEntry {
    std::string name;
    Bytes data;
    std::optional<std::uint64_t> declared_size;  // uncompressed size to declare
    std::optional<std::uint32_t> crc;            // CRC to declare
    std::uint16_t method = 0;
    std::uint32_t external_attributes = 0;

    ZipEntry(std::string n, Bytes d, std::optional<std::uint64_t> size = std::nullopt,
             std::optional<std::uint32_t> c = std::nullopt, std::uint16_t m = 0,
             std::uint32_t attributes = 0)
        : name(std::move(n)), data(std::move(d)), declared_size(size), crc(c), method(m),
          external_attributes(attributes) {}
};

// A ZIP archive written by hand, so that declared sizes and CRCs can lie. Declared sizes
// of 4 GiB or more are written as ZIP64 extra fields.
inline Bytes make_zip(const std::vector<ZipEntry>& entries) {
    Bytes out, central;
    for (const ZipEntry& e : entries) {
        const std::uint64_t usize = e.declared_size.value_or(e.data.size());
        const std::uint64_t csize = e.data.size();
        const std::uint32_t crc = e.crc.value_or(crc32(e.data));
        const bool z64 = usize >= 0xFFFFFFFFull;
        Bytes extra;
        if (z64) extra = cat({le(1, 2), le(16, 2), le(usize, 8), le(csize, 8)});
        const std::uint64_t local_at = out.size();
        out = cat({out, le(0x04034b50, 4), le(z64 ? 45 : 20, 2), le(0, 2), le(e.method, 2),
                   le(0, 2), le(0, 2), le(crc, 4), le(z64 ? 0xFFFFFFFF : csize, 4),
                   le(z64 ? 0xFFFFFFFF : usize, 4), le(e.name.size(), 2), le(extra.size(), 2),
                   text(e.name), extra, e.data});
        central = cat({central, le(0x02014b50, 4), le(20, 2), le(z64 ? 45 : 20, 2), le(0, 2),
                       le(e.method, 2), le(0, 2), le(0, 2), le(crc, 4),
                       le(z64 ? 0xFFFFFFFF : csize, 4), le(z64 ? 0xFFFFFFFF : usize, 4),
                       le(e.name.size(), 2), le(extra.size(), 2), le(0, 2), le(0, 2), le(0, 2),
                       le(e.external_attributes, 4), le(local_at, 4), text(e.name), extra});
    }
    const std::uint64_t cd_at = out.size();
    out = cat({out, central, le(0x06054b50, 4), le(0, 2), le(0, 2), le(entries.size(), 2),
               le(entries.size(), 2), le(central.size(), 4), le(cd_at, 4), le(0, 2)});
    return out;
}

// The header of a current .skp file: magic, then FF FE FF, a length byte and the UTF-16
// version text.
inline Bytes skp_header(const std::string& version) {
    Bytes out{0xFF, 0xFE, 0xFF, 0x0E};
    std::string banner = "SketchUp Model";
    for (char c : banner) out = cat({out, le(static_cast<std::uint8_t>(c), 2)});
    out = cat({out, Bytes{0xFF, 0xFE, 0xFF, static_cast<std::uint8_t>(version.size())}});
    for (char c : version) out = cat({out, le(static_cast<std::uint8_t>(c), 2)});
    return out;
}

inline Bytes skp(const std::vector<ZipEntry>& entries, const std::string& version = "{21.0.339}") {
    return cat({skp_header(version), make_zip(entries)});
}

}  // namespace velmora::test
