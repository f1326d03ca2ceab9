// The real mortarhold-server, started as a child process on a free port of 127.0.0.1, and
// small ENet clients written here: protocol versions, a full server, the map transfer with and
// without the cache, joins and spawns, relays, block changes reaching a later download, chat
// routing, junk from a client, the UDP queries, a connect flood and a clean stop.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "harness.h"
#include "map.h"
#include "peer.h"
#include "protocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

// MH_BINARY_DIR and MH_MAPS_DIR are string macros supplied by the build, so the tests run the
// server from that build tree whatever the working directory is.
const std::string SERVER = std::string(MH_BINARY_DIR) + "/server/mortarhold-server";
const std::string MAP = std::string(MH_MAPS_DIR) + "/normandie.vxl";

const auto now_seconds = e2e_now;

// A path that cannot be opened gives an empty result and no error, so callers that need the
// contents assert that they are not empty.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The served map in this process's own store, to check spawns and changes against.
Bytes load_store() {
    // The raw bytes are returned as well as loaded, so a test can compare a checksum of the file
    // with what the server announces. An empty result means that the load failed, and tests must
    // assert on it before they trust ground_top.
    Bytes file = read_file(MAP);
    map_init();
    if (!map_vxl_load(file.data(), file.size()))
        return {};
    return file;
}

// Depth of the topmost solid block of a column.
int ground_top(int x, int y) {
    // The protocol's z counts down from the sky while the store's height counts up from the
    // bottom, hence 63 - top. A column whose highest solid block is at store height 23 gives 40. A
    // column of nothing but air gives 64, which is no valid z. It reads this process's store, so
    // load_store or map_vxl_load must have run first.
    int top = 0;
    while (top < 64 && map_isair(x, 63 - top, y))
        top++;
    return top;
}

// The server on the real map unless a test names a map or a seed of its own.
struct Server : E2eServer {
    bool start(std::vector<std::string> args = {}) {
        // The two options are alternatives, so the default map must not be added next to a seed.
        // {"--versions", "4"} gains --map and the path, while {"--seed", "42"} passes through
        // unchanged.
        if (std::find(args.begin(), args.end(), "--map") == args.end() &&
            std::find(args.begin(), args.end(), "--seed") == args.end()) {
            args.push_back("--map");
            args.push_back(MAP);
        }
        return E2eServer::start(args);
    }
};

using Client = E2ePeer;

Bytes position_packet(float x, float y, float z) {
    return protocol_packet(PACKET_POSITION_DATA, protocol_write_PacketPositionData, PacketPositionData{x, y, z});
}

// Each test gets a fresh fixture and so its own server process, which means that no map change,
// score or player id carries over to the next test. ENet is initialized once for the suite, before
// the first client is created.
struct ServerE2e : ::testing::Test {
    static void SetUpTestSuite() { enet_initialize(); }
    Server server;
    // Two clients with the map (versions 3 and 4) joined to team 0 and team 1 with the rifle.
    void two_players(Client& west, Client& east, PacketCreatePlayer* west_spawn = nullptr,
                     PacketCreatePlayer* east_spawn = nullptr) {
        // The true argument answers the map offer with "cached", so no chunks are sent and the
        // setup stays quick. West is loaded and joined first. The spawn pointers may be null when
        // a test does not need the positions.
        west.load_map(server.port, 3, true);
        east.load_map(server.port, 4, true);
        PacketCreatePlayer a = west.join(0, 0, "West"), b = east.join(1, 0, "East");
        if (west_spawn)
            *west_spawn = a;
        if (east_spawn)
            *east_spawn = b;
    }
};

TEST_F(ServerE2e, AcceptsItsVersionsAndRefusesOthersWithWrongProtocol) {
    ASSERT_TRUE(server.start()) << server.log();
    // Each client goes out of scope before the next version is tried, so the two versions are
    // tested one after the other and not side by side.
    for (uint32_t v : {3u, 4u}) {
        Client c;
        ASSERT_TRUE(c.connect(server.port, v));
        EXPECT_TRUE(c.connected) << "version " << v;
        EXPECT_FALSE(c.next(PACKET_MAP_START).empty()) << "version " << v;
    }
    Client wrong;
    ASSERT_TRUE(wrong.connect(server.port, 5));
    // connect() returns true even for a version that is then turned away, because the refusal
    // arrives as a disconnect with a reason. The test therefore has to wait for that event before
    // it reads the reason.
    ASSERT_TRUE(wrong.until([&] { return wrong.disconnected; }));
    EXPECT_EQ(wrong.reason, 3u);
    EXPECT_EQ(wrong.count(PACKET_MAP_START), 0);

    // A server for version 4 only refuses 3, as the client's fallback expects.
    Server v4;
    // This second server runs beside the fixture's one, which is possible because each has a port
    // of its own.
    ASSERT_TRUE(v4.start({"--versions", "4"})) << v4.log();
    Client three;
    ASSERT_TRUE(three.connect(v4.port, 3));
    ASSERT_TRUE(three.until([&] { return three.disconnected; }));
    EXPECT_EQ(three.reason, 3u);
}

TEST_F(ServerE2e, RefusesAConnectionBeyondMaxPlayersWithServerFull) {
    ASSERT_TRUE(server.start({"--max-players", "1"})) << server.log();
    Client first, second;
    ASSERT_TRUE(first.connect(server.port, 3));
    ASSERT_TRUE(first.connected);
    ASSERT_TRUE(second.connect(server.port, 3));
    ASSERT_TRUE(second.until([&] { return second.disconnected; }));
    EXPECT_EQ(second.reason, 4u);
    // Without this pump a disconnect sent to the first client would still lie unread, and the
    // check of connected below would pass on old state.
    first.pump(0.1);
    EXPECT_TRUE(first.connected);
}

