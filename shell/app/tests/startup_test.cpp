/*
 * Checks the decisions taken from the command line before any window exists: which argument is the
 * model, where a converted file goes, and whether the program ends at once or goes on with a path
 * to open. The small helpers for extensions, output names and UTF-8 are tested first, then
 * plan_startup, which combines them. A fake environment supplies the converter path and a fixed
 * process id, while file checks and the converter run are real, in scratch folders. A plan carries
 * either an exit code with its message, or no code and perhaps a path.
 */
#include "moxilyn/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "moxilyn/conversion.h"
#include "moxilyn/utf8.h"
#include "scoped_env.h"

namespace fs = std::filesystem;
using moxilyn::app::find_model_argument;
using moxilyn::app::path_extension;
using moxilyn::app::plan_startup;
using moxilyn::app::StartupEnv;

namespace {

// The fixed process id makes the output name predictable. An empty converter stands for one that
// cannot be located, which is reported by throwing.
StartupEnv fake_env(const std::string& converter, pid_t pid = 4312) {
    StartupEnv env;
    // Captured by copy, because the function is called after the reference parameter may be gone.
    env.locate_converter = [converter] {
        if (converter.empty())
            throw std::runtime_error("ductrel not found. Tried: /a/ductrel, /b/ductrel");
        return converter;
    };
    // The real check for an unused output name, so the stale-file case below runs against the
    // actual folder.
    env.ensure_new_glb_output = [](const std::string& p) {
        return moxilyn::ensure_new_glb_output(p);
    };
    env.pid = pid;
    return env;
}

void touch(const fs::path& p, const std::string& text = "x") {
    std::ofstream(p, std::ios::binary) << text;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(PathExtension, FollowsTheLastComponentsFinalDot) {
    struct Case {
        const char* path;
        // No extension and an empty one are different results: "x." ends in a dot and gives "",
        // while "noext" gives nullopt.
        std::optional<std::string_view> ext;
    };
    // A dot that opens the name does not start an extension, so ".skp" has none, yet "..glb" has
    // "glb" because its last dot is the second character. Dots in parent folders do not count, a
    // trailing slash is ignored, and the case is kept.
    const Case cases[] = {
        {"house.skp", "skp"},
        {"dir.v2/house", std::nullopt},
        {".skp", std::nullopt},
        {"a/.glb", std::nullopt},
        {"x.", ""},
        {"a.b.GLB", "GLB"},
        {"folder.glb/", "glb"},
        {"", std::nullopt},
        {"..", std::nullopt},
        {"/abs/p/m.Skp", "Skp"},
        {"noext", std::nullopt},
        {"..glb", "glb"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_extension(c.path), c.ext) << c.path;
}

TEST(ModelArgument, TheFirstGlbOrSkpInAnyCaseWins) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(find_model_argument(Args{"notes.txt", "MODEL.GLB", "other.skp"}), 1u);
    EXPECT_EQ(find_model_argument(Args{"x.glb", "--mat-dung"}), 0u);
    // The result is an index into the arguments. "a.gltf" and "b.skp2" only resemble the two
    // types, so the fourth argument, index 3, is chosen.
    EXPECT_EQ(find_model_argument(Args{"--flag", "a.gltf", "b.skp2", "c.sKp"}), 3u);
    // An argument that is just ".glb" counts as a name without an extension.
    EXPECT_EQ(find_model_argument(Args{"x.", ".glb", "readme"}), std::nullopt);
    EXPECT_EQ(find_model_argument(Args{}), std::nullopt);
    // An extension that is not UTF-8 never qualifies; the name before it may be anything.
    EXPECT_EQ(find_model_argument(Args{"m.gl\xff", "\xfe\xfd.glb"}), 1u);
}

TEST(StartupOutput, IsStemQw3dOpenPidGlbBesideTheModel) {
    EXPECT_EQ(moxilyn::app::startup_output_path("/m/house.skp", 4312),
              "/m/house.qw3d-open-4312.glb");
    // Only the last extension is removed, so "a.b.SKP" keeps the stem "a.b".
    EXPECT_EQ(moxilyn::app::startup_output_path("/m/a.b.SKP", 7), "/m/a.b.qw3d-open-7.glb");
    // A stem that is not UTF-8 gives no output path; plan_startup turns that into a refusal,
    // tested at the end.
    EXPECT_EQ(moxilyn::app::startup_output_path("/m/\xff.skp", 7), std::nullopt);
}

TEST(Utf8, InvalidSequencesAreReplacedOneMaximalPartEach) {
    EXPECT_EQ(moxilyn::utf8_lossy("ok \xc3\xa9"), "ok \xc3\xa9");
    // The literal is split because "\xffb" would be read as one hex escape that swallows the b.
    // The three bytes ef bf bd are U+FFFD.
    EXPECT_EQ(moxilyn::utf8_lossy("a\xff"
                                  "b"),
              "a\xef\xbf\xbd"
              "b");
    // Both bytes form a valid beginning of one character, so they share a single replacement.
    EXPECT_EQ(moxilyn::utf8_lossy("\xe2\x82"), "\xef\xbf\xbd");  // truncated 3-byte form
    // After ed, the byte a0 is not allowed, so no two bytes belong together and each of the three
    // is replaced.
    EXPECT_EQ(moxilyn::utf8_lossy("\xed\xa0\x80"),
              "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");                       // surrogate
    EXPECT_EQ(moxilyn::utf8_lossy("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");  // overlong
    EXPECT_TRUE(moxilyn::is_valid_utf8("Mặt đứng"));
    // f4 90 would encode a value above U+10FFFF, the last code point.
    EXPECT_FALSE(moxilyn::is_valid_utf8("\xf4\x90\x80\x80"));
}

TEST(PlanStartup, HeadlessModeEndsWithTheElevationFailureLine) {
    // The mode word is handled before the model argument: the message is about --out, not about
    // opening m.glb.
    const auto plan = plan_startup({"--mat-dung", "m.glb"}, fake_env(""));
    EXPECT_EQ(plan.exit_code, 1);
    EXPECT_EQ(plan.message, "Mặt đứng thất bại: --out <directory> is required\n");
    // Later, or in another case, the word has no meaning.
    EXPECT_FALSE(plan_startup({"--MAT-DUNG"}, fake_env("")).exit_code);
    EXPECT_FALSE(plan_startup({"x.txt", "--mat-dung"}, fake_env("")).exit_code);
}

TEST(PlanStartup, WithoutAModelArgumentNothingIsOpened) {
    const auto plan = plan_startup({"notes.txt", "--verbose"}, fake_env(""));
    EXPECT_FALSE(plan.exit_code);
    // Neither a code nor a path: the program goes on without a model.
    EXPECT_FALSE(plan.open_path);
}

TEST(PlanStartup, UnusableModelArgumentsEndWithCode1AndTheDetail) {
    moxtest::ScratchDir dir;
    fs::create_directory(dir.path() / "x.skp");
    const std::string missing = (dir.path() / "gone.glb").string();
    auto plan = plan_startup({missing}, fake_env(""));
    EXPECT_EQ(plan.exit_code, 1);
    EXPECT_EQ(plan.message,
              "Không mở được mô hình " + missing + ": No such file or directory (os error 2)\n");

    const std::string folder = (dir.path() / "x.skp").string();
    plan = plan_startup({folder}, fake_env(""));
    EXPECT_EQ(plan.exit_code, 1);
    // The path exists, so the detail is its canonical form, not a system error.
    EXPECT_EQ(plan.message,
              "Không mở được mô hình " + folder + ": " + fs::canonical(folder).string() + "\n");

    // The argument is shown as text, invalid parts replaced.
    plan = plan_startup({(dir.path() / "\xff.glb").string()}, fake_env(""));
    EXPECT_EQ(plan.exit_code, 1);
    EXPECT_NE(plan.message.find("\xef\xbf\xbd.glb: No such file"), std::string::npos)
        << plan.message;
}

TEST(PlanStartup, AGlbOpensAtItsCanonicalPath) {
    moxtest::ScratchDir dir;
    touch(dir.path() / "MODEL.GLB");
    fs::create_directory(dir.path() / "sub");
    fs::create_symlink(dir.path() / "MODEL.GLB", dir.path() / "sub" / "link.glb");
    const auto plan =
        plan_startup({"notes.txt", (dir.path() / "sub" / ".." / "sub" / "link.glb").string(),
                      (dir.path() / "missing.skp").string()},
                     fake_env(""));
    EXPECT_FALSE(plan.exit_code) << plan.message;
    EXPECT_EQ(plan.open_path, fs::canonical(dir.path() / "MODEL.GLB").string());
}

TEST(PlanStartup, ASkpIsConvertedWithTheFixedArgumentList) {
    moxtest::ScratchDir dir;
    touch(dir.path() / "house.skp");
    const fs::path args_file = dir.path() / "args.txt";
    // Set in this process, because the converter inherits its environment.
    ScopedEnv args("FAKE_DUCTREL_ARGS", args_file.string());
    // Pinned so that a value from outside cannot turn this run into a failure.
    ScopedEnv code("FAKE_DUCTREL_EXIT", "0");
    const auto plan =
        plan_startup({(dir.path() / "house.skp").string()}, fake_env(FAKE_DUCTREL_PATH, 4312));
    ASSERT_FALSE(plan.exit_code) << plan.message;
    const std::string input = fs::canonical(dir.path() / "house.skp").string();
    // The model path is made canonical first, so the output sits in the canonical folder even when
    // the scratch folder is reached through a link.
    const std::string output = fs::canonical(dir.path()).string() + "/house.qw3d-open-4312.glb";
    EXPECT_EQ(plan.open_path, output);
    EXPECT_EQ(read(args_file), input + "\n" + output + "\n--textures\n--batch-threshold\n2\n");
    EXPECT_TRUE(fs::exists(output));
}

TEST(PlanStartup, ConversionFailuresEndWithCode1AndTheirTexts) {
    moxtest::ScratchDir dir;
    touch(dir.path() / "house.skp");
    const std::string skp = (dir.path() / "house.skp").string();
    const std::string prefix = "Không mở được SketchUp: ";

    auto plan = plan_startup({skp}, fake_env(""));
    EXPECT_EQ(plan.exit_code, 1);
    EXPECT_EQ(plan.message, prefix + "ductrel not found. Tried: /a/ductrel, /b/ductrel\n");

    {
        // The carriage return and line feeds pass through, and the bad byte becomes U+FFFD. The
        // text's own final line feed plus the one that is added make two.
        ScopedEnv err("FAKE_DUCTREL_STDERR", "bad header\r\n at offset 12 \xff\n");
        ScopedEnv code("FAKE_DUCTREL_EXIT", "1");
        plan = plan_startup({skp}, fake_env(FAKE_DUCTREL_PATH));
        EXPECT_EQ(plan.exit_code, 1);
        EXPECT_EQ(plan.message,
                  prefix + "ductrel failed: bad header\r\n at offset 12 \xef\xbf\xbd\n\n");
    }

    {
        ScopedEnv err("FAKE_DUCTREL_STDERR", "");
        // Killed by a signal, the converter has no exit status, so the message names the signal.
        // Its error text is empty, leaving nothing after the colon.
        ScopedEnv sig("FAKE_DUCTREL_SIGNAL", "9");
        plan = plan_startup({skp}, fake_env(FAKE_DUCTREL_PATH));
        EXPECT_EQ(plan.exit_code, 1);
        EXPECT_EQ(plan.message, prefix + "ductrel failed (signal: 9 (SIGKILL)): \n");
    }

    // A directory in place of the program: it is found but cannot be executed.
    plan = plan_startup({skp}, fake_env(dir.path().string()));
    EXPECT_EQ(plan.exit_code, 1);
    EXPECT_EQ(plan.message, prefix + "start ductrel: Permission denied (os error 13)\n");

    // An output left by an earlier run with the same process id stops the start; another id goes
    // on.
    const std::string stale = fs::canonical(dir.path()).string() + "/house.qw3d-open-4312.glb";
    touch(stale);
    plan = plan_startup({skp}, fake_env(FAKE_DUCTREL_PATH, 4312));
    EXPECT_EQ(plan.exit_code, 1);
    EXPECT_EQ(plan.message, prefix + "conversion output must be a new .glb file: " + stale + "\n");
    ScopedEnv code("FAKE_DUCTREL_EXIT", "0");
    // Process id 4313 gives another file name, so the stale file is not in the way.
    plan = plan_startup({skp}, fake_env(FAKE_DUCTREL_PATH, 4313));
    EXPECT_FALSE(plan.exit_code) << plan.message;
}

TEST(PlanStartup, ASkpWhoseStemIsNotUtf8IsRefused) {
    moxtest::ScratchDir dir;
    touch(dir.path() / "\xff.skp");
    // A working converter is supplied, so the refusal can come only from the file name.
    const auto plan =
        plan_startup({(dir.path() / "\xff.skp").string()}, fake_env(FAKE_DUCTREL_PATH));
    EXPECT_EQ(plan.exit_code, 1);
    EXPECT_EQ(plan.message, "Không mở được SketchUp: invalid SketchUp filename\n");
}
