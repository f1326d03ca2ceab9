// Tracers: the short-lived bullets of every shot, drawn as small models, flying until a block
// stops them or they are half a second old. Render coordinates. Main thread only.
#pragma once

#include <cstdint>

static const int TRACER_SLOTS = 1280;
static const float TRACER_LIFETIME = 0.5f;

struct Tracer {
    float pos[3];
    float velocity[3];  // blocks per 1/32 s
    uint8_t weapon;     // WEAPON_*
    float spawn_time;   // window_clock seconds
    uint8_t used;
};

extern Tracer tracer_table[TRACER_SLOTS];

// Frees every slot (start-up, a new map).
void tracer_init();
// Takes the first free slot (none free, an unknown weapon, or a zero or non-finite velocity:
// nothing happens) at (x, y, z) + velocity * 0.25.
void tracer_spawn(int weapon, float x, float y, float z, float vx, float vy, float vz);
// Ages, moves and stops the tracers: a block on this frame's path stops one (with the impact
// sound), players do not.
void tracer_step_all(float dt);
// Draws every live tracer with its weapon's tracer model. Note: 3D pass, model matrix current.
void tracer_draw_all();
// Live tracers.
int tracer_count();
