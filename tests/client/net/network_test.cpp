#include "network.h"

#include <enet/enet.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "camera.h"
#include "chat.h"
#include "file.h"
#include "gamestate.h"
#include "gl.h"
#include "harness.h"
#include "hud.h"
#include "local.h"
#include "main.h"
#include "map.h"
#include "mapgen.h"
#include "network_handlers.h"
#include "player.h"
#include "protocol.h"
#include "rand15.h"
#include "test_support.h"
#include "world.h"

namespace {

// ---------------------------------------------------------------- plain functions

TEST(NetworkAddress, TbkAddressesInEveryForm) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"tbk://16777343:32887", "127.0.0.1", 32887},
        {"tbk://16777343", "127.0.0.1", 32887},
        {"tbk://-1062731519:1234", "1.1.168.192", 1234},  // 0xC0A80101 read as a signed number
        {"tbk://-1", "255.255.255.255", 32887},
        {"tbk://10.0.0.7:40000", "10.0.0.7", 40000},
        {"tbk://play.example.org", "play.example.org", 32887},
        {"join tbk://127.0.0.1:5", "127.0.0.1", 5},
    };
    for (const Case& c : cases) {
        char host[64];
        int port = 0;
        ASSERT_TRUE(network_parse_address(c.text, host, sizeof host, &port)) << c.text;
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
    char host[64];
    int port;
    EXPECT_FALSE(network_parse_address("127.0.0.1:32887", host, sizeof host, &port));
    EXPECT_FALSE(network_connect_address("127.0.0.1:32887"));
}

TEST(NetworkReasons, CodesOneToTwentyAndTheRest) {
    const std::pair<uint32_t, const char*> cases[] = {
        {1, "Banned"},  {2, "Connection limit"}, {3, "Wrong protocol"}, {4, "Server full"},
        {5, "Server shutdown"}, {6, "Unknown"}, {9, "Unknown"}, {10, "Kicked"},
        {11, "Unknown"}, {20, "Invalid name"}, {21, "Unknown"}, {0, "Unknown"},
    };
    for (auto& c : cases)
        EXPECT_STREQ(network_reason_text(c.first), c.second) << c.first;
}

