/*
 * Drives the viewer's start sequence with its stages replaced, so no window is needed: the command
 * line is judged first, then the application context is built, then the shell runs and its code is
 * returned. The tests record whether the shell was reached and what was written to the error
 * stream. Others check that the window options follow the configuration, that page commands answer
 * with text or JSON, and that the icons and desktop files have the expected form. The model path
 * travels in the environment variable MOXV_OPEN, so the tests that touch it restore it afterwards.
 */
#include "moxilyn/viewer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "recording_sink.h"
#include "scoped_env.h"

namespace fs = std::filesystem;

namespace {

// Captures what start_viewer writes to its error stream.
struct ErrFile {
    // An unnamed temporary file that disappears when it is closed.
    std::FILE* f = std::tmpfile();
    ~ErrFile() { std::fclose(f); }
    std::string text() {
        // A stream that was written to must be flushed or repositioned before it is read; the
        // rewind also makes each call return the whole text.
        std::fflush(f);
        std::rewind(f);
        std::string s;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
        return s;
    }
};

struct Recorder {
    int shell_runs = 0;
    // Starts as true, the opposite of what the test expects, so it cannot pass unless the shell
    // stage really ran and saw false.
    bool main_created_at_start = true;
};

// The context is built for real from the embedded page; only the shell is replaced. The stages
// keep a reference to the recorder, which must outlive them.
moxilyn::app::ViewerStages stages(Recorder& rec) {
    moxilyn::app::ViewerStages s;
    s.build_context = [] {
        return moxilyn::app::build_app_context(moxilyn::app::embedded_page_files());
    };
    s.run_shell = [&rec](moxilyn::app::AppContext& c, std::FILE*) {
        ++rec.shell_runs;
        rec.main_created_at_start = moxilyn::app::find_main_window(c)->create_at_start;
        return 0;
    };
    return s;
}

}  // namespace

TEST(StartViewer, TheShellRunsWithTheMainWindowLeftToTheSetupHook) {
    Recorder rec;
    ErrFile err;
    ScopedEnv open("MOXV_OPEN", "inherited.glb");
    EXPECT_EQ(moxilyn::app::start_viewer({}, stages(rec), err.f), 0);
    EXPECT_EQ(rec.shell_runs, 1);
    // Building the window is left to the setup step, so the configuration must not ask for it to
    // be created at the start.
    EXPECT_FALSE(rec.main_created_at_start);
    EXPECT_EQ(err.text(), "");
    // Without a model argument an inherited value is passed on unchanged.
    EXPECT_STREQ(std::getenv("MOXV_OPEN"), "inherited.glb");
}

TEST(StartViewer, AModelArgumentIsPutIntoMoxvOpen) {
    moxtest::ScratchDir dir;
    std::ofstream(dir.path() / "m.glb") << "glTF";
    Recorder rec;
    ErrFile err;
    // Starts unset, so the value read below can come only from start_viewer. The destructor then
    // removes what start_viewer has put there.
    ScopedEnv open("MOXV_OPEN", std::nullopt);
    EXPECT_EQ(moxilyn::app::start_viewer({(dir.path() / "m.glb").string()}, stages(rec), err.f), 0);
    EXPECT_EQ(std::string(std::getenv("MOXV_OPEN")), fs::canonical(dir.path() / "m.glb").string());
}

TEST(StartViewer, CommandLineFailuresEndBeforeTheConfiguration) {
    Recorder rec;
    ErrFile err;
    EXPECT_EQ(moxilyn::app::start_viewer({"/nowhere/m.skp"}, stages(rec), err.f), 1);
    EXPECT_EQ(err.text(),
              "Không mở được mô hình /nowhere/m.skp: No such file or directory (os error 2)\n");
    // The shell was not reached, and the error stream holds the one message only.
    EXPECT_EQ(rec.shell_runs, 0);
}

