// What several benchmarks share: the machine's core count and a GL context with the world set up.
#pragma once

#include <benchmark/benchmark.h>

// Records the processor count beside a result.
void bench_cores(benchmark::State& state);
// An 800 x 600 window with the start-up GL state, the fog and overview textures and the chunk
// workers; false without a display.
bool bench_gl();
// The camera at (x, y, z) looking at (tx, ty, tz), 70 degrees of view at 800 x 600: matrices
// sent and the frustum updated.
void bench_view(float x, float y, float z, float tx, float ty, float tz);
// Decodes a map of ../shared/maps (by name without ".vxl") into the store as a fresh client
// would; false when the file is missing.
bool bench_load_map(const char* name);

// The two real maps and a generated one (seed 1, through the encoder and decoder).
extern const char* const BENCH_MAPS[];
static const int BENCH_MAP_COUNT = 3;
// Loads one of BENCH_MAPS into the store unless it is there already.
bool bench_use_map(const char* name);
// From chunk_rebuild_all to the last upload, pumping as fast as the main thread can; ms.
double bench_pool_run();
// Eye two blocks above the ground in the map's middle, looking level toward +x, with the
// matrices sent and the frustum updated.
void bench_view_from_centre();

// An off-screen frame of w x h pixels, bound for drawing: RGBA8 colour and, when asked, a 24-bit
// depth buffer as the game's window has.
struct bench_frame {
    unsigned fbo, color, depth;
};
bench_frame bench_frame_create(int w, int h, bool with_depth);
// Unbinds and deletes it.
void bench_frame_destroy(bench_frame* frame);
