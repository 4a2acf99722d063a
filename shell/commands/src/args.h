// Strict decoding of a command's argument object, key by key.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moxilyn {

// The invalid-args text of the first key that failed.
struct ArgError {
    std::string text;
};

// Reads keys of one call's argument object; each getter throws ArgError on a missing required
// key or a value of the wrong kind. Keys nobody asks for are ignored.
class ArgReader {
public:
    // args: the parsed object, or nullptr when the call's arguments were not a JSON object
    // (bytes_payload tells whether they were raw bytes).
    ArgReader(std::string_view command, const nlohmann::json* args, bool bytes_payload = false);

    std::string text(const char* key);
    std::optional<std::string> optional_text(const char* key);
    std::optional<bool> optional_bool(const char* key);
    std::optional<int32_t> optional_i32(const char* key);
    std::vector<uint8_t> bytes(const char* key);
    std::vector<std::string> texts(const char* key);

private:
    // The value under key; nullptr when absent or null. Throws when the payload is unusable.
    const nlohmann::json* find(const char* key);
    [[noreturn]] void fail(const char* key, const std::string& reason) const;
    [[noreturn]] void missing(const char* key) const;

    std::string command_;
    const nlohmann::json* args_;
    bool bytes_payload_;
};

}  // namespace moxilyn
