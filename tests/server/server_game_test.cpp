// The server's game rules on a flat map with a clock the test moves: deaths and respawn times,
// spawns that reset the player, team and weapon changes, block counts, capture the flag
// (pickup, drop, return, capture, the capture limit), territorial control (progress, capture,
// contest, holding all), restock, the new round and what a late joiner receives. Whole rounds
// run here without sockets and faster than real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "combat.h"
#include "game.h"
#include "harness.h"
#include "log.h"
#include "map.h"
#include "protocol.h"
#include "rules.h"
#include "test_support.h"
#include "world.h"

namespace {

using Bytes = std::vector<uint8_t>;

const float GROUND = 40.0f;  // depth of the flat map's ground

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
    int joined(int8_t team, uint8_t weapon = 0) {
        int id = game_player_add(3);
        game_player_ready(id, &out);
        PacketExistingPlayer e = {};
        e.team = team;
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

// ---- Deaths, spawns, team and weapon changes ----

TEST_F(ServerRules, DeathsScoreTheKillerAndRespawnAfterExactlyTheRespawnTime) {
    for (int seconds : {5, 0, 12}) {
        SCOPED_TRACE(seconds);
        game_settings.respawn_seconds = seconds;
        game_init(PROTOCOL_GAMEMODE_CTF, 32, 1);
        int killer = joined(0), victim = joined(1);
        out.messages.clear();
        ASSERT_EQ(rules_kill(victim, killer, RULES_KILL_HEADSHOT, now, &out), 1);
        ASSERT_EQ(out.messages.size(), 1u);
        EXPECT_EQ(out.messages[0].target, GAME_TO_ALL);
        EXPECT_EQ(out.messages[0].bytes,
                  (Bytes{PACKET_KILL_ACTION, uint8_t(victim), uint8_t(killer), 1, uint8_t(seconds)}));
        EXPECT_EQ(game_players[killer].score, 1u);
        EXPECT_EQ(game_players[victim].alive, 0);
        // A body that is already dead does not die again.
        EXPECT_EQ(rules_kill(victim, killer, RULES_KILL_WEAPON, now, &out), 0);

        double died = now;
        if (seconds > 0) {
            tick(died + seconds - 0.001);
            EXPECT_TRUE(out.messages.empty());
        }
        tick(died + seconds);
        ASSERT_EQ(ids(), std::vector<int>{PACKET_CREATE_PLAYER});
        PacketCreatePlayer c;
        ASSERT_TRUE(take(PACKET_CREATE_PLAYER, protocol_read_PacketCreatePlayer, &c));
        EXPECT_EQ(c.player_id, victim);
        EXPECT_EQ(c.team, 1);
        EXPECT_GE(c.position[0], 256.0f);
        EXPECT_EQ(game_players[victim].alive, 1);
        tick(died + seconds + 10);
        EXPECT_TRUE(out.messages.empty());  // once

        // A death without a killer, or by one's own hand, scores nobody.
        ASSERT_EQ(rules_kill(killer, killer, RULES_KILL_FALL, now, &out), 1);
        EXPECT_EQ(game_players[killer].score, 1u);
        EXPECT_EQ(out.messages.back().bytes[2], killer);
    }
}

TEST_F(ServerRules, WorldUpdatesCarryWhereTheBodyHasWalkedSinceTheLastReport) {
    int id = joined(0);
    walk_east(id, 100.5f, 100.5f, 1.0);
    uint8_t buffer[1024];
    ProtocolWriter w = protocol_writer(buffer, sizeof buffer);
    ASSERT_EQ(game_world_update(1, &w), 1);
    static PacketWorldUpdate u;
    ASSERT_TRUE(protocol_read_PacketWorldUpdate(buffer + 1, w.length - 1, &u));
    ASSERT_EQ(u.count, 1);
    // About walking speed (8 blocks a second once under way) eastward, on the ground.
    EXPECT_GT(u.entries[0].position[0], 100.5f + 4.0f);
    EXPECT_LT(u.entries[0].position[0], 100.5f + 9.0f);
    EXPECT_NEAR(u.entries[0].position[1], 100.5f, 0.01f);
    EXPECT_NEAR(u.entries[0].position[2], GROUND - 2.25f, 0.2f);
    EXPECT_EQ(game_players[id].position[0], 100.5f);  // the report itself stays as it came
}

TEST_F(ServerRules, EverySpawnResetsHealthBlocksGrenadesAmmunitionToolAndColour) {
    int id = joined(0, 1);
    GamePlayer* p = &game_players[id];
    p->health = 20;
    p->blocks = 3;
    p->grenades = 0;
    p->ammo = 1;
    p->reserve = 0;
    ASSERT_EQ(send(id, Bytes{PACKET_SET_TOOL, 0, GAME_TOOL_SPADE}), 1);
    ASSERT_EQ(send(id, Bytes{PACKET_SET_COLOR, 0, 1, 2, 3}), 1);
    rules_kill(id, id, RULES_KILL_FALL, now, &out);
    tick(now + 5);
    EXPECT_EQ(p->alive, 1);
    EXPECT_EQ(p->health, 100);
    EXPECT_EQ(p->blocks, 50);
    EXPECT_EQ(p->grenades, 3);
    EXPECT_EQ(p->ammo, 30);
    EXPECT_EQ(p->reserve, 120);
    EXPECT_EQ(p->tool, GAME_TOOL_GUN);
    EXPECT_EQ(p->red, GAME_START_GREY);
    EXPECT_EQ(p->intel, -1);
}

TEST_F(ServerRules, TeamChangeKillsWithType5AndRespawnsOnTheNewSide) {
    int id = joined(0);
    ASSERT_EQ(send(id, Bytes{PACKET_CHANGE_TEAM, 0, 0}), 1);  // the same team: nothing
    EXPECT_TRUE(out.messages.empty());

    ASSERT_EQ(send(id, Bytes{PACKET_CHANGE_TEAM, 9, 1}), 1);
    EXPECT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].bytes, (Bytes{PACKET_KILL_ACTION, uint8_t(id), uint8_t(id), 5, 5}));
    EXPECT_EQ(game_players[id].team, 1);
    EXPECT_EQ(game_players[id].score, 0u);
    tick(now + 5);
    PacketCreatePlayer c;
    ASSERT_TRUE(take(PACKET_CREATE_PLAYER, protocol_read_PacketCreatePlayer, &c));
    EXPECT_EQ(c.team, 1);
    EXPECT_GE(c.position[0], 256.0f);

