#include "velmora/number_text.h"

#include <charconv>
#include <stdexcept>
#include <system_error>

namespace velmora {
namespace {

// The longest fixed text of a double has 309 integer digits; a sign, a point and the
// digits asked for come on top.
constexpr int kMaxDigits = 100;
constexpr int kMaxPrecision = 300;
constexpr std::size_t kBuffer = 320 + kMaxDigits;

template <class... Format>
void append_chars(std::string& out, double v, Format... format) {
    char buf[kBuffer];
    auto r = std::to_chars(buf, buf + sizeof buf, v, format...);
    if (r.ec != std::errc()) throw std::length_error("number does not fit its text buffer");
    out.append(buf, r.ptr);
}

}  // namespace

void append_general(std::string& out, double v, int precision) {
    if (precision > kMaxPrecision) throw std::length_error("number precision too large");
    append_chars(out, v, std::chars_format::general, precision);
}

std::string format_general(double v, int precision) {
    std::string s;
    append_general(s, v, precision);
    return s;
}

void append_fixed(std::string& out, double v, int digits) {
    if (digits > kMaxDigits) throw std::length_error("number precision too large");
    append_chars(out, v, std::chars_format::fixed, digits);
}

std::string format_fixed(double v, int digits) {
    std::string s;
    append_fixed(s, v, digits);
    return s;
}

}  // namespace velmora
