#include "dispatch.h"

#include <glib.h>

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

namespace moxilyn::webview::detail {

std::uint64_t OutQueue::push_event(std::string_view event, std::string_view payload_json) {
    std::lock_guard lock(mutex_);
    const std::uint64_t seq = next_seq_++;
    items_.emplace_back(Event{seq, std::string(event), std::string(payload_json)});
    schedule_locked();
    return seq;
}

void OutQueue::push_reply(std::uint64_t id, CommandReply reply, std::uint64_t after) {
    std::lock_guard lock(mutex_);
    items_.emplace_back(Reply{id, std::move(reply), after});
    schedule_locked();
}

void OutQueue::push_quit() {
    std::lock_guard lock(mutex_);
    items_.emplace_back(Quit{});
    schedule_locked();
}

void OutQueue::attach(Delivery* delivery) {
    delivery_ = delivery;
}

// One pending drain at a time, so the main loop sees the items in the order they were pushed
// whatever order GLib would run separate sources in.
void OutQueue::schedule_locked() {
    if (scheduled_) return;
    scheduled_ = true;
    auto* self = new std::shared_ptr<OutQueue>(shared_from_this());
    // An idle source, not g_main_context_invoke: that would run the drain at once when pushed on
    // the main thread, inside this lock.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<OutQueue>*>(data))->drain();
            return G_SOURCE_REMOVE;
        },
        self, [](gpointer data) { delete static_cast<std::shared_ptr<OutQueue>*>(data); });
}

void OutQueue::drain() {
    std::deque<std::variant<Event, Reply, Quit>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(items_);
        scheduled_ = false;
    }
    for (auto& item : batch) {
        if (!delivery_) return;
        if (auto* e = std::get_if<Event>(&item)) {
            delivery_->deliver_event(e->seq, e->name, e->payload);
        } else if (auto* r = std::get_if<Reply>(&item)) {
            delivery_->deliver_reply(r->id, r->reply, r->after);
        } else {
            delivery_->deliver_quit();
        }
    }
}

namespace {

// One command's events into the queue; remembers the number of the last one for the reply.
// A command may emit from more than one thread, so the number is kept as a maximum.
class QueueSink final : public EventSink {
public:
    explicit QueueSink(const std::shared_ptr<OutQueue>& queue) : queue_(queue) {}

    void emit(std::string_view event, const nlohmann::json& payload) override {
        try {
            // Replacement keeps an event whose text is not UTF-8 instead of dropping it.
            const std::uint64_t seq = queue_->push_event(
                event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            std::uint64_t seen = last_.load();
            while (seen < seq && !last_.compare_exchange_weak(seen, seq)) {
            }
        } catch (...) {
            // A failed delivery is dropped; the command goes on.
        }
    }

    std::uint64_t last() const { return last_.load(); }

private:
    const std::shared_ptr<OutQueue>& queue_;
    std::atomic<std::uint64_t> last_{0};
};

}  // namespace

void run_command(const std::shared_ptr<OutQueue>& queue, const CommandHandler& handler,
                 std::uint64_t id, const std::string& name, const std::string& args_json) {
    QueueSink sink(queue);
    CommandReply reply;
    if (!handler) {
        reply = CommandReply::failure("unknown command " + name);
    } else {
        try {
            reply = handler(name, args_json, sink);
        } catch (const std::exception& e) {
            reply = CommandReply::failure(e.what());
        } catch (...) {
            reply = CommandReply::failure("command " + name + " failed");
        }
    }
    queue->push_reply(id, std::move(reply), sink.last());
}

CommandRunner::CommandRunner(std::shared_ptr<OutQueue> queue, CommandHandler handler,
                             std::vector<std::string> background)
    : queue_(std::move(queue)),
      handler_(std::make_shared<const CommandHandler>(std::move(handler))),
      background_(std::move(background)),
      serial_([this] { serial_loop(); }) {}

CommandRunner::~CommandRunner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    serial_.join();
}

void CommandRunner::submit(std::uint64_t id, std::string name, std::string args_json) {
    if (std::find(background_.begin(), background_.end(), name) != background_.end()) {
        // The thread owns copies of what it uses, so it may outlive the web view.
        std::thread([queue = queue_, handler = handler_, id, name = std::move(name),
                     args = std::move(args_json)] {
            run_command(queue, *handler, id, name, args);
        }).detach();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{id, std::move(name), std::move(args_json)});
    }
    wake_.notify_one();
}

void CommandRunner::serial_loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        run_command(queue_, *handler_, job.id, job.name, job.args);
    }
}

}  // namespace moxilyn::webview::detail
