/*
 * Formats group codes and handles as drawing text.
 */
#include "dxf_lines.h"

#include <charconv>
#include <cstdio>
#include <system_error>

namespace velmora {

void DxfText::pair(int code, std::string_view value) {
    char buffer[16];
    // Pads on the left: 5 becomes two spaces and "5", while 330 fills the width.
    std::snprintf(buffer, sizeof buffer, "%3d", code);
    line(buffer);
    line(value);
}

std::string HandleAllocator::next_handle() {
    return to_hex(counter++);
}

std::string to_hex(std::uint64_t value) {
    // A 64-bit value has at most 16 hex digits, so the conversion cannot run out of room.
    char buffer[17];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    std::string out(buffer, end);
    for (char& c : out)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace velmora
