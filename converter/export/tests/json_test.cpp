/*
 * Pins down the exact text the JSON writer produces and the lookup and kind rules of JsonValue.
 * Values are built with set and push, then written by to_json_string and compared byte for byte,
 * so a change in spacing, escaping or number format shows up here. The cases share no state apart
 * from the small one_two array builder, and the last one checks misuse that ends the process.
 */
#include "velmora/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace velmora {
namespace {

JsonValue one_two() {
    JsonValue a = JsonValue::array();
    a.push(1);
    a.push(2);
    return a;
}

TEST(JsonWriter, ObjectWithArrayIsCompactWithoutIndentAndOneItemPerLineWithIt) {
    JsonValue o = JsonValue::object();
    o.set("a", one_two());
    EXPECT_EQ(to_json_string(o, 0), R"({"a":[1,2]})");
    // A negative indent means the compact form, just like 0.
    EXPECT_EQ(to_json_string(o, -3), R"({"a":[1,2]})");
    EXPECT_EQ(to_json_string(o, 2), "{\n  \"a\": [\n    1,\n    2\n  ]\n}");
}

TEST(JsonWriter, EmptyContainersStayOnTheirLine) {
    JsonValue a = JsonValue::array();
    a.push(one_two());
    a.push(JsonValue::array());
    EXPECT_EQ(to_json_string(a, 2), "[\n  [\n    1,\n    2\n  ],\n  []\n]");
    JsonValue o = JsonValue::object();
    o.set("e", JsonValue::object());
    EXPECT_EQ(to_json_string(o, 4), "{\n    \"e\": {}\n}");
    EXPECT_EQ(to_json_string(JsonValue::object(), 2), "{}");
}

TEST(JsonWriter, ScalarTopValueIsWrittenAloneInBothForms) {
    for (int indent : {0, 2}) {
        EXPECT_EQ(to_json_string(JsonValue(), indent), "null");
        EXPECT_EQ(to_json_string(JsonValue(true), indent), "true");
        EXPECT_EQ(to_json_string(JsonValue(false), indent), "false");
        EXPECT_EQ(to_json_string(JsonValue("x"), indent), "\"x\"");
    }
}

TEST(JsonWriter, IntegersCoverTheWhole64BitRange) {
    EXPECT_EQ(to_json_string(JsonValue(std::numeric_limits<std::int64_t>::min()), 0),
              "-9223372036854775808");
    EXPECT_EQ(to_json_string(JsonValue(std::numeric_limits<std::int64_t>::max()), 0),
              "9223372036854775807");
    EXPECT_EQ(to_json_string(JsonValue(0), 0), "0");
}

// With 17 significant digits the text reads back to the same double, at the price of forms such as
// 0.10000000000000001 for 0.1. Whole values lose their decimal point, so 1.0 looks like an
// integer. The switch to an exponent comes once the exponent reaches 17: 1e16 is written in full,
// 1e17 is not.
TEST(JsonWriter, DoublesAreWrittenAsPercent17g) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1"},
        {3.0, "3"},
        {0.1, "0.10000000000000001"},
        {25.4, "25.399999999999999"},
        {1e16, "10000000000000000"},
        {1e17, "1e+17"},
        {1e-05, "1.0000000000000001e-05"},
        {-0.0, "-0"},
        {-2.5, "-2.5"},
        {1e300, "1.0000000000000001e+300"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_json_string(JsonValue(c.value), 0), c.text) << c.text;
}

TEST(JsonWriter, NonFiniteDoublesAreWrittenAsNull) {
    JsonValue a = JsonValue::array();
    a.push(std::numeric_limits<double>::quiet_NaN());
    a.push(std::numeric_limits<double>::infinity());
    a.push(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(to_json_string(a, 0), "[null,null,null]");
}

TEST(JsonWriter, StringsEscapeQuotesBackslashesAndControlBytesOnly) {
    const std::string in = std::string("q\"b\\t\tn\nr\r") + '\x01' + '\x08' + '\x0c' + '\x1f' +
                           '\0' + "\x7f/\xc3\xa9\xff";
    EXPECT_EQ(to_json_string(JsonValue(in), 0),
              "\"q\\\"b\\\\t\\tn\\nr\\r\\u0001\\u0008\\u000c\\u001f\\u0000\x7f/\xc3\xa9\xff\"");
}

TEST(JsonWriter, KeysAreEscapedLikeValues) {
    JsonValue o = JsonValue::object();
    o.set("a\"\n", 1);
    EXPECT_EQ(to_json_string(o, 0), "{\"a\\\"\\n\":1}");
}

TEST(JsonWriter, DeeplyNestedArraysAreWrittenAndFreedWithoutExhaustingTheStack) {
    JsonValue v = JsonValue::array();
    // Each round wraps the previous value in a new array, so 200000 rounds around the first empty
    // array give 200001 bracket pairs. Writing or destroying the value with one call per level
    // could overflow the stack.
    for (int k = 0; k < 200000; ++k) {
        JsonValue outer = JsonValue::array();
        outer.push(std::move(v));
        v = std::move(outer);
    }
    EXPECT_EQ(to_json_string(v, 0), std::string(200001, '[') + std::string(200001, ']'));
}

TEST(JsonValue, SettingAKeyTwiceKeepsBothMembersAndFindReturnsTheFirst) {
    JsonValue o = JsonValue::object();
    o.set("k", 1);
    o.set("k", 2);
    EXPECT_EQ(to_json_string(o, 0), R"({"k":1,"k":2})");
    ASSERT_NE(o.find("k"), nullptr);
    EXPECT_EQ(o.find("k")->as_int(), 1);
    EXPECT_EQ(o.find("K"), nullptr);
}

TEST(JsonValue, FindOnArraysScalarsAndEmptyObjectsReturnsNull) {
    EXPECT_EQ(JsonValue::array().find("a"), nullptr);
    EXPECT_EQ(JsonValue(3).find("a"), nullptr);
    EXPECT_EQ(JsonValue::object().find("a"), nullptr);
}

TEST(JsonValue, KindsAreNumberedInTheirFixedOrder) {
    EXPECT_EQ(static_cast<int>(JsonValue().kind()), 0);
    EXPECT_EQ(static_cast<int>(JsonValue(true).kind()), 1);
    EXPECT_EQ(static_cast<int>(JsonValue(std::int64_t{5}).kind()), 2);
    EXPECT_EQ(static_cast<int>(JsonValue(5.0).kind()), 3);
    EXPECT_EQ(static_cast<int>(JsonValue("s").kind()), 4);
    EXPECT_EQ(static_cast<int>(JsonValue::array().kind()), 5);
    EXPECT_EQ(static_cast<int>(JsonValue::object().kind()), 6);
    // An unsigned size must land on the integer kind, not on the floating-point one.
    EXPECT_EQ(JsonValue(std::size_t{7}).kind(), JsonValue::Kind::integer);
}

TEST(JsonValueDeathTest, SetOnANonObjectAndPushOnANonArrayStopTheProgram) {
    // This style runs the test binary again for the child process instead of only forking, which
    // matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            JsonValue a = JsonValue::array();
            a.set("k", 1);
        },
        "is_object\\(\\)");
    // The pattern is matched against the child's error output, so the failed condition must appear
    // there as is_array().
    EXPECT_DEATH(
        {
            JsonValue o = JsonValue::object();
            o.push(1);
        },
        "is_array\\(\\)");
}

}  // namespace
}  // namespace velmora