    // To the spectators at once, without a body; back into a team at once, with one.
    ASSERT_EQ(send(id, Bytes{PACKET_CHANGE_TEAM, 0, 0xFF}), 1);
    ASSERT_EQ(ids(), (std::vector<int>{PACKET_KILL_ACTION, PACKET_CREATE_PLAYER}));
    ASSERT_TRUE(take(PACKET_CREATE_PLAYER, protocol_read_PacketCreatePlayer, &c));
    EXPECT_EQ(c.team, PROTOCOL_TEAM_SPECTATOR);
    EXPECT_EQ(game_players[id].alive, 0);
    tick(now + 10);
    EXPECT_TRUE(out.messages.empty());  // a spectator is never spawned as a body
    ASSERT_EQ(send(id, Bytes{PACKET_CHANGE_TEAM, 0, 0}), 1);
    ASSERT_EQ(ids(), std::vector<int>{PACKET_CREATE_PLAYER});
    EXPECT_EQ(game_players[id].alive, 1);
    EXPECT_LT(game_players[id].position[0], 256.0f);

    // A dead player changing team respawns on the new side when its time is up.
    rules_kill(id, id, RULES_KILL_FALL, now, &out);
    ASSERT_EQ(send(id, Bytes{PACKET_CHANGE_TEAM, 0, 1}), 1);
    EXPECT_TRUE(out.messages.empty());
    tick(now + 5);
    ASSERT_TRUE(take(PACKET_CREATE_PLAYER, protocol_read_PacketCreatePlayer, &c));
    EXPECT_EQ(c.team, 1);

    EXPECT_EQ(send(id, Bytes{PACKET_CHANGE_TEAM, 0, 2}), 0);
    EXPECT_STREQ(reason, "change to an unknown team");
}

TEST_F(ServerRules, WeaponChangeKillsWithType6AndRespawnsWithTheNewGun) {
    int id = joined(1, 0);
    ASSERT_EQ(send(id, Bytes{PACKET_CHANGE_WEAPON, 0, 2}), 1);
    EXPECT_EQ(out.messages[0].bytes, (Bytes{PACKET_KILL_ACTION, uint8_t(id), uint8_t(id), 6, 5}));
    tick(now + 5);
    PacketCreatePlayer c;
    ASSERT_TRUE(take(PACKET_CREATE_PLAYER, protocol_read_PacketCreatePlayer, &c));
    EXPECT_EQ(c.weapon, 2);
    EXPECT_EQ(game_players[id].ammo, 6);
    EXPECT_EQ(send(id, Bytes{PACKET_CHANGE_WEAPON, 0, 3}), 0);
    // A spectator's choice waits for its next spawn.
    int watcher = joined(PROTOCOL_TEAM_SPECTATOR);
    ASSERT_EQ(send(watcher, Bytes{PACKET_CHANGE_WEAPON, 0, 1}), 1);
    EXPECT_TRUE(out.messages.empty());
    ASSERT_EQ(send(watcher, Bytes{PACKET_CHANGE_TEAM, 0, 0}), 1);
    ASSERT_TRUE(take(PACKET_CREATE_PLAYER, protocol_read_PacketCreatePlayer, &c));
    EXPECT_EQ(c.weapon, 1);
}

TEST_F(ServerRules, HardLandingsOfTheServersBodiesHurtAndCanKill) {
    EXPECT_EQ(rules_fall_damage(0.58f), 0);
    EXPECT_EQ(rules_fall_damage(NAN), 0);
    EXPECT_GT(rules_fall_damage(0.6f), 0);
    int id = joined(0);
    // Walking and jumping on flat ground for a while hurt nobody.
    ASSERT_EQ(send(id, Bytes{PACKET_INPUT_DATA, 0, INPUT_FORWARD | INPUT_JUMP}), 1);
    run(now + 3.0);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(game_players[id].health, 100);
    ASSERT_EQ(send(id, Bytes{PACKET_INPUT_DATA, 0, 0}), 1);

    // Let go 15 blocks above the ground: hurt, told with SetHP type 0.
    ASSERT_EQ(move(id, 100.5f, 100.5f, GROUND - 15.0f), 1);
    run(now + 3.0);
    ASSERT_EQ(ids(), std::vector<int>{PACKET_SET_HP});
    EXPECT_EQ(out.messages[0].target, GAME_TO_PLAYER);
    EXPECT_EQ(out.messages[0].player, id);
    PacketSetHP hp;
    ASSERT_TRUE(take(PACKET_SET_HP, protocol_read_PacketSetHP, &hp));
    EXPECT_EQ(hp.damage_type, 0);
    EXPECT_LT(hp.health, 80);
    EXPECT_GT(hp.health, 20);
    EXPECT_EQ(game_players[id].health, hp.health);

    // From 36 blocks: dead by a fall, kill type 4.
    ASSERT_EQ(move(id, 100.5f, 100.5f, GROUND - 36.0f), 1);
    run(now + 4.0);
    EXPECT_EQ(ids(), std::vector<int>{PACKET_KILL_ACTION});
    EXPECT_EQ(out.messages[0].bytes, (Bytes{PACKET_KILL_ACTION, uint8_t(id), uint8_t(id), 4, 5}));
    EXPECT_EQ(game_players[id].alive, 0);
}