TEST_F(ServerE2e, SendsTheFileWithItsCrcAndThenTheState) {
    ASSERT_TRUE(server.start()) << server.log();
    Bytes file = read_file(MAP);
    ASSERT_FALSE(file.empty());
    Client c;
    PacketMapStart start = {};
    // With false the client asks for the chunks, and load_map returns their joined contents, still
    // compressed. That is why their size is compared with map_size, and only the inflated bytes
    // with the file.
    Bytes chunks = c.load_map(server.port, 3, false, &start);
    ASSERT_EQ(start.has_crc, 1);
    // The announced value has to go through protocol_map_crc_from_wire before it can be compared
    // with a checksum computed here. The checksum covers the uncompressed file.
    EXPECT_EQ(protocol_map_crc_from_wire(start.crc), libdeflate_crc32(0, file.data(), file.size()));
    EXPECT_STREQ(start.name, "normandie");
    EXPECT_EQ(chunks.size(), start.map_size);
    EXPECT_TRUE(e2e_inflate(chunks, file.size()) == file);

    // The state comes right after the last chunk, and nothing else came before it.
    size_t state_at = 0, last_chunk = 0;
    // Index 0 is taken by the map start, so 0 can serve as "no state seen yet". With 20 chunks at
    // indexes 1 to 20, last_chunk ends at 20 and state_at must be 21. If no state came, state_at
    // stays 0 and the comparison below fails.
    for (size_t i = 0; i < c.received.size(); i++) {
        if (c.received[i][0] == PACKET_MAP_CHUNK)
            last_chunk = i;
        if (c.received[i][0] == PACKET_STATE_DATA && !state_at)
            state_at = i;
    }
    EXPECT_EQ(state_at, last_chunk + 1);
    EXPECT_EQ(c.received[0][0], PACKET_MAP_START);
    Bytes state = c.received[state_at];
    PacketStateData s;
    // The first byte of a received packet is its identifier. The readers take only the payload,
    // hence data() + 1 and size() - 1 here and in the other tests.
    ASSERT_TRUE(protocol_read_PacketStateData(state.data() + 1, state.size() - 1, &s));
    EXPECT_EQ(s.gamemode, PROTOCOL_GAMEMODE_CTF);
    EXPECT_EQ(s.player_id, 0);
    // Each team's objectives lie on its own side.
    EXPECT_LT(s.ctf.team_1_base[0], 256.0f);
    EXPECT_LT(s.ctf.team_1_intel.position[0], 256.0f);
    EXPECT_GE(s.ctf.team_2_base[0], 256.0f);
    EXPECT_GE(s.ctf.team_2_intel.position[0], 256.0f);
}

TEST_F(ServerE2e, DownloadsAtOnceTakeTurnsAndAllCompleteWhileAPlayerKeepsItsWorldUpdates) {
    ASSERT_TRUE(server.start()) << server.log();
    Bytes file = read_file(MAP);
    ASSERT_FALSE(file.empty());
    Client player;
    player.load_map(server.port, 3, true);
    player.join(0, 0, "Player");
    const int n = 6;
    Client loading[n];
    // All six clients are first brought to the point where the map is offered, and only then
    // answer. If each answered at once, the first download could be over before the last one
    // began, and nothing would compete.
    for (Client& c : loading) {
        ASSERT_TRUE(c.connect(server.port, 3));
        ASSERT_FALSE(c.next(PACKET_MAP_START).empty());
    }
    for (Client& c : loading) c.send(PACKET_MAP_CACHED, protocol_write_PacketMapCached, PacketMapCached{0});
    // Counted just before the clock starts, so that updates received while the others were
    // connecting do not help to meet the minimum at the end.
    int updates_before = player.count(PACKET_WORLD_UPDATE);
    double start = now_seconds(), end = start + 30.0;
    auto done = [&] {
        for (Client& c : loading)
            if (!c.count(PACKET_STATE_DATA))
                return false;
        return true;
    };
    while (!done() && now_seconds() < end) {
        // One thread drives all seven clients, so each gets a short turn. Waiting for one download
        // to finish would leave the others unserviced, with their packets unacknowledged and the
        // player's updates uncounted.
        for (Client& c : loading) c.pump(0.002);
        player.pump(0.002);
    }
    double elapsed = now_seconds() - start;
    ASSERT_TRUE(done()) << server.log();
    for (int i = 0; i < n; i++) {
        Bytes chunks;
        // The compressed stream is put together from the chunk payloads in the order of arrival,
        // without their identifier bytes. One lost, repeated or foreign chunk would make the
        // inflated result differ from the file.
        for (const Bytes& b : loading[i].received)
            if (b[0] == PACKET_MAP_CHUNK)
                chunks.insert(chunks.end(), b.begin() + 1, b.end());
        EXPECT_TRUE(e2e_inflate(chunks, file.size()) == file) << "download " << i;
    }
    // World updates go out every 0.1 s; the downloads hold none of them back for long.
    EXPECT_GE(player.count(PACKET_WORLD_UPDATE) - updates_before, static_cast<int>(elapsed / 0.1) / 2)
        << elapsed << " s";
}

TEST_F(ServerE2e, ServesTheSameGeneratedMapForTheSameSeed) {
    Server again;
    ASSERT_TRUE(server.start({"--seed", "42"})) << server.log();
    ASSERT_TRUE(again.start({"--seed", "42"})) << again.log();
    PacketMapStart first = {}, second = {};
    Client a, b;
    Bytes chunks = a.load_map(server.port, 3, false, &first);
    // The second client needs no chunks, since equal checksums already show that both servers made
    // the same map. Both values are in wire form, so they can be compared without conversion.
    b.load_map(again.port, 3, true, &second);
    EXPECT_STREQ(first.name, "generated-42");
    EXPECT_EQ(first.crc, second.crc);
    ASSERT_EQ(chunks.size(), first.map_size);
    // The inflated size of a generated map is not known here, so 8 MiB serves as the size argument
    // in place of a file size.
    Bytes vxl = e2e_inflate(chunks, 8 << 20);
    ASSERT_FALSE(vxl.empty());
    EXPECT_EQ(libdeflate_crc32(0, vxl.data(), vxl.size()), protocol_map_crc_from_wire(first.crc));
    map_init();
    // This puts the generated map into the local store. Without it, ground_top below would measure
    // a different map or none.
    EXPECT_EQ(map_vxl_load(vxl.data(), vxl.size()), 1);
    PacketCreatePlayer p = a.join(1, 0, "Gen");
    EXPECT_GE(p.position[0], 256.0f);
    EXPECT_LE(ground_top(static_cast<int>(p.position[0]), static_cast<int>(p.position[1])), 61);
}

