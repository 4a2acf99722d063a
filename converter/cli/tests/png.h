// Small PNG and JPEG files made in memory for texture tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace velmora::test {

// An RGBA image of w x h pixels, every pixel `rgba`, encoded as PNG.
std::vector<std::uint8_t> png_of(int w, int h, std::uint32_t rgba);
// From explicit RGBA pixels (w * h * 4 bytes).
std::vector<std::uint8_t> png_from(int w, int h, const std::vector<std::uint8_t>& pixels);
// A w x h RGBA PNG whose pixel i has the alpha alpha(i) and colour (r, g, b).
std::vector<std::uint8_t> make_png(int w, int h, const std::function<std::uint8_t(int)>& alpha,
                                   std::uint8_t r = 255, std::uint8_t g = 255,
                                   std::uint8_t b = 255);
std::vector<std::uint8_t> make_jpeg(int w, int h);

}  // namespace velmora::test