TEST(StartViewer, ABuilderFailureEndsWith101AndOneLine) {
    Recorder rec;
    ErrFile err;
    auto s = stages(rec);
    // The return type is written out because a lambda that only throws would be deduced to return
    // void.
    s.build_context = []() -> moxilyn::app::AppContext {
        throw std::runtime_error("out of memory");
    };
    EXPECT_EQ(moxilyn::app::start_viewer({}, s, err.f), 101);
    EXPECT_EQ(err.text(),
              "building the application context failed during its creation: out of memory\n");
    EXPECT_EQ(rec.shell_runs, 0);
}

TEST(StartViewer, TheShellsExitCodeIsTheProgramsExitCode) {
    Recorder rec;
    ErrFile err;
    auto s = stages(rec);
    // The stage reports its own failure on the stream it is given. start_viewer adds no second
    // line and hands the code on unchanged.
    s.run_shell = [](moxilyn::app::AppContext&, std::FILE* e) {
        std::fputs("the application cannot run: no display\n", e);
        return 101;
    };
    EXPECT_EQ(moxilyn::app::start_viewer({}, s, err.f), 101);
    EXPECT_EQ(err.text(), "the application cannot run: no display\n");
}

TEST(SetupMainWindow, WithoutAMainWindowItFailsBeforeTouchingTheToolkit) {
    moxilyn::app::AppContext c = moxilyn::app::build_app_context({});
    // With its label changed, the only trace of the main window is gone and the lookup by label
    // finds nothing.
    c.windows.at(0).label = "other";
    try {
        moxilyn::app::setup_main_window(c);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "main window configuration missing");
    }
}

// The web view gets its grant and asset scope from the one configuration, not a list of its own.
TEST(MainWindowOptions, TheGrantAndTheAssetScopeComeFromTheConfiguration) {
    moxilyn::app::AppContext c = moxilyn::app::build_app_context({});
    auto o = moxilyn::app::main_window_options(c);
    EXPECT_EQ(o.title, "Quenwick 3D 0.2.4");
    EXPECT_EQ(o.width, 1600);
    EXPECT_EQ(o.height, 950);
    EXPECT_TRUE(o.devtools);
    EXPECT_EQ(o.start_page, "index.html");
    EXPECT_EQ(o.identifier, c.app.identifier);
    EXPECT_EQ(o.content_security_policy, c.security.content_security_policy);
    // Compared with the function that reads the grants, so the window cannot carry a list that
    // differs from the configuration.
    EXPECT_EQ(o.granted_plugins, moxilyn::app::granted_commands(c, "main"));
    EXPECT_EQ(o.granted_plugins.size(), 4u);
    EXPECT_EQ(o.asset_scope, std::vector<std::string>{"**"});
    EXPECT_EQ(o.background_commands,
              (std::vector<std::string>{"convert_skp", "convert_ifc", "crush_glb"}));
    EXPECT_EQ(o.icons_png.size(), 7u);

    // The configuration is edited and the options are built again: both lists must follow, which
    // values fixed in code would not.
    c.grants.at(0).commands = {"plugin:shell|open"};
    c.security.asset_scope = {"/models/**"};
    o = moxilyn::app::main_window_options(c);
    EXPECT_EQ(o.granted_plugins, std::vector<std::string>{"plugin:shell|open"});
    EXPECT_EQ(o.asset_scope, std::vector<std::string>{"/models/**"});
    c.grants.at(0).window = "other";
    c.security.asset_protocol = false;
    o = moxilyn::app::main_window_options(c);
    EXPECT_TRUE(o.granted_plugins.empty());
    EXPECT_TRUE(o.asset_scope.empty());
}

TEST(InvokeHandler, CommandErrorsReachThePageAsTexts) {
    moxilyn::NullEventSink none;
    const auto r = moxilyn::app::invoke_handler("no_such_command", "{}", none);
    EXPECT_FALSE(r.ok);
    // A failure is plain text, while a success carries JSON.
    EXPECT_EQ(r.value, "Command no_such_command not found");
}

