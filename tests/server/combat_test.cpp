// The server's combat on a flat map with a clock the test moves: hits checked against bodies,
// teams, tools, reach, aim and rate, their damage and kill types, grenades thrown, flown and
// blasting the map and the players around, and destroys checked for layer, tool, reach and rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "combat.h"
#include "game.h"
#include "map.h"
#include "protocol.h"
#include "rules.h"
#include "server_support.h"

namespace {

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

}  // namespace
