// Short-lived block damage: eight slots of recently hit blocks and their dark overlay.
// Client only (window clock and OpenGL). Main thread only.
#pragma once

#include <cstdint>

// A slot is live while its last hit is at most this many seconds old.
static const float MAP_DAMAGE_LIFETIME = 10.0f;
static const int MAP_DAMAGE_SLOTS = 8;
// Vertices of one block's overlay: 12 triangles.
static const int MAP_DAMAGE_CUBE_VERTICES = 36;

// One damaged block, in map coordinates; time of the last hit in window-clock seconds.
struct MapDamageSlot {
    int32_t x, y, z;
    int8_t damage;  // 0..100
    float time;
};

extern MapDamageSlot map_damage_slots[MAP_DAMAGE_SLOTS];

// Adds amount to the block's damage (at most 100) and returns its damage now.
int map_damage(int x, int y, int z, int amount);
// The block's current damage, 0 if none.
int map_damage_get(int x, int y, int z);
// Draws the overlay of the live slots (world pass, once per frame); slots whose block is gone
// expire first.
void map_damage_render();

// The same with the clock reading given (the window clock above).
int map_damage_at(int x, int y, int z, int amount, float now);
int map_damage_get_at(int x, int y, int z, float now);
// Expires the slots whose block is outside the map or air, then writes the overlay of the live
// ones: 3 floats per vertex into positions, red, green, blue, alpha bytes into colors. Returns
// the vertex count. Note: both arrays hold MAP_DAMAGE_SLOTS * MAP_DAMAGE_CUBE_VERTICES vertices.
int map_damage_overlay(float now, float* positions, uint8_t* colors);
// Expires every slot (a fresh start).
void map_damage_clear();
