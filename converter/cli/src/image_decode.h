// Decoding embedded texture images (PNG and JPEG only) to 8-bit RGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace velmora {

// Above this many pixels an image is not decoded: 32 Mi pixels are 128 MiB of RGBA, far above
// any texture a model needs, and a small compressed file could otherwise ask for gigabytes.
inline constexpr std::uint64_t kMaxDecodePixels = std::uint64_t{1} << 25;

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::unique_ptr<std::uint8_t, void (*)(void*)> pixels{nullptr, nullptr};  // width*height*4 bytes

    std::size_t pixel_count() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
};

// Decodes PNG or JPEG bytes to RGBA with four channels. The header is read first
// (stbi_info_from_memory) and images above kMaxDecodePixels are refused before any pixel
// memory is taken. Returns nullopt for any other format, a damaged file, a zero-sized image,
// or too many pixels. Safe on untrusted bytes.
std::optional<RgbaImage> decode_rgba(const std::uint8_t* data, std::size_t size);

}  // namespace velmora
