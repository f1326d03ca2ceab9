// The game's rules as numbers, one table for the client, the server, the bots and the load
// client: a row per gun, the reaches and timings of the spade and of building, what a player
// holds at a spawn, the reload arithmetic, and the one set of names for teams, tools, guns and
// body parts. Plain data.
#pragma once

// Teams as the player records keep them. The wire's team byte is signed: the spectator
// travels as -1, the same byte as 255.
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
static const int WEAPON_COUNT = 3;

enum {
    TOOL_SPADE = 0,
    TOOL_BLOCK = 1,
    TOOL_GUN = 2,
    TOOL_GRENADE = 3,
};

// Body parts as hit packets carry them; PART_MELEE is the kind of a spade hit.
enum {
    PART_TORSO = 0,
    PART_HEAD = 1,
    PART_ARMS = 2,
    PART_LEGS = 3,
    PART_MELEE = 4,
};

struct GunRules {
    const char* name;     // as the kill feed and the menus name it
    float delay;          // seconds between shots
    int magazine;         // cartridges in a full magazine
    int reserve;          // cartridges in reserve at a spawn
    int pellets;          // per shot
    float spread;         // of each pellet, before aiming and crouching narrow it
    int block_damage;     // per pellet, of 100 that break a block
    int body_damage[4];   // per pellet, by part: torso, head, arms, legs
    float reload_time;    // a whole reload, or one shell where reload_by_shell is set
    int reload_by_shell;  // the reload loads one shell per reload_time and a shot stops it
};

// Rifle, SMG and shotgun, indexed by WEAPON_*.
extern const GunRules game_rules_guns[WEAPON_COUNT];

// Hits reach this far horizontally: guns and the spade.
static const float GAME_RULES_GUN_REACH = 128.0f;
static const float GAME_RULES_SPADE_REACH = 4.0f;
// A block may be built within this distance of the eye, at most once per GAME_RULES_BUILD_DELAY.
static const float GAME_RULES_BUILD_REACH = 5.0f;
static const float GAME_RULES_BUILD_DELAY = 0.5f;
// The spade: a swing (primary button) and a dig (secondary) take these times; a swing hurts a
// player and damages a block by these amounts.
static const float GAME_RULES_SPADE_SWING_TIME = 0.2f;
static const float GAME_RULES_SPADE_DIG_TIME = 1.0f;
static const int GAME_RULES_SPADE_DAMAGE = 50;
static const int GAME_RULES_SPADE_BLOCK_DAMAGE = 50;

// What a player holds at a spawn and a restock; a block broken with the spade gives one back,
// up to the full count.
static const int GAME_RULES_FULL_HEALTH = 100;
static const int GAME_RULES_FULL_BLOCKS = 50;
static const int GAME_RULES_FULL_GRENADES = 3;

// True for WEAPON_RIFLE, WEAPON_SMG and WEAPON_SHOTGUN.
bool game_rules_gun_valid(int weapon);
// The gun's row; a weapon outside the table counts as the rifle.
const GunRules& game_rules_gun(int weapon);
// Cartridges a reload moves from the reserve into the magazine: never more than the reserve
// holds, nor past a full magazine (0 when nothing would move).
int game_rules_reload_amount(int weapon, int ammo, int reserve);
