// The server's game rules on the player records and the game state of game_players.h, with
// the clock passed in: spawns with the per-player reset, damage and deaths and timed respawns,
// team and weapon changes, capture the flag (pickup, drop, capture, return), territorial
// control (progress and capture), restock at the own base or territory, falls, and the end of
// a round with the new round on the same map. The clock moves the bodies and the grenades of
// combat.h in the same fixed steps. Every packet goes into the outbox, as in game_players.h.
#pragma once

#include "game_players.h"
#include "grenade_physics.h"

enum {
    RULES_KILL_WEAPON = 0,
    RULES_KILL_HEADSHOT = 1,
    RULES_KILL_SPADE = 2,
    RULES_KILL_GRENADE = 3,
    RULES_KILL_FALL = 4,
    RULES_KILL_TEAM_CHANGE = 5,
    RULES_KILL_WEAPON_CHANGE = 6,
};

// Horizontal reach (blocks) at which a player touches an intel, and at which a carrier
// touches its own base; vertical reach between the player's feet and the objective.
static const float RULES_INTEL_REACH = 1.5f;
static const float RULES_BASE_REACH = 3.0f;
static const float RULES_VERTICAL_REACH = 3.0f;
// A player stands in a territory within this distance of it (the client shows the capture
// bar within the same distance).
static const float RULES_TERRITORY_RADIUS = 20.0f;
// Progress per second is rate x this: rate 1 captures in 20 seconds, as the client draws it.
static const double RULES_PROGRESS_PER_RATE = 0.05;
// Restock: within this many blocks of the own base or territory, at most once per interval.
static const float RULES_RESTOCK_REACH = 3.0f;
static const double RULES_RESTOCK_INTERVAL = 15.0;
// From the winning capture to the new round (the client shows the winner for 5 seconds).
static const double RULES_ROUND_END_PAUSE = 5.0;
// The server moves the bodies and the grenades in steps of this: the grenades' shared step (as
// a client at 30 frames per second), so that a grenade makes the moves its fuse gives it.
static const double RULES_PHYSICS_STEP = GRENADE_STEP;
// Health lost per unit of landing speed above the fall-hurt speed (blocks per 1/32 s): a fall
// of about 15 blocks costs 40, one of 30 blocks kills.
static const float RULES_FALL_DAMAGE = 450.0f;
// Points for a capture to the capturer.
enum { RULES_CAPTURE_SCORE = 10 };

// Capture state of one territory.
struct RulesTerritory {
    int capturing;    // team gaining (or, while the rate is negative, losing) progress; -1 none
    int rate;         // -1, 0 or 1, as last sent in PacketProgressBar
    double progress;  // 0..1 toward the capturing team
};

extern RulesTerritory rules_territories[PROTOCOL_MAX_TERRITORIES];
// Time the round ended (its new round starts RULES_ROUND_END_PAUSE later); 0 while it runs.
extern double rules_round_over_at;

// Forgets the round: no captures running, no round end, intel homes from game_state.
void rules_reset();
// (Re)creates the joined player: full health, blocks, grenades and ammunition, the gun in hand,
// no intel, a spawn on its team's side; PacketCreatePlayer to everyone. A spectator gets its
// CreatePlayer too but no body (alive stays 0).
void rules_spawn(int id, double now, GameOutbox* out);
// Health lost by damage of any kind (nothing for a player without a body or damage of 0 or
// less): SetHP of hp_type (0 a fall, 1 a weapon) with the source to the victim, or its death of
// kill_type by the attacker.
void rules_damage(int victim, int attacker, int damage, int hp_type, int kill_type, const float source[3],
                  double now, GameOutbox* out);
// The victim dies (no effect when it has no body): its intel drops, everyone hears
// PacketKillAction with the respawn seconds, the killer scores 1 unless it is the victim, and
// its CreatePlayer is due after exactly those seconds. 1 when the victim died.
int rules_kill(int victim, int killer, int kill_type, double now, GameOutbox* out);
// A player asks for another team (TEAM_1, TEAM_2 or TEAM_SPECTATOR): with a body it dies with
// kill type 5 and respawns on the new side; a spectator joining a team spawns at once, a
// player going to watch becomes a spectator at once. The same team changes nothing.
void rules_change_team(int id, int team, double now, GameOutbox* out);
// A player asks for another gun: with a body it dies with kill type 6 and respawns with it;
// otherwise the gun is kept for its next spawn.
void rules_change_weapon(int id, int weapon, double now, GameOutbox* out);
// The intel the player carries falls where it stands (PacketIntelDrop to everyone).
void rules_drop_intel(int id, GameOutbox* out);
// The player's position changed from `from` to its current one: intel pickup along the way,
// capture and return at the end, restock.
void rules_player_moved(int id, const float from[3], double now, GameOutbox* out);
// The body follows the player's reported position, look and keys (a jump key asks for a jump).
void rules_body_moved(int id);
void rules_body_keys(int id);
// Health a landing at this speed costs (0 up to the fall-hurt speed).
int rules_fall_damage(float landing_speed);
// Runs the clock to now: in each RULES_PHYSICS_STEP the bodies move and their hard landings hurt
// (SetHP type 0 to the player, kill type 4 when it dies), then the grenades in flight step and
// those that go off blast the map and hurt the players around (SetHP type 1, kill type 3);
// respawns that are due, territory progress and captures, restocks, and the new round once the
// pause after a win is over (out->new_round is then set).
void rules_update(double now, GameOutbox* out);
// Packets a late joiner needs beyond the state and the existing players: the captures in
// progress, to it alone.
void rules_send_progress(int id, GameOutbox* out);
// 1 when the player (wire position, standing) is within `reach` horizontally and
// RULES_VERTICAL_REACH vertically of the objective point (on the ground, wire position).
int rules_touches(const float position[3], const float point[3], float reach);
