// A map download from the real server on loopback, driven the way the frame loop drives it:
// every round services the connection, pumps the chunk workers and draws the world. Times
// from the start of the connect to the end of its probation second, to the game state with
// the map decoded, to the world within 64 blocks drawn and to all 1,024 chunks drawn; the
// longest gap between two frames from the start until both are done (the disconnect after
// it included), and the bytes that crossed the wire. Each map is joined straight, through the
// server list's join, and straight with the map in the cache. Needs a display.
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <libdeflate.h>
#include <unistd.h>

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "camera.h"
#include "chat.h"
#include "chunk.h"
#include "config.h"
#include "gl.h"
#include "harness.h"
#include "hud.h"
#include "hud_menus.h"
#include "matrix.h"
#include "file.h"
#include "network.h"

namespace {

using bench_clock = std::chrono::steady_clock;

double bench_ms_since(bench_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(bench_clock::now() - t0).count();
}

// The maps served: a generated one and the two real maps.
const char* const BENCH_SERVED[] = {"generated seed 1", "normandie.vxl", "burbs.vxl"};

// 1 when every chunk whose centre lies within the distance of (x, z) has its mesh uploaded.
bool bench_chunks_drawn_within(float x, float z, float distance) {
    for (int i = 0; i < CHUNK_COUNT; i++) {
        float dx = CHUNK_SIZE * (i % CHUNK_GRID) + 8.0f - x, dz = CHUNK_SIZE * (i / CHUNK_GRID) + 8.0f - z;
        if (dx * dx + dz * dz > distance * distance)
            continue;
        if (!chunk_table[i].created || chunk_queued[i] || chunk_meshing[i])
            return false;
    }
    return true;
}

// One round of the frame loop: the world from the map's centre, looking along +x.
void bench_frame() {
    network_update();
    chunk_update_all();
    bench_view(256, 50, 256, 257, 45, 256);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!network_map_loading) {
        fog_enable();
        chunk_draw_visible();
        fog_disable();
    }
    glFinish();
}

// Ends the connection and waits for the close; the longest the disconnect call took, in ms.
double bench_disconnect() {
    auto d0 = bench_clock::now();
    network_disconnect();
    double took = bench_ms_since(d0);
    while (network_update() && bench_ms_since(d0) < 3500.0 && network_connect_phase) {
    }
    return took;
}

// How the connect begins: straight to the address (the command line), through the server
// list's join, or straight with the map already in the cache.
enum { BENCH_DIRECT = 0, BENCH_BROWSER = 1, BENCH_CACHED = 2 };
const char* const BENCH_JOIN[] = {"direct", "from the server list", "cached"};

// Times of one connect and download, in ms from its start.
struct bench_download_times {
    double connect = 0, state = 0, near = 0, all = 0, total = 0, longest_gap = 0;
};

