// The server's logic without sockets: command line, ground queries and spawns, joins, block
// action checks, relays and chat routing as outbox messages, world update contents, names,
// the download pacing and log limits, and the UDP query answers.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "game.h"
#include "map.h"
#include "options.h"
#include "protocol.h"
#include "session.h"
#include "test_support.h"
#include "world.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Command line ----

int parse(std::vector<const char*> args, ServerOptions* o, std::string* error) {
    args.insert(args.begin(), "mortarhold-server");
    return options_parse(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(ServerOptions, DefaultsAndEveryOption) {
    ServerOptions o;
    std::string error;
    ASSERT_EQ(parse({}, &o, &error), OPTIONS_OK);
    EXPECT_EQ(o.address, "127.0.0.1");
    EXPECT_EQ(o.port, 32887);
    EXPECT_TRUE(o.map_file.empty());
    EXPECT_EQ(o.mode, OPTIONS_MODE_CTF);
    EXPECT_EQ(o.max_players, 32);
    EXPECT_EQ(o.versions, (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(o.respawn_seconds, 5);
    EXPECT_EQ(o.capture_limit, 10);

    ServerOptions all;
    ASSERT_EQ(parse({"--address", "0.0.0.0", "--port", "0", "--seed", "77", "--mode", "tc", "--name", "Hall",
                     "--max-players", "256", "--versions", "4", "--respawn", "0", "--caps", "255"},
                    &all, &error),
              OPTIONS_OK)
        << error;
    EXPECT_EQ(all.address, "0.0.0.0");
    EXPECT_EQ(all.port, 0);
    EXPECT_EQ(all.seed, 77u);
    EXPECT_EQ(all.seed_given, 1);
    EXPECT_EQ(all.mode, OPTIONS_MODE_TC);
    EXPECT_EQ(all.name, "Hall");
    EXPECT_EQ(all.max_players, 256);
    EXPECT_EQ(all.versions, std::vector<uint32_t>{4});
    EXPECT_EQ(all.respawn_seconds, 0);
    EXPECT_EQ(all.capture_limit, 255);
    EXPECT_EQ(parse({"--map", "x.vxl", "--help"}, &all, &error), OPTIONS_HELP);
}

TEST(ServerOptions, BadCommandLinesAreErrors) {
    std::vector<std::vector<const char*>> bad = {
        {"--port", "65536"},       {"--port", "12x"},         {"--port"},
        {"--mode", "dm"},          {"--max-players", "0"},    {"--max-players", "257"},
        {"--versions", "3,x"},     {"--versions", ""},        {"--versions", "3,"},
        {"--seed", "-1"},          {"--map", "a.vxl", "--seed", "1"},
        {"--respawn", "256"},      {"--respawn", "-1"},       {"--caps", "0"},
        {"--caps", "256"},         {"--frobnicate"},
    };
    for (const auto& args : bad) {
        ServerOptions o;
        std::string error;
        EXPECT_EQ(parse(args, &o, &error), OPTIONS_ERROR) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

// ---- A small world in the store ----

// All water (the bottom layer only), with flat ground columns where asked.
void clear_to_water() {
    map_init();
    memset(map_colors, 0xFF, sizeof(uint32_t) * map_size_x * map_size_y * map_size_z);
    for (int z = 0; z < map_size_z; z++)
        for (int x = 0; x < map_size_x; x++)
            map_colors[map_index(x, 0, z)] = 0x00A05020;
}

// Columns x0..x1 by y0..y1 (block coordinates) solid from the bottom up to depth top.
void ground(int x0, int x1, int y0, int y1, int top) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            for (int h = 0; h <= 63 - top; h++)
                map_colors[map_index(x, h, y)] = 0x00306040;
}

TEST(ServerWorld, GroundTopAndStandableColumns) {
    clear_to_water();
    ground(10, 10, 10, 10, 2);   // too high: no room for a head below the top of the map
    ground(11, 11, 10, 10, 3);
    ground(12, 12, 10, 10, 61);
    ground(13, 13, 10, 10, 62);  // the water level
    map_colors[map_index(14, 30, 10)] = 1;  // a lone floating block over water
    struct {
        int x, top, standable;
    } cases[] = {{10, 2, 0}, {11, 3, 1}, {12, 61, 1}, {13, 62, 0}, {14, 33, 1}, {15, 63, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(world_ground_top(c.x, 10), c.top) << c.x;
        EXPECT_EQ(world_column_standable(c.x, 10), c.standable) << c.x;
    }
    EXPECT_EQ(world_ground_top(-1, 10), -1);
    EXPECT_EQ(world_ground_top(0, 512), -1);

    int cell[3];
    ASSERT_EQ(world_ground_near(20, 10, 0, 511, 10, cell), 1);
    EXPECT_EQ(cell[0], 14);  // the nearest standable column
    EXPECT_EQ(cell[2], 33);
    EXPECT_EQ(world_ground_near(20, 10, 16, 511, 10, cell), 0);  // outside the allowed X range
}

TEST(ServerWorld, SpawnsStandOnTheTopmostGroundOfTheTeamsSide) {
    clear_to_water();
    ground(40, 70, 200, 230, 50);      // west island
    ground(50, 52, 210, 212, 30);      // a tower on it: standing on its roof, not inside it
    ground(400, 430, 300, 330, 40);    // east island
    std::mt19937 rng(5);
    for (int team = 0; team < 2; team++) {
        for (int i = 0; i < 50; i++) {
            float p[3];
            ASSERT_EQ(world_spawn_position(team, &rng, p), 1);
            int x = static_cast<int>(p[0]), y = static_cast<int>(p[1]);
            if (team == 0) {
                EXPECT_TRUE(x >= 40 && x <= 70 && y >= 200 && y <= 230) << x << "," << y;
            } else {
                EXPECT_TRUE(x >= 400 && x <= 430 && y >= 300 && y <= 330) << x << "," << y;
            }
            int top = world_ground_top(x, y);
            EXPECT_FLOAT_EQ(p[2], top - 2.4f);
            EXPECT_FLOAT_EQ(p[0], x + 0.5f);
            // Nothing solid from the top of the map down to the ground.
            for (int z = 0; z < top; z++)
                EXPECT_TRUE(map_isair(x, 63 - z, y));
        }
    }
    // A side without land still yields a position, and says so.
    clear_to_water();
    ground(40, 70, 200, 230, 50);
    float p[3];
    EXPECT_EQ(world_spawn_position(1, &rng, p), 0);
    EXPECT_GE(p[0], 256.0f);
    EXPECT_TRUE(std::isfinite(p[2]));
}

// ---- Players ----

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
    int joined(int8_t team, const char* name = "P", int version = 3) {
        int id = game_player_add(version);
        game_player_ready(id, &out);
        PacketExistingPlayer e = {};
        e.team = team;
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

TEST_F(ServerGame, ObjectivesLieOnEachTeamsSide) {
    const PacketStateCTF& c = game_state.ctf;
    EXPECT_LT(c.team_1_base[0], 256.0f);
    EXPECT_LT(c.team_1_intel.position[0], 256.0f);
    EXPECT_GE(c.team_2_base[0], 256.0f);
    EXPECT_GE(c.team_2_intel.position[0], 256.0f);
    EXPECT_EQ(c.team_1_base[2], 40.0f);  // on the ground
    game_init(PROTOCOL_GAMEMODE_TC, 32, 1);
    EXPECT_EQ(game_state.gamemode, PROTOCOL_GAMEMODE_TC);
    ASSERT_EQ(game_state.tc.territory_count, 5);
    EXPECT_LT(game_state.tc.territory[0].x, 256.0f);
    EXPECT_EQ(game_state.tc.territory[0].team, 0);
    EXPECT_EQ(game_state.tc.territory[2].team, 2);
    EXPECT_GE(game_state.tc.territory[4].x, 256.0f);
    EXPECT_EQ(game_state.tc.territory[4].team, 1);
}

TEST_F(ServerGame, SlotsFillUpAndOnlyJoinedPlayersAreAnnouncedLeaving) {
    game_init(PROTOCOL_GAMEMODE_CTF, 2, 1);
    EXPECT_EQ(game_player_add(3), 0);
    EXPECT_EQ(game_player_add(4), 1);
    EXPECT_EQ(game_player_add(3), -1);
    EXPECT_EQ(game_players_current(), 2);
    game_player_remove(0, &out);
    EXPECT_TRUE(out.messages.empty());  // never joined: nobody knew of it
    EXPECT_EQ(game_player_add(3), 0);

    game_player_remove(1, &out);
    int id = joined(1);
    game_player_remove(id, &out);
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].bytes, (Bytes{PACKET_PLAYER_LEFT, uint8_t(id)}));
    EXPECT_EQ(out.messages[0].target, GAME_TO_ALL);
}

TEST_F(ServerGame, ReadyGivesTheStateAndTheExistingPlayersToThatPlayerAlone) {
    int a = joined(0, "Ann");
    int b = game_player_add(4);
    out.messages.clear();
    game_player_ready(b, &out);
    ASSERT_EQ(out.messages.size(), 2u);
    EXPECT_EQ(out.messages[0].target, GAME_TO_PLAYER);
    EXPECT_EQ(out.messages[0].player, b);
    PacketStateData s;
    ASSERT_EQ(out.messages[0].bytes[0], PACKET_STATE_DATA);
    ASSERT_TRUE(protocol_read_PacketStateData(out.messages[0].bytes.data() + 1, out.messages[0].bytes.size() - 1, &s));
    EXPECT_EQ(s.player_id, b);
    EXPECT_STREQ(s.team_1_name, "Blue");
    EXPECT_EQ(out.messages[1].target, GAME_TO_PLAYER);
    PacketExistingPlayer e;
    ASSERT_TRUE(protocol_read_PacketExistingPlayer(out.messages[1].bytes.data() + 1, out.messages[1].bytes.size() - 1, &e));
    EXPECT_EQ(e.player_id, a);
    EXPECT_EQ(e.team, 0);
    EXPECT_STREQ(e.name, "Ann");
}

TEST_F(ServerGame, JoinIsCheckedThenCreatesThePlayerForEveryoneAndAsksItsVersion) {
    int id = game_player_add(3);
    PacketExistingPlayer e = {};
    e.player_id = 77;  // ignored: the connection decides
    e.team = 1;
    e.weapon = 2;
    strcpy(e.name, "Zed");
    Bytes join = protocol_packet(PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer, e);
    const char* reason = "";
    EXPECT_EQ(handle(id, join, &reason), 0);
    EXPECT_STREQ(reason, "join before the game state");
    game_player_ready(id, &out);

    PacketExistingPlayer bad_team = e, bad_weapon = e;
    bad_team.team = 2;
    bad_weapon.weapon = 3;
    EXPECT_EQ(handle(id, protocol_packet(PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer, bad_team)), 0);
    EXPECT_EQ(handle(id, protocol_packet(PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer, bad_weapon)), 0);
    EXPECT_FALSE(game_players[id].joined);

    ASSERT_EQ(handle(id, join), 1);
    ASSERT_EQ(out.messages.size(), 2u);
    EXPECT_EQ(out.messages[0].target, GAME_TO_ALL);
    PacketCreatePlayer c;
    ASSERT_TRUE(protocol_read_PacketCreatePlayer(out.messages[0].bytes.data() + 1, out.messages[0].bytes.size() - 1, &c));
    EXPECT_EQ(c.player_id, id);
    EXPECT_EQ(c.team, 1);
    EXPECT_EQ(c.weapon, 2);
    EXPECT_STREQ(c.name, "Zed");
    EXPECT_GE(c.position[0], 256.0f);
    EXPECT_FLOAT_EQ(c.position[2], 40 - 2.4f);
    EXPECT_EQ(out.messages[1].target, GAME_TO_PLAYER);
    EXPECT_EQ(out.messages[1].bytes, Bytes{PACKET_VERSION_REQUEST});

    EXPECT_EQ(handle(id, join, &reason), 0);
    EXPECT_STREQ(reason, "second join");
}

TEST_F(ServerGame, NamesAreCleanedCutAndMadeUnique) {
    int first = joined(0, "Ann");
    (void)first;
    joined(0, "ABCDEFGHIJKLMNO");
    struct {
        const char* wanted;
        const char* got;
    } cases[] = {
        {"Bob", "Bob"},
        {"", "Player"},
        {"\x01\x02", "Player"},
        {"A\tB\x7F" "C", "ABC"},
        {"Ann", "Ann2"},
        {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMN2"},
        {"abcdefghijklmnopqrs", "abcdefghijklmno"},
    };
    for (const auto& c : cases) {
        char out_name[GAME_NAME_SIZE];
        game_unique_name(c.wanted, 200, out_name);
        EXPECT_STREQ(out_name, c.got) << c.wanted;
    }
}

TEST_F(ServerGame, BlockActionsAreCheckedAppliedAndRelayedAsMapChanges) {
    int id = joined(0);
    PacketSetColor color = {0, 0x11, 0x22, 0x33};
    ASSERT_EQ(handle(id, protocol_packet(PACKET_SET_COLOR, protocol_write_PacketSetColor, color)), 1);

    auto action = [&](uint8_t kind, int32_t x, int32_t y, int32_t z) {
        return protocol_packet(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, PacketBlockAction{9, kind, x, y, z});
    };
    // Destroys must be within reach of where the player stands.
    auto stand = [&](float x, float y, float z) {
        return handle(id, protocol_packet(PACKET_POSITION_DATA, protocol_write_PacketPositionData, PacketPositionData{x, y, z}));
    };
    ASSERT_EQ(stand(101.5f, 101.5f, 37.6f), 1);
    // Build on the ground at depth 39 (the air above depth-40 ground).
    ASSERT_EQ(handle(id, action(PROTOCOL_BLOCK_BUILD, 100, 100, 39)), 1);
    EXPECT_EQ(map_get(100, 63 - 39, 100), protocol_color_pack(0x11, 0x22, 0x33));
    // The colour it was built in, for the players still downloading, then the build for all.
    ASSERT_EQ(out.messages.size(), 2u);
    EXPECT_EQ(out.messages[0].target, GAME_TO_DOWNLOADS);
    EXPECT_EQ(out.messages[0].map_change, 1);
    EXPECT_EQ(out.messages[0].bytes, (std::vector<uint8_t>{PACKET_SET_COLOR, uint8_t(id), 0x11, 0x22, 0x33}));
    EXPECT_EQ(out.messages[1].target, GAME_TO_ALL);
    EXPECT_EQ(out.messages[1].map_change, 1);
    EXPECT_EQ(out.messages[1].bytes[1], id);  // the sender, not the claimed 9
    EXPECT_EQ(world_map_dirty(), 1);

    ASSERT_EQ(handle(id, action(PROTOCOL_BLOCK_DESTROY, 100, 100, 40)), 1);
    EXPECT_TRUE(map_isair(100, 63 - 40, 100));

    struct {
        uint8_t kind;
        int32_t x, y, z;
    } refused[] = {
        {PROTOCOL_BLOCK_BUILD, 100, 100, 41},     // into solid ground
        {PROTOCOL_BLOCK_DESTROY, 100, 100, 20},   // nothing there
        {PROTOCOL_BLOCK_DESTROY, 100, 100, 63},   // the bottom layer
        {PROTOCOL_BLOCK_BUILD, 512, 100, 30},     // outside the map
        {PROTOCOL_BLOCK_BUILD, -1, 100, 30},
        {PROTOCOL_BLOCK_BUILD, 100, 512, 30},
        {PROTOCOL_BLOCK_BUILD, 100, 100, -1},
        {PROTOCOL_BLOCK_DESTROY_CUBE, 100, 100, 41},  // grenades are the server's own
        {9, 100, 100, 41},
    };
    for (const auto& r : refused) {
        const char* reason = "";
        EXPECT_EQ(handle(id, action(r.kind, r.x, r.y, r.z), &reason), 0) << int(r.kind) << " " << r.x << " " << r.z;
        EXPECT_TRUE(out.messages.empty());
        EXPECT_STRNE(reason, "");
    }
    EXPECT_FALSE(map_isair(100, 63 - 41, 100));

    // A column dig never touches the two lowest layers: at depth 62 only layer 2 goes.
    ASSERT_EQ(handle(id, Bytes{PACKET_SET_TOOL, 0, 0}), 1);  // digs need the spade
    ASSERT_EQ(stand(300.5f, 300.5f, 58.0f), 1);
    ASSERT_EQ(handle(id, action(PROTOCOL_BLOCK_DESTROY_COLUMN, 300, 300, 62)), 1);
    EXPECT_FALSE(map_isair(300, 0, 300));
    EXPECT_FALSE(map_isair(300, 1, 300));
    EXPECT_TRUE(map_isair(300, 2, 300));
    EXPECT_FALSE(map_isair(300, 3, 300));
    ASSERT_EQ(stand(300.5f, 300.5f, 42.0f), 1);
    ASSERT_EQ(handle(id, action(PROTOCOL_BLOCK_DESTROY_COLUMN, 300, 300, 45)), 1);
    EXPECT_TRUE(map_isair(300, 17, 300));
    EXPECT_TRUE(map_isair(300, 18, 300));
    EXPECT_TRUE(map_isair(300, 19, 300));
    EXPECT_FALSE(map_isair(300, 16, 300));
    EXPECT_FALSE(map_isair(300, 20, 300));

    // Spectators and players who have not joined change nothing.
    int watcher = joined(PROTOCOL_TEAM_SPECTATOR);
    EXPECT_EQ(handle(watcher, action(PROTOCOL_BLOCK_BUILD, 101, 101, 39)), 0);
    int waiting = game_player_add(3);
    EXPECT_EQ(handle(waiting, action(PROTOCOL_BLOCK_BUILD, 101, 101, 39)), 0);
    EXPECT_TRUE(map_isair(101, 63 - 39, 101));
}

TEST_F(ServerGame, BlockLinesBuildEveryCellInThePlayersColour) {
    int id = joined(1);
    ASSERT_EQ(handle(id, Bytes{PACKET_SET_COLOR, 0, 0x01, 0x02, 0x03}), 1);
    auto line = [&](int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2) {
        return protocol_packet(PACKET_BLOCK_LINE, protocol_write_PacketBlockLine, PacketBlockLine{7, {x1, y1, z1}, {x2, y2, z2}});
    };
    ASSERT_EQ(handle(id, line(300, 100, 39, 304, 100, 35)), 1);
    MapBlockCoord cells[MAP_BLOCK_LINE_MAX];
    int n = map_block_line(300, 100, 39, 304, 100, 35, cells);
    ASSERT_GE(n, 5);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(map_get(cells[i].x, 63 - cells[i].z, cells[i].y), protocol_color_pack(0x01, 0x02, 0x03)) << i;
    ASSERT_EQ(out.messages.size(), 2u);
    EXPECT_EQ(out.messages[0].target, GAME_TO_DOWNLOADS);
    EXPECT_EQ(out.messages[0].bytes, (std::vector<uint8_t>{PACKET_SET_COLOR, uint8_t(id), 0x01, 0x02, 0x03}));
    EXPECT_EQ(out.messages[1].map_change, 1);
    EXPECT_EQ(out.messages[1].bytes[1], id);
    EXPECT_EQ(out.messages[1].bytes.size(), 26u);

    EXPECT_EQ(handle(id, line(300, 100, 62, 300, 100, 63)), 0);  // reaches the bottom layer
    EXPECT_EQ(handle(id, line(-5, 100, 30, 3, 100, 30)), 0);
    EXPECT_TRUE(map_isair(0, 63 - 30, 100));
    int watcher = joined(PROTOCOL_TEAM_SPECTATOR);
    EXPECT_EQ(handle(watcher, line(310, 100, 30, 311, 100, 30)), 0);
}

TEST_F(ServerGame, ChatGoesToAllOrToTheSendersTeamUnderTheSendersId) {
    int a = joined(1);
    PacketChatMessage m = {};
    m.player_id = 250;
    m.chat_type = PROTOCOL_CHAT_TEAM;
    strcpy(m.text, "push left");
    ASSERT_EQ(handle(a, protocol_packet(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, m)), 1);
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].target, GAME_TO_TEAM);
    EXPECT_EQ(out.messages[0].team, 1);
    Bytes expected = {PACKET_CHAT_MESSAGE, uint8_t(a), 1, 'p', 'u', 's', 'h', ' ', 'l', 'e', 'f', 't', 0};
    EXPECT_EQ(out.messages[0].bytes, expected);

    m.chat_type = PROTOCOL_CHAT_ALL;
    ASSERT_EQ(handle(a, protocol_packet(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, m)), 1);
    EXPECT_EQ(out.messages[0].target, GAME_TO_ALL);

    m.chat_type = PROTOCOL_CHAT_SYSTEM;  // players cannot speak as the server
    EXPECT_EQ(handle(a, protocol_packet(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, m)), 0);
    EXPECT_TRUE(out.messages.empty());
    int waiting = game_player_add(3);
    m.chat_type = PROTOCOL_CHAT_ALL;
    EXPECT_EQ(handle(waiting, protocol_packet(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, m)), 0);
}

TEST_F(ServerGame, RelaysCarryTheSendersIdToTheOthersAndKeepState) {
    int a = joined(0);
    struct {
        Bytes in;
        Bytes relayed;
    } cases[] = {
        {{PACKET_INPUT_DATA, 40, 0x81}, {PACKET_INPUT_DATA, uint8_t(a), 0x81}},
        {{PACKET_WEAPON_INPUT, 40, 0xFF}, {PACKET_WEAPON_INPUT, uint8_t(a), 0x03}},
        {{PACKET_SET_TOOL, 40, 3}, {PACKET_SET_TOOL, uint8_t(a), 3}},
        {{PACKET_SET_COLOR, 40, 1, 2, 3}, {PACKET_SET_COLOR, uint8_t(a), 1, 2, 3}},
        // SMG: 10 in the magazine and 30 in reserve before; 30 and 10 after.
        {{PACKET_WEAPON_RELOAD, 40, 10, 30}, {PACKET_WEAPON_RELOAD, uint8_t(a), 30, 10}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(handle(a, c.in), 1) << int(c.in[0]);
        ASSERT_EQ(out.messages.size(), 1u);
        EXPECT_EQ(out.messages[0].target, GAME_TO_OTHERS);
        EXPECT_EQ(out.messages[0].player, a);
        EXPECT_EQ(out.messages[0].bytes, c.relayed);
    }
    EXPECT_EQ(game_players[a].input_keys, 0x81);
    EXPECT_EQ(game_players[a].tool, 3);
    EXPECT_EQ(game_players[a].red, 3);

    EXPECT_EQ(handle(a, Bytes{PACKET_SET_TOOL, 40, 4}), 0);  // no such tool
    EXPECT_EQ(handle(a, Bytes{}), 0);                        // not even an identifier
    const char* reason = "";
    EXPECT_EQ(handle(a, Bytes{PACKET_SET_COLOR, 40, 1}, &reason), 0);
    EXPECT_STREQ(reason, "short packet");
    EXPECT_EQ(handle(a, Bytes{PACKET_WORLD_UPDATE}, &reason), 0);
    EXPECT_STREQ(reason, "unknown packet");

    PacketPositionData pos = {1.0f, 2.0f, 3.0f};
    ASSERT_EQ(handle(a, protocol_packet(PACKET_POSITION_DATA, protocol_write_PacketPositionData, pos)), 1);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(game_players[a].position[1], 2.0f);
    pos.y = NAN;
    EXPECT_EQ(handle(a, protocol_packet(PACKET_POSITION_DATA, protocol_write_PacketPositionData, pos)), 0);
    EXPECT_EQ(game_players[a].position[1], 2.0f);
    PacketOrientationData o = {INFINITY, 0.0f, 0.0f};
    EXPECT_EQ(handle(a, protocol_packet(PACKET_ORIENTATION_DATA, protocol_write_PacketOrientationData, o)), 0);
}

TEST_F(ServerGame, WorldUpdateHasEveryJoinedPlayerInTheRequestedForm) {
    uint8_t buffer[8192];
    ProtocolWriter w = protocol_writer(buffer, sizeof buffer);
    EXPECT_EQ(game_world_update(0, &w), 0);
    EXPECT_EQ(w.length, 0u);

    int a = joined(0), gap = game_player_add(3), b = joined(1);
    ASSERT_EQ(gap, 1);
    auto at = [](float x) {
        return protocol_packet(PACKET_POSITION_DATA, protocol_write_PacketPositionData, PacketPositionData{x, 100.5f, 37.75f});
    };
    ASSERT_EQ(handle(a, at(11.0f)), 1);
    ASSERT_EQ(handle(b, at(22.0f)), 1);
    game_players[b].orientation[2] = -1.0f;

    static PacketWorldUpdate u;
    w = protocol_writer(buffer, sizeof buffer);
    ASSERT_EQ(game_world_update(0, &w), 1);
    EXPECT_EQ(buffer[0], PACKET_WORLD_UPDATE);
    EXPECT_EQ(w.length, 1u + 3 * 24);
    ASSERT_TRUE(protocol_read_PacketWorldUpdate(buffer + 1, w.length - 1, &u));
    EXPECT_EQ(u.long_form, 0);
    ASSERT_EQ(u.count, 3);
    EXPECT_EQ(u.entries[0].position[0], 11.0f);
    EXPECT_EQ(u.entries[1].position[0], 0.0f);  // a slot without a player
    EXPECT_EQ(u.entries[2].position[0], 22.0f);

    w = protocol_writer(buffer, sizeof buffer);
    ASSERT_EQ(game_world_update(1, &w), 1);
    EXPECT_EQ(w.length, 1u + 2 * 25);
    ASSERT_TRUE(protocol_read_PacketWorldUpdate(buffer + 1, w.length - 1, &u));
    EXPECT_EQ(u.long_form, 1);
    ASSERT_EQ(u.count, 2);
    EXPECT_EQ(u.entries[0].player_id, a);
    EXPECT_EQ(u.entries[1].player_id, b);
    EXPECT_EQ(u.entries[1].orientation[2], -1.0f);
}

// ---- Session helpers ----

TEST(ServerSession, ChunkBudgetKeepsThePeersQueueShort) {
    struct {
        size_t queued, left;
        int budget;
    } cases[] = {{0, 100, 8}, {0, 2, 2}, {0, 0, 0}, {50, 100, 2}, {57, 100, 1}, {63, 100, 1}, {64, 100, 0},
                 {500, 100, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(session_chunk_budget(c.queued, c.left), c.budget) << c.queued << " " << c.left;
}

TEST(ServerSession, DropLogIsLimitedPerWindowAndCountsWhatItHeldBack) {
    SessionLogLimit limit = {};
    int suppressed = -1, allowed = 0;
    for (int i = 0; i < 20; i++)
        allowed += session_log_allowed(&limit, 100.0 + i * 0.1, &suppressed);
    EXPECT_EQ(allowed, 5);
    EXPECT_EQ(suppressed, 0);
    EXPECT_EQ(session_log_allowed(&limit, 111.0, &suppressed), 1);
    EXPECT_EQ(suppressed, 15);
}

TEST(ServerSession, QueryAnswersHelloAndHellolanOnly) {
    // A map name that is not UTF-8 must not break the answer.
    Bytes vxl = test_flat_vxl(63);
    ASSERT_EQ(world_load_data(vxl.data(), vxl.size(), "bad\xff name"), 1);
    EXPECT_STREQ(world_map_name(), "bad\xff name");
    game_init(PROTOCOL_GAMEMODE_TC, 20, 1);
    game_player_add(3);

    std::string answer;
    ASSERT_EQ(session_query_answer(reinterpret_cast<const uint8_t*>("HELLO"), 5, &answer), 1);
    EXPECT_EQ(answer, "HI");
    ASSERT_EQ(session_query_answer(reinterpret_cast<const uint8_t*>("HELLOLAN"), 8, &answer), 1);
    nlohmann::json j = nlohmann::json::parse(answer);
    EXPECT_EQ(j["game_mode"], "tc");
    EXPECT_EQ(j["players_current"], 1);
    EXPECT_EQ(j["players_max"], 20);
    EXPECT_TRUE(j["name"].is_string());
    EXPECT_EQ(j["map"].get<std::string>().substr(0, 3), "bad");
    for (const char* other : {"HELLOX", "HELL", "HI", "HELLOLANX", ""})
        EXPECT_EQ(session_query_answer(reinterpret_cast<const uint8_t*>(other), strlen(other), &answer), 0) << other;

    // The loaded map is served: its CRC and compressed form.
    std::shared_ptr<const WorldMapBlob> blob = world_map_blob();
    EXPECT_EQ(blob->raw_size, vxl.size());
    EXPECT_EQ(world_map_blob(), blob);  // made once per version
    EXPECT_EQ(world_load_data(vxl.data(), vxl.size() - 3, "short"), 0);
}

TEST(ServerWorld, AChangedMapIsEncodedAndCompressedAgainOnce) {
    Bytes vxl = test_flat_vxl(40);
    ASSERT_EQ(world_load_data(vxl.data(), vxl.size(), "flat"), 1);
    std::shared_ptr<const WorldMapBlob> first = world_map_blob();
    // Until it changes, the file's own bytes are served.
    EXPECT_EQ(first->crc, libdeflate_crc32(0, vxl.data(), vxl.size()));
    map_set(5, 63 - 39, 7, 0x00ABCDEF);
    world_map_changed();
    std::shared_ptr<const WorldMapBlob> second = world_map_blob();
    EXPECT_NE(second->crc, first->crc);
    EXPECT_EQ(world_map_blob(), second);
    std::vector<uint8_t> raw(second->raw_size);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t got = 0;
    ASSERT_EQ(libdeflate_zlib_decompress(d, second->compressed.data(), second->compressed.size(), raw.data(),
                                         raw.size(), &got),
              LIBDEFLATE_SUCCESS);
    libdeflate_free_decompressor(d);
    EXPECT_EQ(libdeflate_crc32(0, raw.data(), got), second->crc);
    // Decoded again, the change is there.
    ASSERT_EQ(map_vxl_load(raw.data(), got), 1);
    EXPECT_EQ(map_get(5, 63 - 39, 7), 0x00ABCDEFu);
    EXPECT_EQ(map_get(6, 63 - 40, 7), 0x00102030u);  // file bytes blue, green, red
}

TEST(ServerWorld, AGeneratedMapHasGroundOnBothSidesAndBasesAtTheGeneratorsPlaces) {
    world_generate(1234);
    EXPECT_STREQ(world_map_name(), "generated-1234");
    int x, y;
    world_team_anchor(0, &x, &y);
    EXPECT_LT(x, 256);
    world_team_anchor(1, &x, &y);
    EXPECT_GE(x, 256);
    std::mt19937 rng(3);
    for (int team = 0; team < 2; team++) {
        float p[3];
        EXPECT_EQ(world_spawn_position(team, &rng, p), 1);
        EXPECT_EQ(p[0] >= 256.0f, team == 1);
    }
    std::shared_ptr<const WorldMapBlob> blob = world_map_blob();
    EXPECT_GT(blob->compressed.size(), 1000u);
    EXPECT_LT(blob->compressed.size(), blob->raw_size);
}

}  // namespace