TEST_F(ServerE2e, CachedMapSkipsTheChunksAndTerritorialControlHasTerritories) {
    ASSERT_TRUE(server.start({"--mode", "tc"})) << server.log();
    Client c;
    Bytes chunks = c.load_map(server.port, 4, true);
    EXPECT_TRUE(chunks.empty());
    EXPECT_EQ(c.count(PACKET_MAP_CHUNK), 0);
    ASSERT_GE(c.player_id, 0) << "no state data after a cached map";
    PacketStateData s;
    // Index 0 holds the map start, and with no chunks between them the state must be the second
    // packet. The assertion on player_id comes first so that this index is known to exist. The
    // reference stays valid because nothing more is received before its last use.
    const Bytes& state = c.received[1];
    ASSERT_EQ(state[0], PACKET_STATE_DATA);
    ASSERT_TRUE(protocol_read_PacketStateData(state.data() + 1, state.size() - 1, &s));
    EXPECT_EQ(s.gamemode, PROTOCOL_GAMEMODE_TC);
    EXPECT_GE(s.tc.territory_count, 3);
}

TEST_F(ServerE2e, JoinSpawnsOnTheTeamsGroundAndAsksForTheVersion) {
    ASSERT_TRUE(server.start()) << server.log();
    Bytes file = load_store();
    ASSERT_FALSE(file.empty());

    Client west, east;
    west.load_map(server.port, 3, true);
    // The arguments are team, weapon and name, and join returns the server's create packet. The
    // checks below therefore see what the server assigned and not just what was requested.
    PacketCreatePlayer a = west.join(0, 1, "Ann");
    east.load_map(server.port, 4, true);
    PacketCreatePlayer b = east.join(1, 2, "Bo");
    EXPECT_EQ(a.team, 0);
    EXPECT_EQ(a.weapon, 1);
    EXPECT_STREQ(a.name, "Ann");
    EXPECT_EQ(b.team, 1);
    for (const PacketCreatePlayer* p : {&a, &b}) {
        // Positions are fractional, and cutting off the fraction gives the column the player
        // stands in. The map is 512 wide, so x = 256 is the first column of the second team's
        // half.
        int x = static_cast<int>(p->position[0]), y = static_cast<int>(p->position[1]);
        if (p->team == 0)
            EXPECT_LT(x, 256);
        else
            EXPECT_GE(x, 256);
        // Standing on the topmost block of the column, which is above the water layers.
        int top = ground_top(x, y);
        EXPECT_LE(top, 61);
        // The reported position lies above the feet, and z grows downwards. With the top block at
        // z 40, the spawn must be at 37.6.
        EXPECT_NEAR(p->position[2], top - 2.4f, 0.01f);
    }
    // The first player hears of the second; the second got the first as an existing player.
    EXPECT_FALSE(west.next(PACKET_CREATE_PLAYER).empty());
    Bytes existing = east.next(PACKET_EXISTING_PLAYER);
    ASSERT_FALSE(existing.empty());
    PacketExistingPlayer e;
    ASSERT_TRUE(protocol_read_PacketExistingPlayer(existing.data() + 1, existing.size() - 1, &e));
    EXPECT_EQ(e.player_id, west.player_id);
    EXPECT_STREQ(e.name, "Ann");

    ASSERT_FALSE(west.next(PACKET_VERSION_REQUEST).empty());
    PacketVersionInfo v = protocol_client_version();
    west.send(protocol_packet(PACKET_VERSION_INFO, protocol_write_PacketVersionInfo, v));
    // The log belongs to another process and is written a little later, so the text is waited for.
    // It shows that the answer was received and decoded, which no packet to the clients would
    // reveal.
    EXPECT_TRUE(server.process.wait_stderr_contains("runs client 'M' 0.1.3 on Mortarhold (Linux)", 5.0))
        << server.log();

    // Leaving is announced.
    enet_peer_disconnect(east.peer, 0);
    // enet_peer_disconnect only queues the request. Servicing the host sends it and lets the
    // handshake finish, and until then the server has no departure to announce.
    east.pump(0.2);
    Bytes left = west.next(PACKET_PLAYER_LEFT);
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left[1], east.player_id);
}

TEST_F(ServerE2e, RelaysInputAndSendsWorldUpdatesInEachVersionsForm) {
    ASSERT_TRUE(server.start()) << server.log();
    Client a, b;
    a.load_map(server.port, 3, true);
    b.load_map(server.port, 4, true);
    a.join(0, 0, "A");
    b.join(1, 0, "B");
    // Standing just above the ground (feet 2.25 below the position), not walking: the
    // server's body settles and stays put.
    ASSERT_FALSE(load_store().empty());
    // With ground at z 40 this gives 37.7, which puts the feet at 39.95, just 0.05 above the
    // surface. 100.5 and 200.25 have exact float values, so the comparisons below may use ==.
    const float z = ground_top(100, 200) - 2.3f;
    a.send(protocol_packet(PACKET_POSITION_DATA, protocol_write_PacketPositionData, PacketPositionData{100.5f, 200.25f, z}));
    a.send(protocol_packet(PACKET_ORIENTATION_DATA, protocol_write_PacketOrientationData, PacketOrientationData{0.0f, 1.0f, 0.0f}));
    a.send(protocol_packet(PACKET_INPUT_DATA, protocol_write_PacketInputData, PacketInputData{99, 0x40}));

    Bytes input = b.next(PACKET_INPUT_DATA);
    // Three bytes are the identifier, the player id and the keys. The packet was sent with id 99,
    // so finding A's real id shows that the server writes the id itself.
    ASSERT_EQ(input.size(), 3u);
    EXPECT_EQ(input[1], a.player_id);  // the sender's id, whatever it claimed
    EXPECT_EQ(input[2], 0x40);

    // Wait for an update that carries A's new position, in the form of each connection.
    auto find_a = [&](Client& c, int form) {
        PacketWorldUpdateEntry found = {};
        // Each call goes through everything received so far, so an update that arrived before the
        // wait began also counts. Updates in the other form are skipped, so a server that sent the
        // wrong form would run into the 3 second limit.
        bool ok = c.until(
            [&] {
                for (const Bytes& u : c.received) {
                    static PacketWorldUpdate w;
                    if (u[0] != PACKET_WORLD_UPDATE || !protocol_read_PacketWorldUpdate(u.data() + 1, u.size() - 1, &w))
                        continue;
                    if (w.long_form != form)
                        continue;
                    for (int i = 0; i < w.count; i++)
                        if (w.entries[i].player_id == a.player_id && w.entries[i].position[0] == 100.5f)
                            found = w.entries[i];
                }
                return found.position[0] == 100.5f;
            },
            3.0);
        // This is an EXPECT because a fatal ASSERT cannot be used in a lambda that returns a
        // value. After a timeout the zeroed entry is returned, and the checks on it fail too.
        EXPECT_TRUE(ok) << "form " << form;
        return found;
    };
    PacketWorldUpdateEntry in_short = find_a(a, 0), in_long = find_a(b, 1);
    EXPECT_EQ(in_short.position[1], 200.25f);
    // The height gets a tolerance because the body drops the last bit to the ground, while the
    // orientation must come back unchanged.
    EXPECT_NEAR(in_long.position[2], z, 0.2f);
    EXPECT_EQ(in_long.orientation[1], 1.0f);
    // Relays go to the others only.
    EXPECT_EQ(a.count(PACKET_INPUT_DATA), 0);
}

