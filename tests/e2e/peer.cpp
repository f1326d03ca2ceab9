/*
 * Drives both ends of the game's ENet protocol for tests: a child server process whose port is
 * read from its log, a scripted client and a scripted server. Nothing runs in the background, so
 * packets move only while a test calls a servicing method. The client appends arrivals to one
 * list, and its waits, lookups and map download all read that list. The scripted server sends from
 * a queue, which has to be pumped as well as serviced.
 */
#include "peer.h"

#include <enet/enet.h>
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

// A steady clock keeps deadlines correct when the system time is changed; the value is only good
// for differences.
double e2e_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool E2eServer::start(std::vector<std::string> args) {
    if (std::find(args.begin(), args.end(), "--map") == args.end() &&
        std::find(args.begin(), args.end(), "--seed") == args.end())
        args.insert(args.end(), {"--seed", "3"});
    // Port 0 lets the system pick a free port, so the real number has to be read back from the log
    // below.
    args.insert(args.end(), {"--port", "0"});
    const std::string binary = std::string(MH_BINARY_DIR) + "/server/mortarhold-server";
    if (!process.start(binary, args, ""))
        return false;
    const std::string marker = "listening on 127.0.0.1 port ";
    if (!process.wait_stderr_contains(marker, 20.0))
        return false;
    std::string err = process.stderr_text();
    // The wait above guarantees that find() succeeds. atoi stops at the first character after the
    // digits and gives 0 when there are none, which the return turns into a failed start.
    port = atoi(err.c_str() + err.find(marker) + marker.size());
    return port > 0;
}

E2ePeer::E2ePeer() {
    // A function-local static runs the library's initialisation once per process, however many
    // peers are created.
    static bool ready = enet_initialize() == 0;
    (void)ready;
    host = enet_host_create(nullptr, 1, 1, 0, 0);
    // ENet needs the same compressor on both ends of a connection; the scripted server turns on
    // the same one.
    if (host)
        enet_host_compress_with_range_coder(host);
}

E2ePeer::~E2ePeer() {
    if (peer && connected)
        enet_peer_reset(peer);
    if (host)
        enet_host_destroy(host);
}

// The body runs at least once, so even 0 seconds services the host. Each call waits up to 2 ms for
// an event, and the inner loop drains what has arrived before the clock is checked again.
void E2ePeer::pump(double seconds) {
    double end = e2e_now() + seconds;
    do {
        ENetEvent e;
        while (enet_host_service(host, &e, 2) > 0) {
            if (e.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
                connected = false;
                reason = e.data;
            }
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                // The bytes are copied first because a received packet belongs to the receiver,
                // which must destroy it.
                received.emplace_back(e.packet->data, e.packet->data + e.packet->dataLength);
                enet_packet_destroy(e.packet);
            }
        }
    } while (e2e_now() < end);
}

// The condition is tested before the clock, so one that already holds succeeds without servicing
// anything, and one met during the last pump still counts.
bool E2ePeer::until(const std::function<bool()>& done, double timeout) {
    double end = e2e_now() + timeout;
    while (!done()) {
        if (e2e_now() > end)
            return false;
        pump(0.005);
    }
    return true;
}

bool E2ePeer::connect(int port, uint32_t version) {
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = static_cast<enet_uint16>(port);
    peer = enet_host_connect(host, &address, 1, version);
    // A refusal ends the wait too, so true alone does not mean there is a connection.
    return peer && until([&] { return connected || disconnected; });
}

void E2ePeer::send(const E2eBytes& bytes) {
    enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    // Flushing sends the packet now instead of at the next service call.
    enet_host_flush(host);
}

