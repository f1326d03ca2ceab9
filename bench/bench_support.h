// What several benchmarks share: the machine's core count and a GL context with the world set up.
#pragma once

#include <benchmark/benchmark.h>

// Records the processor count beside a result.
void bench_cores(benchmark::State& state);
// An 800 x 600 window with the start-up GL state, the fog and overview textures and the chunk
// workers; false without a display.
bool bench_gl();
// Decodes a map of ../shared/maps (by name without ".vxl") into the store as a fresh client
// would; false when the file is missing.
bool bench_load_map(const char* name);