// ---- Blocks ----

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
    ASSERT_EQ(send(id, Bytes{PACKET_SET_TOOL, 0, GAME_TOOL_SPADE}), 1);
    ASSERT_EQ(send(id, action(PROTOCOL_BLOCK_DESTROY, 101, 100, 39)), 1);
    EXPECT_EQ(game_players[id].blocks, 1);
    ASSERT_EQ(send(id, action(PROTOCOL_BLOCK_BUILD, 101, 100, 39)), 1);
    EXPECT_EQ(game_players[id].blocks, 0);
    game_players[id].blocks = 50;
    ASSERT_EQ(send(id, action(PROTOCOL_BLOCK_DESTROY, 102, 100, 39)), 1);
    EXPECT_EQ(game_players[id].blocks, 50);
}

// ---- Capture the flag ----

TEST_F(ServerRules, IntelIsPickedUpByTouchOrOnTheWayPast) {
    int a = joined(0), b = joined(0), enemy = joined(1);
    const float* intel = game_state.ctf.team_2_intel.position;
    // The own intel and a near miss take nothing.
    ASSERT_EQ(move_to(enemy, game_state.ctf.team_2_intel.position), 1);
    EXPECT_EQ(game_players[enemy].intel, -1);
    ASSERT_EQ(move(a, intel[0] + 2.0f, intel[1]), 1);
    EXPECT_EQ(game_players[a].intel, -1);
    // Far jumps (a spawn, a correction) are judged where they end.
    ASSERT_EQ(move(a, intel[0] + 2.0f, intel[1] + 40.0f), 1);
    ASSERT_EQ(move(a, intel[0] - 6.0f, intel[1] + 3.0f), 1);
    EXPECT_TRUE(out.messages.empty());
    // Running past between two position updates still touches it.
    ASSERT_EQ(move(a, intel[0] + 6.0f, intel[1] - 0.5f), 1);
    ASSERT_EQ(ids(), std::vector<int>{PACKET_INTEL_PICKUP});
    EXPECT_EQ(out.messages[0].bytes, (Bytes{PACKET_INTEL_PICKUP, uint8_t(a)}));
    EXPECT_EQ(out.messages[0].target, GAME_TO_ALL);
    EXPECT_EQ(game_players[a].intel, 1);
    EXPECT_EQ(game_state.ctf.intels, 2);
    EXPECT_EQ(game_state.ctf.team_2_intel.holder, a);
    // Carried, it cannot be taken again.
    ASSERT_EQ(move_to(b, intel), 1);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(game_players[b].intel, -1);
}

TEST_F(ServerRules, ABodyWalkingIntoTheIntelBetweenReportsPicksItUp) {
    int id = joined(0);
    const float* intel = game_state.ctf.team_2_intel.position;
    walk_east(id, intel[0] - 5.0f, intel[1], 1.0);
    EXPECT_EQ(ids(), std::vector<int>{PACKET_INTEL_PICKUP});
    EXPECT_EQ(game_players[id].intel, 1);
}

TEST_F(ServerRules, IntelDropsWhereTheCarrierDiesOrLeavesAndItsTeamReturnsIt) {
    int carrier = joined(0), defender = joined(1);
    float home[3];
    memcpy(home, game_state.ctf.team_2_intel.position, sizeof home);
    ASSERT_EQ(move_to(carrier, home), 1);
    ASSERT_EQ(game_players[carrier].intel, 1);
    ASSERT_EQ(move(carrier, 300.2f, 200.7f), 1);
    ASSERT_EQ(rules_kill(carrier, defender, RULES_KILL_WEAPON, now, &out), 1);
    ASSERT_EQ(ids(), (std::vector<int>{PACKET_INTEL_DROP, PACKET_KILL_ACTION}));
    PacketIntelDrop d;
    ASSERT_TRUE(take(PACKET_INTEL_DROP, protocol_read_PacketIntelDrop, &d));
    EXPECT_EQ(d.player_id, carrier);
    EXPECT_EQ(d.position[0], 300.5f);
    EXPECT_EQ(d.position[1], 200.5f);
    EXPECT_EQ(d.position[2], GROUND);  // on the ground under the carrier
    EXPECT_EQ(game_state.ctf.intels, 0);
    EXPECT_EQ(game_state.ctf.team_2_intel.position[0], 300.5f);

    // Its own team touching it sends it home.
    ASSERT_EQ(move(defender, 300.5f, 200.5f), 1);
    ASSERT_EQ(ids(), std::vector<int>{PACKET_MOVE_OBJECT});
    PacketMoveObject m;
    ASSERT_TRUE(take(PACKET_MOVE_OBJECT, protocol_read_PacketMoveObject, &m));
    EXPECT_EQ(m.object_id, 1);
    EXPECT_EQ(m.position[0], home[0]);
    EXPECT_EQ(m.position[2], home[2]);

    // A carrier that leaves drops it first, then is gone; a team change drops it too.
    tick(now + 5);
    ASSERT_EQ(move_to(carrier, home), 1);
    ASSERT_EQ(game_players[carrier].intel, 1);
    out.messages.clear();
    game_player_remove(carrier, &out);
    ASSERT_EQ(ids(), (std::vector<int>{PACKET_INTEL_DROP, PACKET_PLAYER_LEFT}));
    int turncoat = joined(0);
    ASSERT_EQ(move_to(turncoat, home), 1);
    ASSERT_EQ(send(turncoat, Bytes{PACKET_CHANGE_TEAM, 0, 1}), 1);
    EXPECT_EQ(ids(), (std::vector<int>{PACKET_INTEL_DROP, PACKET_KILL_ACTION}));
    EXPECT_EQ(game_state.ctf.intels, 0);
}

