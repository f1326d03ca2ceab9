// The big map (M) and the minimap in the upper right corner: where a map point lands on
// the screen, the grid labels, and the drawing of the overview with players and objectives.
// Map points are horizontal block coordinates (x, z); a wire position (X, Y, Z) is (X, Y).
// Main thread only.
#pragma once

// The big map: the 512 x 512 overview scaled by u, centred, its top at top.
struct hud_bigmap {
    float x0, top, u;
};

// The minimap: 128 x 128 blocks around the camera, from (wx, wz), drawn from (left, top).
struct hud_minimap {
    float wx, wz;
    float left, top, u;
};

struct hud_point {
    float x, y;
};

hud_bigmap hud_bigmap_place(int xres, float u);
hud_point hud_bigmap_point(const hud_bigmap& m, float x, float z);
// Centre of grid label k (0..7): letter "A" + k above the map, digit "1" + k left of it.
hud_point hud_bigmap_letter_at(const hud_bigmap& m, int k);
hud_point hud_bigmap_digit_at(const hud_bigmap& m, int k);

hud_minimap hud_minimap_place(int xres, float u, float camera_x, float camera_z);
hud_point hud_minimap_point(const hud_minimap& m, float x, float z);
// 1 when the point lies strictly inside the 128 x 128 window.
int hud_minimap_inside(const hud_minimap& m, float x, float z);
// Moves the point onto the window's edge when it lies outside.
void hud_minimap_clamp(const hud_minimap& m, float* x, float* z);

// Draws the big map with its labels, tracers, objectives and players.
void hud_bigmap_render(float u);
// Draws the minimap with its tracers, objectives and players.
void hud_minimap_render(float u);
