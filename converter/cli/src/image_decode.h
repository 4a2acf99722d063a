// Decoding of embedded texture images to 8-bit RGBA, shared by the texture alpha
// classification and the average texture colour. The only place that includes stb_image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmora {

// 8192 x 8192: the largest texture a GPU is commonly asked to take; a file within the 8 MiB
// embedding limit can still claim far more pixels than that, so the size is read first.
inline constexpr std::uint64_t kMaxImagePixels = 8192ull * 8192ull;

enum class ImageType { none, png, jpeg };

// From the first bytes: 89 'P' 'N' 'G' or FF D8 FF; anything else is none.
ImageType sniff_image_type(const std::uint8_t* data, std::size_t size);

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::unique_ptr<std::uint8_t[], void (*)(std::uint8_t*)> pixels{nullptr,
                                                                    nullptr};  // width*height*4
    explicit operator bool() const { return pixels != nullptr; }
};

// Decodes PNG or JPEG bytes to RGBA. Returns an empty image when the type is neither, when
// the header cannot be read, when width * height is 0 or above max_pixels (checked before any
// pixel is decoded), or when decoding fails. Safe on untrusted bytes; never throws except
// std::bad_alloc.
RgbaImage decode_rgba(const std::uint8_t* data, std::size_t size,
                      std::uint64_t max_pixels = kMaxImagePixels);

}  // namespace velmora