TEST_F(ServerRules, CapturesScoreAndSendTheIntelHomeAndTheLimitEndsTheRound) {
    game_settings.capture_limit = 2;
    game_init(PROTOCOL_GAMEMODE_CTF, 32, 1);
    EXPECT_EQ(game_state.ctf.capture_limit, 2);
    int id = joined(0);
    float home[3], base[3];
    memcpy(home, game_state.ctf.team_2_intel.position, sizeof home);
    memcpy(base, game_state.ctf.team_1_base, sizeof base);
    for (int capture = 1; capture <= 2; capture++) {
        SCOPED_TRACE(capture);
        ASSERT_EQ(move_to(id, home), 1);
        ASSERT_EQ(move(id, base[0] + 2.5f, base[1]), 1);
        ASSERT_EQ(ids(), (std::vector<int>{PACKET_INTEL_CAPTURE, PACKET_MOVE_OBJECT}));
        EXPECT_EQ(out.messages[0].bytes, (Bytes{PACKET_INTEL_CAPTURE, uint8_t(id), uint8_t(capture == 2)}));
        PacketMoveObject m;
        ASSERT_TRUE(take(PACKET_MOVE_OBJECT, protocol_read_PacketMoveObject, &m));
        EXPECT_EQ(m.object_id, 1);
        EXPECT_EQ(m.position[0], home[0]);
        EXPECT_EQ(game_state.ctf.team_1_score, capture);
        EXPECT_EQ(game_state.ctf.team_2_score, 0);
        EXPECT_EQ(game_players[id].score, 10u * capture);
        EXPECT_EQ(game_state.ctf.intels, 0);
        EXPECT_EQ(game_players[id].intel, -1);
    }
    EXPECT_EQ(rules_round_over_at, now);
    // The round is over: the intel can no longer be taken; the new round starts after the pause.
    ASSERT_EQ(move_to(id, home), 1);
    EXPECT_TRUE(out.messages.empty());
    tick(now + RULES_ROUND_END_PAUSE - 0.01);
    EXPECT_EQ(out.new_round, 0);
    tick(now + 0.01);
    EXPECT_EQ(out.new_round, 1);
}

TEST_F(ServerRules, ANewRoundRestoresTheMapAndEveryoneChoosesAgain) {
    int a = joined(0), b = joined(1);
    ASSERT_EQ(send(a, protocol_packet(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction,
                                      PacketBlockAction{0, PROTOCOL_BLOCK_BUILD, 50, 50, 39})),
              1);
    ASSERT_FALSE(map_isair(50, 63 - 39, 50));
    game_state.ctf.team_2_score = 3;
    game_players[b].score = 4;
    rules_round_over_at = now;
    tick(now + RULES_ROUND_END_PAUSE);
    ASSERT_EQ(out.new_round, 1);
    EXPECT_TRUE(map_isair(50, 63 - 39, 50));
    EXPECT_EQ(game_state.ctf.team_2_score, 0);
    EXPECT_EQ(rules_round_over_at, 0.0);
    for (int id : {a, b}) {
        EXPECT_EQ(game_players[id].connected, 1);
        EXPECT_EQ(game_players[id].ready, 0);
        EXPECT_EQ(game_players[id].joined, 0);
        EXPECT_EQ(game_players[id].score, 0u);
    }
    // Once its map is in, a player gets the new state and chooses again.
    out.messages.clear();
    game_player_ready(a, &out);
    ASSERT_EQ(ids(), std::vector<int>{PACKET_STATE_DATA});
    PacketExistingPlayer e = {};
    e.team = 1;
    ASSERT_EQ(send(a, protocol_packet(PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer, e)), 1);
    EXPECT_EQ(game_players[a].team, 1);
    out.messages.clear();
    game_player_ready(b, &out);
    EXPECT_EQ(ids(), (std::vector<int>{PACKET_STATE_DATA, PACKET_EXISTING_PLAYER}));
}

// ---- Territorial control ----

struct ServerTerritories : ServerRules {
    void SetUp() override {
        ServerRules::SetUp();
        game_init(PROTOCOL_GAMEMODE_TC, 32, 1);
    }
    const PacketTerritory& territory(int i) const { return game_state.tc.territory[i]; }
    int stand_in(int id, int i, float dx = 0.0f) {
        return move(id, territory(i).x + dx, territory(i).y, territory(i).z);
    }
    PacketProgressBar bar() const {
        PacketProgressBar b = {};
        EXPECT_TRUE(take(PACKET_PROGRESS_BAR, protocol_read_PacketProgressBar, &b)) << "no progress bar";
        return b;
    }
};

