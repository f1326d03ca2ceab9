// Program entry, start-up, the frame loop and the input handlers. Main thread only.
#pragma once

struct WindowRecord;

extern float last_frame_start;   // window clock at the start of the current frame

// The settings before config.ini is read.
void main_default_settings();
// OpenGL state and every subsystem's start-up.
void init();
// What the connection tells (NETWORK_EVENT_*): a new map is meshed, a server that ends the
// connection sends the player back to the server list with its reason, a connect nobody
// answered says so.
void main_network_event(int event, const char* text);
// The OpenGL state start-up sets: depth test, back-face culling, fog off (first step of init).
void init_gl_state();
// Draws one frame as the tick left the game (the frame loop ticks first).
void frame_draw();
// The 2D pass: no depth test, an orthographic projection of xres x yres with y up.
void main_setup_2d();
// Chunks, particles, tracers, block damage and the game-mode objects.
void world_render();
// Writes screenshots/<seconds>.png of the drawn frame (before its swap); returns the time in its name.
long main_screenshot();

// Input handlers called by the window layer.
void keys(WindowRecord* window, int key_id, int scancode, int action, int mods);
void on_framebuffer_resize(WindowRecord* window, int width, int height);
void on_text_input(WindowRecord* window, unsigned codepoint);
void on_mouse_button(WindowRecord* window, int button, int action, int mods);
void on_cursor_move(WindowRecord* window, double x, double y);
void on_scroll(WindowRecord* window, double y);
void on_window_error(int code, const char* text);
void on_program_exit();

// The whole program: start-up, the frame loop until the window closes; the exit status.
int main_run(int argc, char** argv);
