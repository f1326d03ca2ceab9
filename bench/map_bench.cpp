// Map decoding and encoding speed. Each decode is set beside a plain 64 MiB memset of the
// store measured in the same run (the counter memset_ratio = decode time / memset time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "file.h"
#include "map.h"
#include "mapgen.h"
#include "rand15.h"

// Measures decoding, encoding and generating maps, all on the one global map store that map_colors
// points at. Each named input is built or read on first request and kept as file bytes, which the
// load cases decode repeatedly and the encode cases decode once to fill the store. Because every
// case overwrites that store, none may rely on what an earlier one left there.
static const size_t MAP_BENCH_STORE_BYTES = static_cast<size_t>(map_size_x) * map_size_y * map_size_z * 4;

// The input maps by name: "generated" (seed 1) or a real map file, each read once.
static const std::vector<uint8_t>& map_bench_input(const std::string& name) {
    // References into a std::map survive later insertions, so a caller's input stays valid while
    // other names are added.
    static std::map<std::string, std::vector<uint8_t>> inputs;
    auto found = inputs.find(name);
    if (found != inputs.end())
        return found->second;
    map_init();
    std::vector<uint8_t> bytes;
    if (name == "generated") {
        // Generation goes through the live map store, so a first request for this name replaces
        // the current map.
        mapgen_generate(1, nullptr);
        bytes = map_vxl_encode();
    } else {
        size_t size = 0;
        unsigned char* data = file_load((std::string(MH_MAPS_DIR) + "/" + name + ".vxl").c_str(), &size);
        bytes.assign(data, data + size);
        free(data);
    }
    return inputs[name] = std::move(bytes);
}

// Seconds per plain memset of the whole store, best of a few.
static double map_bench_memset_seconds() {
    // The minimum of five runs discards passes slowed by page faults or other processes; the start
    // value only has to exceed any real time.
    double best = 1e9;
    for (int i = 0; i < 5; i++) {
        auto start = std::chrono::steady_clock::now();
        memset(map_colors, i, MAP_BENCH_STORE_BYTES);
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

static void BM_MapVxlLoad(benchmark::State& state, const char* name) {
    const std::vector<uint8_t>& data = map_bench_input(name);
    double memset_seconds = map_bench_memset_seconds();
    double total = 0.0;
    for (auto _ : state) {
        // Restarts the random sequence so that each decode begins from the same state; it stays
        // outside the manually timed span.
        rand15_reset();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(map_vxl_load(data.data(), data.size()));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["memset_ms"] = memset_seconds * 1e3;
    // Mean decode time over the best memset time: 10 decodes totalling 0.5 s against a 0.01 s
    // memset give 5.
    state.counters["memset_ratio"] = total / state.iterations() / memset_seconds;
}
BENCHMARK_CAPTURE(BM_MapVxlLoad, generated, "generated")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MapVxlLoad, normandie, "normandie")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MapVxlLoad, burbs, "burbs")->Unit(benchmark::kMillisecond);

static void BM_MapMemset64MiB(benchmark::State& state) {
    map_init();
    int value = 0;
    for (auto _ : state) {
        memset(map_colors, value++, MAP_BENCH_STORE_BYTES);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MAP_BENCH_STORE_BYTES));
}
BENCHMARK(BM_MapMemset64MiB)->Unit(benchmark::kMillisecond);

static void BM_MapVxlEncode(benchmark::State& state, const char* name) {
    const std::vector<uint8_t>& data = map_bench_input(name);
    rand15_reset();
    // Needed even when the input was already cached, since the memset case may have overwritten
    // the store in between.
    map_vxl_load(data.data(), data.size());
    size_t size = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out = map_vxl_encode();
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["file_bytes"] = static_cast<double>(size);
    state.counters["input_bytes"] = static_cast<double>(data.size());
}
BENCHMARK_CAPTURE(BM_MapVxlEncode, generated, "generated")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MapVxlEncode, normandie, "normandie")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MapVxlEncode, burbs, "burbs")->Unit(benchmark::kMillisecond);

static void BM_MapgenGenerate(benchmark::State& state) {
    map_init();
    // Successive iterations generate different maps, so the result averages over seeds 1, 2, 3 and
    // so on.
    uint32_t seed = 1;
    for (auto _ : state)
        mapgen_generate(seed++, nullptr);
}
BENCHMARK(BM_MapgenGenerate)->Unit(benchmark::kMillisecond);
