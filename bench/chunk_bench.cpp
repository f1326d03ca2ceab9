// Chunk meshing on one thread, the whole map through the worker pool, and a world frame
// at 800 x 600 from the map centre, on the real maps. The pool and frame benchmarks need a
// display (run under xvfb-run); every result carries the machine's processor count.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "camera.h"
#include "chunk.h"
#include "config.h"
#include "file.h"
#include "gl.h"
#include "map.h"
#include "mapgen.h"
#include "matrix.h"
#include "texture.h"
#include "window.h"
#include "bench_support.h"

namespace {

chunk_worker* bench_worker() {
    static chunk_worker* worker = chunk_worker_create();
    return worker;
}

void bench_mesh(benchmark::State& state, int greedy) {
    const char* name = BENCH_MAPS[state.range(0)];
    if (!bench_use_map(name)) {
        state.SkipWithError("map missing");
        return;
    }
    state.SetLabel(name);
    chunk_worker* w = bench_worker();
    int i = 0;
    for (auto _ : state) {
        w->x0 = 16 * (i % 32);
        w->z0 = 16 * (i / 32);
        benchmark::DoNotOptimize(greedy ? chunk_generate_greedy(w) : chunk_generate_naive(w));
        i = (i + 1) % CHUNK_COUNT;
    }
    // Each chunk once more, timed alone: the median and worst chunk, and the map's quads.
    std::vector<double> micros;
    double quads = 0;
    for (int c = 0; c < CHUNK_COUNT; c++) {
        w->x0 = 16 * (c % 32);
        w->z0 = 16 * (c / 32);
        auto t0 = std::chrono::steady_clock::now();
        greedy ? chunk_generate_greedy(w) : chunk_generate_naive(w);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        quads += w->vertex_count / 4;
    }
    std::sort(micros.begin(), micros.end());
    state.counters["chunk_median_us"] = micros[CHUNK_COUNT / 2];
    state.counters["chunk_p90_us"] = micros[CHUNK_COUNT * 9 / 10];
    state.counters["chunk_max_us"] = micros.back();
    state.counters["map_quads"] = quads;
    bench_cores(state);
}

void BM_ChunkMeshNaive(benchmark::State& state) {
    bench_mesh(state, 0);
}
void BM_ChunkMeshGreedy(benchmark::State& state) {
    bench_mesh(state, 1);
}
BENCHMARK(BM_ChunkMeshNaive)->DenseRange(0, BENCH_MAP_COUNT - 1)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ChunkMeshGreedy)->DenseRange(0, BENCH_MAP_COUNT - 1)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// ------------------------------------------------------------ with a GL context

const int bench_started = chunk_workers_for_cpus(window_cpu_count());

// Arguments: map, greedy, workers used (at most the pool's size for this machine).
void BM_ChunkPool(benchmark::State& state) {
    const char* name = BENCH_MAPS[state.range(0)];
    if (!bench_gl() || !bench_use_map(name)) {
        state.SkipWithError("no display or map");
        return;
    }
    int started = chunk_worker_count;
    int used = std::min<int>(state.range(2), started);
    settings.greedy_meshing = static_cast<int>(state.range(1));
    camera_pos[0] = 256.0f;
    camera_pos[2] = 256.0f;
    chunk_worker_count = used;  // the others stay idle: they only get jobs from the pump
    double total = 0;
    for (auto _ : state) {
        double ms = bench_pool_run();
        state.SetIterationTime(ms / 1000.0);
        total += ms;
    }
    chunk_worker_count = started;
    state.SetLabel(std::string(name) + (state.range(1) ? " greedy" : " naive"));
    state.counters["workers"] = used;
    state.counters["ms_per_map"] = total / state.iterations();
    state.counters["chunks_per_worker_s"] = CHUNK_COUNT / (total / state.iterations() / 1000.0) / used;
    bench_cores(state);
    settings.greedy_meshing = 0;
}

void bench_pool_args(benchmark::internal::Benchmark* b) {
    for (int map = 0; map < BENCH_MAP_COUNT; map++)
        for (int greedy = 0; greedy < 2; greedy++) {
            for (int workers = 1; workers < bench_started; workers *= 2)
                b->Args({map, greedy, workers});
            b->Args({map, greedy, bench_started});
        }
}
BENCHMARK(BM_ChunkPool)->Apply(bench_pool_args)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One world frame: clear, fog, the chunks, finished on the GPU side before the clock stops.
void BM_ChunkDrawFrame(benchmark::State& state) {
    const char* name = BENCH_MAPS[state.range(0)];
    if (!bench_gl() || !bench_use_map(name)) {
        state.SkipWithError("no display or map");
        return;
    }
    settings.greedy_meshing = static_cast<int>(state.range(1));
    bench_pool_run();
    bench_view_from_centre();
    static chunk_draw_entry entries[CHUNK_DRAW_MAX];
    int visible = chunk_collect_visible(entries, camera_pos[0], camera_pos[2], settings.render_distance);
    double quads = 0;
    for (int k = 0; k < visible; k++) {
        int cx = ((entries[k].cx % 32) + 32) % 32, cz = ((entries[k].cz % 32) + 32) % 32;
        quads += chunk_table[cx + 32 * cz].mesh.count / 4;
    }
    for (auto _ : state) {
        glClearColor(fog_color[0], fog_color[1], fog_color[2], fog_color[3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        matrix_send_modelview();
        fog_enable();
        glShadeModel(GL_FLAT);
        if (state.range(2))
            chunk_draw_visible();
        fog_disable();
        glFinish();
    }
    state.SetLabel(std::string(name) + (state.range(1) ? " greedy" : " naive") +
                   (state.range(2) ? "" : " nothing drawn"));
    state.counters["chunks_drawn"] = visible;
    state.counters["quads_drawn"] = quads;
    bench_cores(state);
    settings.greedy_meshing = 0;
}
// The third argument 0 draws no chunks: the floor of clearing and finishing a frame.
BENCHMARK(BM_ChunkDrawFrame)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {1}})
    ->Args({0, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(3);

}  // namespace
