// Player records: the fixed table of every player the client knows of, indexed by player id,
// and the local player's inventory. Render coordinates: x, z horizontal, y up.
// Main thread only.
#pragma once

#include <cstdint>

static const int PLAYERS_MAX = 256;

enum {
    TEAM_1 = 0,
    TEAM_2 = 1,
    TEAM_SPECTATOR = 255,
};

enum {
    WEAPON_RIFLE = 0,
    WEAPON_SMG = 1,
    WEAPON_SHOTGUN = 2,
};

enum {
    TOOL_SPADE = 0,
    TOOL_BLOCK = 1,
    TOOL_GUN = 2,
    TOOL_GRENADE = 3,
};

// Bits of PlayerRecord.input_keys.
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

// Bits of PlayerRecord.input_buttons.
enum {
    BUTTON_PRIMARY = 1 << 0,
    BUTTON_SECONDARY = 1 << 1,
};

struct PlayerRecord {
    char name[20];                // NUL-terminated
    float pos[3];                 // position; the eye is player_eye_height above it
    float orientation[3];         // unit look direction
    float smooth_orientation[3];  // smoothed look direction the body is drawn with
    float casing_pos[3];          // where spent casings appear, set when the player is drawn
    float casing_dir[3];          // casing ejection direction, set with casing_pos
    float fire_time;              // last simulated shot (remote players)
    int ammo;                     // magazine count limiting simulated shots of remote players
    float spade_time;             // start of the last spade swing or dig
    uint8_t spade_pending;        // a spade action was started and its dig result is still due
    uint8_t spade_action;         // 0 none, 1 swing (primary), 2 dig (secondary)
    int score;
    uint8_t team;                 // TEAM_1, TEAM_2 or TEAM_SPECTATOR
    uint8_t weapon;               // WEAPON_*
    uint8_t held_tool;            // TOOL_*
    uint8_t alive;
    uint8_t connected;            // record in use
    float item_use_time;          // last tool draw, block placement or grenade throw
    float lower_time;             // last time the gun was lowered (sprinting, reloading)
    float raise_time;             // start of the gun-raise animation
    uint8_t raising;              // gun-raise animation active
    uint8_t block_color[3];       // red, green, blue of the held block
    uint8_t input_keys;           // INPUT_* bits
    uint8_t input_buttons;        // BUTTON_* bits
    float grenade_pin_time;       // when the grenade pin was pulled
    uint8_t jump_request;         // a jump is pending
    uint8_t airborne;             // not standing on ground
    uint8_t wading;               // standing in the water layer
    float climb_time;             // last automatic step-up
    float velocity[3];            // blocks per 1/32 second
    float draw_pos[3];            // pos after collision with the step-up smoothing; drawing, eye, hit tests
    float footstep_time;          // last footstep sound
    float leg_time;               // last leg-swing phase change
    uint8_t leg_phase;            // toggles every leg-swing period
};

extern PlayerRecord player_table[PLAYERS_MAX];
extern uint8_t local_player_id;  // selects the local player's record

// The local player's inventory.
extern int local_health;     // 100 at spawn
extern int local_blocks;     // 0..50, 50 at spawn
extern int local_grenades;   // 3 at spawn
extern int local_last_tool;  // TOOL_* the last-tool key returns to

// Whether the camera may follow this player: connected, and on the local player's team, or
// the local player is a spectator and this one is not.
// Clears a record for (re)use: not connected, not alive, no motion or input, the gun in hand.
void player_reset(PlayerRecord* p);
// player_reset for all 256 records, scores included (at start-up and on a new map).
void player_reset_all();
bool player_can_follow(const PlayerRecord* p);
// Height of the eye above pos: 1.05 crouching, else 1.1.
float player_eye_height(const PlayerRecord* p);
// How far a dead body's camera target is raised: 0 alive, 1 dead.
float player_death_lift(const PlayerRecord* p);
