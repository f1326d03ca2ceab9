#include "window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <sched.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "config.h"
#include "log.h"

extern char** environ;

WindowRecord window_record;
static WindowHandlers window_handlers = {};
// The clock starts with the window system; code that runs without a window (the server-facing
// parts in tests) still sees time pass.
static std::chrono::steady_clock::time_point window_clock_start = std::chrono::steady_clock::now();
int window_key_state[WINDOW_KEY_STATE_SIZE];

int window_translate_action(int glfw_action) {
    switch (glfw_action) {
    case GLFW_PRESS:
        return INPUT_PRESSED;
    case GLFW_REPEAT:
        return INPUT_REPEATED;
    default:
        return INPUT_RELEASED;
    }
}

int window_translate_button(int glfw_button) {
    switch (glfw_button) {
    case GLFW_MOUSE_BUTTON_RIGHT:
        return MOUSE_RIGHT;
    case GLFW_MOUSE_BUTTON_MIDDLE:
        return MOUSE_MIDDLE;
    default:
        return MOUSE_LEFT;
    }
}

static void window_error_callback(int code, const char* text) {
    if (window_handlers.error)
        window_handlers.error(code, text);
}

static void window_framebuffer_callback(GLFWwindow*, int width, int height) {
    if (window_handlers.resize)
        window_handlers.resize(&window_record, width, height);
}

static void window_cursor_callback(GLFWwindow*, double x, double y) {
    if (window_handlers.cursor)
        window_handlers.cursor(&window_record, x, y);
}

static void window_key_callback(GLFWwindow*, int key, int scancode, int action, int mods) {
    int id = config_key_translate(key, 0);
    if (id >= 0 && window_handlers.key)
        window_handlers.key(&window_record, id, scancode, window_translate_action(action), mods ? 1 : 0);
    if (window_handlers.keyboard)
        window_handlers.keyboard(id >= 0 ? id : 0, action, mods, key);
}

static void window_button_callback(GLFWwindow*, int button, int action, int mods) {
    if (window_handlers.mouse_button)
        window_handlers.mouse_button(&window_record, window_translate_button(button), window_translate_action(action),
                                     mods ? 1 : 0);
}

static void window_scroll_callback(GLFWwindow*, double, double y) {
    if (window_handlers.scroll)
        window_handlers.scroll(&window_record, y);
}

static void window_char_callback(GLFWwindow*, unsigned int codepoint) {
    if (window_handlers.text)
        window_handlers.text(&window_record, codepoint);
}

void window_open(const WindowHandlers* handlers) {
    window_handlers = handlers ? *handlers : WindowHandlers{};
    // First, so that errors of the initialisation are reported too.
    glfwSetErrorCallback(window_error_callback);
    if (!glfwInit()) {
        log_fatal("GLFW3 init failed");
        exit(1);
    }
    window_clock_start = std::chrono::steady_clock::now();
    // Hints given before the initialisation are rejected.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // shown once it stands in its place
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    // Without a window manager an auto-iconifying fullscreen window raises an error on focus loss.
    glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
    if (settings.multisamples > 0)
        glfwWindowHint(GLFW_SAMPLES, settings.multisamples);

    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    window_record.impl = glfwCreateWindow(settings.xres, settings.yres, WINDOW_TITLE,
                                          settings.fullscreen ? monitor : nullptr, nullptr);
    if (!window_record.impl) {
        log_fatal("Could not open window");
        glfwTerminate();
        exit(1);
    }
    if (monitor) {
        const GLFWvidmode* mode = glfwGetVideoMode(monitor);
        glfwSetWindowPos(window_record.impl, static_cast<int>((mode->width - settings.xres) * 0.5f),
                         static_cast<int>((mode->height - settings.yres) * 0.5f));
    }
    glfwShowWindow(window_record.impl);
    glfwMakeContextCurrent(window_record.impl);

    glfwSetFramebufferSizeCallback(window_record.impl, window_framebuffer_callback);
    glfwSetCursorPosCallback(window_record.impl, window_cursor_callback);
    glfwSetKeyCallback(window_record.impl, window_key_callback);
    glfwSetMouseButtonCallback(window_record.impl, window_button_callback);
    glfwSetScrollCallback(window_record.impl, window_scroll_callback);
    glfwSetCharCallback(window_record.impl, window_char_callback);
}

void window_apply_settings() {
    glfwWindowHint(GLFW_SAMPLES, settings.multisamples);
    glfwSetWindowSize(window_record.impl, settings.xres, settings.yres);
    window_set_swap_interval(settings.vsync <= 1 ? settings.vsync : 0);
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor)
        return;
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    if (settings.fullscreen)
        glfwSetWindowMonitor(window_record.impl, monitor, 0, 0, settings.xres, settings.yres,
                             mode->refreshRate);
    else
        glfwSetWindowMonitor(window_record.impl, nullptr, (mode->width - settings.xres) / 2,
                             (mode->height - settings.yres) / 2, settings.xres, settings.yres,
                             GLFW_DONT_CARE);
}

void window_set_fullscreen(int fullscreen) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor)
        return;
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    if (fullscreen)
        glfwSetWindowMonitor(window_record.impl, monitor, 0, 0, mode->width, mode->height,
                             mode->refreshRate);
    else
        glfwSetWindowMonitor(window_record.impl, nullptr, (mode->width - 800) / 2,
                             (mode->height - 600) / 2, 800, 600, GLFW_DONT_CARE);
}

void window_present() {
    glfwSwapBuffers(window_record.impl);
    glfwPollEvents();
}

int window_should_close() {
    return glfwWindowShouldClose(window_record.impl);
}

void window_close() {
    glfwTerminate();
    window_record.impl = nullptr;
}

float (*window_clock)() = window_get_time;

float window_get_time() {
    return static_cast<float>(std::chrono::duration<double>(std::chrono::steady_clock::now() - window_clock_start).count());
}

void window_set_swap_interval(int interval) {
    glfwSwapInterval(interval);
}

void window_set_mouse_mode(int mode) {
    int current = glfwGetInputMode(window_record.impl, GLFW_CURSOR);
    if (current == GLFW_CURSOR_DISABLED && mode == CURSOR_FREE)
        glfwSetInputMode(window_record.impl, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    else if (current == GLFW_CURSOR_NORMAL && mode == CURSOR_CAPTURED)
        glfwSetInputMode(window_record.impl, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
}

void window_get_mouse_position(double* x, double* y) {
    glfwGetCursorPos(window_record.impl, x, y);
}

int window_key_down(int key_id) {
    if (key_id < 0 || key_id >= WINDOW_KEY_STATE_SIZE)
        return 0;
    return window_key_state[key_id];
}

const char* window_key_name(int key_code) {
    if (key_code < GLFW_KEY_SPACE || key_code > GLFW_KEY_LAST)
        return "?";
    const char* name = glfwGetKeyName(key_code, 0);
    return name ? name : "?";
}

const char* window_clipboard_text() {
    // An empty clipboard is reported as an error: for a paste it only means there is no text.
    glfwSetErrorCallback(nullptr);
    const char* text = glfwGetClipboardString(window_record.impl);
    glfwSetErrorCallback(window_error_callback);
    return text;
}

int window_cpu_count() {
    // The processors this process may run on (taskset, a container's share), not all online.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

void window_open_url(const char* url) {
    if (!url[0])
        return;
    char program[] = "xdg-open";
    char address[256];
    snprintf(address, sizeof address, "%s", url);
    char* argv[] = {program, address, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        log_warn("Could not open %s", url);
}