TEST_F(ServerE2e, BlockChangesReachEveryoneAndALaterDownload) {
    ASSERT_TRUE(server.start()) << server.log();
    Bytes file = load_store();
    ASSERT_FALSE(file.empty());
    Client a, b;
    a.load_map(server.port, 3, true);
    b.load_map(server.port, 3, true);
    a.join(0, 0, "A");
    b.join(1, 0, "B");

    // Build on top of a column near A's side and dig one block out of another.
    int bx = 100, by = 256, top = ground_top(bx, by);
    // The new block goes into the air directly above the surface, at top - 1, so the column needs
    // free space there. With top 40 the block is built at z 39.
    ASSERT_GT(top, 1);
    PacketSetColor color = {0, 0x10, 0x20, 0x30};
    // A build action carries no color, so the color has to be sent first. The downloaded map is
    // later checked for exactly this color at the built position.
    a.send(protocol_packet(PACKET_SET_COLOR, protocol_write_PacketSetColor, color));
    PacketBlockAction build = {uint8_t(a.player_id), PROTOCOL_BLOCK_BUILD, bx, by, top - 1};
    a.send(protocol_packet(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, build));
    int dx = 120, dtop = ground_top(dx, by);
    ASSERT_LT(dtop, 62);
    a.send(position_packet(dx - 3.5f, by + 0.5f, dtop - 2.4f));  // within reach of the block
    PacketBlockAction dig = {uint8_t(a.player_id), PROTOCOL_BLOCK_DESTROY, dx, by, dtop};
    a.send(protocol_packet(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, dig));
    // Out of the map and the bottom layer are refused, and not relayed.
    a.send(protocol_packet(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction,
                  PacketBlockAction{0, PROTOCOL_BLOCK_DESTROY, 512, 0, 10}));
    a.send(protocol_packet(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction,
                  PacketBlockAction{0, PROTOCOL_BLOCK_DESTROY, 5, 5, 63}));

    for (Client* c : {&a, &b}) {
        // Successive next() calls step through the packets of this kind. The sender is in the loop
        // too, since block changes are sent back to the player who made them, unlike input. The 15
        // bytes are the identifier and the 14 bytes given to the reader.
        Bytes first = c->next(PACKET_BLOCK_ACTION), second = c->next(PACKET_BLOCK_ACTION);
        ASSERT_EQ(first.size(), 15u);
        ASSERT_EQ(second.size(), 15u);
        PacketBlockAction r;
        protocol_read_PacketBlockAction(first.data() + 1, 14, &r);
        EXPECT_EQ(r.player_id, a.player_id);
        EXPECT_EQ(r.action, PROTOCOL_BLOCK_BUILD);
        EXPECT_EQ(r.z, top - 1);
        protocol_read_PacketBlockAction(second.data() + 1, 14, &r);
        EXPECT_EQ(r.action, PROTOCOL_BLOCK_DESTROY);
    }
    // Nothing can be waited for when a packet must not come, so this gives a wrong relay of the
    // two refused actions time to show. The count then covers everything received, including what
    // next() has already returned.
    b.pump(0.2);
    EXPECT_EQ(b.count(PACKET_BLOCK_ACTION), 2);
    EXPECT_EQ(b.count(PACKET_SET_COLOR), 1);

    // A third player downloads the changed map.
    Client late;
    PacketMapStart start = {};
    Bytes chunks = late.load_map(server.port, 3, false, &start);
    ASSERT_EQ(chunks.size(), start.map_size);
    Bytes vxl = e2e_inflate(chunks, 8 << 20);
    ASSERT_FALSE(vxl.empty());
    // The checksum must describe the changed map that is sent, not the file the server started
    // from. A client that cached the original would otherwise take it for current.
    EXPECT_EQ(protocol_map_crc_from_wire(start.crc), libdeflate_crc32(0, vxl.data(), vxl.size()));
    EXPECT_NE(protocol_map_crc_from_wire(start.crc), libdeflate_crc32(0, file.data(), file.size()));
    ASSERT_TRUE(map_vxl_load(vxl.data(), vxl.size()));
    // Loading the download has replaced the original map in the local store, so these lookups see
    // the server's changes. A block at z 39 is found at height 24.
    EXPECT_EQ(map_get(bx, 63 - (top - 1), by), protocol_color_pack(0x10, 0x20, 0x30));
    EXPECT_TRUE(map_isair(dx, 63 - dtop, by));
}

