// The bots: the path planner's cases on small built maps (a step, a wall to jump, a wall to
// dig, a river, the map's edge, an unreachable goal, a cliff to build up to), and whole bots-only matches on a
// generated map and on normandie.vxl, run without sockets and faster than real time: both
// teams kill, the objectives change hands, no bot stands still or leaves the map, every packet
// the bots send passes the server's checks, and the relayed block changes rebuild the served map;
// a new map or a new round leaves no bot with a path of the map before.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bot.h"
#include "bot_path.h"
#include "game.h"
#include "map.h"
#include "map_physics.h"
#include "protocol.h"
#include "rules.h"
#include "server_support.h"
#include "test_support.h"
#include "world.h"

namespace {

const uint32_t GROUND = 0x405060;

// Map cells (x, y up, z) of a box, as the planner sees them once attached.
void box(int x0, int y0, int z0, int x1, int y1, int z1) {
    test_map_box(x0, y0, z0, x1, y1, z1, GROUND);
}

struct PathCase {
    const char* name;
    int ground_top;                          // map y of the plain ground
    void (*build)();                         // what stands on it
    int sx, sy, gx, gy, gz, reach;           // wire X, Y; gz -1 any height
    int found;
    int needs_step;                          // a step flag the path must hold (-1 none)
    int blocks = 0;                          // blocks for pillars
};

const PathCase path_cases[] = {
    {"a one-block step", 20, [] { box(105, 21, 0, 140, 21, 511); }, 100, 100, 110, 100, -1, 0, 1, -1},
    {"a two-block wall to jump", 20, [] { box(105, 21, 0, 105, 22, 511); }, 100, 100, 110, 100, -1, 0, 1,
     BOT_STEP_JUMP},
    {"a wall to dig through", 20, [] { box(105, 21, 0, 106, 30, 511); }, 100, 100, 110, 100, -1, 0, 1,
     BOT_STEP_DIG},
    {"a river to wade", 1, [] { test_map_box(104, 1, 0, 108, 1, 511, MAP_AIR); }, 100, 100, 112, 100, -1, 0, 1,
     BOT_STEP_WADE},
    {"across the map's edge the long way", 20, [] {}, 2, 100, 509, 100, -1, 0, 1, -1},
    {"a pillar nobody can climb", 20, [] { box(110, 21, 100, 110, 30, 100); }, 100, 100, 110, 100, 33, 0, 0, -1},
    {"a cliff to build up to", 20, [] { box(105, 21, 0, 140, 26, 511); }, 100, 100, 110, 100, -1, 0, 1, BOT_STEP_BUILD,
     50},
    {"a cliff without blocks", 20, [] { box(105, 21, 0, 140, 26, 511); }, 100, 100, 110, 100, 37, 0, 0, -1, 0},
};

TEST(BotPath, PlansAcrossStepsWallsRiversAndEdgesAndGivesUpOnTheUnreachable) {
    for (const PathCase& c : path_cases) {
        SCOPED_TRACE(c.name);
        test_map_clear(MAP_AIR);
        box(0, 0, 0, 511, c.ground_top, 511);
        c.build();
        bot_path_attach();
        int sz = 63 - c.ground_top;
        ASSERT_TRUE(bot_path_is_floor(c.sx, c.sy, sz));
        static BotPath path;
        int found = bot_path_plan(c.sx, c.sy, sz, c.gx, c.gy, c.gz, c.reach, BOT_PLAN_NODES, c.blocks, &path);
        ASSERT_EQ(found, c.found);
        if (!found) {
            EXPECT_EQ(path.count, 0);
            continue;
        }
        ASSERT_GE(path.count, 2);
        EXPECT_EQ(path.nodes[0].x, c.sx);
        const BotPathNode& end = path.nodes[path.count - 1];
        EXPECT_LE(abs(end.x - c.gx), c.reach);
        EXPECT_LE(abs(end.y - c.gy), c.reach);
        int flags = 0;
        for (int i = 1; i < path.count; i++) {
            const BotPathNode &a = path.nodes[i - 1], &b = path.nodes[i];
            flags |= b.step;
            // One column at a time, never across the edge, and each step one the planner allows.
            ASSERT_LE(abs(b.x - a.x), 1) << i;
            ASSERT_LE(abs(b.y - a.y), 1) << i;
            ASSERT_TRUE(b.x >= 0 && b.x < 512 && b.y >= 0 && b.y < 512);
            if (b.step != BOT_STEP_DIG && a.step != BOT_STEP_DIG && b.step != BOT_STEP_BUILD) {
                EXPECT_EQ(bot_path_step(a.x, a.y, a.z, b.x, b.y, b.z), b.step) << i;
            }
        }
        if (c.needs_step >= 0)
            EXPECT_TRUE(flags & c.needs_step) << flags;
        else
            EXPECT_EQ(flags & (BOT_STEP_JUMP | BOT_STEP_DIG | BOT_STEP_WADE | BOT_STEP_BUILD), 0);
        if (c.sx < 10) {
            EXPECT_GE(path.count, 500);  // the edge is a wall: the path goes all the way round
        }
    }
}

TEST(BotPath, TheCacheFollowsBlockChangesAndSightStopsAtBlocks) {
    test_map_clear(MAP_AIR);
    box(0, 0, 0, 511, 20, 511);
    bot_path_attach();
    const float eye[3] = {100.5f, 100.5f, 41.0f}, far[3] = {120.5f, 100.5f, 41.0f};
    EXPECT_TRUE(bot_path_ray_clear(eye, far));
    // A change through the store (as the game makes them) reaches the cache at the next sync.
    map_set(110, 22, 100, GROUND);
    EXPECT_TRUE(bot_path_ray_clear(eye, far));
    bot_path_sync();
    EXPECT_FALSE(bot_path_ray_clear(eye, far));
    EXPECT_TRUE(bot_path_solid(110, 100, 41));
    map_set(110, 22, 100, MAP_AIR);
    bot_path_sync();
    EXPECT_TRUE(bot_path_ray_clear(eye, far));
    EXPECT_EQ(bot_path_floor_under(100, 100, 43.0f), 43);
    EXPECT_EQ(bot_path_floor_under(100, 100, 30.0f), 43);  // in the air above it
}

// The bots and the rules run on a clock of their own, as the server's tick runs them.
struct BotClock {
    GameOutbox out;
    double now = 10.0;
    void run(double seconds) {
        for (double end = now + seconds; now < end; now += BOT_TICK) {
            bot_update(now, &out);
            rules_update(now, &out);
        }
    }
};

TEST(Bots, LeaveToMakeRoomForPeopleAndComeBackWhenTheyLeave) {
    bots_game(4, 4);
    BotClock clock;
    clock.run(1.0);
    EXPECT_EQ(bot_count(), 4);
    EXPECT_EQ(game_players_current(), 4);
    // Balanced teams, unique names from the list, everyone joined through the game.
    int teams[2] = {0, 0};
    for (int id = 0; id < 4; id++) {
        ASSERT_TRUE(bot_is_bot(id));
        ASSERT_TRUE(game_players[id].joined);
        teams[game_players[id].team]++;
        for (int other = 0; other < id; other++)
            EXPECT_STRNE(game_players[id].name, game_players[other].name);
    }
    EXPECT_EQ(teams[0], 2);
    bot_make_room(&clock.out);
    int person = game_player_add(3);
    ASSERT_GE(person, 0);
    EXPECT_FALSE(bot_is_bot(person));
    clock.run(1.0);
    EXPECT_EQ(bot_count(), 3);
    game_player_remove(person, &clock.out);
    clock.run(1.0);
    EXPECT_EQ(bot_count(), 4);
    bot_settings.count = 0;
    clock.run(1.0);
    EXPECT_EQ(bot_count(), 0);
    EXPECT_EQ(bot_refused, 0) << bot_refused_reason;
}

// Only people on a team count against the number of bots: one who watches takes no bot's
// place, and one who then joins a team does.
TEST(Bots, ASpectatorTakesNoBotsPlaceUntilItJoinsATeam) {
    bots_game(32, 8);
    BotClock clock;
    clock.run(1.0);
    ASSERT_EQ(bot_count(), 8);
    int person = game_player_add(3);
    ASSERT_GE(person, 0);
    game_player_ready(person, &clock.out);
    PacketExistingPlayer watch = {};
    watch.team = static_cast<int8_t>(TEAM_SPECTATOR);
    strcpy(watch.name, "Watcher");
    Bytes join = protocol_packet(PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer, watch);
    ASSERT_EQ(game_handle_packet(person, join.data(), join.size(), clock.now, &clock.out, nullptr), 1);
    clock.run(2.0);
    EXPECT_EQ(bot_count(), 8) << "a spectator watches all eight";
    Bytes team = protocol_packet(PACKET_CHANGE_TEAM, protocol_write_PacketChangeTeam,
                                 PacketChangeTeam{static_cast<uint8_t>(person), 0});
    ASSERT_EQ(game_handle_packet(person, team.data(), team.size(), clock.now, &clock.out, nullptr), 1);
    clock.run(2.0);
    EXPECT_EQ(bot_count(), 7) << "now it plays in a bot's place";
    game_player_remove(person, &clock.out);
    clock.run(2.0);
    EXPECT_EQ(bot_count(), 8);
    bot_settings.count = 0;
    clock.run(1.0);
}

// ---- Matches ----

struct MatchStats {
    int kills[2] = {0, 0};
    double first_kill = -1.0;
    int captures = 0;
    int territory_changes = 0;
    int rounds = 0;
    double longest_still = 0.0;
    int left_map = 0;
    int bots_seen = 0;
    char still_bot[256] = "";
};

// Decompresses a served map version.
std::vector<uint8_t> inflate_blob(const WorldMapBlob& blob) {
    std::vector<uint8_t> raw(blob.raw_size);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t got = 0;
    libdeflate_result r =
        libdeflate_zlib_decompress(d, blob.compressed.data(), blob.compressed.size(), raw.data(), raw.size(), &got);
    libdeflate_free_decompressor(d);
    EXPECT_EQ(r, LIBDEFLATE_SUCCESS);
    raw.resize(got);
    return raw;
}

// Applies a relayed block change as a client applies it to its copy of the map.
void apply_change(const std::vector<uint8_t>& bytes) {
    if (bytes[0] == PACKET_BLOCK_ACTION) {
        PacketBlockAction a;
        ASSERT_TRUE(protocol_read_PacketBlockAction(bytes.data() + 1, bytes.size() - 1, &a));
        if (a.action == PROTOCOL_BLOCK_BUILD)
            map_set(a.x, 63 - a.z, a.y, protocol_color_pack(GAME_START_GREY, GAME_START_GREY, GAME_START_GREY));
        else
            map_apply_removal(a.action, a.x, 63 - a.z, a.y, nullptr);
    } else if (bytes[0] == PACKET_BLOCK_LINE) {
        PacketBlockLine l;
        ASSERT_TRUE(protocol_read_PacketBlockLine(bytes.data() + 1, bytes.size() - 1, &l));
        MapBlockCoord cells[MAP_BLOCK_LINE_MAX];
        int n = map_block_line(l.start[0], l.start[1], l.start[2], l.end[0], l.end[1], l.end[2], cells);
        for (int i = n - 1; i >= 0; i--)
            map_set(cells[i].x, 63 - cells[i].z, cells[i].y,
                    protocol_color_pack(GAME_START_GREY, GAME_START_GREY, GAME_START_GREY));
    }
}

struct BotMatch : ::testing::Test {
    GameOutbox out;
    MatchStats stats;
    std::vector<std::vector<uint8_t>> changes;  // block changes since the round began

