// The real mortarhold-server with bots and its fast clock: alone it plays faster than real
// time, a person who connects finds the bots as existing players, one bot leaves to make room,
// the bots move in the world updates; and the real client under Xvfb, standing in the open on
// a small field, sees bots move and is shot dead by one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "map.h"
#include "peer.h"
#include "protocol.h"

namespace {

// Where each player stands in a world update (long form, protocol version 4).
std::map<int, std::vector<float>> positions(const E2eBytes& update) {
    std::map<int, std::vector<float>> out;
    static PacketWorldUpdate u;
    if (update.empty() || !protocol_read_PacketWorldUpdate(update.data() + 1, update.size() - 1, &u))
        return out;
    for (int i = 0; i < u.count; i++)
        out[u.entries[i].player_id] = {u.entries[i].position[0], u.entries[i].position[1], u.entries[i].position[2]};
    return out;
}

TEST(BotsE2e, BotsPlayFastAloneMakeRoomForAPersonAndMoveInTheWorldUpdates) {
    E2eServer server;
    ASSERT_TRUE(server.start({"--bots", "6", "--fast-clock", "--max-players", "6"})) << server.log();
    // Alone, the server runs minutes of game in a moment: the bots find each other.
    EXPECT_TRUE(server.process.wait_stderr_contains("has the", 30.0)) << "no intel taken in fast play";

    E2ePeer person;
    person.load_map(server.port, 4);
    ASSERT_GE(person.player_id, 0) << server.log();
    // Every slot was a bot's: one left to make room, the others are existing players.
    EXPECT_NE(server.log().find("leaves"), std::string::npos);
    EXPECT_GE(person.count(PACKET_EXISTING_PLAYER), 4);
    person.join(1, 0, "Person");

    E2eBytes first = person.next(PACKET_WORLD_UPDATE, 5.0);
    person.pump(1.5);
    // The newest update received so far.
    E2eBytes later;
    for (size_t i = person.seen[PACKET_WORLD_UPDATE]; i < person.received.size(); i++)
        if (!person.received[i].empty() && person.received[i][0] == PACKET_WORLD_UPDATE)
            later = person.received[i];
    std::map<int, std::vector<float>> a = positions(first), b = positions(later);
    int moved = 0;
    for (const auto& [id, at] : a) {
        if (id == person.player_id || !b.count(id))
            continue;
        const std::vector<float>& then = b[id];
        moved += fabsf(then[0] - at[0]) + fabsf(then[1] - at[1]) > 0.5f;
    }
    EXPECT_GE(moved, 2) << "bots standing still in the world updates";
    // The bots' own packets reach the person as a client's would: keys and orientation-driven
    // movement, and tools when they dig or fight.
    EXPECT_GT(person.count(PACKET_INPUT_DATA), 0);
}

}  // namespace

namespace {

const std::string CLIENT = std::string(MH_BINARY_DIR) + "/mortarhold";
const std::string TITLE = "^Mortarhold v0.1.3$";
const int FIELD_Z = 40;  // wire depth of the field's top
const uint32_t GRASS = 0x00306a3au;

// An open field across the middle of the map (both sides' spawns), water everywhere else.
std::string write_field(const std::string& dir) {
    map_init();
    memset(map_colors, 0xFF, sizeof(uint32_t) * map_size_x * map_size_y * map_size_z);
    for (int z = 0; z < map_size_z; z++)
        for (int x = 0; x < map_size_x; x++) {
            int top = x >= 226 && x < 286 && z >= 240 && z < 272 ? 63 - FIELD_Z : 0;
            for (int y = 0; y <= top; y++)
                map_colors[map_index(x, y, z)] = GRASS;
        }
    std::vector<uint8_t> vxl = map_vxl_encode();
    std::string path = dir + "/field.vxl";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(vxl.data()), vxl.size());
    return path;
}

TEST(BotsClientE2e, TheClientSeesBotsMoveAndIsKilledByOneStandingInTheOpen) {
    E2eDisplay display;
    ASSERT_FALSE(display.name.empty());
    E2eServer server;
    ASSERT_TRUE(server.start({"--map", write_field(e2e_temp_dir()), "--bots", "6", "--bot-skill", "3", "--respawn", "2"})) << server.log();
    E2ePeer watcher;
    watcher.load_map(server.port, 4);
    ASSERT_GE(watcher.player_id, 0) << server.log();

    std::string dir = e2e_temp_dir();
    std::ofstream(dir + "/config.ini", std::ios::binary)
        << "[client]\r\nname = Target\r\nvsync = 30\r\nshow_news = 0\r\n";
    E2eProcess client;
    ASSERT_TRUE(client.start(CLIENT, {"-tbk://127.0.0.1:" + std::to_string(server.port)}, display.name, {}, dir));
    std::string window = e2e_find_window(display.name, TITLE);
    ASSERT_FALSE(window.empty()) << client.stderr_text();
    auto says = [&](const std::string& text, double timeout) {
        return watcher.until([&] { return client.stderr_text().find(text) != std::string::npos; }, timeout);
    };
    ASSERT_TRUE(says("map data was", 30.0)) << client.stderr_text();
    watcher.pump(0.5);
    e2e_key(display.name, window, {"1"});  // the west team
    watcher.pump(0.3);
    e2e_key(display.name, window, {"1"});  // the rifle
    int target = -1;
    ASSERT_TRUE(watcher.until(
        [&] {
            for (const E2eBytes& b : watcher.received) {
                PacketCreatePlayer c = {};
                if (!b.empty() && b[0] == PACKET_CREATE_PLAYER &&
                    protocol_read_PacketCreatePlayer(b.data() + 1, b.size() - 1, &c) && !strcmp(c.name, "Target"))
                    target = c.player_id;
            }
            return target >= 0;
        },
        15.0))
        << client.stderr_text();

    // The bots move in the world updates the client gets too.
    E2eBytes first = watcher.next(PACKET_WORLD_UPDATE, 5.0);
    watcher.pump(3.0);
    E2eBytes later;
    for (size_t i = watcher.seen[PACKET_WORLD_UPDATE]; i < watcher.received.size(); i++)
        if (!watcher.received[i].empty() && watcher.received[i][0] == PACKET_WORLD_UPDATE)
            later = watcher.received[i];
    std::map<int, std::vector<float>> a = positions(first), b = positions(later);
    int moved = 0;
    for (const auto& [id, at] : a)
        if (id != target && b.count(id) && fabsf(b[id][0] - at[0]) + fabsf(b[id][1] - at[1]) > 1.0f)
            moved++;
    EXPECT_GE(moved, 1);

    // Standing still in the open, the client is shot by a bot of the other team.
    int killer = -1;
    double start = e2e_now();
    watcher.until(
        [&] {
            for (const E2eBytes& k : watcher.received) {
                PacketKillAction kill = {};
                if (!k.empty() && k[0] == PACKET_KILL_ACTION &&
                    protocol_read_PacketKillAction(k.data() + 1, k.size() - 1, &kill) && kill.victim_id == target &&
                    kill.killer_id != target)
                    killer = kill.killer_id;
            }
            return killer >= 0;
        },
        120.0);
    printf("killed by player #%d after %.1f s\n", killer, e2e_now() - start);
    EXPECT_GE(killer, 0) << server.log();
    e2e_close_window(display.name, window);
    client.wait_exit(10.0);
}

}  // namespace
