// A small JSON document model and its text writer, used by the model JSON export.
// Objects keep their members in insertion order and allow repeated keys; strings are bytes,
// written as they are apart from escaping.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace velmora {

class JsonValue {
public:
    struct Null {};
    using Array = std::vector<JsonValue>;
    using Object = std::vector<std::pair<std::string, JsonValue>>;

    // The order of the alternatives is the kind number.
    enum class Kind {
        null = 0,
        boolean = 1,
        integer = 2,
        number = 3,
        string = 4,
        array = 5,
        object = 6
    };

    JsonValue() = default;
    JsonValue(Null) {}
    JsonValue(bool b) : value_(b) {}
    // Every integer kind is stored as a signed 64-bit integer.
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) JsonValue(T i)
        : value_(static_cast<std::int64_t>(i)) {}
    JsonValue(double d) : value_(d) {}
    JsonValue(std::string s) : value_(std::move(s)) {}
    // Without this a string literal would convert to bool.
    JsonValue(const char* s) : value_(std::string(s)) {}

    // Destruction keeps its own stack too, so a deep document cannot overflow the call stack.
    // Copying recurses once per nesting level; documents are built by moving.
    ~JsonValue();
    JsonValue(const JsonValue&) = default;
    JsonValue(JsonValue&&) noexcept = default;
    JsonValue& operator=(const JsonValue&) = default;
    JsonValue& operator=(JsonValue&&) noexcept = default;

    static JsonValue array() { return JsonValue(Array{}); }
    static JsonValue object() { return JsonValue(Object{}); }

    // Throws std::logic_error "unreachable JsonValue::Kind" when the value holds no kind
    // (only after an exception interrupted a change of kind).
    Kind kind() const;
    bool is_object() const { return std::holds_alternative<Object>(value_); }
    bool is_array() const { return std::holds_alternative<Array>(value_); }

    // Appends a member; an existing member of the same key stays. Expects an object: anything
    // else is a programming error that stops the program ("is_object()").
    void set(std::string key, JsonValue value);
    // Appends an element. Expects an array: anything else stops the program ("is_array()").
    void push(JsonValue value);
    // The value of the first member whose key equals `key` byte for byte; null when there is
    // none or when this is not an object.
    const JsonValue* find(const std::string& key) const;

    // Read access for the writer and tests; the alternative must match kind().
    bool as_bool() const { return std::get<bool>(value_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(value_); }
    double as_double() const { return std::get<double>(value_); }
    const std::string& as_string() const { return std::get<std::string>(value_); }
    const Array& as_array() const { return std::get<Array>(value_); }
    const Object& as_object() const { return std::get<Object>(value_); }

private:
    explicit JsonValue(Array a) : value_(std::move(a)) {}
    explicit JsonValue(Object o) : value_(std::move(o)) {}

    std::variant<Null, bool, std::int64_t, double, std::string, Array, Object> value_;
};

// Returns the JSON text of `value`: compact (no whitespace outside strings) when indent <= 0,
// else one member or element per line, indented by `indent` spaces per level, line feeds only,
// no final line break. Doubles are written as "%.17g" writes them in the "C" locale; a
// non-finite double (no JSON form) is written as null. Strings escape '"', '\\', tab, line feed,
// carriage return and every other byte below 0x20 (\u00XX); all other bytes are copied.
// Nesting depth is limited only by memory (the writer keeps its own stack).
// Throws std::logic_error "unreachable JsonValue::Kind" for a value without a kind.
std::string to_json_string(const JsonValue& value, int indent);

}  // namespace velmora
