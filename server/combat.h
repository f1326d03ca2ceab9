// The server's combat rules on the records of game.h with the clock passed in: hits checked
// against what the server knows (bodies, teams, tools, reach, rate, aim) and their damage,
// grenades thrown, flown with the shared grenade physics and their blasts on the served map,
// and the checks on block destroys (reach, tool, rate). Packets go into the outbox.
#pragma once

#include "game.h"

// Hit parts as PacketHit sends them.
enum { COMBAT_TORSO = 0, COMBAT_HEAD = 1, COMBAT_ARMS = 2, COMBAT_LEGS = 3, COMBAT_MELEE = 4 };

// Damage of one hit (one pellet for the shotgun) by gun and part (torso, head, arms, legs).
extern const int combat_gun_damage[GAME_WEAPON_COUNT][4];
static const int COMBAT_SPADE_DAMAGE = 50;

// Reach between the shooter and its victim, horizontally (blocks).
static const float COMBAT_GUN_REACH = 128.0f;
static const float COMBAT_SPADE_REACH = 4.0f;
// Added to every reach: the positions the server knows lag the players' own by a moment.
static const float COMBAT_POSITION_SLACK = 2.0f;
// Hits may come this much faster than the weapon fires (25 %).
static const double COMBAT_RATE_SLACK = 1.25;
// The spade swings at most this often (seconds).
static const double COMBAT_SPADE_DELAY = 0.2;
// The most the direction to the victim may differ from the shooter's last look (radians),
// beyond this close distance (blocks), where any direction goes.
static const float COMBAT_AIM_ANGLE = 0.7854f;
static const float COMBAT_AIM_NEAR = 3.0f;

// Block destroys: reach from the player to the cell centre (gun, spade) and the rate.
static const float COMBAT_GUN_DESTROY_REACH = 130.0f;
static const float COMBAT_SPADE_DESTROY_REACH = 6.0f;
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
    double explode_at;   // clock time of the blast
    float position[3];
    float velocity[3];   // blocks per 1/32 second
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
// Damage of an accepted hit: the gun table or the spade.
int combat_hit_damage(int weapon, int part);
// Applies an accepted hit: SetHP type 1 (with the shooter's position) to the victim, or its
// death (kill type 1 for the head, 2 for the spade, 0 otherwise).
void combat_apply_hit(int shooter, int victim, int part, double now, GameOutbox* out);
// Health lost by damage of any kind; SetHP of hp_type with the source to the victim, or
// its death of kill_type by the attacker.
void combat_damage(int victim, int attacker, int damage, int hp_type, int kill_type, const float source[3],
                   double now, GameOutbox* out);
// Checks a throw (grenade in hand, one left, finite values, room in flight); clamps fuse,
// position and velocity on success.
int combat_check_grenade(int id, PacketGrenade* g, const char** reason);
// The grenade is thrown: one fewer in hand, in flight until its fuse runs out.
void combat_throw(int id, const PacketGrenade* g, double now);
// Checks a destroy (action 1 or 2) at the wire cell: tool, reach, rate and layer.
int combat_check_destroy(int id, int action, int32_t x, int32_t y, int32_t z, double now, const char** reason);
// One step of dt seconds for the grenades in flight, at clock now: each one whose fuse ran out
// blasts the 3 x 3 x 3 cube around it from the served map (with the detachment
// search), BlockAction 3 to everyone, and hurts the players around it (kill type 3).
void combat_update(double dt, double now, GameOutbox* out);
// The blast of a grenade by owner at the wire position.
void combat_blast(int owner, int team, const float position[3], double now, GameOutbox* out);
