// Helpers of the end-to-end tests: parse fixture bytes through the public entry points
// and keep what the reader reported on the way.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "skpforge/fixtures.h"
#include "velmora/skp.h"

namespace e2e {

struct Reports {
    std::vector<std::pair<velmora::LogLevel, std::string>> logs;
    std::vector<velmora::ParseProgress> progress;

    velmora::ParseOptions options() {
        velmora::ParseOptions o;
        o.log = [this](velmora::LogLevel l, std::string_view m) {
            logs.emplace_back(l, std::string(m));
        };
        o.progress = [this](const velmora::ParseProgress& p) { progress.push_back(p); };
        return o;
    }
    bool logged(velmora::LogLevel level, const std::string& text) const {
        for (const auto& [l, m] : logs) {
            if (l == level && m == text) return true;
        }
        return false;
    }
};

inline velmora::SkpModel parse(const velmora::forge::Bytes& bytes, Reports* reports = nullptr) {
    Reports local;
    Reports& r = reports ? *reports : local;
    return velmora::SkpFile::from_buffer(bytes).parse(r.options());
}

inline velmora::SkpModel parse_fixture(const std::string& name, Reports* reports = nullptr) {
    return parse(velmora::forge::fixture(name).bytes, reports);
}

// The what() text of the SkpParseError that parsing throws; fails the test otherwise.
inline std::string parse_error(const velmora::forge::Bytes& bytes, Reports* reports = nullptr) {
    try {
        (void)parse(bytes, reports);
    } catch (const velmora::SkpParseError& e) {
        return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a SkpParseError: " << e.what();
        return {};
    }
    ADD_FAILURE() << "parse succeeded";
    return {};
}

}  // namespace e2e
