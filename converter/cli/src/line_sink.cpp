/*
 * Formats printf-style text and passes it to the callback chosen by the method, using a stack
 * buffer for short text and a heap buffer for longer text.
 */
#include "line_sink.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace velmora {

namespace {

void emit(const std::function<void(std::string_view)>& f, const char* format, va_list args) {
    if (!f) return;
    char buf[512];
    va_list copy;
    // The first formatting uses up the list it is given, so it works on a copy and args stays
    // usable for the second.
    va_copy(copy, args);
    int n = std::vsnprintf(buf, sizeof buf, format, copy);
    va_end(copy);
    if (n < 0) return;
    // n excludes the terminator: 511 characters still fit, 512 do not.
    if (static_cast<std::size_t>(n) < sizeof buf) {
        f(std::string_view(buf, static_cast<std::size_t>(n)));
        return;
    }
    // Names from the file have no length limit: format again into a buffer that fits.
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    f(std::string_view(big.data(), static_cast<std::size_t>(n)));
}

}  // namespace

void LineSink::linef(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    emit(line, format, args);
    va_end(args);
}

void LineSink::directf(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    emit(direct, format, args);
    va_end(args);
}

}  // namespace velmora
