// Combat end to end: the real client under Xvfb, driven by xdotool, against the companion
// server with a scripted ENet peer and a late joiner, on maps made here so that the geometry
// is certain: a bar cut off by a shot falls, the client kills the peer, a grenade's blast
// reaches everyone's map; and a hostile scripted server whose odd packets the client survives.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "map.h"
#include "peer.h"
#include "protocol.h"

namespace {

const std::string CLIENT = std::string(MH_BINARY_DIR) + "/mortarhold";
const std::string TITLE = "^Mortarhold v0.1.3$";

// Colours as the map stores them (red in the low byte).
const uint32_t EARTH = 0x00305a7au;
const uint32_t WATER = 0x00a04020u;
const uint32_t BAR = 0x002020d0u;
const uint32_t GRASS = 0x0030c030u;

// The maps. COLUMN: one earth column at wire (239, 256) up to depth 40, the only standable
// ground on the first team's side (so every spawn of that team is on it), with a red bar at
// its top reaching east over the water from x 240 to 247, held by the column's top block
// alone. FLAT: earth down from depth 40 everywhere. FLOOR: a grass layer at depth 62 over
// the bottom layer.
enum MapKind { MAP_COLUMN, MAP_FLAT, MAP_FLOOR };
const int COLUMN_X = 239, COLUMN_Y = 256, TOP_Z = 40, BAR_X0 = 240, BAR_X1 = 247;

void set_wire(int x, int y, int z, uint32_t color) {
    map_colors[map_index(x, 63 - z, y)] = color;
}

// Builds the map into the store and writes it; returns the path.
std::string write_map(MapKind kind) {
    map_init();
    memset(map_colors, 0xFF, sizeof(uint32_t) * map_size_x * map_size_y * map_size_z);
    for (int y = 0; y < map_size_z; y++)
        for (int x = 0; x < map_size_x; x++) {
            set_wire(x, y, 63, WATER);
            if (kind == MAP_FLAT)
                for (int z = TOP_Z; z < 63; z++)
                    set_wire(x, y, z, EARTH);
            if (kind == MAP_FLOOR)
                set_wire(x, y, 62, GRASS);
        }
    if (kind == MAP_COLUMN) {
        for (int z = TOP_Z; z < 63; z++)
            set_wire(COLUMN_X, COLUMN_Y, z, EARTH);
        for (int x = BAR_X0; x <= BAR_X1; x++)
            set_wire(x, COLUMN_Y, TOP_Z, BAR);
    }
    std::vector<uint8_t> vxl = map_vxl_encode();
    std::string path = e2e_temp_dir() + "/combat.vxl";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(vxl.data()), vxl.size());
    return path;
}

// Loads a late joiner's download into the map store; false when it did not come.
bool load_late_joiners_map(int port) {
    E2ePeer late;
    E2eBytes vxl = e2e_inflate(late.load_map(port), 64u << 20);
    map_init();
    return !vxl.empty() && map_vxl_load(vxl.data(), vxl.size()) == 1;
}

uint32_t wire_cell(int x, int y, int z) {
    return map_get(x, 63 - z, y);
}

