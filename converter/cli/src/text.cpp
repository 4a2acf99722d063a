/*
 * Turns numbers and names into text that is valid in JSON and joins finished pieces into lists.
 */
#include "text.h"

#include <cmath>

#include "velmora/number_text.h"

namespace velmora {

std::string fmtd(double v) {
    return std::isfinite(v) ? format_general(v, 9) : "0";
}

std::string json_escape(std::string_view s) {
    std::string clean = utf8_clean(s);
    std::size_t specials = 0;
    // Counting first lets a name without specials go back as it is, and makes the reserve exact:
    // a"b has one special and needs 4 bytes.
    for (char c : clean) specials += (c == '"' || c == '\\');
    if (specials == 0) return clean;
    std::string out;
    out.reserve(clean.size() + specials);
    for (char c : clean) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool json_plain(std::string_view s) {
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

std::string join_commas(const std::vector<std::string>& parts) {
    // One comma fewer than parts; the empty list is handled apart because size() - 1 would wrap
    // around.
    std::size_t total = parts.empty() ? 0 : parts.size() - 1;
    for (const auto& p : parts) total += p.size();
    std::string out;
    out.reserve(total);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += ',';
        out += parts[i];
    }
    return out;
}

}  // namespace velmora
