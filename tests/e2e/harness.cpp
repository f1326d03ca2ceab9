#include "harness.h"

#ifdef MH_HARNESS_GTEST
#include <gtest/gtest.h>
#endif

#include <arpa/inet.h>
#include <fcntl.h>
#include <lodepng.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// Deadlines are built on the steady clock, so a change of the system time neither shortens nor
// extends a wait.
double e2e_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A file that cannot be opened reads as an empty string. The polling helpers rely on this when the
// program has not created the file yet.
std::string e2e_read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The result points into the given strings and ends with the null pointer that the exec calls
// need. The vector of strings must outlive the result and stay unmodified while it is used.
std::vector<char*> e2e_cstrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// The environment with DISPLAY replaced and extra entries added.
std::vector<std::string> e2e_environment(const std::string& display, const std::vector<std::string>& extra) {
    // The inherited XAUTHORITY is dropped along with DISPLAY, since it belongs to the display of
    // the caller.
    auto overridden = [&](const char* entry) {
        if (strncmp(entry, "DISPLAY=", 8) == 0 || strncmp(entry, "XAUTHORITY=", 11) == 0)
            return true;
        // Names are compared up to and including the '=': for "FOO=1" four characters are checked,
        // so an inherited "FOO=2" is dropped while "FOOBAR=2" stays. Each extra entry must contain
        // an '=', because without one the length wraps to 0 and every inherited variable matches.
        for (const std::string& e : extra) {
            size_t eq = e.find('=');
            if (strncmp(entry, e.c_str(), eq + 1) == 0)
                return true;
        }
        return false;
    };
    // The extra entries come first: a test can put a text right behind the last argument.
    std::vector<std::string> env(extra.begin(), extra.end());
    for (char** e = environ; *e; e++)
        if (!overridden(*e))
            env.push_back(*e);
    // With an empty display the child gets no DISPLAY from here, as the inherited one was filtered
    // out above.
    if (!display.empty())
        env.push_back("DISPLAY=" + display);
    return env;
}

}  // namespace

// The address is zeroed, so the bind asks for port 0 and the kernel picks a free one, which
// getsockname reads back. The socket is bound but not listening, and the caller must close it. On
// failure the result is -1 and the port is left untouched.
int e2e_loopback_socket(int type, int* port) {
    int s = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        if (s >= 0)
            close(s);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return s;
}

// Lets the kernel pick a free port and releases it at once, which gives a number where a
// connection should be refused. Nothing reserves the port afterwards. The result is 0 if no socket
// could be bound.
int e2e_closed_tcp_port() {
    int port = 0;
    int s = e2e_loopback_socket(SOCK_STREAM, &port);
    if (s >= 0)
        close(s);
    return port;
}

// A line counts once if it contains all the parts, in whatever order. With the parts "a" and "b",
// the text "a b", "b", "b a" on three lines gives 2. An empty list of parts counts every line.
int e2e_count_lines(const std::string& text, const std::vector<std::string>& parts) {
    int n = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        bool all = true;
        for (const std::string& p : parts)
            all = all && line.find(p) != std::string::npos;
        n += all;
    }
    return n;
}

void e2e_sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Xvfb picks a free display number itself and reports it through a pipe, so tests running side by
// side do not compete for a fixed one. If the server cannot be started, the name is not set here.
E2eDisplay::E2eDisplay(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    // The write end of the pipe is passed by number. It is created without close-on-exec, so the
    // same number is still valid in Xvfb after the exec.
    std::vector<std::string> args = {"Xvfb",    "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x24",
                                     "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv = e2e_cstrings(args);
    pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // no X server outlives a test killed by its timeout
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run or be flushed twice.
        _exit(127);
    }
    // The parent must drop its copy of the write end. Otherwise the pipe would not report end of
    // file when Xvfb dies early, and the loop below would wait out its full 20 seconds.
    close(fds[1]);
    // Xvfb writes the display number once it accepts connections.
    std::string number;
    pollfd p = {fds[0], POLLIN, 0};
    double deadline = e2e_now() + 20.0;
    // Reads one byte at a time up to the newline: "99\n" becomes the name ":99". The short poll
    // timeout lets the deadline be checked while nothing arrives.
    while (pid > 0 && e2e_now() < deadline && number.find('\n') == std::string::npos) {
        if (poll(&p, 1, 200) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1)
                break;
            number += c;
        }
    }
    close(fds[0]);
    if (!number.empty())
        name = ":" + number.substr(0, number.find('\n'));
}

// The wait reaps the server, so that no zombie stays behind while the test program runs on.
E2eDisplay::~E2eDisplay() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

