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
#include <ctime>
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
    view_eye[0] = 256.0f;
    view_eye[2] = 256.0f;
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
void bench_world_frame(int draw) {
    glClearColor(fog_color[0], fog_color[1], fog_color[2], fog_color[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    matrix_send_modelview();
    fog_enable();
    glShadeModel(GL_FLAT);
    if (draw)
        chunk_draw_visible();
    fog_disable();
    glFinish();
}

// Meshes the map and sets the default view; the quads of the chunks within it, and in
// bench_culled_quads those of the pieces the culling draws.
double bench_culled_quads = 0;
double bench_world_setup(int greedy) {
    bench_culled_quads = 0;
    settings.greedy_meshing = greedy;
    bench_pool_run();
    bench_view_from_centre();
    static chunk_draw_entry entries[CHUNK_DRAW_MAX];
    static uint64_t masks[CHUNK_DRAW_MAX];
    int visible = chunk_collect_visible(entries, camera_pos[0], camera_pos[2], settings.render_distance);
    chunk_visible_pieces(entries, visible, camera_pos, masks);
    double quads = 0;
    for (int k = 0; k < visible; k++) {
        int cx = ((entries[k].cx % 32) + 32) % 32, cz = ((entries[k].cz % 32) + 32) % 32;
        const chunk* c = &chunk_table[cx + 32 * cz];
        quads += c->mesh.count / 4;
        for (int g = 0; g < MESH_GROUPS; g++)
            if ((masks[k] >> g) & 1)
                bench_culled_quads += (c->mesh.group_first[g + 1] - c->mesh.group_first[g]) / 4;
    }
    return quads;
}

const char* const BENCH_DRAW_MODES[] = {" nothing drawn", " all directions", ""};

// Arguments: map, greedy, 0 draws no chunks (the floor of clearing and finishing a frame),
// 1 every face direction of every chunk, 2 only the directions that can face the eye.
void BM_ChunkDrawFrame(benchmark::State& state) {
    const char* name = BENCH_MAPS[state.range(0)];
    if (!bench_gl() || !bench_use_map(name)) {
        state.SkipWithError("no display or map");
        return;
    }
    double quads = bench_world_setup(static_cast<int>(state.range(1)));
    chunk_cull_pieces = state.range(2) == 2;
    for (auto _ : state)
        bench_world_frame(state.range(2) != 0);
    chunk_cull_pieces = 1;
    state.SetLabel(std::string(name) + (state.range(1) ? " greedy" : " naive") + BENCH_DRAW_MODES[state.range(2)]);
    state.counters["quads_in_view"] = quads;
    state.counters["quads_drawn"] = bench_culled_quads;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    bench_cores(state);
    settings.greedy_meshing = 0;
}
BENCHMARK(BM_ChunkDrawFrame)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {1, 2}})
    ->Args({0, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(3);

// Choosing what to draw at the default view: the chunk copies in view and their pieces that
// can show (no GL calls).
void BM_ChunkVisiblePieces(benchmark::State& state) {
    const char* name = BENCH_MAPS[state.range(0)];
    if (!bench_gl() || !bench_use_map(name)) {
        state.SkipWithError("no display or map");
        return;
    }
    bench_world_setup(1);
    static chunk_draw_entry entries[CHUNK_DRAW_MAX];
    static uint64_t masks[CHUNK_DRAW_MAX];
    for (auto _ : state) {
        int n = chunk_collect_visible(entries, camera_pos[0], camera_pos[2], settings.render_distance);
        chunk_visible_pieces(entries, n, camera_pos, masks);
        benchmark::DoNotOptimize(masks[0]);
    }
    state.SetLabel(name);
    state.counters["quads_drawn"] = bench_culled_quads;
    settings.greedy_meshing = 0;
}
BENCHMARK(BM_ChunkVisiblePieces)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// Processor time of the calling thread, ms: unlike the clock, it hardly moves with the load
// of the machine. The software renderer vertex-processes and bins on this thread.
double bench_thread_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Both drawing modes in one run, frame by frame in turn, so that the ratio is not swayed by
// what else the machine does: the frame of the pieces that can show over the frame of every
// quad of the chunks in view, by the clock and by the main thread's processor time.
void BM_ChunkDrawCulledVsAll(benchmark::State& state) {
    const char* name = BENCH_MAPS[state.range(0)];
    if (!bench_gl() || !bench_use_map(name)) {
        state.SkipWithError("no display or map");
        return;
    }
    double quads = bench_world_setup(1);
    double ms[2] = {0, 0}, cpu[2] = {0, 0};
    for (auto _ : state) {
        double pair_ms = 0;
        for (int culled = 0; culled < 2; culled++) {
            chunk_cull_pieces = culled;
            double c0 = bench_thread_ms();
            auto t0 = std::chrono::steady_clock::now();
            bench_world_frame(1);
            double frame = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            cpu[culled] += bench_thread_ms() - c0;
            ms[culled] += frame;
            pair_ms += frame;
        }
        state.SetIterationTime(pair_ms / 1000.0);
    }
    chunk_cull_pieces = 1;
    double n = static_cast<double>(state.iterations());
    state.SetLabel(std::string(name) + " greedy");
    state.counters["all_ms"] = ms[0] / n;
    state.counters["culled_ms"] = ms[1] / n;
    state.counters["culled_over_all"] = ms[1] / ms[0];
    state.counters["culled_fps"] = 1000.0 * n / ms[1];
    state.counters["all_main_cpu_ms"] = cpu[0] / n;
    state.counters["culled_main_cpu_ms"] = cpu[1] / n;
    state.counters["cpu_culled_over_all"] = cpu[1] / cpu[0];
    state.counters["quads_in_view"] = quads;
    state.counters["quads_drawn"] = bench_culled_quads;
    bench_cores(state);
    settings.greedy_meshing = 0;
}
BENCHMARK(BM_ChunkDrawCulledVsAll)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);


// How close the culling comes to drawing only what shows: after a full frame, each piece in
// view is drawn once more without writing, counting the samples that pass the depth test
// (GPU queries, for this measurement only). The quads of the pieces with a sample, those the
// culling draws, and the pieces it left out that had one (always 0: it changes no pixel).
void BM_ChunkHiddenPieces(benchmark::State& state) {
    const char* name = BENCH_MAPS[state.range(0)];
    if (!bench_gl() || !bench_use_map(name)) {
        state.SkipWithError("no display or map");
        return;
    }
    double in_view = bench_world_setup(1);
    static chunk_draw_entry entries[CHUNK_DRAW_MAX];
    static uint64_t masks[CHUNK_DRAW_MAX];
    int n = chunk_collect_visible(entries, camera_pos[0], camera_pos[2], settings.render_distance);
    chunk_visible_pieces(entries, n, camera_pos, masks);
    std::vector<GLuint> queries(static_cast<size_t>(n) * MESH_GROUPS);
    glGenQueries(static_cast<GLsizei>(queries.size()), queries.data());
    double seen = 0, drawn = 0, wrong = 0;
    for (auto _ : state) {
        bench_world_frame(1);
        glDepthMask(GL_FALSE);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        for (int k = 0; k < n; k++) {
            int cx = entries[k].cx, cz = entries[k].cz;
            const chunk* c = &chunk_table[((cx % 32 + 32) % 32) + 32 * ((cz % 32 + 32) % 32)];
            matrix_stack_push();
            matrix_translate_by(512.0f * (cx < 0 ? -1 : cx >= 32), 0, 512.0f * (cz < 0 ? -1 : cz >= 32));
            matrix_send_modelview();
            for (int g = 0; g < MESH_GROUPS; g++) {
                glBeginQuery(GL_SAMPLES_PASSED, queries[MESH_GROUPS * k + g]);
                mesh_draw_groups(&c->mesh, c->format, 1ull << g);
                glEndQuery(GL_SAMPLES_PASSED);
            }
            matrix_stack_pop();
        }
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        seen = drawn = wrong = 0;
        for (int k = 0; k < n; k++) {
            int cx = entries[k].cx, cz = entries[k].cz;
            const chunk* c = &chunk_table[((cx % 32 + 32) % 32) + 32 * ((cz % 32 + 32) % 32)];
            for (int g = 0; g < MESH_GROUPS; g++) {
                GLuint samples = 0;
                glGetQueryObjectuiv(queries[MESH_GROUPS * k + g], GL_QUERY_RESULT, &samples);
                double quads = (c->mesh.group_first[g + 1] - c->mesh.group_first[g]) / 4;
                bool kept = (masks[k] >> g) & 1;
                seen += samples ? quads : 0;
                drawn += kept ? quads : 0;
                wrong += samples && !kept;
            }
        }
    }
    glDeleteQueries(static_cast<GLsizei>(queries.size()), queries.data());
    state.SetLabel(std::string(name) + " greedy");
    state.counters["quads_in_view"] = in_view;
    state.counters["quads_seen"] = seen;
    state.counters["quads_drawn"] = drawn;
    state.counters["pieces_seen_but_left_out"] = wrong;
    settings.greedy_meshing = 0;
}
BENCHMARK(BM_ChunkHiddenPieces)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