// Connects to the server on the port and runs frames until connected and all chunks are
// drawn; 0 when the connection failed.
bool bench_download(int port, int join, bench_download_times* t) {
    auto t0 = bench_clock::now();
    auto last = t0;
    if (join == BENCH_BROWSER) {
        char address[64];
        snprintf(address, sizeof address, "tbk://127.0.0.1:%d", port);
        serverlist_join(address);
    } else if (!network_connect_begin("127.0.0.1", port)) {
        return false;
    }
    for (;;) {
        auto now = bench_clock::now();
        t->longest_gap = std::max(t->longest_gap, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        if (network_connect_result() == 0)
            return false;
        if (!t->connect && network_connect_result() == 1)
            t->connect = bench_ms_since(t0);
        if (!t->state && network_map_size && !network_map_loading)
            t->state = bench_ms_since(t0);
        if (t->state && !t->near && bench_chunks_drawn_within(256.0f, 256.0f, 64.0f))
            t->near = bench_ms_since(t0);
        if (t->state && !t->all && !chunk_meshing_pending())
            t->all = bench_ms_since(t0);
        if (t->all && t->connect)
            break;
        bench_frame();
    }
    t->total = bench_ms_since(t0);
    return network_connect_result() == 1;
}

// Arguments: the map served (BENCH_SERVED) and the join (BENCH_JOIN).
void BM_NetworkMapDownload(benchmark::State& state) {
    if (!bench_gl()) {
        state.SkipWithError("no display");
        return;
    }
    E2eProcess server;
    const std::string marker = "listening on 127.0.0.1 port ";
    std::vector<std::string> args = {"--port", "0", "--seed", "1"};
    if (state.range(0) > 0)
        args = {"--port", "0", "--map", std::string(MH_MAPS_DIR) + "/" + BENCH_SERVED[state.range(0)]};
    if (!server.start(std::string(MH_BINARY_DIR) + "/server/mortarhold-server", args, "") ||
        !server.wait_stderr_contains(marker, 30.0)) {
        state.SkipWithError("the server did not start");
        return;
    }
    std::string log = server.stderr_text();
    int port = atoi(log.c_str() + log.find(marker) + marker.size());
    int join = static_cast<int>(state.range(1));
    network_init();
    hud_current = &hud_ingame;
    settings.greedy_meshing = 1;
    std::string previous = std::filesystem::current_path();
    std::string dir = e2e_temp_dir();
    std::filesystem::current_path(dir);
    std::filesystem::create_directory("cache");
    bench_download_times sum, warm;
    double wire = 0, map = 0, gap = 0;
    // The cached runs find the map that a first download left in the cache.
    if (join == BENCH_CACHED && bench_download(port, BENCH_DIRECT, &warm))
        bench_disconnect();
    for (auto _ : state) {
        if (join != BENCH_CACHED) {
            std::filesystem::remove_all("cache");  // every download starts without a cached copy
            std::filesystem::create_directory("cache");
        }
        network_map_size = 0;
        enet_uint32 received_before = network_client->totalReceivedData;
        bench_download_times t;
        if (!bench_download(port, join, &t)) {
            state.SkipWithError((std::string("the connection failed: ") + hud_flash_text).c_str());
            break;
        }
        state.SetIterationTime(t.total / 1000.0);
        sum.connect += t.connect;
        sum.state += t.state;
        sum.near += t.near;
        sum.all += t.all;
        sum.total += t.total;
        gap = std::max(gap, t.longest_gap);
        wire += network_client->totalReceivedData - received_before;
        map += network_map_received;
        gap = std::max(gap, bench_disconnect());
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    double n = static_cast<double>(state.iterations());
    state.SetLabel(std::string(BENCH_SERVED[state.range(0)]) + ", " + BENCH_JOIN[join]);
    state.counters["connected_ms"] = sum.connect / n;
    state.counters["to_state_ms"] = sum.state / n;
    state.counters["to_64_blocks_drawn_ms"] = sum.near / n;
    state.counters["to_1024_chunks_drawn_ms"] = sum.all / n;
    state.counters["to_in_game_ms"] = sum.total / n;
    state.counters["longest_frame_gap_ms"] = gap;
    state.counters["map_bytes"] = map / n;
    state.counters["wire_bytes"] = wire / n;
    bench_cores(state);
    settings.greedy_meshing = 0;
}
BENCHMARK(BM_NetworkMapDownload)
    ->ArgsProduct({{0, 1, 2}, {BENCH_DIRECT, BENCH_BROWSER, BENCH_CACHED}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The decode thread's inflate of a download: the real maps compressed at the server's level 6,
// and the hostile server's zlib bomb (120 MiB of zeros, beyond the cap of the largest map).
// CPU time per stream and the decompression passes it took.
void BM_NetworkInflate(benchmark::State& state) {
    std::vector<uint8_t> raw;
    if (state.range(0) < 2) {
        std::string path = std::string(MH_MAPS_DIR) + (state.range(0) == 0 ? "/normandie.vxl" : "/burbs.vxl");
        size_t size = 0;
        unsigned char* data = file_load(path.c_str(), &size);
        if (!data) {
            state.SkipWithError("no real map");
            return;
        }
        raw.assign(data, data + size);
        free(data);
    } else {
        raw.assign(120u << 20, 0);
    }
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> packed(libdeflate_zlib_compress_bound(c, raw.size()));
    packed.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), packed.data(), packed.size()));
    libdeflate_free_compressor(c);
    int attempts = 0;
    for (auto _ : state) {
        size_t length = 0;
        network_inflate_free(network_inflate(packed.data(), packed.size(), &length, &attempts), length);
    }
    state.SetLabel(state.range(0) == 0 ? "normandie.vxl" : state.range(0) == 1 ? "burbs.vxl" : "bomb");
    state.counters["stream_bytes"] = static_cast<double>(packed.size());
    state.counters["passes"] = attempts;
}
BENCHMARK(BM_NetworkInflate)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
