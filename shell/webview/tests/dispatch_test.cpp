// The ordered road from command threads to the page, with a plain GLib main loop and no window.
#include "dispatch.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace moxilyn::webview::detail {
namespace {

// Flattens each delivery to one text line, so a test compares kind, order and content in one go;
// afters keeps the event number that came with each reply.
struct Recorder final : Delivery {
    std::vector<std::string> log;
    std::vector<std::uint64_t> afters;
    int replies = 0;
    // Since replies is raised before the comparison, the first value compared is 1, so zero leaves
    // the null loop alone until run_until_replies sets both.
    int wanted = 0;
    GMainLoop* loop = nullptr;

    void deliver_event(std::uint64_t seq, const std::string& event,
                       const std::string& payload) override {
        log.push_back("event " + std::to_string(seq) + " " + event + " " + payload);
    }
    void deliver_reply(std::uint64_t id, const CommandReply& reply, std::uint64_t after) override {
        log.push_back("reply " + std::to_string(id) + " " + (reply.ok ? "ok " : "error ") +
                      reply.value);
        afters.push_back(after);
        // The count runs over the recorder's whole life, so wanted is a total, and a total reached
        // before the loop started would not quit it.
        if (++replies == wanted) g_main_loop_quit(loop);
    }
    void deliver_quit() override { log.push_back("quit"); }
};

// Runs the default main loop until `wanted` replies arrived, at most five seconds.
void run_until_replies(Recorder& rec, int wanted) {
    rec.wanted = wanted;
    rec.loop = g_main_loop_new(nullptr, FALSE);
    const guint guard = g_timeout_add_seconds(
        5,
        [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
        },
        rec.loop);
    g_main_loop_run(rec.loop);
    // A guard that fired has removed itself; one still pending must go now, because it holds the
    // loop pointer released on the next line.
    if (rec.replies >= wanted) g_source_remove(guard);
    g_main_loop_unref(rec.loop);
}

// Each test's queue delivers to its recorder until the test ends.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override { queue->attach(&rec); }
    // rec is declared after queue and so destroyed first; detaching here keeps a queue that
    // something else still shares from calling it.
    void TearDown() override { queue->attach(nullptr); }

    std::shared_ptr<OutQueue> queue = std::make_shared<OutQueue>();
    Recorder rec;
};

TEST_F(Dispatch, AReplyComesAfterEveryEventItsCommandSent) {
    const CommandHandler handler = [](const std::string&, const std::string&, EventSink& events) {
        for (int i = 0; i < 500; ++i)
            events.emit("convert://progress", "line " + std::to_string(i));
        return CommandReply::success("{\"glb\":\"x.glb\"}");
    };
    {
        // The inner block ends the runner before the checks, while the handler it was given is
        // still alive.
        CommandRunner runner(queue, handler, {"convert_skp"});
        runner.submit(7, "convert_skp", "{}");
        run_until_replies(rec, 1);
    }
    ASSERT_EQ(rec.log.size(), 501u);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(rec.log[i], "event " + std::to_string(i + 1) + " convert://progress \"line " +
                                  std::to_string(i) + "\"");
    }
    EXPECT_EQ(rec.log.back(), "reply 7 ok {\"glb\":\"x.glb\"}");
    // The reply carries 500, the number of the last event its command emitted.
    EXPECT_EQ(rec.afters, std::vector<std::uint64_t>{500});
}