TEST_F(ServerTerritories, AloneInATerritoryCapturesItIn20Seconds) {
    ASSERT_EQ(territory(2).team, 2);  // neutral
    int id = joined(1);
    tick(now);
    ASSERT_EQ(stand_in(id, 2, 15.0f), 1);
    tick(now + 0.05);
    PacketProgressBar b = bar();
    EXPECT_EQ(b.territory, 2);
    EXPECT_EQ(b.team, 1);
    EXPECT_EQ(b.rate, 1);
    EXPECT_FLOAT_EQ(b.progress, 0.0f);
    double start = now;
    run(start + 19.9);
    EXPECT_TRUE(out.messages.empty());  // the client advances the bar by itself
    EXPECT_NEAR(rules_territories[2].progress, 19.9 * 0.05, 1e-6);
    run(start + 20.0);
    ASSERT_EQ(ids(), std::vector<int>{PACKET_TERRITORY_CAPTURE});
    EXPECT_EQ(out.messages[0].bytes, (Bytes{PACKET_TERRITORY_CAPTURE, 2, 0, 1}));
    EXPECT_EQ(territory(2).team, 1);
    run(start + 30.0);
    EXPECT_TRUE(out.messages.empty());  // the owners standing in it change nothing
}

TEST_F(ServerTerritories, ProgressStopsWhenEmptyOrContestedAndTheOwnersWinItBack) {
    int attacker = joined(0), defender = joined(1);
    ASSERT_EQ(territory(4).team, 1);
    tick(now);
    ASSERT_EQ(stand_in(attacker, 4), 1);
    tick(now + 0.05);
    EXPECT_EQ(bar().rate, 1);
    run(now + 5.0);
    // Contested: rate 0 with the progress so far.
    ASSERT_EQ(stand_in(defender, 4, 3.0f), 1);
    tick(now + 0.05);
    PacketProgressBar b = bar();
    EXPECT_EQ(b.rate, 0);
    EXPECT_EQ(b.team, 0);
    EXPECT_NEAR(b.progress, 0.25, 0.01);
    run(now + 5.0);
    EXPECT_NEAR(rules_territories[4].progress, 0.25, 0.01);
    // The attacker leaves: the owners take it back at the same rate.
    ASSERT_EQ(move(attacker, 100.0f, 100.0f), 1);
    tick(now + 0.05);
    b = bar();
    EXPECT_EQ(b.rate, -1);
    EXPECT_EQ(b.team, 0);
    run(now + 6.0);
    PacketProgressBar done = bar();
    EXPECT_EQ(done.rate, 0);
    EXPECT_EQ(done.team, 1);  // the owners': no bar to draw
    EXPECT_FLOAT_EQ(done.progress, 0.0f);
    EXPECT_EQ(territory(4).team, 1);
    // Nobody there: nothing moves.
    ASSERT_EQ(move(defender, 300.0f, 100.0f), 1);
    run(now + 5.0);
    EXPECT_TRUE(out.messages.empty());
}

TEST_F(ServerTerritories, HoldingEveryTerritoryEndsTheRound) {
    int id = joined(0);
    for (int i = 0; i < 4; i++)
        game_state.tc.territory[i].team = 0;
    tick(now);
    ASSERT_EQ(stand_in(id, 4), 1);
    run(now + 20.1);
    PacketTerritoryCapture c;
    ASSERT_TRUE(take(PACKET_TERRITORY_CAPTURE, protocol_read_PacketTerritoryCapture, &c));
    EXPECT_EQ(c.territory, 4);
    EXPECT_EQ(c.winning, 1);
    EXPECT_EQ(c.team, 0);
    EXPECT_GT(rules_round_over_at, 0.0);
    run(now + RULES_ROUND_END_PAUSE);
    EXPECT_EQ(out.new_round, 1);
    EXPECT_EQ(territory(4).team, 1);  // set up again
    EXPECT_EQ(game_players[id].joined, 0);
}

// ---- Restock ----

TEST_F(ServerRules, RestockAtTheOwnBaseAtMostEvery15Seconds) {
    int id = joined(0);
    GamePlayer* p = &game_players[id];
    const float* base = game_state.ctf.team_1_base;
    const float* enemy_base = game_state.ctf.team_2_base;
    // Full: nothing to give.
    ASSERT_EQ(move(id, base[0], base[1]), 1);
    EXPECT_TRUE(out.messages.empty());
    p->blocks = 10;
    ASSERT_EQ(move(id, base[0] + 4.0f, base[1]), 1);  // too far
    EXPECT_TRUE(out.messages.empty());
    ASSERT_EQ(move(id, base[0] + 2.5f, base[1]), 1);
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].bytes, Bytes{PACKET_RESTOCK});
    EXPECT_EQ(out.messages[0].target, GAME_TO_PLAYER);
    EXPECT_EQ(out.messages[0].player, id);
    EXPECT_EQ(p->blocks, 50);
    // Used again at once: not before 15 seconds, then while standing there.
    p->grenades = 1;
    double restocked = now;
    tick(restocked + 14.9);
    EXPECT_TRUE(out.messages.empty());
    tick(restocked + 15.0);
    EXPECT_EQ(ids(), std::vector<int>{PACKET_RESTOCK});
    EXPECT_EQ(p->grenades, 3);
    // Not at the enemy's base.
    p->blocks = 1;
    ASSERT_EQ(move(id, enemy_base[0], enemy_base[1]), 1);
    tick(now + 30.0);
    EXPECT_TRUE(out.messages.empty());
}

