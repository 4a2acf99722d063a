// Building blocks of the drawing text: the group-code line form, handles and numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Every line of the file ends with CR LF, the last one included.
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::uint64_t kFirstRuntimeHandle = 0x691;
// $HANDSEED leaves this much room above the last handle given out.
inline constexpr std::uint64_t kHandseedMargin = 0x10;

// The drawing text as it grows, line by line.
struct DxfText {
    std::string text;

    void line(std::string_view value) {
        text += value;
        text += kLineEnd;
    }
    // One group: the code right-aligned in three characters, then the value.
    void pair(int code, std::string_view value);
    void lines(const std::vector<std::string>& template_lines) {
        for (const std::string& l : template_lines) line(l);
    }
};

// Hands out the run-time handles of one drawing, from 691 upward.
struct HandleAllocator {
    std::uint64_t counter = kFirstRuntimeHandle;
    std::string next_handle();
};

// Upper-case hex without prefix or leading zeros.
std::string to_hex(std::uint64_t value);

}  // namespace velmora
