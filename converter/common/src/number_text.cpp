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

void append_chars(std::string& out, double v, std::chars_format format, int precision,
                  int max_precision) {
    if (precision > max_precision) throw std::length_error("number precision too large");
    char buf[kBuffer];
    auto r = std::to_chars(buf, buf + sizeof buf, v, format, precision);
    if (r.ec != std::errc()) throw std::length_error("number does not fit its text buffer");
    out.append(buf, r.ptr);
}

}  // namespace

void append_general(std::string& out, double v, int precision) {
    append_chars(out, v, std::chars_format::general, precision, kMaxPrecision);
}

void append_fixed(std::string& out, double v, int digits) {
    append_chars(out, v, std::chars_format::fixed, digits, kMaxDigits);
}

std::string format_general(double v, int precision) {
    std::string s;
    append_general(s, v, precision);
    return s;
}

std::string format_fixed(double v, int digits) {
    std::string s;
    append_fixed(s, v, digits);
    return s;
}

}  // namespace velmora
