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

namespace {

// The two real maps and a generated one (seed 1, through the encoder and decoder).
const char* const BENCH_MAPS[] = {"normandie.vxl", "burbs.vxl", "generated seed 1"};
const int BENCH_MAP_COUNT = 3;
const char* bench_loaded = nullptr;

// Loads the named map into the store unless it is there already.
bool bench_load_map(const char* name) {
    map_init();
    if (bench_loaded == name)
        return true;
    if (name == BENCH_MAPS[2]) {
        mapgen_generate(1, nullptr);
        std::vector<uint8_t> data = map_vxl_encode();
        bench_loaded = map_vxl_load(data.data(), data.size()) ? name : nullptr;
        return bench_loaded != nullptr;
    }
    std::string path = std::string(MH_MAPS_DIR) + "/" + name;
    size_t size = 0;
    unsigned char* data = file_load(path.c_str(), &size);
    if (!data)
        return false;
    int ok = map_vxl_load(data, size);
    free(data);
    bench_loaded = ok ? name : nullptr;
    return ok;
}

void bench_cores(benchmark::State& state) {
    state.counters["cores"] = window_cpu_count();
}

chunk_worker* bench_worker() {
    static chunk_worker* worker = chunk_worker_create();
    return worker;
}

void bench_mesh(benchmark::State& state, int greedy) {
    const char* name = BENCH_MAPS[state.range(0)];
    if (!bench_load_map(name)) {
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

// An 800 x 600 window with the start-up GL state, the fog texture and the overview texture.
bool bench_gl() {
    static int ready = -1;
    if (ready >= 0)
        return ready;
    ready = 0;
    if (!getenv("DISPLAY") || !glfwInit())
        return false;
    GLFWwindow* window = glfwCreateWindow(800, 600, "mh_bench", nullptr, nullptr);
    if (!window)
        return false;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);
    glewInit();
    window_record.impl = window;
    settings.xres = 800;
    settings.yres = 600;
    settings.render_distance = 128.0f;
    glViewport(0, 0, 800, 600);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    gl_init();
    map_init();
    static std::vector<uint32_t> fog(512 * 512);
    fog_texture_fill(fog.data());
    texture_create(&texture_fog, 512, 512, reinterpret_cast<uint8_t*>(fog.data()));
    texture_create(&texture_minimap, 512, 512, map_minimap);
    chunk_init();
    ready = 1;
    return true;
}

// From chunk_rebuild_all to the last upload, pumping as fast as the main thread can
// (yielding between pumps so that it does not hold the workers' mutexes all the time).
double bench_pool_run() {
    auto t0 = std::chrono::steady_clock::now();
    chunk_rebuild_all();
    while (chunk_meshing_pending()) {
        chunk_update_all();
        std::this_thread::yield();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

const int bench_started = chunk_workers_for_cpus(window_cpu_count());

// Arguments: map, greedy, workers used (at most the pool's size for this machine).
void BM_ChunkPool(benchmark::State& state) {
    const char* name = BENCH_MAPS[state.range(0)];
    if (!bench_gl() || !bench_load_map(name)) {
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

void bench_view_from_centre() {
    // Eye two blocks above the ground in the map's middle, looking level toward +x.
    int ground = 63;
    while (ground > 0 && map_isair(256, ground, 256))
        ground--;
    float x = 256.5f, y = ground + 2.5f, z = 256.5f;
    camera_pos[0] = x;
    camera_pos[1] = y;
    camera_pos[2] = z;
    matrix_use(projection_matrix);
    matrix_set_identity();
    matrix_apply_perspective(70.0f, 800.0f / 600.0f, 0.1f, settings.render_distance + 64 + 128);
    matrix_send_projection();
    matrix_use(view_matrix);
    matrix_set_identity();
    matrix_apply_look_at(x, y, z, x + 1, y, z, 0, 1, 0);
    matrix_use(model_matrix);
    matrix_set_identity();
    matrix_send_modelview();
    frustum_update();
}

// One world frame: clear, fog, the chunks, finished on the GPU side before the clock stops.
void BM_ChunkDrawFrame(benchmark::State& state) {
    const char* name = BENCH_MAPS[state.range(0)];
    if (!bench_gl() || !bench_load_map(name)) {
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
