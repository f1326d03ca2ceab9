// What the in-game screen draws over the world, step by step, and the plain arithmetic of its
// layout (tested without a window). Main thread only.
#pragma once

#include <cstdint>

// Received share of a map download, clamped into 0..1; 0 when the size is not positive.
float hud_loading_fraction(int received, uint32_t size);
// The number the respawn countdown shows seconds after the death, or -1 once it is over
// (it shows respawn_time down to 0, the 0 for one second).
int hud_countdown_value(float since_death, int respawn_time);
// The beep of a countdown number: 0 none (above 3, or the number already beeped),
// 1 the last-second beep (at 1), 2 the other beep (at 3, 2 and 0).
int hud_countdown_beep(int n, int last_beeped);
// Colour word of the palette cell in column c (left to right, brightness) and row r (top to
// bottom, hue) of the drawn 8 x 8 image; the colour keys and the highlight both use these cells.
uint32_t hud_palette_cell_color(int column, int row);
// The palette cell (column c, row r of the drawn 8 x 8 image) holding the colour word, searched
// row by row; 0 when no cell does.
int hud_palette_find(uint32_t color, int* column, int* row);
// Height factor w of the gun sight (w x yres) and the height factor a of its top (a x yres)
// t seconds after a shot of a gun with shot delay d.
void hud_gun_sight(float t, float d, float* w, float* a);
// Height of the team menu's figures (3 deep, vertical field of view fov degrees) whose soles
// lie at bottom (negative: below their origin) within radius of their axis: -2 while the soles
// then show above the menu texts, else raised until they do.
float hud_team_figure_y(float fov, float bottom, float radius);
// Capture bar progress: -1 when the progress bar names no territory of the table, its team
// already holds it, or the capture is complete; else the progress in 0..1.
float hud_capture_progress(float now);

// Helpers the HUD's files share.
// Colour of the team (0: team 1, 1: team 2) times the factor, white for other teams: as
// red, green, blue, alpha bytes, or set as the current colour.
void hud_team_color_bytes(int team, float factor, uint8_t out[4]);
void hud_color_team(int team, float factor);
// A rectangle (top-left x, y) in the current colour, as the white image would draw it.
void hud_fill(float x, float y, float w, float h);
// Territories of the table that are read (at most the 16 the game state holds).
int hud_territory_count();
// The wire position of a team's intel (0: team 1) while it lies on the ground; 0 while carried.
int hud_intel_position(int team, float out[3]);
// Squared horizontal-and-vertical distance of a wire position to the local player's pos.
float hud_distance_sq_to_local(float x, float y, float z);