// Pixels of the image's top half (above the log lines) whose colour is near the stored one
// (shading dims faces a little).
size_t pixels_like(const E2eImage& image, uint32_t color) {
    int want[3] = {static_cast<int>(color & 0xFF), static_cast<int>(color >> 8 & 0xFF),
                   static_cast<int>(color >> 16 & 0xFF)};
    size_t n = 0;
    for (size_t i = 0; i + 3 < image.rgba.size() / 2; i += 4) {
        // Same hue: the dominant channel and the ratios hold under shading.
        int r = image.rgba[i], g = image.rgba[i + 1], b = image.rgba[i + 2];
        int got[3] = {r, g, b};
        int top = std::max(r, std::max(g, b));
        if (top < 40)
            continue;
        bool near = true;
        for (int c = 0; c < 3; c++)
            near = near && std::abs(got[c] * 255 / top - want[c] * 255 /
                                                           std::max(want[0], std::max(want[1], want[2]))) < 60;
        n += near;
    }
    return n;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The client, its window and the F5 screenshots it writes.
struct CombatClient {
    const E2eDisplay& display;
    E2eProcess process;
    std::string window;

    explicit CombatClient(const E2eDisplay& d) : display(d) {}
    ~CombatClient() {
        if (!window.empty() && process.pid > 0)
            e2e_close_and_wait(display.name, window, process, 15.0);
        else if (process.pid > 0)
            process.wait_exit(15.0);
    }
    // Starts it on the port and waits for the map; wait services a peer meanwhile.
    bool start(int port, const std::function<bool(const std::function<bool()>&, double)>& wait) {
        std::string dir = e2e_temp_dir();
        std::ofstream(dir + "/config.ini", std::ios::binary)
            << "[client]\r\nname = Walker\r\nvsync = 30\r\nshow_news = 0\r\n";
        if (!process.start(CLIENT, {"-tbk://127.0.0.1:" + std::to_string(port)}, display.name, {}, dir))
            return false;
        window = e2e_find_window(display.name, TITLE);
        return !window.empty() &&
               wait([&] { return process.stderr_text().find("map data was") != std::string::npos; }, 30.0);
    }
    void keys(const std::vector<std::string>& names) { e2e_key(display.name, window, names); }
    void mouse(const char* action) { e2e_run({"xdotool", action, "1"}, display.name); }
    // Twice what turns the view straight down (the pitch stops there): a move that lands before
    // the window has captured the cursor is partly lost at the screen's edge.
    void look_down() {
        for (int moved = 0; moved < 2000; moved += 25)
            e2e_run({"xdotool", "mousemove_relative", "--", "0", "25"}, display.name);
    }
    // F5, then the screenshot it wrote, kept as keep_as and removed from the client's directory;
    // false when none came.
    bool screenshot(E2eImage* image, const std::string& keep_as,
                    const std::function<bool(const std::function<bool()>&, double)>& wait) {
        size_t saved = count_of(process.stderr_text(), "Saved screenshot");
        keys({"F5"});
        if (!wait([&] { return count_of(process.stderr_text(), "Saved screenshot") > saved; }, 15.0))
            return false;
        std::string name = e2e_client_screenshot(process, image, keep_as);
        std::filesystem::remove(process.path("screenshots/" + name));
        return !name.empty();
    }
};

// The companion server on a map of ours, a peer that watches or plays, and the client.
struct CombatE2e : ::testing::Test {
    E2eDisplay display;
    E2eServer server;
    E2ePeer peer;
    CombatClient client{display};
    PacketCreatePlayer spawn = {};  // the client's

    std::function<bool(const std::function<bool()>&, double)> wait = [this](const std::function<bool()>& done,
                                                                             double timeout) {
        return peer.until(done, timeout);
    };

    void SetUp() override { ASSERT_FALSE(display.name.empty()); }

    void start(MapKind kind, std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--map", write_map(kind)});
        ASSERT_TRUE(server.start(args)) << server.log();
        peer.load_map(server.port);
        ASSERT_GE(peer.player_id, 0) << server.log();
    }

    // The client joins the first team with the weapon of the key and spawns.
    void join_client(const char* weapon_key = "1") {
        ASSERT_TRUE(client.start(server.port, wait)) << client.process.stderr_text();
        client.keys({"1", weapon_key});
        ASSERT_TRUE(wait([&] { return created("Walker", &spawn); }, 20.0))
            << "the client never spawned\n" << client.process.stderr_text() << server.log();
    }

    // The last CreatePlayer the peer saw for the named player.
    bool created(const char* name, PacketCreatePlayer* out, size_t from = 0) {
        bool found = false;
        for (size_t i = from; i < peer.received.size(); i++) {
            const E2eBytes& b = peer.received[i];
            PacketCreatePlayer c = {};
            if (b[0] == PACKET_CREATE_PLAYER && protocol_read_PacketCreatePlayer(b.data() + 1, b.size() - 1, &c) &&
                !strcmp(c.name, name))
                *out = c, found = true;
        }
        return found;
    }

    // Index of the first packet with the identifier from index from on that passes the test.
    size_t find(int id, size_t from, const std::function<bool(const E2eBytes&)>& test = nullptr) {
        for (size_t i = from; i < peer.received.size(); i++)
            if (peer.received[i][0] == id && (!test || test(peer.received[i])))
                return i;
        return SIZE_MAX;
    }

    // Waits until find() has one; returns its index (SIZE_MAX after the timeout).
    size_t await(int id, size_t from, double timeout, const std::function<bool(const E2eBytes&)>& test = nullptr) {
        size_t at = SIZE_MAX;
        wait([&] { return (at = find(id, from, test)) != SIZE_MAX; }, timeout);
        return at;
    }

    static PacketBlockAction block_action(const E2eBytes& b) {
        PacketBlockAction a = {};
        protocol_read_PacketBlockAction(b.data() + 1, b.size() - 1, &a);
        return a;
    }
};

// The client stands on the column and shoots the block under its feet, the bar's only hold:
// the bar falls out of the client's view and is gone from the map a late joiner downloads.
TEST_F(CombatE2e, ShootingTheSupportOfABarMakesItFallForTheClientAndALateJoiner) {
    ASSERT_NO_FATAL_FAILURE(start(MAP_COLUMN));
    peer.join(-1, 0, "Watcher");
    ASSERT_NO_FATAL_FAILURE(join_client());
    EXPECT_EQ(static_cast<int>(floorf(spawn.position[0])), COLUMN_X);
    EXPECT_EQ(static_cast<int>(floorf(spawn.position[1])), COLUMN_Y);
    client.look_down();
    peer.pump(1.0);  // the gun is ready half a second after the spawn
    E2eImage before, after;
    ASSERT_TRUE(client.screenshot(&before, "combat_bar_before.png", wait));
    size_t bar_before = pixels_like(before, BAR);
    ASSERT_GT(bar_before, before.rgba.size() / 4 / 100) << "the bar beside the feet is in view";

    size_t from = peer.received.size();
    client.mouse("mousedown");
    size_t at = await(PACKET_BLOCK_ACTION, from, 15.0, [](const E2eBytes& b) {
        PacketBlockAction a = block_action(b);
        return a.x == COLUMN_X && a.y == COLUMN_Y && a.z == TOP_Z;
    });
    client.mouse("mouseup");
    ASSERT_NE(at, SIZE_MAX) << client.process.stderr_text() << server.log();
    EXPECT_EQ(block_action(peer.received[at]).action, PROTOCOL_BLOCK_DESTROY);

    // The bar drops past the player, who fell into the hole, and breaks up below.
    size_t bar_after = bar_before;
    for (int shot = 0; shot < 10 && bar_after > bar_before / 50; shot++) {
        peer.pump(0.5);
        ASSERT_TRUE(client.screenshot(&after, "combat_bar_after.png", wait));
        bar_after = pixels_like(after, BAR);
    }
    EXPECT_LE(bar_after, bar_before / 50) << "see build/test-output/combat_bar_*.png";

    ASSERT_TRUE(load_late_joiners_map(server.port));
    for (int x = BAR_X0; x <= BAR_X1; x++)
        EXPECT_EQ(wire_cell(x, COLUMN_Y, TOP_Z), MAP_AIR) << "bar cell x " << x;
    EXPECT_EQ(wire_cell(COLUMN_X, COLUMN_Y, TOP_Z), MAP_AIR);
    EXPECT_EQ(wire_cell(COLUMN_X, COLUMN_Y, 62), EARTH) << "the column stands";
}

// The peer stands two and a half blocks ahead of the client's eye on the other team; the SMG
// hurts it (no hit of it is lethal to full health), then kills it; it comes back after the
// server's respawn time.
TEST_F(CombatE2e, TheClientKillsThePeerWhichRespawnsAfterTheRespawnTime) {
    ASSERT_NO_FATAL_FAILURE(start(MAP_FLAT, {"--respawn", "1"}));
    PacketCreatePlayer target = peer.join(1, 0, "Target");
    ASSERT_EQ(target.player_id, peer.player_id) << server.log();
    ASSERT_NO_FATAL_FAILURE(join_client("2"));
    // The first team faces east at its spawn.
    const float ahead[3] = {spawn.position[0] + 2.5f, spawn.position[1], spawn.position[2]};
    peer.send(PACKET_POSITION_DATA, protocol_write_PacketPositionData, PacketPositionData{ahead[0], ahead[1], ahead[2]});
    peer.pump(1.5);  // the client sees the peer move there and its gun is ready

    size_t from = peer.received.size();
    client.mouse("mousedown");
    size_t killed = await(PACKET_KILL_ACTION, from, 15.0, [&](const E2eBytes& b) { return b[1] == peer.player_id; });
    double killed_at = e2e_now();
    client.mouse("mouseup");
    ASSERT_NE(killed, SIZE_MAX) << client.process.stderr_text() << server.log();
    size_t hurt = find(PACKET_SET_HP, from);
    ASSERT_LT(hurt, killed) << "a SetHP before the kill";
    PacketSetHP hp = {};
    ASSERT_TRUE(protocol_read_PacketSetHP(peer.received[hurt].data() + 1, peer.received[hurt].size() - 1, &hp));
    // An SMG hit takes 60 at the head, 25 at the torso, 15 at a limb; the peer's head is at the
    // crosshair, the spread may find its body.
    EXPECT_TRUE(hp.health == 40 || hp.health == 75 || hp.health == 85) << int(hp.health);
    EXPECT_EQ(hp.damage_type, 1);
    PacketKillAction kill = {};
    ASSERT_TRUE(
        protocol_read_PacketKillAction(peer.received[killed].data() + 1, peer.received[killed].size() - 1, &kill));
    EXPECT_EQ(kill.killer_id, spawn.player_id);
    EXPECT_LE(kill.kill_type, 1) << "a gun's kill: 1 for the head, 0 for the body";
    EXPECT_EQ(kill.respawn_time, 1);

    PacketCreatePlayer again = {};
    ASSERT_TRUE(wait([&] { return created("Target", &again, killed); }, 10.0)) << server.log();
    EXPECT_GT(e2e_now() - killed_at, 0.5) << "not before the respawn time";
    EXPECT_EQ(again.player_id, peer.player_id);
}

// Looking at its feet the client holds the grenade for a moment and throws it: the throw
// reaches the peer at once, the blast (BlockAction 3) when the fuse has run, and the hole
// is in the map a late joiner downloads.
TEST_F(CombatE2e, AGrenadeThrownByTheClientExplodesAtItsFuseForEveryone) {
    ASSERT_NO_FATAL_FAILURE(start(MAP_FLAT));
    peer.join(-1, 0, "Watcher");
    ASSERT_NO_FATAL_FAILURE(join_client());
    client.look_down();
    client.keys({"4"});
    ASSERT_NE(await(PACKET_SET_TOOL, 0, 10.0, [&](const E2eBytes& b) { return b[1] == spawn.player_id && b[2] == 3; }),
              SIZE_MAX)
        << client.process.stderr_text();
    peer.pump(1.0);  // the grenade in hand is ready after the tool change
    size_t from = peer.received.size();
    client.mouse("mousedown");
    peer.pump(0.5);
    client.mouse("mouseup");
    size_t thrown = await(PACKET_GRENADE, from, 10.0);
    double thrown_at = e2e_now();
    ASSERT_NE(thrown, SIZE_MAX) << client.process.stderr_text() << server.log();
    PacketGrenade g = {};
    ASSERT_TRUE(protocol_read_PacketGrenade(peer.received[thrown].data() + 1, peer.received[thrown].size() - 1, &g));
    EXPECT_EQ(g.player_id, spawn.player_id);
    EXPECT_GT(g.fuse, 1.0f) << "held half a second of three";
    EXPECT_LT(g.fuse, 2.9f);

    size_t blast = await(PACKET_BLOCK_ACTION, thrown, g.fuse + 10.0,
                         [](const E2eBytes& b) { return block_action(b).action == PROTOCOL_BLOCK_DESTROY_CUBE; });
    ASSERT_NE(blast, SIZE_MAX) << server.log();
    double fuse_seen = e2e_now() - thrown_at;
    EXPECT_GT(fuse_seen, g.fuse - 0.3) << "not before its fuse";
    EXPECT_LT(fuse_seen, g.fuse + 2.0);
    PacketBlockAction a = block_action(peer.received[blast]);
    EXPECT_NEAR(a.x, spawn.position[0], 3.0);
    EXPECT_NEAR(a.y, spawn.position[1], 3.0);

    ASSERT_TRUE(load_late_joiners_map(server.port)) << server.log();
    int was_earth = 0;
    for (int z = a.z - 1; z <= a.z + 1; z++)
        for (int y = a.y - 1; y <= a.y + 1; y++)
            for (int x = a.x - 1; x <= a.x + 1; x++) {
                was_earth += z >= TOP_Z && z < 62;
                if (z < 62) {
                    EXPECT_EQ(wire_cell(x, y, z), MAP_AIR) << x << "," << y << "," << z;
                }
            }
    EXPECT_GT(was_earth, 0) << "the blast was in the ground, at depth " << a.z;
}

// A hostile server: it serves a map and game state and spawns the client, then sends a
// destroy at the layer above the bottom, a grenade with a NaN fuse, and weapon 200 in a
// CreatePlayer, an ExistingPlayer and a ChangeWeapon.
struct HostileServer {
    ENetHost* host = nullptr;
    int port = 0;
    E2eBytes map;
    PacketMapStart start = {};
    PacketStateData state = {};
    std::atomic<bool> stop{false}, spawned{false}, go{false}, sent{false};
    std::thread thread;
    const float at[3] = {128.5f, 256.5f, 62 - 2.4f};  // the client's spawn on the floor

    explicit HostileServer(int companion_port) {
        E2ePeer taker;
        map = taker.load_map(companion_port, 3, false, &start);
        state = taker.state;
        state.player_id = 0;
        ENetAddress address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = 0;
        host = map.empty() ? nullptr : enet_host_create(&address, 1, 1, 0, 0);
        if (!host)
            return;
        enet_host_compress_with_range_coder(host);
        port = host->address.port;
        thread = std::thread([this] { run(); });
    }
    ~HostileServer() {
        stop = true;
        if (thread.joinable())
            thread.join();
        if (host)
            enet_host_destroy(host);
    }
    template <typename T>
    static void send(ENetPeer* to, int id, int (*writer)(ProtocolWriter*, const T*), const T& record) {
        E2eBytes b = protocol_packet(id, writer, record);
        enet_peer_send(to, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
    }
    void welcome(ENetPeer* client) {
        send(client, PACKET_MAP_START, protocol_write_PacketMapStart, start);
        for (size_t at = 0; at < map.size(); at += 7000) {
            PacketMapChunk chunk = {map.data() + at, std::min<size_t>(7000, map.size() - at)};
            send(client, PACKET_MAP_CHUNK, protocol_write_PacketMapChunk, chunk);
        }
        send(client, PACKET_STATE_DATA, protocol_write_PacketStateData, state);
    }
    void spawn(ENetPeer* client) {
        send(client, PACKET_CREATE_PLAYER, protocol_write_PacketCreatePlayer,
             PacketCreatePlayer{0, 0, 0, {at[0], at[1], at[2]}, "Walker"});
        send(client, PACKET_CREATE_PLAYER, protocol_write_PacketCreatePlayer,
             PacketCreatePlayer{1, 200, 1, {at[0] + 6, at[1], at[2]}, "Odd"});
        send(client, PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer,
             PacketExistingPlayer{2, 1, 200, 2, 0, 10, 20, 30, "Odder"});
        spawned = true;
    }
    void attack(ENetPeer* client) {
        send(client, PACKET_CHANGE_WEAPON, protocol_write_PacketChangeWeapon, PacketChangeWeapon{1, 200});
        send(client, PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction,
             PacketBlockAction{1, PROTOCOL_BLOCK_DESTROY, 130, 256, 62});
        send(client, PACKET_GRENADE, protocol_write_PacketGrenade,
             PacketGrenade{1, NAN, {at[0] + 1, at[1], at[2]}, {0, 0, 0}});
        sent = true;
    }
    void run() {
        ENetPeer* client = nullptr;
        while (!stop) {
            ENetEvent e;
            while (enet_host_service(host, &e, 5) > 0) {
                if (e.type == ENET_EVENT_TYPE_CONNECT)
                    welcome(client = e.peer);
                if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    if (e.packet->dataLength > 0 && e.packet->data[0] == PACKET_EXISTING_PLAYER && !spawned)
                        spawn(client);
                    enet_packet_destroy(e.packet);
                }
            }
            if (go && !sent && client)
                attack(client);
        }
    }
};

TEST(CombatHostile, OddPacketsFromTheServerLeaveTheClientDrawingWithItsFloor) {
    E2eDisplay display;
    ASSERT_FALSE(display.name.empty());
    E2eServer companion;
    ASSERT_TRUE(companion.start({"--map", write_map(MAP_FLOOR)})) << companion.log();
    HostileServer hostile(companion.port);
    ASSERT_GT(hostile.port, 0);
    CombatClient client(display);
    auto wait = [](const std::function<bool()>& done, double timeout) {
        for (double start = e2e_now(); !done(); e2e_sleep(0.05))
            if (e2e_now() - start > timeout)
                return false;
        return true;
    };
    ASSERT_TRUE(client.start(hostile.port, wait)) << client.process.stderr_text();
    client.keys({"1", "1"});
    ASSERT_TRUE(wait([&] { return hostile.spawned.load(); }, 20.0)) << client.process.stderr_text();
    client.look_down();
    e2e_sleep(0.5);
    E2eImage before, after;
    ASSERT_TRUE(client.screenshot(&before, "combat_hostile_before.png", wait)) << client.process.stderr_text();
    size_t floor_before = pixels_like(before, GRASS);
    ASSERT_GT(floor_before, before.rgba.size() / 4 / 4) << "the floor fills the view";

    hostile.go = true;
    ASSERT_TRUE(wait([&] { return hostile.sent.load(); }, 10.0));
    e2e_sleep(1.0);
    ASSERT_TRUE(client.screenshot(&after, "combat_hostile_after.png", wait))
        << "the client stopped answering F5\n" << client.process.stderr_text();
    EXPECT_GT(pixels_like(after, GRASS), floor_before * 9 / 10) << "see build/test-output/combat_hostile_*.png";
    EXPECT_TRUE(client.process.running());
}

}  // namespace
