// Reading a drawing text back as lines in the tests.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace velmora::testing {

// The lines of a text whose every line ends with CR LF; a stray CR or LF fails the split.
inline std::vector<std::string> drawing_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back("<unterminated>" + text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The lines between "  2"/"ENTITIES" and the section's "  0"/"ENDSEC", both excluded.
inline std::vector<std::string> entity_lines(const std::vector<std::string>& lines) {
    auto begin = std::find(lines.begin(), lines.end(), "ENTITIES");
    auto it = begin + 1;
    while (it + 1 < lines.end() && !(*it == "  0" && *(it + 1) == "ENDSEC")) it += 2;
    return {begin + 1, it};
}

// A record as its lines, from "code=value" pairs, for comparing with written records.
inline std::vector<std::string> record(std::initializer_list<std::pair<int, std::string>> pairs) {
    std::vector<std::string> out;
    for (const auto& [code, value] : pairs) {
        std::string c = std::to_string(code);
        out.push_back(std::string(3 - std::min<std::size_t>(3, c.size()), ' ') + c);
        out.push_back(value);
    }
    return out;
}

}  // namespace velmora::testing
