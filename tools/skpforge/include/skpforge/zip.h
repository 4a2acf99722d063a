// A small ZIP writer (local headers, central directory, end record) with knobs for the
// damage a reader must survive: lying sizes, a wrong CRC, huge declared sizes (zip64).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "skpforge/records.h"

namespace velmora::forge {

enum class ZipMethod { stored, deflate };

struct ZipEntry {
    std::string name;  // a name ending in "/" is written as a directory entry
    Bytes data;
    ZipMethod method = ZipMethod::deflate;
    // Sizes written into both headers instead of the true ones; the data stays as it is.
    // A value of 0xFFFFFFFF or more is written through the zip64 extra field.
    std::optional<std::uint64_t> declared_size;
    std::optional<std::uint64_t> declared_compressed;
    bool bad_crc = false;  // store the CRC with its low bit flipped
    int level = 6;         // zlib level for deflated entries
};

ZipEntry zip_entry(std::string name, Bytes data, ZipMethod method = ZipMethod::deflate);

// Raw deflate (no zlib header); throws std::runtime_error on a zlib failure.
Bytes deflate_raw(const Bytes& data, int level = 6);
std::uint32_t crc32_of(const Bytes& data);

// The whole archive; offsets inside it are relative to its first byte.
Bytes write_zip(const std::vector<ZipEntry>& entries);

}  // namespace velmora::forge
