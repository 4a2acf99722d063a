/*
 * Pins the exact text from the number formatter, the JSON and UTF-8 string helpers and the comma
 * joiner. Numbers are checked against fixed strings and against printf, and strings against
 * expected bytes, so a change in rounding, escaping or replacement shows up as a mismatch.
 */
#include "text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace velmora {
namespace {

TEST(Fmtd, FormatsWithNineSignificantDigitsLikePrintf) {
    const std::pair<double, const char*> cases[] = {
        {2540, "2540"},
        {-25.4, "-25.4"},
        {1e300, "1e+300"},
        {2.54e301, "2.54e+301"},
        {0.1f, "0.100000001"},
        {0, "0"},
        {123456789012.0, "1.23456789e+11"},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(fmtd(v), want) << v;
}

TEST(Fmtd, AgreesWithPrintfOverManyMagnitudes) {
    // A fixed nonzero seed drives a xorshift generator, so a failure repeats on the next run; from
    // zero it would yield zero forever.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // The mantissa lies in -1 to 1 and the exponent in -100 to 99, so both signs and very
        // small and large values occur.
        double mantissa = static_cast<double>(x % 2000000001) / 1e9 - 1.0;
        double v = std::ldexp(mantissa, static_cast<int>(x % 200) - 100);
        if (i % 3 == 0) v = static_cast<float>(v);
        char want[40];
        std::snprintf(want, sizeof want, "%.9g", v);
        ASSERT_EQ(fmtd(v), want) << v;
    }
}

TEST(Fmtd, NeverWritesNanOrInfinity) {
    EXPECT_EQ(fmtd(std::numeric_limits<double>::quiet_NaN()), "0");
    EXPECT_EQ(fmtd(std::numeric_limits<double>::infinity()), "0");
    EXPECT_EQ(fmtd(-std::numeric_limits<double>::infinity()), "0");
}

struct EscapeCase {
    std::string in, escaped, cleaned;
};

// Each byte of an invalid sequence gets its own U+FFFD: the three bytes of the encoded surrogate
// give three, and the cut-off E1 BB gives two. The NUL case needs an explicit length of 5, or the
// string would end at the NUL.
TEST(JsonEscape, DropsControlBytesEscapesQuotesAndMendsBadUtf8) {
    const EscapeCase cases[] = {
        {"plain", "plain", "plain"},
        {"a\nb\"c", "ab\\\"c", "ab\"c"},
        {"back\\slash", "back\\\\slash", "back\\slash"},
        {"tab\tdel\x7f", "tabdel", "tabdel"},
        {"T\xC6\xB0\xE1\xBB\x9Dng", "T\xC6\xB0\xE1\xBB\x9Dng", "T\xC6\xB0\xE1\xBB\x9Dng"},  // Tường
        {"\xF0\x9F\x8F\xA0", "\xF0\x9F\x8F\xA0", "\xF0\x9F\x8F\xA0"},  // 4-byte sequence kept
        {"bad\xFFx", "bad\xEF\xBF\xBDx", "bad\xEF\xBF\xBDx"},
        {"overlong\xC0\xAF", "overlong\xEF\xBF\xBD\xEF\xBF\xBD",
         "overlong\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate\xED\xA0\x80", "surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         "surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut\xE1\xBB", "cut\xEF\xBF\xBD\xEF\xBF\xBD", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"big\xF4\x90\x80\x80", "big\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         "big\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string("nul\0x", 5), "nulx", "nulx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_escape(c.in), c.escaped) << c.in;
        EXPECT_EQ(utf8_clean(c.in), c.cleaned) << c.in;
        // Plain only where escaping changes nothing, so the index may copy it as it is.
        if (json_plain(c.in)) {
            EXPECT_EQ(json_escape(c.in), c.in) << c.in;
        }
    }
    EXPECT_TRUE(json_plain("Box 12 ~ {x}"));
    EXPECT_TRUE(json_plain(""));
    // json_plain may say no to text that escaping leaves alone: the valid non-ASCII letter is
    // refused too.
    for (const char* s : {"a\"b", "a\\b", "tab\t", "del\x7f", "T\xC6\xB0"})
        EXPECT_FALSE(json_plain(s)) << s;
}

TEST(JoinCommas, JoinsWithCommasOnly) {
    EXPECT_EQ(join_commas({}), "");
    EXPECT_EQ(join_commas({"a"}), "a");
    EXPECT_EQ(join_commas({"a", "", "b"}), "a,,b");
}

}  // namespace
}  // namespace velmora
