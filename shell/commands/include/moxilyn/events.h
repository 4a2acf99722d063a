// The one road for native events to the page: the commands emit through it, and the web-view
// layer implements it over its ordered queue.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace moxilyn {

// Where native code sends events to every page of the application ("convert://progress",
// "crush://progress").
//
// emit is called on the thread that runs the command (for the three long-running commands a
// worker thread of the web-view layer, see is_long_running). The web-view layer hands each
// event to its main loop through the same ordered queue as command replies, so that a reply
// never overtakes the progress events its own command emitted before returning. emit must not
// throw; a failed delivery is simply dropped (the commands ignore failed emits).
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

// A sink that drops every event, for callers without a page.
class NullEventSink final : public EventSink {
public:
    void emit(std::string_view, const nlohmann::json&) override {}
};

}  // namespace moxilyn