TEST_F(Dispatch, OrdinaryCommandsRunInOrderWhileABackgroundOneWaits) {
    std::promise<void> cancel;
    std::shared_future<void> cancelled = cancel.get_future().share();
    const CommandHandler handler = [&](const std::string& name, const std::string& args,
                                       EventSink& events) {
        if (name == "convert_skp") {
            events.emit("convert://progress", "started");
            // Waits for the cancel that an ordinary command sends meanwhile.
            if (cancelled.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
                return CommandReply::failure("never cancelled");
            }
            return CommandReply::failure("ductrel failed (killed)");
        }
        if (name == "cancel_convert") cancel.set_value();
        return CommandReply::success(args);
    };
    {
        // convert_skp must be listed as a background command: run in line with the others, it
        // would hold back the cancel it waits for and fail with "never cancelled".
        CommandRunner runner(queue, handler, {"convert_skp"});
        runner.submit(1, "convert_skp", "{}");
        for (int i = 2; i <= 6; ++i) runner.submit(i, "echo", std::to_string(i));
        runner.submit(7, "cancel_convert", "null");
        run_until_replies(rec, 7);
    }
    std::vector<std::string> replies;
    for (const std::string& line : rec.log) {
        // Keeps the lines that begin with "reply"; the "started" event has no fixed place among
        // them.
        if (line.rfind("reply", 0) == 0) replies.push_back(line);
    }
    ASSERT_EQ(replies.size(), 7u);
    // Ids 2 to 6 fill slots 0 to 4, because cancel_convert is submitted after them and command 1
    // waits for that cancel.
    for (int i = 2; i <= 6; ++i)
        EXPECT_EQ(replies[i - 2], "reply " + std::to_string(i) + " ok " + std::to_string(i));
    // The cancel's reply and the cancelled run's reply race each other; both arrive.
    std::vector<std::string> last(replies.begin() + 5, replies.end());
    std::sort(last.begin(), last.end());
    EXPECT_EQ(last, (std::vector<std::string>{"reply 1 error ductrel failed (killed)",
                                              "reply 7 ok null"}));
}

TEST_F(Dispatch, ThrownExceptionsAndAMissingHandlerBecomeErrorTexts) {
    run_command(
        queue,
        [](const std::string&, const std::string&, EventSink&) -> CommandReply {
            throw std::runtime_error("disk full");
        },
        1, "write_text_file", "{}");
    // Calling an empty std::function would throw bad_function_call; the expected text names the
    // command instead.
    run_command(queue, CommandHandler{}, 2, "probe_config", "{}");
    run_until_replies(rec, 2);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"reply 1 error disk full",
                                                 "reply 2 error unknown command probe_config"}));
    EXPECT_EQ(rec.afters, (std::vector<std::uint64_t>{0, 0}));
}

TEST_F(Dispatch, EventsArriveAsCompactJsonWithInvalidUtf8Replaced) {
    run_command(
        queue,
        [](const std::string&, const std::string&, EventSink& events) {
            // The byte 0xff cannot occur in UTF-8 and nlohmann's default dump throws on it; here
            // it must come out as U+FFFD, bytes ef bf bd.
            events.emit("convert://progress", "ok \xff line");
            events.emit("crush://progress", nlohmann::json{{"done", 2}, {"of", 3}});
            return CommandReply::success("null");
        },
        4, "crush_glb", "{}");
    run_until_replies(rec, 1);
    EXPECT_EQ(rec.log, (std::vector<std::string>{
                           "event 1 convert://progress \"ok \xef\xbf\xbd line\"",
                           "event 2 crush://progress {\"done\":2,\"of\":3}", "reply 4 ok null"}));
    EXPECT_EQ(rec.afters, std::vector<std::uint64_t>{2});
}

TEST_F(Dispatch, QuitWaitsForWhatWasQueuedBeforeIt) {
    queue->push_event("a", "1");
    queue->push_quit();
    // Recorder quits the loop on a reply, not in deliver_quit, so this reply, queued last, makes
    // the loop pass both earlier items first.
    queue->push_reply(3, CommandReply::success("true"), 0);
    run_until_replies(rec, 1);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"event 1 a 1", "quit", "reply 3 ok true"}));
    // Once detached (the window is gone) items are dropped, not delivered to a dead view.
    queue->attach(nullptr);
    queue->push_event("late", "null");
    GMainContext* ctx = g_main_context_default();
    // Non-blocking turns run until nothing is ready, which gives the late event its chance to show
    // up in the log.
    while (g_main_context_iteration(ctx, FALSE)) {
    }
    EXPECT_EQ(rec.log.size(), 3u);
}

}  // namespace
}  // namespace moxilyn::webview::detail