    void load(const char* map, int seed = 7) {
        if (!strcmp(map, "generated")) {
            world_generate(static_cast<uint32_t>(seed));
        } else {
            std::string path = std::string(MH_MAPS_DIR) + "/" + map;
            ASSERT_EQ(world_load_file(path.c_str()), 1);
        }
    }

    double now = 1000.0;
    std::vector<float> anchor;
    std::vector<double> anchor_at;
    std::vector<int> was_alive;
    // Called after every tick, with the time.
    std::function<void(double)> each_step;

    // A fresh game of the mode with the bots on the loaded map (settings kept).
    void start(int mode, int bots) {
        game_init(mode, 32, 3);
        bot_reset();
        bot_settings.count = bots;
        bot_settings.skill = 1;
        now = 1000.0;
        anchor.assign(PROTOCOL_MAX_PLAYERS * 3, 0.0f);
        anchor_at.assign(PROTOCOL_MAX_PLAYERS, now);
        was_alive.assign(PROTOCOL_MAX_PLAYERS, 0);
    }

    void run(int mode, double seconds, int bots) {
        game_settings = GameSettings{};
        start(mode, bots);
        advance(seconds);
    }

    // Plays on for the game time, or until done() says so.
    void advance(double seconds, const std::function<bool()>& done = nullptr) {
        int steps = static_cast<int>(seconds / BOT_TICK);
        for (int step = 0; step < steps && !(done && done()); step++) {
            now += BOT_TICK;
            bot_update(now, &out);
            rules_update(now, &out);
            collect(now - 1000.0);
            if (out.new_round) {
                out.new_round = 0;
                stats.rounds++;
                changes.clear();
            }
            for (int id = 0; id < PROTOCOL_MAX_PLAYERS; id++) {
                const GamePlayer* p = &game_players[id];
                if (!bot_is_bot(id) || !p->alive) {
                    was_alive[id] = 0;
                    continue;
                }
                float at[3];
                game_body_position(p, at);
                stats.left_map += !(at[0] >= 0.0f && at[0] <= 512.0f && at[1] >= 0.0f && at[1] <= 512.0f &&
                                    at[2] < 63.0f);
                float* a = &anchor[id * 3];
                float moved = fabsf(at[0] - a[0]) + fabsf(at[1] - a[1]) + fabsf(at[2] - a[2]);
                if (!was_alive[id] || moved > 1.0f || p->buttons) {
                    memcpy(a, at, sizeof at);
                    anchor_at[id] = now;
                }
                was_alive[id] = 1;
                if (now - anchor_at[id] > stats.longest_still) {
                    stats.longest_still = now - anchor_at[id];
                    bot_describe(id, stats.still_bot, sizeof stats.still_bot);
                }
            }
            stats.bots_seen = std::max(stats.bots_seen, bot_count());
            if (each_step)
                each_step(now);
        }
    }

