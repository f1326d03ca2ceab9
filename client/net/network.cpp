#include "network.h"

#include <enet/enet.h>
#include <libdeflate.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "file.h"
#include "log.h"
#include "map.h"
#include "protocol.h"
#include "window.h"

ENetHost* network_client = nullptr;
ENetPeer* network_peer = nullptr;
int network_connected = 0;
int network_joined = 0;
int network_map_loading = 0;
int network_map_cached = 0;
uint32_t network_map_size = 0;
int network_map_received = 0;
uint8_t* network_map_buffer = nullptr;
int network_map_capacity = 0;
int network_map_rejected = 0;
int network_packets_received = 0;
int network_connection_serial = 0;
network_stat network_stats[NETWORK_STATS_SIZE];
float network_stats_time = 0.0f;
network_handler network_handlers[256];
void (*network_event_hook)(int event, const char* text) = nullptr;

// Identifiers without a handler that were already reported.
static uint8_t network_unknown_id_seen[256];

static const size_t NETWORK_MIB = 1u << 20;

static void network_fatal_allocation(const char* function, int line) {
    log_fatal("Critical error: memory allocation failed (%s:%d)", function, line);
    exit(1);
}

static void network_map_release();

static void network_event(int event, const char* text) {
    if (network_event_hook)
        network_event_hook(event, text);
}
// What the decode thread decodes.
enum {
    NETWORK_DECODE_DOWNLOAD = 0,  // a finished download: inflated, decoded and cached
    NETWORK_DECODE_CACHED = 1,    // the cached file of the announced map; the loading goes on
    NETWORK_DECODE_FILE = 2,      // a map file played without a server, read on the thread
};
static void network_decode_begin(uint8_t* data, size_t length, int kind, const char* path);

// The connection is gone: nothing is sent or awaited any more, and a download it was bringing
// ends with it.
static void network_lost() {
    network_connected = 0;
    network_joined = 0;
    network_map_loading = 0;
    network_map_release();
}

// Drops the peer of a failed attempt; one that the server already disconnected is gone.
static void network_drop_peer() {
    if (network_peer)
        enet_peer_reset(network_peer);
    network_peer = nullptr;
}

// ---------------------------------------------------------------- addresses and reasons

const char* network_reason_text(uint32_t code) {
    switch (code) {
    case 1:
        return "Banned";
    case 2:
        return "Connection limit";
    case 3:
        return "Wrong protocol";
    case 4:
        return "Server full";
    case 5:
        return "Server shutdown";
    case 10:
        return "Kicked";
    case 20:
        return "Invalid name";
    default:
        return "Unknown";
    }
}

int network_parse_address(const char* address, char* host, size_t host_size, int* port) {
    const char* start = strstr(address, "tbk://");
    if (!start)
        return 0;
    start += 6;
    const char* colon = strchr(start, ':');
    size_t host_length = colon ? static_cast<size_t>(colon - start) : strlen(start);
    *port = colon ? atoi(colon + 1) : NETWORK_DEFAULT_PORT;
    char part[256];
    if (host_length >= sizeof part)
        host_length = sizeof part - 1;
    memcpy(part, start, host_length);
    part[host_length] = 0;
    if (strchr(part, '.')) {
        snprintf(host, host_size, "%s", part);
    } else {
        // An integer host holds the address's bytes from the least significant upward.
        uint32_t ip = static_cast<uint32_t>(static_cast<int32_t>(strtoll(part, nullptr, 10)));
        snprintf(host, host_size, "%i.%i.%i.%i", ip & 0xFF, (ip >> 8) & 0xFF, (ip >> 16) & 0xFF, ip >> 24);
    }
    return 1;
}

// ---------------------------------------------------------------- connection

void network_init() {
    if (enet_initialize() != 0)
        log_error("Could not initialise the network");
    // Two peers: a connection closing gracefully leaves room for the next one.
    network_client = enet_host_create(nullptr, 2, 1, 0, 0);
    if (network_client)
        enet_host_compress_with_range_coder(network_client);
}

