// Loops of the real client that must leave nothing behind. It joins the companion server and
// leaves it for the server list again and again (Escape, Y, the address typed, Enter), and on
// one connection to a scripted server it takes map after map (real and generated maps, with and
// without a CRC, downloaded and from the cache). Open descriptors, threads and resident memory
// are read from /proc after a warm-up and at the end, in the same state (in the game, the same
// map, drawn): none may stay behind. MH_RECONNECTS and MH_MAP_CHANGES set the counts (15 and 8;
// `make soak` runs 100 and 20).
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "peer.h"
#include "protocol.h"

namespace {

const std::string CLIENT = std::string(MH_BINARY_DIR) + "/mortarhold";
const std::string MAPGEN = std::string(MH_BINARY_DIR) + "/tools/mapgen/mapgen";
// Logged once every chunk of a new map is built: the kept mesh buffers have met the whole map.
const std::string MESHED = "Map meshed: ";

int env_count(const char* name, int fallback) {
    const char* v = getenv(name);
    return v && atoi(v) > 0 ? atoi(v) : fallback;
}

// Waits until done() holds, calling each() meanwhile (a scripted server to serve).
bool wait_for(const std::function<bool()>& done, double timeout, const std::function<void()>& each = nullptr) {
    double end = e2e_now() + timeout;
    while (!done()) {
        if (e2e_now() > end)
            return false;
        if (each)
            each();
        else
            e2e_sleep(0.02);
    }
    return true;
}

// A screenshot key answered: the client draws. each() runs while it waits.
bool screenshot_answered(const E2eProcess& client, const std::string& display, const std::string& window,
                         const std::function<void()>& each = nullptr) {
    const std::string saved = "Saved screenshot as screenshots/";
    int before = e2e_count(client.stderr_text(), saved);
    e2e_key(display, window, {"F5"});
    return wait_for([&] { return e2e_count(client.stderr_text(), saved) > before; }, 15.0, each);
}

// The same state for both readings: the last map meshed, a moment more, a frame drawn.
E2eProcStats settled_stats(E2eProcess& client, const std::string& display, const std::string& window,
                           const std::function<void()>& each = nullptr) {
    bool meshed = wait_for(
        [&] {
            std::string err = client.stderr_text();
            size_t at = err.rfind(MESHED);
            return at != std::string::npos && at > err.rfind("map data was");
        },
        60.0, each);
    EXPECT_TRUE(meshed) << client.stderr_text();
    double end = e2e_now() + 1.0;
    wait_for([&] { return e2e_now() > end; }, 2.0, each);
    EXPECT_TRUE(screenshot_answered(client, display, window, each)) << client.stderr_text();
    return e2e_proc_stats(client.pid);
}

// The memory limit (10 MB): the client holds one map store (64 MB) and the map's meshes in the
// GL driver, both replaced in place by the next map, and both readings are taken in the same
// state (the same map, meshed); between two such readings malloc's free lists and the
// driver's caches differ by a few MB. A leak of the smallest buffer a join or a map change
// allocates (the 1 MiB download buffer) per round passes it within the long runs, a leak of a
// decoded map (2.5 MB and more) within the short ones.
void expect_nothing_left(const E2eProcStats& before, const E2eProcStats& after) {
    ASSERT_GT(before.rss_kb, 0);
    ASSERT_GT(after.rss_kb, 0);
    EXPECT_LE(after.fds, before.fds) << "descriptors were left open";
    EXPECT_LE(after.threads, before.threads) << "threads were left running";
    EXPECT_LT(after.rss_kb - before.rss_kb, E2E_MEMORY_GROWTH_LIMIT_KB) << "resident memory grew";
}

// The server list hears LAN servers, so this test takes the LAN ports' lock.
TEST(ReconnectLoops, LanPortsTheClientJoinsAndLeavesTheServerWithoutLeaking) {
    const int rounds = env_count("MH_RECONNECTS", 15);
    const int warm_up = 3;
    ASSERT_GT(rounds, warm_up);
    E2eServer server;
    ASSERT_TRUE(server.start()) << server.log();
    E2eDisplay display;
    ASSERT_FALSE(display.name.empty());
    std::string dir = e2e_temp_dir();
    std::ofstream(dir + "/config.ini", std::ios::binary) << "[client]\r\nvsync = 30\r\nshow_news = 0\r\n";
    const std::string address = "tbk://127.0.0.1:" + std::to_string(server.port);
    E2eProcess client;
    ASSERT_TRUE(client.start(CLIENT, {"-" + address}, display.name, {}, dir));
    std::string window = e2e_find_window(display.name, "^Mortarhold v0.1.3$");
    ASSERT_FALSE(window.empty()) << client.stderr_text();

    const std::string joined = "Connection to " + address + " successful";
    // In the game for the n-th time: connected, the map (from the cache after the first) loaded.
    auto in_game = [&](int n) {
        return wait_for(
            [&] {
                std::string err = client.stderr_text();
                return e2e_count(err, joined) >= n && e2e_count(err, "map data was") >= n;
            },
            30.0);
    };
    ASSERT_TRUE(in_game(1)) << client.stderr_text();
    int joins = 1;
    // Escape asks whether to leave and Y leaves for the server list; the address line takes the
    // typed address and Enter joins.
    auto round = [&] {
        e2e_key(display.name, window, {"Escape", "y"});
        bool left = wait_for([&] { return e2e_count(server.log(), ") disconnected") >= joins; }, 15.0);
        EXPECT_TRUE(left) << "round " << joins << "\n" << client.stderr_text() << server.log();
        if (!left)
            return false;
        e2e_type(display.name, window, address);
        e2e_key(display.name, window, {"Return"});
        bool back = in_game(joins + 1);
        EXPECT_TRUE(back) << "round " << joins << "\n" << client.stderr_text();
        joins += back;
        return back;
    };
    for (int i = 0; i < warm_up; i++)
        ASSERT_TRUE(round());
    const E2eProcStats before = settled_stats(client, display.name, window);
    double start = e2e_now();
    for (int i = warm_up; i < rounds; i++)
        ASSERT_TRUE(round());
    double elapsed = e2e_now() - start;
    const E2eProcStats after = settled_stats(client, display.name, window);
    ASSERT_TRUE(client.running()) << client.stderr_text();

    printf("reconnect loops: %d leaves and joins (%d measured in %.0f s, %.2f s each)\n"
           "  after warm-up: %s\n  at the end:    %s\n",
           rounds, rounds - warm_up, elapsed, elapsed / (rounds - warm_up), e2e_proc_stats_text(before).c_str(),
           e2e_proc_stats_text(after).c_str());
    expect_nothing_left(before, after);
    EXPECT_EQ(e2e_count(server.log(), "connected from 127.0.0.1"), joins) << server.log();
    EXPECT_TRUE(e2e_close_and_wait(display.name, window, client, 15.0));
    EXPECT_EQ(client.status, 0) << client.stderr_text();
}

struct ServedMap {
    std::string name;
    E2eBytes compressed;
    uint32_t crc = 0;  // of the map file
};

ServedMap served_map(const std::string& name, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    E2eBytes raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ServedMap m;
    m.name = name;
    m.crc = libdeflate_crc32(0, raw.data(), raw.size());
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    m.compressed.resize(libdeflate_zlib_compress_bound(c, raw.size()));
    m.compressed.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), m.compressed.data(), m.compressed.size()));
    libdeflate_free_compressor(c);
    return m;
}

