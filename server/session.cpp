#include "session.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "game.h"
#include "log.h"
#include "protocol.h"
#include "tick.h"
#include "world.h"

// A session moves from waiting to sending on a negative answer or a timeout, and straight to ready
// when the client has the map cached. A new round, or too many held changes, puts it back to
// waiting from whatever state it is in.
enum {
    SESSION_WAIT_CACHED = 0,  // MapStart sent, waiting for the cache answer
    SESSION_SENDING = 1,      // sending the chunks
    SESSION_READY = 2,        // game state sent: in the game
};

struct Session {
    ENetPeer* peer;
    int player_id;
    uint32_t version;
    int state;
    std::shared_ptr<const WorldMapBlob> map;  // the version being downloaded
    size_t map_offset;
    double map_start_time;
    // Block changes made after the downloaded version: sent once the download is over.
    std::vector<std::vector<uint8_t>> pending;
    LogLimit log_limit;  // of the lines about its dropped packets
};

static ENetHost* session_host = nullptr;
static ServerOptions session_options;
static Session* session_table[PROTOCOL_MAX_PLAYERS];
static double session_next_world_update = 0.0;
// Per ENet peer slot: when it was first seen half-open, 0 while it is not.
static std::vector<double> session_half_open_since;
static LogLimit session_half_open_log;

// ---- Pure helpers ----

int session_chunk_budget(size_t queued_commands, size_t chunks_left) {
    // Must come before the subtraction below: the sizes are unsigned, and a longer queue would
    // wrap around to a huge room.
    if (queued_commands >= SESSION_MAX_QUEUED_COMMANDS)
        return 0;
    // A chunk of 8 KiB travels as about seven fragments.
    size_t room = (SESSION_MAX_QUEUED_COMMANDS - queued_commands + 6) / 7;
    // The room is rounded up, so a single free command still allows one chunk ((1 + 6) / 7 = 1),
    // while 8 free commands allow two. The queue can therefore pass the maximum by a few
    // fragments, but a nearly full one does not stall the download.
    size_t n = std::min<size_t>({room, SESSION_CHUNKS_PER_SERVICE, chunks_left});
    return static_cast<int>(n);
}

// Matches the exact length as well as the text, so a longer datagram that merely begins like a
// query goes on to ENet. On 0 the answer is left untouched.
int session_query_answer(const uint8_t* data, size_t length, std::string* answer) {
    if (length == 5 && !memcmp(data, "HELLO", 5)) {
        *answer = "HI";
        return 1;
    }
    if (length == 8 && !memcmp(data, "HELLOLAN", 8)) {
        nlohmann::json status = {
            {"name", session_options.name},
            {"game_mode", game_state.gamemode == PROTOCOL_GAMEMODE_TC ? "tc" : "ctf"},
            {"map", world_map_name()},
            {"players_current", game_players_current()},
            {"players_max", game_max_players},
        };
        // Names come from the command line and file names: replace what is not UTF-8.
        *answer = status.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return 1;
    }
    return 0;
}

// ---- Sending ----

static int session_send(Session* s, const uint8_t* bytes, size_t length) {
    // ENet copies the bytes into the packet with these flags, so callers may pass stack or static
    // buffers and reuse them at once.
    ENetPacket* packet = enet_packet_create(bytes, length, ENET_PACKET_FLAG_RELIABLE);
    if (!packet)
        return 0;
    // A queued packet belongs to ENet, which frees it after use; one that was refused still
    // belongs to us.
    if (enet_peer_send(s->peer, 0, packet) < 0) {
        enet_packet_destroy(packet);
        return 0;
    }
    return 1;
}

// Decides whether a message goes to this session now. A message to a single player is tested
// before the ready check and so reaches it even during a download; the broadcasts below that check
// do not.
static int session_receives(const Session* s, const GameMessage* m) {
    const GamePlayer* p = &game_players[s->player_id];
    if (m->target == GAME_TO_PLAYER)
        return s->player_id == m->player;
    if (m->target == GAME_TO_DOWNLOADS)
        return 0;  // held with the changes of a download (map_change)
    if (s->state != SESSION_READY || !p->ready)
        return 0;
    if (m->target == GAME_TO_OTHERS)
        return s->player_id != m->player;
    // Being ready is not enough here: until the player has joined, its team field does not count.
    if (m->target == GAME_TO_TEAM)
        return p->joined && p->team == m->team;
    return 1;
}

