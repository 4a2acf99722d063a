// `moxilyn --mat-dung` through the real program: the argument table, the recorded failures with
// a fake converter and a fake runner (the commands' fake child standing in for Node.js, driven
// by the runner script's actions), and the real run of the batch stand-in on the sample.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "run_moxilyn.h"
#include "scoped_env.h"

namespace fs = std::filesystem;
using moxtest::ChildRun;
using moxtest::read_file;
using moxtest::run_moxilyn;
using moxtest::ScratchDir;
using moxtest::write_file;

namespace {

const std::string kFail = "Mặt đứng thất bại: ";

std::string note_of(const std::string& message) {
    return "# Mặt đứng chưa xuất được\n\n" + message +
           "\n\nLần xuất chưa hoàn tất. Kiểm tra lỗi trước khi dùng tệp trong thư mục.\n";
}

std::string record_of(const std::string& message, const std::string& input, const std::string& output) {
    return R"({"code":"QW3D_ELEVATION_FAILED","error":")" + message + R"(","input":")" + input +
           R"(","ok":false,"output":")" + output + "\"}\n";
}

std::vector<std::string> lines_of(const fs::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// A scratch folder with a model, a runner script of fake-child actions and a private TMPDIR.
struct Rig {
    ScratchDir dir;
    fs::path model = dir / "house.glb";
    fs::path runner = dir / "runner.mjs";
    fs::path out = dir / "out";
    fs::path tmp = dir / "tmp";
    Rig() {
        write_file(model, "glTF");
        fs::create_directories(tmp);
    }
    std::map<std::string, std::string> env(const std::string& actions) {
        write_file(runner, actions);
        return {{"QW3D_NODE", FAKE_CHILD_PATH}, {"QW3D_ELEVATION_RUNNER", runner.string()}, {"TMPDIR", tmp.string()}};
    }
    std::string canonical(const fs::path& p) const { return fs::canonical(p).string(); }
};

}  // namespace

// Every check before the run: the message alone on standard error, exit 1, no note, no record.
TEST(ElevationProcess, TheArgumentTable) {
    ScratchDir dir;
    write_file(dir / "m.glb", "glTF");
    fs::create_directories(dir / "folder.glb");
    write_file(dir / "file", "x");
    const std::string m = (dir / "m.glb").string(), o = (dir / "o").string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--mat-dung"}, "missing input model"},
        {{"--mat-dung", "model.glb"}, "--out <directory> is required"},
        {{"--mat-dung", "model.obj", "--out", o}, "input must be a .glb or .skp model"},
        {{"--mat-dung", m, "--out", o, "--cell"}, "missing value for --cell"},
        {{"--mat-dung", m, "--bogus"}, "missing value for --bogus"},
        {{"--mat-dung", m, "--cell", "500", "--cell", "600", "--out", o}, "unsupported or repeated option: --cell"},
        {{"--mat-dung", m, "--cell", "0", "--out", o}, "--cell must be positive"},
        {{"--mat-dung", m, "--cell", "abc", "--out", o}, "--cell must be a finite number"},
        {{"--mat-dung", m, "--cell", " 5", "--out", o}, "--cell must be a finite number"},
        {{"--mat-dung", m, "--goc-bac", "0x1E", "--out", o}, "--goc-bac must be a finite number"},
        {{"--mat-dung", m, "--mm-px", "0", "--out", o}, "--mm-px must be positive"},
        {{"--mat-dung", m, "--do-sau", "0", "--out", o}, "--do-sau must be a positive number in model units"},
        {{"--mat-dung", m, "--do-sau", "-5", "--out", o}, "--do-sau must be a positive number in model units"},
        {{"--mat-dung", m, "--do-sau", "inf", "--out", o}, "--do-sau must be a positive number in model units"},
        {{"--mat-dung", (dir / "missing.glb").string(), "--out", o},
         "open model " + (dir / "missing.glb").string() + ": No such file or directory (os error 2)"},
        {{"--mat-dung", (dir / "M.SKP").string(), "--goc-bac", "-30", "--out", o},
         "open model " + (dir / "M.SKP").string() + ": No such file or directory (os error 2)"},
        {{"--mat-dung", (dir / "folder.glb").string(), "--out", o}, "input model must be a file"},
        {{"--mat-dung", m, "--out", (dir / "file/sub").string()}, "create output directory: Not a directory (os error 20)"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        const ChildRun r = run_moxilyn(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, kFail + message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir / "o/KET.md"));
    }
    // A later --mat-dung, or one in another case, is no headless run (the window cannot open
    // here: code 101).
    EXPECT_EQ(run_moxilyn({"--MAT-DUNG", m}).code, 101);
}

