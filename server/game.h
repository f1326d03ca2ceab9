// What the server does with each packet a player sends: a table with one row per packet id
// (reader, check, effect), joins, positions and orientations kept for the world updates, relays
// of input, tools, colours, grenades, reloads and chat, and the block changes applied to the
// server's map with each player's block count; the players' arrival (their game state) and
// departure, and the world updates' contents. Works on the records of game_players.h and a
// clock passed in: every packet it wants sent goes into an outbox that the session layer
// delivers, so that it runs without sockets. The game rules (deaths, respawns, objectives,
// restock, rounds, falls) are in rules.h, hits, grenades and the checks on destroys in combat.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game_players.h"

// Resets the players and sets up teams and objectives for the map now in the store.
// mode is PROTOCOL_GAMEMODE_CTF or _TC; seed drives the spawn choices.
void game_init(int mode, int max_players, uint32_t seed);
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
// Writes a whole PacketWorldUpdate (identifier first) about the joined players, at the
// positions of game_body_position: the 24-byte
// form (entry i for player i, up to the highest joined id) or the 25-byte form. 0 when nobody
// has joined, and nothing is written.
int game_world_update(int long_form, ProtocolWriter* w);
// Queues to the player `to` a PacketSetColor with the block colour player `id` has now.
void game_send_color(int id, int to, GameOutbox* out);
// 1 when a player's block action or line may touch the block cell (wire coordinates): inside
// the map and above the bottom layer.
int game_block_cell_allowed(int32_t x, int32_t y, int32_t z);
