/*
 * Encodes raw RGBA pixels as a complete PNG in memory, and can paint a small brick pattern to feed
 * the encoder. encode_png checks the buffer against the size, then writes the signature and the
 * IHDR, IDAT and IEND chunks in that order, the pixel rows being compressed on the way. Bad input
 * and zlib errors surface as exceptions.
 */
#include "skpforge/png.h"

#include <zlib.h>

#include <stdexcept>
#include <string_view>

namespace velmora::forge {

namespace {

void put_be32(Bytes& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The CRC covers the type and the data but not the length, so those two are joined before the sum
// is taken.
void chunk(Bytes& out, std::string_view type, const Bytes& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type.begin(), type.end());
    append(typed, data);
    append(out, typed);
    put_be32(out,
             static_cast<std::uint32_t>(crc32(0L, typed.data(), static_cast<uInt>(typed.size()))));
}

Bytes zlib_compress(const Bytes& raw) {
    // compressBound gives the worst case; compress2 then overwrites len with the real size, which
    // the final resize needs.
    uLongf len = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(len);
    if (compress2(out.data(), &len, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        throw std::runtime_error("zlib compress failed");
    }
    out.resize(len);
    return out;
}

}  // namespace

Bytes encode_png(std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
    // Multiplied in 64 bits: in 32 bits 65536 x 65536 would wrap to 0 and match an empty buffer.
    if (static_cast<std::uint64_t>(width) * height * 4 != rgba.size()) {
        throw std::invalid_argument("encode_png: pixel buffer does not match the size");
    }
    Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.insert(ihdr.end(),
                {8, 6, 0, 0, 0});  // 8-bit, RGBA, deflate, adaptive filter, no interlace
    chunk(out, "IHDR", ihdr);

    // Filter type 0 on every row: simplest, and the size does not matter for fixtures.
    Bytes raw;
    raw.reserve(static_cast<std::size_t>(height) * (width * 4 + 1));
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto row = rgba.begin() + static_cast<std::ptrdiff_t>(y) * width * 4;
        raw.insert(raw.end(), row, row + width * 4);
    }
    chunk(out, "IDAT", zlib_compress(raw));
    chunk(out, "IEND", {});
    return out;
}

Bytes brick_png(std::uint32_t width, std::uint32_t height) {
    Bytes px;
    px.reserve(static_cast<std::size_t>(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t course = y / 4;
            // Every fourth row is mortar. Upright joints fall at x = 7, 15 in even courses and,
            // shifted by half a brick, at x = 3, 11 in odd ones.
            const bool mortar = y % 4 == 3 || (x + (course % 2) * 4) % 8 == 7;
            if (mortar) {
                px.insert(px.end(), {200, 200, 190, 255});
            } else {
                px.insert(px.end(), {170, 60, 40, 255});
            }
        }
    }
    return encode_png(width, height, px);
}

}  // namespace velmora::forge
