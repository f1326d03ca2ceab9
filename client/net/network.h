// The connection to a game server: tbk:// addresses, connecting with protocol 3 then 4,
// the per-frame receive loop and its handlers, the periodic sends, traffic statistics and
// the map download with its cache. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol.h"

struct _ENetHost;
struct _ENetPeer;

static const int NETWORK_DEFAULT_PORT = 32887;
static const int NETWORK_STATS_SIZE = 40;
// A VXL map holds at most 64 colours and 33 span headers of four bytes per column; nothing a
// server sends about a map may be larger than that (plus room for zlib's framing).
static const size_t NETWORK_MAP_MAX_BYTES = 512u * 512u * (64u + 33u) * 4u;
static const size_t NETWORK_MAP_MAX_DOWNLOAD = NETWORK_MAP_MAX_BYTES + (1u << 20);

struct network_stat {
    int outgoing;  // bytes sent during that second, identifiers included
    int incoming;  // bytes received during that second
    int avg_ping;  // round-trip time in ms when the record was started, 0 when not connected
};

typedef void (*network_handler)(const uint8_t* data, int length);

extern _ENetHost* network_client;
extern _ENetPeer* network_peer;
extern int network_connected;
extern int network_joined;
extern int network_map_loading;
extern int network_map_cached;
extern uint32_t network_map_size;
extern int network_map_received;
extern uint8_t* network_map_buffer;
extern int network_map_capacity;
extern int network_map_rejected;  // the download outgrew any real map and will be dropped
extern int network_packets_received;
extern network_stat network_stats[NETWORK_STATS_SIZE];  // newest first
extern float network_stats_time;
extern network_handler network_handlers[256];

// Initialises ENet, creates the client host and fills the handler table.
void network_init();
// Parses a tbk:// address and connects; 1 on success.
int network_connect_address(const char* address);
// Connects with protocol 3, then 4; 1 on success. Waits until it is decided (up to 7 s).
int network_connect(const char* host, int port);
// The same without waiting: network_update carries the connect on frame by frame and
// network_connect_result tells how it ended. 0 when it failed at once.
int network_connect_begin(const char* host, int port);
int network_connect_address_begin(const char* address);
// The last connect begun: -1 while it goes on, 1 connected, 0 failed.
int network_connect_result();
// Where a connect in progress stands.
enum {
    NETWORK_CONNECT_IDLE = 0,       // none in progress
    NETWORK_CONNECT_WAITING = 1,    // request sent, no answer yet (2.5 s at most)
    NETWORK_CONNECT_PROBATION = 2,  // connected for less than a second: a refusal may follow
};
extern int network_connect_phase;
// Ends the connection gracefully without waiting: the server's confirmation is awaited by
// network_update (3 s at most). Abandons a connect still waiting for its answer.
void network_disconnect();
// Waits for a close begun by network_disconnect to complete (3 s at most), for the exit.
void network_close_wait();
// Services the connection: dispatches packets, sends the local player's state, carries on a
// connect or close in progress. 0 when the server ended the connection during this call.
int network_update();
// Sends one reliable packet with the identifier and payload; nothing when not connected.
void network_send(int id, const void* payload, int length);
// Sends one record through its protocol writer; nothing when it does not fit 511 bytes.
template <typename T>
void network_send_record(int id, int (*writer)(ProtocolWriter*, const T*), const T& record) {
    uint8_t payload[511];
    ProtocolWriter w = protocol_writer(payload, sizeof payload);
    if (writer(&w, &record))
        network_send(id, payload, static_cast<int>(w.length));
}
// Forgets what was last sent of the local player's state and which unknown identifiers were
// reported, so that a new connection hears everything afresh (at each connect).
void network_reset_sent_state();
// Sends the local player's block colour.
void network_update_color();
// Sends WeaponInput when the local player's buttons differ from the last ones sent.
void network_send_buttons();
// Sends OrientationData with the local player's orientation.
void network_send_orientation();
// When set, network_send hands every packet to it instead of the connection (tests).
extern void (*network_send_hook)(int id, const void* payload, int length);
// Round-trip time in ms, 0 when not connected.
int network_ping();

// Text of a disconnect code ("Unknown" for codes without one).
const char* network_reason_text(uint32_t code);
// Host and port of a tbk:// address (an integer host becomes dotted); 0 without "tbk://".
int network_parse_address(const char* address, char* host, size_t host_size, int* port);
// Decompresses a zlib stream in one pass, never beyond limit bytes (by default the largest map
// a 512 x 512 x 64 VXL can be). Returns the new buffer (the caller frees it) and its length,
// or null for corrupt data and for data that would outgrow the limit; attempts (may be null)
// receives the number of decompression passes it took.
// Note: release the buffer with network_inflate_free and that length (it is not malloc's).
uint8_t* network_inflate(const uint8_t* data, size_t length, size_t* out_length, int* attempts,
                         size_t limit = NETWORK_MAP_MAX_BYTES);