TEST_F(ServerE2e, ABlockChangeDuringADownloadFollowsTheStateData) {
    ASSERT_TRUE(server.start()) << server.log();
    Bytes file = load_store();
    ASSERT_FALSE(file.empty());
    Client a;
    a.load_map(server.port, 3, true);
    a.join(0, 0, "A");

    // The second player has the map announced but has not answered yet.
    Client loading;
    ASSERT_TRUE(loading.connect(server.port, 4));
    ASSERT_FALSE(loading.next(PACKET_MAP_START).empty());
    int x = 90, y = 250, top = ground_top(x, y);
    a.send(position_packet(x + 3.5f, y + 0.5f, top - 2.4f));  // within reach of the block
    a.send(protocol_packet(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction,
                  PacketBlockAction{0, PROTOCOL_BLOCK_DESTROY, x, y, top}));
    // The change coming back to its sender proves that the server has applied it. Only then does
    // silence at the loading client mean that the change was held back and not just late.
    ASSERT_FALSE(a.next(PACKET_BLOCK_ACTION).empty());
    loading.pump(0.1);
    EXPECT_EQ(loading.count(PACKET_BLOCK_ACTION), 0);  // it would act on the map it is replacing

    // The client claims to have the map it was offered, which was announced before the block was
    // dug. It can only learn of the change through the packet that follows the state.
    loading.send(protocol_packet(PACKET_MAP_CACHED, protocol_write_PacketMapCached, PacketMapCached{1}));
    Bytes change = loading.next(PACKET_BLOCK_ACTION);
    ASSERT_EQ(change.size(), 15u);
    size_t state_at = 0, change_at = 0;
    // Arrival order is read from the indexes in received. The wait above has returned, so the
    // change is already in the list.
    for (size_t i = 0; i < loading.received.size(); i++) {
        if (loading.received[i][0] == PACKET_STATE_DATA)
            state_at = i;
        if (loading.received[i][0] == PACKET_BLOCK_ACTION)
            change_at = i;
    }
    EXPECT_GT(change_at, state_at);
    PacketBlockAction r;
    ASSERT_TRUE(protocol_read_PacketBlockAction(change.data() + 1, change.size() - 1, &r));
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.z, top);
}

TEST_F(ServerE2e, ChatGoesToAllOrOnlyToTheTeamWithTheSendersId) {
    ASSERT_TRUE(server.start()) << server.log();
    Client a, mate, enemy;
    for (Client* c : {&a, &mate, &enemy})
        c->load_map(server.port, 3, true);
    a.join(0, 0, "A");
    mate.join(0, 0, "Mate");
    enemy.join(1, 0, "Enemy");

    PacketChatMessage all = {};
    all.player_id = 200;  // a lie the server does not pass on
    all.chat_type = PROTOCOL_CHAT_ALL;
    strcpy(all.text, "hello all");
    a.send(protocol_packet(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, all));
    // The copies keep the false sender id 200, so the replacement of the id is tested for every
    // chat type that is passed on.
    PacketChatMessage team = all;
    team.chat_type = PROTOCOL_CHAT_TEAM;
    strcpy(team.text, "team only");
    a.send(protocol_packet(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, team));
    PacketChatMessage system = all;
    // This copy still carries the text "hello all". If the server relayed it, a further entry
    // would appear in the lists and the exact comparisons below would fail.
    system.chat_type = PROTOCOL_CHAT_SYSTEM;
    a.send(protocol_packet(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, system));

    auto texts = [&](Client& c) {
        // A fixed wait is used because the enemy's list must prove that a message did not come.
        // Comparing whole lists also checks the order and that nothing arrives twice.
        c.pump(0.3);
        std::vector<std::string> out;
        for (const Bytes& b : c.received) {
            PacketChatMessage m;
            if (b[0] == PACKET_CHAT_MESSAGE && protocol_read_PacketChatMessage(b.data() + 1, b.size() - 1, &m)) {
                EXPECT_EQ(m.player_id, a.player_id);
                out.push_back(std::to_string(m.chat_type) + ":" + m.text);
            }
        }
        return out;
    };
    std::vector<std::string> both = {"0:hello all", "1:team only"};
    // The sender gets its own messages back, so its list is the same as its team mate's.
    EXPECT_EQ(texts(a), both);
    EXPECT_EQ(texts(mate), both);
    EXPECT_EQ(texts(enemy), std::vector<std::string>{"0:hello all"});
}

