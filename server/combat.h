// The server's combat rules on the records of game_players.h with the clock passed in: hits
// checked against what the server knows (bodies, teams, tools, reach, rate, aim) and their
// damage, grenades thrown, flown in the shared grenade steps and their blasts on the served map
// with the health they take, and the checks on block destroys (reach, tool, rate). The numbers
// of the guns and the spade are the rules table's (game_rules.h); what the health lost does
// (SetHP, deaths) is the rules' (rules.h). Packets go into the outbox.
#pragma once

#include "game_players.h"

// Added to every reach: the positions the server knows lag the players' own by a moment.
static const float COMBAT_POSITION_SLACK = 2.0f;
// Hits may come this much faster than the weapon fires (25 %).
static const double COMBAT_RATE_SLACK = 1.25;
// The most the direction to the victim may differ from the shooter's last look (radians),
// beyond this close distance (blocks), where any direction goes.
static const float COMBAT_AIM_ANGLE = 0.7854f;
static const float COMBAT_AIM_NEAR = 3.0f;

// Block destroys: reach from the player to the cell centre (gun, spade), with the same slack,
// and the rate.
static const float COMBAT_GUN_DESTROY_REACH = GAME_RULES_GUN_REACH + COMBAT_POSITION_SLACK;
static const float COMBAT_SPADE_DESTROY_REACH = GAME_RULES_SPADE_REACH + COMBAT_POSITION_SLACK;
static const double COMBAT_DESTROYS_PER_SECOND = 10.0;

// Grenades: the blast hurts within this distance, from COMBAT_GRENADE_DAMAGE at its centre
// down to 0 at the edge.
static const float COMBAT_GRENADE_RADIUS = 6.0f;
static const float COMBAT_GRENADE_DAMAGE = 120.0f;
enum { COMBAT_GRENADES_MAX = 256 };  // grenades in flight at once

// A grenade in flight (wire frame).
struct CombatGrenade {
    int used;
    int owner;           // the thrower; -1 once it has left
    int team;            // the thrower's team when it threw
    int steps;           // GRENADE_STEP moves left before its blast
    float position[3];
    float velocity[3];   // blocks per 1/32 second
};

// A grenade going off: whose, and where (wire frame).
struct CombatBlast {
    int owner;  // -1: the thrower has left
    int team;
    float position[3];
};

extern CombatGrenade combat_grenades[COMBAT_GRENADES_MAX];

// Forgets the grenades in flight.
void combat_reset();
// The player's grenades in flight still go off, owned by nobody.
void combat_player_left(int id);
// Fills the player's hit and destroy budgets (at each spawn).
void combat_spawned(int id, double now);
// Takes one unit from a budget that refills at rate per second up to burst; 1 when there was one.
int combat_take(double* tokens, double* clock, double now, double rate, double burst);
// Checks a hit by shooter on the packet's victim and part; 0 with a reason when it is refused.
int combat_check_hit(int shooter, int victim, int part, double now, const char** reason);
// Damage of an accepted hit: the gun's row of the rules table by part, or the spade's; 0 for a
// weapon or part outside them.
int combat_hit_damage(int weapon, int part);
// Checks a throw (grenade in hand, one left, finite values, room in flight); clamps fuse,
// position and velocity on success.
int combat_check_grenade(int id, PacketGrenade* g, const char** reason);
// The grenade is thrown: one fewer in hand, in flight for the grenade_fuse_steps of its fuse.
void combat_throw(int id, const PacketGrenade* g);
// Checks a destroy (action 1 or 2) at the wire cell: tool, reach, rate and layer.
int combat_check_destroy(int id, int action, int32_t x, int32_t y, int32_t z, double now, const char** reason);
// One GRENADE_STEP of the grenade in flight: with no steps left it leaves the flight and goes
// off where it is (1, with its blast); otherwise it moves one grenade_move and counts down (0).
// So a grenade makes exactly grenade_fuse_steps(fuse) moves, as on the clients.
int combat_grenade_step(CombatGrenade* g, CombatBlast* blast);
// The blast on the served map: the 3 x 3 x 3 cube around its cell (wrapped around the map's
// edges, as grenades fly) leaves the map with the detachment search, and everyone hears
// BlockAction 3; nothing when the cell is too far above or below the map.
void combat_blast_map(const CombatBlast* b, GameOutbox* out);
// Health the blast takes from the player: COMBAT_GRENADE_DAMAGE x (1 - d / COMBAT_GRENADE_RADIUS)
// for the nearer of the places the server believes it to be; 0 beyond the radius, for a player
// without a body and for the thrower's team mates (the thrower itself is hurt).
int combat_blast_damage(const CombatBlast* b, int id);