void network_inflate_free(uint8_t* data, size_t length);
// The map transfer: a download announced (crc is null without one), data arriving, and the
// end of the download when the game state arrives (decompress, decode and cache, on a thread).
// A map found in the cache is checked at the announcement and decoded on that thread.
void network_map_start(uint32_t size, const uint8_t* crc, const char* name);
void network_map_chunk(const uint8_t* data, int length);
void network_map_finish();
// 1 while a finished download or a cached map is decoded on its thread (network_map_loading
// stays 1).
int network_map_decoding();
// Completes a decode that has finished (or waits for it when wait is 1): the chunks are queued
// and the loading ends. network_update calls it.
void network_map_decode_collect(int wait);

// ---------------------------------------------------------------- game state and handlers

enum {
    GAMEMODE_CTF = 0,
    GAMEMODE_TC = 1,
};

struct gamestate_team {
    char name[11];
    uint8_t red, green, blue;
};

struct gamestate_ctf {
    uint8_t team_1_score, team_2_score, capture_limit;
    uint8_t intels;  // bit 0: team 1's intel is carried; bit 1: team 2's
    uint8_t team_1_intel_location[12];  // carrier id while carried, else three floats
    uint8_t team_2_intel_location[12];
    float team_1_base[3];
    float team_2_base[3];
};

struct gamestate_territory {
    float x, y, z;
    uint8_t team;
};

struct gamestate_tc {
    uint8_t territory_count;
    gamestate_territory territory[16];
};

struct gamestate_progressbar {
    uint8_t team, territory;
    float progress, rate, update_time;
};

// Teams, game mode and objectives as the server last sent them. Positions in wire coordinates.
struct GameState {
    gamestate_team team_1, team_2;
    uint8_t gamemode;
    union {
        gamestate_ctf ctf;
        gamestate_tc tc;
    };
    gamestate_progressbar progressbar;
};

extern GameState gamestate;

// What the handlers record for the in-game screen.
extern float local_damage_time;        // window clock of the last damage shown by the indicator
extern float local_damage_source[3];   // render-coordinate position that damage came from
extern float local_death_time;         // window clock of the local player's last death
extern uint8_t local_respawn_time;     // respawn delay in seconds from the last kill
extern uint8_t respawn_beep_last;      // last countdown second that beeped; 255 none

// Fills network_handlers with the handler of every identifier the client reads.
void network_handlers_install();

// Received floats beyond this (blocks, or per axis of a direction) are treated like NaN.
static const float NETWORK_FLOAT_LIMIT = 4096.0f;
// 1 when all three floats are finite and within NETWORK_FLOAT_LIMIT.
int network_vector_usable(const float v[3]);
// Copies text from the server cut to size - 1 characters, control characters shown as '?'.
void network_clean_text(char* out, size_t size, const char* in);
// Map square name ("A1" .. "H8") of a wire position: a letter per 64 blocks of X, a digit per 64 of Y.
void network_grid_square(float x, float y, char out[3]);

// One handler per identifier, each taking the payload and its length.
void read_PacketPositionData(const uint8_t* data, int length);
void read_PacketOrientationData(const uint8_t* data, int length);
void read_PacketWorldUpdate(const uint8_t* data, int length);
void read_PacketInputData(const uint8_t* data, int length);
void read_PacketWeaponInput(const uint8_t* data, int length);
void read_PacketSetHP(const uint8_t* data, int length);
void read_PacketGrenade(const uint8_t* data, int length);
void read_PacketSetTool(const uint8_t* data, int length);
void read_PacketSetColor(const uint8_t* data, int length);
void read_PacketExistingPlayer(const uint8_t* data, int length);
void read_PacketShortPlayerData(const uint8_t* data, int length);
void read_PacketMoveObject(const uint8_t* data, int length);
void read_PacketCreatePlayer(const uint8_t* data, int length);
void read_PacketBlockAction(const uint8_t* data, int length);
void read_PacketBlockLine(const uint8_t* data, int length);
void read_PacketStateData(const uint8_t* data, int length);
void read_PacketKillAction(const uint8_t* data, int length);
void read_PacketChatMessage(const uint8_t* data, int length);
void read_PacketMapStart(const uint8_t* data, int length);
void read_PacketMapChunk(const uint8_t* data, int length);
void read_PacketPlayerLeft(const uint8_t* data, int length);
void read_PacketTerritoryCapture(const uint8_t* data, int length);
void read_PacketProgressBar(const uint8_t* data, int length);
void read_PacketIntelCapture(const uint8_t* data, int length);
void read_PacketIntelPickup(const uint8_t* data, int length);
void read_PacketIntelDrop(const uint8_t* data, int length);
void read_PacketRestock(const uint8_t* data, int length);
void read_PacketFogColor(const uint8_t* data, int length);
void read_PacketWeaponReload(const uint8_t* data, int length);
void read_PacketChangeWeapon(const uint8_t* data, int length);
void read_PacketEchoRequest(const uint8_t* data, int length);
void read_PacketVersionRequest(const uint8_t* data, int length);