std::vector<uint8_t> zlib_compress(const std::vector<uint8_t>& in) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, in.size()));
    out.resize(libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

std::vector<uint8_t> noise(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t s = 12345;
    for (auto& b : v) {
        s = s * 1103515245u + 12345u;
        b = static_cast<uint8_t>(s >> 16);
    }
    return v;
}

// The maps as the server sends them (its own compressed blob of the loaded file) come back
// byte for byte from one pass (growing the output and starting over took three and four).
TEST(NetworkInflate, RealMapsAsTheServerSendsThemComeBackExactlyFromOnePass) {
    for (const char* name : {"normandie.vxl", "burbs.vxl"}) {
        std::string path = std::string(MH_MAPS_DIR) + "/" + name;
        std::string file = test_read_file(path);
        ASSERT_FALSE(file.empty()) << path;
        ASSERT_EQ(world_load_file(path.c_str()), 1) << path;
        std::shared_ptr<const WorldMapBlob> blob = world_map_blob();
        size_t length = 0;
        int attempts = 0;
        uint8_t* out = network_inflate(blob->compressed.data(), blob->compressed.size(), &length, &attempts);
        ASSERT_NE(out, nullptr) << name;
        EXPECT_EQ(attempts, 1) << name;
        ASSERT_EQ(length, file.size()) << name;
        EXPECT_EQ(memcmp(out, file.data(), length), 0) << name;
        EXPECT_EQ(map_vxl_load(out, length), 1) << name;
        network_inflate_free(out, length);
    }
}

TEST(NetworkInflate, CorruptTruncatedAndOversizedStreamsAreRejected) {
    std::vector<uint8_t> packed = zlib_compress(noise(100000));
    std::vector<uint8_t> corrupt = packed;
    corrupt[corrupt.size() / 2] ^= 0x5A;
    std::vector<uint8_t> truncated(packed.begin(), packed.begin() + packed.size() / 2);
    std::vector<uint8_t> no_checksum(packed.begin(), packed.end() - 1);
    for (const auto* stream : {&corrupt, &truncated, &no_checksum}) {
        size_t length = 99;
        EXPECT_EQ(network_inflate(stream->data(), stream->size(), &length, nullptr), nullptr);
    }
    EXPECT_EQ(network_inflate(packed.data(), 0, nullptr, nullptr), nullptr);
    // A stream up to the limit fits; one byte more is refused like corrupt data.
    const size_t limit = 3u << 20;
    for (size_t size : {limit - 1, limit, limit + 1}) {
        std::vector<uint8_t> stream = zlib_compress(noise(size));
        size_t length = 0;
        uint8_t* out = network_inflate(stream.data(), stream.size(), &length, nullptr, limit);
        EXPECT_EQ(out != nullptr, size <= limit) << size;
        if (out) {
            EXPECT_EQ(length, size);
            EXPECT_EQ(memcmp(out, noise(size).data(), size), 0);
        }
        network_inflate_free(out, length);
    }
}

// Bombs of about 64 KB that would inflate to 32 times the limit, and the hostile server's bomb of
// 120 MiB against the cap of the largest map, are refused after one pass (growing the output
// and starting over took 97 passes for the latter).
TEST(NetworkInflate, BombIsRefusedAfterOnePass) {
    struct Case {
        size_t zeros;
        size_t limit;
    };
    for (Case c : {Case{64u << 20, 2u << 20}, Case{120u << 20, NETWORK_MAP_MAX_BYTES}}) {
        std::vector<uint8_t> bomb = zlib_compress(std::vector<uint8_t>(c.zeros, 0));
        ASSERT_LT(bomb.size(), c.zeros / 500);
        size_t length = 0;
        int attempts = 0;
        EXPECT_EQ(network_inflate(bomb.data(), bomb.size(), &length, &attempts, c.limit), nullptr) << c.zeros;
        EXPECT_EQ(attempts, 1) << c.zeros;
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- against a scripted peer

using Packet = std::vector<uint8_t>;

Packet packet(int id, const std::vector<uint8_t>& payload = {}) {
    Packet p(payload.size() + 1);
    p[0] = static_cast<uint8_t>(id);
    std::copy(payload.begin(), payload.end(), p.begin() + 1);
    return p;
}

// A server on 127.0.0.1 that answers every connection with a fixed list of packets, or
// refuses the versions it is told to refuse. It runs on a thread of its own and records what
// the client sends.
struct ScriptedPeer {
    ENetHost* host = nullptr;
    int port = 0;
    std::vector<Packet> script;
    std::vector<uint32_t> refuse_versions;  // answered with disconnect code 3
    uint32_t refuse_all_code = 0;           // nonzero: every connection is refused with it
    uint32_t disconnect_after_script = 0;   // nonzero: the connection ends with it after the script
    std::mutex lock;
    std::vector<Packet> received;
    std::vector<uint32_t> versions_seen;
    std::atomic<int> disconnects{0};  // clients that left
    std::atomic<bool> stop{false};
    std::thread thread;

    void start() {
        host = test_enet_server(4);
        ASSERT_NE(host, nullptr);
        port = host->address.port;
        thread = std::thread([this] { run(); });
    }

    void run() {
        ENetEvent event;
        while (!stop) {
            if (enet_host_service(host, &event, 5) <= 0)
                continue;
            if (event.type == ENET_EVENT_TYPE_CONNECT) {
                std::lock_guard<std::mutex> guard(lock);
                versions_seen.push_back(event.data);
                bool refuse = refuse_all_code != 0;
                for (uint32_t v : refuse_versions)
                    refuse |= v == event.data;
                if (refuse) {
                    enet_peer_disconnect_later(event.peer, refuse_all_code ? refuse_all_code : 3);
                    continue;
                }
                for (const Packet& p : script)
                    enet_peer_send(event.peer, 0, enet_packet_create(p.data(), p.size(), ENET_PACKET_FLAG_RELIABLE));
                if (disconnect_after_script)
                    enet_peer_disconnect_later(event.peer, disconnect_after_script);
            } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                std::lock_guard<std::mutex> guard(lock);
                received.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
                enet_packet_destroy(event.packet);
            } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnects++;
            }
        }
    }

    std::vector<Packet> sent_by_client(int id) {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Packet> out;
        for (const Packet& p : received)
            if (!p.empty() && p[0] == id)
                out.push_back(p);
        return out;
    }

    ~ScriptedPeer() {
        stop = true;
        if (thread.joinable())
            thread.join();
        if (host)
            enet_host_destroy(host);
    }
};

uint64_t store_hash() {
    uint64_t h = 1469598103934665603ull;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(map_colors);
    size_t n = static_cast<size_t>(map_size_x) * map_size_y * map_size_z * 4;
    for (size_t i = 0; i < n; i += 64)  // a sample is plenty to tell two maps apart
        h = (h ^ bytes[i] ^ (bytes[i + 1] << 8)) * 1099511628211ull;
    return h;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::string s = test_read_file(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

Packet map_start(uint32_t size, uint32_t crc, const char* name) {
    Packet p = packet(PACKET_MAP_START);
    for (int i = 0; i < 4; i++)
        p.push_back(static_cast<uint8_t>(size >> (8 * i)));
    for (int i = 3; i >= 0; i--)  // most significant byte first
        p.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    p.insert(p.end(), name, name + strlen(name) + 1);
    return p;
}

// A capture-the-flag game state for local player 3 with the fog colour (10, 20, 30).
Packet state_data() {
    Packet p = packet(PACKET_STATE_DATA, {3, 30, 20, 10, 0, 0, 255, 255, 0, 0});
    const char names[] = "Blue\0\0\0\0\0\0Greenteam1";
    p.insert(p.end(), names, names + 20);
    p.push_back(0);                              // capture the flag
    p.insert(p.end(), {1, 2, 5, 0});            // scores, limit, nobody carries an intel
    p.resize(p.size() + 48, 0);                  // intel and base positions
    return p;
}

std::vector<Packet> map_transfer(const std::vector<uint8_t>& map, bool corrupt = false) {
    std::vector<uint8_t> packed = zlib_compress(map);
    if (corrupt)
        for (size_t i = packed.size() / 3; i < packed.size() / 3 + 64; i++)
            packed[i] ^= 0xA5;
    std::vector<Packet> out = {map_start(static_cast<uint32_t>(packed.size()),
                                         libdeflate_crc32(0, map.data(), map.size()), "normandie")};
    for (size_t at = 0; at < packed.size(); at += 8192) {
        size_t n = std::min<size_t>(8192, packed.size() - at);
        Packet chunk = packet(PACKET_MAP_CHUNK);
        chunk.insert(chunk.end(), packed.begin() + at, packed.begin() + at + n);
        out.push_back(chunk);
    }
    out.push_back(state_data());
    return out;
}

const std::string SERVER = std::string(MH_BINARY_DIR) + "/server/mortarhold-server";
const uint32_t SERVER_SEED = 77;

// The real mortarhold-server as a child process on a free port.
struct RealServer {
    E2eProcess process;
    int port = 0;
    bool start(std::vector<std::string> args) {
        args.insert(args.end(), {"--port", "0", "--seed", std::to_string(SERVER_SEED)});
        if (!process.start(SERVER, args, ""))
            return false;
        const std::string marker = "listening on 127.0.0.1 port ";
        if (!process.wait_stderr_contains(marker, 30.0))
            return false;
        std::string err = process.stderr_text();
        port = atoi(err.c_str() + err.find(marker) + marker.size());
        return port > 0;
    }
};

// The bytes the server serves for SERVER_SEED, made here with the same generator and encoder.
const std::vector<uint8_t>& served_map() {
    static std::vector<uint8_t> bytes;
    if (bytes.empty()) {
        map_init();
        mapgen_generate(SERVER_SEED, nullptr);
        bytes = map_vxl_encode();
    }
    return bytes;
}

struct NetworkTest : ::testing::Test {
    TempDir dir;
    ScriptedPeer peer;
    RealServer server;
    void SetUp() override {
        static bool ready = false;
        if (!ready) {
            map_init();
            network_init();
            network_handlers_install();
            network_event_hook = main_network_event;
            ready = true;
        }
        file_make_directory("cache");
        hud_current = &hud_ingame;
        hud_flash_text[0] = 0;
        network_map_size = 0;
    }
    void TearDown() override { network_disconnect(); }
    bool connect() {
        peer.start();
        return network_connect("127.0.0.1", peer.port);
    }
    // Runs the receive loop, and the local player's sends as a frame does, until the
    // condition holds or the time is up.
    template <typename F>
    bool pump_until(F done, double seconds = 20.0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) {
            network_update();
            local_send_state();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    bool download() {
        return pump_until([] { return network_map_size > 0 && !network_map_loading; });
    }
};

TEST_F(NetworkTest, DownloadedMapIsDecodedCachedAndLoadedFromTheCacheNextTime) {
    std::vector<uint8_t> file = read_bytes(std::string(MH_MAPS_DIR) + "/normandie.vxl");
    ASSERT_FALSE(file.empty());
    peer.script = map_transfer(file);
    rand15_reset();
    ASSERT_TRUE(connect());
    ASSERT_TRUE(pump_until([] { return network_packets_received > 2 && !network_map_loading; }));
    uint64_t downloaded = store_hash();
    EXPECT_EQ(camera_mode, CAMERA_OVERVIEW);
    EXPECT_EQ(local_player_id, 3);
    EXPECT_STREQ(gamestate.team_1.name, "Blue");
    EXPECT_STREQ(gamestate.team_2.name, "Greenteam1");  // ten characters, no terminator on the wire
    EXPECT_FLOAT_EQ(fog_color[0], 10 / 255.0f);
    EXPECT_FLOAT_EQ(fog_color[2], 30 / 255.0f);
    EXPECT_EQ(network_map_cached, 0);
    EXPECT_TRUE(peer.sent_by_client(PACKET_MAP_CACHED).size() == 1 &&
                peer.sent_by_client(PACKET_MAP_CACHED)[0] == packet(PACKET_MAP_CACHED, {0}));

    char name[32];
    snprintf(name, sizeof name, "cache/%08X.vxl", libdeflate_crc32(0, file.data(), file.size()));
    EXPECT_EQ(read_bytes(name), file);
    rand15_reset();
    map_vxl_load(file.data(), file.size());
    EXPECT_EQ(store_hash(), downloaded) << "the client's store differs from the server's map";

    // The next announcement of the same map is served from the cache.
    network_disconnect();
    map_vxl_load(nullptr, 0);
    ScriptedPeer second;
    second.script = {map_start(1234, libdeflate_crc32(0, file.data(), file.size()), "normandie"), state_data()};
    second.start();
    rand15_reset();
    ASSERT_TRUE(network_connect("127.0.0.1", second.port));
    ASSERT_TRUE(pump_until([] { return network_packets_received >= 2 && !network_map_loading; }));
    EXPECT_EQ(network_map_cached, 1);
    EXPECT_EQ(network_map_received, 0);
    EXPECT_EQ(store_hash(), downloaded);
    auto replies = second.sent_by_client(PACKET_MAP_CACHED);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], packet(PACKET_MAP_CACHED, {1}));
}

// The map is decoded on a thread of its own while the frames go on; a block built right after
// the game state lands on the new map, not under it.
TEST_F(NetworkTest, BlockBuiltAfterTheGameStateLandsOnTheDecodedMap) {
    std::vector<uint8_t> file = read_bytes(std::string(MH_MAPS_DIR) + "/normandie.vxl");
    ASSERT_FALSE(file.empty());
    map_vxl_load(file.data(), file.size());
    const int x = 100, y = 62, z = 200;  // air high above normandie
    ASSERT_TRUE(map_isair(x, y, z));
    map_vxl_load(nullptr, 0);
    peer.script = map_transfer(file);
    // Built at wire (x, z, 63 - y) by player 3.
    peer.script.push_back(packet(PACKET_BLOCK_ACTION, {3, PROTOCOL_BLOCK_BUILD, x, 0, 0, 0, z, 0, 0, 0, 63 - y, 0, 0, 0}));
    ASSERT_TRUE(connect());
    ASSERT_TRUE(download());
    EXPECT_FALSE(network_map_decoding());
    ASSERT_TRUE(pump_until([&] { return !map_isair(x, y, z); }, 5.0)) << "the block is on the new map";
    EXPECT_TRUE(map_isair(x, y + 1, z));
}

TEST_F(NetworkTest, CorruptStreamLeavesTheMapAsItWas) {
    std::vector<uint8_t> file = read_bytes(std::string(MH_MAPS_DIR) + "/normandie.vxl");
    map_vxl_load(nullptr, 0);
    uint64_t before = store_hash();
    peer.script = map_transfer(file, true);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(pump_until([] { return network_packets_received > 2 && !network_map_loading; }));
    EXPECT_EQ(store_hash(), before);
    EXPECT_TRUE(std::filesystem::is_empty("cache"));
}

TEST_F(NetworkTest, ShortMapStartHasNoCacheReplyAndEchoesOfAnyLengthComeBack) {
    std::vector<uint8_t> echo(600);
    for (size_t i = 0; i < echo.size(); i++)
        echo[i] = static_cast<uint8_t>(i * 7);
    peer.script = {packet(PACKET_MAP_START, {16, 0, 0, 0}), packet(PACKET_ECHO_REQUEST, echo),
                   packet(PACKET_ECHO_REQUEST, {1, 2, 3}), packet(PACKET_VERSION_REQUEST), packet(200, {9, 9, 9})};
    ASSERT_TRUE(connect());
    ASSERT_TRUE(pump_until([&] { return peer.sent_by_client(PACKET_VERSION_INFO).size() == 1; }));
    EXPECT_TRUE(network_map_loading);
    EXPECT_EQ(network_map_size, 16u);
    EXPECT_TRUE(peer.sent_by_client(PACKET_MAP_CACHED).empty());
    auto replies = peer.sent_by_client(PACKET_ECHO_REPLY);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], packet(PACKET_ECHO_REPLY, echo));
    EXPECT_EQ(replies[1], packet(PACKET_ECHO_REPLY, {1, 2, 3}));
    Packet version = peer.sent_by_client(PACKET_VERSION_INFO)[0];
    EXPECT_EQ(std::string(version.begin() + 1, version.end()), std::string("M\0\1\3Mortarhold (Linux)", 22));
    EXPECT_TRUE(network_connected) << "an unknown packet id does not end the connection";
}

