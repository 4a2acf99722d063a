#include "command_set.h"

namespace moxilyn {

CommandResult ok_json(const nlohmann::ordered_json& value) {
    // Texts that came from paths may hold invalid UTF-8: written with replacement characters.
    return {CommandStatus::ok,
            value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

CommandResult ok_null() {
    return {CommandStatus::ok, "null"};
}

CommandResult fail(std::string text) {
    return {CommandStatus::error, std::move(text)};
}

}  // namespace moxilyn
