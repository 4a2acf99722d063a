/*
 * Pins the exact what() text that SkpParseError builds from a message and its optional parts, and
 * checks that empty log and progress callbacks are skipped.
 */
#include <gtest/gtest.h>

#include "velmora/errors.h"

namespace velmora {
namespace {

TEST(SkpParseError, ComposesEveryKnownPartInOrder) {
    // The offset 7996 is printed in hex: 0x1f3c = 4096 + 3840 + 60.
    SkpParseError e("Failed while processing top-level record", ParseStage::tlv_walk, 2u, 57u,
                    std::string("F401"), 7996u, std::nullopt, nullptr);
    EXPECT_STREQ(e.what(),
                 "Failed while processing top-level record | stage=tlv_walk | record=2/57 | "
                 "tag=F401 | offset=0x1f3c");
}

TEST(SkpParseError, RecordIndexWithoutCountPrintsNoRecordPart) {
    SkpParseError e("m", std::nullopt, 3u, std::nullopt, std::nullopt, std::nullopt, -5, nullptr);
    EXPECT_STREQ(e.what(), "m | definitionId=-5");
}

TEST(SkpParseError, EmptyTagAndStageOutsideTablePrintNothingAfterEquals) {
    // A part that is present but empty still prints its label; passing nullopt leaves the part
    // out.
    SkpParseError e("m", static_cast<ParseStage>(9), std::nullopt, std::nullopt, std::string(),
                    0u, std::nullopt, nullptr);
    EXPECT_STREQ(e.what(), "m | stage= | tag= | offset=0x0");
}

TEST(ParseOptions, EmptyCallbacksAreSilent) {
    ParseOptions none;
    emit_log(none, LogLevel::info, "x");
    emit_progress(none, ParseStage::header, 1, 1);
    int calls = 0;
    ParseOptions both{[&](const ParseProgress& p) { calls += static_cast<int>(p.done); },
                      [&](LogLevel, std::string_view m) { calls += static_cast<int>(m.size()); }};
    emit_log(both, LogLevel::warning, "abc");
    emit_progress(both, ParseStage::tlv_walk, 4, 9);
    // done = 4 from the progress call plus the 3 characters of "abc" gives 7, so both callbacks
    // ran once.
    EXPECT_EQ(calls, 7);
}

}  // namespace
}  // namespace velmora