TEST_F(ServerTerritories, RestockAtAnOwnTerritory) {
    int id = joined(1);
    game_players[id].health = 40;
    ASSERT_EQ(stand_in(id, 0), 1);  // the other team's
    EXPECT_TRUE(out.messages.empty());
    ASSERT_EQ(stand_in(id, 4, 1.0f), 1);
    EXPECT_EQ(ids(), std::vector<int>{PACKET_RESTOCK});
    EXPECT_EQ(game_players[id].health, 100);
}

// ---- Late joiners and checks ----

TEST_F(ServerRules, ALateJoinerGetsScoresIntelHolderAndEveryPlayersToolScoreAndColour) {
    int carrier = joined(0);
    ASSERT_EQ(send(carrier, Bytes{PACKET_SET_COLOR, 0, 7, 8, 9}), 1);
    ASSERT_EQ(send(carrier, Bytes{PACKET_SET_TOOL, 0, GAME_TOOL_BLOCK}), 1);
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
    EXPECT_EQ(e.held_tool, GAME_TOOL_BLOCK);
    EXPECT_EQ(e.score, 12u);
    EXPECT_EQ(e.blue, 7);
    EXPECT_EQ(e.red, 9);
}

TEST_F(ServerTerritories, ALateJoinerGetsTheOwnersAndTheCapturesInProgress) {
    int id = joined(0);
    game_state.tc.territory[1].team = 0;
    tick(now);
    ASSERT_EQ(stand_in(id, 2), 1);
    run(now + 2.0);
    int late = game_player_add(3);
    out.messages.clear();
    game_player_ready(late, &out);
    static PacketStateData s;
    ASSERT_TRUE(take(PACKET_STATE_DATA, protocol_read_PacketStateData, &s));
    EXPECT_EQ(s.tc.territory[1].team, 0);
    PacketProgressBar b = bar();
    EXPECT_EQ(out.messages.back().target, GAME_TO_PLAYER);
    EXPECT_EQ(b.territory, 2);
    EXPECT_EQ(b.rate, 1);
    EXPECT_NEAR(b.progress, 0.1, 0.01);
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
    ASSERT_EQ(send(id, Bytes{PACKET_SET_TOOL, uint8_t(other), GAME_TOOL_SPADE}), 1);
    EXPECT_EQ(game_players[id].tool, GAME_TOOL_SPADE);
    EXPECT_EQ(game_players[other].tool, GAME_TOOL_GUN);
    // A reload cannot make cartridges: the server keeps its own lower counts.
    game_players[id].ammo = 2;
    game_players[id].reserve = 5;
    ASSERT_EQ(send(id, Bytes{PACKET_WEAPON_RELOAD, 0, 10, 50}), 1);
    EXPECT_EQ(game_players[id].ammo, 7);
    EXPECT_EQ(game_players[id].reserve, 0);
}

}  // namespace

// ---- Combat ----