// The connect in progress: the attempt's host, port and protocol version, its phase and when
// that phase began. The window keeps drawing meanwhile: network_update carries it on.
static char network_target_host[256];
static int network_target_port = 0;
static uint32_t network_target_version = 0;
static float network_phase_start = 0.0f;
int network_connect_phase = NETWORK_CONNECT_IDLE;
static int network_connect_outcome = 0;
// A peer closing gracefully after network_disconnect, and since when.
static ENetPeer* network_closing_peer = nullptr;
static float network_closing_start = 0.0f;

static const float NETWORK_ANSWER_SECONDS = 2.5f;     // for the connect event
static const float NETWORK_PROBATION_SECONDS = 1.0f;  // a refusing server drops the client within it
static const float NETWORK_CLOSE_SECONDS = 3.0f;      // for the server to confirm a disconnect

int network_connect_address_begin(const char* address) {
    char host[256];
    int port;
    if (!network_parse_address(address, host, sizeof host, &port))
        return 0;
    return network_connect_begin(host, port);
}

// A fresh host (socket) for an attempt when no live connection needs the old one. A refusing
// server's late packets (a disconnect it sends again) would otherwise reach the next attempt:
// ENet gives it the same peer slot and cannot tell the two apart before the connect answer.
static void network_fresh_host() {
    if (!network_client || network_peer)
        return;
    // A graceful close still waiting for the server's confirmation is finished at once: the
    // disconnect goes out once more, unacknowledged, and the peer is let go.
    if (network_closing_peer) {
        enet_peer_disconnect_now(network_closing_peer, 0);
        network_closing_peer = nullptr;
    }
    ENetHost* fresh = enet_host_create(nullptr, 2, 1, 0, 0);
    if (!fresh)
        return;
    enet_host_compress_with_range_coder(fresh);
    // The traffic counters go on across hosts.
    fresh->totalSentData = network_client->totalSentData;
    fresh->totalSentPackets = network_client->totalSentPackets;
    fresh->totalReceivedData = network_client->totalReceivedData;
    fresh->totalReceivedPackets = network_client->totalReceivedPackets;
    enet_host_destroy(network_client);
    network_client = fresh;
}

// Asks the server for a connection with the version; 0 when no request could be made.
static int network_attempt_start(uint32_t version) {
    ENetAddress address;
    network_fresh_host();
    network_joined = 0;
    network_connection_serial++;
    memset(network_unknown_id_seen, 0, sizeof network_unknown_id_seen);
    memset(network_stats, 0, sizeof network_stats);
    network_target_version = version;
    if (!network_client || enet_address_set_host(&address, network_target_host) != 0)
        return 0;
    address.port = static_cast<enet_uint16>(network_target_port);
    network_peer = enet_host_connect(network_client, &address, 1, version);
    if (!network_peer)
        return 0;
    enet_host_flush(network_client);
    network_connect_phase = NETWORK_CONNECT_WAITING;
    network_phase_start = window_get_time();
    return 1;
}

// The attempt failed: version 3 is followed by version 4, after that the connect has failed.
static void network_attempt_failed() {
    network_drop_peer();
    network_connected = 0;
    network_connect_phase = NETWORK_CONNECT_IDLE;
    if (network_target_version == 3 && network_attempt_start(4))
        return;
    network_connect_outcome = 0;
}

int network_connect_begin(const char* host, int port) {
    log_info("Connecting to %s at port %i", host, port);
    if (network_connected)
        network_disconnect();
    if (network_connect_phase != NETWORK_CONNECT_IDLE) {
        network_drop_peer();
        network_connect_phase = NETWORK_CONNECT_IDLE;
    }
    snprintf(network_target_host, sizeof network_target_host, "%s", host);
    network_target_port = port;
    network_connect_outcome = -1;
    if (!network_attempt_start(3)) {
        network_target_version = 3;
        network_attempt_failed();
    }
    return network_connect_outcome != 0;
}

