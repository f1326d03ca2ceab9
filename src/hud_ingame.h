// The in-game screen: its state shared by its input (hud_ingame.cpp) and its drawing
// (hud_ingame_draw.cpp). Main thread only.
#pragma once

#include <cstdint>

enum {
    MENU_NONE = 0,
    MENU_TEAM = 1,
    MENU_WEAPON = 2,
};

extern int hud_exit_prompt;        // 1 while "EXIT GAME? Y/N" is shown
extern int hud_menu;               // MENU_*
extern uint8_t hud_join_team;      // team chosen in MENU_TEAM while joining
extern uint8_t mouse_left_held, mouse_right_held, mouse_middle_held;
extern double hud_mouse_last_x, hud_mouse_last_y;  // last cursor position seen by mouse look
extern uint8_t hud_drag_active;    // a block line is being dragged
extern int hud_drag_start[3];      // map cell where the drag started

// Input operations of the screen (hud_ingame.cpp).
void hud_ingame_init();
void hud_ingame_keyboard(int key_id, int action, int mods, int key_code);
void hud_ingame_mouse_location(double x, double y);
void hud_ingame_mouse_click(int button, int action, int mods);
void hud_ingame_mouse_scroll(double y);

// Drawing operations of the screen (hud_ingame_draw.cpp).
void hud_ingame_render_3d();
void hud_ingame_render_2d(float scale_x, float scale_y);