std::string e2e_temp_dir() {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/mh_e2e_XXXXXX";
    std::string dir = mkdtemp(pattern);
    // The client needs its assets beside it: link those of the run directory.
    for (const char* assets : {"kv6", "png", "wav", "fonts"}) {
        std::string source = std::string(MH_RUN_DIR) + "/" + assets;
        std::error_code ignored;
        if (std::filesystem::exists(source))
            std::filesystem::create_directory_symlink(source, dir + "/" + assets, ignored);
    }
    return dir;
}

// Returns true once the fork succeeded, which does not mean that the program runs: a failed chdir
// or exec shows up later as exit status 126 or 127. The child changes directory before it opens
// the logs and executes the binary, and execve does not search PATH, so the binary and the working
// directory should be given as absolute paths.
bool E2eProcess::start(const std::string& binary, const std::vector<std::string>& args,
                       const std::string& display_name, const std::vector<std::string>& extra_env,
                       const std::string& workdir) {
    // The destructor removes this directory in either case, including one passed in by the caller,
    // unless MH_E2E_KEEP is set.
    dir = workdir.empty() ? e2e_temp_dir() : workdir;
    display = display_name;
    program = binary;
    std::vector<std::string> all = {binary};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv = e2e_cstrings(all);
    // MH_E2E_PRELOAD (set by `make test-asan`) is preloaded into the programs under test only,
    // not into the X tools the tests run.
    std::vector<std::string> extra = extra_env;
    if (const char* preload = getenv("MH_E2E_PRELOAD"))
        extra.push_back(std::string("LD_PRELOAD=") + preload);
    std::vector<std::string> env_strings = e2e_environment(display, extra);
    std::vector<char*> envp = e2e_cstrings(env_strings);

    // The paths, arguments and environment are built before the fork. The child of a process with
    // several threads must not allocate memory, as another thread may have held the allocator's
    // lock at the fork.
    std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
    pid = fork();
    if (pid == 0) {
        // A test killed by its timeout must not leave its programs running.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid > 0;
}

// Also collects the exit status. The kernel hands it out once, so it is stored in the status
// member and pid becomes -1, which makes later calls return false without waiting on a number that
// may have been reused.
bool E2eProcess::running() {
    if (pid <= 0)
        return false;
    int st;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
        // A program that returns 3 gives 3, and one ended by a signal gives -1.
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        pid = -1;
        return false;
    }
    return true;
}

// A process that does not end when asked leaves the last lines it logged and the stacks of its
// threads on the test's output, so a rare hang can be read from one failed run.
static void report_hung_process(const E2eProcess& process) {
    std::string text = process.stderr_text();
    size_t start = text.size() > 4000 ? text.size() - 4000 : 0;
    fprintf(stderr, "--- process %d did not exit; the end of its log:\n%s\n", process.pid,
            text.c_str() + start);
    if (access("/usr/bin/gdb", X_OK) == 0) {
        // The result of the shell pipeline is that of grep, so the message below appears when no
        // stack line came through, whatever the reason.
        std::string command = "gdb -p " + std::to_string(process.pid) +
                              " -batch -nx -ex 'thread apply all bt 12' 2>/dev/null | grep -E '^(Thread|#)' >&2";
        if (system(command.c_str()) != 0)
            fprintf(stderr, "--- gdb could not read the process\n");
    }
}

// Leaves the process running after a timeout; stop follows up with a kill. The process is checked
// before the deadline, so a timeout of 0 still succeeds for one that has already ended or was not
// started.
bool E2eProcess::wait_exit(double timeout_seconds) {
    double deadline = e2e_now() + timeout_seconds;
    while (running()) {
        if (e2e_now() > deadline) {
            report_hung_process(*this);
            return false;
        }
        e2e_sleep(0.02);
    }
    return true;
}

// SIGKILL cannot be caught, so the blocking wait needs no timeout. The status member is not
// updated on this path.
void E2eProcess::kill_now() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

// What a sanitizer's report begins with, in the standard error of a program under test.
static const char* const E2E_SANITIZER_MARKS[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                                  "runtime error:", "WARNING: ThreadSanitizer"};

void e2e_fail(const std::string& message) {
#ifdef MH_HARNESS_GTEST
    // ADD_FAILURE records a failure without leaving the function, so the destructor of a process
    // can report one and still finish its cleanup.
    ADD_FAILURE() << message;
#else
    fprintf(stderr, "%s\n", message.c_str());
#endif
}

