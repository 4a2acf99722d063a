// The one road from any thread to the page: an ordered queue of events and command replies,
// drained on the main loop, and the threads that run commands.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "moxilyn/webview.h"

namespace moxilyn::webview::detail {

// Main-thread receiver of what the queue carries.
struct Delivery {
    virtual ~Delivery() = default;
    virtual void deliver_event(std::uint64_t seq, const std::string& event,
                               const std::string& payload_json) = 0;
    // `after`: sequence number of the last event the command sent, 0 for none.
    virtual void deliver_reply(std::uint64_t id, const CommandReply& reply,
                               std::uint64_t after) = 0;
    virtual void deliver_quit() = 0;
};

// Shared by the web view and every command thread; outlives the web view while a command runs.
class OutQueue : public std::enable_shared_from_this<OutQueue> {
public:
    // Pushes from any thread; items of one thread keep their order. Returns the event's number.
    std::uint64_t push_event(std::string_view event, std::string_view payload_json);
    void push_reply(std::uint64_t id, CommandReply reply, std::uint64_t after);
    // Closes the window after everything pushed before it has been delivered.
    void push_quit();

    // Main thread only: where drained items go; nullptr drops them from then on.
    void attach(Delivery* delivery);

private:
    struct Event {
        std::uint64_t seq;
        std::string name;
        std::string payload;
    };
    struct Reply {
        std::uint64_t id;
        CommandReply reply;
        std::uint64_t after;
    };
    struct Quit {};
    void schedule_locked();
    void drain();

    std::mutex mutex_;
    std::deque<std::variant<Event, Reply, Quit>> items_;
    bool scheduled_ = false;
    std::uint64_t next_seq_ = 1;
    Delivery* delivery_ = nullptr;  // touched on the main thread only
};

// Runs handler calls: one serial thread for ordinary commands, a thread per call for the
// background ones. Each call's reply and events go through the OutQueue.
class CommandRunner {
public:
    CommandRunner(std::shared_ptr<OutQueue> queue, CommandHandler handler,
                  std::vector<std::string> background);
    ~CommandRunner();  // finishes the serial queue's current call, drops the rest; background
                       // calls keep running detached
    void submit(std::uint64_t id, std::string name, std::string args_json);

private:
    void serial_loop();

    struct Job {
        std::uint64_t id;
        std::string name;
        std::string args;
    };
    std::shared_ptr<OutQueue> queue_;
    std::shared_ptr<const CommandHandler> handler_;
    std::vector<std::string> background_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread serial_;
};

// Runs one call and pushes its reply: exceptions become failures with their text.
void run_command(const std::shared_ptr<OutQueue>& queue, const CommandHandler& handler,
                 std::uint64_t id, const std::string& name, const std::string& args_json);

}  // namespace moxilyn::webview::detail
