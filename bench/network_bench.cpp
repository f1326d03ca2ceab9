// A map download from the real server on loopback: time from the connect to the game state
// and to the last chunk uploaded, and the bytes that crossed the wire. Needs a display.
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_support.h"
#include "chunk.h"
#include "harness.h"
#include "hud.h"
#include "network.h"

namespace {

double bench_ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_NetworkMapDownload(benchmark::State& state) {
    if (!bench_gl()) {
        state.SkipWithError("no display");
        return;
    }
    E2eProcess server;
    const std::string marker = "listening on 127.0.0.1 port ";
    if (!server.start(std::string(MH_BINARY_DIR) + "/server/mortarhold-server", {"--port", "0", "--seed", "1"}, "") ||
        !server.wait_stderr_contains(marker, 30.0)) {
        state.SkipWithError("the server did not start");
        return;
    }
    std::string log = server.stderr_text();
    int port = atoi(log.c_str() + log.find(marker) + marker.size());
    network_init();
    hud_current = &hud_ingame;
    std::string previous = std::filesystem::current_path();
    std::string dir = e2e_temp_dir();
    std::filesystem::current_path(dir);
    double state_ms = 0, upload_ms = 0, wire = 0, map = 0;
    for (auto _ : state) {
        std::filesystem::remove_all("cache");  // every download starts without a cached copy
        std::filesystem::create_directory("cache");
        network_map_size = 0;
        enet_uint32 received_before = network_client->totalReceivedData;
        auto t0 = std::chrono::steady_clock::now();
        if (!network_connect("127.0.0.1", port)) {
            state.SkipWithError("no connection");
            break;
        }
        while (network_map_size == 0 || network_map_loading) {
            network_update();
            chunk_update_all();
        }
        double t_state = bench_ms_since(t0);
        while (chunk_meshing_pending()) {
            network_update();
            chunk_update_all();
            std::this_thread::yield();
        }
        state.SetIterationTime(bench_ms_since(t0) / 1000.0);
        state_ms += t_state;
        upload_ms += bench_ms_since(t0);
        wire += network_client->totalReceivedData - received_before;
        map += network_map_received;
        network_disconnect();
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    double n = static_cast<double>(state.iterations());
    state.counters["to_state_ms"] = state_ms / n;
    state.counters["to_last_upload_ms"] = upload_ms / n;
    state.counters["map_bytes"] = map / n;
    state.counters["wire_bytes"] = wire / n;
    bench_cores(state);
}
BENCHMARK(BM_NetworkMapDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