// Once joined, the local player's state goes out as it changes; a spectator sends nothing.
TEST_F(NetworkTest, JoinedPlayerSendsItsStateAsItChanges) {
    ASSERT_TRUE(connect());
    local_player_id = 5;
    PlayerRecord& me = player_table[5];
    me.team = 0;
    me.input_keys = INPUT_FORWARD | INPUT_JUMP;
    me.input_buttons = BUTTON_PRIMARY | 0x80;
    me.held_tool = TOOL_BLOCK;
    me.pos[0] = 10.5f, me.pos[1] = 3.0f, me.pos[2] = 20.25f;
    me.orientation[0] = 0.0f, me.orientation[1] = 1.0f, me.orientation[2] = 0.0f;
    me.block_color[0] = 0x33, me.block_color[1] = 0x22, me.block_color[2] = 0x11;
    network_joined = 1;
    network_update_color();
    ASSERT_TRUE(pump_until([&] { return peer.sent_by_client(PACKET_ORIENTATION_DATA).size() >= 2; }, 5.0));
    network_joined = 0;
    EXPECT_EQ(peer.sent_by_client(PACKET_INPUT_DATA), (std::vector<Packet>{packet(PACKET_INPUT_DATA, {5, 0x11})}));
    EXPECT_EQ(peer.sent_by_client(PACKET_WEAPON_INPUT), (std::vector<Packet>{packet(PACKET_WEAPON_INPUT, {5, 1})}));
    EXPECT_EQ(peer.sent_by_client(PACKET_SET_TOOL), (std::vector<Packet>{packet(PACKET_SET_TOOL, {5, 1})}));
    EXPECT_EQ(peer.sent_by_client(PACKET_SET_COLOR), (std::vector<Packet>{packet(PACKET_SET_COLOR, {5, 0x11, 0x22, 0x33})}));
    // Position (10.5, 3, 20.25) is wire (10.5, 20.25, 60); looking up is the wire direction (0, 0, -1).
    auto positions = peer.sent_by_client(PACKET_POSITION_DATA);
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0], packet(PACKET_POSITION_DATA, {0, 0, 0x28, 0x41, 0, 0, 0xA2, 0x41, 0, 0, 0x70, 0x42}));
    EXPECT_EQ(peer.sent_by_client(PACKET_ORIENTATION_DATA)[0],
              packet(PACKET_ORIENTATION_DATA, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xBF}));

    // A spectator stays quiet whatever changes.
    size_t before = peer.sent_by_client(PACKET_INPUT_DATA).size();
    me.team = TEAM_SPECTATOR;
    me.input_keys = 0;
    network_joined = 1;
    pump_until([] { return false; }, 0.3);
    network_joined = 0;
    EXPECT_EQ(peer.sent_by_client(PACKET_INPUT_DATA).size(), before);
    me = PlayerRecord{};
}

