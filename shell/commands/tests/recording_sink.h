// An event sink that records what it is given, safe to call from a command's worker thread,
// and that stands in for the web-view layer's ordered queue of events and replies.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "moxilyn/commands.h"

namespace moxtest {

class RecordingSink final : public moxilyn::EventSink {
public:
    struct Entry {
        std::string name;     // event name, or "reply"
        std::string payload;  // compact JSON of the payload, or the reply text
    };

    void emit(std::string_view event, const nlohmann::json& payload) override {
        push({std::string(event), payload.dump()});
    }
    void push(Entry e) {
        std::lock_guard lock(m_);
        entries_.push_back(std::move(e));
        cv_.notify_all();
    }
    std::vector<Entry> entries() const {
        std::lock_guard lock(m_);
        return entries_;
    }
    // Payloads of the events named `event`, decoded from JSON strings.
    std::vector<std::string> lines(const std::string& event) const {
        std::vector<std::string> out;
        for (const auto& e : entries()) {
            if (e.name == event) out.push_back(nlohmann::json::parse(e.payload).get<std::string>());
        }
        return out;
    }
    // Waits until an event with this payload line arrived (false after the timeout).
    bool wait_for_line(const std::string& line,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, timeout, [&] {
            for (const auto& e : entries_) {
                if (e.name != "reply" && e.payload == nlohmann::json(line).dump()) return true;
            }
            return false;
        });
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<Entry> entries_;
};

}  // namespace moxtest