    void collect(double t) {
        for (const GameMessage& m : out.messages) {
            if (m.bytes.empty())
                continue;
            if (m.map_change)
                changes.push_back(m.bytes);
            if (m.bytes[0] == PACKET_KILL_ACTION) {
                PacketKillAction k;
                ASSERT_TRUE(protocol_read_PacketKillAction(m.bytes.data() + 1, m.bytes.size() - 1, &k));
                if (k.killer_id != k.victim_id && k.kill_type <= RULES_KILL_GRENADE) {
                    int team = game_players[k.killer_id].team;
                    if (team == 0 || team == 1)
                        stats.kills[team]++;
                    if (stats.first_kill < 0)
                        stats.first_kill = t;
                }
            }
            stats.captures += m.bytes[0] == PACKET_INTEL_CAPTURE;
            stats.territory_changes += m.bytes[0] == PACKET_TERRITORY_CAPTURE;
        }
        out.messages.clear();
    }

    // A late joiner downloads the served map; a player who saw every change since the round
    // began has the same one.
    void expect_map_consistent() {
        std::vector<uint8_t> download = inflate_blob(*world_map_blob());
        world_restore();
        for (const std::vector<uint8_t>& c : changes)
            apply_change(c);
        EXPECT_EQ(map_vxl_encode(), download) << changes.size() << " changes";
    }

