// The server's connections: the ENet host, one session per accepted peer with its player id,
// the protocol version check and the "Server full" refusal, the packets received handed to the
// game, the map transfer (MapStart, the cache answer, paced MapChunks, then the game state),
// delivery of the game's outboxes, the periodic world updates, and the plain UDP answers to
// "HELLO" and "HELLOLAN" on the same port. It only carries: what the game does with a packet or
// with the clock is the game's (game.h, tick.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game_players.h"
#include "options.h"

// ENet disconnect codes the server sends.
enum {
    SESSION_REASON_WRONG_PROTOCOL = 3,
    SESSION_REASON_SERVER_FULL = 4,
    SESSION_REASON_SHUTDOWN = 5,
};

enum {
    SESSION_CHUNK_SIZE = 8192,        // compressed map bytes per PacketMapChunk
    SESSION_CHUNKS_PER_SERVICE = 8,   // at most this many chunks queued per peer and service call
    // ENet commands (fragments of about 1.4 kB) a download may have waiting or unacknowledged:
    // about 64 kB in flight per peer, the most ENet's reliable window lets travel unacknowledged
    // anyway. A slow peer holds no more than that; a fast one acknowledges it within a round trip.
    SESSION_MAX_QUEUED_COMMANDS = 64,
    // Chunks queued per service call over all downloads: 256 kB, the host's socket send buffer,
    // so that many players joining at once do not overflow it and make ENet resend. The peers
    // take turns at the first share.
    SESSION_DOWNLOAD_CHUNKS_PER_SERVICE = 32,
    SESSION_MAX_PENDING_CHANGES = 4096,  // block changes held for one download before it restarts
};

// How long a download waits for the client's PacketMapCached before sending the chunks.
static const double SESSION_CACHED_WAIT = 3.0;
// Seconds a connection may stay half-open (connect request answered, answer never
// acknowledged) before its slot is freed: forged requests must not hold the slots for long.
static const double SESSION_HALF_OPEN_TIMEOUT = 3.0;
// The system chat text that follows a saved map.
#define SESSION_MAP_SAVED "Map saved"
// Seconds between world updates.
static const double SESSION_WORLD_UPDATE_PERIOD = 0.1;

// Creates the host (range-coder compression, one channel) on the options' address and port.
// 1 on success; 0 (logged) when it cannot be bound.
int session_start(const ServerOptions* options);
// The port actually bound (the chosen one when the options asked for 0).
int session_port();
// ENet peers of the host in any state but disconnected: also those still shaking hands.
int session_peers();
// Waits up to timeout_ms for traffic (1 ms at most while a download is sending: ENet reports
// no event for the acknowledgements that let the next chunks go) and handles every event:
// connections (a person takes a slot through tick_person_add), packets (handed to the game,
// whose outbox is delivered at once) and disconnections.
void session_poll(double now, int timeout_ms);
// Delivers the outbox (the game's tick), moves the downloads on, frees the slots of handshakes
// that were never finished, sends the world update when it is due and flushes the host.
void session_update(double now, GameOutbox* out);
// Writes the served map to path (world_save_file) and, when it was written, tells every player
// "Map saved" (system chat, after the block changes before it, downloads included).
int session_save_map(const char* path, double now);
// Disconnects every peer with "Server shutdown", waits briefly for them, destroys the host.
void session_shutdown();

// The answer to a plain UDP datagram on the game port: "HI" for "HELLO", the JSON status for
// "HELLOLAN"; 0 for anything else (left to ENet).
int session_query_answer(const uint8_t* data, size_t length, std::string* answer);
// How many chunks a download may queue now, given the ENet commands its peer has waiting or
// unacknowledged and the chunks left.
int session_chunk_budget(size_t queued_commands, size_t chunks_left);
