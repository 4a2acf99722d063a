// The real moxilyn program started as a child without a display: every path that ends before
// the window must end with its code and its exact standard-error text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "run_moxilyn.h"
#include "scoped_env.h"

namespace fs = std::filesystem;

using moxtest::ChildRun;
using moxtest::run_moxilyn;

namespace {

// Only the four glTF magic bytes, not a loadable model. That is enough because these runs end at
// argument checks, conversion or the missing display.
void touch(const fs::path& p) {
    std::ofstream(p, std::ios::binary) << "glTF";
}

// The words after this prefix are not pinned, so the tests compare only the start of the line.
const std::string kNoDisplay = "the application cannot run: ";

}  // namespace

TEST(MoxilynProcess, AMissingModelEndsWithCode1AndItsMessage) {
    const ChildRun r = run_moxilyn({"/nowhere/missing.glb"});
    EXPECT_EQ(r.code, 1);
    // Error 2 is ENOENT. The argument is echoed exactly as it was typed.
    EXPECT_EQ(
        r.err,
        "Không mở được mô hình /nowhere/missing.glb: No such file or directory (os error 2)\n");
}

TEST(MoxilynProcess, AFolderNamedSkpEndsWithCode1AndItsCanonicalPath) {
    moxtest::ScratchDir dir;
    fs::create_directory(dir.path() / "x.skp");
    const ChildRun r = run_moxilyn({(dir.path() / "x.skp").string()});
    EXPECT_EQ(r.code, 1);
    // The folder exists and resolves, so there is no system error to show; the detail after the
    // colon is the canonical path instead.
    EXPECT_EQ(r.err, "Không mở được mô hình " + (dir.path() / "x.skp").string() + ": " +
                         fs::canonical(dir.path() / "x.skp").string() + "\n");
}

TEST(MoxilynProcess, AFailingConverterEndsWithCode1AndItsWholeStandardError) {
    moxtest::ScratchDir dir;
    touch(dir.path() / "house.skp");
    const ChildRun r =
        run_moxilyn({(dir.path() / "house.skp").string()},
                    {{"MOXILYN_DUCTREL", FAKE_DUCTREL_PATH},
                     {"FAKE_DUCTREL_EXIT", "1"},
                     {"FAKE_DUCTREL_STDERR", "error: bad header | stage=header\n  second line"}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "Không mở được SketchUp: ductrel failed: error: bad header | stage=header\n  second "
              "line\n");
}

TEST(MoxilynProcess, AConverterThatCannotStartEndsWithCode1) {
    moxtest::ScratchDir dir;
    touch(dir.path() / "house.skp");
    // The override names an existing directory, which the system refuses to execute with EACCES,
    // error 13.
    const ChildRun r = run_moxilyn({(dir.path() / "house.skp").string()},
                                   {{"MOXILYN_DUCTREL", dir.path().string()}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Không mở được SketchUp: start ductrel: Permission denied (os error 13)\n");
}

TEST(MoxilynProcess, TheFirstModelArgumentIsUsedAndTheRestIgnored) {
    moxtest::ScratchDir dir;
    touch(dir.path() / "MODEL.GLB");
    // other.skp does not exist: it would end with code 1 if it were looked at.
    ChildRun r = run_moxilyn(
        {"notes.txt", (dir.path() / "MODEL.GLB").string(), (dir.path() / "other.skp").string()});
    // Code 101 with the display message is the good outcome here: the argument was accepted and
    // start-up got as far as the window.
    EXPECT_EQ(r.code, 101);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with".
    EXPECT_EQ(r.err.rfind(kNoDisplay, 0), 0u) << r.err;
    // "--mat-dung" after the model has no meaning.
    r = run_moxilyn({(dir.path() / "MODEL.GLB").string(), "--mat-dung"});
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.err.rfind(kNoDisplay, 0), 0u) << r.err;
}

TEST(MoxilynProcess, ASkpIsConvertedBesideItselfBeforeAnyWindow) {
    moxtest::ScratchDir dir;
    touch(dir.path() / "house.skp");
    const ChildRun r = run_moxilyn({(dir.path() / "house.skp").string()},
                                   {{"MOXILYN_DUCTREL", FAKE_DUCTREL_PATH},
                                    {"FAKE_DUCTREL_ARGS", (dir.path() / "args.txt").string()}});
    // Converted, then the window cannot open here.
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.err.rfind(kNoDisplay, 0), 0u) << r.err;
    // The name carries the child's own process id, known only after the spawn; that is why
    // ChildRun reports pid. A child 4312 leaves house.qw3d-open-4312.glb.
    EXPECT_TRUE(
        fs::is_regular_file(dir.path() / ("house.qw3d-open-" + std::to_string(r.pid) + ".glb")));
}

TEST(MoxilynProcess, WithoutADisplayTheShellCannotRun) {
    const ChildRun r = run_moxilyn({});
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.err.rfind(kNoDisplay, 0), 0u) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    // The first line feed is also the last character, so there is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

#ifdef DUCTREL_PATH
TEST(MoxilynProcess, TheRealConverterTurnsTheSampleIntoAGlbBeforeAnyWindow) {
    moxtest::ScratchDir dir;
    // The output lands beside its input, so the sample is copied to keep the source tree
    // unchanged.
    fs::copy_file(std::string(PROJECT_SOURCE_DIR) + "/samples/house.skp", dir.path() / "house.skp");
    const ChildRun r =
        run_moxilyn({(dir.path() / "house.skp").string()}, {{"MOXILYN_DUCTREL", DUCTREL_PATH}});
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.err.rfind(kNoDisplay, 0), 0u) << r.err;
    std::ifstream glb(dir.path() / ("house.qw3d-open-" + std::to_string(r.pid) + ".glb"),
                      std::ios::binary);
    // Zeroed so that a missing or short file compares unequal instead of reading indeterminate
    // bytes.
    char magic[4] = {};
    glb.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "glTF");
}
#endif
