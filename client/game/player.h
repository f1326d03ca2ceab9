// Player records: the fixed table of every player the client knows of, indexed by player id,
// and the local player's inventory. Render coordinates: x, z horizontal, y up.
// Main thread only.
#pragma once

#include <cstdint>

#include "local.h"
#include "player_physics.h"

struct Ray;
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
    float casing_pos[3];          // where spent casings appear, set when the player is drawn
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

// ---- movement (player.cpp) ----

// Installs the player model test as the camera's hit-test hook and resets every record.
void player_init();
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

// ---- drawing and the model test (player.cpp) ----

// Draws the player when draw is set; with a ray, returns the HIT_BIT_* bits of the body parts
// whose model boxes the ray meets (0 for dead players and spectators).
// Note: model_matrix must be current; it is left as it was.
int player_render(PlayerRecord* p, int player_id, const Ray* ray, int draw);
// Feet of another player standing still: the height of the soles relative to its draw_pos
// (negative) and the horizontal distance from its vertical axis they reach at most.
void player_standing_feet(float* bottom, float* radius);
// Spade pitch and yaw in degrees for the swing and dig animations (0 when idle).
void player_spade_angles(const PlayerRecord* p, float* pitch, float* yaw);
// First-person held-item offset of the local player (zero for others and while the item rises).
void player_view_offsets(const PlayerRecord* p, float out[3]);
// The per-frame pass over the other players: smoothing, movement, frustum culling, drawing
// and the crosshair pick (camera_looked_at_*).
void players_update_and_draw(float dt);
// The local player's own view: the held item in first person at camera_eye_height.
void player_render_own_view();
