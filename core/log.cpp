#include "log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

static int log_min_level = LOG_TRACE;
static FILE* log_file = nullptr;
static FILE* log_console = nullptr;  // null: standard error
static int log_silent = 0;
static std::mutex log_lock;

static const char* const log_level_names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};
// ANSI forms of the console colours: bright green, bright cyan, bright green,
// dark yellow, bright red, bright red.
static const char* const log_level_colors[] = {"\033[92m", "\033[96m", "\033[92m",
                                               "\033[33m", "\033[91m", "\033[91m"};
static const char LOG_WHITE[] = "\033[37m";
static const char LOG_GREY[] = "\033[90m";
static const char LOG_RESET[] = "\033[0m";

void log_set_min_level(int level) {
    log_min_level = level;
}

void log_set_output_file(FILE* file) {
    std::lock_guard<std::mutex> guard(log_lock);
    log_file = file;
}

void log_set_silent(int silent) {
    log_silent = silent;
}

void log_set_console(FILE* console) {
    std::lock_guard<std::mutex> guard(log_lock);
    log_console = console;
}

static void log_console_record(FILE* out, const tm& local, int level, const char* source,
                               int line, const char* text) {
    // Colours only on a terminal, so that redirected output stays plain text.
    bool color = isatty(fileno(out));
    char clock[16];
    strftime(clock, sizeof clock, "%H:%M:%S", &local);
    const char* name = log_level_names[level];
    const char* pad = strlen(name) == 5 ? " " : "  ";
    if (color)
        fprintf(out, "%s%s %s%s%s%s%s:%d: %s", LOG_WHITE, clock, log_level_colors[level], name,
                pad, LOG_GREY, source, line, LOG_RESET);
    else
        fprintf(out, "%s %s%s%s:%d: ", clock, name, pad, source, line);
    fputs(text, out);
    fputc('\n', out);
}

static void log_file_record(FILE* out, const tm& local, int level, const char* source, int line,
                            const char* text) {
    char clock[32];
    strftime(clock, sizeof clock, "%Y-%m-%d %H:%M:%S", &local);
    fprintf(out, "%s %-5s %s:%d: ", clock, log_level_names[level], source, line);
    fputs(text, out);
    fputc('\n', out);
    // A process that is killed or crashes must still leave every record in the file.
    fflush(out);
}

void log_write(int level, const char* source, int line, const char* format, ...) {
    if (level < log_min_level)
        return;
    if (level < LOG_TRACE || level > LOG_FATAL)
        level = LOG_FATAL;
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);

    std::lock_guard<std::mutex> guard(log_lock);
    // Records carry names, chat and texts from peers: their control characters (a newline that
    // would forge a record, a terminal escape) are shown as '?'.
    static char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    for (char* c = text; *c; c++)
        if ((static_cast<unsigned char>(*c) < 0x20 && *c != '\t') || *c == 0x7F)
            *c = '?';
    if (!log_silent)
        log_console_record(log_console ? log_console : stderr, local, level, source, line, text);
    if (log_file)
        log_file_record(log_file, local, level, source, line, text);
}

void* log_alloc(size_t bytes, const char* function, int line) {
    void* p = calloc(1, bytes ? bytes : 1);
    if (!p) {
        log_write(LOG_FATAL, __FILE__, __LINE__, "Critical error: memory allocation failed (%s:%d)", function, line);
        exit(1);
    }
    return p;
}

int log_limit_allowed(LogLimit* limit, double now, int* suppressed_before) {
    *suppressed_before = 0;
    if (limit->count == 0 && limit->suppressed == 0)
        limit->window_start = now;
    if (now - limit->window_start >= LOG_LIMIT_WINDOW) {
        *suppressed_before = limit->suppressed;
        limit->window_start = now;
        limit->count = 0;
        limit->suppressed = 0;
    }
    if (limit->count < LOG_LIMIT_LINES) {
        limit->count++;
        return 1;
    }
    limit->suppressed++;
    return 0;
}
