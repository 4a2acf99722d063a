/*
 * Turns one call's JSON arguments into C++ values, or throws ArgError with a text that names the
 * key and the command. Optional getters go through find, which treats an absent key and a null
 * alike. Required getters call find only to raise the error for an unusable payload, then look the
 * key up themselves so that absent and null give different errors. Every failure ends in fail,
 * which never returns, so the code after a check can rely on it.
 */
#include "args.h"

#include <limits>

namespace moxilyn {

namespace {

// How a mismatched value is named in the reason.
std::string describe(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "boolean `" + v.dump() + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + v.dump() + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + v.dump() + "`";
        case nlohmann::json::value_t::string:
            // dump adds the double quotes and escapes itself, so no backquotes are put around it.
            return "string " + v.dump();
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string invalid_type(const nlohmann::json& v, const char* expected) {
    return "invalid type: " + describe(v) + ", expected " + expected;
}

bool is_integer(const nlohmann::json& v) {
    return v.is_number_integer() || v.is_number_unsigned();
}

// The integer when it lies in lo..hi.
std::optional<int64_t> integer_in(const nlohmann::json& v, int64_t lo, int64_t hi) {
    // Unsigned values are compared as uint64_t first, since 18446744073709551615 read as int64_t
    // would turn into -1 and pass a lower bound of -1 or less. lo is not tested here: both callers
    // pass a lo of at most 0, and hi must not be negative.
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(hi)) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    const auto i = v.get<int64_t>();
    if (i < lo || i > hi) return std::nullopt;
    return i;
}

}  // namespace

// The command name is copied but args is kept as a pointer, so the parsed object must outlive the
// reader.
ArgReader::ArgReader(std::string_view command, const nlohmann::json* args, bool bytes_payload)
    : command_(command), args_(args), bytes_payload_(bytes_payload) {}

void ArgReader::fail(const char* key, const std::string& reason) const {
    throw ArgError{"invalid args `" + std::string(key) + "` for command `" + command_ +
                   "`: " + reason};
}

void ArgReader::missing(const char* key) const {
    fail(key, "command " + command_ + " missing required key " + key);
}

const nlohmann::json* ArgReader::find(const char* key) {
    // Tested before args_, so a bytes payload gets its own message even when args_ is null.
    if (bytes_payload_) {
        fail(key, "command " + command_ + " expected a value for key " + key +
                      " but the IPC call used a bytes payload");
    }
    if (!args_ || !args_->is_object()) {
        fail(key, args_ ? invalid_type(*args_, "a map of arguments")
                        : std::string("the arguments are not valid JSON"));
    }
    auto it = args_->find(key);
    if (it == args_->end() || it->is_null()) return nullptr;
    return &*it;
}

std::string ArgReader::text(const char* key) {
    // find throws under each of these conditions, so args_ is a valid object below.
    if (!args_ || !args_->is_object() || bytes_payload_) find(key);
    auto it = args_->find(key);
    if (it == args_->end()) missing(key);
    // A null lands here as "invalid type: null, expected a string", not as a missing key.
    if (!it->is_string()) fail(key, invalid_type(*it, "a string"));
    return it->get<std::string>();
}

std::optional<std::string> ArgReader::optional_text(const char* key) {
    const auto* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail(key, invalid_type(*v, "a string"));
    return v->get<std::string>();
}

std::optional<bool> ArgReader::optional_bool(const char* key) {
    const auto* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) fail(key, invalid_type(*v, "a boolean"));
    return v->get<bool>();
}

std::optional<int32_t> ArgReader::optional_i32(const char* key) {
    const auto* v = find(key);
    if (!v) return std::nullopt;
    if (!is_integer(*v)) fail(key, invalid_type(*v, "i32"));
    const auto i =
        integer_in(*v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    // The right kind but out of range: 2147483648 gives "invalid value", while 1.5 has already
    // failed above as "invalid type".
    if (!i) fail(key, "invalid value: integer `" + v->dump() + "`, expected i32");
    return static_cast<int32_t>(*i);
}

std::vector<uint8_t> ArgReader::bytes(const char* key) {
    if (!args_ || !args_->is_object() || bytes_payload_) find(key);
    auto it = args_->find(key);
    if (it == args_->end()) missing(key);
    if (!it->is_array()) fail(key, invalid_type(*it, "a sequence"));
    std::vector<uint8_t> out;
    out.reserve(it->size());
    for (const auto& e : *it) {
        if (!is_integer(e)) fail(key, invalid_type(e, "u8"));
        // 255 passes; 256 and -1 fail the whole call, and the error names the array's key, not the
        // element's position.
        const auto b = integer_in(e, 0, 255);
        if (!b) fail(key, "invalid value: integer `" + e.dump() + "`, expected u8");
        out.push_back(static_cast<uint8_t>(*b));
    }
    return out;
}

std::vector<std::string> ArgReader::texts(const char* key) {
    if (!args_ || !args_->is_object() || bytes_payload_) find(key);
    auto it = args_->find(key);
    if (it == args_->end()) missing(key);
    if (!it->is_array()) fail(key, invalid_type(*it, "a sequence"));
    std::vector<std::string> out;
    out.reserve(it->size());
    for (const auto& e : *it) {
        if (!e.is_string()) fail(key, invalid_type(e, "a string"));
        out.push_back(e.get<std::string>());
    }
    return out;
}

}  // namespace moxilyn
