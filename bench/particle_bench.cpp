// A full particle pool: 8,192 particles flying and landing on real terrain, updated and
// written into the draw batch once per frame.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "map.h"
#include "particle.h"

namespace {

// Argument 1: update and batch, as every frame does; 0: the update alone.
void BM_ParticleUpdateAndBatch8192(benchmark::State& state) {
    const bool batch = state.range(0) != 0;
    if (!bench_load_map("burbs")) {
        state.SkipWithError("burbs.vxl missing");
        return;
    }
    const float now = 100.0f;  // a fixed clock: nothing shrinks away during the run
    auto fill = [] {
        particle_init();
        for (int k = 0; k < 128; k++)  // 128 explosions of 64 over the town
            particle_spawn(0x00505050u, 64.0f + 3.0f * k, 40.0f, 64.0f + 3.0f * k, 20.0f, 1.5f, 64, 0.1f, 0.5f);
    };
    fill();
    int frames = 0, vertices = 0;
    for (auto _ : state) {
        particle_update_at(now, 1.0f / 60.0f);
        if (batch)
            vertices = particle_fill_batch(now);
        benchmark::DoNotOptimize(vertices);
        if (++frames % 120 == 0) {  // two seconds of frames: a fresh set of bursts
            state.PauseTiming();
            fill();
            state.ResumeTiming();
        }
    }
    state.counters["particles"] = particle_count();
    bench_cores(state);
}
BENCHMARK(BM_ParticleUpdateAndBatch8192)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
