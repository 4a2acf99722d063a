// A minimal PNG encoder (8-bit RGBA, no interlace), enough for texture fixtures.
#pragma once

#include <cstdint>

#include "skpforge/records.h"

namespace velmora::forge {

// rgba holds width * height * 4 bytes, rows top to bottom.
// Throws std::invalid_argument when the size does not match.
Bytes encode_png(std::uint32_t width, std::uint32_t height, const Bytes& rgba);

// A small brick-like pattern (red bricks, grey mortar) as a PNG.
Bytes brick_png(std::uint32_t width = 16, std::uint32_t height = 16);

}  // namespace velmora::forge
