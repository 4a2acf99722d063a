/*
 * Holds the run's global settings and prints its messages to two replaceable streams. Only the
 * timed progress line obeys the quiet flag. Progress lines and errors are flushed at once, while
 * the other two functions leave their text in the stream's buffer.
 */
#include "log.h"

#include <cstdarg>
#include <string>

#include "text.h"

namespace velmora {

bool g_quiet = false;
bool g_edges = false;
bool g_embed_textures = false;
bool g_tex_avg_color = false;
bool g_keep_hidden = false;
bool g_treeprobe = false;
std::chrono::steady_clock::time_point g_t0 = std::chrono::steady_clock::now();
std::FILE* g_out = stdout;
std::FILE* g_err = stderr;

void reset_settings() {
    g_quiet = g_edges = g_embed_textures = g_tex_avg_color = g_keep_hidden = g_treeprobe = false;
    // Restarts the clock, so later prefixes count from this call and not from program start.
    g_t0 = std::chrono::steady_clock::now();
    g_out = stdout;
    g_err = stderr;
}

void logf(const char* format, ...) {
    if (g_quiet) return;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - g_t0);
    // Seconds with one decimal, padded to seven characters: 1500000000 ns gives "[    1.5s] ".
    std::fprintf(g_out, "[%7.1fs] ", static_cast<double>(ns.count()) / 1e9);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(g_out, format, ap);
    va_end(ap);
    std::fputc('\n', g_out);
    std::fflush(g_out);
}

void log_direct(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(g_out, format, ap);
    va_end(ap);
}

void log_error(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(g_err, format, ap);
    va_end(ap);
    std::fflush(g_err);
}

void log_sink(LogLevel, std::string_view message) {
    std::string clean = utf8_clean(message);
    std::fprintf(g_out, "        velmora: %.*s\n", static_cast<int>(clean.size()), clean.data());
}

}  // namespace velmora
