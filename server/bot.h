// The server's bots: players without a connection that fill the teams up to a number. Each one
// takes a player slot and joins through the game's own join, and from then on sends the packets
// a client sends about itself (position, orientation, input keys, tools, weapon input, hits,
// reloads, block actions, grenades) through game_handle_packet, so that the server checks
// them like anyone's and every client sees them as players. Their bodies are the server's
// bodies, moved with the shared physics at the rules' tick. They walk paths of bot_path.h
// toward the goal of the mode, fight the enemies they see, dig when stuck, and leave to make
// room for people.
#pragma once

#include <cstddef>

#include "game_players.h"

enum { BOT_SKILLS = 4 };

// What a skill changes.
struct BotSkill {
    double reaction;   // seconds from first seeing an enemy to the first shot
    float aim_error;   // radians, the spread of the aim point around the target
    float turn_rate;   // radians per second
};
extern const BotSkill bot_skills[BOT_SKILLS];

// Sight: the distance of the fog, within which an enemy can be seen (blocks).
static const float BOT_SIGHT = 128.0f;
// A bot whose body made no progress this long tries to jump, then digs, then plans anew.
static const double BOT_STUCK_JUMP = 1.0;
static const double BOT_STUCK_DIG = 2.0;
static const double BOT_STUCK_REPLAN = 4.0;
// Digging or building toward one node counts as progress this long (a pillar also rises).
static const double BOT_BUSY_SECONDS = 4.0;
// Nodes one plan may expand, and plans per tick for all bots together.
enum { BOT_PLAN_NODES = 60000, BOT_PLANS_PER_TICK = 2 };
// Bots think at the rules' physics rate.
static const double BOT_TICK = 1.0 / 30.0;

// How the bots run, from the command line.
struct BotSettings {
    int count = 0;   // bots kept in the game, fewer by the people connected
    int skill = 1;   // 0..3
};
extern BotSettings bot_settings;

// Forgets every bot (their slots must be free: call after game_init).
void bot_reset();
// 1 when the player id is a bot.
int bot_is_bot(int id);
// Bots in the game.
int bot_count();
// Frees one bot's slot (the one of the larger team) when every slot is taken: a person joins.
void bot_make_room(GameOutbox* out);
// One tick at clock now: bots join or leave to keep the number, each living bot looks, aims,
// shoots and walks, sending its packets through the game; the dead wait for their respawn.
void bot_update(double now, GameOutbox* out);
// The bot's path (empty while it has none) and the world_map_loads() of the map it was planned on.
struct BotPath;
int bot_path_of(int id, const BotPath** path);
// One line about what the bot is doing (goal, path, keys), for logs.
void bot_describe(int id, char* text, size_t size);
// Packets of bots that the game refused since bot_reset, and the last reason.
extern int bot_refused;
// Plans made and plans that found no path since bot_reset.
extern int bot_plans, bot_plan_failures;
extern const char* bot_refused_reason;
