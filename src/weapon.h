// The three guns: their table, the local player's magazine, reserve and reload state.
// Main thread only.
#pragma once

#include <cstdint>

static const int WEAPON_COUNT = 3;

// Per-weapon figures, indexed by WEAPON_* (check the index with weapon_valid first).
extern const float weapon_delay[WEAPON_COUNT];         // seconds between shots
extern const int weapon_magazine[WEAPON_COUNT];        // cartridges in a full magazine
extern const int weapon_reserve_full[WEAPON_COUNT];    // cartridges in reserve at spawn
extern const int weapon_pellets[WEAPON_COUNT];         // pellets per shot
extern const int weapon_block_damage[WEAPON_COUNT];    // block damage per pellet
extern const float weapon_spread[WEAPON_COUNT];
extern const float weapon_kick[WEAPON_COUNT];          // first-person kick of the held gun
extern const float weapon_recoil_vertical[WEAPON_COUNT];
extern const float weapon_recoil_horizontal[WEAPON_COUNT];

// The local player's weapon state.
extern uint8_t local_ammo;     // magazine
extern uint8_t local_reserve;  // reserve
extern int weapon_reloading;
extern float weapon_reload_start;
extern float weapon_last_shot;

// True for WEAPON_RIFLE, WEAPON_SMG and WEAPON_SHOTGUN.
bool weapon_valid(int weapon);
// The local player's weapon as an index into the tables (a value outside them counts as the rifle).
int weapon_local();
// Full magazine and reserve of the local weapon, no reload running (spawn, weapon change).
void weapon_reset();
// Cartridges a reload would move now: max(0, min(magazine, reserve, magazine - ammo)).
int weapon_reload_amount();