// Cuts the report out from the start of the line holding the earliest mark, at most 8000
// characters long. In "ok\n==7==ERROR: AddressSanitizer" the mark is at 8 and the newline before
// it at 2, so the text from 3 on is returned, with its "==7==" prefix.
std::string e2e_sanitizer_report(const std::string& text) {
    // npos is the largest size_t, so a mark that is not found loses every comparison with one that
    // is.
    size_t first = std::string::npos;
    for (const char* mark : E2E_SANITIZER_MARKS)
        first = std::min(first, text.find(mark));
    if (first == std::string::npos)
        return "";
    size_t line = text.rfind('\n', first);
    return text.substr(line == std::string::npos ? 0 : line + 1, 8000);
}

// Does nothing for a process that was already reaped. After a return pid is -1, whether the
// program ended by itself or had to be killed.
void E2eProcess::stop(double timeout_seconds) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (!wait_exit(timeout_seconds))
        kill_now();
}

E2eProcess::~E2eProcess() {
    // Through the program's exit path, so that a sanitized build checks for leaks; a report
    // of any sanitizer fails the test that ran the program.
    stop(30.0);
    // The log is read after the stop, because a leak report is written while the program exits,
    // and before the directory is removed. An empty directory name means that start was not
    // called.
    std::string report = dir.empty() ? "" : e2e_sanitizer_report(stderr_text());
    if (!report.empty())
        e2e_fail(program + " reported:\n" + report);
    if (!dir.empty() && !getenv("MH_E2E_KEEP")) {
        std::error_code ignored;
        // Removes the asset links themselves and does not follow them, so the directories they
        // point to stay intact.
        std::filesystem::remove_all(dir, ignored);
    }
}

std::string E2eProcess::stderr_text() const {
    return e2e_read(dir + "/stderr.txt");
}

std::string E2eProcess::stdout_text() const {
    return e2e_read(dir + "/stdout.txt");
}

// Reads the whole file anew each time, so a text that the program wrote in several pieces is still
// found. The file is checked at least once, even with a timeout of 0.
bool E2eProcess::wait_file_contains(const std::string& relative_path, const std::string& text,
                                    double timeout_seconds) const {
    double deadline = e2e_now() + timeout_seconds;
    do {
        if (e2e_read(dir + "/" + relative_path).find(text) != std::string::npos)
            return true;
        e2e_sleep(0.05);
    } while (e2e_now() < deadline);
    return false;
}

bool E2eProcess::wait_stderr_contains(const std::string& text, double timeout_seconds) const {
    return wait_file_contains("stderr.txt", text, timeout_seconds);
}

std::string e2e_server_port(const E2eProcess& server, double timeout_seconds) {
    const std::string marker = "listening on 127.0.0.1 port ";
    if (!server.wait_stderr_contains(marker, timeout_seconds))
        return "";
    std::string log = server.stderr_text();
    // atoi stops at the first character that is not a digit: "port 40123\n" gives "40123".
    return std::to_string(atoi(log.c_str() + log.find(marker) + marker.size()));
}

// Captures standard output only; standard error goes to that of the test, and standard input is
// empty. The command is looked up in PATH. Unlike E2eProcess::start, it does not apply
// MH_E2E_PRELOAD. The status becomes 127 if the command cannot be spawned and -1 if a signal ended
// it, which includes the kill at the deadline.
std::string e2e_run(const std::vector<std::string>& args, const std::string& display, int* status,
                    double timeout_seconds) {
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    std::vector<std::string> a = args;
    std::vector<char*> argv = e2e_cstrings(a);
    std::vector<std::string> env_strings = e2e_environment(display, {});
    std::vector<char*> envp = e2e_cstrings(env_strings);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Without this close the parent itself would hold the pipe open, and the read below would not
    // see the end of the output.
    close(fds[1]);
    std::string out;
    if (rc != 0) {
        close(fds[0]);
        if (status)
            *status = 127;
        return out;
    }
    double deadline = e2e_now() + timeout_seconds;
    pollfd p = {fds[0], POLLIN, 0};
    // Draining the pipe while the command runs keeps a long output from filling it and blocking
    // the command. The loop ends when the last holder of the write end closes it, so a background
    // child that inherited it can delay the end until the deadline.
    for (;;) {
        if (e2e_now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(&p, 1, 100) > 0) {
            char buf[4096];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, n);
        }
    }
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (status)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// Returns the first id that xdotool prints, in decimal, or an empty string on a timeout. The
// pattern is a regular expression, and windows that are not mapped are skipped.
std::string e2e_find_window(const std::string& display, const std::string& pattern, double timeout_seconds) {
    double deadline = e2e_now() + timeout_seconds;
    do {
        std::string out = e2e_run({"xdotool", "search", "--onlyvisible", "--name", pattern}, display);
        std::string id = out.substr(0, out.find('\n'));
        if (!id.empty())
            return id;
        e2e_sleep(0.1);
    } while (e2e_now() < deadline);
    return "";
}

