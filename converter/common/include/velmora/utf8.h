// UTF-8 text from model files: decoding, checking and mending, for writers that must escape,
// replace or pass it on. Every function is safe on any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Decodes one character of at least two bytes at text[i] (i < text.size()) into `code`.
// Returns its length (2 to 4), or 0 when the bytes there are no well-formed sequence:
// a single byte, a stray continuation byte, a truncated sequence, an overlong form, a
// surrogate or a value above U+10FFFF.
std::size_t decode_utf8(std::string_view text, std::size_t i, std::uint32_t& code);

// Length of the well-formed character at text[i] (i < text.size()): 1 for a byte below 0x80,
// what decode_utf8 returns for any other.
std::size_t utf8_length_at(std::string_view text, std::size_t i);

// Appends `code` (at most U+10FFFF) in one to four bytes. A surrogate value is written in the
// three-byte form like any other: a lone UTF-16 unit keeps its value.
void append_utf8(std::string& out, std::uint32_t code);

// The first max_bytes bytes of text, backed off to a character boundary so that no UTF-8
// sequence is split (a run of continuation bytes backs off to its lead byte).
std::string utf8_prefix(std::string_view text, std::size_t max_bytes);

// Valid UTF-8 from arbitrary bytes: every byte that does not start a well-formed character
// (overlong, surrogate, above U+10FFFF, truncated, stray) becomes U+FFFD; control bytes
// (below 0x20 and 0x7F) are dropped.
std::string utf8_clean(std::string_view text);

}  // namespace velmora