int network_connect_result() {
    return network_connect_outcome;
}

static int network_connect_wait() {
    while (network_connect_outcome < 0) {
        network_update();
        usleep(1000);
    }
    return network_connect_outcome;
}

int network_connect(const char* host, int port) {
    network_connect_begin(host, port);
    return network_connect_wait();
}

int network_connect_address(const char* address) {
    return network_connect_address_begin(address) ? network_connect_wait() : 0;
}

// The connect event of the attempt's peer: the probation second begins.
static void network_attempt_answered() {
    network_packets_received = 0;
    network_connected = 1;
    network_connect_phase = NETWORK_CONNECT_PROBATION;
    network_phase_start = window_get_time();
}

// Timeouts of the connect in progress, once per update.
static void network_connect_step() {
    float elapsed = window_get_time() - network_phase_start;
    if (network_connect_phase == NETWORK_CONNECT_WAITING && elapsed >= NETWORK_ANSWER_SECONDS) {
        network_event(NETWORK_EVENT_NO_RESPONSE, "No response");
        network_attempt_failed();
    } else if (network_connect_phase == NETWORK_CONNECT_PROBATION && elapsed >= NETWORK_PROBATION_SECONDS) {
        network_connect_phase = NETWORK_CONNECT_IDLE;
        network_connect_outcome = 1;
    }
}

void network_disconnect() {
    if (!network_connected) {
        // A connect still waiting for its answer is abandoned. (In the probation second the
        // connection is only down while a refusal is handled; the next version follows.)
        if (network_connect_phase == NETWORK_CONNECT_WAITING) {
            network_drop_peer();
            network_connect_phase = NETWORK_CONNECT_IDLE;
            network_connect_outcome = 0;
        }
        return;
    }
    // The request goes out at once; the server's confirmation is awaited by network_update
    // (or network_close_wait at exit) while the window goes on.
    if (network_closing_peer)
        enet_peer_reset(network_closing_peer);
    enet_peer_disconnect(network_peer, 0);
    enet_host_flush(network_client);
    network_lost();
    network_closing_peer = network_peer;
    network_closing_start = window_get_time();
    network_peer = nullptr;
    if (network_connect_phase != NETWORK_CONNECT_IDLE) {
        network_connect_phase = NETWORK_CONNECT_IDLE;
        network_connect_outcome = 0;
    }
}

// An event of the closing peer: its packets are dropped, its disconnect ends the close.
static void network_closing_event(ENetEvent* event) {
    if (event->type == ENET_EVENT_TYPE_RECEIVE)
        enet_packet_destroy(event->packet);
    else if (event->type == ENET_EVENT_TYPE_DISCONNECT && event->peer == network_closing_peer)
        network_closing_peer = nullptr;
}

static void network_closing_step() {
    if (network_closing_peer && window_get_time() - network_closing_start >= NETWORK_CLOSE_SECONDS) {
        enet_peer_reset(network_closing_peer);
        network_closing_peer = nullptr;
    }
}

void network_close_wait() {
    ENetEvent event;
    while (network_closing_peer && network_client) {
        int left = static_cast<int>(1000.0f * (NETWORK_CLOSE_SECONDS - (window_get_time() - network_closing_start)));
        if (left <= 0 || enet_host_service(network_client, &event, static_cast<enet_uint32>(left)) <= 0) {
            network_closing_step();
            if (left <= 0 && network_closing_peer) {
                enet_peer_reset(network_closing_peer);
                network_closing_peer = nullptr;
            }
            continue;
        }
        if (event.peer == network_peer && network_peer) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            continue;
        }
        network_closing_event(&event);
    }
}

void network_shutdown() {
    if (network_connected)
        network_disconnect();
    network_close_wait();
}