E2eBytes E2ePeer::next_from(int id, int player, double timeout) {
    E2eBytes found;
    until(
        [&] {
            // The reference makes the position outlast each poll and each call. With identifiers
            // 5, 7, 5 received, the first search for 5 takes index 0 and leaves 1, the second
            // takes index 2 and leaves 3, while 7 still starts from 0. Packets passed over for
            // another player are not offered again under that identifier.
            for (size_t& at = seen[id]; at < received.size(); at++) {
                const E2eBytes& b = received[at];
                if (!b.empty() && b[0] == id && (player < 0 || (b.size() > 1 && b[1] == player))) {
                    found = received[at++];
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

E2eBytes E2ePeer::next(int id, double timeout) {
    return next_from(id, -1, timeout);
}

int E2ePeer::count(int id) const {
    return static_cast<int>(std::count_if(received.begin(), received.end(),
                                          [id](const E2eBytes& b) { return !b.empty() && b[0] == id; }));
}

E2eBytes E2ePeer::load_map(int port, uint32_t version, bool cached, PacketMapStart* start_out) {
    E2eBytes chunks;
    if (!connect(port, version) || !connected)
        return chunks;
    E2eBytes start = next(PACKET_MAP_START);
    PacketMapStart s;
    if (start.empty() || !protocol_read_PacketMapStart(start.data() + 1, start.size() - 1, &s))
        return chunks;
    if (start_out)
        *start_out = s;
    send(PACKET_MAP_CACHED, protocol_write_PacketMapCached, PacketMapCached{static_cast<uint8_t>(cached ? 1 : 0)});
    // The state follows the last chunk, so this wait spans the whole download and gets a longer
    // timeout. The chunks stay in the list meanwhile and are joined in arrival order, without
    // their identifier byte.
    E2eBytes data = next(PACKET_STATE_DATA, 30.0);
    for (const E2eBytes& b : received)
        if (b[0] == PACKET_MAP_CHUNK)
            chunks.insert(chunks.end(), b.begin() + 1, b.end());
    if (!data.empty() && protocol_read_PacketStateData(data.data() + 1, data.size() - 1, &state))
        player_id = state.player_id;
    return chunks;
}

PacketCreatePlayer E2ePeer::join(int8_t team, uint8_t weapon, const char* name) {
    PacketExistingPlayer e = {};
    e.player_id = static_cast<uint8_t>(player_id);
    e.team = team;
    e.weapon = weapon;
    e.held_tool = 2;
    e.blue = e.green = e.red = 111;
    snprintf(e.name, sizeof e.name, "%s", name);
    send(PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer, e);
    PacketCreatePlayer c = {};
    // Filtering by player id skips announcements of other players. It relies on load_map having
    // set the id.
    E2eBytes b = next_from(PACKET_CREATE_PLAYER, player_id);
    if (b.empty() || !protocol_read_PacketCreatePlayer(b.data() + 1, b.size() - 1, &c))
        return PacketCreatePlayer{};
    return c;
}

E2eScriptedServer::E2eScriptedServer() {
    static bool ready = enet_initialize() == 0;
    (void)ready;
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    host = enet_host_create(&address, 1, 1, 0, 0);
    if (host)
        enet_host_compress_with_range_coder(host);
}

E2eScriptedServer::~E2eScriptedServer() {
    if (host)
        enet_host_destroy(host);
}

int E2eScriptedServer::port() const {
    return host ? host->address.port : 0;
}

void E2eScriptedServer::service(int timeout_ms) {
    ENetEvent e;
    if (!host || enet_host_service(host, &e, static_cast<enet_uint32>(timeout_ms)) <= 0)
        return;
    // Only the first event is waited for; the rest are those ENet has already queued.
    do {
        if (e.type == ENET_EVENT_TYPE_CONNECT) {
            peer = e.peer;
            // A sanitized client stalls for seconds on a large map; its drawing is checked by
            // screenshots, so the connection itself waits up to a minute.
            enet_peer_timeout(peer, 0, 60000, 60000);
        }
        if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
            peer = nullptr;
            disconnected = true;
        }
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            if (keep_received)
                received.emplace_back(e.packet->data, e.packet->data + e.packet->dataLength);
            enet_packet_destroy(e.packet);
        }
    } while (enet_host_check_events(host, &e) > 0);
}

void E2eScriptedServer::pump() {
    auto in_flight = [this] {
        // Counts commands waiting to be sent plus those sent but not acknowledged. It dereferences
        // the peer, so the loop tests that first. A large packet splits into several commands, so
        // the last one accepted can pass the limit.
        return enet_list_size(&peer->outgoingCommands) + enet_list_size(&peer->sentReliableCommands);
    };
    while (peer && in_flight() < 1024) {
        if (queue.empty())
            refill();
        if (queue.empty())
            break;
        E2eBytes& b = queue.front();
        ENetPacket* p = enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(peer, 0, p) != 0) {
            // ENet takes ownership only when the send succeeds. After a failure the bytes stay at
            // the front of the queue for the next pump.
            enet_packet_destroy(p);
            break;
        }
        packets++;
        bytes += static_cast<long>(b.size());
        queue.pop_front();
    }
    if (peer)
        enet_host_flush(host);
}

void E2eScriptedServer::map_start(uint32_t size, const uint32_t* crc, const char* name) {
    PacketMapStart s = {};
    s.map_size = size;
    s.has_crc = crc != nullptr;
    if (crc)
        s.crc = protocol_map_crc_to_wire(*crc);
    snprintf(s.name, sizeof s.name, "%s", name);
    push(protocol_packet(PACKET_MAP_START, protocol_write_PacketMapStart, s));
}

// The range is half open and must lie within data. From 0 to 20000 it queues pieces of 8192, 8192
// and 3616 bytes, each behind an identifier byte.
void E2eScriptedServer::chunks(const E2eBytes& data, size_t from, size_t to) {
    const size_t chunk = 8192;
    for (size_t at = from; at < to; at += chunk) {
        E2eBytes b = {PACKET_MAP_CHUNK};
        b.insert(b.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(std::min(to, at + chunk)));
        push(b);
    }
}

void E2eScriptedServer::state_data() {
    PacketStateData s = {};
    s.player_id = 0;
    s.fog_blue = 200, s.fog_green = 160, s.fog_red = 128;
    s.team_1_blue = 255, s.team_2_green = 255;
    snprintf(s.team_1_name, sizeof s.team_1_name, "Blue");
    snprintf(s.team_2_name, sizeof s.team_2_name, "Green");
    s.gamemode = PROTOCOL_GAMEMODE_CTF;
    push(protocol_packet(PACKET_STATE_DATA, protocol_write_PacketStateData, s));
}

int E2eScriptedServer::count(int id) const {
    return static_cast<int>(std::count_if(received.begin(), received.end(),
                                          [id](const E2eBytes& b) { return !b.empty() && b[0] == id; }));
}

E2eBytes e2e_inflate(const E2eBytes& in, size_t limit) {
    E2eBytes out(limit);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t got = 0;
    // Output that does not fit the buffer is an error, which enforces the limit. Passing a size
    // pointer allows shorter output, and the buffer is then trimmed to it.
    libdeflate_result r = libdeflate_zlib_decompress(d, in.data(), in.size(), out.data(), out.size(), &got);
    libdeflate_free_decompressor(d);
    if (r != LIBDEFLATE_SUCCESS)
        return {};
    out.resize(got);
    return out;
}
