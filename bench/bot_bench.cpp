// The bots' cost on the server: one tick of 31 bots (their thinking and the rules that move
// their bodies) on a generated map, against the tick's 1/30 s; and single path plans across
// burbs.vxl from the west side to the east side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bot.h"
#include "bot_path.h"
#include "game.h"
#include "rules.h"
#include "world.h"

static void BM_Bots31Tick(benchmark::State& state) {
    world_generate(7);
    game_settings = GameSettings{};
    game_init(PROTOCOL_GAMEMODE_CTF, 32, 1);
    bot_reset();
    bot_settings.count = 31;
    GameOutbox out;
    double now = 100.0;
    // Into the match: everyone joined, paths planned, fights under way.
    for (int i = 0; i < 30 * 60; i++) {
        now += BOT_TICK;
        bot_update(now, &out);
        rules_update(now, &out);
        out.messages.clear();
    }
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        now += BOT_TICK;
        bot_update(now, &out);
        rules_update(now, &out);
        out.messages.clear();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["bots"] = bot_count();
    // Percent of one core at 30 ticks a second.
    state.counters["core_pct"] = 100.0 * 30.0 * seconds / static_cast<double>(state.iterations());
    bot_settings.count = 0;
}
BENCHMARK(BM_Bots31Tick)->Unit(benchmark::kMicrosecond);

static void BM_BotPathAcrossBurbs(benchmark::State& state) {
    if (!world_load_file((std::string(MH_MAPS_DIR) + "/burbs.vxl").c_str())) {
        state.SkipWithError("no burbs.vxl");
        return;
    }
    bot_path_attach();
    // Start and goal floors a fifth of the way in from the west and east edges.
    struct Pair {
        int sx, sy, sz, gx, gy;
    };
    std::vector<Pair> pairs;
    for (int y = 40; y < 480 && pairs.size() < 40; y += 11) {
        int sz = -1;
        for (int z = 0; z < 64 && sz < 0; z++)
            if (bot_path_is_floor(100, y, z))
                sz = z;
        if (sz >= 0)
            pairs.push_back({100, y, sz, 410, 511 - y});
    }
    std::vector<double> ms;
    int found = 0;
    static BotPath path;
    for (auto _ : state) {
        for (const Pair& p : pairs) {
            auto t0 = std::chrono::steady_clock::now();
            found += bot_path_plan(p.sx, p.sy, p.sz, p.gx, p.gy, -1, 1, BOT_PLAN_NODES, 50, &path);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["plans"] = static_cast<double>(ms.size());
    state.counters["found"] = static_cast<double>(found);
    state.counters["median_ms"] = ms.empty() ? 0.0 : ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.empty() ? 0.0 : ms.back();
}
BENCHMARK(BM_BotPathAcrossBurbs)->Unit(benchmark::kMillisecond)->Iterations(5);
