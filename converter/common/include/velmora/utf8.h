// Decoding UTF-8 text from model files, for writers that must escape or replace it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora {

// Decodes one character of at least two bytes at text[i] (i < text.size()) into `code`.
// Returns its length (2 to 4), or 0 when the bytes there are no well-formed sequence:
// a single byte, a stray continuation byte, a truncated sequence, an overlong form, a
// surrogate or a value above U+10FFFF. Safe on any bytes.
std::size_t decode_utf8(std::string_view text, std::size_t i, std::uint32_t& code);

}  // namespace velmora
