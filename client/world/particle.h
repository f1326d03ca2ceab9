// Particles: short-lived coloured cubes (block chips, blood, explosions, broken debris) and
// spent casings, in one fixed pool updated and drawn once per frame. Main thread only.
#pragma once

#include <cstdint>

static const int PARTICLE_SLOTS = 8192;
// Type of a cube particle; a casing's type is the weapon id 0..2 of its gun.
static const uint8_t PARTICLE_CUBE = 255;
// Fastest a particle starts on any axis, blocks per second (an explosion's burst is 30).
static const float PARTICLE_SPEED_MAX = 100.0f;

struct Particle {
    float position[3];
    float velocity[3];     // blocks per second
    float orientation[3];  // casings only
    uint8_t type;          // PARTICLE_CUBE or a weapon id
    float size;            // edge length at spawn
    float spawn_time;
    float shrink_start;    // 0 until the first update
    uint32_t color;        // map colour word: red, green, blue in its low bytes
    int used;
};

extern Particle particles[PARTICLE_SLOTS];

// Empties the pool and sets up the drawing buffers (24 vertices per particle).
void particle_init();
// Empties the pool (a new map).
void particle_clear();
// Up to count cube particles at (x, y, z) flying apart at speed (blocks per second), their
// vertical speed scaled by vertical, sizes uniform in min_size..max_size; fewer when the pool
// is nearly full, none for a non-finite position. Returns how many were made.
int particle_spawn(uint32_t color, float x, float y, float z, float speed, float vertical, int count,
                   float min_size, float max_size);
// One casing of the gun (a weapon id; beyond the guns it draws as the rifle's) at pos, flying
// along dir, turned along orientation.
void particle_spawn_casing(int weapon, const float pos[3], const float dir[3], const float orientation[3]);
// Shrinks, moves and collides every particle by the frame time dt; frees the vanished ones.
void particle_update_all(float dt);
// The same at a given clock reading (seconds of window_get_time).
void particle_update_at(float now, float dt);
// Writes the cube particles at the clock reading into the draw batch; returns its vertex count.
int particle_fill_batch(float now);
// Draws all cube particles as one batch, then the casings.
// Note: needs the GL context; the model matrix is sent here.
void particle_draw_all();
// Live particles (used slots).
int particle_count();
// The burst of a destroyed or dug block: 8 particles of its colour from the cell centre
// (the chip callback of map_apply_removal).
void particle_block_removed(int x, int y, int z, uint32_t color);