int network_ping() {
    return network_connected && network_peer ? static_cast<int>(network_peer->roundTripTime) : 0;
}

void (*network_send_hook)(int id, const void* payload, int length) = nullptr;

void network_send(int id, const void* payload, int length) {
    if (network_send_hook && length >= 0) {
        network_send_hook(id, payload, length);
        return;
    }
    if (!network_connected || length < 0)
        return;
    network_stats[0].outgoing += length + 1;
    // The packet is built in place, so a payload of any length fits.
    ENetPacket* packet = enet_packet_create(nullptr, length + 1, ENET_PACKET_FLAG_RELIABLE);
    if (!packet)
        return;
    packet->data[0] = static_cast<enet_uint8>(id);
    if (length)
        memcpy(packet->data + 1, payload, length);
    enet_peer_send(network_peer, 0, packet);
}

static void network_shift_stats() {
    float now = window_get_time();
    if (now - network_stats_time < 1.0f)
        return;
    memmove(network_stats + 1, network_stats, sizeof(network_stat) * (NETWORK_STATS_SIZE - 1));
    network_stats[0] = {0, 0, network_ping()};
    network_stats_time = now;
}

static void network_dispatch(const ENetPacket* packet) {
    network_stats[0].incoming += static_cast<int>(packet->dataLength);
    if (packet->dataLength == 0)
        return;
    int id = packet->data[0];
    int length = static_cast<int>(packet->dataLength) - 1;
    if (network_handlers[id]) {
        log_debug("Packet id %i", id);
        network_handlers[id](packet->data + 1, length);
    } else if (!network_unknown_id_seen[id]) {
        // A server that keeps sending it would fill the log: once per id and connection is enough.
        network_unknown_id_seen[id] = 1;
        log_error("Invalid packet id %i, length: %i", id, length);
    } else {
        log_debug("Invalid packet id %i, length: %i", id, length);
    }
    network_packets_received++;
}

// The server ended the connection (ENet has already reset the peer).
static void network_server_disconnected(uint32_t code) {
    // Whoever hears of it (the server list's start) may disconnect on its own, so the
    // connection is over before the event.
    network_peer = nullptr;
    network_lost();
    const char* reason = network_reason_text(code);
    network_event(NETWORK_EVENT_DISCONNECTED, reason);
    log_error("server disconnected! reason: %s", reason);
}

// Services the host once, waiting at most timeout ms: 1 when an event was handled, 0 when
// none came, -1 when the server ended the connection.
static int network_service_once(enet_uint32 timeout) {
    ENetEvent event;
    if (enet_host_service(network_client, &event, timeout) <= 0)
        return 0;
    if (!network_peer || event.peer != network_peer) {
        network_closing_event(&event);
    } else if (network_connect_phase == NETWORK_CONNECT_WAITING) {
        // Anything but the connect event means the server did not take the request.
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            network_attempt_answered();
        } else {
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            network_peer = nullptr;  // already reset by ENet
            network_event(NETWORK_EVENT_NO_RESPONSE, "No response");
            network_attempt_failed();
        }
    } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        network_dispatch(event.packet);
        enet_packet_destroy(event.packet);
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        network_server_disconnected(event.data);
        return -1;
    }
    return 1;
}

// While a map downloads the server sends the next chunks as soon as the last ones are
// acknowledged, so the client services on for this long per update instead of once per frame.
static const float NETWORK_DOWNLOAD_SERVICE_SECONDS = 0.008f;

