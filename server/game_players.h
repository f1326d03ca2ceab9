// The records every part of the server's game works on: the players' table with what belongs to
// a slot (taking one, spawn positions, unique names, the limit on the log lines a player's
// packets cause, where its body is), the game state every player receives, the settings of the
// rules, and the outbox that every packet the game wants sent goes into, for the session layer
// to deliver. Plain data and a clock passed in, no sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game_rules.h"
#include "player_physics.h"
#include "protocol.h"

enum {
    GAME_TO_ALL = 0,     // every player who has the game state
    GAME_TO_OTHERS = 1,  // all of those but `player`
    GAME_TO_PLAYER = 2,  // `player` alone, whatever its state
    GAME_TO_TEAM = 3,    // the players of `team` who have joined
    GAME_TO_DOWNLOADS = 4,  // only the players still downloading the map (a map change for them)
};

// One packet to send: identifier and payload.
struct GameMessage {
    int target;      // GAME_TO_*
    int player;      // the one left out (GAME_TO_OTHERS) or the recipient (GAME_TO_PLAYER)
    int team;        // GAME_TO_TEAM
    int map_change;  // a block change: players still downloading the map get it afterwards
    std::vector<uint8_t> bytes;
};

struct GameOutbox {
    std::vector<GameMessage> messages;
    // A new round began after these messages: every player downloads the map again and gets
    // the new game state.
    int new_round = 0;
};

enum { GAME_NAME_SIZE = 16 };  // names are cut to 15 characters, as the client keeps them

// Block colour of a freshly created player, as the client sets it (each of blue, green, red).
enum { GAME_START_GREY = 111 };

struct GamePlayer {
    int connected;   // the slot belongs to a connection
    int ready;       // has the game state (its map download finished)
    int joined;      // has picked a team and been created
    int alive;       // has a body in the game (spectators never do)
    int version;     // protocol version of its connection
    uint8_t team;    // TEAM_1, TEAM_2 or TEAM_SPECTATOR (the wire's signed byte, read as unsigned)
    uint8_t weapon;
    uint8_t tool;
    uint32_t score;
    uint8_t blue, green, red;
    uint8_t input_keys;
    uint8_t buttons;
    char name[GAME_NAME_SIZE];
    float position[3];     // wire coordinates
    float orientation[3];  // wire direction
    // Reset at every spawn.
    int health;
    int blocks;
    int grenades;
    int ammo, reserve;     // of the current weapon, as the server counts them
    int intel;             // team index (0, 1) of the intel carried; -1 none
    int respawning;        // dead, with its CreatePlayer due at respawn_at
    double respawn_at;
    double restock_at;     // no restock before then
    // Budgets of hits and of block destroys (see combat_take).
    double hit_tokens, hit_clock;
    double destroy_tokens, destroy_clock;
    // The body the server moves with the shared physics between the client's position
    // reports (render coordinates), to see its falls land.
    PlayerBody body;
};

// Settings of the rules, from the command line; read at game_init and while playing.
struct GameSettings {
    int respawn_seconds = 5;  // 0..255: from a death to the CreatePlayer
    int capture_limit = 10;   // 1..255 intel captures win a round
};

extern GamePlayer game_players[PROTOCOL_MAX_PLAYERS];
// The game state every player receives, with its own id filled in; kept current (scores,
// intel holders and positions, territory owners) for late joiners.
extern PacketStateData game_state;
extern int game_max_players;
extern GameSettings game_settings;

// Frees every slot, sets how many a game has (1..PROTOCOL_MAX_PLAYERS) and seeds the spawn
// choices.
void game_players_reset(int max_players, uint32_t seed);
// Sets up teams and objectives for a round on the map now in the store (scores 0, intels at
// home, territories to their first owners). mode is PROTOCOL_GAMEMODE_CTF or _TC.
void game_setup_state(int mode);
// Takes the lowest free player id for a new connection: a spectator with the gun in hand and
// the grey block colour; -1 when every slot is taken.
int game_player_add(int version);
// Players holding a slot.
int game_players_current();
// 1 when a log line caused by the player's packets (chat, versions, team changes) may be
// written now: 5 per 10 seconds per player, as for its refused packets; a window that held
// lines back is reported when the next one starts.
int game_log_allowed(int id, double now);
// A spawn on the team's side (wire position).
void game_spawn_position(int team, float out[3]);
// The name a joining player gets: control characters removed, cut to 15 characters, "Player"
// when empty, and a number added when another player already has it.
void game_unique_name(const char* wanted, int id, char out[GAME_NAME_SIZE]);
// Where the player is now (wire): its body as the server moves it while it lives, else its last
// reported position.
void game_body_position(const GamePlayer* p, float out[3]);

// ---- The outbox ----

// A message with no bytes yet, appended to the outbox.
GameMessage* game_message(GameOutbox* out, int target, int player);
// Appends identifier and payload built with the record's writer.
template <typename T>
GameMessage* game_send(GameOutbox* out, int target, int player, int id, int (*writer)(ProtocolWriter*, const T*),
                       const T& packet) {
    GameMessage* m = game_message(out, target, player);
    m->bytes = protocol_packet(id, writer, packet);
    return m;
}
