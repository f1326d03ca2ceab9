// The player's body and the movement physics that the client and the server share: the
// movement step (gravity, jumping, friction, walking speeds per stance), collision against the
// voxel map with automatic one-block step climbing and its draw smoothing, standing up, wading,
// landing and footstep events and the leg-swing clock. Plain data and a clock passed in: no
// window, GL or sound here; the caller plays sounds from the events a step reports.
//
// Bodies are in render coordinates (x, z horizontal, y up). Collision works in the physics
// frame, which is the wire frame: (x, render z, 63 - render y), velocities and directions
// (x, render z, -render y).
#pragma once

#include <cstdint>

#include "game_rules.h"

static const int PLAYERS_MAX = 256;

// Bits of PlayerBody.input_keys.
enum {
    INPUT_FORWARD = 1 << 0,
    INPUT_BACKWARD = 1 << 1,
    INPUT_LEFT = 1 << 2,
    INPUT_RIGHT = 1 << 3,
    INPUT_JUMP = 1 << 4,
    INPUT_CROUCH = 1 << 5,
    INPUT_SNEAK = 1 << 6,
    INPUT_SPRINT = 1 << 7,
};

// Bits of PlayerBody.input_buttons.
enum {
    BUTTON_PRIMARY = 1 << 0,
    BUTTON_SECONDARY = 1 << 1,
};

// What the physics moves: the client's player records and the server's bodies both hold one.
struct PlayerBody {
    float pos[3];           // position; the eye is player_eye_height above it
    float orientation[3];   // unit look direction
    float velocity[3];      // blocks per 1/32 second
    float draw_pos[3];      // pos after collision with the step-up smoothing; drawing, eye, hit tests
    uint8_t team;           // TEAM_1, TEAM_2 or TEAM_SPECTATOR (spectators never move)
    uint8_t alive;          // a dead body falls and bounces
    uint8_t held_tool;      // TOOL_*: aiming the gun slows the walk
    uint8_t input_keys;     // INPUT_* bits
    uint8_t input_buttons;  // BUTTON_* bits
    uint8_t jump_request;   // a jump is pending
    uint8_t airborne;       // not standing on ground
    uint8_t wading;         // standing in the water layer
    float climb_time;       // last automatic step-up
    float footstep_time;    // last footstep sound
    float leg_time;         // last leg-swing phase change
    uint8_t leg_phase;      // toggles every leg-swing period
};

// The longest single movement step; a longer frame runs in equal sub-steps of at most this.
static const float PLAYER_PHYSICS_MAX_STEP = 1.0f / 30.0f;
// The most time one call simulates (a longer stall is cut to this).
static const float PLAYER_PHYSICS_MAX_TIME = 10.0f;
// Landing speeds (physics vz, blocks per 1/32 s): above the first a landing is heard, above
// the second it hurts.
static const float PLAYER_LAND_SPEED = 0.24f;
static const float PLAYER_FALL_HURT_SPEED = 0.58f;
// Footstep and leg-swing period, walking and sprinting.
static const float PLAYER_STEP_PERIOD = 0.5f;
static const float PLAYER_SPRINT_STEP_PERIOD = 0.3846154f;
// The drawn player trails an automatic step-up for this long.
static const float PLAYER_CLIMB_SMOOTHING = 0.25f;

// Bits of PlayerPhysicsEvents.events (and of .wading, set when the event happened in water).
enum {
    PLAYER_EVENT_JUMP = 1 << 0,       // a requested jump started
    PLAYER_EVENT_LAND = 1 << 1,       // landed faster than PLAYER_LAND_SPEED
    PLAYER_EVENT_FALL_HURT = 1 << 2,  // landed faster than PLAYER_FALL_HURT_SPEED (LAND is set too)
    PLAYER_EVENT_FOOTSTEP = 1 << 3,   // a footstep is due
    PLAYER_EVENT_CLIMB = 1 << 4,      // climbed a one-block step
};

// What one player_physics_step did, for sounds (client) and fall damage (server).
struct PlayerPhysicsEvents {
    uint8_t events;      // PLAYER_EVENT_* bits of every sub-step
    uint8_t wading;      // the same bits for the events that happened while wading
    float landing_speed; // fastest landing of the step (physics vz before it stopped), 0 without one
};

// One step in the physics frame: position, drawn position, velocity and look direction.
struct PlayerPhysicsFrame {
    float pos[3];
    float draw[3];
    float velocity[3];
    float orientation[3];
};

// Results of player_physics_uncrouch.
enum {
    PLAYER_UNCROUCH_FAILED = 0,    // a ceiling is in the way; nothing changed
    PLAYER_UNCROUCH_IN_PLACE = 1,  // airborne: the legs extend downwards, pos unchanged
    PLAYER_UNCROUCH_RAISED = 2,    // pos and draw_pos rose by 0.9
};

// Whether the physics-frame point is solid: outside 0..512 horizontally, below the map
// (z >= 64), non-finite, or inside a block (the water layer 63..64 collides like the layer
// above it). Above the map (z < 0) nothing is solid. Takes one column read lock.
int player_clip_solid(float x, float y, float z);
// Whether any solid cell with render y >= lowest_y touches the render-coordinate box (touching
// counts); a box with a non-finite bound counts as touching.
bool player_physics_box_hits_map(const float min[3], const float max[3], int lowest_y);
// Record to physics frame and back.
void player_physics_enter(const PlayerBody* p, PlayerPhysicsFrame* f);
void player_physics_leave(const PlayerPhysicsFrame* f, PlayerBody* p);
// The collision move of one step of dt seconds in the physics frame: horizontal moves with
// one-block step climbing (not crouching, sprinting or looking steeply down), the vertical
// move with landing, wading, and the drawn position with the step-up smoothing at now.
// Returns 1 when a step was climbed.
int player_clip_move(PlayerBody* p, PlayerPhysicsFrame* f, float dt, float now);
// Moves the player by dt seconds at clock now: a dead body falls and bounces, a living player
// jumps (from the ground only: a pending jump_request is cleared either way), accelerates, collides, lands, and its footstep and leg clocks run. A long dt runs in
// sub-steps of at most PLAYER_PHYSICS_MAX_STEP. Spectators and non-finite or negative dt do
// nothing. events (may be null) receives what happened.
// Note: map columns must not be write-locked by the caller.
void player_physics_step(PlayerBody* p, float dt, float now, PlayerPhysicsEvents* events);
// Stands a crouching player up if there is room (the result says how); clearing the crouch bit
// is left to the caller.
int player_physics_uncrouch(PlayerBody* p);
