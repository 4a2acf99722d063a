/*
 * Tests the command line at three levels: parse_command_line with a table of argument lists,
 * skp_main with the exit codes 2 for usage and 1 for a failed parse, and run_main with code 3 for
 * an argument array it cannot use. Argv turns a list of strings into the argc and argv these
 * functions expect. Paths and the threshold arrive in RunArgs, while the switches are set in
 * globals.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "driver.h"
#include "log.h"

namespace velmora {
namespace {

// Owns the strings behind an argv. The program name goes in first, and the pointers are collected
// only after that, since the insertion may move the strings. A final null follows the last
// argument, as in C. The pointers lead into args, so a copy of this object would still point at
// the strings of the original.
struct Argv {
    explicit Argv(std::vector<std::string> a) : args(std::move(a)) {
        args.insert(args.begin(), "ductrel");
        for (auto& s : args) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(args.size()); }
    char** argv() { return ptrs.data(); }
    std::vector<std::string> args;
    std::vector<char*> ptrs;
};

// The paths and the threshold are expected values for failed parses too, because RunArgs keeps
// what was read before the failure.
struct ParseCase {
    std::vector<std::string> args;
    bool ok;
    std::string input, output, index;
    int threshold;
};

TEST(CommandLine, OptionTable) {
    // Two positional arguments are needed, and further ones are ignored. An option that takes a
    // value swallows the next argument, so "--index b.glb" leaves no output path and fails.
    // Repeated options keep the last value. A threshold without digits gives 0 and one too large
    // is clamped to 2147483647. Unknown options, including a known one in capitals, count as
    // paths.
    const ParseCase cases[] = {
        {{}, false, "", "", "", 8},
        {{"a.skp"}, false, "a.skp", "", "", 8},
        {{"a.skp", "b.glb"}, true, "a.skp", "b.glb", "b.index.json", 8},
        {{"a.skp", "b.glb", "extra.txt"}, true, "a.skp", "b.glb", "b.index.json", 8},
        {{"a.skp", "--index", "b.glb"}, false, "a.skp", "", "b.glb", 8},
        {{"a.skp", "b.glb", "--index", "i.json"}, true, "a.skp", "b.glb", "i.json", 8},
        {{"a.skp", "b.glb", "--index", "1", "--index", "2"}, true, "a.skp", "b.glb", "2", 8},
        {{"a.skp", "b.glb", "--batch-threshold", "abc"}, true, "a.skp", "b.glb", "b.index.json", 0},
        {{"a.skp", "b.glb", "--batch-threshold", "12x", "--batch-threshold", "-3"},
         true,
         "a.skp",
         "b.glb",
         "b.index.json",
         -3},
        {{"a.skp", "b.glb", "--batch-threshold", "99999999999"},
         true,
         "a.skp",
         "b.glb",
         "b.index.json",
         2147483647},
        // A value option as the last argument has no value and is positional.
        {{"a.skp", "--index"}, true, "a.skp", "--index", "--index.index.json", 8},
        {{"a.skp", "b.glb", "--batch-threshold"}, true, "a.skp", "b.glb", "b.index.json", 8},
        // An empty argument leaves its slot empty.
        {{"", "a.skp", "out/house"}, true, "a.skp", "out/house", "out/house.index.json", 8},
        {{"a.skp", "a.b.glb"}, true, "a.skp", "a.b.glb", "a.b.index.json", 8},
        {{"a.skp", "--QUIET", "b.glb"}, true, "a.skp", "--QUIET", "--QUIET.index.json", 8},
    };
    for (const auto& c : cases) {
        test::Capture cap;
        Argv av(c.args);
        RunArgs args;
        std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(parse_command_line(av.argc(), av.argv(), args), c.ok) << what;
        EXPECT_EQ(args.input.string(), c.input) << what;
        EXPECT_EQ(args.output.string(), c.output) << what;
        // A failed parse need not fill in the default index path, so the index is compared after a
        // failure only where the case names one.
        if (c.ok || !c.index.empty()) {
            EXPECT_EQ(args.index.string(), c.index) << what;
        }
        EXPECT_EQ(args.batch_threshold, c.threshold) << what;
    }
}

TEST(CommandLine, FlagsSetTheirSettings) {
    test::Capture cap;
    Argv av({"--quiet", "--edges", "--textures", "--tex-avg-color", "--keep-hidden", "--treeprobe",
             "a.skp"});
    RunArgs args;
    EXPECT_TRUE(parse_command_line(av.argc(), av.argv(), args));  // the probe needs no output path
    // The switches live in globals and not in RunArgs, so they stay set after the parse.
    EXPECT_TRUE(g_quiet && g_edges && g_embed_textures && g_tex_avg_color && g_keep_hidden &&
                g_treeprobe);
}

TEST(CommandLine, DefaultIndexPathReplacesTheExtension) {
    EXPECT_EQ(default_index_path("out/house.glb").string(), "out/house.index.json");
    EXPECT_EQ(default_index_path("out/house").string(), "out/house.index.json");
    // Just the last extension is replaced, so the first dot stays part of the name.
    EXPECT_EQ(default_index_path("a.b.glb").string(), "a.b.index.json");
}

// Compared with the complete error output, so adding or renaming an option in the usage message
// means changing this text as well.
const char* const kUsageText =
    "usage: ductrel input.skp output.glb [--index path] [--batch-threshold N] [--textures] "
    "[--tex-avg-color] "
    "[--edges] [--keep-hidden] [--treeprobe] [--quiet]\n";

TEST(SkpMain, UsageErrorsPrintTheUsageOnStandardErrorOnlyAndReturn2) {
    // In the last case the empty argument fills no slot, so b.glb becomes the input and the output
    // is missing.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"a.skp"}, {"a.skp", "--index", "b.glb"}, {"--quiet"}, {"", "b.glb"},
    };
    for (const auto& c : cases) {
        test::Capture cap;
        Argv av(c);
        EXPECT_EQ(skp_main(av.argc(), av.argv()), kExitUsage);
        EXPECT_EQ(cap.err(), kUsageText);
        EXPECT_EQ(cap.out(), "");
    }
}

TEST(SkpMain, ParseFailuresReturn1WithTheReason) {
    // Both lists pass the command line check and fail later, when the input is read, hence code 1
    // and not 2.
    const std::vector<std::vector<std::string>> cases = {
        {"missing-file.skp", "b.glb"},
        {"--treeprobe"},  // the probe without an input tries an empty path
    };
    for (const auto& c : cases) {
        test::Capture cap;
        Argv av(c);
        EXPECT_EQ(skp_main(av.argc(), av.argv()), kExitFailed);
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the reason open.
        EXPECT_EQ(cap.err().rfind("parse failed: ", 0), 0u) << cap.err();
        EXPECT_EQ(cap.err().back(), '\n');
    }
}

TEST(RunMain, UnusableArgumentArrayReturns3) {
    test::Capture cap;
    EXPECT_EQ(run_main(0, nullptr), kExitBadCommandLine);
    char prog[] = "ductrel";
    // The count says 2 but the second entry is null. Both this call and the one with a null array
    // must be refused before an argument is read, and each adds one line to the error output.
    char* holes[] = {prog, nullptr, nullptr};
    EXPECT_EQ(run_main(2, holes), kExitBadCommandLine);
    EXPECT_EQ(cap.err(),
              "ductrel: cannot read the command line\nductrel: cannot read the command line\n");
}

}  // namespace
}  // namespace velmora
