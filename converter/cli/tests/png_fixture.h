// PNG bytes made in memory for the tests.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::test {

// An RGBA image of w x h pixels, every pixel `rgba`, encoded as PNG.
std::vector<std::uint8_t> png_of(int w, int h, std::uint32_t rgba);
// From explicit RGBA pixels (w * h * 4 bytes).
std::vector<std::uint8_t> png_from(int w, int h, const std::vector<std::uint8_t>& pixels);

}  // namespace velmora::test