// The keys go to whichever window has the focus, so the focus is set first and --sync waits until
// it has moved. Naming the window in the key command instead would make xdotool send synthetic
// events, which many programs ignore.
void e2e_key(const std::string& display, const std::string& window, const std::vector<std::string>& keys) {
    e2e_run({"xdotool", "windowfocus", "--sync", window}, display);
    std::vector<std::string> args = {"xdotool", "key", "--delay", "50"};
    args.insert(args.end(), keys.begin(), keys.end());
    e2e_run(args, display);
}

void e2e_type(const std::string& display, const std::string& window, const std::string& text) {
    e2e_run({"xdotool", "windowfocus", "--sync", window}, display);
    e2e_run({"xdotool", "type", "--delay", "20", text}, display);
}

// The position is relative to the top left corner of the window. The pointer must be moved before
// the click, as the click lands wherever the pointer is.
void e2e_click(const std::string& display, const std::string& window, int x, int y, int button) {
    e2e_run({"xdotool", "windowfocus", "--sync", window}, display);
    e2e_run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)}, display);
    e2e_run({"xdotool", "click", std::to_string(button)}, display);
}

// Sends the message a window manager sends for its close button, so the program can leave through
// its own quit path. The id must be decimal, as e2e_find_window returns it, because int() in the
// script rejects a "0x" prefix.
void e2e_close_window(const std::string& display, const std::string& window) {
    static const char script[] =
        "import sys\n"
        "from Xlib import display, X, protocol\n"
        "d = display.Display(); w = d.create_resource_object('window', int(sys.argv[1]))\n"
        "msg = protocol.event.ClientMessage(window=w, client_type=d.intern_atom('WM_PROTOCOLS'),\n"
        "    data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))\n"
        "w.send_event(msg, event_mask=X.NoEventMask); d.flush()\n";
    int status = 0;
    e2e_run({"/usr/bin/python3", "-c", script, window}, display, &status);
    if (status != 0)
        fprintf(stderr, "--- the close request to window %s failed (status %d)\n", window.c_str(), status);
}

// Repeats the close request about every 4 seconds while the process runs. With a timeout of 10,
// leaving out the time the requests take, they go out at 0 and 4, and at 8 the remaining 2 seconds
// are left to wait_exit, which logs a hang. The callback runs between the checks of the first two
// stretches but not during that last wait.
bool e2e_close_and_wait(const std::string& display, const std::string& window, E2eProcess& process,
                        double timeout_seconds, const std::function<void()>& each) {
    const double deadline = e2e_now() + timeout_seconds;
    for (int attempt = 0;; attempt++) {
        if (attempt > 0)
            fprintf(stderr, "--- the client is still running: asking window %s to close again\n", window.c_str());
        e2e_close_window(display, window);
        const double next = std::min(e2e_now() + 4.0, deadline);
        while (process.running() && e2e_now() < next) {
            if (each)
                each();
            e2e_sleep(0.02);
        }
        if (!process.running())
            return true;
        // Less than a full interval is left, so no further request is made. The lower bound of 0
        // covers a deadline that has already passed.
        if (deadline - e2e_now() <= 4.0)
            return process.wait_exit(std::max(deadline - e2e_now(), 0.0));
    }
}

// Uses local time, and the name is relative to the directory of the process. A call after midnight
// gives another name than one before it.
std::string e2e_log_name_today() {
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    char name[32];
    strftime(name, sizeof name, "logs/%m-%d-%Y.log", &local);
    return name;
}

// Takes the keyboard focus away from the program's window. The sync waits for the server to handle
// the request, so the focus has moved once the script ends.
void e2e_focus_root(const std::string& display) {
    static const char script[] =
        "from Xlib import display, X\n"
        "d = display.Display(); d.set_input_focus(d.screen().root, X.RevertToParent, X.CurrentTime); d.sync()\n";
    e2e_run({"/usr/bin/python3", "-c", script}, display);
}

