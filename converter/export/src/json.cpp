/*
 * Implements the JSON value type and its conversion to text. Destruction and serialization both
 * walk nested containers with an explicit list instead of recursion, so depth costs heap memory
 * and not call stack. In the serializer, write_open emits a scalar completely or just an opening
 * bracket, and the loop in to_json_string then adds children, separators and closing brackets.
 */
#include "velmora/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "velmora/number_text.h"

namespace velmora {
namespace {

// Contract violations stop the program in every build type, not only with assertions on.
[[noreturn]] void contract_failed(const char* expression) {
    std::fprintf(stderr, "velmora::JsonValue: contract violated: %s\n", expression);
    std::abort();
}

// Bytes from 0x80 up are copied unchanged, so UTF-8 stays UTF-8. The loop variable must be
// unsigned: where char is signed, such bytes would be negative and pass for control characters.
void write_string(std::string& out, const std::string& s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0x0F];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void write_double(std::string& out, double d) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // 17 significant digits are enough to recover any double exactly.
    append_general(out, d, 17);
}

// Zero or a negative indent selects compact output without line breaks. Indent 2 at level 3 gives
// a new line and 6 spaces.
void line_break(std::string& out, int indent, std::size_t level) {
    if (indent <= 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent) * level, ' ');
}

// Writes a scalar or an opening bracket; returns true when a non-empty container was opened.
bool write_open(std::string& out, const JsonValue& v) {
    switch (v.kind()) {
        case JsonValue::Kind::null:
            out += "null";
            return false;
        case JsonValue::Kind::boolean:
            out += v.as_bool() ? "true" : "false";
            return false;
        case JsonValue::Kind::integer: {
            // The longest signed 64-bit integer has 20 characters with its sign, so the buffer
            // suffices and the result needs no error check.
            char buf[24];
            auto res = std::to_chars(buf, buf + sizeof buf, v.as_int());
            out.append(buf, res.ptr);
            return false;
        }
        case JsonValue::Kind::number:
            write_double(out, v.as_double());
            return false;
        case JsonValue::Kind::string:
            write_string(out, v.as_string());
            return false;
        case JsonValue::Kind::array:
            // Empty containers are finished here, which keeps both brackets on one line and means
            // that the caller's stack holds only containers with children.
            if (v.as_array().empty()) {
                out += "[]";
                return false;
            }
            out += '[';
            return true;
        case JsonValue::Kind::object:
            if (v.as_object().empty()) {
                out += "{}";
                return false;
            }
            out += '{';
            return true;
    }
    throw std::logic_error("unreachable JsonValue::Kind");
}

}  // namespace

JsonValue::~JsonValue() {
    // Children are moved onto a list and emptied there one level at a time, so every nested
    // destructor call meets a value without children.
    std::vector<JsonValue> pending;
    // Scalars match neither branch and are left alone. Clearing the container then destroys only
    // the emptied children, along with the keys of an object.
    const auto take_children = [&pending](auto& variant) {
        if (auto* a = std::get_if<Array>(&variant)) {
            for (JsonValue& child : *a) pending.push_back(std::move(child));
            a->clear();
        } else if (auto* o = std::get_if<Object>(&variant)) {
            for (auto& member : *o) pending.push_back(std::move(member.second));
            o->clear();
        }
    };
    take_children(value_);
    while (!pending.empty()) {
        // Moved out before pop_back because take_children appends to pending, which could
        // invalidate a reference to its last element.
        JsonValue v = std::move(pending.back());
        pending.pop_back();
        take_children(v.value_);
    }
}

JsonValue::Kind JsonValue::kind() const {
    if (value_.valueless_by_exception()) throw std::logic_error("unreachable JsonValue::Kind");
    // Relies on Kind listing its values in the same order as the variant's alternatives; a change
    // to one has to be made in both.
    return static_cast<Kind>(value_.index());
}

// Appends without looking for the key, so insertion order is kept and a repeated key is stored
// twice. find then returns the first one, while to_json_string writes both.
void JsonValue::set(std::string key, JsonValue value) {
    if (!is_object()) contract_failed("is_object()");
    std::get<Object>(value_).emplace_back(std::move(key), std::move(value));
}

void JsonValue::push(JsonValue value) {
    if (!is_array()) contract_failed("is_array()");
    std::get<Array>(value_).push_back(std::move(value));
}

// Searches the members in order and also returns null when the value is not an object. The pointer
// refers into this value, so it should not be kept across a later set.
const JsonValue* JsonValue::find(const std::string& key) const {
    const Object* members = std::get_if<Object>(&value_);
    if (members == nullptr) return nullptr;
    for (const auto& [k, v] : *members)
        if (k == key) return &v;
    return nullptr;
}

// The stack depth is also the indent level. For {"a":[1]} without indent, the object is opened,
// then the key and the array's bracket are written, then 1, and both containers are closed from
// the inside out.
std::string to_json_string(const JsonValue& value, int indent) {
    // An explicit stack of open containers, so a deep document cannot overflow the call stack.
    struct Open {
        const JsonValue* container;
        std::size_t next;
    };
    std::string out;
    std::vector<Open> stack;
    if (write_open(out, value)) stack.push_back({&value, 0});
    while (!stack.empty()) {
        Open& top = stack.back();
        const bool is_object = top.container->is_object();
        const std::size_t size =
            is_object ? top.container->as_object().size() : top.container->as_array().size();
        // All children are written. The closing bracket goes one level further out than they do,
        // in line with the start of the line that opened the container.
        if (top.next == size) {
            line_break(out, indent, stack.size() - 1);
            out += is_object ? '}' : ']';
            stack.pop_back();
            continue;
        }
        if (top.next > 0) out += ',';
        line_break(out, indent, stack.size());
        const JsonValue* child;
        if (is_object) {
            const auto& member = top.container->as_object()[top.next];
            write_string(out, member.first);
            out += ':';
            if (indent > 0) out += ' ';
            child = &member.second;
        } else {
            child = &top.container->as_array()[top.next];
        }
        // Must be advanced before the push below, which can move the stack's storage and leave top
        // dangling.
        ++top.next;
        if (write_open(out, *child)) stack.push_back({child, 0});  // `top` is not used after this
    }
    return out;
}

}  // namespace velmora
