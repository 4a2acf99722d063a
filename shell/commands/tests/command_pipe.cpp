// The real command handler behind a pipe, for page tests that run the page in a browser
// without the shell: one request per line on standard input, {"cmd": name, "args": {...}}, one
// answer per line on standard output, {"ok": true, "value": ...} or {"ok": false, "error":
// text}. Events are dropped. Ends at the end of its input.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "moxilyn/commands.h"

int main() {
    moxilyn::NullEventSink events;
    std::string line;
    while (std::getline(std::cin, line)) {
        nlohmann::json answer;
        const auto request = nlohmann::json::parse(line, nullptr, false);
        if (request.is_discarded() || !request.is_object() || !request.contains("cmd") ||
            !request["cmd"].is_string()) {
            answer = {{"ok", false}, {"error", "command pipe: bad request"}};
        } else {
            const std::string args = request.contains("args") ? request["args"].dump() : "{}";
            const auto r = moxilyn::handle_command(request["cmd"].get<std::string>(), args, events);
            if (r.status == moxilyn::CommandStatus::ok)
                answer = {{"ok", true}, {"value", nlohmann::json::parse(r.text)}};
            else
                answer = {{"ok", false}, {"error", r.text}};
        }
        std::cout << answer.dump() << std::endl;
    }
}