int network_update() {
    network_map_decode_collect(0);
    // Without a connection, a connect or a close there is nothing to service, and the
    // statistics stand still.
    if (!network_client || (!network_connected && network_connect_phase == NETWORK_CONNECT_IDLE &&
                            !network_closing_peer))
        return 1;
    if (network_connected)
        network_shift_stats();
    if (network_map_decoding()) {
        // Nothing is taken in until the new map is in the store.
        if (network_connect_phase != NETWORK_CONNECT_IDLE)
            network_connect_step();
        network_closing_step();
        return 1;
    }
    int r = 0;
    while (!network_map_decoding() && (r = network_service_once(0)) > 0) {
    }
    if (r == 0 && network_connected && network_map_loading) {
        float until = window_get_time() + NETWORK_DOWNLOAD_SERVICE_SECONDS;
        while (network_map_loading && !network_map_decoding() && window_get_time() < until &&
               (r = network_service_once(1)) >= 0) {
        }
    }
    int ended = r < 0;
    network_closing_step();
    if (ended) {
        // Dropped within the probation second: this attempt failed, keeping the reason shown.
        if (network_connect_phase == NETWORK_CONNECT_PROBATION)
            network_attempt_failed();
        return 0;
    }
    if (network_connect_phase != NETWORK_CONNECT_IDLE)
        network_connect_step();
    return 1;
}

// ---------------------------------------------------------------- map transfer

// The inflated map lives in pages of its own (mmap), not in the malloc arena
// of the thread that decodes it. The renderer's allocator settings (gl_init) keep buffers below
// 32 MB in the arenas and never trim them, malloc_trim gives back only the main heap, and each
// decode runs on a new thread: every arena one met would keep a map's worth (after a zlib bomb,
// 32 MB) for the rest of the run.
static size_t network_inflate_capacity(size_t length) {
    size_t mib = (length + NETWORK_MIB - 1) / NETWORK_MIB;
    return (mib ? mib : 1) * NETWORK_MIB;
}

void network_inflate_free(uint8_t* data, size_t length) {
    if (data)
        munmap(data, network_inflate_capacity(length));
}

uint8_t* network_inflate(const uint8_t* data, size_t length, size_t* out_length, int* attempts, size_t limit) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d)
        network_fatal_allocation("read_PacketStateData", __LINE__);
    // One pass into room for the largest map: the decompressor stops as soon as the stream
    // would pass the limit, so a bomb costs one pass of at most limit bytes, and the pages a
    // real map never reaches are never touched. (Growing the room and starting over took a
    // bomb through about 97 passes.)
    size_t room = network_inflate_capacity(limit);
    void* pages = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        network_fatal_allocation("read_PacketStateData", __LINE__);
    uint8_t* out = static_cast<uint8_t*>(pages);
    size_t actual = 0;
    libdeflate_result r = libdeflate_zlib_decompress(d, data, length, out, limit, &actual);
    libdeflate_free_decompressor(d);
    if (attempts)
        *attempts = 1;
    // A stream that outgrows every real map is treated like corrupt data.
    if (r != LIBDEFLATE_SUCCESS) {
        munmap(out, room);
        return nullptr;
    }
    // The map keeps the pages it fills (whole MiB, as network_inflate_free expects).
    size_t kept = network_inflate_capacity(actual);
    if (kept < room)
        munmap(out + kept, room - kept);
    *out_length = actual;
    return out;
}

static void network_map_release() {
    free(network_map_buffer);
    network_map_buffer = nullptr;
    network_map_capacity = 0;
}

// A map file whole, as long as no real map is longer (the caller frees it); null when it cannot
// be read, is empty or is longer.
static uint8_t* network_read_map_file(const char* path, size_t* length) {
    FILE* f = fopen(path, "rb");
    if (!f)
        return nullptr;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    if (size <= 0 || static_cast<size_t>(size) > NETWORK_MAP_MAX_BYTES) {
        fclose(f);
        return nullptr;
    }
    uint8_t* data = static_cast<uint8_t*>(malloc(size));
    if (!data)
        network_fatal_allocation("network_read_map_file", __LINE__);
    size_t got = fread(data, 1, size, f);
    fclose(f);
    if (got != static_cast<size_t>(size)) {
        free(data);
        return nullptr;
    }
    *length = got;
    return data;
}

