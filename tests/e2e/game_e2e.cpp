// The real client playing on the real server, driven by xdotool under an Xvfb of its own,
// watched by a scripted ENet peer: the team and weapon menus, block colours and a block built,
// chat both ways, a team change, and an intel carried home by the peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "harness.h"
#include "map.h"
#include "peer.h"

namespace {

const std::string CLIENT = std::string(MH_BINARY_DIR) + "/mortarhold";

// The client joined to the server, with the peer watching from the spectators' side.
struct GameE2e : ::testing::Test {
    E2eDisplay display;
    E2eServer server;
    E2ePeer watcher;
    E2eProcess client;
    std::string window;
    int client_id = -1;

    void SetUp() override { ASSERT_FALSE(display.name.empty()); }

    void start_server(std::vector<std::string> args = {}) {
        args.insert(args.end(), {"--seed", "3"});
        ASSERT_TRUE(server.start(args)) << server.log();
        watcher.load_map(server.port);
        ASSERT_GE(watcher.player_id, 0) << server.log();
    }

    // Starts the client, picks team 1 (key 1) and the rifle (key 1), and waits for its spawn.
    void join_client() {
        std::string dir = e2e_temp_dir();
        std::ofstream(dir + "/config.ini", std::ios::binary)
            << "[client]\r\nname = Walker\r\nvsync = 30\r\nshow_news = 0\r\n";
        ASSERT_TRUE(client.start(CLIENT, {"-tbk://127.0.0.1:" + std::to_string(server.port)}, display.name, {}, dir));
        window = e2e_find_window(display.name, "^Mortarhold v0.1.3$");
        ASSERT_FALSE(window.empty()) << client.stderr_text();
        ASSERT_TRUE(client.wait_stderr_contains("map data was", 30.0)) << client.stderr_text();
        e2e_key(display.name, window, {"1", "1"});
        client_id = created("Walker").player_id;
        ASSERT_NE(client_id, 255) << "the client never spawned\n" << client.stderr_text() << server.log();
    }

    // The next CreatePlayer the watcher sees for the named player (id 255 when none came).
    PacketCreatePlayer created(const char* name, double timeout = 15.0) {
        for (;;) {
            E2eBytes b = watcher.next(PACKET_CREATE_PLAYER, timeout);
            PacketCreatePlayer p = {};
            p.player_id = 255;
            if (b.empty())
                return p;
            protocol_read_PacketCreatePlayer(b.data() + 1, b.size() - 1, &p);
            if (strcmp(p.name, name) == 0)
                return p;
        }
    }

    // F5, then the one screenshot the client wrote; its file name ("" when none came).
    std::string screenshot(E2eImage* image, const std::string& keep_as) {
        size_t saved = count_of(client.stderr_text(), "Saved screenshot");
        e2e_key(display.name, window, {"F5"});
        for (double start = e2e_now(); count_of(client.stderr_text(), "Saved screenshot") == saved;) {
            if (e2e_now() - start > 10.0)
                return "";
            e2e_sleep(0.05);
        }
        return e2e_client_screenshot(client, image, keep_as);
    }

    static size_t count_of(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }

    // Down by the pixels; 2000 is twice what turns the view straight down (the pitch stops
    // there): a move that lands before the window has captured the cursor is partly lost at
    // the screen's edge.
    void mouse_down_by(int pixels) {
        for (int moved = 0; moved < pixels; moved += 25)
            e2e_run({"xdotool", "mousemove_relative", "--", "0", "25"}, display.name);
    }

