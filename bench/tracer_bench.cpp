// 1,280 live tracers (the whole pool) from 32 shooters stepped through a generated map, one
// frame of 1/60 s per iteration; tracers stopped by a block or aged out are replaced outside the timing, so the
// pool stays full.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "map.h"
#include "mapgen.h"
#include "player.h"
#include "sound.h"
#include "tracer.h"
#include "weapon.h"
#include "bench_support.h"
#include "window.h"

namespace {

double bench_tracer_now = 100.0;
float bench_tracer_clock() {
    return static_cast<float>(bench_tracer_now);
}

// 32 shooters spread over the map at the height players stand at; every free slot gets a shot
// from one of them in a random direction.
const int BENCH_SHOOTERS = 32;
float bench_shooters[BENCH_SHOOTERS][3];

void bench_tracer_shooters() {
    for (auto& s : bench_shooters) {
        s[0] = 64.0f + static_cast<float>(rand() % 384);
        s[1] = 36.0f + static_cast<float>(rand() % 12);
        s[2] = 64.0f + static_cast<float>(rand() % 384);
    }
}

void bench_tracer_refill() {
    for (Tracer& t : tracer_table) {
        if (t.used)
            continue;
        const float* s = bench_shooters[rand() % BENCH_SHOOTERS];
        float yaw = static_cast<float>(rand()) / RAND_MAX * 6.283f;
        float dip = (static_cast<float>(rand()) / RAND_MAX - 0.5f) * 0.4f;
        tracer_spawn(rand() % WEAPON_COUNT, s[0], s[1], s[2], cosf(yaw) * 8.0f, dip * 8.0f, sinf(yaw) * 8.0f);
    }
}

void BM_TracerStepAll(benchmark::State& state) {
    map_init();
    mapgen_generate(1, nullptr);
    sound_enabled = 0;
    window_clock = bench_tracer_clock;
    tracer_init();
    srand(1);
    bench_tracer_shooters();
    long stopped = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench_tracer_refill();
        state.ResumeTiming();
        bench_tracer_now += 1.0 / 60.0;
        tracer_step_all(1.0f / 60.0f);
        state.PauseTiming();
        stopped += TRACER_SLOTS - tracer_count();
        state.ResumeTiming();
    }
    state.counters["tracers"] = TRACER_SLOTS;
    state.counters["freed_per_frame"] = static_cast<double>(stopped) / state.iterations();
    bench_cores(state);
}

}  // namespace

BENCHMARK(BM_TracerStepAll)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