// Loads a cached map when the file holds exactly the map the server announced.
static int network_map_load_cache(const char* path, uint32_t crc) {
    size_t got = 0;
    uint8_t* data = network_read_map_file(path, &got);
    if (!data)
        return 0;
    // A damaged cache file must not stand in for the real map: check it against the CRC.
    if (libdeflate_crc32(0, data, got) != crc) {
        log_warn("Ignoring damaged cache file %s", path);
        free(data);
        return 0;
    }
    // Decoding it takes tens of milliseconds: on the decode thread, like a download.
    network_decode_begin(data, got, NETWORK_DECODE_CACHED, "");
    return 1;
}

void network_map_start(uint32_t size, const uint8_t* crc, const char* name) {
    network_map_decode_collect(1);
    network_map_release();
    network_map_buffer = static_cast<uint8_t*>(malloc(NETWORK_MIB));
    if (!network_map_buffer)
        network_fatal_allocation("read_PacketMapStart", __LINE__);
    network_map_capacity = static_cast<int>(NETWORK_MIB);
    network_map_received = 0;
    network_map_rejected = 0;
    network_joined = 0;
    network_map_loading = 1;
    network_map_cached = 0;
    network_map_size = size;
    if (crc) {
        log_info("map name: %s", name);
        uint32_t field = crc[0] | (crc[1] << 8) | (crc[2] << 16) | (static_cast<uint32_t>(crc[3]) << 24);
        uint32_t announced = protocol_map_crc_from_wire(field);
        log_info("map crc32: 0x%08X", announced);
        char path[32];
        snprintf(path, sizeof path, "cache/%02X%02X%02X%02X.vxl", crc[0], crc[1], crc[2], crc[3]);
        log_info("%s", path);
        if (file_present(path) && network_map_load_cache(path, announced))
            network_map_cached = 1;
        PacketMapCached reply = {static_cast<uint8_t>(network_map_cached)};
        network_send_record(PACKET_MAP_CACHED, protocol_write_PacketMapCached, reply);
        // Nothing is serviced while a cached map decodes: the answer goes out now, so that
        // the server sends the game state meanwhile.
        if (network_client)
            enet_host_flush(network_client);
    }
}

void network_map_chunk(const uint8_t* data, int length) {
    if (!network_map_buffer || network_map_rejected || length <= 0)
        return;
    size_t needed = static_cast<size_t>(network_map_received) + length;
    if (needed > NETWORK_MAP_MAX_DOWNLOAD) {
        log_warn("Map download is larger than any map; dropping it");
        network_map_rejected = 1;
        return;
    }
    size_t capacity = network_map_capacity;
    while (capacity < needed)
        capacity += NETWORK_MIB;
    if (capacity != static_cast<size_t>(network_map_capacity)) {
        uint8_t* grown = static_cast<uint8_t*>(realloc(network_map_buffer, capacity));
        if (!grown)
            network_fatal_allocation("read_PacketMapChunk", __LINE__);
        network_map_buffer = grown;
        network_map_capacity = static_cast<int>(capacity);
    }
    memcpy(network_map_buffer + network_map_received, data, length);
    network_map_received += length;
}

// The decode of a finished download runs on a thread of its own so that the frames go on:
// inflating, decoding into the store (under the column locks, as the chunk workers expect)
// and writing the cache file. Packets after the game state wait until it is done, so that
// block changes land on the new map. A map from the cache is decoded there too, and the
// packets after its announcement wait; so is a map file played without a server, read there.
struct network_decode_job {
    uint8_t* data;  // the downloaded stream or the cached file, freed by the job; null for a file
    size_t length;
    int kind;       // NETWORK_DECODE_*
    char path[256];  // the map file (NETWORK_DECODE_FILE)
    std::thread thread;
    std::atomic<int> done{0};
    int loaded;           // the map went into the store (whole)
    char cache_path[32];  // where it was cached, empty when it was not
};
static network_decode_job* network_decode = nullptr;

