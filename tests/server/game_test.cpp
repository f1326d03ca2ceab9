// The packet table without sockets: joins, the state a ready player receives, block action
// and line checks with the block counts, relays and chat routing as outbox messages, reloads,
// hostile values, world update contents, and the log lines a chat flood causes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game.h"
#include "harness.h"
#include "log.h"
#include "map.h"
#include "protocol.h"
#include "server_support.h"

namespace {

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
    int watcher = joined(TEAM_SPECTATOR);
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
    int watcher = joined(TEAM_SPECTATOR);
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

TEST_F(ServerRules, BlockCountsLimitBuildsAndLines) {
    int id = joined(0);
    auto action = [](uint8_t kind, int32_t x, int32_t y, int32_t z) {
        return protocol_packet(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, PacketBlockAction{0, kind, x, y, z});
    };
    auto line = [](int32_t x1, int32_t x2, int32_t y, int32_t z) {
        return protocol_packet(PACKET_BLOCK_LINE, protocol_write_PacketBlockLine, PacketBlockLine{0, {x1, y, z}, {x2, y, z}});
    };
    for (int i = 0; i < 45; i++)
        ASSERT_EQ(send(id, action(PROTOCOL_BLOCK_BUILD, 100 + i, 100, 39)), 1) << i;
    EXPECT_EQ(game_players[id].blocks, 5);
    EXPECT_EQ(send(id, line(100, 105, 102, 39)), 0);  // six cells, five blocks
    EXPECT_STREQ(reason, "block line longer than the blocks left");
    EXPECT_TRUE(map_isair(100, 63 - 39, 102));
    ASSERT_EQ(send(id, line(100, 104, 102, 39)), 1);
    EXPECT_EQ(game_players[id].blocks, 0);
    EXPECT_EQ(send(id, action(PROTOCOL_BLOCK_BUILD, 100, 104, 39)), 0);
    EXPECT_STREQ(reason, "build without blocks");
    EXPECT_TRUE(map_isair(100, 63 - 39, 104));

    // A gun only breaks; the spade gives the block back, up to 50.
    ASSERT_EQ(move(id, 101.5f, 98.5f), 1);
    ASSERT_EQ(send(id, action(PROTOCOL_BLOCK_DESTROY, 100, 100, 39)), 1);
    EXPECT_EQ(game_players[id].blocks, 0);
    ASSERT_EQ(send(id, Bytes{PACKET_SET_TOOL, 0, TOOL_SPADE}), 1);
    ASSERT_EQ(send(id, action(PROTOCOL_BLOCK_DESTROY, 101, 100, 39)), 1);
    EXPECT_EQ(game_players[id].blocks, 1);
    ASSERT_EQ(send(id, action(PROTOCOL_BLOCK_BUILD, 101, 100, 39)), 1);
    EXPECT_EQ(game_players[id].blocks, 0);
    game_players[id].blocks = 50;
    ASSERT_EQ(send(id, action(PROTOCOL_BLOCK_DESTROY, 102, 100, 39)), 1);
    EXPECT_EQ(game_players[id].blocks, 50);
}

TEST_F(ServerRules, ALateJoinerGetsScoresIntelHolderAndEveryPlayersToolScoreAndColour) {
    int carrier = joined(0);
    ASSERT_EQ(send(carrier, Bytes{PACKET_SET_COLOR, 0, 7, 8, 9}), 1);
    ASSERT_EQ(send(carrier, Bytes{PACKET_SET_TOOL, 0, TOOL_BLOCK}), 1);
    game_players[carrier].score = 12;
    game_state.ctf.team_1_score = 3;
    ASSERT_EQ(move_to(carrier, game_state.ctf.team_2_intel.position), 1);
    int late = game_player_add(4);
    out.messages.clear();
    game_player_ready(late, &out);
    ASSERT_EQ(ids(), (std::vector<int>{PACKET_STATE_DATA, PACKET_EXISTING_PLAYER}));
    static PacketStateData s;
    ASSERT_TRUE(take(PACKET_STATE_DATA, protocol_read_PacketStateData, &s));
    EXPECT_EQ(s.player_id, late);
    EXPECT_EQ(s.ctf.team_1_score, 3);
    EXPECT_EQ(s.ctf.intels, 2);
    EXPECT_EQ(s.ctf.team_2_intel.holder, carrier);
    PacketExistingPlayer e;
    ASSERT_TRUE(take(PACKET_EXISTING_PLAYER, protocol_read_PacketExistingPlayer, &e));
    EXPECT_EQ(e.player_id, carrier);
    EXPECT_EQ(e.held_tool, TOOL_BLOCK);
    EXPECT_EQ(e.score, 12u);
    EXPECT_EQ(e.blue, 7);
    EXPECT_EQ(e.red, 9);
}

TEST_F(ServerRules, HostileValuesAreRefusedAndTheOldStateKept) {
    int id = joined(0);
    float before[3];
    memcpy(before, game_players[id].position, sizeof before);
    const float huge = 1e30f;
    struct {
        PacketPositionData position;
    } positions[] = {{{NAN, 10, 10}}, {{10, INFINITY, 10}}, {{-1, 10, 10}}, {{513, 10, 10}},
                     {{10, 10, huge}}, {{10, 10, -100}}};
    for (const auto& c : positions) {
        EXPECT_EQ(send(id, protocol_packet(PACKET_POSITION_DATA, protocol_write_PacketPositionData, c.position)), 0);
        EXPECT_EQ(memcmp(before, game_players[id].position, sizeof before), 0);
    }
    EXPECT_EQ(send(id, protocol_packet(PACKET_ORIENTATION_DATA, protocol_write_PacketOrientationData,
                                       PacketOrientationData{huge, 0, 0})),
              0);
    EXPECT_EQ(game_players[id].orientation[0], 1.0f);
    PacketGrenade g = {0, 2.0f, {10, 10, 10}, {0, 0, 0}};
    g.fuse = NAN;
    EXPECT_EQ(send(id, protocol_packet(PACKET_GRENADE, protocol_write_PacketGrenade, g)), 0);
    // Ids come from the connection: a packet naming another player is about the sender.
    int other = joined(1);
    ASSERT_EQ(send(id, Bytes{PACKET_SET_TOOL, uint8_t(other), TOOL_SPADE}), 1);
    EXPECT_EQ(game_players[id].tool, TOOL_SPADE);
    EXPECT_EQ(game_players[other].tool, TOOL_GUN);
    // A reload cannot make cartridges: the server keeps its own lower counts.
    game_players[id].ammo = 2;
    game_players[id].reserve = 5;
    ASSERT_EQ(send(id, Bytes{PACKET_WEAPON_RELOAD, 0, 10, 50}), 1);
    EXPECT_EQ(game_players[id].ammo, 7);
    EXPECT_EQ(game_players[id].reserve, 0);
}

TEST_F(ServerCombat, ReloadsMoveTheServersOwnCountsAndTheOthersHearTheResult) {
    struct {
        uint8_t weapon;
        int ammo, reserve;           // the server's counts
        uint8_t sent_ammo, sent_reserve;  // what the client says it has
        int after_ammo, after_reserve;
    } cases[] = {
        {0, 5, 3, 5, 3, 8, 0},       // a short reserve: what is left
        {0, 5, 0, 5, 0, 5, 0},       // nothing in reserve: nothing moves
        {2, 4, 48, 4, 48, 6, 46},    // the shotgun fills up to 6
        {1, 30, 120, 2, 250, 30, 92},  // claims above the server's counts are cut to them
    };
    for (const auto& c : cases) {
        GamePlayer* p = &game_players[shooter];
        p->weapon = c.weapon;
        p->ammo = c.ammo;
        p->reserve = c.reserve;
        ASSERT_EQ(send(shooter, Bytes{PACKET_WEAPON_RELOAD, 0, c.sent_ammo, c.sent_reserve}), 1);
        EXPECT_EQ(p->ammo, c.after_ammo) << int(c.weapon);
        EXPECT_EQ(p->reserve, c.after_reserve) << int(c.weapon);
        EXPECT_EQ(out.messages[0].target, GAME_TO_OTHERS);
        EXPECT_EQ(out.messages[0].bytes,
                  (Bytes{PACKET_WEAPON_RELOAD, uint8_t(shooter), uint8_t(c.after_ammo), uint8_t(c.after_reserve)}));
    }
}

TEST_F(ServerRules, AChatFloodIsRelayedWholeButLoggedSparingly) {
    int flooder = joined(0), other = joined(1);
    ASSERT_EQ(flooder, 0);
    FILE* console = tmpfile();
    ASSERT_NE(console, nullptr);
    log_set_console(console);
    // 20 seconds of 20 chats a second, every fifth one to the team, and version packets and
    // team changes besides; the other player says one thing now and then.
    int relayed_all = 0, relayed_team = 0, sent = 0;
    for (int i = 0; i < 400; i++, now += 0.05) {
        PacketChatMessage m = {0, uint8_t(i % 5 ? PROTOCOL_CHAT_ALL : PROTOCOL_CHAT_TEAM), {}};
        snprintf(m.text, sizeof m.text, "flood %d", i);
        int team = game_players[flooder].team;
        ASSERT_EQ(send(flooder, protocol_packet(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, m)), 1);
        sent++;
        for (const GameMessage& g : out.messages) {
            if (g.bytes[0] != PACKET_CHAT_MESSAGE)
                continue;
            EXPECT_EQ(g.bytes[1], flooder);
            if (i % 5) {
                relayed_all += g.target == GAME_TO_ALL;
            } else {
                relayed_team += g.target == GAME_TO_TEAM && g.team == team;
            }
        }
        PacketVersionInfo v = protocol_client_version();
        EXPECT_EQ(send(flooder, protocol_packet(PACKET_VERSION_INFO, protocol_write_PacketVersionInfo, v)), 1);
        EXPECT_EQ(send(flooder, Bytes{PACKET_CHANGE_TEAM, 0, uint8_t(i % 2)}), 1);
        if (i % 100 == 0) {
            PacketChatMessage hello = {0, PROTOCOL_CHAT_ALL, "hello"};
            ASSERT_EQ(send(other, protocol_packet(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, hello)), 1);
        }
    }
    // A quiet while, then one more line: the count of what was held back comes first.
    now += 11.0;
    PacketChatMessage last = {0, PROTOCOL_CHAT_ALL, "last"};
    ASSERT_EQ(send(flooder, protocol_packet(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, last)), 1);
    fflush(console);
    log_set_console(nullptr);
    rewind(console);
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, console)) > 0)
        text.append(buffer, got);
    fclose(console);

    // Every chat went out by the rules: to all, or to the sender's team.
    EXPECT_EQ(relayed_all, sent * 4 / 5);
    EXPECT_EQ(relayed_team, sent / 5);
    // 1200 packets that could each write a line: 5 lines in each 10-second window, the count
    // of the rest when the next window starts, then the last chat.
    int flooder_lines = e2e_count_lines(text, {"(#0)"}) + e2e_count_lines(text, {"player #0 "}) +
                        e2e_count_lines(text, {"player #0:"});
    EXPECT_EQ(flooder_lines, 5 + 1 + 5 + 1 + 1) << text;
    EXPECT_GE(e2e_count_lines(text, {"flood 0"}), 1) << text;
    EXPECT_EQ(e2e_count_lines(text, {"player #0: ", "more lines about its messages were not logged"}), 2) << text;
    EXPECT_EQ(e2e_count_lines(text, {"last"}), 1) << text;
    // The other player's lines have a limit of their own.
    EXPECT_EQ(e2e_count_lines(text, {"hello"}), 4) << text;
}

}  // namespace