namespace {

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

TEST_F(ServerCombat, HitsAreCheckedAgainstBodiesTeamsToolsReachAimAndRate) {
    int mate = joined(0);
    place(mate, 110.5f, 100.5f);
    int dead = joined(1);
    place(dead, 115.5f, 100.5f);
    rules_kill(dead, dead, RULES_KILL_FALL, now, &out);
    struct {
        int target;
        uint8_t part;
        const char* reason;
    } refused[] = {
        {shooter, 0, "hit on a team mate"},
        {mate, 0, "hit on a team mate"},
        {dead, 0, "hit on a player not in the game"},
        {200, 0, "hit on a player not in the game"},
        {victim, 5, "hit on an unknown body part"},
        {victim, COMBAT_MELEE, "hit without the tool for it"},  // the spade is not in hand
    };
    for (const auto& r : refused) {
        EXPECT_EQ(hit(r.target, r.part), 0) << r.target;
        EXPECT_STREQ(reason, r.reason);
        EXPECT_TRUE(out.messages.empty());
    }
    // A forged hit from 200 blocks away, and one the shooter is not looking at.
    place(victim, 300.5f, 100.5f);
    EXPECT_EQ(hit(victim, 0), 0);
    EXPECT_STREQ(reason, "hit out of reach");
    place(victim, 120.5f, 100.5f);
    look(shooter, -1.0f, 0.0f, 0.0f);
    EXPECT_EQ(hit(victim, 0), 0);
    EXPECT_STREQ(reason, "hit against the shooter's aim");
    look(shooter, 0.95f, 0.3f, 0.0f);  // a little off: still lenient enough
    EXPECT_EQ(hit(victim, 0), 1);
    EXPECT_EQ(game_players[victim].health, 50);

    // The rifle fires every 0.5 s; with 25 % slack the next hit counts after 0.3 s.
    EXPECT_EQ(hit(victim, 2), 0);
    EXPECT_STREQ(reason, "hits faster than the weapon fires");
    now += 0.3;
    EXPECT_EQ(hit(victim, 2), 1);
    EXPECT_EQ(game_players[victim].health, 15);

    // The spade: 4 blocks of reach (and the slack), only with the spade in hand.
    ASSERT_EQ(tool(shooter, GAME_TOOL_SPADE), 1);
    EXPECT_EQ(hit(victim, 0), 0);
    EXPECT_STREQ(reason, "hit without the tool for it");
    EXPECT_EQ(hit(victim, COMBAT_MELEE), 0);
    EXPECT_STREQ(reason, "hit out of reach");
    place(victim, 103.5f, 100.5f);
    now += 1.0;
    EXPECT_EQ(hit(victim, COMBAT_MELEE), 1);
}

TEST_F(ServerCombat, TheShotgunsPelletsCountPerShot) {
    rules_kill(shooter, shooter, RULES_KILL_FALL, now, &out);
    game_players[shooter].weapon = 2;
    tick(now + 5);
    place(shooter, 100.5f, 100.5f);
    look(shooter, 1.0f, 0.0f, 0.0f);
    game_players[victim].health = 1000;  // survives every pellet
    int accepted = 0;
    for (int i = 0; i < 12; i++)
        accepted += hit(victim, 3);
    EXPECT_EQ(accepted, 10);  // 8 pellets and 25 %
    EXPECT_EQ(game_players[victim].health, 1000 - 10 * 10);
}

TEST_F(ServerCombat, DamageByGunAndPartAndTheKillTypes) {
    const int expected[3][4] = {{50, 100, 35, 35}, {25, 60, 15, 15}, {15, 30, 10, 10}};
    for (int w = 0; w < 3; w++)
        for (int part = 0; part < 4; part++)
            EXPECT_EQ(combat_hit_damage(w, part), expected[w][part]) << w << " " << part;
    EXPECT_EQ(combat_hit_damage(0, COMBAT_MELEE), 50);
    EXPECT_EQ(combat_hit_damage(7, 0), 0);

    ASSERT_EQ(hit(victim, COMBAT_TORSO), 1);
    ASSERT_EQ(ids(), std::vector<int>{PACKET_SET_HP});
    EXPECT_EQ(out.messages[0].player, victim);
    PacketSetHP hp;
    ASSERT_TRUE(take(PACKET_SET_HP, protocol_read_PacketSetHP, &hp));
    EXPECT_EQ(hp.health, 50);
    EXPECT_EQ(hp.damage_type, 1);
    EXPECT_EQ(hp.source[0], 100.5f);  // where the shooter stands
    now += 1.0;
    ASSERT_EQ(hit(victim, COMBAT_TORSO), 1);
    EXPECT_EQ(out.messages[0].bytes, (Bytes{PACKET_KILL_ACTION, uint8_t(victim), uint8_t(shooter), 0, 5}));
    EXPECT_EQ(game_players[shooter].score, 1u);

    struct {
        uint8_t tool, part, kill_type;
    } kills[] = {{GAME_TOOL_GUN, COMBAT_HEAD, 1}, {GAME_TOOL_SPADE, COMBAT_MELEE, 2}};
    for (const auto& k : kills) {
        tick(now + 5.0);
        place(victim, 102.5f, 100.5f);
        ASSERT_EQ(tool(shooter, k.tool), 1);
        now += 1.0;
        ASSERT_EQ(hit(victim, k.part), 1);
        if (k.part == COMBAT_MELEE) {  // two swings of 50
            now += 1.0;
            ASSERT_EQ(hit(victim, k.part), 1);
        }
        EXPECT_EQ(out.messages.back().bytes[0], PACKET_KILL_ACTION);
        EXPECT_EQ(out.messages.back().bytes[3], k.kill_type);
    }
}

TEST_F(ServerCombat, GrenadesNeedOneInHandFlyAndBlastTheMapAndThePlayersAround) {
    auto throw_at = [&](float x, float y, float z, float fuse) {
        PacketGrenade g = {0, fuse, {x, y, z}, {0.0f, 0.0f, 0.0f}};
        return send(shooter, protocol_packet(PACKET_GRENADE, protocol_write_PacketGrenade, g));
    };
    EXPECT_EQ(throw_at(110.5f, 100.5f, 39.5f, 1.0f), 0);
    EXPECT_STREQ(reason, "grenade without the grenade in hand");
    ASSERT_EQ(tool(shooter, GAME_TOOL_GRENADE), 1);
    EXPECT_EQ(throw_at(110.5f, 100.5f, 39.5f, NAN), 0);
    EXPECT_EQ(game_players[shooter].grenades, 3);

    // Relayed at once to the others with the fuse clamped to 3 s.
    ASSERT_EQ(throw_at(110.5f, 100.5f, 30.5f, 10.0f), 1);
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].target, GAME_TO_OTHERS);
    PacketGrenade relayed;
    ASSERT_TRUE(take(PACKET_GRENADE, protocol_read_PacketGrenade, &relayed));
    EXPECT_EQ(relayed.player_id, shooter);
    EXPECT_EQ(relayed.fuse, 3.0f);
    EXPECT_EQ(game_players[shooter].grenades, 2);

    // One at the victim's feet, 1 s: the blast takes the 3 x 3 x 3 cube around its cell and
    // hurts the enemy 2 blocks away but not the thrower's team mate beside it.
    int mate = joined(0);
    place(mate, 121.5f, 100.5f);
    place(victim, 120.5f, 102.5f);
    tick(now);
    ASSERT_EQ(throw_at(120.5f, 100.5f, 39.5f, 1.0f), 1);
    double thrown = now;
    run(thrown + 0.95);
    std::vector<int> before = ids();
    EXPECT_EQ(std::count(before.begin(), before.end(), PACKET_BLOCK_ACTION), 0);
    run(thrown + 1.1);
    PacketBlockAction a;
    ASSERT_TRUE(take(PACKET_BLOCK_ACTION, protocol_read_PacketBlockAction, &a));
    EXPECT_EQ(a.action, PROTOCOL_BLOCK_DESTROY_CUBE);
    EXPECT_EQ(a.player_id, shooter);
    // It fell a little onto the ground (depth 40) before going off.
    EXPECT_EQ(a.x, 120);
    EXPECT_EQ(a.y, 100);
    EXPECT_EQ(a.z, 39);
    for (int dx = -1; dx <= 1; dx++)
        for (int dy = -1; dy <= 1; dy++)
            EXPECT_TRUE(map_isair(120 + dx, 63 - 40, 100 + dy));
    EXPECT_FALSE(map_isair(120, 63 - 41, 100));
    PacketSetHP hp;
    ASSERT_TRUE(take(PACKET_SET_HP, protocol_read_PacketSetHP, &hp));
    EXPECT_EQ(hp.damage_type, 1);
    EXPECT_LT(hp.health, 100);
    EXPECT_EQ(game_players[mate].health, 100);
    EXPECT_EQ(out.messages.back().target, GAME_TO_PLAYER);

    // Right on it: dead by the grenade (kill type 3); that was the last grenade.
    place(victim, 110.5f, 100.5f);
    ASSERT_EQ(throw_at(110.5f, 100.5f, 37.6f, 0.0f), 1);
    run(now + 0.1);
    EXPECT_EQ(out.messages.back().bytes, (Bytes{PACKET_KILL_ACTION, uint8_t(victim), uint8_t(shooter), 3, 5}));
    EXPECT_EQ(throw_at(110.5f, 100.5f, 37.6f, 1.0f), 0);
    EXPECT_STREQ(reason, "grenade without grenades left");

    // The first grenade, still in flight when its thrower leaves, goes off all the same and
    // credits nobody: the slot's next player is not the killer.
    game_player_remove(shooter, &out);
    int newcomer = joined(0);
    ASSERT_EQ(newcomer, shooter);
    int bystander = joined(1);
    place(bystander, 110.5f, 100.5f);
    game_players[bystander].health = 10;
    tick(now);
    run(thrown + 3.1);
    ASSERT_TRUE(take(PACKET_BLOCK_ACTION, protocol_read_PacketBlockAction, &a));
    EXPECT_EQ(a.player_id, 255);
    EXPECT_EQ(out.messages.back().bytes, (Bytes{PACKET_KILL_ACTION, uint8_t(bystander), uint8_t(bystander), 3, 5}));
    EXPECT_EQ(game_players[newcomer].score, 0u);
}