bool e2e_window_size(const std::string& display, const std::string& window, int* width, int* height) {
    std::string out = e2e_run({"xdotool", "getwindowgeometry", "--shell", window}, display);
    // The --shell output has one NAME=value pair per line; the offsets 6 and 7 below are the
    // lengths of the two prefixes. If either is missing, as for a window that is gone, the outputs
    // stay untouched.
    size_t w = out.find("WIDTH="), h = out.find("HEIGHT=");
    if (w == std::string::npos || h == std::string::npos)
        return false;
    *width = atoi(out.c_str() + w + 6);
    *height = atoi(out.c_str() + h + 7);
    return true;
}

bool e2e_wait_window_size(const std::string& display, const std::string& window, int width, int height,
                          double timeout_seconds) {
    double deadline = e2e_now() + timeout_seconds;
    do {
        int w = 0, h = 0;
        if (e2e_window_size(display, window, &w, &h) && w == width && h == height)
            return true;
        e2e_sleep(0.1);
    } while (e2e_now() < deadline);
    return false;
}

bool e2e_capture_window(const std::string& display, const std::string& window, const std::string& png_path) {
    // Starts as a failure because e2e_run leaves the status alone when it cannot create its pipe.
    int status = -1;
    e2e_run({"import", "-window", window, png_path}, display, &status);
    return status == 0;
}

bool e2e_read_png(const std::string& path, E2eImage* image) {
    // decode appends to the vector, so pixels of an earlier image would otherwise stay in front.
    // The result has 4 bytes per pixel: 800x600 gives 1920000 bytes.
    image->rgba.clear();
    return lodepng::decode(image->rgba, image->width, image->height, path) == 0;
}

// A missing or unreadable directory gives an empty list. The order of the names is unspecified.
std::vector<std::string> e2e_list_dir(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

int e2e_count(const std::string& text, const std::string& what) {
    int n = 0;
    // Moves on by one character after a match, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

E2eProcStats e2e_proc_stats(pid_t pid) {
    E2eProcStats s;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream status(proc + "/status");
    std::ifstream smaps(proc + "/smaps");
    if (!status || !smaps)
        return s;
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            s.rss_kb = atol(line.c_str() + 6);
    s.fds = static_cast<int>(e2e_list_dir(proc + "/fd").size());
    s.threads = static_cast<int>(e2e_list_dir(proc + "/task").size());
    s.heap_kb = s.anon_kb = s.file_kb = 0;
    s.arenas = 0;
    // A mapping's header line ("start-end perms offset dev inode [path]") is followed by its
    // counters; an inode other than 0 is a file.
    long* kind = &s.anon_kb;
    while (std::getline(smaps, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            *kind += atol(line.c_str() + 4);
            continue;
        }
        std::istringstream header(line);
        std::string range, perms, offset, device, inode, path;
        if (!(header >> range >> perms >> offset >> device >> inode) || range.find('-') == std::string::npos ||
            device.find(':') == std::string::npos)
            continue;
        header >> path;
        kind = path == "[heap]" ? &s.heap_kb : inode != "0" ? &s.file_kb : &s.anon_kb;
        // A thread arena is a heap of 64 MiB reserved at an address aligned to its size.
        const unsigned long long arena_size = 64ull << 20;
        if (inode == "0" && path.empty() && perms == "rw-p" && strtoull(range.c_str(), nullptr, 16) % arena_size == 0)
            s.arenas++;
    }
    return s;
}

std::string e2e_proc_stats_text(const E2eProcStats& s) {
    char text[200];
    snprintf(text, sizeof text,
             "%d fds, %d threads, %d malloc arenas, RSS %ld kB (heap %ld, other anonymous %ld, files %ld)", s.fds,
             s.threads, s.arenas, s.rss_kb, s.heap_kb, s.anon_kb, s.file_kb);
    return text;
}

// Expects exactly one file in the screenshots directory; none, several or one that does not decode
// gives an empty string. The copy is made because the directory goes away with the process object.
std::string e2e_client_screenshot(const E2eProcess& client, E2eImage* image, const std::string& keep_as) {
    std::vector<std::string> shots = e2e_list_dir(client.path("screenshots"));
    if (shots.size() != 1 || !e2e_read_png(client.path("screenshots/" + shots[0]), image))
        return "";
    e2e_keep_artifact(client.path("screenshots/" + shots[0]), keep_as);
    return shots[0];
}

// An existing copy of the same name is replaced. The target path is returned whether or not the
// copy succeeded.
std::string e2e_keep_artifact(const std::string& path, const std::string& name) {
    std::string dir = std::string(MH_BINARY_DIR) + "/test-output";
    std::filesystem::create_directories(dir);
    std::string target = dir + "/" + name;
    std::error_code ec;
    std::filesystem::copy_file(path, target, std::filesystem::copy_options::overwrite_existing, ec);
    return target;
}
