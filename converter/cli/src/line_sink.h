// Where the conversion core's lines go. The program wires them to its timed log and to
// standard output; tests collect them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmora {

struct LineSink {
    // Names from the file reach both callbacks as stored: the receiver makes the text valid
    // UTF-8 (utf8_clean) before printing it.
    //
    // One progress line without its line feed; the receiver adds the elapsed-time prefix and
    // drops it under --quiet.
    std::function<void(std::string_view)> line;
    // Text printed as it stands (it carries its own line feed), also under --quiet: the
    // walk's lines for skipped hidden instances.
    std::function<void(std::string_view)> direct;

    // printf-style; nothing happens when the callback is empty.
    void linef(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void directf(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};

}  // namespace velmora
