// Scanners over the small XML entries of the container (material.xml, style.xml). Internal to
// the reader.
// They are not an XML parser: each matches one fixed pattern, case-insensitively, the way
// the documented regular expression would (leftmost match), in linear time and without
// recursion. Safe on untrusted text of any size; nothing here throws except style_xml.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/raw.h"

namespace velmora {

// A start tag `<` [prefix `:`] name ... : positions in the text.
struct TagMatch {
    std::size_t begin = 0;        // the '<'
    std::size_t attrs_begin = 0;  // first byte after the name
    std::size_t attrs_end = 0;    // the closing '>' (or the text's end when not required)
};

// First match, at or after `from`, of <(?:[A-Za-z_][\w.-]*:)?NAME\b([^>]*)> (closed) or of
// the same without the final '>' (not closed); NAME compared ignoring ASCII case.
std::optional<TagMatch> find_tag(std::string_view text, std::string_view name, bool closed,
                                 std::size_t from = 0);

// Value of the attribute `name` in the attribute text of a start tag: the first match of
// (?:^|\s)NAME\s*=\s*["']([^"']*)["'] ignoring ASCII case; empty when there is none.
std::string attr(std::string_view text, std::string_view name);

// The style of a "style.xml" document: the <style> tag's name and the colours of the items
// with id 4000 and 4001; absent without a style tag. Throws std::out_of_range (from
// std::stoll) when an item's number does not fit a signed 64-bit integer.
std::optional<RawStyle> style_xml(const Bytes& bytes);

// Base-10 integer in the manner of std::stoi (leading blanks and a sign, trailing bytes
// ignored); fallback when there is no number or it is out of range.
int integer(std::string_view text, int fallback);

// Decimal number in the manner of std::stod, independent of the locale; 0 when there is no
// number, it is out of range, or it is not finite (inf and nan count as no number).
double number(std::string_view text);

// The part after the last '/', or the whole text.
std::string basename(std::string_view path);

}  // namespace velmora
