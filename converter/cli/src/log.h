// The run's process-wide settings (set once by the option loop) and its log lines.
#pragma once

#include <chrono>
#include <cstdio>
#include <string_view>

#include "velmora/errors.h"

namespace velmora {

extern bool g_quiet;
extern bool g_edges;
extern bool g_embed_textures;
extern bool g_tex_avg_color;
extern bool g_keep_hidden;
extern bool g_treeprobe;
extern std::chrono::steady_clock::time_point g_t0;
// Progress lines go to g_out and error texts to g_err: stdout and stderr in the program,
// in-memory streams in the tests.
extern std::FILE* g_out;
extern std::FILE* g_err;

// All flags false, g_t0 = now, g_out = stdout, g_err = stderr.
void reset_settings();

// One progress line: "[%7.1fs] " with the seconds since g_t0, the formatted text, a line
// feed, then a flush. Nothing when g_quiet. Callers pass names from the file through
// utf8_clean so every line is valid UTF-8.
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A line printed without the time prefix and without a flush, also under g_quiet (the walk's
// lines for skipped hidden instances).
void log_direct(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An error text on g_err (the caller supplies the line feed).
void log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The reader's log callback: "        velmora: <message>\n", whatever the level, no time
// prefix, no flush. The message is cleaned to valid UTF-8.
void log_sink(LogLevel level, std::string_view message);

}  // namespace velmora