TEST_F(ServerE2e, JunkFromAClientIsDroppedAndTheConnectionStays) {
    ASSERT_TRUE(server.start()) << server.log();
    Client c;
    c.load_map(server.port, 3, true);
    c.join(0, 0, "Junk");
    c.send(Bytes{PACKET_BLOCK_ACTION, 1, 2, 3});   // short
    c.send(Bytes{PACKET_EXISTING_PLAYER, 0});      // short join
    for (int i = 0; i < 20; i++)
        c.send(Bytes{200, 1, 2, 3});               // an unknown identifier, again and again
    c.send(Bytes{PACKET_STATE_DATA, 0});           // a server's packet
    c.send(Bytes{PACKET_MAP_CACHED});              // empty cache answer
    // In little-endian order the first four payload bytes make 0x7FC00000, a NaN for x, while y
    // and z are 0. The length is right, 1 + 3 * 4 = 13 bytes, so only a check of the value itself
    // can reject it.
    Bytes nan_position = {PACKET_POSITION_DATA, 0, 0, 0xC0, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0};
    c.send(nan_position);
    Bytes big(5000, 0xAB);
    big[0] = PACKET_CHAT_MESSAGE;
    c.send(big);                                   // a text far longer than any record holds
    for (int i = 0; i < 50; i++)
        c.send(Bytes{PACKET_SET_TOOL});
    PacketChatMessage paint = {};
    strcpy(paint.text, "\x1b[2Jgone\nINFO fake");  // terminal codes and a forged log line
    c.send(protocol_packet(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, paint));
    PacketChatMessage m = {};
    strcpy(m.text, "still here");
    c.send(protocol_packet(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, m));
    // This message was sent last, so its echo shows that the server still handles this client's
    // packets after the junk. The text starts at index 3, behind the identifier, the player id and
    // the chat type, hence the check of the size.
    bool echoed = c.until([&] {
        for (const Bytes& b : c.received)
            if (b[0] == PACKET_CHAT_MESSAGE && b.size() > 3 && !strcmp(reinterpret_cast<const char*>(&b[3]), "still here"))
                return true;
        return false;
    });
    EXPECT_TRUE(echoed);
    EXPECT_TRUE(c.connected);
    EXPECT_TRUE(server.process.running());
    std::string log = server.log();
    EXPECT_NE(log.find("dropped packet id 13, length 4: short packet"), std::string::npos) << log;
    EXPECT_NE(log.find("dropped packet id 200, length 4: unknown packet"), std::string::npos) << log;
    // The escape and the line break each appear as '?', so the forged text stays inside one chat
    // line of the log and cannot pass for an entry of its own.
    EXPECT_NE(log.find("Junk (#0): ?[2Jgone?INFO fake"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
    // The floods are not logged line by line: an unknown id once, the others five per window.
    auto lines = [&](const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            n++;
        return n;
    };
    EXPECT_EQ(lines("dropped packet id 200,"), 1u);
    // Lines about unknown packets also contain "dropped packet", so they are subtracted to leave
    // the other kinds. Six dropped lines with one unknown among them leave five, the most allowed.
    EXPECT_LE(lines("dropped packet") - lines("unknown packet"), 5u);
}

// The state a client received last.
PacketStateData last_state(const Client& c) {
    static PacketStateData s;
    // The result starts zeroed and later states overwrite earlier ones. After a new round this
    // gives the fresh state, and with no state received it gives all zeros.
    s = {};
    for (const Bytes& b : c.received)
        if (b[0] == PACKET_STATE_DATA)
            protocol_read_PacketStateData(b.data() + 1, b.size() - 1, &s);
    return s;
}

TEST_F(ServerE2e, IntelIsPickedUpAndCapturedAndTheCaptureLimitStartsANewRound) {
    ASSERT_TRUE(server.start({"--caps", "1"})) << server.log();
    Client runner, guard;
    two_players(runner, guard);
    PacketStateData s = last_state(runner);
    // This points into the local copy s and not into the client's packets. It therefore keeps the
    // intel's first position for the comparison after the capture, whatever is received in
    // between.
    const float* intel = s.ctf.team_2_intel.position;
    // Standing on the enemy intel (the position is 2.4 above the feet).
    runner.send(position_packet(intel[0], intel[1], intel[2] - 2.4f));
    for (Client* c : {&runner, &guard}) {
        Bytes pickup = c->next(PACKET_INTEL_PICKUP);
        EXPECT_EQ(pickup, (Bytes{PACKET_INTEL_PICKUP, uint8_t(runner.player_id)}));
    }
    const float* base = s.ctf.team_1_base;
    // Team 0 in the packets is team_1 in the state, so this is the runner's own base. Standing one
    // block beside it shows that the exact spot is not needed for a capture.
    runner.send(position_packet(base[0] + 1.0f, base[1], base[2] - 2.4f));
    for (Client* c : {&runner, &guard}) {
        // One capture reaches the limit set by --caps 1, and the last byte is 1 for it. The intel
        // is then moved back to the x where it was picked up.
        EXPECT_EQ(c->next(PACKET_INTEL_CAPTURE), (Bytes{PACKET_INTEL_CAPTURE, uint8_t(runner.player_id), 1}));
        Bytes move = c->next(PACKET_MOVE_OBJECT);
        PacketMoveObject m;
        ASSERT_TRUE(protocol_read_PacketMoveObject(move.data() + 1, move.size() - 1, &m));
        EXPECT_EQ(m.object_id, 1);
        EXPECT_EQ(m.position[0], intel[0]);
    }
    EXPECT_TRUE(server.process.wait_stderr_contains("the Blue team wins the round", 5.0)) << server.log();

    // Five seconds later both download the same map again, get a fresh state, choose again.
    for (Client* c : {&runner, &guard}) {
        // The new round begins about five seconds after the win, so this wait gets a longer limit
        // of 10 seconds.
        Bytes start = c->next(PACKET_MAP_START, 10.0);
        ASSERT_FALSE(start.empty());
        c->send(protocol_packet(PACKET_MAP_CACHED, protocol_write_PacketMapCached, PacketMapCached{1}));
        ASSERT_FALSE(c->next(PACKET_STATE_DATA).empty());
        PacketStateData fresh = last_state(*c);
        EXPECT_EQ(fresh.ctf.team_1_score, 0);
        EXPECT_EQ(fresh.ctf.intels, 0);
        // The connection outlives the round, so the player id must stay the same even though
        // scores and teams start afresh.
        EXPECT_EQ(fresh.player_id, c->player_id);
    }
    // The guard played for team 1 and now picks team 0, which shows that the choice of the last
    // round does not bind a player.
    PacketCreatePlayer again = guard.join(0, 2, "Guard");
    EXPECT_EQ(again.team, 0);
    EXPECT_EQ(again.player_id, guard.player_id);
    EXPECT_LT(again.position[0], 256.0f);
}

TEST_F(ServerE2e, TeamChangeIsAKillOfType5ThenACreatePlayerAfterTheRespawnTime) {
    ASSERT_TRUE(server.start({"--respawn", "1"})) << server.log();
    Client mover, watcher;
    two_players(mover, watcher);
    mover.send(protocol_packet(PACKET_CHANGE_TEAM, protocol_write_PacketChangeTeam, PacketChangeTeam{0, 1}));
    uint8_t id = uint8_t(mover.player_id);
    // The bytes after the identifier are the victim, the killer, the kill type and the respawn
    // time in seconds. A team change names the same player as victim and killer.
    EXPECT_EQ(watcher.next(PACKET_KILL_ACTION), (Bytes{PACKET_KILL_ACTION, id, id, 5, 1}));
    double killed = now_seconds();
    // next_from also matches the player id, so a create packet of another player cannot be taken
    // for the respawn.
    Bytes created = watcher.next_from(PACKET_CREATE_PLAYER, id);
    double waited = now_seconds() - killed;
    PacketCreatePlayer c;
    ASSERT_TRUE(protocol_read_PacketCreatePlayer(created.data() + 1, created.size() - 1, &c));
    EXPECT_EQ(c.team, 1);
    EXPECT_GE(c.position[0], 256.0f);
    // Timing starts when the kill is seen here, slightly after the server began to count, so a
    // little less than the full second is accepted. The upper limit leaves room for a slow
    // machine.
    EXPECT_GT(waited, 0.9);
    EXPECT_LT(waited, 3.0);
}

TEST_F(ServerE2e, HitsHurtThenKillAndTheVictimRespawnsAfterTheRespawnTime) {
    ASSERT_TRUE(server.start({"--respawn", "1"})) << server.log();
    Client shooter, victim;
    PacketCreatePlayer v;
    two_players(shooter, victim, nullptr, &v);
    // The shooter stands ten blocks west of the victim and looks east.
    shooter.send(position_packet(v.position[0] - 10.0f, v.position[1], v.position[2]));
    shooter.send(protocol_packet(PACKET_ORIENTATION_DATA, protocol_write_PacketOrientationData,
                                 PacketOrientationData{1.0f, 0.0f, 0.0f}));
    uint8_t target = uint8_t(victim.player_id);
    shooter.send(protocol_packet(PACKET_HIT, protocol_write_PacketHit, PacketHit{target, 0}));
    Bytes hp = victim.next(PACKET_SET_HP);
    PacketSetHP h;
    ASSERT_TRUE(protocol_read_PacketSetHP(hp.data() + 1, hp.size() - 1, &h));
    // The first hit leaves 50 health, and an equal second one kills. The source in the packet is
    // the shooter's position, so its x must be ten less than the victim's.
    EXPECT_EQ(h.health, 50);
    EXPECT_EQ(h.damage_type, 1);
    EXPECT_NEAR(h.source[0], v.position[0] - 10.0f, 0.01f);
    // A forged hit from across the map is refused; the second real one kills.
    shooter.send(position_packet(10.5f, 10.5f, v.position[2]));
    shooter.send(protocol_packet(PACKET_HIT, protocol_write_PacketHit, PacketHit{target, 1}));
    // Waiting for the log line makes sure that the server judged the hit while the shooter was
    // still far away, before the next packet brings the shooter back.
    EXPECT_TRUE(server.process.wait_stderr_contains("hit out of reach", 5.0)) << server.log();
    shooter.send(position_packet(v.position[0] - 10.0f, v.position[1], v.position[2]));
    // A hit sent sooner would come faster than the rifle can fire, and the kill expected below
    // depends on this one being counted.
    shooter.pump(0.6);  // the rifle's shot interval
    shooter.send(protocol_packet(PACKET_HIT, protocol_write_PacketHit, PacketHit{target, 0}));
    EXPECT_EQ(victim.next(PACKET_KILL_ACTION), (Bytes{PACKET_KILL_ACTION, target, uint8_t(shooter.player_id), 0, 1}));
    double killed = now_seconds();
    Bytes created = victim.next_from(PACKET_CREATE_PLAYER, target);
    ASSERT_FALSE(created.empty());
    EXPECT_GT(now_seconds() - killed, 0.9);
    // The refused hit sends no health, and the deadly one is announced by the kill packet instead.
    // Only the first hit may therefore have produced a health packet.
    EXPECT_EQ(victim.count(PACKET_SET_HP), 1);
}

TEST_F(ServerE2e, AGrenadeIsRelayedAtOnceAndItsBlastReachesEveryoneAndALateJoinersMap) {
    ASSERT_TRUE(server.start()) << server.log();
    ASSERT_FALSE(load_store().empty());
    Client thrower, other;
    PacketCreatePlayer t;
    two_players(thrower, other, &t);
    // Ground a few blocks from the spawn that a blast can break (not the water at the bottom,
    // which a random spawn point sometimes has beside it).
    const int sx = static_cast<int>(t.position[0]), y = static_cast<int>(t.position[1]);
    int x = sx + 3, top = ground_top(x, y);
    // The search tries both sides at growing distance, from 3 to 12 columns. The break leaves only
    // the inner loop, and the outer one then ends because top is below 62. Candidates stay within
    // 1 to 510 so that column x + 1, checked at the end, is still on the map.
    for (int d = 3; d <= 12 && top >= 62; d++) {
        for (int candidate : {sx + d, sx - d}) {
            if (candidate >= 1 && candidate < 511 && ground_top(candidate, y) < 62) {
                x = candidate;
                top = ground_top(x, y);
                break;
            }
        }
    }
    ASSERT_LT(top, 62);
    thrower.send(protocol_packet(PACKET_SET_TOOL, protocol_write_PacketSetTool, PacketSetTool{0, 3}));
    // The grenade lies still in the middle of the air block above the ground, with a fuse of 1
    // second. With top 40 it is at z 39.5, so the blast must be centered on block 39, which is top
    // - 1.
    PacketGrenade g = {0, 1.0f, {x + 0.5f, y + 0.5f, top - 0.5f}, {0.0f, 0.0f, 0.0f}};
    thrower.send(protocol_packet(PACKET_GRENADE, protocol_write_PacketGrenade, g));
    Bytes relayed = other.next(PACKET_GRENADE);
    double seen = now_seconds();
    // The length is 1 identifier, 1 player id and 7 floats of 4 bytes for fuse, position and
    // velocity, together 30.
    ASSERT_EQ(relayed.size(), 30u);
    EXPECT_EQ(relayed[1], thrower.player_id);
    Bytes blast = other.next(PACKET_BLOCK_ACTION);
    double waited = now_seconds() - seen;
    PacketBlockAction a;
    ASSERT_TRUE(protocol_read_PacketBlockAction(blast.data() + 1, blast.size() - 1, &a));
    EXPECT_EQ(a.action, PROTOCOL_BLOCK_DESTROY_CUBE);
    EXPECT_EQ(a.x, x);
    EXPECT_EQ(a.y, y);
    EXPECT_EQ(a.z, top - 1);
    // The time between the relay and the blast has to be about the fuse of 1 second. This shows
    // that the server waits for the fuse itself before it breaks any blocks.
    EXPECT_GT(waited, 0.8);
    EXPECT_LT(waited, 2.0);
    EXPECT_FALSE(thrower.next(PACKET_BLOCK_ACTION).empty());

    Client late;
    PacketMapStart start = {};
    Bytes chunks = late.load_map(server.port, 3, false, &start);
    Bytes vxl = e2e_inflate(chunks, 8 << 20);
    ASSERT_FALSE(vxl.empty());
    ASSERT_TRUE(map_vxl_load(vxl.data(), vxl.size()));
    EXPECT_TRUE(map_isair(x, 63 - top, y));  // the ground under the grenade is gone
    // The diagonal neighbor shows that the whole cube was removed in the server's map, not just
    // the column under the grenade.
    EXPECT_TRUE(map_isair(x + 1, 63 - top, y + 1));
}

// A plain UDP query to the game port; returns the answer or "" after a timeout.
std::string udp_query(int port, const std::string& text) {
    // The query uses a plain socket without ENet framing, so the server has to tell it apart from
    // game traffic on the same port.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p = {s, POLLIN, 0};
    std::string answer;
    // UDP reports no lost packet, so without this limit of 3 seconds an unanswered query would
    // hang the test in recv.
    if (poll(&p, 1, 3000) > 0) {
        char buffer[1024];
        ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n > 0)
            answer.assign(buffer, static_cast<size_t>(n));
    }
    close(s);
    return answer;
}

TEST_F(ServerE2e, AnswersHelloAndHellolanOnTheGamePort) {
    ASSERT_TRUE(server.start({"--name", "Test Hall", "--max-players", "12", "--mode", "tc"})) << server.log();
    EXPECT_EQ(udp_query(server.port, "HELLO"), "HI");
    Client c;
    c.load_map(server.port, 3, true);
    std::string lan = udp_query(server.port, "HELLOLAN");
    // With exceptions turned off, a bad answer gives a value that is not an object. The assertion
    // can then print the text received instead of ending the test with a parse error.
    nlohmann::json j = nlohmann::json::parse(lan, nullptr, false);
    ASSERT_TRUE(j.is_object()) << lan;
    EXPECT_EQ(j["name"], "Test Hall");
    EXPECT_EQ(j["game_mode"], "tc");
    EXPECT_EQ(j["map"], "normandie");
    // The client has loaded the map but joined no team, so the count covers connected players and
    // not just those in play.
    EXPECT_EQ(j["players_current"], 1);
    EXPECT_EQ(j["players_max"], 12);
    // The game connection is untouched by the queries.
    c.pump(0.1);
    EXPECT_TRUE(c.connected);
}

// Forged connect requests that are never acknowledged (one ENet host asks 40 times and is
// never serviced again) must not keep a real player out for long: the address holds at most
// its share of the slots, the half-open ones are freed after a few seconds, the server keeps
// answering queries meanwhile and says in its log what it dropped.
TEST_F(ServerE2e, AConnectFloodFromOneAddressIsDroppedAndARealJoinFollows) {
    ASSERT_TRUE(server.start({"--max-players", "32"})) << server.log();
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    // ENet takes the port in host byte order and converts it itself, unlike the sockaddr_in in
    // udp_query.
    address.port = static_cast<enet_uint16>(server.port);
    ENetHost* flood = enet_host_create(nullptr, 40, 1, 0, 0);
    ASSERT_NE(flood, nullptr);
    enet_host_compress_with_range_coder(flood);
    for (int i = 0; i < 40; i++)
        ASSERT_NE(enet_host_connect(flood, &address, 1, 3), nullptr);
    // Flushing sends the queued requests without reading any replies. The handshakes therefore
    // stay half done on the server's side, as the test needs.
    enet_host_flush(flood);
    double start = now_seconds();
    EXPECT_EQ(udp_query(server.port, "HELLO"), "HI");

    Client c;
    address.port = static_cast<enet_uint16>(server.port);
    c.peer = enet_host_connect(c.host, &address, 1, 3);
    // The wait of 15 seconds is longer than the 10 allowed below, so a join that is merely slow
    // still completes and fails on the time check. A refusal ends the wait at once.
    ASSERT_TRUE(c.until([&] { return c.connected || c.disconnected; }, 15.0)) << server.log();
    EXPECT_TRUE(c.connected);
    // Before, the forged requests held every slot for about 35 s.
    EXPECT_LT(now_seconds() - start, 10.0);
    EXPECT_FALSE(c.next(PACKET_MAP_START).empty());
    EXPECT_EQ(udp_query(server.port, "HELLO"), "HI");
    EXPECT_NE(server.log().find("half-open connections"), std::string::npos) << server.log();
    // The flooding host is kept until the end, so its sockets stay open and its requests
    // unanswered during the whole join.
    enet_host_destroy(flood);
}

TEST_F(ServerE2e, SigtermDisconnectsThePlayersAndExitsZero) {
    ASSERT_TRUE(server.start()) << server.log();
    Client c;
    c.load_map(server.port, 3, true);
    ASSERT_TRUE(c.connected);
    kill(server.process.pid, SIGTERM);
    // The result is not checked here because the reason below would be wrong after a timeout. The
    // client must be serviced at this point, or it would never see the server's goodbye.
    c.until([&] { return c.disconnected; });
    EXPECT_EQ(c.reason, 5u);
    ASSERT_TRUE(server.process.wait_exit(5.0));
    EXPECT_EQ(server.process.status, 0);
}

// These runs end by themselves and need no ENet, so they use plain processes outside the fixture.
TEST(ServerUsage, HelpPrintsTheUsageAndBadOptionsFail) {
    E2eProcess help;
    ASSERT_TRUE(help.start(SERVER, {"--help"}, ""));
    ASSERT_TRUE(help.wait_exit(5.0));
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.stdout_text().find("Usage: mortarhold-server [--address A] [--port P]"), std::string::npos);
    E2eProcess bad;
    // 70000 is above 65535, the highest port number. A bad option value ends with status 2, while
    // a well-formed option naming a missing map ends with 1, so a script can tell wrong usage from
    // a failed start.
    ASSERT_TRUE(bad.start(SERVER, {"--port", "70000"}, ""));
    ASSERT_TRUE(bad.wait_exit(5.0));
    EXPECT_EQ(bad.status, 2);
    E2eProcess missing;
    ASSERT_TRUE(missing.start(SERVER, {"--map", "/nonexistent.vxl"}, ""));
    ASSERT_TRUE(missing.wait_exit(5.0));
    EXPECT_EQ(missing.status, 1);
}

}  // namespace
