#include "peer.h"

#include <enet/enet.h>
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

double e2e_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool E2eServer::start(std::vector<std::string> args) {
    if (std::find(args.begin(), args.end(), "--map") == args.end() &&
        std::find(args.begin(), args.end(), "--seed") == args.end())
        args.insert(args.end(), {"--seed", "3"});
    args.insert(args.end(), {"--port", "0"});
    const std::string binary = std::string(MH_BINARY_DIR) + "/server/mortarhold-server";
    if (!process.start(binary, args, ""))
        return false;
    const std::string marker = "listening on 127.0.0.1 port ";
    if (!process.wait_stderr_contains(marker, 20.0))
        return false;
    std::string err = process.stderr_text();
    port = atoi(err.c_str() + err.find(marker) + marker.size());
    return port > 0;
}

E2ePeer::E2ePeer() {
    static bool ready = enet_initialize() == 0;
    (void)ready;
    host = enet_host_create(nullptr, 1, 1, 0, 0);
    if (host)
        enet_host_compress_with_range_coder(host);
}

E2ePeer::~E2ePeer() {
    if (peer && connected)
        enet_peer_reset(peer);
    if (host)
        enet_host_destroy(host);
}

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
                received.emplace_back(e.packet->data, e.packet->data + e.packet->dataLength);
                enet_packet_destroy(e.packet);
            }
        }
    } while (e2e_now() < end);
}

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
    return peer && until([&] { return connected || disconnected; });
}

void E2ePeer::send(const E2eBytes& bytes) {
    enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(host);
}

E2eBytes E2ePeer::next_from(int id, int player, double timeout) {
    E2eBytes found;
    until(
        [&] {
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
    E2eBytes b = next_from(PACKET_CREATE_PLAYER, player_id);
    if (b.empty() || !protocol_read_PacketCreatePlayer(b.data() + 1, b.size() - 1, &c))
        return PacketCreatePlayer{};
    return c;
}

E2eBytes e2e_inflate(const E2eBytes& in, size_t limit) {
    E2eBytes out(limit);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t got = 0;
    libdeflate_result r = libdeflate_zlib_decompress(d, in.data(), in.size(), out.data(), out.size(), &got);
    libdeflate_free_decompressor(d);
    if (r != LIBDEFLATE_SUCCESS)
        return {};
    out.resize(got);
    return out;
}
