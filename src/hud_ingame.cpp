// The in-game screen: its record and what it does with keys, the mouse and the wheel.
#include "hud_ingame.h"

#include "hud.h"

// While set, the cursor is free, mouse movement does not turn the view, and the yes and no keys
// answer the prompt.
int hud_exit_prompt = 0;
int hud_menu = MENU_NONE;
// The team picked in the team menu, kept until the weapon menu sends both together.
uint8_t hud_join_team = 0;
uint8_t mouse_left_held = 0, mouse_right_held = 0, mouse_middle_held = 0;
double hud_mouse_last_x = 0.0, hud_mouse_last_y = 0.0;
// 1 from a right press on a usable cell until the button is released; hud_drag_start is meaningful
// only in between.
uint8_t hud_drag_active = 0;
int hud_drag_start[3] = {0, 0, 0};

void hud_ingame_init() {}

void hud_ingame_keyboard(int, int, int, int) {}

void hud_ingame_mouse_location(double, double) {}

void hud_ingame_mouse_click(int, int, int) {}

void hud_ingame_mouse_scroll(double) {}

hud_screen hud_ingame = {hud_ingame_init,           hud_ingame_render_3d,      hud_ingame_render_2d,
                         hud_ingame_keyboard,       hud_ingame_mouse_location, hud_ingame_mouse_click,
                         hud_ingame_mouse_scroll,   1,                         0};