// A new server hears the held tool and input even when they equal what the last server got.
TEST_F(NetworkTest, ReconnectSendsTheHeldToolAndInputAgain) {
    ASSERT_TRUE(connect());
    local_player_id = 2;
    PlayerRecord& me = player_table[2];
    me.team = 1;
    me.held_tool = TOOL_SPADE;
    me.input_keys = INPUT_SPRINT;
    network_joined = 1;
    ASSERT_TRUE(pump_until([&] { return peer.sent_by_client(PACKET_SET_TOOL).size() == 1; }, 5.0));
    network_disconnect();

    ScriptedPeer second;
    second.start();
    ASSERT_TRUE(network_connect("127.0.0.1", second.port));
    network_joined = 1;
    EXPECT_TRUE(pump_until([&] { return second.sent_by_client(PACKET_INPUT_DATA).size() == 1; }, 5.0));
    network_joined = 0;
    EXPECT_EQ(second.sent_by_client(PACKET_SET_TOOL), (std::vector<Packet>{packet(PACKET_SET_TOOL, {2, TOOL_SPADE})}));
    EXPECT_EQ(second.sent_by_client(PACKET_INPUT_DATA), (std::vector<Packet>{packet(PACKET_INPUT_DATA, {2, INPUT_SPRINT})}));
    network_disconnect();
    me = PlayerRecord{};
}