TEST_F(ServerCombat, DestroysAreCheckedForLayerToolReachAndRateAndDetachWhatHangs) {
    auto destroy = [&](uint8_t kind, int32_t x, int32_t y, int32_t z) {
        return send(shooter, protocol_packet(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction,
                                             PacketBlockAction{0, kind, x, y, z}));
    };
    // A pillar of three blocks on the ground at (104, 100) holding a bar of four to the east.
    for (int h = 1; h <= 3; h++)
        map_set(104, 63 - 40 + h, 100, 0x00112233);
    for (int x = 105; x <= 108; x++)
        map_set(x, 63 - 40 + 3, 100, 0x00112233);
    struct {
        uint8_t tool, kind;
        int32_t x, y, z;
        const char* reason;
    } refused[] = {
        {GAME_TOOL_GUN, PROTOCOL_BLOCK_DESTROY, 100, 100, 62, "destroy in the bottom two layers"},
        {GAME_TOOL_GUN, PROTOCOL_BLOCK_DESTROY_COLUMN, 101, 100, 40, "destroy without the tool for it"},
        {GAME_TOOL_BLOCK, PROTOCOL_BLOCK_DESTROY, 101, 100, 40, "destroy without the tool for it"},
        {GAME_TOOL_GUN, PROTOCOL_BLOCK_DESTROY, 240, 100, 40, "destroy out of reach"},
        {GAME_TOOL_SPADE, PROTOCOL_BLOCK_DESTROY, 108, 100, 40, "destroy out of reach"},
    };
    for (const auto& r : refused) {
        ASSERT_EQ(tool(shooter, r.tool), 1);
        EXPECT_EQ(destroy(r.kind, r.x, r.y, r.z), 0) << r.reason;
        EXPECT_STREQ(reason, r.reason);
    }
    EXPECT_FALSE(map_isair(108, 63 - 40, 100));

    // Breaking the pillar's foot brings the whole structure down on the served map.
    ASSERT_EQ(tool(shooter, GAME_TOOL_GUN), 1);
    ASSERT_EQ(destroy(PROTOCOL_BLOCK_DESTROY, 104, 100, 39), 1);
    EXPECT_EQ(out.messages[0].target, GAME_TO_ALL);  // the sender hears it too
    for (int h = 1; h <= 3; h++)
        EXPECT_TRUE(map_isair(104, 63 - 40 + h, 100)) << h;
    for (int x = 105; x <= 108; x++)
        EXPECT_TRUE(map_isair(x, 63 - 40 + 3, 100)) << x;
    EXPECT_FALSE(map_isair(104, 63 - 40, 100));  // the ground stays

    // About ten a second: a burst of ten, then one more per tenth of a second.
    int accepted = 0;
    for (int i = 0; i < 15; i++)
        accepted += destroy(PROTOCOL_BLOCK_DESTROY, 90 + i, 100, 40);
    EXPECT_EQ(accepted, 9);  // the pillar took one of the ten
    EXPECT_STREQ(reason, "destroys faster than 10 a second");
    now += 0.1;
    EXPECT_EQ(destroy(PROTOCOL_BLOCK_DESTROY, 90, 101, 40), 1);
    EXPECT_EQ(destroy(PROTOCOL_BLOCK_DESTROY, 91, 101, 40), 0);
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
