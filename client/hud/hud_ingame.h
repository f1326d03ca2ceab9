// The in-game screen: its state shared by its input (hud_ingame.cpp) and its drawing
// (hud_ingame_draw.cpp). Main thread only.
#pragma once

#include <cstdint>

extern int hud_exit_prompt;        // 1 while "EXIT GAME? Y/N" is shown
extern double hud_mouse_last_x, hud_mouse_last_y;  // last cursor position seen by mouse look
extern uint8_t hud_drag_active;    // a block line is being dragged
extern int hud_drag_start[3];      // map cell where the drag started

// Input operations of the screen (hud_ingame.cpp).
void hud_ingame_init();
void hud_ingame_keyboard(int key_id, int action, int mods, int key_code);
void hud_ingame_mouse_location(double x, double y);
void hud_ingame_mouse_click(int button, int action, int mods);
void hud_ingame_mouse_scroll(double y);

// Best completion of a chat word among the connected players' names and "#id", the team
// names and the chat commands; null when none scores above 0. The text is kept until the next call.
const char* hud_complete_word(const char* word);
// Completion score of a candidate: 2 per equal character, 1 per character equal but for case
// (or a '*' in the word), 0 at the first other character.
int hud_complete_score(const char* word, const char* candidate);
// Palette cell (column, row of the drawn image, as hud_palette_find) after a colour key moved
// from the cell of colour by the given steps, wrapping within 0..7; cell (3, 0) when no cell
// has that colour.
void hud_palette_step(uint32_t color, int dcolumn, int drow, int* column, int* row);
// A picked block's colour, darker by its damage (0..100): each component x ((100 - d) / 100 x 0.75 + 0.25).
uint32_t hud_sampled_color(uint32_t block, int damage);
// Radians a cursor movement of delta pixels turns the view (half while aiming).
float hud_mouse_turn(double delta, int aiming, float sensitivity);
// Tool the wheel selects from the held one, up or down, given what the player has.
int hud_wheel_tool(int held, int up, int blocks, int ammo, int grenades);

// Drawing operations of the screen (hud_ingame_draw.cpp).
void hud_ingame_render_3d();
void hud_ingame_render_2d(float scale_x, float scale_y);
// Which map the 2D HUD shows this frame: none (loading, hidden, overview camera), the big
// map while the map key has it open, else the minimap.
enum { HUD_MAP_NONE = 0, HUD_MAP_MINI = 1, HUD_MAP_BIG = 2 };
int hud_ingame_map_shown();
// The window pixels (x, y from the bottom left, width, height) that the big map covers whole
// with its opaque overview; 0 when it is not shown.
int hud_ingame_bigmap_pixels(int out[4]);
// Before the world is drawn, after the depth clear: with the big map shown, the world draws
// nothing under the pixels it will cover anyway. (Under the minimap's small corner the clear
// costs about what it saves.)
void hud_ingame_mask_world();