// An identifier without a handler is reported once per connection, not every time it arrives.
TEST_F(NetworkTest, UnknownIdentifierIsLoggedOnce) {
    peer.script = {packet(200, {1}), packet(200, {2}), packet(200, {3}), packet(PACKET_VERSION_REQUEST)};
    LogCapture log;
    ASSERT_TRUE(connect());
    ASSERT_TRUE(pump_until([&] { return peer.sent_by_client(PACKET_VERSION_INFO).size() == 1; }));
    std::istringstream lines(log.text());
    int errors = 0;
    for (std::string line; std::getline(lines, line);)
        errors += line.find("ERROR") != std::string::npos && line.find("Invalid packet id 200") != std::string::npos;
    EXPECT_EQ(errors, 1) << log.text();
}

TEST_F(NetworkTest, RefusedVersionThreeRetriesWithFourAndKeepsTheReason) {
    peer.refuse_versions = {3};
    ASSERT_TRUE(connect());
    EXPECT_EQ(peer.versions_seen, (std::vector<uint32_t>{3, 4}));
    EXPECT_STREQ(hud_flash_text, "Wrong protocol");
    EXPECT_TRUE(network_connected);
}

// The server list's start disconnects whatever is connected: a refusal of version 3 leads to
// that screen in the middle of the attempt, and version 4 must still be tried.
TEST_F(NetworkTest, RefusedVersionThreeFallsBackToFourWhenTheServerListDisconnectsOnItsStart) {
    void (*saved)() = hud_serverlist.init;
    hud_serverlist.init = [] {
        if (network_connected)
            network_disconnect();
    };
    peer.refuse_versions = {3};
    bool connected = connect();
    hud_serverlist.init = saved;
    EXPECT_TRUE(connected);
    EXPECT_EQ(peer.versions_seen, (std::vector<uint32_t>{3, 4}));
    EXPECT_STREQ(hud_flash_text, "Wrong protocol");
    EXPECT_TRUE(network_connected);
}

