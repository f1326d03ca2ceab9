// Grenades on the client: 768 records flown in the same fixed steps of the shared grenade
// physics as the server flies them (so that both see the blast in the same cell), drawn
// tumbling between two steps, exploding into particles with a sound; the local throw.
// Main thread only.
#pragma once

#include <cstdint>

static const int GRENADE_SLOTS = 768;

struct Grenade {
    uint8_t used;
    uint8_t owner;
    float fuse;         // seconds, as thrown (clamped to 0..3)
    int steps_left;     // GRENADE_STEP moves before the blast
    float spawn_time;   // window clock, for the tumbling
    float position[3];  // physics frame (x, map z, 63 - y), as the server has it
    float velocity[3];  // physics frame, blocks per 1/32 second
    float previous[3];  // position before the last step: the grenade is drawn between the two
};

extern Grenade grenades[GRENADE_SLOTS];
// Where the last grenade went off, in the physics frame (the wire's, in which the server names
// the blast's cell), and the explosions since start-up.
extern float grenade_last_blast[3];
extern int grenade_blasts;

// A grenade in the first free slot from a position and velocity in the physics frame
// (x, y, z down). Values that are not finite are dropped, the fuse is clamped to 0..3 s and
// the velocity to a sane speed. Returns the slot, or -1 when dropped or every slot is used.
int grenade_spawn(uint8_t owner, float fuse, const float pos[3], const float vel[3]);
// A GrenadePacket payload: spawns its grenade (as grenade_spawn). Returns the slot or -1
// for a short packet or a dropped grenade.
int grenade_receive(const uint8_t* data, int length);
// One frame of dt seconds: every GRENADE_STEP that has passed, each grenade with steps left
// moves one step (a bounce is heard), the others explode.
void grenade_tick(float dt);
// Draws every grenade where it is between its last two steps.
// Note: 3D pass, model matrix current.
void grenade_draw_all();
// The local player's throw on releasing the button: the fuse left since the pin was
// pulled, the look direction plus the player's velocity; sent and spawned locally.
void grenade_throw();
// Per frame with the first-person camera: the grenade goes off in the hand (fuse 0, no
// velocity) once the pin has been pulled for more than 3 s with the button still held.
void grenade_check_held(float now);
// Empties every slot (a new map).
void grenade_clear();