static void network_decode_run(network_decode_job* job) {
    if (job->kind == NETWORK_DECODE_FILE)
        job->data = network_read_map_file(job->path, &job->length);
    if (job->kind != NETWORK_DECODE_DOWNLOAD) {
        job->loaded = job->data && map_vxl_load(job->data, job->length);
        free(job->data);
        job->data = nullptr;
        job->done.store(1, std::memory_order_release);
        return;
    }
    size_t length = 0;
    uint8_t* map = network_inflate(job->data, job->length, &length, nullptr);
    free(job->data);
    job->data = nullptr;
    if (map) {
        job->loaded = map_vxl_load(map, length);
        snprintf(job->cache_path, sizeof job->cache_path, "cache/%08X.vxl", libdeflate_crc32(0, map, length));
        FILE* f = fopen(job->cache_path, "wb");
        if (f) {
            fwrite(map, 1, length, f);
            fclose(f);
        }
        network_inflate_free(map, length);
    }
    job->done.store(1, std::memory_order_release);
}

int network_map_decoding() {
    return network_decode != nullptr;
}

// What a finished decode tells the rest of the client.
static void network_decode_report(const network_decode_job* job) {
    if (job->cache_path[0])
        log_info("%s", job->cache_path);
    if (job->kind == NETWORK_DECODE_FILE)
        network_event(job->loaded ? NETWORK_EVENT_MAP_LOADED : NETWORK_EVENT_MAP_REFUSED,
                      job->loaded ? "" : job->path);
    // A cached file always fills the store (a malformed one with plain ground after the fault).
    else if (job->kind == NETWORK_DECODE_CACHED || job->cache_path[0] || job->loaded)
        network_event(NETWORK_EVENT_MAP_LOADED, "");
}

void network_map_decode_collect(int wait) {
    if (!network_decode || (!wait && !network_decode->done.load(std::memory_order_acquire)))
        return;
    network_decode->thread.join();
    network_decode_job* job = network_decode;
    network_decode = nullptr;
    network_decode_report(job);
    int kind = job->kind;
    delete job;
    // The download buffer (up to about 100 MB) went back to the main heap, which keeps free
    // pages otherwise (the renderer's trim threshold, gl_init): give them back to the system.
    malloc_trim(0);
    // The loading screen ends with the decode of a download, unless the connection ended
    // meanwhile; with a cached map it ends with the game state still to come. A map file
    // has no game state to wait for.
    if ((network_connected && kind == NETWORK_DECODE_DOWNLOAD) || kind == NETWORK_DECODE_FILE)
        network_map_loading = 0;
}

static void network_decode_begin(uint8_t* data, size_t length, int kind, const char* path) {
    network_map_decode_collect(1);
    network_decode = new network_decode_job();
    network_decode->data = data;
    network_decode->length = length;
    network_decode->kind = kind;
    snprintf(network_decode->path, sizeof network_decode->path, "%s", path);
    network_map_loading = 1;
    network_decode->thread = std::thread(network_decode_run, network_decode);
}

void network_map_open_file(const char* path) {
    struct stat st;
    network_map_size = stat(path, &st) == 0 ? static_cast<uint32_t>(st.st_size) : 0;
    network_map_received = static_cast<int>(network_map_size);
    network_decode_begin(nullptr, 0, NETWORK_DECODE_FILE, path);
}

void network_map_finish() {
    log_info("map data was %i bytes", network_map_received);
    if (!network_map_cached && network_map_buffer && !network_map_rejected) {
        uint8_t* data = network_map_buffer;
        network_map_buffer = nullptr;
        network_map_capacity = 0;
        network_decode_begin(data, network_map_received, NETWORK_DECODE_DOWNLOAD, "");
        return;
    }
    network_map_release();
}
