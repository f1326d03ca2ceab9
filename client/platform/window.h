// The one window with its OpenGL context, input translation, clock and system queries.
// Main thread only.
#pragma once

struct GLFWwindow;

struct WindowRecord {
    GLFWwindow* impl;
};

extern WindowRecord window_record;

// Where the window's events go; any entry may be null. Keys go first to key (the action
// translated: INPUT_*), then with the raw action to keyboard (the active screen's).
struct WindowHandlers {
    void (*error)(int code, const char* text);
    void (*resize)(WindowRecord* window, int width, int height);
    void (*key)(WindowRecord* window, int key_id, int scancode, int action, int mods);
    void (*keyboard)(int key_id, int action, int mods, int key_code);
    void (*text)(WindowRecord* window, unsigned codepoint);
    void (*mouse_button)(WindowRecord* window, int button, int action, int mods);
    void (*cursor)(WindowRecord* window, double x, double y);
    void (*scroll)(WindowRecord* window, double y);
};

// Translated key and button actions.
enum {
    INPUT_PRESSED = 0,
    INPUT_RELEASED = 1,
    INPUT_REPEATED = -1,
};

enum {
    MOUSE_LEFT = 0,
    MOUSE_MIDDLE = 1,
    MOUSE_RIGHT = 2,
};

enum {
    CURSOR_CAPTURED = 0,
    CURSOR_FREE = 1,
};

// Raw window-system key actions as the screens' keyboard operation receives them.
enum {
    WINDOW_RELEASE = 0,
    WINDOW_PRESS = 1,
    WINDOW_REPEAT = 2,
};

static const int WINDOW_KEY_STATE_SIZE = 64;
// 1 while a bound non-toggle key is held; 0/1 alternating for toggle actions. Index = action id.
extern int window_key_state[WINDOW_KEY_STATE_SIZE];

static const char WINDOW_TITLE[] = "Mortarhold v0.1.3";

// Creates the window and context from settings and hands its events to the handlers (kept
// for the run; null for none); exits on failure.
void window_open(const WindowHandlers* handlers);
// Applies xres, yres, multisamples, vsync and fullscreen to the open window.
void window_apply_settings();
// Fullscreen on the primary monitor at its current mode, or an 800 x 600 window centred on it.
void window_set_fullscreen(int fullscreen);
// Swaps the buffers, then runs all pending input callbacks.
void window_present();
int window_should_close();
// Shuts the window system down.
void window_close();
// Seconds since the window system started.
float window_get_time();
// The clock the game's timers read (shots, reloads, spade actions, tracers): window_get_time
// unless a test sets another.
extern float (*window_clock)();
void window_set_swap_interval(int interval);
// CURSOR_FREE or CURSOR_CAPTURED.
void window_set_mouse_mode(int mode);
void window_get_mouse_position(double* x, double* y);
int window_key_down(int key_id);
// Printable name of a key code, or "?".
const char* window_key_name(int key_code);
// Clipboard text or null.
const char* window_clipboard_text();
// Opens the page in the user's browser; the program is started directly, so that the
// address is one argument and never read by a shell. Nothing for an empty address.
void window_open_url(const char* url);
// Processors this process may run on (its affinity; all online ones when unknown).
int window_cpu_count();

// Translation of window-system codes (exposed for tests).
int window_translate_action(int glfw_action);
int window_translate_button(int glfw_button);
