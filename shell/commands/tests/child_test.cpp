/*
 * Runs child processes and the conversion commands against a fake child that obeys a small script
 * of orders such as "out", "err", "sleep" and "exit". A test writes the script, starts the run and
 * compares the recorded events, the exit status and the collected standard error. For conversions
 * the fake takes the place of ductrel or Node through an environment override, and the .skp file
 * or the .mjs file is itself the script. The fake leaves ".pid" and ".argv" files beside its
 * script, from which the tests learn its process id and arguments. The registered conversion is
 * shared by the whole process, so a test must not leave one running.
 */
#include "moxilyn/child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <thread>

#include "moxilyn/commands.h"
#include "recording_sink.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace moxilyn;
using moxtest::read_file;
using moxtest::RecordingSink;
using moxtest::ScratchDir;
using moxtest::write_file;

namespace {

const fs::path kFakeChild = FAKE_CHILD_PATH;

// True while a process with this id exists and is not a zombie.
bool alive(pid_t pid) {
    // The state letter follows the program name, which stands in parentheses and may hold a ")"
    // itself. Hence the search from the end: in "12 (a) b) S 1" the last ")" is the right one, and
    // two places on stands the "S".
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return false;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

pid_t read_pid(const fs::path& p) {
    // std::stol throws on a text without a number, so call this only once the process is known to
    // have written its file.
    return static_cast<pid_t>(std::stol(read_file(p)));
}

// Polls every 5 ms, so the default of 10000 means 2000 tries. The check after the loop catches a
// change during the last sleep, and is the only one when ms is below 5.
bool wait_until(const std::function<bool()>& pred, int ms = 10000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

StreamedRun run_script(const ScratchDir& dir, const std::string& script, RecordingSink& sink,
                       bool conversion = false) {
    // The fixed name "script" decides where the fake child puts its process id: tests that use
    // this helper read it from "script.pid".
    write_file(dir / "script", script);
    return run_streamed(kFakeChild, {(dir / "script").string()}, "test://line", sink, conversion);
}

TEST(StreamedRun, LinesEndAtLineFeedsWithOneCarriageReturnRemoved) {
    struct Case {
        const char* claim;
        const char* out;  // escaped as the fake child reads it
        std::vector<std::string> lines;
    };
    // The outputs carry doubled backslashes because the fake child decodes them, while the
    // expected lines hold the real bytes. In the second case the child writes x, two carriage
    // returns and a line feed; one return goes with the line feed and "x\r" is left.
    const std::vector<Case> cases = {
        {"CRLF and LF lines, an empty line and an unterminated last line",
         "a\\r\\nb\\n\\r\\nlast",
         {"a", "b", "", "last"}},
        {"only one carriage return before the line feed is removed", "x\\r\\r\\n", {"x\r"}},
        {"a carriage return inside a line stays", "x\\ry\\n", {"x\ry"}},
        {"an unterminated last line keeps its carriage return", "tail\\r", {"tail\r"}},
        {"empty lines give empty payloads", "\\n\\n", {"", ""}},
        {"no output gives no events", "", {}},
        {"UTF-8 text passes unchanged",
         "m\\xe1\\xba\\xb7t \\xc4\\x91\\xe1\\xbb\\xa9ng\\n",
         {"m\xe1\xba\xb7t \xc4\x91\xe1\xbb\xa9ng"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        ScratchDir dir;
        RecordingSink sink;
        // The real line feed added here ends the "out" order in the script; the escaped ones
        // inside c.out belong to what the child prints.
        const auto run = run_script(dir, std::string("out ") + c.out + "\n", sink);
        ASSERT_EQ(run.outcome, StreamedRun::Outcome::exited) << run.error;
        EXPECT_TRUE(run.status.success());
        EXPECT_EQ(sink.lines("test://line"), c.lines);
    }
}

TEST(StreamedRun, LongLinesAcrossReadBuffersArriveWhole) {
    ScratchDir dir;
    RecordingSink sink;
    const std::string big(20000, 'x');
    // The second line ends in "y" so that lines which were swapped, cut or joined at a wrong place
    // would not compare equal.
    const auto run = run_script(dir, "out " + big + "\\n" + big + "y\n", sink);
    ASSERT_EQ(run.outcome, StreamedRun::Outcome::exited);
    EXPECT_EQ(sink.lines("test://line"), (std::vector<std::string>{big, big + "y"}));
}

TEST(StreamedRun, InvalidUtf8LineIsAReadErrorAndTheChildIsKilledAndReaped) {
    ScratchDir dir;
    RecordingSink sink;
    const auto start = std::chrono::steady_clock::now();
    // The good line comes first to show that lines before the bad one are still delivered. The
    // long sleep outlasts the ten-second limit below, so the run can return in time only by
    // killing the child.
    const auto run = run_script(dir, "out ok\\nbad \\xff\\n\nsleep 30000\n", sink, true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(run.outcome, StreamedRun::Outcome::read_failed);
    EXPECT_EQ(run.error, "Read error: stream did not contain valid UTF-8");
    EXPECT_EQ(sink.lines("test://line"), std::vector<std::string>{"ok"});
    EXPECT_FALSE(alive(read_pid(dir / "script.pid")));
    // Reaped by us: no zombie is left and the id is no longer our child.
    EXPECT_EQ(::waitpid(read_pid(dir / "script.pid"), nullptr, WNOHANG), -1);
    // The run was started as a conversion, so its entry has to be cleared on the failure path too.
    EXPECT_FALSE(registered_conversion());
}

TEST(StreamedRun, AMebibyteOfStandardErrorWrittenFirstDoesNotBlockTheRun) {
    ScratchDir dir;
    RecordingSink sink;
    // A Linux pipe holds 64 KiB by default, so the child stalls in this write until someone reads.
    // A parent that read standard output to its end first would wait for "done" while the child
    // waited for it, and neither would go on.
    const auto run = run_script(dir, "errbulk 1048576\nout done\\n\nexit 3\n", sink);
    ASSERT_EQ(run.outcome, StreamedRun::Outcome::exited);
    EXPECT_EQ(run.status.code, 3);
    EXPECT_EQ(run.stderr_text.size(), 1048576u);
    EXPECT_EQ(sink.lines("test://line"), std::vector<std::string>{"done"});
}

TEST(StreamedRun, StandardErrorWrittenAfterStandardOutputClosesIsCollected) {
    ScratchDir dir;
    RecordingSink sink;
    // The end of standard output must not end the collecting. These 200000 bytes also exceed a
    // default pipe, so the child can't reach its exit unless they are drained.
    const auto run =
        run_script(dir, "out a\\n\ncloseout\nsleep 50\nerrbulk 200000\nexit 1\n", sink);
    ASSERT_EQ(run.outcome, StreamedRun::Outcome::exited);
    EXPECT_EQ(run.stderr_text.size(), 200000u);
}

TEST(StreamedRun, StandardErrorThatIsNotUtf8IsEmpty) {
    ScratchDir dir;
    RecordingSink sink;
    // The byte 0xff never occurs in UTF-8. The whole text is dropped, the readable "bad" included,
    // yet the run still counts as exited; the same byte on standard output is a read failure.
    const auto run = run_script(dir, "err bad \\xff\\n\nexit 1\n", sink);
    ASSERT_EQ(run.outcome, StreamedRun::Outcome::exited);
    EXPECT_EQ(run.stderr_text, "");
}

TEST(StreamedRun, AGrandchildsLinesAreForwardedUntilItClosesTheOutput) {
    ScratchDir dir;
    RecordingSink sink;
    // The grandchild inherits the child's standard output, so the pipe reaches its end only when
    // both have closed it. A run that stopped at the child's exit would lose the second line.
    const auto run = run_script(
        dir, "out parent\\n\ngrandchild " + (dir / "gc.pid").string() + " 100 from grandchild\\n\n",
        sink);
    ASSERT_EQ(run.outcome, StreamedRun::Outcome::exited);
    EXPECT_EQ(sink.lines("test://line"), (std::vector<std::string>{"parent", "from grandchild"}));
}

TEST(StreamedRun, ExitStatusAndSignalsAreReported) {
    struct Case {
        const char* script;
        const char* described;
    };
    for (const Case& c : std::vector<Case>{{"exit 0\n", "exit code: 0"},
                                           {"exit 1\n", "exit code: 1"},
                                           {"exit 255\n", "exit code: 255"},
                                           {"signal 15\n", "signal: 15 (SIGTERM)"},
                                           {"signal 9\n", "signal: 9 (SIGKILL)"}}) {
        SCOPED_TRACE(c.script);
        ScratchDir dir;
        RecordingSink sink;
        const auto run = run_script(dir, c.script, sink);
        ASSERT_EQ(run.outcome, StreamedRun::Outcome::exited);
        EXPECT_EQ(describe_exit(run.status), c.described);
        // Only the "exit 0" script may count as success; death by a signal is a failure although
        // it has no exit code.
        EXPECT_EQ(run.status.success(), std::string(c.script) == "exit 0\n");
    }
}

TEST(StreamedRun, ExitCodesWithTheHighBitAreHexadecimal) {
    ExitStatus s;
    // A Linux process can't exit with a code this large, so the status is filled in by hand. As an
    // int the value is negative, and the expected text shows its bits as an unsigned number.
    s.code = static_cast<int>(0x80000003u);
    EXPECT_EQ(describe_exit(s), "exit code: 0x80000003");
    s.code = static_cast<int>(0xC0000005u);
    EXPECT_EQ(describe_exit(s), "exit code: 0xc0000005");
}

TEST(StreamedRun, StartFailuresCarryTheSystemsDescription) {
    RecordingSink sink;
    ScratchDir dir;
    auto run = run_streamed(dir / "missing", {}, "e", sink, true);
    EXPECT_EQ(run.outcome, StreamedRun::Outcome::spawn_failed);
    EXPECT_EQ(run.error, "No such file or directory (os error 2)");
    // A folder exists but can't be executed, which gives error 13 where the missing file above
    // gives 2.
    run = run_streamed(dir.path(), {}, "e", sink, true);
    EXPECT_EQ(run.error, "Permission denied (os error 13)");
    // A name without a slash is not taken as a path below the scratch folder; it has to be looked
    // up as a program name.
    run = run_streamed("no-such-program-on-the-path", {}, "e", sink, true);
    EXPECT_EQ(run.error, "No such file or directory (os error 2)");
    // All three starts asked for registration, so a failed start must leave no entry behind.
    EXPECT_FALSE(registered_conversion());
}

class ThrowingSink final : public EventSink {
public:
    int calls = 0;
    void emit(std::string_view, const nlohmann::json&) override {
        // Counted before the throw, so that the test can see attempts which failed.
        ++calls;
        throw std::runtime_error("page gone");
    }
};

TEST(StreamedRun, AFailedEmitIsIgnored) {
    ScratchDir dir;
    ThrowingSink sink;
    write_file(dir / "script", "out a\\nb\\n\n");
    const auto run = run_streamed(kFakeChild, {(dir / "script").string()}, "e", sink, false);
    EXPECT_EQ(run.outcome, StreamedRun::Outcome::exited);
    // Two calls show that the first exception neither ended the reading nor switched off later
    // events.
    EXPECT_EQ(sink.calls, 2);
}

TEST(StreamedRun, PipesOfARunningChildAreNotInheritedByTheNext) {
    // A child holding another run's pipe would keep that run from ever seeing its end.
    ScratchDir dir;
    RecordingSink sink;
    // Descriptors the test process itself was given without close-on-exec pass on anyway.
    std::string inherited;
    // This list must be taken before the slow run starts, or that run's own pipes could be counted
    // as inherited. Descriptors up to 2 are left out because they are the standard streams.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(e.path().filename().string());
        const int flags = ::fcntl(fd, F_GETFD);
        if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC)) inherited += std::to_string(fd) + "\n";
    }
    // The slow child stays alive until the file "go" appears, so its pipes are sure to be open
    // while the second child is started.
    write_file(dir / "slow", "out up\\n\nwaitfor " + (dir / "go").string() + "\n");
    auto slow = std::async(std::launch::async, [&] {
        return run_streamed(kFakeChild, {(dir / "slow").string()}, "slow", sink, false);
    });
    // Seeing "up" proves that the first child is running and its pipes exist; without this wait
    // the second child could start too early and the test would prove nothing.
    ASSERT_TRUE(sink.wait_for_line("up"));
    write_file(dir / "s", "fds\n");
    const auto listed = run_collected(kFakeChild, {(dir / "s").string()});
    // Written before the results are compared, because slow.get() below can return only after the
    // first child has been let go.
    write_file(dir / "go", "");
    EXPECT_EQ(listed.out, inherited);
    EXPECT_EQ(slow.get().outcome, StreamedRun::Outcome::exited);
}

TEST(CollectedRun, CollectsBothStreamsWhole) {
    ScratchDir dir;
    write_file(dir / "s", "out a\\nb\nerr c\nexit 4\n");
    const auto run = run_collected(kFakeChild, {(dir / "s").string()});
    EXPECT_FALSE(run.spawn_error);
    // Unlike a streamed run, the text comes back unsplit: the line feed stays inside and none is
    // added at the end.
    EXPECT_EQ(run.out, "a\nb");
    EXPECT_EQ(run.err, "c");
    EXPECT_EQ(run.status.code, 4);
    EXPECT_EQ(run_collected(dir / "nothing", {}).spawn_error,
              "No such file or directory (os error 2)");
}

// --- conversions through the handler, with the fake child standing in for ductrel ---

HostContext fake_converter_host(const ScratchDir& dir) {
    // There is no program folder, so the converter can be found only through the override or in
    // the build folder inside the scratch directory, never in a real installation.
    return HostContext{std::nullopt, dir / "build", dir / "build/bin",
                       moxtest::env_of({{"MOXILYN_DUCTREL", kFakeChild.string()}})};
}

std::string convert_args(const fs::path& skp) {
    return nlohmann::json{{"path", skp.string()}}.dump();
}

TEST(ConvertSkp, EventsArriveBeforeTheReplyOnOneOrderedQueue) {
    ScratchDir dir;
    // The model file doubles as the script: the converter receives its path as the first argument
    // and the fake child carries out what it finds there.
    write_file(dir / "m/house.skp", "out [    0.0s] one\\n\nout [    0.1s] two\\n\nout DONE\\n\n");
    RecordingSink queue;
    const auto host = fake_converter_host(dir);
    // As the web-view layer does: the long command on a worker thread, its reply posted to the
    // same queue as its events once it returns.
    std::thread worker([&] {
        const auto r =
            handle_command("convert_skp", convert_args(dir / "m/house.skp"), queue, host);
        // Pushed only after the handler has returned, so an event delivered late would land behind
        // the reply and break the order checked below.
        queue.push({"reply", r.text});
    });
    worker.join();
    const auto entries = queue.entries();
    ASSERT_EQ(entries.size(), 4u);
    // Payloads are JSON texts, so a string keeps its quotes.
    EXPECT_EQ(entries[0].payload, "\"[    0.0s] one\"");
    EXPECT_EQ(entries[1].payload, "\"[    0.1s] two\"");
    EXPECT_EQ(entries[2].payload, "\"DONE\"");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(entries[i].name, "convert://progress");
    EXPECT_EQ(entries[3].name, "reply");
    const auto reply = nlohmann::json::parse(entries[3].payload);
    EXPECT_EQ(reply["glb"], (dir / "m/house.glb").string());
    EXPECT_TRUE(reply["seconds"].is_number_float());
    // A match at position 0 means the text starts with it. This pins the order of the keys in the
    // raw reply, which the parsed object above does not preserve.
    EXPECT_EQ(entries[3].payload.rfind("{\"glb\":", 0), 0u);
}

TEST(ConvertSkp, CancelKillsChildAndGrandchildAndAnswersTheFailure) {
    ScratchDir dir;
    const auto gc = dir / "gc.pid";
    // Standard error is written before the first line, so it is in the pipe when we cancel.
    write_file(dir / "m/a.skp", "err partial\\n\ngrandchild " + gc.string() +
                                    " 30000 late\\n\nout started\\n\nsleep 30000\n");
    RecordingSink sink;
    const auto host = fake_converter_host(dir);
    auto run = std::async(std::launch::async, [&] {
        return handle_command("convert_skp", convert_args(dir / "m/a.skp"), sink, host);
    });
    ASSERT_TRUE(sink.wait_for_line("started"));
    // The "started" line comes from the child, while the grandchild's process id file may appear a
    // little later, so it needs a wait of its own.
    ASSERT_TRUE(wait_until([&] { return fs::exists(gc); }));
    const pid_t child = read_pid(dir / "m/a.skp.pid");
    const pid_t grandchild = read_pid(gc);
    EXPECT_EQ(registered_conversion(), child);

    NullEventSink none;
    const auto cancel = handle_command("cancel_convert", "{}", none);
    EXPECT_EQ(cancel.status, CommandStatus::ok);
    EXPECT_EQ(cancel.text, "null");
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto result = run.get();
    EXPECT_EQ(result.status, CommandStatus::error);
    // What the child wrote to standard error before it was killed is still part of the answer, its
    // line feed included.
    EXPECT_EQ(result.text, "ductrel failed (signal: 9 (SIGKILL)): partial\n");
    // The grandchild is not a child of this process and can't be reaped here, so its end is
    // polled. The child was already reaped when the run returned and can be checked at once.
    EXPECT_TRUE(wait_until([&] { return !alive(grandchild); }));
    EXPECT_FALSE(alive(child));
    EXPECT_FALSE(registered_conversion());
    // A second cancel finds nothing to do.
    EXPECT_EQ(handle_command("cancel_convert", "{}", none).text, "null");
}

TEST(ConvertSkp, CancelWhileIdleIsHarmless) {
    NullEventSink none;
    // Also shows that the tests run before in the same process left nothing registered, without
    // which the cancel below would not be idle.
    EXPECT_FALSE(registered_conversion());
    const auto r = handle_command("cancel_convert", "{\"any\":1}", none);
    EXPECT_EQ(r.status, CommandStatus::ok);
    EXPECT_EQ(r.text, "null");
}

TEST(ConvertSkp, AnEarlierRunEndingLeavesTheLaterRunCancellable) {
    ScratchDir dir;
    write_file(dir / "m/a.skp", "out a\\n\nwaitfor " + (dir / "go").string() + "\n");
    write_file(dir / "m/b.skp", "out b\\n\nsleep 30000\n");
    RecordingSink sink;
    const auto host = fake_converter_host(dir);
    auto first = std::async(std::launch::async, [&] {
        return handle_command("convert_skp", convert_args(dir / "m/a.skp"), sink, host);
    });
    // Waiting for "a" before starting the second run fixes the order of registration: b has to be
    // the later one.
    ASSERT_TRUE(sink.wait_for_line("a"));
    auto second = std::async(std::launch::async, [&] {
        return handle_command("convert_skp", convert_args(dir / "m/b.skp"), sink, host);
    });
    ASSERT_TRUE(sink.wait_for_line("b"));
    // Lets the first conversion finish while the second is still running, which is the moment when
    // a careless cleanup would erase the wrong entry.
    write_file(dir / "go", "");
    EXPECT_EQ(first.get().status, CommandStatus::ok);
    // The first run cleared only its own entry.
    EXPECT_EQ(registered_conversion(), read_pid(dir / "m/b.skp.pid"));
    NullEventSink none;
    handle_command("cancel_convert", "{}", none);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Nothing was written to standard error, so the message ends with the colon and a space.
    // SIGKILL shows that the cancel reached the second child.
    EXPECT_EQ(second.get().text, "ductrel failed (signal: 9 (SIGKILL)): ");
}

TEST(ConvertSkp, ArgumentListFollowsTheRequest) {
    struct Case {
        const char* claim;
        std::string args;  // JSON without the path key's braces; "@" is the scratch folder
        std::vector<std::string> argv;
    };
    // The expected lists begin with the output path; the input path before it is added below.
    // Thresholds are held between 1 and 64, and null counts as absent, so it gives the default 2.
    const std::vector<Case> cases = {
        {"defaults: textures on, threshold 2",
         "",
         {"@/m/h.glb", "--textures", "--batch-threshold", "2"}},
        {"textures off, others absent",
         R"(,"textures":false)",
         {"@/m/h.glb", "--batch-threshold", "2"}},
        {"edges only: textures stays on",
         R"(,"edges":true)",
         {"@/m/h.glb", "--textures", "--edges", "--batch-threshold", "2"}},
        {"every flag",
         R"(,"textures":true,"edges":true,"keepHidden":true,"batchThreshold":8)",
         {"@/m/h.glb", "--textures", "--edges", "--keep-hidden", "--batch-threshold", "8"}},
        {"threshold 0 becomes 1",
         R"(,"batchThreshold":0)",
         {"@/m/h.glb", "--textures", "--batch-threshold", "1"}},
        {"threshold -5 becomes 1",
         R"(,"batchThreshold":-5)",
         {"@/m/h.glb", "--textures", "--batch-threshold", "1"}},
        {"threshold 100 becomes 64",
         R"(,"batchThreshold":100)",
         {"@/m/h.glb", "--textures", "--batch-threshold", "64"}},
        {"threshold null is the default",
         R"(,"batchThreshold":null,"textures":null)",
         {"@/m/h.glb", "--textures", "--batch-threshold", "2"}},
        {"a new upper-case GLB output is used unchanged",
         R"(,"outputPath":"@/out/NEW.GLB")",
         {"@/out/NEW.GLB", "--textures", "--batch-threshold", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        ScratchDir dir;
        const std::string root = dir.path().string();
        auto expand = [&](std::string s) {
            // Searches from the start after each replacement, so the scratch path must not contain
            // "@" itself or the loop would not end.
            for (size_t p; (p = s.find('@')) != std::string::npos;) s.replace(p, 1, root);
            return s;
        };
        // An empty script is enough here: the fake child still records its arguments and exits
        // with success.
        write_file(dir / "m/h.skp", "");
        RecordingSink sink;
        const auto r =
            handle_command("convert_skp", expand("{\"path\":\"@/m/h.skp\"" + c.args + "}"), sink,
                           fake_converter_host(dir));
        ASSERT_EQ(r.status, CommandStatus::ok) << r.text;
        std::string want = root + "/m/h.skp\n";
        for (const auto& a : c.argv) want += expand(a) + "\n";
        EXPECT_EQ(read_file(dir / "m/h.skp.argv"), want);
    }
}

TEST(ConvertSkp, FailuresBeforeTheStartRunNothing) {
    ScratchDir dir;
    write_file(dir / "m/h.skp", "");
    write_file(dir / "exists.glb", "old");
    const std::string root = dir.path().string();
    struct Case {
        std::string args;
        std::string error;
    };
    // The first five cases fail on the output path and the rest on the input path. By the rules of
    // split_path, an empty path and "/" have no parent, while "@/m/.." has a parent but no name
    // and so no stem. The name ".glb" has no extension in extension_of, since its only dot comes
    // first.
    const std::vector<Case> cases = {
        {R"({"path":"@/m/h.skp","outputPath":"@/exists.glb"})",
         "conversion output must be a new .glb file: @/exists.glb"},
        {R"({"path":"@/m/h.skp","outputPath":"@/new.gltf"})",
         "conversion output must be a new .glb file: @/new.gltf"},
        {R"({"path":"@/m/h.skp","outputPath":"@/new.glb2"})",
         "conversion output must be a new .glb file: @/new.glb2"},
        {R"({"path":"@/m/h.skp","outputPath":"@/.glb"})",
         "conversion output must be a new .glb file: @/.glb"},
        {R"({"path":"@/m/h.skp","outputPath":"@/m"})",
         "conversion output must be a new .glb file: @/m"},
        {R"({"path":""})", "No parent dir"},
        {R"({"path":"/"})", "No parent dir"},
        {R"({"path":"@/m/.."})", "No file stem"},
    };
    for (const auto& c : cases) {
        auto expand = [&](std::string s) {
            for (size_t p; (p = s.find('@')) != std::string::npos;) s.replace(p, 1, root);
            return s;
        };
        SCOPED_TRACE(c.args);
        RecordingSink sink;
        const auto r =
            handle_command("convert_skp", expand(c.args), sink, fake_converter_host(dir));
        EXPECT_EQ(r.status, CommandStatus::error);
        EXPECT_EQ(r.text, expand(c.error));
        // The fake child writes its argument file when it runs, so its absence proves that no
        // converter was started.
        EXPECT_FALSE(fs::exists(dir / "m/h.skp.argv"));
        // Refusing an existing output must also leave its content as it was.
        EXPECT_EQ(read_file(dir / "exists.glb"), "old");
    }
}

TEST(ConvertSkp, ChildFailuresAnswerWithStatusAndStandardError) {
    ScratchDir dir;
    RecordingSink sink;
    const auto host = fake_converter_host(dir);
    write_file(dir / "m/one.skp", "err parse failed: bad header\\n\nexit 1\n");
    auto r = handle_command("convert_skp", convert_args(dir / "m/one.skp"), sink, host);
    EXPECT_EQ(r.text, "ductrel failed (exit code: 1): parse failed: bad header\n");
    write_file(dir / "m/bulk.skp", "errbulk 1048576\nout line\\n\nexit 2\n");
    r = handle_command("convert_skp", convert_args(dir / "m/bulk.skp"), sink, host);
    // The whole mebibyte is expected in the reply; standard error is not shortened.
    EXPECT_EQ(r.text, "ductrel failed (exit code: 2): " + std::string(1048576, 'e'));
    // 0xc3 opens a two-byte sequence, but 0x28 is no continuation byte, so the line is invalid.
    // The sleep means that the reply depends on the child being killed.
    write_file(dir / "m/utf.skp", "out \\xc3\\x28\\n\nsleep 30000\n");
    r = handle_command("convert_skp", convert_args(dir / "m/utf.skp"), sink, host);
    EXPECT_EQ(r.text, "Read error: stream did not contain valid UTF-8");
    EXPECT_FALSE(registered_conversion());
}

TEST(ConvertSkp, AConverterThatIsAFolderFailsToSpawn) {
    ScratchDir dir;
    RecordingSink sink;
    // The override is a folder. locate_converter asks only whether the path exists and accepts it,
    // so the failure comes from the start and not from the search.
    HostContext host{std::nullopt, dir / "b", dir / "b/bin",
                     moxtest::env_of({{"MOXILYN_DUCTREL", dir.path().string()}})};
    const auto r = handle_command("convert_skp", convert_args(dir / "x.skp"), sink, host);
    EXPECT_EQ(r.text, "Failed to spawn ductrel: Permission denied (os error 13)");
    // Without the override and without a program folder one candidate is left, so the error lists
    // exactly the build path.
    host.env = moxtest::env_of({});
    EXPECT_EQ(handle_command("convert_skp", convert_args(dir / "x.skp"), sink, host).text,
              "ductrel not found. Tried: " + (dir / "b/bin/ductrel").string());
}

}  // namespace

// --- convert_ifc with the fake child standing in for Node and its script ---

namespace {

// Lays out a scratch installation for convert_ifc, with the script beside the program and the fake
// child as Node. The folder is declared before the other members, so it is created first and
// removed last.
struct FakeIfc {
    ScratchDir dir;
    HostContext host;
    fs::path input, output, script;

    FakeIfc() {
        input = dir / "m/a.ifc";
        output = dir / "m/a.ifc.glb";
        script = dir / "prog/tools_ai/ifc2glb.mjs";
        write_file(input, "ISO-10303-21;\n");
        write_file(script, "");
        // The build folder lies two levels down on purpose: "../../tools_ai" from there is
        // "build/tools_ai", where a later test puts the script.
        host = HostContext{dir / "prog", dir / "build/shell/commands", dir / "build/bin",
                           moxtest::env_of({{"QW3D_NODE", kFakeChild.string()}})};
    }
    std::string args() const { return nlohmann::json{{"path", input.string()}}.dump(); }
};

TEST(ConvertIfc, RunsNodeWithTheScriptAndForwardsProgress) {
    FakeIfc f;
    // The script creates the output file itself, as a real conversion would, and its first line
    // ends in a carriage return and a line feed to show that the return is removed here too.
    write_file(f.script, "out PROGRESS 50 half\\r\\n\nout PROGRESS 100 done\\n\ntouch " +
                             f.output.string() + "\n");
    RecordingSink sink;
    const auto r = handle_command("convert_ifc", f.args(), sink, f.host);
    ASSERT_EQ(r.status, CommandStatus::ok) << r.text;
    // The output name is the whole input name with ".glb" added, "a.ifc.glb", whereas convert_skp
    // replaces the extension and turns "house.skp" into "house.glb".
    EXPECT_EQ(nlohmann::json::parse(r.text)["glb"], f.output.string());
    EXPECT_EQ(sink.lines("convert://progress"),
              (std::vector<std::string>{"PROGRESS 50 half", "PROGRESS 100 done"}));
    // The memory option has to stand before the script path, because Node passes anything after
    // the script on to the script.
    EXPECT_EQ(read_file(f.script.string() + ".argv"),
              "--max-old-space-size=12288\n" + f.script.string() + "\n" + f.input.string() + "\n" +
                  f.output.string() + "\n");
}

TEST(ConvertIfc, ScriptCandidatesInOrder) {
    FakeIfc f;
    // Only in resources: found there.
    fs::create_directories(f.dir / "prog/resources");
    // Moved and not copied, so that the place beside the program is empty and only the resources
    // folder can match.
    fs::rename(f.dir / "prog/tools_ai", f.dir / "prog/resources/tools_ai");
    NullEventSink none;
    EXPECT_EQ(handle_command("convert_ifc", f.args(), none, f.host).status, CommandStatus::ok);
    // The argument file appears beside the script that was run, which tells which candidate was
    // chosen.
    EXPECT_TRUE(fs::exists(f.dir / "prog/resources/tools_ai/ifc2glb.mjs.argv"));
    // Only under the build directory.
    write_file(f.dir / "build/tools_ai/ifc2glb.mjs", "");
    fs::remove_all(f.dir / "prog/resources");
    // The system resolves ".." step by step, so this folder must exist or the path through it
    // finds nothing, even though the script lies elsewhere.
    fs::create_directories(f.dir / "build/shell/commands");
    EXPECT_EQ(handle_command("convert_ifc", f.args(), none, f.host).status, CommandStatus::ok);
    EXPECT_TRUE(fs::exists(f.dir / "build/shell/commands/../../tools_ai/ifc2glb.mjs.argv"));
    // Without a program folder, nothing beside it is looked at.
    fs::remove_all(f.dir / "build/tools_ai");
    // Puts the script back where the first candidate would find it, so the failure below comes
    // only from the missing program folder.
    write_file(f.dir / "prog/tools_ai/ifc2glb.mjs", "");
    f.host.program_dir.reset();
    EXPECT_EQ(handle_command("convert_ifc", f.args(), none, f.host).text,
              "IFC converter is missing; reinstall the app");
}

TEST(ConvertIfc, AFailingScriptRemovesTheOutputAndTrimsItsMessage) {
    FakeIfc f;
    write_file(f.script, "touch " + f.output.string() + "\nerr bad file\\n\nexit 2\n");
    NullEventSink none;
    const auto r = handle_command("convert_ifc", f.args(), none, f.host);
    // The line feed at the end of standard error is trimmed here, while the messages of
    // convert_skp keep it.
    EXPECT_EQ(r.text, "IFC conversion failed (exit code: 2): bad file");
    EXPECT_FALSE(fs::exists(f.output));
}

TEST(ConvertIfc, AReadFailureKillsTheChildAndRemovesThePartialOutput) {
    FakeIfc f;
    // The output is created before the invalid line is printed, so it exists when the read fails
    // and its absence afterwards means it was removed.
    write_file(f.script, "touch " + f.output.string() + "\nout \\xff\\n\nsleep 30000\n");
    NullEventSink none;
    const auto r = handle_command("convert_ifc", f.args(), none, f.host);
    EXPECT_EQ(r.text, "Read error: stream did not contain valid UTF-8");
    EXPECT_FALSE(fs::exists(f.output));
    // The reply must come after the child is gone; a child still alive could write the removed
    // file again.
    EXPECT_FALSE(alive(read_pid(f.script.string() + ".pid")));
    EXPECT_FALSE(registered_conversion());
}

TEST(ConvertIfc, CancelEndsTheConversionAndRemovesTheOutput) {
    FakeIfc f;
    // The order matters: once "started" has arrived the output exists, so the check at the end
    // tests its removal and can't pass merely because the cancel came early.
    write_file(f.script, "touch " + f.output.string() + "\nout started\\n\nsleep 30000\n");
    RecordingSink sink;
    auto run = std::async(std::launch::async,
                          [&] { return handle_command("convert_ifc", f.args(), sink, f.host); });
    ASSERT_TRUE(sink.wait_for_line("started"));
    NullEventSink none;
    EXPECT_EQ(handle_command("cancel_convert", "{}", none).text, "null");
    ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // With nothing on standard error the space after the colon stays; only the child's own text is
    // trimmed.
    EXPECT_EQ(run.get().text, "IFC conversion failed (signal: 9 (SIGKILL)): ");
    EXPECT_FALSE(fs::exists(f.output));
    EXPECT_FALSE(registered_conversion());
}

}  // namespace
