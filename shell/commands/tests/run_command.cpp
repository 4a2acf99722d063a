// Runs page commands through the real command handler for tests outside C++ (the page tests'
// native checks). Each line of standard input is a JSON array [name, args]; each answer is one
// line {"ok": true, "value": result} or {"ok": false, "error": text}.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "moxilyn/commands.h"

int main() {
    moxilyn::NullEventSink events;
    std::string line;
    while (std::getline(std::cin, line)) {
        nlohmann::json answer;
        try {
            const auto call = nlohmann::json::parse(line);
            const auto result = moxilyn::handle_command(call.at(0).get<std::string>(), call.at(1).dump(), events);
            if (result.status == moxilyn::CommandStatus::ok) {
                answer = {{"ok", true}, {"value", nlohmann::json::parse(result.text)}};
            } else {
                answer = {{"ok", false}, {"error", result.text}};
            }
        } catch (const std::exception& e) {
            answer = {{"ok", false}, {"error", std::string("bad request: ") + e.what()}};
        }
        std::cout << answer.dump() << std::endl;
    }
    return 0;
}
