// The three guns: their table, the local player's magazine, reserve and reload state.
// Main thread only.
#pragma once

#include <cstdint>

#include "game_rules.h"

// How each gun feels in the hand, indexed by WEAPON_* (its rules are game_rules_guns).
extern const float weapon_kick[WEAPON_COUNT];  // first-person kick of the held gun
extern const float weapon_recoil_vertical[WEAPON_COUNT];
extern const float weapon_recoil_horizontal[WEAPON_COUNT];

// The local player's reload and shots (its magazine and reserve are local.h's).
extern int weapon_reloading;
extern float weapon_reload_start;
extern float weapon_last_shot;

struct PlayerRecord;

// The local player's weapon as an index into the tables (a value outside them counts as the rifle).
int weapon_local();
// Full magazine and reserve of the local weapon, no reload running (spawn, weapon change).
void weapon_reset();
// Cartridges a reload of the local gun would move now (game_rules_reload_amount).
int weapon_reload_amount();

// Starts a reload (the reload key): nothing while one runs or when no cartridge would move;
// otherwise the reload sound and WeaponReload with the counts before it.
void weapon_reload();
// A running shotgun reload stops at once and the gun may fire at once (primary click).
void weapon_reload_interrupt();
// The reload key: weapon_reload with the first-person camera and the gun held.
void weapon_reload_key();
// The primary press with the first-person camera and the gun held: stops a shotgun reload;
// with an empty magazine the empty click and the "RELOAD" flash.
void weapon_primary_press();
// The secondary press with the gun held: aiming on or off (off while the gun is raised).
void weapon_aim_press();
// Per frame with the first-person camera: reload progress, then the fire gate.
void weapon_update();
// One local shot: every pellet traced, blocks damaged, hits sent, tracers, recoil, sound.
void weapon_fire();
// Adds the weapon's random spread (aiming and crouching narrow it) to the direction d.
void weapon_apply_spread(const PlayerRecord* p, float d[3]);
// d := d * 8 + the shooter's velocity (blocks per 1/32 s).
void tracer_velocity(float d[3], const PlayerRecord* shooter);
// The spade swing and dig of any player; the local one damages and sends.
void spade_update(PlayerRecord* p, int id);
// The look of a remote player's shot from the button state the server reports: one pellet
// per weapon delay, effects only, nothing sent.
void remote_fire_update(PlayerRecord* p, int id);
// First-person kick of the held gun on z: -kick * (delay - elapsed) / delay right after a
// shot, 0 once the delay has passed or with an empty magazine.
float weapon_view_kick(float now);

// Camera change of one shot's recoil (radians): yaw to add, pitch to subtract. ms is the
// clock in milliseconds; moving, aiming, airborne and crouching scale it.
void weapon_recoil(int weapon, int64_t ms, float orientation_y, bool moving, bool aiming, bool airborne,
                   bool crouching, float* yaw, float* pitch);
// Whether a destroy of the cell may be sent now: not while one sent less than
// WEAPON_DESTROY_WAIT seconds ago waits for the server's answer. Records the send.
bool weapon_destroy_allowed(int x, int y, int z, float now);
// Forgets every destroy sent (a new map).
void weapon_destroy_forget();
// A new map: no reload runs, no destroy awaits its echo, no player's shot or spade action
// is under way.
void weapon_map_start();
// One frame: the spade swing and dig of every player, the shots of the others.
void weapon_tick(float dt);
static const float WEAPON_DESTROY_WAIT = 1.0f;