// Declared early because delivering and starting a transfer call each other's neighbours:
// session_deliver restarts downloads.
static void session_begin_map(Session* s, double now);

// Sends each message to the sessions it is meant for and empties the outbox, so the caller can
// fill the same one again. The new round comes last: session_begin_map takes sessions out of the
// ready state, and the round's final messages would otherwise miss them.
static void session_deliver(GameOutbox* out, double now) {
    for (GameMessage& m : out->messages) {
        if (m.bytes.empty())
            continue;
        ENetPacket* packet = enet_packet_create(m.bytes.data(), m.bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (!packet)
            continue;
        // All receivers share one packet, which ENet counts references to. Only if nobody took it
        // may it be destroyed here.
        int sent = 0;
        for (Session* s : session_table) {
            if (!s)
                continue;
            if (session_receives(s, &m)) {
                sent += enet_peer_send(s->peer, 0, packet) == 0;
            } else if (m.map_change && s->state != SESSION_READY) {
                // Only map changes are held back; a downloading player gets the rest of the state
                // from game_player_ready later.
                s->pending.push_back(m.bytes);
                // A download that falls this far behind starts over with the map as it is now.
                if (s->pending.size() > SESSION_MAX_PENDING_CHANGES)
                    session_begin_map(s, now);
            }
        }
        if (!sent)
            enet_packet_destroy(packet);
    }
    out->messages.clear();
    if (out->new_round) {
        out->new_round = 0;
        for (Session* s : session_table)
            if (s)
                session_begin_map(s, now);
    }
}

int session_save_map(const char* path, double now) {
    // A failed save announces nothing.
    if (!world_save_file(path))
        return 0;
    // A map change in the outbox's sense: a player still downloading hears it after the changes
    // the saved map holds, so that everyone can tell which changes it contains.
    GameOutbox out;
    PacketChatMessage notice = {};
    notice.chat_type = PROTOCOL_CHAT_SYSTEM;
    snprintf(notice.text, sizeof notice.text, "%s", SESSION_MAP_SAVED);
    // game_send returns the queued message, which is marked before delivery; the mark is what
    // makes session_deliver put it into the pending lists.
    game_send(&out, GAME_TO_ALL, -1, PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, notice)->map_change = 1;
    session_deliver(&out, now);
    return 1;
}

// ---- The map transfer ----

static void session_begin_map(Session* s, double now) {
    // Starts the transfer from the beginning, also for a session that is already in the game or
    // halfway through a download. The held changes are dropped because the blob fetched here
    // replaces the one they were to follow.
    s->map = world_map_blob();
    s->map_offset = 0;
    s->map_start_time = now;
    s->pending.clear();
    s->state = SESSION_WAIT_CACHED;
    static PacketMapStart start;
    // The struct is static and reused, so it is cleared to keep bytes of an earlier, longer map
    // name from staying behind the new one.
    memset(&start, 0, sizeof start);
    start.map_size = static_cast<uint32_t>(s->map->compressed.size());
    start.has_crc = 1;
    start.crc = protocol_map_crc_to_wire(s->map->crc);
    snprintf(start.name, sizeof start.name, "%s", world_map_name());
    uint8_t buffer[PROTOCOL_TEXT_SIZE + 16];
    ProtocolWriter w = protocol_writer(buffer, sizeof buffer);
    protocol_write_packet(&w, PACKET_MAP_START, protocol_write_PacketMapStart, &start);
    session_send(s, buffer, w.length);
}

static void session_finish_map(Session* s, double now) {
    // Has to precede the deliveries below: session_receives keeps broadcasts from a session that
    // is not ready. From here on, new map changes are sent directly instead of being held.
    s->state = SESSION_READY;
    log_info("player #%d has the map (%zu bytes sent in %.2f s)", s->player_id, s->map_offset,
             now - s->map_start_time);
    s->map.reset();
    GameOutbox out;
    // The game state goes out before the held changes, and both travel on the reliable, ordered
    // channel 0 behind the map chunks.
    game_player_ready(s->player_id, &out);
    session_deliver(&out, now);
    // The builds held back came each after the colour it was made in; the builders' colours of
    // now follow them.
    bool recolored[PROTOCOL_MAX_PLAYERS] = {};
    for (const std::vector<uint8_t>& change : s->pending) {
        session_send(s, change.data(), change.size());
        if (change.size() > 1 && change[0] == PACKET_SET_COLOR)
            recolored[change[1]] = true;
    }
    s->pending.clear();
    // The outbox was emptied by the first delivery, so it now carries colours alone. A builder who
    // has left in the meantime is skipped.
    for (int id = 0; id < PROTOCOL_MAX_PLAYERS; id++)
        if (recolored[id] && game_players[id].connected)
            game_send_color(id, s->player_id, &out);
    session_deliver(&out, now);
}

// Queues the download's next chunks, at most *shared of them; takes what it queued from *shared.
static void session_send_chunks(Session* s, double now, int* shared) {
    size_t total = s->map->compressed.size();
    // Rounds up so that the short last chunk counts: with chunks of 8192 bytes, 20000 remaining
    // bytes make (20000 + 8191) / 8192 = 3 chunks, the last of 3616 bytes.
    size_t chunks_left = (total - s->map_offset + SESSION_CHUNK_SIZE - 1) / SESSION_CHUNK_SIZE;
    // Counts both the commands not sent yet and those sent but not acknowledged, so a slow
    // connection throttles itself instead of piling up memory.
    size_t queued = enet_list_size(&s->peer->outgoingCommands) + enet_list_size(&s->peer->sentReliableCommands);
    int budget = std::min(session_chunk_budget(queued, chunks_left), *shared);
    *shared -= budget;
    static uint8_t buffer[1 + SESSION_CHUNK_SIZE];
    for (int i = 0; i < budget; i++) {
        size_t n = std::min<size_t>(SESSION_CHUNK_SIZE, total - s->map_offset);
        buffer[0] = PACKET_MAP_CHUNK;
        memcpy(buffer + 1, s->map->compressed.data() + s->map_offset, n);
        // The offset stays where it is on a failure, so the next call tries the same chunk again.
        if (!session_send(s, buffer, n + 1))
            return;
        s->map_offset += n;
    }
    // Reached when the last chunk is queued, not when it has arrived; the ordered channel keeps
    // what follows behind it.
    if (s->map_offset >= total)
        session_finish_map(s, now);
}

static void session_downloads(double now) {
    // Each call starts at the next slot, so that no download waits for the others' windows.
    static int first = 0;
    first = (first + 1) % PROTOCOL_MAX_PLAYERS;
    int shared = SESSION_DOWNLOAD_CHUNKS_PER_SERVICE;
    for (int i = 0; i < PROTOCOL_MAX_PLAYERS; i++) {
        Session* s = session_table[(first + i) % PROTOCOL_MAX_PLAYERS];
        if (!s)
            continue;
        // Silence counts as not having the map. The state changes before the check below, so the
        // first chunks can go out in this same pass.
        if (s->state == SESSION_WAIT_CACHED && now - s->map_start_time > SESSION_CACHED_WAIT) {
            log_info("player #%d did not say whether it has the map: sending it", s->player_id);
            s->state = SESSION_SENDING;
        }
        if (s->state == SESSION_SENDING)
            session_send_chunks(s, now, &shared);
    }
}

// Lets session_service shorten its wait while chunks are flowing.
static int session_sending() {
    for (Session* s : session_table)
        if (s && s->state == SESSION_SENDING)
            return 1;
    return 0;
}

// ---- Events ----

static void session_log_drop(Session* s, double now, const uint8_t* data, size_t length, const char* reason) {
    // An unknown id is reported once; a client that keeps sending it is only heard in debug logs.
    if (reason == GAME_REASON_UNKNOWN && length) {
        static uint8_t reported[256];
        if (reported[data[0]]) {
            log_debug("player #%d: dropped packet id %d, length %zu: %s", s->player_id, data[0], length, reason);
            return;
        }
        reported[data[0]] = 1;
        log_warn("player #%d: dropped packet id %d, length %zu: %s (logged once per id)", s->player_id, data[0],
                 length, reason);
        return;
    }
    int suppressed;
    int allowed = log_limit_allowed(&s->log_limit, now, &suppressed);
    if (suppressed)
        log_warn("player #%d: %d more dropped packets were not logged", s->player_id, suppressed);
    if (allowed)
        log_warn("player #%d: dropped packet id %d, length %zu: %s", s->player_id, length ? data[0] : -1,
                 length, reason);
}

static void session_connect(ENetPeer* peer, uint32_t version, double now) {
    char host[64];
    enet_address_get_host_ip(&peer->address, host, sizeof host);
    peer->data = nullptr;
    const std::vector<uint32_t>& versions = session_options.versions;
    if (std::find(versions.begin(), versions.end(), version) == versions.end()) {
        log_warn("refused %s:%u: protocol version %u", host, peer->address.port, version);
        enet_peer_disconnect(peer, SESSION_REASON_WRONG_PROTOCOL);
        return;
    }
    GameOutbox room;
    int id = tick_person_add(static_cast<int>(version), &room);
    session_deliver(&room, now);
    if (id < 0) {
        log_warn("refused %s:%u: server full", host, peer->address.port);
        enet_peer_disconnect(peer, SESSION_REASON_SERVER_FULL);
        return;
    }
    Session* s = new Session();
    s->peer = peer;
    s->player_id = id;
    s->version = version;
    s->log_limit = {};
    peer->data = s;
    session_table[id] = s;
    log_info("player #%d connected from %s:%u with protocol version %u", id, host, peer->address.port, version);
    session_begin_map(s, now);
}

// Also runs for refused peers, which have no session to free.
static void session_disconnect(ENetPeer* peer, double now) {
    Session* s = static_cast<Session*>(peer->data);
    peer->data = nullptr;
    if (!s)
        return;
    log_info("player #%d (%s) disconnected", s->player_id, game_players[s->player_id].name);
    // Cleared before the delivery below, so the news of the departure goes to the remaining
    // sessions and never to the deleted one.
    session_table[s->player_id] = nullptr;
    GameOutbox out;
    game_player_remove(s->player_id, &out);
    delete s;
    session_deliver(&out, now);
}

static void session_packet(ENetPeer* peer, const uint8_t* data, size_t length, double now) {
    Session* s = static_cast<Session*>(peer->data);
    if (!s)
        return;
    if (length >= 1 && data[0] == PACKET_MAP_CACHED) {
        PacketMapCached cached;
        if (!protocol_read_PacketMapCached(data + 1, length - 1, &cached)) {
            session_log_drop(s, now, data, length, "short packet");
            return;
        }
        if (s->state != SESSION_WAIT_CACHED)
            return;
        if (cached.cached) {
            log_info("player #%d has the map cached", s->player_id);
            s->map_offset = s->map->compressed.size();
            session_finish_map(s, now);
        } else {
            s->state = SESSION_SENDING;
        }
        return;
    }
    GameOutbox out;
    const char* reason = "";
    if (!game_handle_packet(s->player_id, data, length, now, &out, &reason))
        session_log_drop(s, now, data, length, reason);
    session_deliver(&out, now);
}

// Answers the plain UDP queries that arrive on the game socket before ENet sees them.
static int session_intercept(ENetHost* host, ENetEvent*) {
    std::string answer;
    if (!session_query_answer(host->receivedData, host->receivedDataLength, &answer))
        return 0;
    ENetBuffer buffer;
    buffer.data = answer.data();
    buffer.dataLength = answer.size();
    // Goes straight out on the socket as a plain datagram, because the asker has no ENet
    // connection.
    enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
    // Tells ENet that the datagram is dealt with and must not be parsed as its protocol; 0 lets it
    // through.
    return 1;
}

// Frees the slots of connections whose handshake was never completed.
static void session_expire_half_open(double now) {
    int dropped = 0;
    char host[64] = "";
    for (size_t i = 0; i < session_host->peerCount; i++) {
        ENetPeer* peer = &session_host->peers[i];
        if (peer->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) {
            session_half_open_since[i] = 0.0;
            continue;
        }
        if (session_half_open_since[i] == 0.0) {
            session_half_open_since[i] = now;
            continue;
        }
        if (now - session_half_open_since[i] < SESSION_HALF_OPEN_TIMEOUT)
            continue;
        enet_address_get_host_ip(&peer->address, host, sizeof host);
        enet_peer_reset(peer);
        session_half_open_since[i] = 0.0;
        dropped++;
    }
    if (!dropped)
        return;
    int suppressed;
    int allowed = log_limit_allowed(&session_half_open_log, now, &suppressed);
    if (suppressed)
        log_warn("%d more lines about half-open connections were not logged", suppressed);
    if (allowed)
        log_warn("dropped %d half-open connections (the last from %s) after %.0f s", dropped, host,
                 SESSION_HALF_OPEN_TIMEOUT);
}

// ---- World updates ----

static void session_world_update() {
    // One leading byte for the packet id, then room for the entries of a full server.
    static uint8_t short_form[1 + PROTOCOL_MAX_PLAYERS * PROTOCOL_WORLD_ENTRY_SHORT];
    static uint8_t long_form[1 + (PROTOCOL_MAX_PLAYERS + 1) * PROTOCOL_WORLD_ENTRY_LONG];
    ProtocolWriter ws = protocol_writer(short_form, sizeof short_form);
    ProtocolWriter wl = protocol_writer(long_form, sizeof long_form);
    if (!game_world_update(0, &ws) || !game_world_update(1, &wl))
        return;
    // Each form is built once and shared by the sessions that use it, rather than encoded per
    // player.
    ENetPacket* packets[2] = {
        enet_packet_create(short_form, ws.length, ENET_PACKET_FLAG_RELIABLE),
        enet_packet_create(long_form, wl.length, ENET_PACKET_FLAG_RELIABLE),
    };
    int sent[2] = {0, 0};
    for (Session* s : session_table) {
        if (!s || s->state != SESSION_READY)
            continue;
        // Version 3 connections get the fixed table by player id, later versions the list with ids.
        int form = s->version == 3 ? 0 : 1;
        if (packets[form])
            sent[form] += enet_peer_send(s->peer, 0, packets[form]) == 0;
    }
    // A form that no session took, such as the short one when no version 3 client is ready, is
    // still ours to free.
    for (int i = 0; i < 2; i++)
        if (packets[i] && !sent[i])
            enet_packet_destroy(packets[i]);
}

// ---- The host ----

// The range coder of every datagram, except those that carry fragments: only map chunks are
// larger than a datagram, and their deflated bytes do not shrink, while coding them cost both
// ends most of a download's time. ENet sends a datagram as it is when this returns 0; the
// client decodes what comes coded either way.
static size_t session_compress(void* context, const ENetBuffer* buffers, size_t count, size_t in_limit,
                               enet_uint8* out, size_t out_limit) {
    // ENet passes the buffers that follow the datagram header, each command in a buffer of its
    // own. Payload buffers must be skipped, because their first byte is game data: a value of 24,
    // masked to its low four bits, would read as 8, the command of a fragment.
    for (size_t i = 0; i < count; i++) {
        int command = static_cast<const enet_uint8*>(buffers[i].data)[0] & ENET_PROTOCOL_COMMAND_MASK;
        if (command == ENET_PROTOCOL_COMMAND_SEND_FRAGMENT || command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT)
            return 0;
        // The commands that carry a packet have its bytes in the next buffer.
        if (command == ENET_PROTOCOL_COMMAND_SEND_RELIABLE || command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE ||
            command == ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED)
            i++;
    }
    return enet_range_coder_compress(context, buffers, count, in_limit, out, out_limit);
}

// Returns 0 with session_host still null on each failure, which keeps session_service and
// session_shutdown inert.
int session_start(const ServerOptions* options) {
    session_options = *options;
    if (enet_initialize() != 0) {
        log_error("ENet initialisation failed");
        return 0;
    }
    ENetAddress address;
    if (enet_address_set_host(&address, options->address.c_str()) != 0) {
        log_error("cannot resolve address '%s'", options->address.c_str());
        return 0;
    }
    address.port = static_cast<enet_uint16>(options->port);
    // A few peers beyond the player slots, so that a full server can still say so.
    size_t peers = static_cast<size_t>(options->max_players) + 8;
    // A single channel, so everything sent to a peer shares one order; the zeros leave the
    // bandwidth unlimited.
    session_host = enet_host_create(&address, peers, 1, 0, 0);
    if (!session_host) {
        log_error("cannot listen on %s port %d", options->address.c_str(), options->port);
        return 0;
    }
    // Once installed, the host owns the coder's context and frees it through the last callback
    // when it is destroyed.
    ENetCompressor compressor = {enet_range_coder_create(), session_compress, enet_range_coder_decompress,
                                 enet_range_coder_destroy};
    if (!compressor.context) {
        log_error("cannot enable the range coder");
        enet_host_destroy(session_host);
        session_host = nullptr;
        return 0;
    }
    enet_host_compress(session_host, &compressor);
    session_host->intercept = session_intercept;
    // ENet ignores connect requests from an address that already holds this many peers.
    session_host->duplicatePeers = static_cast<size_t>(options->max_per_address);
    // Sized by ENet's peer count, not by the player slots, because it is indexed by peer.
    session_half_open_since.assign(session_host->peerCount, 0.0);
    session_half_open_log = {};
    std::fill(std::begin(session_table), std::end(session_table), nullptr);
    log_info("listening on %s port %d", options->address.c_str(), session_port());
    return 1;
}

// Includes handshakes in progress and refused peers that are still closing, so it can exceed
// session_people.
int session_peers() {
    int n = 0;
    for (size_t i = 0; session_host && i < session_host->peerCount; i++)
        n += session_host->peers[i].state != ENET_PEER_STATE_DISCONNECTED;
    return n;
}

int session_port() {
    return session_host ? session_host->address.port : 0;
}

void session_poll(double now, int timeout_ms) {
    if (!session_host)
        return;
    ENetEvent event;
    if (timeout_ms > 1 && session_sending())
        timeout_ms = 1;
    int r = enet_host_service(session_host, &event, static_cast<enet_uint32>(timeout_ms));
    while (r > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                session_connect(event.peer, event.data, now);
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                session_packet(event.peer, event.packet->data, event.packet->dataLength, now);
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                session_disconnect(event.peer, now);
                break;
            default:
                break;
        }
        r = enet_host_check_events(session_host, &event);
    }
}

