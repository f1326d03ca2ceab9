// The server's combat on a flat map with a clock the test moves: hits checked against bodies,
// teams, tools, reach, aim and rate, their damage and kill types, grenades thrown, flown and
// blasting the map and the players around, and destroys checked for layer, tool, reach and rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "combat.h"
#include "game.h"
#include "grenade_physics.h"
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
        {victim, PART_MELEE, "hit without the tool for it"},  // the spade is not in hand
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
    ASSERT_EQ(tool(shooter, TOOL_SPADE), 1);
    EXPECT_EQ(hit(victim, 0), 0);
    EXPECT_STREQ(reason, "hit without the tool for it");
    EXPECT_EQ(hit(victim, PART_MELEE), 0);
    EXPECT_STREQ(reason, "hit out of reach");
    place(victim, 103.5f, 100.5f);
    now += 1.0;
    EXPECT_EQ(hit(victim, PART_MELEE), 1);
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
    EXPECT_EQ(combat_hit_damage(7, 0), 0);

    ASSERT_EQ(hit(victim, PART_TORSO), 1);
    ASSERT_EQ(ids(), std::vector<int>{PACKET_SET_HP});
    EXPECT_EQ(out.messages[0].player, victim);
    PacketSetHP hp;
    ASSERT_TRUE(take(PACKET_SET_HP, protocol_read_PacketSetHP, &hp));
    EXPECT_EQ(hp.health, 50);
    EXPECT_EQ(hp.damage_type, 1);
    EXPECT_EQ(hp.source[0], 100.5f);  // where the shooter stands
    now += 1.0;
    ASSERT_EQ(hit(victim, PART_TORSO), 1);
    EXPECT_EQ(out.messages[0].bytes, (Bytes{PACKET_KILL_ACTION, uint8_t(victim), uint8_t(shooter), 0, 5}));
    EXPECT_EQ(game_players[shooter].score, 1u);

    struct {
        uint8_t tool, part, kill_type;
    } kills[] = {{TOOL_GUN, PART_HEAD, 1}, {TOOL_SPADE, PART_MELEE, 2}};
    for (const auto& k : kills) {
        tick(now + 5.0);
        place(victim, 102.5f, 100.5f);
        ASSERT_EQ(tool(shooter, k.tool), 1);
        now += 1.0;
        ASSERT_EQ(hit(victim, k.part), 1);
        if (k.part == PART_MELEE) {  // two swings of 50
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
    ASSERT_EQ(tool(shooter, TOOL_GRENADE), 1);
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
        {TOOL_GUN, PROTOCOL_BLOCK_DESTROY, 100, 100, 62, "destroy in the bottom two layers"},
        {TOOL_GUN, PROTOCOL_BLOCK_DESTROY_COLUMN, 101, 100, 40, "destroy without the tool for it"},
        {TOOL_BLOCK, PROTOCOL_BLOCK_DESTROY, 101, 100, 40, "destroy without the tool for it"},
        {TOOL_GUN, PROTOCOL_BLOCK_DESTROY, 240, 100, 40, "destroy out of reach"},
        {TOOL_SPADE, PROTOCOL_BLOCK_DESTROY, 108, 100, 40, "destroy out of reach"},
    };
    for (const auto& r : refused) {
        ASSERT_EQ(tool(shooter, r.tool), 1);
        EXPECT_EQ(destroy(r.kind, r.x, r.y, r.z), 0) << r.reason;
        EXPECT_STREQ(reason, r.reason);
    }
    EXPECT_FALSE(map_isair(108, 63 - 40, 100));

    // Breaking the pillar's foot brings the whole structure down on the served map.
    ASSERT_EQ(tool(shooter, TOOL_GUN), 1);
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

// ---- Grenades on a real map ----

// A player of team 1 with the grenade in hand on normandie.vxl.
struct ServerGrenades : ServerRules {
    int thrower = -1;
    void SetUp() override {
        ServerRules::SetUp();
        ASSERT_EQ(world_load_file((std::string(MH_MAPS_DIR) + "/normandie.vxl").c_str()), 1);
        game_init(PROTOCOL_GAMEMODE_CTF, 32, 1);
        thrower = joined(0);
        ASSERT_EQ(send(thrower, Bytes{PACKET_SET_TOOL, 0, TOOL_GRENADE}), 1);
    }
};

// The wire cell a grenade is in after the moves of the shared physics from its throw, as the
// blast names it (x and y wrapped around the map); *bounces counts the contacts on the way.
void grenade_cell_after(PacketGrenade g, int moves, int cell[3], int* bounces) {
    ASSERT_EQ(grenade_sanitize(&g.fuse, g.position, g.velocity), 1);
    *bounces = 0;
    for (int i = 0; i < moves; i++)
        *bounces += grenade_move(g.position, g.velocity, GRENADE_STEP) != GRENADE_BOUNCE_NONE;
    cell[0] = (static_cast<int>(floorf(g.position[0])) % map_size_x + map_size_x) % map_size_x;
    cell[1] = (static_cast<int>(floorf(g.position[1])) % map_size_z + map_size_z) % map_size_z;
    cell[2] = static_cast<int>(floorf(g.position[2]));
}

// Whatever the phase of the server's clock at the throw, a grenade makes exactly the
// grenade_fuse_steps of its fuse in moves before it goes off, as a client flies it: the blast's
// cell is the cell after that many moves, not one more or one fewer.
TEST_F(ServerGrenades, TheBlastIsWhereTheThrowIsAfterExactlyTheFusesSteps) {
    struct {
        const char* what;
        PacketGrenade g;
        int bounces;  // the flight bounces before its end (1) or flies free (0)
        int moving;   // one move more or fewer ends in another cell
    } throws[] = {
        {"free flight", {0, 1.0f, {300.5f, 200.5f, 20.0f}, {0.9f, 0.3f, -0.4f}}, 0, 1},
        {"short fuse", {0, 0.6f, {350.2f, 256.7f, 10.0f}, {0.0f, 1.0f, 0.0f}}, 0, 1},
        {"off the ground twice", {0, 2.5f, {400.5f, 150.5f, 25.0f}, {0.5f, -0.8f, 0.9f}}, 1, 0},
        {"a fuse beyond the longest", {0, 10.0f, {320.5f, 300.5f, 30.0f}, {-0.7f, 0.5f, 0.6f}}, 1, 0},
        {"no fuse", {0, 0.0f, {330.5f, 330.5f, 40.2f}, {0.3f, 0.0f, 0.0f}}, 0, 0},
    };
    int bounced = 0;
    for (int i = 0; i < static_cast<int>(sizeof throws / sizeof throws[0]); i++) {
        const auto& t = throws[i];
        SCOPED_TRACE(t.what);
        int steps = grenade_fuse_steps(std::min(t.g.fuse, GRENADE_FUSE_MAX));
        int expected[3], before[3], after[3], bounces, unused;
        grenade_cell_after(t.g, steps, expected, &bounces);
        EXPECT_EQ(bounces > 0, t.bounces == 1) << bounces;
        bounced += bounces > 0;
        if (t.moving) {
            grenade_cell_after(t.g, steps - 1, before, &unused);
            grenade_cell_after(t.g, steps + 1, after, &unused);
            ASSERT_TRUE(memcmp(before, expected, sizeof before) && memcmp(after, expected, sizeof after));
        }
        // Each throw at another phase of the server's physics steps.
        tick(now + 0.0071 * (i + 1));
        game_players[thrower].grenades = GAME_RULES_FULL_GRENADES;
        Bytes packet = protocol_packet(PACKET_GRENADE, protocol_write_PacketGrenade, t.g);
        ASSERT_EQ(send(thrower, packet), 1) << reason;
        std::vector<GameMessage> heard;
        for (double end = now + GRENADE_FUSE_MAX + 0.5; now < end; now += 0.02) {
            rules_update(now, &out);
            heard.insert(heard.end(), out.messages.begin(), out.messages.end());
            out.messages.clear();
        }
        int blasts = 0;
        for (const GameMessage& m : heard) {
            PacketBlockAction a;
            if (m.bytes[0] != PACKET_BLOCK_ACTION ||
                !protocol_read_PacketBlockAction(m.bytes.data() + 1, m.bytes.size() - 1, &a))
                continue;
            blasts++;
            EXPECT_EQ(a.action, PROTOCOL_BLOCK_DESTROY_CUBE);
            EXPECT_EQ(a.player_id, thrower);
            EXPECT_EQ(a.x, expected[0]);
            EXPECT_EQ(a.y, expected[1]);
            EXPECT_EQ(a.z, expected[2]);
        }
        EXPECT_EQ(blasts, 1);
    }
    EXPECT_GE(bounced, 2);
}

}  // namespace