// A connection that ends half way through a map download, from either side, leaves no download
// behind: the loading screen ends and the buffer is freed.
TEST_F(NetworkTest, DisconnectDuringAMapDownloadEndsTheDownload) {
    std::vector<uint8_t> file = read_bytes(std::string(MH_MAPS_DIR) + "/normandie.vxl");
    std::vector<Packet> transfer = map_transfer(file);
    transfer.resize(transfer.size() / 2);  // map start and half of the chunks, no game state
    for (bool by_server : {false, true}) {
        SCOPED_TRACE(by_server ? "the server ends it" : "the client ends it");
        ScriptedPeer half;
        half.script = transfer;
        half.disconnect_after_script = by_server ? 5 : 0;
        half.start();
        network_connect("127.0.0.1", half.port);
        if (!by_server) {
            ASSERT_TRUE(network_connected);
            ASSERT_TRUE(pump_until([] { return network_map_received > 100000; }));
            ASSERT_TRUE(network_map_loading);
            network_disconnect();
        } else {
            ASSERT_TRUE(pump_until([] { return !network_connected; }));
            EXPECT_GT(network_map_received, 0) << "the download had begun";
            EXPECT_STREQ(hud_flash_text, "Server shutdown");
        }
        EXPECT_FALSE(network_connected);
        EXPECT_FALSE(network_map_loading);
        EXPECT_EQ(network_map_buffer, nullptr);
        EXPECT_EQ(network_map_capacity, 0);
    }
}

TEST_F(NetworkTest, RefusalWithAReasonReturnsToTheServerList) {
    peer.refuse_all_code = 4;
    EXPECT_FALSE(connect());
    EXPECT_EQ(peer.versions_seen, (std::vector<uint32_t>{3, 4}));
    EXPECT_STREQ(hud_flash_text, "Server full");
    EXPECT_EQ(hud_current, &hud_serverlist);
    EXPECT_FALSE(network_connected);
}

// The connect, its probation second, a refusal within it and the disconnect are carried on by
// the updates of the frame loop, which keep returning meanwhile; the outcomes stay.
TEST_F(NetworkTest, ConnectingAndDisconnectingGoOnAcrossUpdates) {
    // Runs the updates until the connect is decided; the number of updates it took.
    auto decide = [&]() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int updates = 0;
        while (network_connect_result() < 0 && std::chrono::steady_clock::now() < end) {
            network_update();
            updates++;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return updates;
    };
    for (bool refuse_three : {false, true}) {
        SCOPED_TRACE(refuse_three ? "version 3 refused" : "version 3 taken");
        ScriptedPeer server;
        if (refuse_three)
            server.refuse_versions = {3};
        server.start();
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(network_connect_begin("127.0.0.1", server.port));
        EXPECT_EQ(network_connect_result(), -1) << "the answer is not awaited";
        EXPECT_EQ(network_connect_phase, NETWORK_CONNECT_WAITING);
        EXPECT_FALSE(network_connected);
        int updates = decide();
        EXPECT_EQ(network_connect_result(), 1);
        EXPECT_TRUE(network_connected);
        EXPECT_EQ(network_connect_phase, NETWORK_CONNECT_IDLE);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << "the probation second is kept";
        // With 2 ms between them, the updates of a second number in the hundreds unless one of
        // them waited.
        EXPECT_GT(updates, 50);
        EXPECT_EQ(server.versions_seen, refuse_three ? (std::vector<uint32_t>{3, 4}) : (std::vector<uint32_t>{3}));
        if (refuse_three) {
            EXPECT_STREQ(hud_flash_text, "Wrong protocol");
        }
        network_disconnect();
        EXPECT_FALSE(network_connected);
        ASSERT_TRUE(pump_until([&] { return server.disconnects.load() == 1 + refuse_three; }, 5.0))
            << "the server hears the client leave";
    }
    // Refused on both versions: the connect fails with the reason.
    ScriptedPeer full;
    full.refuse_all_code = 4;
    full.start();
    network_connect_begin("127.0.0.1", full.port);
    EXPECT_EQ(network_connect_result(), -1);
    decide();
    EXPECT_EQ(network_connect_result(), 0);
    EXPECT_FALSE(network_connected);
    EXPECT_STREQ(hud_flash_text, "Server full");
}

TEST_F(NetworkTest, NoServerMeansNoResponse) {
    // A port nobody listens on: the connect request times out.
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* probe = enet_host_create(&address, 1, 1, 0, 0);
    int port = probe->address.port;
    enet_host_destroy(probe);
    EXPECT_FALSE(network_connect("127.0.0.1", port));
    EXPECT_STREQ(hud_flash_text, "No response");
}