    void report(const char* what) {
        printf("[ match    ] %s: kills blue %d green %d, first kill at %.1f s, captures %d, territories %d, "
               "rounds %d, longest still %.1f s, refused %d (%s), plans %d, failed %d\n",
               what, stats.kills[0], stats.kills[1], stats.first_kill, stats.captures, stats.territory_changes,
               stats.rounds, stats.longest_still, bot_refused, bot_refused_reason, bot_plans, bot_plan_failures);
    }

    void expect_match() {
        EXPECT_EQ(stats.bots_seen, 8);
        EXPECT_GT(stats.kills[0], 0);
        EXPECT_GT(stats.kills[1], 0);
        EXPECT_LE(stats.longest_still, 10.0) << stats.still_bot;
        EXPECT_EQ(stats.left_map, 0);
        EXPECT_EQ(bot_refused, 0) << bot_refused_reason;
    }
};

struct MatchCase {
    const char* map;
    int mode;
    int seed = 7;         // of a generated map
    bool capture = true;  // an intel capture is due (a matter of luck on some seeds)
};

// After the first four: seeds whose towers once held bots that stood still for 18 s, jumping on
// the spot or pushing at a goal point inside a wall, and last two on which bots that had fallen
// below their path once dug at it from beyond the spade's reach.
const MatchCase match_cases[] = {
    {"generated", PROTOCOL_GAMEMODE_CTF},
    {"generated", PROTOCOL_GAMEMODE_TC},
    {"normandie.vxl", PROTOCOL_GAMEMODE_CTF},
    {"normandie.vxl", PROTOCOL_GAMEMODE_TC},
    {"generated", PROTOCOL_GAMEMODE_TC, 1},
    {"generated", PROTOCOL_GAMEMODE_TC, 9},
    {"generated", PROTOCOL_GAMEMODE_TC, 15},
    {"generated", PROTOCOL_GAMEMODE_TC, 20},
    {"generated", PROTOCOL_GAMEMODE_CTF, 19, false},
    {"generated", PROTOCOL_GAMEMODE_CTF, 33, false},
    {"generated", PROTOCOL_GAMEMODE_TC, 34},
    {"generated", PROTOCOL_GAMEMODE_TC, 57},
};

TEST_F(BotMatch, TenMinutesOfBotsKillOnBothSidesTakeObjectivesAndNeverStandStill) {
    for (const MatchCase& c : match_cases) {
        std::string what = std::string(c.map) + (strcmp(c.map, "generated") ? "" : " " + std::to_string(c.seed)) +
                           (c.mode == PROTOCOL_GAMEMODE_TC ? " tc" : " ctf");
        SCOPED_TRACE(what);
        stats = MatchStats{};
        changes.clear();
        load(c.map, c.seed);
        run(c.mode, 600.0, 8);
        report(what.c_str());
        expect_match();
        if (c.mode == PROTOCOL_GAMEMODE_TC) {
            EXPECT_GE(stats.territory_changes, 1);
        } else if (c.capture) {
            EXPECT_GE(stats.captures, 1);
        }
        expect_map_consistent();
    }
}

// Bots whose path was not planned on the map as it is now (and, with floors, whose path has a
// step on something that is no floor of it).
int stale_paths(bool floors) {
    int stale = 0;
    for (int id = 0; id < PROTOCOL_MAX_PLAYERS; id++) {
        const BotPath* path;
        if (!bot_is_bot(id) || bot_path_of(id, &path) == world_map_loads() || !path->count) {
            for (int i = 0; floors && bot_is_bot(id) && i < path->count; i++) {
                const BotPathNode& n = path->nodes[i];
                stale += n.step != BOT_STEP_DIG && n.step != BOT_STEP_BUILD && !bot_path_is_floor(n.x, n.y, n.z);
            }
            continue;
        }
        stale++;
    }
    return stale;
}

int bots_with_paths() {
    int n = 0;
    for (int id = 0; id < PROTOCOL_MAX_PLAYERS; id++) {
        const BotPath* path;
        n += bot_is_bot(id) && game_players[id].alive && bot_path_of(id, &path) == world_map_loads() && path->count > 0;
    }
    return n;
}

// A new map in the middle of a game, and the new round after a win (the capture limit in
// capture the flag, every territory in territorial control) that restores the map: from the
// bots' next tick on no bot holds a path of the map before, and they plan on the new one.
TEST_F(BotMatch, ANewMapOrANewRoundLeavesNoBotWithAStalePath) {
    world_generate(7);
    game_settings = GameSettings{};
    start(PROTOCOL_GAMEMODE_CTF, 8);
    advance(30.0);
    ASSERT_GE(bots_with_paths(), 4);
    world_generate(8);
    advance(BOT_TICK);
    EXPECT_EQ(stale_paths(true), 0) << "paths of the old map after a new one";
    advance(10.0);
    EXPECT_EQ(stale_paths(false), 0);
    EXPECT_GE(bots_with_paths(), 4) << "no plans on the new map";

    for (int mode : {PROTOCOL_GAMEMODE_CTF, PROTOCOL_GAMEMODE_TC}) {
        SCOPED_TRACE(mode == PROTOCOL_GAMEMODE_TC ? "tc" : "ctf");
        stats = MatchStats{};
        // A map on which the bots win a round in both modes within minutes (on which maps they
        // do is a matter of luck in their play, which any change of timing deals anew).
        world_generate(31);
        game_settings = GameSettings{};
        game_settings.capture_limit = 1;
        start(mode, 8);
        int seen = world_map_loads(), checked = 0, stale = 0;
        each_step = [&](double) {
            if (world_map_loads() != seen) {
                seen = world_map_loads();  // restored in this tick's rules: the bots see it next tick
                return;
            }
            if (stats.rounds > 0 && checked < 300) {
                checked++;
                stale += stale_paths(checked == 1);
            }
        };
        advance(900.0, [&] { return checked >= 300; });
        each_step = nullptr;
        ASSERT_GE(stats.rounds, 1) << "no round was won";
        EXPECT_EQ(stale, 0);
        EXPECT_GE(bots_with_paths(), 4) << "no plans in the new round";
        report(mode == PROTOCOL_GAMEMODE_TC ? "new round tc" : "new round ctf");
    }
}

}  // namespace

