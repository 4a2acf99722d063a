// The headless elevation mode's pure pieces: the argument checks, number reading and writing,
// the failure note and record.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "moxilyn/elevation_cli.h"

using moxilyn::app::elevation_failure_note;
using moxilyn::app::elevation_failure_record;
using moxilyn::app::parse_elevation_args;
using moxilyn::app::parse_finite_option;
using moxilyn::app::plain_decimal;

namespace {

// Turns a refusal into its message so that it can be tabled. Arguments that are accepted give an
// empty string, and an exception of another type passes through and fails the calling test.
std::string failure_of(const std::vector<std::string>& args) {
    try {
        parse_elevation_args(args);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(ElevationArgs, TableOfRefusals) {
    const std::string usage(moxilyn::app::kElevationUsage);
    // The rows also fix which check wins. A trailing --bogus is reported as lacking a value before
    // its name is judged, and --cell 0 is refused although --out is absent, so the required folder
    // is checked after the option pairs. The suffix must belong to the last path component and
    // follow a stem: dir.glb/model and .glb are both refused.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, usage},
        {{"--mat-dun", "m.glb"}, usage},
        {{"--mat-dung"}, "missing input model"},
        {{"--mat-dung", "model.glb"}, "--out <directory> is required"},
        {{"--mat-dung", "model.obj", "--out", "o"}, "input must be a .glb or .skp model"},
        {{"--mat-dung", "model", "--out", "o"}, "input must be a .glb or .skp model"},
        {{"--mat-dung", "dir.glb/model", "--out", "o"}, "input must be a .glb or .skp model"},
        {{"--mat-dung", "m.gl\xff", "--out", "o"}, "input must be a .glb or .skp model"},
        {{"--mat-dung", ".glb", "--out", "o"}, "input must be a .glb or .skp model"},
        {{"--mat-dung", "m.glb", "--out", "o", "--cell"}, "missing value for --cell"},
        {{"--mat-dung", "m.glb", "--bogus"}, "missing value for --bogus"},
        {{"--mat-dung", "m.glb", "--bogus", "1", "--out", "o"}, "unsupported or repeated option: --bogus"},
        {{"--mat-dung", "m.glb", "--out", "o", "--out", "p"}, "unsupported or repeated option: --out"},
        {{"--mat-dung", "m.glb", "--cell", "500", "--cell", "600"}, "unsupported or repeated option: --cell"},
        {{"--mat-dung", "m.glb", "--CELL", "500"}, "unsupported or repeated option: --CELL"},
        {{"--mat-dung", "m.glb", "--cell", "0"}, "--cell must be positive"},
        {{"--mat-dung", "m.glb", "--cell", "-1"}, "--cell must be positive"},
        {{"--mat-dung", "m.glb", "--cell", "abc"}, "--cell must be a finite number"},
        {{"--mat-dung", "m.glb", "--mm-px", "-0.5"}, "--mm-px must be positive"},
        {{"--mat-dung", "m.glb", "--mm-px", "nan"}, "--mm-px must be a finite number"},
        {{"--mat-dung", "m.glb", "--cao-do", "inf"}, "--cao-do must be a finite number"},
        {{"--mat-dung", "m.glb", "--goc-bac", "0x10"}, "--goc-bac must be a finite number"},
        {{"--mat-dung", "m.glb", "--do-sau", "0"}, "--do-sau must be a positive number in model units"},
        {{"--mat-dung", "m.glb", "--do-sau", "-5"}, "--do-sau must be a positive number in model units"},
        {{"--mat-dung", "m.glb", "--do-sau", "inf"}, "--do-sau must be a positive number in model units"},
        {{"--mat-dung", "m.glb", "--do-sau", "deep"}, "--do-sau must be a positive number in model units"},
        // The first failing pair ends the checks.
        {{"--mat-dung", "m.glb", "--cell", "0", "--bogus", "1"}, "--cell must be positive"},
    };
    for (const auto& [args, want] : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_EQ(failure_of(args), want) << joined;
    }
}

TEST(ElevationArgs, OptionsInAnyOrderReachTheScriptInTheFixedOrder) {
    // A value may begin with a sign: -30 after --goc-bac is taken as its number, not as another
    // option. +500 becomes 500 and -1e3 becomes -1000, and the suffix check accepts .SKP in
    // capitals.
    const auto a = parse_elevation_args({"--mat-dung", "M.SKP", "--goc-bac", "-30", "--out", "o 1", "--do-sau",
                                         "8000", "--cell", "+500", "--mm-px", "2.5", "--cao-do", "-1e3"});
    EXPECT_EQ(a.model, "M.SKP");
    EXPECT_EQ(a.out, "o 1");
    // The options were given as --goc-bac, --do-sau, --cell, --mm-px, --cao-do and come back in
    // this order instead.
    const std::vector<std::pair<std::string, double>> want = {
        {"--do-sau", 8000}, {"--cao-do", -1000}, {"--mm-px", 2.5}, {"--cell", 500}, {"--goc-bac", -30}};
    EXPECT_EQ(a.options, want);
    // Options left out get no entry, so no default is filled in here, and an empty folder name
    // counts as given.
    EXPECT_TRUE(parse_elevation_args({"--mat-dung", "m.Glb", "--out", ""}).options.empty());
}

// Decimal text only: what strtod or from_chars would also take is refused.
TEST(ElevationArgs, NumbersAreDecimalTextAndFinite) {
    // Too small and too large differ: 1e-400 underflows to 0 and is accepted, while 1e400 in the
    // list below overflows and is refused. A point needs a digit on at least one side, so .5 and
    // 5. pass but a lone point does not.
    const std::vector<std::pair<std::string, double>> good = {
        {"25", 25},    {"+5", 5},     {"-3.5", -3.5},  {".5", 0.5},     {"5.", 5},
        {"1E3", 1000}, {"1e+2", 100}, {"2.5e-1", 0.25}, {"-0", -0.0},   {"1e-400", 0},
        {"007", 7},
    };
    // -0.0 equals 0.0 in this comparison, so that row shows acceptance, not the sign.
    for (const auto& [text, v] : good) EXPECT_EQ(parse_finite_option("--cell", text), v) << text;
    for (const char* bad : {"", " 5", "5 ", "\t5", "0x10", "0X1p3", "1e", "1e+", ".", "+", "-", "+-1", "--1",
                            "1,5", "1.5.2", "1e5.5", "nan", "NaN", "-inf", "Infinity", "infinityx", "1e400",
                            "-1e309", "5\n", "\xef\xbc\x95", "1_000"}) {
        EXPECT_THROW(
            {
                try {
                    parse_finite_option("--cell", bad);
                } catch (const std::invalid_argument& e) {
                    EXPECT_STREQ(e.what(), "--cell must be a finite number") << bad;
                    // EXPECT_THROW looks only at the type, so the message is checked in here and
                    // the exception passed on; swallowing it would fail the outer check.
                    throw;
                }
            },
            std::invalid_argument)
            << bad;
    }
}

TEST(ElevationArgs, NumbersReachTheScriptInShortestPlainDecimal) {
    // Each text is the shortest that reads back as the same double, written without an exponent:
    // 0.1 + 0.2 needs seventeen digits, 0.1 only one, 1e21 becomes a 1 and 21 zeros, and 1e-7 puts
    // six zeros after the point.
    const std::vector<std::pair<double, std::string>> cases = {
        {25, "25"}, {2.5, "2.5"}, {1e21, "1000000000000000000000"}, {0.1, "0.1"}, {-30, "-30"},
        {1e-7, "0.0000001"}, {0.1 + 0.2, "0.30000000000000004"}, {8000, "8000"}, {123456.75, "123456.75"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(plain_decimal(v), text) << v;
}

TEST(ElevationReport, TheNoteAndTheRecordSayWhatFailed) {
    EXPECT_EQ(elevation_failure_note("bad slice"),
              "# Mặt đứng chưa xuất được\n\nbad slice\n\nLần xuất chưa hoàn tất. Kiểm tra lỗi trước khi "
              "dùng tệp trong thư mục.\n");
    // Keys stand in alphabetical order and the text has no line end of its own; the whole string
    // is compared, so a change to either fails the test.
    EXPECT_EQ(elevation_failure_record("bad slice", "/m/house.glb", "out"),
              R"({"code":"QW3D_ELEVATION_FAILED","error":"bad slice","input":"/m/house.glb","ok":false,"output":"out"})");
    // Control characters are escaped, other text stays UTF-8, broken UTF-8 is repaired.
    EXPECT_EQ(elevation_failure_record("a\x01\tb\nc\"d\\", "/m/nhà.glb", "o\xff"),
              "{\"code\":\"QW3D_ELEVATION_FAILED\",\"error\":\"a\\u0001\\tb\\nc\\\"d\\\\\",\"input\":\"/m/nhà.glb\","
              "\"ok\":false,\"output\":\"o\xef\xbf\xbd\"}");
}
