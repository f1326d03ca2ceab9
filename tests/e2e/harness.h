// A small harness for end-to-end tests on the real binaries: an X server of the test's
// own, a fresh working directory, the program started in it, real keys and mouse through
// xdotool, log lines awaited, screenshots taken and read back.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// An Xvfb server of its own, so that focus and keys are not shared with other tests.
struct E2eDisplay {
    pid_t pid = -1;
    std::string name;  // ":N"
    explicit E2eDisplay(int width = 1280, int height = 1024);
    ~E2eDisplay();
};

struct E2eImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> rgba;  // top-down rows
    const unsigned char* pixel(unsigned x, unsigned y) const { return &rgba[4 * (y * width + x)]; }
};

// A program started in a fresh temporary directory with standard input from /dev/null,
// its standard output and error going to files in that directory.
struct E2eProcess {
    pid_t pid = -1;
    int status = -1;       // exit status once it ended, -1 while running or killed by a signal
    std::string dir;       // working directory
    std::string display;
    std::string program;   // the binary started
    E2eProcess() = default;
    // Ends it (SIGTERM, then SIGKILL after the timeout) and fails the running test when its
    // standard error holds a sanitizer's report.
    ~E2eProcess();
    E2eProcess(const E2eProcess&) = delete;
    E2eProcess& operator=(const E2eProcess&) = delete;

    // Starts binary (a path) with args; extra_env entries ("NAME=value") lead the environment.
    bool start(const std::string& binary, const std::vector<std::string>& args,
               const std::string& display, const std::vector<std::string>& extra_env = {},
               const std::string& workdir = "");
    // Waits for the exit; true when it ended within the timeout.
    bool wait_exit(double timeout_seconds);
    bool running();
    // Asks it to stop (SIGTERM) and kills it when it has not ended within the timeout.
    void stop(double timeout_seconds);
    void kill_now();
    std::string stderr_text() const;
    std::string stdout_text() const;
    // Waits until the file (relative to dir) contains the text.
    bool wait_file_contains(const std::string& relative_path, const std::string& text,
                            double timeout_seconds) const;
    // Waits until standard error contains the text.
    bool wait_stderr_contains(const std::string& text, double timeout_seconds) const;
    std::string path(const std::string& relative) const { return dir + "/" + relative; }
};

// The sanitizer report in a program's standard error, from its first line on; "" when none.
std::string e2e_sanitizer_report(const std::string& text);
// Fails the running test (the benchmarks, which have none, print the message).
void e2e_fail(const std::string& message);

// The port a started companion server listens on, once it says so; "" after the timeout.
std::string e2e_server_port(const E2eProcess& server, double timeout_seconds = 30.0);
// A fresh directory holding links to the run directory's assets (kv6, png, wav, fonts).
std::string e2e_temp_dir();
// Runs a command to completion with DISPLAY set; returns its standard output (exit status in *status).
std::string e2e_run(const std::vector<std::string>& argv, const std::string& display,
                    int* status = nullptr, double timeout_seconds = 30.0);
// Window id of the visible window whose name matches the anchored pattern, or "" after the timeout.
std::string e2e_find_window(const std::string& display, const std::string& pattern,
                            double timeout_seconds = 15.0);
// Focuses the window and sends the keys (xdotool key names).
void e2e_key(const std::string& display, const std::string& window, const std::vector<std::string>& keys);
void e2e_type(const std::string& display, const std::string& window, const std::string& text);
void e2e_click(const std::string& display, const std::string& window, int x, int y, int button = 1);
// Asks the window to close as its close button would (the window manager's delete request).
void e2e_close_window(const std::string& display, const std::string& window);
// Asks the window to close and waits up to the timeout for the process to end, asking again
// every few seconds: a request the client never saw (a send that failed on a loaded machine)
// does not hang the test. False, with the process's threads reported, when it is still running.
// each, when given, runs between the checks (a scripted peer that must be served meanwhile).
bool e2e_close_and_wait(const std::string& display, const std::string& window, E2eProcess& process,
                        double timeout_seconds, const std::function<void()>& each = nullptr);
// The client's log file of today, relative to its working directory.
std::string e2e_log_name_today();
// Gives the keyboard focus to the root window, as a click beside the window would.
void e2e_focus_root(const std::string& display);
// Current size of the window, or false when it cannot be read.
bool e2e_window_size(const std::string& display, const std::string& window, int* width, int* height);
// Waits until the window has the given size.
bool e2e_wait_window_size(const std::string& display, const std::string& window, int width, int height,
                          double timeout_seconds);
// Screenshot of the window as the X server shows it.
bool e2e_capture_window(const std::string& display, const std::string& window, const std::string& png_path);
bool e2e_read_png(const std::string& path, E2eImage* image);
// Files in a directory (names only).
std::vector<std::string> e2e_list_dir(const std::string& dir);

// How often what occurs in text (a log line in a log, say).
int e2e_count(const std::string& text, const std::string& what);

// Resident memory a long run of a program may gain after its warm-up. Under AddressSanitizer
// freed memory waits in a quarantine of up to 256 MB, so resident memory says nothing there;
// LeakSanitizer checks the programs at exit instead.
#if defined(__SANITIZE_ADDRESS__)
const long E2E_MEMORY_GROWTH_LIMIT_KB = 1L << 30;
#else
const long E2E_MEMORY_GROWTH_LIMIT_KB = 10 * 1024;
#endif

// What a running process holds, read from /proc/<pid>: open descriptors, threads and resident
// memory in kB, the latter split by kind of mapping (from smaps). All -1 when it is gone.
struct E2eProcStats {
    int fds = -1;
    int threads = -1;
    long rss_kb = -1;     // VmRSS
    long heap_kb = -1;    // the main arena ([heap])
    long anon_kb = -1;    // other anonymous memory: thread arenas, driver buffers, stacks
    long file_kb = -1;    // mapped files: libraries, fonts, shared memory of the X server
    int arenas = -1;      // malloc's thread arenas: anonymous heaps at 64 MiB-aligned addresses
};
E2eProcStats e2e_proc_stats(pid_t pid);
// One line of the figures, e.g. "12 fds, 20 threads, 9 malloc arenas, RSS 280000 kB (heap 1000, ...)".
std::string e2e_proc_stats_text(const E2eProcStats& s);
// Reads the one screenshot the client wrote under screenshots/ and keeps a copy in the build
// tree as keep_as; returns its file name, or "" when there is not exactly one or it is no PNG.
std::string e2e_client_screenshot(const E2eProcess& client, E2eImage* image, const std::string& keep_as);
// Copies an image into the build tree's test-output directory; returns the new path.
std::string e2e_keep_artifact(const std::string& path, const std::string& name);
// Lines of text (a log) that contain every one of the parts.
int e2e_count_lines(const std::string& text, const std::vector<std::string>& parts);
// Sleeps for the given seconds.
void e2e_sleep(double seconds);
// A socket of the type (SOCK_STREAM, SOCK_DGRAM) bound to a free port of 127.0.0.1, which
// *port receives; -1 on failure.
int e2e_loopback_socket(int type, int* port);
// A TCP port on 127.0.0.1 that nothing listens on (it was free a moment ago).
int e2e_closed_tcp_port();