// Failures after the folder exists: the note, the record line, the message, exit 1.
TEST(ElevationProcess, RecordedFailuresOfTheRunner) {
    struct Case {
        const char* claim;
        std::string actions;
        std::string message;
        std::string record_message;  // as escaped in the JSON record
    };
    const std::vector<Case> cases = {
        {"the runner's standard error, trimmed", "err   bad slice  \\n\nexit 2\n", "bad slice", "bad slice"},
        {"an empty standard error names the exit status", "exit 3\n", "elevation runner exited with exit code: 3",
         "elevation runner exited with exit code: 3"},
        {"a runner ended by a signal", "signal 9\n", "elevation runner exited with signal: 9 (SIGKILL)",
         "elevation runner exited with signal: 9 (SIGKILL)"},
        {"control characters in the message are escaped in the record", "err bad\\x01slice\\x09end\\n\nexit 1\n",
         "bad\x01slice\tend", "bad\\u0001slice\\tend"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        Rig rig;
        const ChildRun r = run_moxilyn({"--mat-dung", rig.model.string(), "--out", rig.out.string()}, rig.env(c.actions));
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, kFail + c.message + "\n");
        EXPECT_EQ(r.out, record_of(c.record_message, rig.canonical(rig.model), rig.out.string()));
        EXPECT_EQ(read_file(rig.out / "KET.md"), note_of(c.message));
    }
}

TEST(ElevationProcess, TheRunnerLookupFailsRecordedWhenTheVariableNamesAFolder) {
    Rig rig;
    auto env = rig.env("");
    env["QW3D_ELEVATION_RUNNER"] = rig.dir.path().string();
    const ChildRun r = run_moxilyn({"--mat-dung", rig.model.string(), "--out", rig.out.string()}, env);
    const std::string m = "QW3D_ELEVATION_RUNNER does not point to a file";
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, kFail + m + "\n");
    EXPECT_EQ(r.out, record_of(m, rig.canonical(rig.model), rig.out.string()));
    EXPECT_EQ(read_file(rig.out / "KET.md"), note_of(m));
}

// Success: the runner's output passed through with a line end added, an old note removed, and
// the options in the fixed order with their numbers in plain decimal.
TEST(ElevationProcess, ASuccessfulRunPassesTheOutputOnAndClearsAnOldNote) {
    Rig rig;
    write_file(rig.out / "KET.md", note_of("an earlier failure"));
    const ChildRun r = run_moxilyn({"--mat-dung", rig.model.string(), "--goc-bac", "15", "--out", rig.out.string(),
                                    "--do-sau", "8000", "--mm-px", "2.50", "--cao-do", "1e21"},
                                   rig.env("out done\n"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "done\n");
    EXPECT_FALSE(fs::exists(rig.out / "KET.md"));
    const std::vector<std::string> want = {"--max-old-space-size=8192", rig.runner.string(), rig.canonical(rig.model),
                                           rig.out.string(), "--do-sau", "8000", "--cao-do",
                                           "1000000000000000000000", "--mm-px", "2.5", "--goc-bac", "15"};
    EXPECT_EQ(lines_of(rig.runner.string() + ".argv"), want);
    // An output that ends with its line end is passed on as it stands.
    EXPECT_EQ(run_moxilyn({"--mat-dung", rig.model.string(), "--out", rig.out.string()}, rig.env("out a\\nb\\n\n")).out,
              "a\nb\n");
}

// A .skp goes through the converter into a private temporary folder, which is gone afterwards
// whether the conversion or the runner failed or all went well.
TEST(ElevationProcess, TheTemporaryGlbLivesInAPrivateFolderThatIsAlwaysRemoved) {
    Rig rig;
    write_file(rig.dir / "house.skp", "skp");
    const std::string skp = (rig.dir / "house.skp").string();
    auto env = rig.env("exit 0\n");
    env["MOXILYN_DUCTREL"] = FAKE_DUCTREL_PATH;
    env["FAKE_DUCTREL_INDEX"] = "1";
    env["FAKE_DUCTREL_ARGS"] = (rig.dir / "ductrel.args").string();

    ChildRun r = run_moxilyn({"--mat-dung", skp, "--out", rig.out.string()}, env);
    EXPECT_EQ(r.code, 0) << r.err;
    const auto args = lines_of(rig.dir / "ductrel.args");
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[0], rig.canonical(skp));
    const fs::path glb = args[1];
    EXPECT_EQ(glb.parent_path().parent_path(), rig.tmp);
    EXPECT_EQ(glb.parent_path().filename().string().rfind("qw3d-elevation-", 0), 0u);
    EXPECT_EQ(glb.filename().string().rfind("qw3d-elevation-" + std::to_string(r.pid) + "-", 0), 0u);
    EXPECT_EQ(glb.extension(), ".glb");
    EXPECT_EQ((std::vector<std::string>{args[2], args[3], args[4]}),
              (std::vector<std::string>{"--tex-avg-color", "--batch-threshold", "2"}));
    EXPECT_EQ(lines_of(rig.runner.string() + ".argv")[2], glb.string());
    EXPECT_TRUE(fs::is_empty(rig.tmp));

    // The runner fails: the temporary files are gone too.
    env = rig.env("err no\nexit 1\n");
    env["MOXILYN_DUCTREL"] = FAKE_DUCTREL_PATH;
    env["FAKE_DUCTREL_INDEX"] = "1";
    r = run_moxilyn({"--mat-dung", skp, "--out", rig.out.string()}, env);
    EXPECT_EQ(r.err, kFail + "no\n");
    EXPECT_TRUE(fs::is_empty(rig.tmp));

    // The converter fails after writing both files: its whole standard error, recorded.
    env["FAKE_DUCTREL_EXIT"] = "1";
    env["FAKE_DUCTREL_STDERR"] = "parse failed: bad header\n  at 0x10";
    r = run_moxilyn({"--mat-dung", skp, "--out", rig.out.string()}, env);
    const std::string m = "ductrel failed: parse failed: bad header\n  at 0x10";
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, kFail + m + "\n");
    EXPECT_EQ(r.out, record_of("ductrel failed: parse failed: bad header\\n  at 0x10", rig.canonical(skp), rig.out.string()));
    EXPECT_EQ(read_file(rig.out / "KET.md"), note_of(m));
    EXPECT_TRUE(fs::is_empty(rig.tmp));

    // A converter that cannot start.
    env["MOXILYN_DUCTREL"] = rig.dir.path().string();
    r = run_moxilyn({"--mat-dung", skp, "--out", rig.out.string()}, env);
    EXPECT_EQ(r.err, kFail + "start ductrel: Permission denied (os error 13)\n");
    EXPECT_TRUE(fs::is_empty(rig.tmp));
}