TEST(MapChanges, TheClientTakesMapAfterMapOnOneConnectionWithoutLeaking) {
    // A multiple of the maps, so that the last one is the one of the first reading.
    const int changes = (env_count("MH_MAP_CHANGES", 8) + 3) / 4 * 4;
    std::string dir = e2e_temp_dir();
    std::vector<ServedMap> maps = {served_map("normandie", std::string(MH_MAPS_DIR) + "/normandie.vxl"),
                                   served_map("burbs", std::string(MH_MAPS_DIR) + "/burbs.vxl")};
    for (const char* seed : {"11", "12"}) {
        std::string path = dir + "/seed" + seed + ".vxl";
        int status = -1;
        e2e_run({MAPGEN, "--seed", seed, "--out", path}, "", &status, 60.0);
        ASSERT_EQ(status, 0) << path;
        maps.push_back(served_map(std::string("seed ") + seed, path));
    }
    for (const ServedMap& m : maps)
        ASSERT_GT(m.compressed.size(), 10000u) << m.name;

    E2eScriptedServer server;
    ASSERT_NE(server.host, nullptr);
    server.keep_received = true;
    E2eDisplay display;
    ASSERT_FALSE(display.name.empty());
    std::ofstream(dir + "/config.ini", std::ios::binary) << "[client]\r\nvsync = 30\r\nshow_news = 0\r\n";
    E2eProcess client;
    ASSERT_TRUE(client.start(CLIENT, {"-tbk://127.0.0.1:" + std::to_string(server.port())}, display.name, {}, dir));
    std::string window = e2e_find_window(display.name, "^Mortarhold v0.1.3$");
    ASSERT_FALSE(window.empty()) << client.stderr_text();
    auto serve = [&] {
        server.service(5);
        server.pump();
    };
    ASSERT_TRUE(wait_for([&] { return server.peer != nullptr; }, 15.0, serve)) << client.stderr_text();

    // Map i of the rotation; every third goes without a CRC, so that it is downloaded and
    // decoded even when the client has it in its cache. Done when the client logged the map's
    // cache file as often as it will for this map (when it finds it, and after a decode) and
    // the map is meshed.
    int downloads = 0, from_cache = 0;
    auto change = [&](int i) {
        const ServedMap& m = maps[static_cast<size_t>(i) % maps.size()];
        const bool with_crc = i % 3 != 2;
        char cache_name[32];
        snprintf(cache_name, sizeof cache_name, "cache/%08X.vxl", m.crc);
        std::string err = client.stderr_text();
        const int logged = e2e_count(err, cache_name), finished = e2e_count(err, "map data was");
        const int meshed = e2e_count(err, MESHED);
        const int answers = server.count(PACKET_MAP_CACHED);
        server.map_start(static_cast<uint32_t>(m.compressed.size()), with_crc ? &m.crc : nullptr, m.name.c_str());
        bool cached = false;
        if (with_crc) {
            EXPECT_TRUE(wait_for([&] { return server.count(PACKET_MAP_CACHED) > answers; }, 15.0, serve))
                << m.name << "\n" << client.stderr_text();
            const E2eBytes& answer = server.received.back();
            cached = answer.size() >= 2 && answer[0] == PACKET_MAP_CACHED && answer[1] == 1;
        }
        if (!cached)
            server.chunks(m.compressed, 0, m.compressed.size());
        server.state_data();
        downloads += !cached;
        from_cache += cached;
        const int expected = logged + (with_crc ? 1 : 0) + (cached ? 0 : 1);
        bool done = wait_for(
            [&] {
                std::string now = client.stderr_text();
                return e2e_count(now, "map data was") > finished && e2e_count(now, cache_name) >= expected &&
                       e2e_count(now, MESHED) > meshed;
            },
            60.0, serve);
        EXPECT_TRUE(done) << m.name << " (change " << i << ")\n" << client.stderr_text();
        return done;
    };
    // Warm-up: every map once, then the first again.
    for (int i = 0; i <= static_cast<int>(maps.size()); i++)
        ASSERT_TRUE(change(i));
    const E2eProcStats before = settled_stats(client, display.name, window, serve);
    double start = e2e_now();
    const int first = static_cast<int>(maps.size()) + 1;
    for (int i = first; i < first + changes; i++)
        ASSERT_TRUE(change(i));
    double elapsed = e2e_now() - start;
    const E2eProcStats after = settled_stats(client, display.name, window, serve);
    ASSERT_TRUE(client.running()) << client.stderr_text();
    EXPECT_FALSE(server.disconnected) << client.stderr_text();

    printf("map changes: %d after the warm-up in %.0f s on one connection (%d downloaded, %d from the cache in all)\n"
           "  after warm-up: %s\n  at the end:    %s\n",
           changes, elapsed, downloads, from_cache, e2e_proc_stats_text(before).c_str(),
           e2e_proc_stats_text(after).c_str());
    expect_nothing_left(before, after);
    EXPECT_TRUE(e2e_close_and_wait(display.name, window, client, 15.0, serve));
    EXPECT_EQ(client.status, 0) << client.stderr_text();
}

}  // namespace