// ---------------------------------------------------------------- against the real server

TEST_F(NetworkTest, MapArrivesDecodedAndCachedThenComesFromTheCache) {
    const std::vector<uint8_t>& map = served_map();
    ASSERT_TRUE(server.start({}));
    rand15_reset();
    ASSERT_TRUE(network_connect("127.0.0.1", server.port));
    EXPECT_NE(server.process.stderr_text().find("with protocol version 3"), std::string::npos);
    ASSERT_TRUE(download());
    EXPECT_EQ(network_map_cached, 0);
    EXPECT_GT(network_map_received, 0);
    EXPECT_EQ(camera_mode, CAMERA_OVERVIEW);
    uint64_t downloaded = map_store_fnv1a64();

    char name[32];
    snprintf(name, sizeof name, "cache/%08X.vxl", libdeflate_crc32(0, map.data(), map.size()));
    std::string cached = test_read_file(name);
    EXPECT_TRUE(cached.size() == map.size() && memcmp(cached.data(), map.data(), map.size()) == 0)
        << "the cache file holds the map under its CRC";
    rand15_reset();
    map_vxl_load(map.data(), map.size());
    EXPECT_EQ(map_store_fnv1a64(), downloaded) << "the client's store is the server's map";

    // A second visit announces the same map: it comes from the cache and the server skips it.
    network_disconnect();
    map_vxl_load(nullptr, 0);
    network_map_size = 0;
    rand15_reset();
    ASSERT_TRUE(network_connect("127.0.0.1", server.port));
    ASSERT_TRUE(download());
    EXPECT_EQ(network_map_cached, 1);
    EXPECT_EQ(network_map_received, 0) << "no chunk arrives for a cached map";
    EXPECT_EQ(map_store_fnv1a64(), downloaded);
}

TEST_F(NetworkTest, ServerOfVersionFourOnlyIsReachedOnTheSecondTry) {
    ASSERT_TRUE(server.start({"--versions", "4"}));
    ASSERT_TRUE(network_connect("127.0.0.1", server.port)) << server.process.stderr_text();
    EXPECT_STREQ(hud_flash_text, "Wrong protocol");
    EXPECT_TRUE(network_connected);
    std::string log = server.process.stderr_text();
    EXPECT_NE(log.find("protocol version 3"), std::string::npos) << log;
    EXPECT_NE(log.find("with protocol version 4"), std::string::npos) << log;
}

TEST_F(NetworkTest, ServerShutdownIsReportedAndLeadsBackToTheList) {
    ASSERT_TRUE(server.start({}));
    ASSERT_TRUE(network_connect("127.0.0.1", server.port));
    kill(server.process.pid, SIGTERM);
    ASSERT_TRUE(pump_until([] { return !network_connected; }));
    EXPECT_STREQ(hud_flash_text, "Server shutdown");
    EXPECT_EQ(hud_current, &hud_serverlist);
    EXPECT_TRUE(server.process.wait_exit(10.0));
    EXPECT_EQ(server.process.status, 0);
}

TEST(NetworkStats, StandStillWhileDisconnected) {
    network_connected = 0;
    network_stats_time = -10.0f;  // the last shift was long ago
    network_stats[0] = {7, 8, 0};
    network_stats[1] = {1, 2, 3};
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(network_update(), 1);
    EXPECT_EQ(network_stats_time, -10.0f);
    EXPECT_EQ(network_stats[0].outgoing, 7);
    EXPECT_EQ(network_stats[0].incoming, 8);
    EXPECT_EQ(network_stats[1].avg_ping, 3);
}

// The server sends its CRC most significant byte first: the log shows the CRC it computed,
// which also names the cache file.
TEST(NetworkMap, AnnouncedCrcIsLoggedAsTheServerComputedIt) {
    TempDir dir;
    map_init();
    const uint8_t crc[4] = {0x12, 0x34, 0x56, 0x78};
    LogCapture log;
    network_map_start(1000, crc, "somewhere");
    std::string text = log.text();
    EXPECT_NE(text.find("map crc32: 0x12345678"), std::string::npos) << text;
    EXPECT_NE(text.find("cache/12345678.vxl"), std::string::npos) << text;
    network_map_finish();
}