    void TearDown() override {
        if (!window.empty() && client.pid > 0)
            e2e_close_and_wait(display.name, window, client, 15.0);
        else if (client.pid > 0)
            client.wait_exit(15.0);
    }
};

TEST_F(GameE2e, BlockBuiltInTheChosenColourAndChatBothWays) {
    ASSERT_NO_FATAL_FAILURE(start_server());
    watcher.join(-1, 0, "Watcher");
    ASSERT_NO_FATAL_FAILURE(join_client());

    // Block tool, two steps right on the palette, look at the feet and build one block there.
    e2e_key(display.name, window, {"2"});
    ASSERT_FALSE(watcher.next_from(PACKET_SET_TOOL, client_id, 10.0).empty()) << client.stderr_text();
    e2e_key(display.name, window, {"Right", "Right"});
    E2eBytes first = watcher.next_from(PACKET_SET_COLOR, client_id, 10.0);
    E2eBytes color = watcher.next_from(PACKET_SET_COLOR, client_id, 10.0);
    ASSERT_EQ(color.size(), 5u) << client.stderr_text();
    EXPECT_NE(first, color) << "each colour key moves one cell";
    EXPECT_FALSE(color[2] == 111 && color[3] == 111 && color[4] == 111) << "a palette colour, not the start grey";
    mouse_down_by(2000);
    e2e_sleep(1.0);  // the block in hand is ready half a second after the tool change
    e2e_run({"xdotool", "click", "3"}, display.name);
    E2eBytes line_bytes = watcher.next_from(PACKET_BLOCK_LINE, client_id, 10.0);
    ASSERT_FALSE(line_bytes.empty()) << client.stderr_text();
    PacketBlockLine line;
    ASSERT_TRUE(protocol_read_PacketBlockLine(line_bytes.data() + 1, line_bytes.size() - 1, &line));
    EXPECT_EQ(memcmp(line.start, line.end, sizeof line.start), 0) << "a click builds a line of one block";

    // A later visitor's map holds the block in that colour.
    E2ePeer late;
    E2eBytes vxl = e2e_inflate(late.load_map(server.port), 8u << 20);
    ASSERT_FALSE(vxl.empty());
    map_init();
    ASSERT_EQ(map_vxl_load(vxl.data(), vxl.size()), 1);
    uint32_t block = map_get(line.start[0], 63 - line.start[2], line.start[1]);
    EXPECT_EQ(block & 0xFFFFFF, protocol_color_pack(color[2], color[3], color[4]))
        << "cell " << line.start[0] << "," << line.start[1] << "," << line.start[2];

    // The watcher's chat line reaches the client's log; the client's typed line reaches the server.
    PacketChatMessage said = {static_cast<uint8_t>(watcher.player_id), PROTOCOL_CHAT_ALL, "hello from the watcher"};
    watcher.send(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, said);
    EXPECT_TRUE(client.wait_stderr_contains("Watcher (Spectator): hello from the watcher", 10.0))
        << client.stderr_text();
    e2e_key(display.name, window, {"t"});
    e2e_type(display.name, window, "hi from the client");
    e2e_key(display.name, window, {"Return"});
    E2eBytes heard = watcher.next_from(PACKET_CHAT_MESSAGE, client_id, 10.0);
    ASSERT_GE(heard.size(), 3u) << client.stderr_text() << server.log();
    PacketChatMessage chat;
    ASSERT_TRUE(protocol_read_PacketChatMessage(heard.data() + 1, heard.size() - 1, &chat));
    EXPECT_EQ(chat.chat_type, PROTOCOL_CHAT_ALL);
    EXPECT_STREQ(chat.text, "hi from the client");
    EXPECT_TRUE(client.wait_stderr_contains("Walker (", 5.0)) << "the client shows its own line as the server relays it";
}

// The team menu of a player in the game sends ChangeTeam; the server answers as for everyone.
TEST_F(GameE2e, TeamChangeFromTheMenuIsAKillOfType5AndANewSpawn) {
    ASSERT_NO_FATAL_FAILURE(start_server({"--respawn", "1"}));
    watcher.join(-1, 0, "Watcher");
    ASSERT_NO_FATAL_FAILURE(join_client());
    e2e_key(display.name, window, {"comma", "2"});
    uint8_t id = static_cast<uint8_t>(client_id);
    EXPECT_EQ(watcher.next_from(PACKET_KILL_ACTION, client_id, 10.0), (E2eBytes{PACKET_KILL_ACTION, id, id, 5, 1}))
        << client.stderr_text() << server.log();
    PacketCreatePlayer again = created("Walker");
    EXPECT_EQ(again.player_id, client_id);
    EXPECT_EQ(again.team, 1);
    EXPECT_TRUE(client.wait_stderr_contains("Walker joined", 1.0)) << "the first spawn's line";
}

// A peer on the second team walks onto the first team's intel and carries it to its own base;
// the client, playing on the first team, reports both.
TEST_F(GameE2e, IntelCarriedHomeByThePeerIsReportedByTheClient) {
    ASSERT_NO_FATAL_FAILURE(start_server());
    ASSERT_NO_FATAL_FAILURE(join_client());
    PacketCreatePlayer runner = watcher.join(1, 0, "Runner");
    ASSERT_EQ(runner.player_id, watcher.player_id) << server.log();
    const PacketStateData& s = watcher.state;
    const float* intel = s.ctf.team_1_intel.position;
    const float* base = s.ctf.team_2_base;
    // Positions are 2.4 above the feet; a few steps toward the intel, then onto it and home.
    for (int step = 1; step <= 4; step++) {
        float t = step / 4.0f;
        const float at[3] = {runner.position[0] + (intel[0] - runner.position[0]) * t,
                             runner.position[1] + (intel[1] - runner.position[1]) * t, intel[2] - 2.4f};
        watcher.send(PACKET_POSITION_DATA, protocol_write_PacketPositionData, PacketPositionData{at[0], at[1], at[2]});
        watcher.pump(0.1);
    }
    ASSERT_FALSE(watcher.next_from(PACKET_INTEL_PICKUP, watcher.player_id, 10.0).empty()) << server.log();
    std::string team_1 = s.team_1_name;
    EXPECT_TRUE(client.wait_stderr_contains("Runner has the " + team_1 + " Intel", 10.0)) << client.stderr_text();
    watcher.send(PACKET_POSITION_DATA, protocol_write_PacketPositionData,
                 PacketPositionData{base[0] + 1.0f, base[1], base[2] - 2.4f});
    ASSERT_FALSE(watcher.next_from(PACKET_INTEL_CAPTURE, watcher.player_id, 10.0).empty()) << server.log();
    EXPECT_TRUE(client.wait_stderr_contains("Runner has captured the " + team_1 + " Intel", 10.0))
        << client.stderr_text();
}

// The client looks at its feet and holds fire with the rifle: the block under it takes two
// shots and breaks with a single destroy, which the server relays and keeps in its map.
TEST_F(GameE2e, ShootingABlockUntilItBreaksRemovesItAtThePeerAndInALateJoinersMap) {
    ASSERT_NO_FATAL_FAILURE(start_server());
    watcher.join(-1, 0, "Watcher");
    ASSERT_NO_FATAL_FAILURE(join_client());
    mouse_down_by(2000);
    e2e_sleep(1.0);  // the gun is ready half a second after the spawn
    E2eImage before, after;
    std::string name = screenshot(&before, "weapon_block_before.png");
    ASSERT_FALSE(name.empty());
    std::filesystem::remove(client.path("screenshots/" + name));
    double start = e2e_now();
    e2e_run({"xdotool", "mousedown", "1"}, display.name);
    E2eBytes first = watcher.next_from(PACKET_BLOCK_ACTION, client_id, 15.0);
    // A shot or two more at the broken block while its destroy travels; screenshot names
    // count whole seconds.
    e2e_sleep(std::max(0.3, 1.2 - (e2e_now() - start)));
    e2e_run({"xdotool", "mouseup", "1"}, display.name);
    ASSERT_FALSE(first.empty()) << client.stderr_text() << server.log();
    ASSERT_FALSE(screenshot(&after, "weapon_block_after.png").empty());
    // The client removed the block too: the player dropped into the hole, which fills much of
    // a view that was all the block's top face (tracers and chips alone change little).
    ASSERT_EQ(before.rgba.size(), after.rgba.size());
    size_t changed = 0;
    for (size_t i = 0; i + 3 < before.rgba.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 3; c++)
            d += std::abs(before.rgba[i + c] - after.rgba[i + c]);
        changed += d > 60;
    }
    EXPECT_GT(changed, before.rgba.size() / 4 / 10) << "see build/test-output/weapon_block_*.png";
    PacketBlockAction destroy;
    ASSERT_TRUE(protocol_read_PacketBlockAction(first.data() + 1, first.size() - 1, &destroy));
    EXPECT_EQ(destroy.action, PROTOCOL_BLOCK_DESTROY);
    // Straight below the spawn (positions on the wire are 2.4 above the feet, z down).
    PacketCreatePlayer spawn = {};
    for (size_t i = 0; i < watcher.received.size() && spawn.player_id != client_id; i++) {
        const E2eBytes& b = watcher.received[i];
        if (b[0] == PACKET_CREATE_PLAYER)
            protocol_read_PacketCreatePlayer(b.data() + 1, b.size() - 1, &spawn);
    }
    ASSERT_EQ(spawn.player_id, client_id);
    EXPECT_EQ(destroy.x, static_cast<int>(floorf(spawn.position[0])));
    EXPECT_EQ(destroy.y, static_cast<int>(floorf(spawn.position[1])));
    EXPECT_GT(destroy.z, static_cast<int>(spawn.position[2]));

    // The cell was destroyed once, whatever hit it before the server's answer came back.
    watcher.pump(1.0);
    int destroys_of_cell = 0;
    for (const E2eBytes& b : watcher.received) {
        PacketBlockAction a;
        if (b[0] == PACKET_BLOCK_ACTION && protocol_read_PacketBlockAction(b.data() + 1, b.size() - 1, &a) &&
            a.x == destroy.x && a.y == destroy.y && a.z == destroy.z)
            destroys_of_cell++;
    }
    EXPECT_EQ(destroys_of_cell, 1);

    E2ePeer late;
    E2eBytes vxl = e2e_inflate(late.load_map(server.port), 8u << 20);
    ASSERT_FALSE(vxl.empty());
    map_init();
    ASSERT_EQ(map_vxl_load(vxl.data(), vxl.size()), 1);
    EXPECT_EQ(map_get(destroy.x, 63 - destroy.z, destroy.y), MAP_AIR)
        << "cell " << destroy.x << "," << destroy.y << "," << destroy.z;
}

}  // namespace
