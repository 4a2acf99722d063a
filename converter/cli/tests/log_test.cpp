/*
 * Checks the exact text of timed log lines, of direct prints and of messages from the reader. The
 * functions depend on the globals g_t0 and g_quiet, and a Capture must exist before the call whose
 * output is read.
 */
#include "log.h"

#include <gtest/gtest.h>

#include <regex>

#include "capture.h"

namespace velmora {
namespace {

TEST(Logf, PrefixesSevenWideSecondsAndFlushesOneLine) {
    test::Capture cap;
    logf("parsed: %d definitions", 3);
    EXPECT_EQ(cap.out(), "[    0.0s] parsed: 3 definitions\n");
}

TEST(Logf, RightAlignsLongerTimes) {
    test::Capture cap;
    // Moving the start back by 12.345 s fakes a long run. The pattern accepts 12.3 to 12.5, which
    // leaves room for a slow machine, and three spaces pad the number to seven characters.
    g_t0 = std::chrono::steady_clock::now() - std::chrono::milliseconds(12345);
    logf("x");
    EXPECT_TRUE(std::regex_match(cap.out(), std::regex(R"(\[   12\.[345]s\] x\n)"))) << cap.out();
}

TEST(Logf, PrintsNothingWhenQuiet) {
    test::Capture cap;
    g_quiet = true;
    logf("anything");
    EXPECT_EQ(cap.out(), "");
}

TEST(LogDirect, PrintsWithoutPrefixAlsoWhenQuiet) {
    test::Capture cap;
    g_quiet = true;
    log_direct("[hidden] name=\"%s\"\n", "a");
    EXPECT_EQ(cap.out(), "[hidden] name=\"a\"\n");
}

TEST(LogSink, IndentsReaderMessagesWhateverTheLevelAndCleansThem) {
    test::Capture cap;
    log_sink(LogLevel::warning, "odd record");
    // The invalid byte turns into U+FFFD and the newline is dropped, so one message stays on one
    // line.
    log_sink(LogLevel::info, std::string_view("bad\xFF\nname"));
    EXPECT_EQ(cap.out(), "        velmora: odd record\n        velmora: bad\xEF\xBF\xBDname\n");
}

}  // namespace
}  // namespace velmora