void session_update(double now, GameOutbox* out) {
    if (!session_host)
        return;
    session_deliver(out, now);
    session_downloads(now);
    session_expire_half_open(now);
    if (now >= session_next_world_update) {
        session_world_update();
        session_next_world_update += SESSION_WORLD_UPDATE_PERIOD;
        // After a stall, start the rhythm again rather than sending a burst.
        if (session_next_world_update < now)
            session_next_world_update = now + SESSION_WORLD_UPDATE_PERIOD;
    }
    enet_host_flush(session_host);
}

void session_shutdown() {
    if (!session_host)
        return;
    int open = 0;
    for (size_t i = 0; i < session_host->peerCount; i++) {
        ENetPeer* peer = &session_host->peers[i];
        if (peer->state == ENET_PEER_STATE_DISCONNECTED)
            continue;
        // The peer remains in use until its disconnect event arrives, hence the count of open
        // ones.
        enet_peer_disconnect(peer, SESSION_REASON_SHUTDOWN);
        open++;
    }
    // Give the peers a moment to hear it; whoever does not answer is dropped.
    using clock = std::chrono::steady_clock;
    // Uses the real clock, since this loop blocks and no caller passes it a new time.
    clock::time_point deadline = clock::now() + std::chrono::milliseconds(1000);
    ENetEvent event;
    while (open > 0 && clock::now() < deadline) {
        int r = enet_host_service(session_host, &event, 20);
        if (r <= 0)
            continue;
        // Packets are discarded unread: the game no longer runs.
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(event.packet);
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            // Null for a peer that was refused. The game is not told of these departures.
            Session* s = static_cast<Session*>(event.peer->data);
            event.peer->data = nullptr;
            if (s) {
                session_table[s->player_id] = nullptr;
                delete s;
            }
            open--;
        }
    }
    // Frees the sessions whose peers did not answer in time; for empty slots the delete does
    // nothing.
    for (Session*& s : session_table) {
        delete s;
        s = nullptr;
    }
    // Comes after the last use of the peers, whose memory it frees along with the coder's context.
    enet_host_destroy(session_host);
    session_host = nullptr;
    enet_deinitialize();
    log_info("server stopped");
}
