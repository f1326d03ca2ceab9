// The companion server as a child process and a scripted ENet peer that plays against it, for
// end-to-end tests that watch the real client from outside. Traffic stays on 127.0.0.1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "protocol.h"

struct _ENetHost;
struct _ENetPeer;

using E2eBytes = std::vector<uint8_t>;

// mortarhold-server on an ephemeral port of 127.0.0.1.
struct E2eServer {
    E2eProcess process;
    int port = 0;
    // Starts it with args (a generated map of seed 3 unless they name a map or a seed).
    bool start(std::vector<std::string> args = {});
    std::string log() const { return process.stderr_text(); }
};

// One ENet connection to the server that keeps every packet it receives.
struct E2ePeer {
    _ENetHost* host = nullptr;
    _ENetPeer* peer = nullptr;
    bool connected = false;
    bool disconnected = false;
    uint32_t reason = 0;
    std::vector<E2eBytes> received;
    size_t seen[256] = {};  // per identifier: packets before this index were already taken
    int player_id = -1;
    PacketStateData state = {};

    E2ePeer();
    ~E2ePeer();
    E2ePeer(const E2ePeer&) = delete;
    E2ePeer& operator=(const E2ePeer&) = delete;

    // Services the connection for the given seconds.
    void pump(double seconds);
    // Services it until done() holds; false after the timeout.
    bool until(const std::function<bool()>& done, double timeout = 5.0);
    // Asks to connect; true once the server accepted or refused (see connected, reason).
    bool connect(int port, uint32_t version = 3);
    void send(const E2eBytes& bytes);
    template <typename T>
    void send(int id, int (*writer)(ProtocolWriter*, const T*), const T& record) {
        send(protocol_packet(id, writer, record));
    }
    // The next packet with this identifier after the ones already taken; empty on timeout.
    E2eBytes next(int id, double timeout = 5.0);
    // The next packet with this identifier whose payload starts with the player's id.
    E2eBytes next_from(int id, int player, double timeout = 5.0);
    int count(int id) const;
    // Connects and takes the map (announcing a cache hit when cached); returns the compressed
    // bytes downloaded and keeps the game state and this peer's id.
    E2eBytes load_map(int port, uint32_t version = 3, bool cached = false, PacketMapStart* start_out = nullptr);
    // Sends the join request and returns the CreatePlayer the server answers with for this peer.
    PacketCreatePlayer join(int8_t team, uint8_t weapon, const char* name);
};

// Seconds on a steady clock.
double e2e_now();
// A zlib stream inflated into at most limit bytes; empty when corrupt or larger.
E2eBytes e2e_inflate(const E2eBytes& in, size_t limit);