TEST(AppIcons, SevenSquarePngsFrom16To256) {
    const auto icons = moxilyn::app::app_icon_pngs();
    ASSERT_EQ(icons.size(), 7u);
    const unsigned sizes[] = {16, 24, 32, 48, 64, 128, 256};
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const std::string_view png = icons[i];
        // 33 bytes are the 8-byte signature plus the whole IHDR chunk: length 4, type 4, data 13
        // and checksum 4. The fixed offsets below all lie inside them.
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        // PNG numbers are big-endian. The cast to unsigned char stops bytes from 0x80 up from
        // being sign-extended where char is signed. The bytes 00 00 01 00 give 256.
        const auto be32 = [&](std::size_t at) {
            return (unsigned(static_cast<unsigned char>(png[at])) << 24) |
                   (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
                   (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) |
                   unsigned(static_cast<unsigned char>(png[at + 3]));
        };
        // Width is at offset 16 and height at 20, right after the chunk type at 12; equal values
        // make the icon square.
        EXPECT_EQ(be32(16), sizes[i]);
        EXPECT_EQ(be32(20), sizes[i]);
        EXPECT_EQ(png[24], 8);  // 8 bits per channel
        EXPECT_EQ(png[25], 6);  // RGBA
    }
}

TEST(DesktopEntry, NamesTheProgramItsIconAndBothModelTypes) {
    std::ifstream in(std::string(PROJECT_SOURCE_DIR) + "/shell/app/moxilyn.desktop");
    std::string line, text;
    while (std::getline(in, line)) text += line + "\n";
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    // The line feeds on both sides make each entry match a whole line, so "Name=Quenwick 3D" with
    // more text after it would fail.
    for (const char* want :
         {"\nType=Application\n", "\nName=Quenwick 3D\n", "\nExec=moxilyn %f\n", "\nIcon=moxilyn\n",
          "\nMimeType=application/vnd.sketchup.skp;model/gltf-binary;\n"}) {
        EXPECT_NE(text.find(want), std::string::npos) << want;
    }
    std::ifstream mime(std::string(PROJECT_SOURCE_DIR) + "/shell/app/moxilyn-mime.xml");
    const std::string xml(std::istreambuf_iterator<char>(mime), {});
    EXPECT_NE(xml.find("<glob pattern=\"*.skp\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<glob pattern=\"*.glb\"/>"), std::string::npos);
}

TEST(InvokeHandler, ARealCommandAnswersWithItsJsonValue) {
    moxilyn::NullEventSink none;
    // The value holds one backslash. JSON escapes it, so two appear in the raw string expected
    // below.
    ScopedEnv open("MOXV_OPEN", "/m/a\\b.glb");
    ScopedEnv wait("MOXV_WAIT", "+40");
    const auto r = moxilyn::app::invoke_handler("probe_config", "{}", none);
    ASSERT_TRUE(r.ok) << r.value;
    // "+40" arrives as the number 40, sign dropped and without quotes. Only the start of the array
    // is compared; what follows the comma is left open.
    EXPECT_EQ(r.value.rfind(R"(["/m/a\\b.glb","",40,)", 0), 0u) << r.value;
}

TEST(InvokeHandler, ConversionProgressReachesTheSinkItIsGiven) {
    moxtest::ScratchDir dir;
    std::ofstream(dir.path() / "house.skp") << "skp";
    ScopedEnv converter("MOXILYN_DUCTREL", FAKE_DUCTREL_PATH);
    ScopedEnv code("FAKE_DUCTREL_EXIT", "0");
    moxtest::RecordingSink sink;
    const nlohmann::json args = {{"path", (dir.path() / "house.skp").string()},
                                 {"outputPath", (dir.path() / "out.glb").string()}};
    // The arguments travel as JSON text, just as the result comes back, so paths are escaped by
    // the library and not by hand.
    const auto r = moxilyn::app::invoke_handler("convert_skp", args.dump(), sink);
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(nlohmann::json::parse(r.value).at("glb"), (dir.path() / "out.glb").string());
    // The stand-in prints one long line without a line feed.
    const auto events = sink.entries();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "convert://progress");
    // The payload is a JSON string with all 262144 characters, so a long line must arrive whole
    // and as one event, not in the pieces in which the pipe was read.
    EXPECT_EQ(nlohmann::json::parse(events[0].payload), std::string(256 * 1024, 'x'));
}
