/*
 * Writes a ZIP archive into memory, with entries able to override the sizes and the CRC that their
 * headers state. write_zip makes three passes: it prepares each entry's body and header values,
 * writes the local headers with the bodies while noting their offsets, then writes a central
 * directory that points back to those offsets. An end record closes the archive. Both kinds of
 * header take their common fields from put_common, which keeps them in agreement.
 */
#include "skpforge/zip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace velmora::forge {

namespace {

// Written little-endian, this comes out as the bytes 'P', 'K', 3, 4.
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
// 2024-01-01 00:00 in MS-DOS form, fixed so fixtures are byte-for-byte reproducible.
constexpr std::uint16_t kDosTime = 0;
// Years since 1980 start at bit 9, the month at bit 5 and the day at bit 0: 44 * 512 + 32 + 1 =
// 22561.
constexpr std::uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;

struct Prepared {
    // Points into the vector given to write_zip, so it is valid only during that call.
    const ZipEntry* entry = nullptr;
    Bytes body;  // what follows the local header
    std::uint32_t crc = 0;
    std::uint64_t size = 0;        // declared uncompressed size
    std::uint64_t compressed = 0;  // declared compressed size
    std::uint64_t local_offset = 0;
    bool zip64 = false;
};

std::uint16_t method_code(const ZipEntry& e) {
    return e.method == ZipMethod::deflate ? 8 : 0;
}

// The 16 counts just the two 8-byte sizes; with the id and length fields the block is 20 bytes,
// the extra length put_common announces. The uncompressed size has to come first.
Bytes zip64_extra(const Prepared& p) {
    Bytes x;
    put_u16(x, 0x0001);
    put_u16(x, 16);
    put_u64(x, p.size);
    put_u64(x, p.compressed);
    return x;
}

void put_common(Bytes& out, const Prepared& p) {
    put_u16(out, p.zip64 ? 45 : 20);  // version needed
    put_u16(out, 0);                  // flags: sizes are in the header, no data descriptor
    put_u16(out, method_code(*p.entry));
    put_u16(out, kDosTime);
    put_u16(out, kDosDate);
    put_u32(out, p.crc);
    // Both 32-bit sizes become the marker even if only one is large, because zip64_extra supplies
    // both.
    put_u32(out, p.zip64 ? kMax32 : static_cast<std::uint32_t>(p.compressed));
    put_u32(out, p.zip64 ? kMax32 : static_cast<std::uint32_t>(p.size));
    put_u16(out, static_cast<std::uint16_t>(p.entry->name.size()));
    put_u16(out, static_cast<std::uint16_t>(p.zip64 ? 20 : 0));
}

}  // namespace

ZipEntry zip_entry(std::string name, Bytes data, ZipMethod method) {
    ZipEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method;
    return e;
}

Bytes deflate_raw(const Bytes& data, int level) {
    z_stream zs{};
    // Negative window bits select raw deflate without the zlib header and trailer, which is what a
    // ZIP entry holds.
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // The output has room for the worst case, so a single Z_FINISH call must reach Z_STREAM_END;
    // any other result is an error.
    Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    const std::size_t written = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(written);
    return out;
}

std::uint32_t crc32_of(const Bytes& data) {
    uLong c = crc32(0L, Z_NULL, 0);
    const Bytef* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        // zlib takes the length as a uInt, so large data goes in pieces of at most 1 GiB. Empty
        // data skips the loop and gives 0.
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        c = crc32(c, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<std::uint32_t>(c);
}

Bytes write_zip(const std::vector<ZipEntry>& entries) {
    std::vector<Prepared> prepared;
    prepared.reserve(entries.size());
    for (const auto& e : entries) {
        Prepared p;
        p.entry = &e;
        p.body = e.method == ZipMethod::deflate ? deflate_raw(e.data, e.level) : e.data;
        // The CRC is taken over the uncompressed data; bad_crc flips its lowest bit, so it is sure
        // to differ.
        p.crc = crc32_of(e.data) ^ (e.bad_crc ? 1u : 0u);
        // Declared sizes change only what the headers say; the body is still written whole.
        p.size = e.declared_size.value_or(e.data.size());
        p.compressed = e.declared_compressed.value_or(p.body.size());
        // Equality counts as well, since 0xFFFFFFFF in a size field means that the real value is
        // in the extra block.
        p.zip64 = p.size >= kMax32 || p.compressed >= kMax32;
        prepared.push_back(std::move(p));
    }

    Bytes out;
    for (auto& p : prepared) {
        p.local_offset = out.size();
        put_u32(out, kLocalSig);
        put_common(out, p);
        append(out, Bytes(p.entry->name.begin(), p.entry->name.end()));
        if (p.zip64) append(out, zip64_extra(p));
        append(out, p.body);
    }

    const std::uint64_t cd_offset = out.size();
    for (const auto& p : prepared) {
        put_u32(out, kCentralSig);
        put_u16(out, p.zip64 ? 45 : 20);  // version made by
        put_common(out, p);
        put_u16(out, 0);  // comment length
        put_u16(out, 0);  // disk number
        put_u16(out, 0);  // internal attributes
        const bool dir = !p.entry->name.empty() && p.entry->name.back() == '/';
        put_u32(out, dir ? 0x10 : 0);  // external attributes: MS-DOS directory bit
        put_u32(out, static_cast<std::uint32_t>(p.local_offset));
        append(out, Bytes(p.entry->name.begin(), p.entry->name.end()));
        if (p.zip64) append(out, zip64_extra(p));
    }
    // Measured before the end record is added, which is not part of the directory.
    const std::uint64_t cd_size = out.size() - cd_offset;

    put_u32(out, kEndSig);
    put_u16(out, 0);
    put_u16(out, 0);
    // The entry count appears twice, for this disk and for the whole archive, which are the same
    // here.
    put_u16(out, static_cast<std::uint16_t>(prepared.size()));
    put_u16(out, static_cast<std::uint16_t>(prepared.size()));
    put_u32(out, static_cast<std::uint32_t>(cd_size));
    put_u32(out, static_cast<std::uint32_t>(cd_offset));
    put_u16(out, 0);
    return out;
}

}  // namespace velmora::forge
