// Leveled logger writing each record to the console and to an optional file.
// Safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdio>

enum {
    LOG_TRACE = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_WARN = 3,
    LOG_ERROR = 4,
    LOG_FATAL = 5,
};

// Writes one record from the given source position; format is printf-style.
void log_write(int level, const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Records below this level are dropped.
void log_set_min_level(int level);
// Second destination (not opened or closed by the logger); null removes it.
void log_set_output_file(FILE* file);
// Nonzero switches the console destination off.
void log_set_silent(int silent);
// The console stream (standard error unless a test redirects it).
void log_set_console(FILE* console);

// A limit on the lines one source (a peer, a player) can cause: LOG_LIMIT_LINES per window of
// LOG_LIMIT_WINDOW seconds, with a count of the ones held back.
struct LogLimit {
    double window_start;
    int count;       // lines logged in this window
    int suppressed;  // lines not logged in this window
};
static const int LOG_LIMIT_LINES = 5;
static const double LOG_LIMIT_WINDOW = 10.0;

// 1 when a line under the limit may be written now; when a new window starts,
// *suppressed_before receives how many lines the last one held back (0 otherwise).
// Note: a zero-filled LogLimit is a fresh one; the caller keeps one per source.
int log_limit_allowed(LogLimit* limit, double now, int* suppressed_before);

// A zero-filled block of bytes (at least one); on failure logs FATAL "Critical error: memory
// allocation failed (function:line)" and exits with status 1.
void* log_alloc(size_t bytes, const char* function, int line);

#define log_trace(...) log_write(LOG_TRACE, __FILE__, __LINE__, __VA_ARGS__)
#define log_debug(...) log_write(LOG_DEBUG, __FILE__, __LINE__, __VA_ARGS__)
#define log_info(...) log_write(LOG_INFO, __FILE__, __LINE__, __VA_ARGS__)
#define log_warn(...) log_write(LOG_WARN, __FILE__, __LINE__, __VA_ARGS__)
#define log_error(...) log_write(LOG_ERROR, __FILE__, __LINE__, __VA_ARGS__)
#define log_fatal(...) log_write(LOG_FATAL, __FILE__, __LINE__, __VA_ARGS__)
