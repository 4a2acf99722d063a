/*
 * Compares the number formatting with printf over a wide spread of values, then pins down what
 * printf does not settle: independence from the locale, the text for non-finite values and the
 * largest precision accepted. The printf side follows the C locale, so the locale test has to put
 * its change back.
 */
#include "velmora/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

std::string printf_text(const char* format, int precision, double v) {
    // The longest text asked for is 1e308 with six decimals: 309 digits, the point and 6 more, 316
    // characters.
    char buf[512];
    std::snprintf(buf, sizeof buf, format, precision, v);
    return buf;
}

TEST(NumberText, GeneralAndFixedAgreeWithPrintfOverManyMagnitudes) {
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        // A xorshift step from a fixed start, so each run tests the same values.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // The remainder runs from 0 to 2000000000, which gives -1 to 1; the exponent below runs
        // from -100 to 99.
        const double mantissa = static_cast<double>(x % 2000000001) / 1e9 - 1.0;
        double v = std::ldexp(mantissa, static_cast<int>(x % 200) - 100);
        if (i % 3 == 0) v = static_cast<float>(v);
        for (int precision : {4, 6, 9, 17}) {
            ASSERT_EQ(velmora::format_general(v, precision), printf_text("%.*g", precision, v));
            ASSERT_EQ(velmora::format_fixed(v, precision), printf_text("%.*f", precision, v));
        }
    }
    EXPECT_EQ(velmora::format_fixed(1e308, 6), printf_text("%.*f", 6, 1e308));
    EXPECT_EQ(velmora::format_fixed(-0.0000004, 6), "-0.000000");
}

TEST(NumberText, AppendsToWhatIsThere) {
    std::string s = "x=";
    velmora::append_general(s, 25.4, 9);
    s += ",";
    velmora::append_fixed(s, 0.5, 2);
    EXPECT_EQ(s, "x=25.4,0.50");
}

TEST(NumberText, IgnoresTheCLocale) {
    // Used when the machine has it; the result must not change either way.
    const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(velmora::format_general(-1234.5, 9), "-1234.5");
    EXPECT_EQ(velmora::format_fixed(1234.5, 6), "1234.500000");
    if (set != nullptr) std::setlocale(LC_NUMERIC, "C");
}

TEST(NumberText, NonFiniteValuesAreWrittenAsToCharsWritesThem) {
    EXPECT_EQ(velmora::format_general(std::numeric_limits<double>::infinity(), 9), "inf");
    EXPECT_EQ(velmora::format_fixed(-std::numeric_limits<double>::infinity(), 6), "-inf");
    EXPECT_EQ(velmora::format_general(std::numeric_limits<double>::quiet_NaN(), 9), "nan");
}

TEST(NumberText, APrecisionBeyondTheBufferIsRefused) {
    // The limit is on the precision, not on the resulting length: this text and the accepted
    // -1e308 with 100 decimals would both take 411 characters, and 1.0 in general form is short at
    // any precision.
    EXPECT_THROW(velmora::format_fixed(1e308, 101), std::length_error);
    EXPECT_THROW(velmora::format_general(1.0, 301), std::length_error);
    EXPECT_NO_THROW(velmora::format_fixed(-1e308, 100));
    EXPECT_NO_THROW(velmora::format_general(-1e-300, 300));
}

}  // namespace
