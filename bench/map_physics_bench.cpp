// The detachment search: single removals in the terrain of a real map (median per removal,
// searches and re-mesh queueing included) and whole structures coming loose on one support.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bench_support.h"
#include "chunk.h"
#include "map.h"
#include "map_falling.h"
#include "map_physics.h"
#include "sound.h"

namespace {

void bench_reset_queue() {
    chunk_queue_count = 0;
    memset(chunk_queued, 0, sizeof chunk_queued);
}

void bench_reset_falling() {
    for (MapFallingSlot& s : falling_blocks)
        s.active = 0;
}

// Removes the top block of random columns of burbs, one per iteration, and puts it back
// untimed. Counter median_us: the median removal.
void BM_MapRemovalInTerrain(benchmark::State& state) {
    if (!bench_load_map("burbs")) {
        state.SkipWithError("burbs.vxl missing");
        return;
    }
    map_remesh_hook = chunk_queue_block;
    map_falling_init();
    sound_enabled = 0;
    std::mt19937 rng(7);
    std::vector<double> samples;
    for (auto _ : state) {
        int x = static_cast<int>(rng() % map_size_x), z = static_cast<int>(rng() % map_size_z), y = map_size_y - 1;
        while (y > 2 && map_colors[map_index(x, y, z)] == MAP_AIR)
            y--;
        uint32_t color = map_colors[map_index(x, y, z)];
        auto t0 = std::chrono::steady_clock::now();
        map_set(x, y, z, MAP_AIR);
        int fell = map_update_physics(x, y, z);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(fell);
        samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        state.PauseTiming();
        map_set(x, y, z, color);
        if (fell)  // the map changed for good: start again from the file
            bench_load_map("burbs");
        bench_reset_queue();
        bench_reset_falling();
        state.ResumeTiming();
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
    bench_cores(state);
    map_remesh_hook = nullptr;
    map_falling_hook = nullptr;
}
BENCHMARK(BM_MapRemovalInTerrain)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// A cube of side n (n^3 blocks) on a 20-block pillar in an empty map; each iteration cuts the
// pillar's top, so that the cube leaves the map (re-meshing queued, the client's falling slot
// filled), and builds it again untimed.
void BM_MapDetachStructure(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    map_init();
    std::fill_n(map_colors, static_cast<size_t>(map_size_x) * map_size_y * map_size_z, MAP_AIR);
    std::fill_n(map_colors, static_cast<size_t>(map_size_x) * map_size_z, 0x00204020u);
    map_remesh_hook = chunk_queue_block;
    map_falling_init();
    sound_enabled = 0;
    const int cx = 256, cz = 256, base = 21;
    auto build = [&] {
        for (int y = 1; y < base; y++)
            map_colors[map_index(cx, y, cz)] = 0x00808080u;
        for (int y = base; y < base + n && y < map_size_y; y++)
            for (int z = cz - n / 2; z < cz - n / 2 + n; z++)
                for (int x = cx - n / 2; x < cx - n / 2 + n; x++)
                    map_colors[map_index(x, y, z)] = 0x00406080u;
    };
    int removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        build();
        bench_reset_queue();
        bench_reset_falling();
        state.ResumeTiming();
        map_set(cx, base - 1, cz, MAP_AIR);
        removed = map_update_physics(cx, base - 1, cz);
    }
    state.counters["blocks"] = removed;
    bench_cores(state);
    map_remesh_hook = nullptr;
    map_falling_hook = nullptr;
}
// 16^3 = 4,096 blocks; 48 x 48 cut to the 43 layers above the pillar: 99,072 blocks.
BENCHMARK(BM_MapDetachStructure)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapDetachStructure)->Arg(48)->Unit(benchmark::kMillisecond);

}  // namespace