// A note that cannot be written: the message says so, and the record still tells the cause.
TEST(ElevationProcess, ANoteThatCannotBeWrittenStillPrintsTheRecord) {
    Rig rig;
    write_file(rig.out / "KET.md/keep", "x");
    const ChildRun r =
        run_moxilyn({"--mat-dung", rig.model.string(), "--out", rig.out.string()}, rig.env("err bad slice\nexit 2\n"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, kFail + "write elevation failure " + (rig.out / "KET.md").string() + ": Is a directory (os error 21)\n");
    EXPECT_EQ(r.out, record_of("bad slice", rig.canonical(rig.model), rig.out.string()));
}

#if defined(DUCTREL_PATH) && defined(NODE_PATH)
// The real road: the sample converted by ductrel, the batch stand-in found below the build
// directory, run by Node.js; the drawings read by ezdxf and the key plan a PNG.
TEST(ElevationProcess, TheStandInDrawsTheSample) {
    Rig rig;
    const std::map<std::string, std::string> env = {
        {"MOXILYN_DUCTREL", DUCTREL_PATH}, {"QW3D_NODE", NODE_PATH}, {"TMPDIR", rig.tmp.string()}};
    const std::string skp = std::string(PROJECT_SOURCE_DIR) + "/samples/house.skp";
    const ChildRun r = run_moxilyn({"--mat-dung", skp, "--out", rig.out.string(), "--mm-px", "20"}, env);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("{\"ok\":true,", 0), 0u) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_TRUE(fs::is_empty(rig.tmp));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(rig.out)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A1_WEST.dxf", "A2_EAST.dxf", "A3_NORTH.dxf", "A4_SOUTH.dxf", "KEY_PLAN.png"}));
    const std::string png = read_file(rig.out / "KEY_PLAN.png");
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // ezdxf reads every drawing: AC1024, no audit errors, LINE entities on colour layers.
    const std::string check = std::string(PROJECT_SOURCE_DIR) + "/viewer/elevation/tests/check_dxf.py";
    std::string cmd = "/usr/bin/python3 " + check;
    for (const auto& n : names)
        if (n.size() > 4 && n.substr(n.size() - 4) == ".dxf") cmd += " '" + (rig.out / n).string() + "'";
    cmd += " > '" + (rig.dir / "ezdxf.json").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string summary = read_file(rig.dir / "ezdxf.json");
    EXPECT_EQ(summary.find("\"errors\": 1"), std::string::npos);
    std::size_t versions = 0;
    for (std::size_t at = 0; (at = summary.find("\"version\": \"AC1024\"", at)) != std::string::npos; ++at) ++versions;
    EXPECT_EQ(versions, 4u);
    EXPECT_NE(summary.find("\"layer\": \"VL_Color #"), std::string::npos);

    // The stand-in made to fail: its message recorded, nothing else written.
    Rig failing;
    auto fenv = env;
    fenv["QW3D_ELEVATIONS_FAIL_CODE"] = "3";
    fenv["QW3D_ELEVATIONS_FAIL_MESSAGE"] = "forced failure";
    const ChildRun f = run_moxilyn({"--mat-dung", skp, "--out", failing.out.string()}, fenv);
    EXPECT_EQ(f.code, 1);
    EXPECT_EQ(f.err, kFail + "forced failure\n");
    EXPECT_EQ(read_file(failing.out / "KET.md"), note_of("forced failure"));
    EXPECT_EQ(std::distance(fs::directory_iterator(failing.out), fs::directory_iterator()), 1);
}
#endif
