// Player records: the fixed table of every player the client knows of, indexed by player id,
// and the local player's inventory. Render coordinates: x, z horizontal, y up.
// Main thread only.
#pragma once

#include <cstdint>

#include "player_physics.h"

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
