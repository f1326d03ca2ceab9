// Grenade flight: gravity, the wrap around the map edges and the bounce rules, in the
// physics frame (x, y horizontal, z down: x = map x, y = map z, z = 63 - map y; velocities in
// blocks per 1/32 second). Shared by the client and the server.
#pragma once

// Kinds of contact grenade_move reports.
enum {
    GRENADE_BOUNCE_NONE = 0,
    GRENADE_BOUNCE_QUIET = 1,  // resting or nearly so: no sound
    GRENADE_BOUNCE_LOUD = 2,   // a real bounce: the bounce sound
};

// Longest fuse a grenade may have, seconds.
static const float GRENADE_FUSE_MAX = 3.0f;
// Largest speed per axis, blocks per 1/32 second (ten times a running throw).
static const float GRENADE_SPEED_MAX = 10.0f;
// Farthest a grenade may be from the map on any axis, blocks.
static const float GRENADE_POSITION_LIMIT = 4096.0f;

// Grenades fly in steps of this on the client and the server alike, so that both see a throw
// land in the same cell whatever their frame rates.
static const float GRENADE_STEP = 1.0f / 30.0f;

// How many GRENADE_STEP moves a grenade makes before its blast: the fuse (0..GRENADE_FUSE_MAX)
// rounded up to whole steps; 0 for a grenade that goes off where it is thrown.
int grenade_fuse_steps(float fuse);
// 1 when the physics-frame cell holds a block for grenades: x and y wrap around the map,
// above the map (z < 0) is free, below it (z > 63) is solid, z = 63 tests map y 1.
int grenade_cell_solid(int x, int y, int z);
// One step of dt seconds: gravity, move, and on entering a solid cell the reflection of one
// velocity component, a return to the old position and damping to 36 %. Returns the
// GRENADE_BOUNCE_* kind.
// Note: pos and vel should have passed grenade_sanitize; dt is clamped to 0..1 s.
int grenade_move(float pos[3], float vel[3], float dt);
// Makes outside values safe before a grenade is simulated: returns 0 (drop it) for a
// non-finite fuse, position or velocity; otherwise clamps the fuse to 0..GRENADE_FUSE_MAX,
// the position to +-GRENADE_POSITION_LIMIT and the velocity to +-GRENADE_SPEED_MAX, returns 1.
int grenade_sanitize(float* fuse, float pos[3], float vel[3]);
