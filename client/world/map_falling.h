// Falling debris: the groups the detachment search removes from the map fall as one
// translucent, tumbling mesh, bounce on the terrain and break into particles. 32 slots;
// client only (the search in map_physics hands the groups over). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gl.h"
#include "map_physics.h"

static const int MAP_FALLING_SLOTS = 32;
// Blocks of one group that are animated; a larger group leaves the map whole, but only its
// first blocks (in search order) fall and break up.
static const int MAP_FALLING_ANIMATED_MAX = 4096;
// A group still falling after this long breaks up where it is, seconds.
static const float MAP_FALLING_LIFETIME = 10.0f;
// A group this far below the map is dropped without breaking up.
static const float MAP_FALLING_FLOOR = -16.0f;

struct MapFallingSlot {
    std::vector<uint32_t> blocks;  // map_index of each block (kept buffers, reused by later groups)
    std::vector<uint32_t> colors;
    int block_count;
    float velocity[3];  // blocks per 1/32 second
    float position[3];  // current reference point
    float origin[3];    // reference point at detachment: the mean of the block centres
    float angle_x, angle_y;
    float age;          // seconds since detachment
    int active;
    uint8_t spin;       // bit 0: angle_x forward, bit 1: angle_y forward
    int mesh_built;
    mesh_buffer mesh;
};

extern MapFallingSlot falling_blocks[MAP_FALLING_SLOTS];

// Installs map_falling_start as the map's falling hook.
void map_falling_init();
// A detached group: plays the debris sound at its centre and takes the first free slot;
// with every slot busy the group (already gone from the map) is simply not animated.
void map_falling_start(const MapFallingGroup* group);
// Moves a slot by dt in steps of at most one block, bouncing on solid cells; returns 1 when
// it bounced. Plays the bounce sound. No GL.
int map_falling_move(MapFallingSlot* slot, float dt);
// 1 when the slot is done after this frame's move: a bounce left it slow, it is too old, or it
// fell below the map (then below is set).
int map_falling_done(const MapFallingSlot* slot, int bounced, int* below);
// The world positions of the slot's block centres as drawn now (translation, then the
// rotations about x and y); out holds 3 floats per block.
void map_falling_block_centers(const MapFallingSlot* slot, float* out);
// Vertices (4 per emitted face, 3 floats and 4 colour bytes each) of the slot's debris mesh:
// the faces not shared with another block of the group, shaded per side, alpha 204.
int map_falling_geometry(const MapFallingSlot* slot, std::vector<float>* positions,
                         std::vector<uint8_t>* colors);
// One frame: every falling group moves, tumbles, and breaks up or leaves when it is done.
void map_falling_tick(float dt);
// Draws every falling group. Note: 3D pass, GL context current.
void map_falling_draw_all();
// Frees every slot (a new map).
void map_falling_clear();
// Active slots.
int map_falling_count();
