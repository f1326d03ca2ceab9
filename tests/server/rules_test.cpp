// The server's game rules on a flat map with a clock the test moves: deaths and respawn times,
// spawns that reset the player, team and weapon changes, falls, capture the flag (pickup, drop,
// return, capture, the capture limit), territorial control (progress, capture, contest,
// holding all), restock, the new round and the captures a late joiner receives. Whole rounds
// run here without sockets and faster than real time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game.h"
#include "map.h"
#include "protocol.h"
#include "rules.h"
#include "server_support.h"

namespace {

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
    ASSERT_EQ(send(id, Bytes{PACKET_SET_TOOL, 0, TOOL_SPADE}), 1);
    ASSERT_EQ(send(id, Bytes{PACKET_SET_COLOR, 0, 1, 2, 3}), 1);
    rules_kill(id, id, RULES_KILL_FALL, now, &out);
    tick(now + 5);
    EXPECT_EQ(p->alive, 1);
    EXPECT_EQ(p->health, 100);
    EXPECT_EQ(p->blocks, 50);
    EXPECT_EQ(p->grenades, 3);
    EXPECT_EQ(p->ammo, 30);
    EXPECT_EQ(p->reserve, 120);
    EXPECT_EQ(p->tool, TOOL_GUN);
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
    EXPECT_EQ(static_cast<uint8_t>(c.team), TEAM_SPECTATOR);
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
    int watcher = joined(TEAM_SPECTATOR);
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

TEST_F(ServerTerritories, RestockAtAnOwnTerritory) {
    int id = joined(1);
    game_players[id].health = 40;
    ASSERT_EQ(stand_in(id, 0), 1);  // the other team's
    EXPECT_TRUE(out.messages.empty());
    ASSERT_EQ(stand_in(id, 4, 1.0f), 1);
    EXPECT_EQ(ids(), std::vector<int>{PACKET_RESTOCK});
    EXPECT_EQ(game_players[id].health, 100);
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

}  // namespace
