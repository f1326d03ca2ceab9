// Player records: the fixed table of every player the client knows of, indexed by player id;
// their movement each frame with its sounds, and the body's pose with the hit test on its
// parts. Render coordinates: x, z horizontal, y up. Main thread only.
#pragma once

#include <cstdint>

#include "player_physics.h"

struct Ray;
struct kv6_model;
struct sound_record;

// A player as the client knows it: the body the shared physics moves, and what the client
// keeps to draw it, to simulate its shots and to show it in the HUD.
struct PlayerRecord : PlayerBody {
    char name[20];                // NUL-terminated
    uint8_t connected;            // record in use
    uint8_t weapon;               // WEAPON_*
    int score;
    uint8_t block_color[3];       // red, green, blue of the held block
    float smooth_orientation[3];  // smoothed look direction the body is drawn with
    float casing_pos[3];          // where spent casings appear (player_casing at a shot)
    float casing_dir[3];          // casing ejection direction, set with casing_pos
    float fire_time;              // last simulated shot (remote players)
    int ammo;                     // magazine count limiting simulated shots of remote players
    float spade_time;             // start of the last spade swing or dig
    uint8_t spade_pending;        // a spade action was started and its dig result is still due
    uint8_t spade_action;         // 0 none, 1 swing (primary), 2 dig (secondary)
    float item_use_time;          // last tool draw, block placement or grenade throw
    float lower_time;             // last time the gun was lowered (sprinting, reloading)
    float raise_time;             // start of the gun-raise animation
    uint8_t raising;              // gun-raise animation active
    float grenade_pin_time;       // when the grenade pin was pulled
};

extern PlayerRecord player_table[PLAYERS_MAX];

// Clears a record for (re)use: not connected, not alive, no motion or input, the gun in hand.
void player_reset(PlayerRecord* p);
// player_reset for all 256 records, scores included (at start-up and on a new map).
void player_reset_all();
// Whether the camera may follow this player: connected, and on the local player's team, or
// the local player is a spectator and this one is not.
bool player_can_follow(const PlayerRecord* p);
// Height of the eye above pos: 1.05 crouching, else 1.1.
float player_eye_height(const PlayerRecord* p);
// How far a dead body's camera target is raised: 0 alive, 1 dead.
float player_death_lift(const PlayerRecord* p);

// ---- movement ----

// Installs the player model test as the camera's hit-test hook and the players' positions as
// what their sounds follow, and resets every record.
void player_init();
// Whether the player is seen through its own eyes: the local player with the first-person
// camera (by id, and for a record that may be a scratch one outside the table).
bool player_is_local_view(int player_id);
bool player_record_is_local_view(const PlayerRecord* p);
// One movement step of the player with the frame time (shared physics), with its sounds:
// listener-relative for the local player in first person, else at the player. For the local
// player camera_eye_height follows the drawn position. Unconnected records stay as they are.
void player_move(PlayerRecord* p, float dt, int player_id);
// Stands the crouching player up when there is room (the crouch bit is the caller's); the
// local player's camera_eye_height rises with it. False under a low ceiling.
bool player_try_uncrouch(PlayerRecord* p);
// The sounds of a step's events, in playing order (footsteps last, one of four at random):
// jump or water jump, fall hurt or landing (in water), footstep or wading step. Returns the count.
int player_event_sounds(const PlayerPhysicsEvents& events, const sound_record* out[3]);
// Blends smooth toward the target direction for a frame of dt seconds (n = dt * 60:
// s * 0.7^n + t * 0.3^n per component).
void player_smooth_toward(float smooth[3], const float target[3], float dt);
// One frame: the local player moves (its eye height follows, and with the first-person camera
// the crouch starts), the other players' looks are smoothed and their bodies move.
void players_tick(float dt);

// ---- the body's pose and the hit test ----

// The directions a body is drawn with: full, the smoothed look normalised, and horizontal, its
// horizontal part over the full length. A smoothed look that has no length falls back to the
// orientation, then to +x.
struct PlayerFacing {
    float full[3];
    float horizontal[3];
};
PlayerFacing player_facing(const PlayerRecord* p);
// A triangle wave of period 1 through -1 (at 0) and 1 (at 0.5).
float player_wave(float t);
// Spade pitch and yaw in degrees for the swing and dig animations (0 when idle).
void player_spade_angles(const PlayerRecord* p, float* pitch, float* yaw);
// Pushes the current matrix and places a part at `at`, its +x axis along `facing`.
void player_push_facing(const float at[3], const float facing[3]);
// Height of the body above draw_pos (the head's and torso's origin): the local player's or another's.
float player_body_lift(bool local, bool crouch);

// The parts of a living body seen from outside, in the order the pose visits them (the legs twice).
enum {
    PLAYER_PART_HEAD = 0,
    PLAYER_PART_TORSO = 1,
    PLAYER_PART_LEG = 2,
    PLAYER_PART_ARMS = 3,
};
typedef void (*player_part_visit)(void* context, int part, kv6_model* model);
// Places each part of the player's living body in turn with the current matrix and calls
// visit with it (the arms hold the item). The current matrix is left as it was.
void player_pose(const PlayerRecord* p, int player_id, player_part_visit visit, void* context);
// The HIT_BIT_* bits of the body parts whose model boxes the ray meets; 0 for a dead player,
// a spectator and the local player seen through its own eyes. The player is a table record.
int player_hit_test(const PlayerRecord* p, const Ray* ray);
