// HUD screens: the table of each screen's operations and the active one (the chat store and
// the centre message they show are chat.h's). Main thread only.
#pragma once

struct hud_screen {
    void (*init)();
    void (*render_3d)();
    void (*render_2d)(float scale_x, float scale_y);
    // key id (0 when unbound), raw action (0 release, 1 press, 2 repeat), raw modifier bits, key code
    void (*keyboard)(int key_id, int action, int mods, int key_code);
    void (*mouse_location)(double x, double y);
    // button MOUSE_*, translated action INPUT_*, modifier flag 0/1
    void (*mouse_click)(int button, int action, int mods);
    void (*mouse_scroll)(double y);
    unsigned char render_world;
    unsigned char render_first_person;
};

extern hud_screen hud_ingame;
extern hud_screen hud_serverlist;
extern hud_screen hud_settings;
extern hud_screen hud_controls;
extern hud_screen* hud_current;

// Clears the toggle keys, makes the screen active and runs its init.
void hud_change(hud_screen* screen);
// The server list becomes the first screen.
void hud_start();

// Frames per second the frame loop measured over the previous frame (the in-game screen shows it).
extern int fps_current;

// Follows the connect just begun to the address while the frames go on: shows the in-game
// screen with "Connecting..." and logs the outcome; a failure ends the program when
// exit_on_failure is 1, else it goes back to the server list.
void hud_connect_watch(const char* address, int exit_on_failure);
// Per frame: a connect that was decided changes the screen (or ends the program, as above).
void hud_connect_progress();
// A connect from the command line failed: the error, and the program ends with status 1.
void hud_connect_failed();
