// Fixtures the tests of the server's modules share: small worlds in the store, and games with
// players who join through the packet table, on a clock the test moves, without sockets.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bot.h"
#include "game.h"
#include "map.h"
#include "protocol.h"
#include "rules.h"
#include "test_support.h"
#include "world.h"

using Bytes = std::vector<uint8_t>;

// ---- A small world in the store ----

// All water (the bottom layer only), with flat ground columns where asked.
inline void clear_to_water() {
    map_init();
    memset(map_colors, 0xFF, sizeof(uint32_t) * map_size_x * map_size_y * map_size_z);
    for (int z = 0; z < map_size_z; z++)
        for (int x = 0; x < map_size_x; x++)
            map_colors[map_index(x, 0, z)] = 0x00A05020;
}

// Columns x0..x1 by y0..y1 (block coordinates) solid from the bottom up to depth top.
inline void ground(int x0, int x1, int y0, int y1, int top) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            for (int h = 0; h <= 63 - top; h++)
                map_colors[map_index(x, h, y)] = 0x00306040;
}

// A capture-the-flag game on the generated map of seed 7 with the slots, the bots keeping the
// number of players up.
inline void bots_game(int slots, int bots) {
    world_generate(7);
    game_settings = GameSettings{};
    game_init(PROTOCOL_GAMEMODE_CTF, slots, 1);
    bot_reset();
    bot_settings.count = bots;
}

// ---- Players ----

// Two islands of ground at depth 40 on water, capture the flag.
struct ServerGame : ::testing::Test {
    GameOutbox out;
    double now = 1000.0;
    void SetUp() override {
        clear_to_water();
        ground(20, 240, 20, 490, 40);
        ground(272, 490, 20, 490, 40);
        game_init(PROTOCOL_GAMEMODE_CTF, 32, 1);
    }
    // A player that has its state and has joined the team.
    int joined(uint8_t team, const char* name = "P", int version = 3) {
        int id = game_player_add(version);
        game_player_ready(id, &out);
        PacketExistingPlayer e = {};
        e.team = static_cast<int8_t>(team);
        e.weapon = 1;
        snprintf(e.name, sizeof e.name, "%s", name);
        Bytes join = protocol_packet(PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer, e);
        EXPECT_EQ(game_handle_packet(id, join.data(), join.size(), now, &out, nullptr), 1);
        out.messages.clear();
        return id;
    }
    int handle(int id, const Bytes& b, const char** reason = nullptr) {
        out.messages.clear();
        return game_handle_packet(id, b.data(), b.size(), now, &out, reason);
    }
};

// ---- Rules ----

const float GROUND = 40.0f;  // depth of the flat map's ground

// The game rules on a flat map, capture the flag, with the clock the test moves.
struct ServerRules : ::testing::Test {
    GameOutbox out;
    double now = 100.0;
    const char* reason = "";

    void SetUp() override {
        static const Bytes vxl = test_flat_vxl(40);
        ASSERT_EQ(world_load_data(vxl.data(), vxl.size(), "flat"), 1);
        game_settings = GameSettings{};
        game_init(PROTOCOL_GAMEMODE_CTF, 32, 1);
    }
    int joined(uint8_t team, uint8_t weapon = 0) {
        int id = game_player_add(3);
        game_player_ready(id, &out);
        PacketExistingPlayer e = {};
        e.team = static_cast<int8_t>(team);
        e.weapon = weapon;
        strcpy(e.name, "P");
        EXPECT_EQ(send(id, protocol_packet(PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer, e)), 1);
        out.messages.clear();
        return id;
    }
    int send(int id, const Bytes& b) {
        out.messages.clear();
        reason = "";
        return game_handle_packet(id, b.data(), b.size(), now, &out, &reason);
    }
    // Stands the player on the ground at (x, y).
    int move(int id, float x, float y, float ground = GROUND) {
        return send(id, protocol_packet(PACKET_POSITION_DATA, protocol_write_PacketPositionData,
                                        PacketPositionData{x, y, ground - 2.4f}));
    }
    int move_to(int id, const float point[3]) { return move(id, point[0], point[1], point[2]); }
    // Stands the player at (x, y) looking east with the forward key held, and runs the clock
    // for the seconds without further reports.
    void walk_east(int id, float x, float y, double seconds) {
        ASSERT_EQ(move(id, x, y), 1);
        ASSERT_EQ(send(id, protocol_packet(PACKET_ORIENTATION_DATA, protocol_write_PacketOrientationData,
                                           PacketOrientationData{1.0f, 0.0f, 0.0f})),
                  1);
        ASSERT_EQ(send(id, Bytes{PACKET_INPUT_DATA, 0, INPUT_FORWARD}), 1);
        tick(now);
        run(now + seconds);
    }
    void tick(double to) {
        out.messages.clear();
        now = to;
        rules_update(now, &out);
    }
    // Runs the clock in steps of dt up to `to`, keeping every message.
    void run(double to, double dt = 0.05) {
        out.messages.clear();
        while (now + dt <= to + 1e-9) {
            now += dt;
            rules_update(now, &out);
        }
    }
    std::vector<int> ids() const {
        std::vector<int> v;
        for (const GameMessage& m : out.messages)
            v.push_back(m.bytes.empty() ? -1 : m.bytes[0]);
        return v;
    }
    // The first message with the packet id read into its record; 0 when there is none.
    template <typename T>
    int take(int id, int (*reader)(const uint8_t*, size_t, T*), T* record) const {
        for (const GameMessage& m : out.messages)
            if (!m.bytes.empty() && m.bytes[0] == id)
                return reader(m.bytes.data() + 1, m.bytes.size() - 1, record);
        return 0;
    }
};

// ---- Combat ----

// A rifleman of team 1 looking east at an enemy 20 blocks away, both on the flat map.
struct ServerCombat : ServerRules {
    int shooter = -1, victim = -1;
    void SetUp() override {
        ServerRules::SetUp();
        shooter = joined(0, 0);
        victim = joined(1, 0);
        place(shooter, 100.5f, 100.5f);
        place(victim, 120.5f, 100.5f);
        look(shooter, 1.0f, 0.0f, 0.0f);
        out.messages.clear();
    }
    void place(int id, float x, float y) { ASSERT_EQ(move(id, x, y), 1); }
    void look(int id, float x, float y, float z) {
        ASSERT_EQ(send(id, protocol_packet(PACKET_ORIENTATION_DATA, protocol_write_PacketOrientationData,
                                           PacketOrientationData{x, y, z})),
                  1);
    }
    int tool(int id, uint8_t t) { return send(id, Bytes{PACKET_SET_TOOL, 0, t}); }
    int hit(int target, uint8_t part) { return send(shooter, Bytes{PACKET_HIT, uint8_t(target), part}); }
};
