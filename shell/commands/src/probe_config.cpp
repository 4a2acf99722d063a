// probe_config: the fourteen automation variables, read at every call.
#include <array>
#include <limits>

#include "command_set.h"
#include "moxilyn/text.h"

namespace moxilyn {

namespace {

// The reply is a plain array without names, so this order is its format: inserting or moving an
// entry shifts what the reader finds at each position.
constexpr std::array<const char*, 14> kVariables = {
    "MOXV_OPEN",   "MOXV_SHOT",  "MOXV_WAIT",    "MOXV_ZOOM",     "MOXV_ORBIT",
    "MOXV_TARGET", "MOXV_DIST",  "MOXV_LAYOUT",  "MOXV_SELFTEST", "MOXV_EXPORT",
    "MOXV_PERF",   "MOXV_LEVEL", "MOXV_BIMTEST", "MOXV_CAMTRACE",
};

constexpr uint64_t kDefaultWait = 25;

// An optional single "+" then one or more digits, fitting in 64 bits; anything else: 25.
uint64_t parse_wait(const std::string& s) {
    std::string_view v(s);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return kDefaultWait;
    uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return kDefaultWait;
        const auto d = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, since the product would wrap. With n = 1844674407370955161
        // the limit for d = 5 is that same number and the digit fits; for d = 6 it is one less, so
        // the result is 25.
        if (n > (std::numeric_limits<uint64_t>::max() - d) / 10) return kDefaultWait;
        n = n * 10 + d;
    }
    return n;
}

}  // namespace

CommandResult probe_config(const HostContext& host) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const char* name : kVariables) {
        std::string value;
        // Unset and invalid values both become an empty text, which parse_wait turns into 25.
        if (host.env) {
            if (auto v = host.env(name); v && is_valid_utf8(*v)) value = *v;
        }
        if (std::string_view(name) == "MOXV_WAIT")
            out.push_back(parse_wait(value));
        else
            out.push_back(value);
    }
    return ok_json(out);
}

}  // namespace moxilyn