// A cached map is checked against the CRC at the announcement and answered at once; its decode
// runs on the decode thread and the loading goes on until the game state. A damaged file is
// not used: the map is downloaded.
TEST(NetworkMap, ACachedMapIsAnsweredAtOnceAndDecodedOnTheThreadADamagedOneIsNot) {
    TempDir dir;
    map_init();
    file_make_directory("cache");
    std::vector<uint8_t> file = read_bytes(std::string(MH_MAPS_DIR) + "/normandie.vxl");
    ASSERT_FALSE(file.empty());
    rand15_reset();
    map_vxl_load(file.data(), file.size());
    uint64_t expected = map_store_fnv1a64();
    map_vxl_load(nullptr, 0);
    uint32_t crc = libdeflate_crc32(0, file.data(), file.size());
    const uint8_t wire[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                             static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    char path[32];
    snprintf(path, sizeof path, "cache/%08X.vxl", crc);
    static std::vector<std::vector<uint8_t>> replies;
    replies.clear();
    network_send_hook = [](int id, const void* payload, int length) {
        if (id == PACKET_MAP_CACHED)
            replies.emplace_back(static_cast<const uint8_t*>(payload), static_cast<const uint8_t*>(payload) + length);
    };
    network_connected = 1;
    for (int damaged = 0; damaged < 2; damaged++) {
        std::vector<uint8_t> stored = file;
        stored[stored.size() / 2] ^= damaged;
        test_write_file(path, std::string(stored.begin(), stored.end()));
        replies.clear();
        LogCapture log;
        rand15_reset();
        network_map_start(1234, wire, "normandie");
        ASSERT_EQ(replies.size(), 1u) << damaged;
        EXPECT_EQ(replies[0], std::vector<uint8_t>{static_cast<uint8_t>(!damaged)}) << damaged;
        EXPECT_EQ(network_map_cached, !damaged);
        EXPECT_EQ(network_map_decoding(), !damaged) << "the decode is left to the thread";
        EXPECT_EQ(log.text().find("Ignoring damaged cache file") != std::string::npos, damaged == 1) << log.text();
        network_map_decode_collect(1);
        EXPECT_FALSE(network_map_decoding());
        EXPECT_TRUE(network_map_loading) << "the game state is still to come";
        if (!damaged) {
            EXPECT_EQ(map_store_fnv1a64(), expected);
        }
        network_map_finish();
    }
    network_connected = 0;
    network_map_loading = 0;
    network_send_hook = nullptr;
}

// A map file played without a server is read and decoded on the decode thread while the
// loading screen shows; a file that cannot be read or is no map is refused with its path.
TEST(NetworkMap, AMapFileIsReadAndDecodedOnTheThreadAndAFileThatIsNoMapIsRefused) {
    TempDir dir;
    map_init();
    std::vector<uint8_t> file = read_bytes(std::string(MH_MAPS_DIR) + "/normandie.vxl");
    ASSERT_FALSE(file.empty());
    map_vxl_load(file.data(), file.size());
    const uint64_t expected = map_store_fnv1a64();
    test_write_file("normandie.vxl", std::string(file.begin(), file.end()));
    test_write_file("notes.txt", "[client]\r\nname = Deuce\r\n");
    test_write_file("empty.vxl", "");
    static std::vector<std::pair<int, std::string>> events;
    auto previous = network_event_hook;
    network_event_hook = [](int event, const char* text) { events.emplace_back(event, text); };
    struct Case {
        const char* path;
        int event;
    } cases[] = {
        {"normandie.vxl", NETWORK_EVENT_MAP_LOADED},
        {"notes.txt", NETWORK_EVENT_MAP_REFUSED},
        {"empty.vxl", NETWORK_EVENT_MAP_REFUSED},
        {"missing/none.vxl", NETWORK_EVENT_MAP_REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        map_vxl_load(nullptr, 0);
        events.clear();
        network_map_open_file(c.path);
        EXPECT_TRUE(network_map_decoding()) << "the read and the decode are left to the thread";
        EXPECT_TRUE(network_map_loading);
        EXPECT_TRUE(events.empty());
        network_map_decode_collect(1);
        EXPECT_FALSE(network_map_decoding());
        EXPECT_FALSE(network_map_loading) << "no game state to wait for";
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, c.event);
        if (c.event == NETWORK_EVENT_MAP_LOADED) {
            EXPECT_EQ(events[0].second, "");
            EXPECT_EQ(map_store_fnv1a64(), expected);
            EXPECT_EQ(network_map_size, file.size()) << "the loading bar shows the file's size";
        } else {
            EXPECT_EQ(events[0].second, c.path);
        }
    }
    network_event_hook = previous;
    network_map_size = 0;
    network_map_received = 0;
}

TEST(NetworkMap, DownloadsLargerThanAnyMapAreDropped) {
    map_init();
    network_map_start(1000, nullptr, "");
    std::vector<uint8_t> piece(1u << 20, 0x42);
    for (size_t sent = 0; sent <= NETWORK_MAP_MAX_DOWNLOAD; sent += piece.size())
        network_map_chunk(piece.data(), static_cast<int>(piece.size()));
    EXPECT_TRUE(network_map_rejected);
    EXPECT_LE(static_cast<size_t>(network_map_received), NETWORK_MAP_MAX_DOWNLOAD);
    EXPECT_LE(static_cast<size_t>(network_map_capacity), NETWORK_MAP_MAX_DOWNLOAD);
    network_map_finish();
    EXPECT_EQ(network_map_buffer, nullptr);
}

}  // namespace
