// The companion server as a child process and a scripted ENet peer that plays against it, for
// end-to-end tests that watch the real client from outside. Traffic stays on 127.0.0.1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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

// A game server scripted by the test: an ENet host on an ephemeral port of 127.0.0.1 for one
// client, with a queue of packets that pump() hands to ENet while fewer than 1024 commands are
// in flight. It serves a map as the companion server does: MapStart, the chunks, the state.
struct E2eScriptedServer {
    _ENetHost* host = nullptr;
    _ENetPeer* peer = nullptr;
    bool disconnected = false;
    bool keep_received = false;       // keep the client's packets in received
    std::vector<E2eBytes> received;
    std::deque<E2eBytes> queue;
    long packets = 0, bytes = 0;      // handed to ENet

    E2eScriptedServer();
    virtual ~E2eScriptedServer();
    E2eScriptedServer(const E2eScriptedServer&) = delete;
    E2eScriptedServer& operator=(const E2eScriptedServer&) = delete;

    int port() const;
    // Services the host once, waiting at most timeout_ms for an event.
    void service(int timeout_ms);
    void push(const E2eBytes& b) { queue.push_back(b); }
    void pump();
    // Called by pump() whenever the queue is empty, to push more (nothing here).
    virtual void refill() {}
    // MapStart without a CRC (crc null) or with the CRC of the uncompressed map and a name.
    void map_start(uint32_t size, const uint32_t* crc = nullptr, const char* name = "map");
    // The compressed map's bytes from..to in chunks of 8 kB.
    void chunks(const E2eBytes& data, size_t from, size_t to);
    // The game state (CTF, player id 0), which ends a download.
    void state_data();
    // Packets with this identifier received so far (keep_received must be set).
    int count(int id) const;
};

// Seconds on a steady clock.
double e2e_now();
// A zlib stream inflated into at most limit bytes; empty when corrupt or larger.
E2eBytes e2e_inflate(const E2eBytes& in, size_t limit);
