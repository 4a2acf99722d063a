// Helpers shared by the old-file tests.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "skpforge/legacy.h"
#include "velmora/skp.h"

namespace velmora::legacy_test {

namespace lf = velmora::forge::legacy;

inline RawParsed parse(const Bytes& bytes) {
    return parse_legacy(bytes, ParseOptions{});
}

// The text of the cause nested in a legacy parse failure ("" when it did not fail).
inline std::string failure_cause(const Bytes& bytes) {
    try {
        parse(bytes);
    } catch (const SkpParseError& e) {
        if (std::string(e.what()) != "legacy .skp parse failed | stage=legacy_walk")
            return std::string("unexpected: ") + e.what();
        if (!e.nested) return "no cause";
        try {
            std::rethrow_exception(e.nested);
        } catch (const std::exception& cause) {
            return cause.what();
        }
    }
    return "";
}

inline std::int64_t id(std::uint64_t slot) {
    return static_cast<std::int64_t>(slot);
}

}  // namespace velmora::legacy_test
