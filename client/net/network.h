// The connection to a game server: tbk:// addresses, connecting with protocol 3 then 4, the
// per-frame receive loop that hands each packet to its handler, sending, traffic statistics
// and the map download with its decode and cache; events for the rest of the client.
// Main thread only.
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
// Counts the connections begun (every attempt): what a module remembers of one connection
// starts over when it changes.
extern int network_connection_serial;
extern network_stat network_stats[NETWORK_STATS_SIZE];  // newest first
extern float network_stats_time;
extern network_handler network_handlers[256];

// Initialises ENet and creates the client host. (The packet handlers fill network_handlers.)
void network_init();

// What the connection tells the rest of the client as it happens: a new map is in the store
// (the chunks mesh it anew), the server ended the connection (text: its reason), a server did
// not answer a connect (text: "No response"), a map file opened without a server could not be
// read or is no whole map (text: its path).
enum {
    NETWORK_EVENT_MAP_LOADED = 0,
    NETWORK_EVENT_DISCONNECTED = 1,
    NETWORK_EVENT_NO_RESPONSE = 2,
    NETWORK_EVENT_MAP_REFUSED = 3,
};
// Set by the program at start-up; null: nobody hears.
extern void (*network_event_hook)(int event, const char* text);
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
// The end of the program: the connection is closed and its close awaited.
void network_shutdown();
// Services the connection: collects a finished map decode, dispatches packets, carries on a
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
// 1 while a finished download, a cached map or a map file is decoded on its thread
// (network_map_loading stays 1).
int network_map_decoding();
// A map file for a game without a server, read and decoded on the decode thread: the loading
// screen shows meanwhile (network_map_loading) and ends with the decode, which tells
// NETWORK_EVENT_MAP_LOADED or NETWORK_EVENT_MAP_REFUSED.
void network_map_open_file(const char* path);
// Completes a decode that has finished (or waits for it when wait is 1): its event is told and
// the loading ends (a cached map's with the game state). network_update calls it.
void network_map_decode_collect(int wait);
