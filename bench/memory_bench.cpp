// Resident memory of the real client in a game on a real map served by the companion server:
// the peak (VmHWM) once the map is meshed, and where the resident pages lie (the heap, other
// anonymous memory, the GL driver's and the other libraries' code), read from /proc. Starts
// an X server of its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench_support.h"
#include "harness.h"

namespace {

// A "Name:  N kB" line of /proc/<pid>/status in MB.
double bench_status_mb(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::stod(line.substr(name.size() + 1)) / 1024.0;
    return 0;
}

struct bench_resident {
    double heap = 0, anonymous = 0, driver = 0, libraries = 0, other = 0;  // MB
};

// Resident sizes of the mappings of /proc/<pid>/smaps by what they hold.
bench_resident bench_smaps(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    bench_resident r;
    std::string line, name;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "Rss:") {
            double kb = 0;
            fields >> kb;
            double mb = kb / 1024.0;
            if (name == "[heap]")
                r.heap += mb;
            else if (name.empty())
                r.anonymous += mb;
            else if (name.find("libLLVM") != std::string::npos || name.find("_dri.so") != std::string::npos)
                r.driver += mb;
            else if (name.find(".so") != std::string::npos)
                r.libraries += mb;
            else
                r.other += mb;
        } else if (first.find('-') != std::string::npos && first.back() != ':') {
            // A mapping's header: address range, permissions, offset, device, inode, name.
            std::string skip;
            name.clear();
            for (int i = 0; i < 4; i++)
                fields >> skip;
            std::getline(fields, name);
            name.erase(0, name.find_first_not_of(' '));
        }
    }
    return r;
}

// Argument: 1 greedy meshing (the default configuration), 0 naive.
void BM_ClientResidentMemory(benchmark::State& state) {
    E2eDisplay display(800, 600);
    E2eProcess server, client;
    const std::string marker = "listening on 127.0.0.1 port ";
    if (display.name.empty() ||
        !server.start(std::string(MH_BINARY_DIR) + "/server/mortarhold-server",
                      {"--port", "0", "--map", std::string(MH_MAPS_DIR) + "/burbs.vxl"}, "") ||
        !server.wait_stderr_contains(marker, 30.0)) {
        state.SkipWithError("no display or server");
        return;
    }
    std::string log = server.stderr_text();
    std::string port = std::to_string(atoi(log.c_str() + log.find(marker) + marker.size()));
    std::string dir = e2e_temp_dir();
    std::ofstream(dir + "/config.ini", std::ios::binary)
        << "[client]\r\nvsync = 60\r\nshow_news = 0\r\ngreedy_meshing = " << state.range(0) << "\r\n";
    if (!client.start(std::string(MH_BINARY_DIR) + "/mortarhold", {"-tbk://127.0.0.1:" + port}, display.name, {},
                      dir) ||
        !client.wait_stderr_contains("map data was", 30.0)) {
        state.SkipWithError("the client did not get the map");
        return;
    }
    for (auto _ : state) {
        // Meshing the whole map takes well under this on any machine it runs on.
        std::this_thread::sleep_for(std::chrono::seconds(5));
    }
    bench_resident r = bench_smaps(client.pid);
    state.counters["VmHWM_MB"] = bench_status_mb(client.pid, "VmHWM");
    state.counters["VmRSS_MB"] = bench_status_mb(client.pid, "VmRSS");
    state.counters["heap_MB"] = r.heap;
    state.counters["anonymous_MB"] = r.anonymous;
    state.counters["gl_driver_code_MB"] = r.driver;
    state.counters["other_libraries_MB"] = r.libraries;
    state.counters["other_files_MB"] = r.other;
    state.counters["threads"] = bench_status_mb(client.pid, "Threads") * 1024.0;
    state.SetLabel(state.range(0) ? "burbs.vxl greedy" : "burbs.vxl naive");
    bench_cores(state);
    client.kill_now();
}
BENCHMARK(BM_ClientResidentMemory)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
