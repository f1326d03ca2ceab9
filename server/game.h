// The players and the game state of the server, and what it does with each packet a player
// sends: a table with one row per packet id (reader, check, effect), joins, positions and
// orientations kept for the world updates, relays of input, tools, colours, grenades, reloads
// and chat, and the block changes applied to the server's map with each player's block count.
// Works on plain data and a clock passed in: every packet it wants sent goes into an outbox
// that the session layer delivers, so that it runs without sockets. The game rules (deaths,
// respawns, objectives, restock, rounds, falls) are in rules.h, hits, grenades and the checks
// on destroys in combat.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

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

// What a player holds at each spawn and restock.
enum {
    GAME_FULL_HEALTH = 100,
    GAME_FULL_BLOCKS = 50,
    GAME_FULL_GRENADES = 3,
};

// Block colour of a freshly created player, as the client sets it (each of blue, green, red).
enum { GAME_START_GREY = 111 };

enum { GAME_TOOL_SPADE = 0, GAME_TOOL_BLOCK = 1, GAME_TOOL_GUN = 2, GAME_TOOL_GRENADE = 3 };
enum { GAME_WEAPON_COUNT = 3 };
// Magazine and reserve of each gun at spawn (rifle, SMG, shotgun), as the client fills them.
extern const uint8_t game_weapon_magazine[GAME_WEAPON_COUNT];
extern const uint8_t game_weapon_reserve[GAME_WEAPON_COUNT];

struct GamePlayer {
    int connected;   // the slot belongs to a connection
    int ready;       // has the game state (its map download finished)
    int joined;      // has picked a team and been created
    int alive;       // has a body in the game (spectators never do)
    int version;     // protocol version of its connection
    int8_t team;     // 0, 1, or PROTOCOL_TEAM_SPECTATOR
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

// Resets the players and sets up teams and objectives for the map now in the store.
// mode is PROTOCOL_GAMEMODE_CTF or _TC; seed drives the spawn choices.
void game_init(int mode, int max_players, uint32_t seed);
// Sets up teams and objectives for a round on the map now in the store (scores 0, intels at
// home, territories to their first owners).
void game_setup_state(int mode);
// Takes the lowest free player id for a new connection; -1 when every slot is taken.
int game_player_add(int version);
// Frees the slot; the intel it carried is dropped where it stood; the others hear
// PacketPlayerLeft if the player had joined.
void game_player_remove(int id, GameOutbox* out);
// The player's map is in place: queues its game state and a PacketExistingPlayer for every
// player in the game, to it alone, and lets it join.
void game_player_ready(int id, GameOutbox* out);
// Handles one packet from the player (identifier first) at time now (seconds). 1 when it was
// valid; 0 when it was dropped, with a short reason for the log (GAME_REASON_UNKNOWN for an id
// the server does not take from players).
int game_handle_packet(int id, const uint8_t* data, size_t length, double now, GameOutbox* out,
                       const char** reason);
extern const char* const GAME_REASON_UNKNOWN;
// Where the player is now (wire): its body as the server moves it while it lives, else its last
// reported position.
void game_body_position(const GamePlayer* p, float out[3]);
// Writes a whole PacketWorldUpdate (identifier first) about the joined players, at the
// positions of game_body_position: the 24-byte
// form (entry i for player i, up to the highest joined id) or the 25-byte form. 0 when nobody
// has joined, and nothing is written.
int game_world_update(int long_form, ProtocolWriter* w);
// Queues to the player `to` a PacketSetColor with the block colour player `id` has now.
void game_send_color(int id, int to, GameOutbox* out);
// 1 when a log line caused by the player's packets (chat, versions, team changes) may be
// written now: 5 per 10 seconds per player, as for its refused packets; a window that held
// lines back is reported when the next one starts.
int game_log_allowed(int id, double now);
// Players holding a slot.
int game_players_current();
// A spawn on the team's side (wire position).
void game_spawn_position(int team, float out[3]);
// The name a joining player gets: control characters removed, cut to 15 characters, "Player"
// when empty, and a number added when another player already has it.
void game_unique_name(const char* wanted, int id, char out[GAME_NAME_SIZE]);
// 1 when a player's block action or line may touch the block cell (wire coordinates): inside
// the map and above the bottom layer.
int game_block_cell_allowed(int32_t x, int32_t y, int32_t z);

// ---- Outbox helpers for the rules ----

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
