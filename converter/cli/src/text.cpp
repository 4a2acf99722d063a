#include "text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace velmora {

std::string fmtd(double v) {
    if (!std::isfinite(v)) return "0";
    // snprintf with %g honours LC_NUMERIC; to_chars does not, and its general format with
    // precision 9 matches "%.9g" digit for digit.
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    return std::string(buf, r.ptr);
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t n = s.size() - i;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return (n >= 2 && (b(i + 1) & 0xC0) == 0x80) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (n < 3) return 0;
        unsigned char c1 = b(i + 1);
        unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
        if (c1 < lo || c1 > hi || (b(i + 2) & 0xC0) != 0x80) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (n < 4) return 0;
        unsigned char c1 = b(i + 1);
        unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        if (c1 < lo || c1 > hi || (b(i + 2) & 0xC0) != 0x80 || (b(i + 3) & 0xC0) != 0x80) return 0;
        return 4;
    }
    return 0;
}

template <bool Escape>
std::string clean(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) {
            ++i;
            continue;
        }
        std::size_t n = utf8_sequence(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (Escape && (c == '"' || c == '\\')) out += '\\';
        out.append(s.data() + i, n);
        i += n;
    }
    return out;
}

}  // namespace

std::string utf8_clean(std::string_view s) {
    return clean<false>(s);
}

std::string json_escape(std::string_view s) {
    return clean<true>(s);
}

bool json_plain(std::string_view s) {
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

std::string join_commas(const std::vector<std::string>& parts) {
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
