// Grenades on the client: 768 records in render coordinates, flown with the shared grenade
// physics, drawn tumbling, exploding into particles with a sound; the local throw.
// Main thread only.
#pragma once

#include <cstdint>

static const int GRENADE_SLOTS = 768;

struct Grenade {
    uint8_t used;
    uint8_t owner;
    float fuse;         // seconds from spawn
    float spawn_time;
    float position[3];  // render coordinates
    float velocity[3];  // render axes, blocks per 1/32 second
};

extern Grenade grenades[GRENADE_SLOTS];

// A grenade in the first free slot from a position and velocity in the physics frame
// (x, y, z down). Values that are not finite are dropped, the fuse is clamped to 0..3 s and
// the velocity to a sane speed. Returns the slot, or -1 when dropped or every slot is used.
int grenade_spawn(uint8_t owner, float fuse, const float pos[3], const float vel[3]);
// A GrenadePacket payload: spawns its grenade (as grenade_spawn). Returns the slot or -1
// for a short packet or a dropped grenade.
int grenade_receive(const uint8_t* data, int length);
// Explodes the grenades whose fuse has run out, moves and draws the others.
// Note: needs the GL context (world pass).
void grenade_update_all(float dt);
// The same at a given clock reading; draws only when draw is set (tests run it without GL).
void grenade_update_at(float now, float dt, int draw);
// The local player's throw on releasing the button: the fuse left since the pin was
// pulled, the look direction plus the player's velocity; sent and spawned locally.
void grenade_throw();
// Per frame with the first-person camera: the grenade goes off in the hand (fuse 0, no
// velocity) once the pin has been pulled for more than 3 s with the button still held.
void grenade_check_held(float now);
// Empties every slot (a new map).
void grenade_clear();
