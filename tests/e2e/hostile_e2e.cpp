// The real client against a hostile server scripted here: after an honest join it receives,
// for a set time, every packet id at random lengths with random bytes, non-finite and huge
// floats, unterminated texts with control characters, MapStart storms, map changes in the
// middle of a download, map data beyond the cap, truncated and corrupt streams, a zlib bomb,
// world updates for players that do not exist, kill, intel and territory packets for
// impossible ids, and at the end a disconnect with an unknown reason. The client must keep
// drawing (each screenshot key answered within 10 s), stay alive and keep its resident memory
// flat. MH_HOSTILE_SECONDS sets the hostile time (60 by default; `make soak` runs 600).
// And the companion server against 32 load clients of which a quarter misbehave: the others
// keep their world updates, the server lives, keeps its memory and logs what it refused
// without flooding its log.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "peer.h"
#include "protocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string CLIENT = std::string(MH_BINARY_DIR) + "/mortarhold";
const std::string MAP = std::string(MH_MAPS_DIR) + "/normandie.vxl";
const size_t CHUNK = 8192;
// The client's cap on a downloaded map (its largest map file and a MiB).
const size_t CLIENT_MAP_CAP = 512u * 512u * (64u + 33u) * 4u + (1u << 20);

Bytes zlib(const Bytes& in) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    Bytes out(libdeflate_zlib_compress_bound(c, in.size()));
    out.resize(libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Resident set of a process in kB, from /proc; -1 when it is gone.
long rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
}

// Payload sizes of the packets a server sends, by id (0: variable or unknown).
int exact_size(int id) {
    switch (id) {
        case PACKET_POSITION_DATA: return PACKET_POSITION_DATA_SIZE;
        case PACKET_ORIENTATION_DATA: return PACKET_ORIENTATION_DATA_SIZE;
        case PACKET_WORLD_UPDATE: return 32 * PROTOCOL_WORLD_ENTRY_SHORT;
        case PACKET_INPUT_DATA: return PACKET_INPUT_DATA_SIZE;
        case PACKET_WEAPON_INPUT: return PACKET_WEAPON_INPUT_SIZE;
        case PACKET_SET_HP: return PACKET_SET_HP_SIZE;
        case PACKET_GRENADE: return PACKET_GRENADE_SIZE;
        case PACKET_SET_TOOL: return PACKET_SET_TOOL_SIZE;
        case PACKET_SET_COLOR: return PACKET_SET_COLOR_SIZE;
        case PACKET_EXISTING_PLAYER: return PACKET_EXISTING_PLAYER_SIZE + 8;
        case PACKET_MOVE_OBJECT: return PACKET_MOVE_OBJECT_SIZE;
        case PACKET_CREATE_PLAYER: return PACKET_CREATE_PLAYER_SIZE + 8;
        case PACKET_BLOCK_ACTION: return PACKET_BLOCK_ACTION_SIZE;
        case PACKET_BLOCK_LINE: return PACKET_BLOCK_LINE_SIZE;
        case PACKET_STATE_DATA: return PACKET_STATE_DATA_SIZE + PACKET_STATE_CTF_SIZE;
        case PACKET_KILL_ACTION: return PACKET_KILL_ACTION_SIZE;
        case PACKET_CHAT_MESSAGE: return PACKET_CHAT_MESSAGE_SIZE + 20;
        case PACKET_MAP_START: return PACKET_MAP_START_CRC_SIZE + 8;
        case PACKET_PLAYER_LEFT: return PACKET_PLAYER_LEFT_SIZE;
        case PACKET_TERRITORY_CAPTURE: return PACKET_TERRITORY_CAPTURE_SIZE;
        case PACKET_PROGRESS_BAR: return PACKET_PROGRESS_BAR_SIZE;
        case PACKET_INTEL_CAPTURE: return PACKET_INTEL_CAPTURE_SIZE;
        case PACKET_INTEL_PICKUP: return PACKET_INTEL_PICKUP_SIZE;
        case PACKET_INTEL_DROP: return PACKET_INTEL_DROP_SIZE;
        case PACKET_FOG_COLOR: return PACKET_FOG_COLOR_SIZE;
        case PACKET_WEAPON_RELOAD: return PACKET_WEAPON_RELOAD_SIZE;
        case PACKET_CHANGE_TEAM: return PACKET_CHANGE_TEAM_SIZE;
        case PACKET_CHANGE_WEAPON: return PACKET_CHANGE_WEAPON_SIZE;
        case PACKET_VERSION_INFO: return PACKET_VERSION_INFO_SIZE + 8;
        default: return 0;
    }
}

// The scripted server turned hostile.
struct Hostile : E2eScriptedServer {
    std::mt19937 rng{20261221};
    size_t bulk_left = 0;  // map bytes still to send beyond the cap
    Bytes map;             // the honest map, compressed

    uint32_t next(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
    Bytes noise(size_t n) {
        Bytes b(n);
        for (uint8_t& c : b)
            c = static_cast<uint8_t>(next(256));
        return b;
    }
    float odd_float() {
        static const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::max(),
                                    -std::numeric_limits<float>::max(),
                                    3e9f, -3e9f, 1e-40f, -0.0f, 511.999f, 512.0f, -1.0f, 65536.0f};
        return odd[next(sizeof odd / sizeof odd[0])];
    }
    void put_float(Bytes* b, size_t at) {
        float f = odd_float();
        if (at + 4 <= b->size())
            memcpy(b->data() + at, &f, 4);
    }

    // The data beyond the cap follows lazily, as ENet takes it.
    void refill() override {
        if (!bulk_left)
            return;
        size_t n = std::min(bulk_left, CHUNK);
        Bytes chunk = noise(64);
        chunk.resize(n + 1, 0x5A);
        chunk[0] = PACKET_MAP_CHUNK;
        push(chunk);
        bulk_left -= n;
    }
    // The whole honest join: the map and the game state.
    void honest_map() {
        map_start(static_cast<uint32_t>(map.size()));
        chunks(map, 0, map.size());
        state_data();
    }

    // ---- the attacks ----
    void random_packet() {
        int id = static_cast<int>(next(256));
        if (next(2))
            id = static_cast<int>(next(35));
        // A MapStart or the state would end the download beyond the cap before it gets there.
        if (bulk_left && (id == PACKET_MAP_START || id == PACKET_STATE_DATA))
            id = 255;
        int exact = exact_size(id);
        size_t length;
        switch (next(4)) {
            case 0: length = 0; break;
            case 1: length = exact > 1 ? next(static_cast<uint32_t>(exact)) : next(4); break;
            case 2: length = static_cast<size_t>(exact); break;
            default: length = static_cast<size_t>(exact) + 1 + next(2000); break;
        }
        Bytes b = noise(length);
        b.insert(b.begin(), static_cast<uint8_t>(id));
        push(b);
    }
    // Packets whose floats are NaN, infinite or huge, the other bytes random.
    void odd_floats() {
        static const struct { int id; int size; int first; int floats; } layouts[] = {
            {PACKET_POSITION_DATA, PACKET_POSITION_DATA_SIZE, 0, 3},
            {PACKET_ORIENTATION_DATA, PACKET_ORIENTATION_DATA_SIZE, 0, 3},
            {PACKET_SET_HP, PACKET_SET_HP_SIZE, 2, 3},
            {PACKET_GRENADE, PACKET_GRENADE_SIZE, 1, 7},
            {PACKET_MOVE_OBJECT, PACKET_MOVE_OBJECT_SIZE, 2, 3},
            {PACKET_CREATE_PLAYER, PACKET_CREATE_PLAYER_SIZE + 4, 3, 3},
            {PACKET_INTEL_DROP, PACKET_INTEL_DROP_SIZE, 1, 3},
        };
        const auto& l = layouts[next(sizeof layouts / sizeof layouts[0])];
        Bytes b = noise(static_cast<size_t>(l.size));
        for (int i = 0; i < l.floats; i++)
            put_float(&b, static_cast<size_t>(l.first + 4 * i));
        b.insert(b.begin(), static_cast<uint8_t>(l.id));
        push(b);
    }
    // World updates in both forms for players that were never created, with odd floats.
    void ghost_world_update() {
        bool with_ids = next(2);
        size_t entry = with_ids ? PROTOCOL_WORLD_ENTRY_LONG : PROTOCOL_WORLD_ENTRY_SHORT;
        size_t entries = with_ids ? 1 + next(300) : 32;
        Bytes b = noise(entries * entry);
        for (size_t e = 0; e < entries; e++)
            for (int f = 0; f < 6; f++)
                if (next(3) == 0)
                    put_float(&b, e * entry + (with_ids ? 1 : 0) + 4 * static_cast<size_t>(f));
        b.insert(b.begin(), PACKET_WORLD_UPDATE);
        push(b);
    }
    // Texts with control characters and no terminator: chat, names, team names, version.
    void odd_text() {
        auto text = [&](size_t n) {
            Bytes t(n);
            for (uint8_t& c : t)
                c = next(3) ? static_cast<uint8_t>(1 + next(31)) : static_cast<uint8_t>(128 + next(128));
            return t;
        };
        Bytes b;
        switch (next(4)) {
            case 0:  // chat from anyone, of any type
                b = {PACKET_CHAT_MESSAGE, static_cast<uint8_t>(next(256)), static_cast<uint8_t>(next(256))};
                break;
            case 1:
                b = {PACKET_EXISTING_PLAYER};
                for (uint8_t c : noise(PACKET_EXISTING_PLAYER_SIZE))
                    b.push_back(c);
                break;
            case 2:
                b = {PACKET_CREATE_PLAYER};
                for (uint8_t c : noise(PACKET_CREATE_PLAYER_SIZE))
                    b.push_back(c);
                break;
            default:
                b = {PACKET_VERSION_REQUEST};
                break;
        }
        Bytes t = text(next(2) ? 1 + next(40) : 256 + next(3000));
        b.insert(b.end(), t.begin(), t.end());
        push(b);
    }
    // Kill, intel, territory, progress and leave packets for ids nobody has.
    void impossible_ids() {
        auto id = [&] { return static_cast<uint8_t>(next(2) ? 32 + next(224) : next(256)); };
        switch (next(6)) {
            case 0: push({PACKET_KILL_ACTION, id(), id(), static_cast<uint8_t>(next(256)), id()}); break;
            case 1: push({PACKET_INTEL_CAPTURE, id(), static_cast<uint8_t>(next(256))}); break;
            case 2: push({PACKET_INTEL_PICKUP, id()}); break;
            case 3: {
                Bytes b = {PACKET_INTEL_DROP, id()};
                Bytes rest = noise(12);
                b.insert(b.end(), rest.begin(), rest.end());
                put_float(&b, 2);
                push(b);
                break;
            }
            case 4: push({PACKET_TERRITORY_CAPTURE, id(), id(), id()}); break;
            default: {
                Bytes b = {PACKET_PROGRESS_BAR, id(), id(), id()};
                Bytes rest = noise(4);
                b.insert(b.end(), rest.begin(), rest.end());
                put_float(&b, 4);
                push(b);
                push({PACKET_PLAYER_LEFT, id()});
                break;
            }
        }
    }
    // MapStarts in a row, downloads replaced halfway, truncated and corrupt streams, data
    // beyond the cap and a stream that inflates beyond it.
    void map_attack(const Bytes& bomb, int kind) {
        switch (kind) {
            case 0:
                for (int i = 0; i < 20; i++) {
                    uint32_t sizes[] = {0, 1, 0xFFFFFFFFu, static_cast<uint32_t>(map.size()), next(1u << 30)};
                    map_start(sizes[next(5)]);
                    if (next(2)) {  // the form with a CRC and an unterminated name
                        Bytes& b = queue.back();
                        Bytes rest = noise(4 + next(300));
                        b.insert(b.end(), rest.begin(), rest.end());
                    }
                }
                break;
            case 1:  // a new map in the middle of the download, then the state
                map_start(static_cast<uint32_t>(map.size()));
                chunks(map, 0, map.size() / 2);
                honest_map();
                break;
            case 2: {  // truncated
                map_start(static_cast<uint32_t>(map.size()));
                chunks(map, 0, map.size() / 3);
                state_data();
                break;
            }
            case 3: {  // corrupt
                Bytes broken = map;
                for (int i = 0; i < 50; i++)
                    broken[next(static_cast<uint32_t>(broken.size()))] ^= static_cast<uint8_t>(1 + next(255));
                map_start(static_cast<uint32_t>(broken.size()));
                chunks(broken, 0, broken.size());
                state_data();
                break;
            }
            case 4:  // the bomb
                map_start(static_cast<uint32_t>(bomb.size()));
                chunks(bomb, 0, bomb.size());
                state_data();
                break;
            default:  // beyond the cap: the bytes follow lazily, then the state
                if (bulk_left)
                    break;
                map_start(0xFFFFFFFFu);
                bulk_left = CLIENT_MAP_CAP + 3 * CHUNK;
                break;
        }
    }
};

TEST(HostileServer, TheClientKeepsDrawingAndItsMemoryStaysFlat) {
    const char* env = getenv("MH_HOSTILE_SECONDS");
    const double seconds = env ? atof(env) : 60.0;
    enet_initialize();
    Hostile server;
    ASSERT_NE(server.host, nullptr);
    server.map = zlib(read_file(MAP));
    ASSERT_GT(server.map.size(), 100000u);
    // Zeros beyond any map: 120 MB that pack into about 120 kB.
    const Bytes bomb = zlib(Bytes(120u << 20, 0));

    E2eDisplay display;
    ASSERT_FALSE(display.name.empty());
    std::string dir = e2e_temp_dir();
    std::ofstream(dir + "/config.ini", std::ios::binary) << "[client]\r\nvsync = 30\r\nshow_news = 0\r\n";
    E2eProcess client;
    std::string port = std::to_string(server.port());
    ASSERT_TRUE(client.start(CLIENT, {"-tbk://127.0.0.1:" + port}, display.name, {}, dir));
    std::string window = e2e_find_window(display.name, "^Mortarhold v0.1.3$");
    ASSERT_FALSE(window.empty()) << client.stderr_text();

    auto run_for = [&](double s, const std::function<void()>& each) {
        double end = e2e_now() + s;
        while (e2e_now() < end && client.running()) {
            server.service(5);
            if (each)
                each();
            server.pump();
        }
    };
    // The honest join: the map as soon as the client connects, then its state.
    double join_end = e2e_now() + 30.0;
    while (e2e_now() < join_end && client.running() &&
           client.stderr_text().find("map data was") == std::string::npos) {
        run_for(0.1, [&] {
            if (server.peer && server.packets == 0 && server.queue.empty())
                server.honest_map();
        });
    }
    ASSERT_NE(server.peer, nullptr) << client.stderr_text();
    ASSERT_TRUE(client.wait_stderr_contains("map data was", 1.0)) << client.stderr_text();

    // A screenshot key must be answered within 10 s, whatever arrives meanwhile.
    const std::string saved = "Saved screenshot as screenshots/";
    auto count_saved = [&] { return e2e_count(client.stderr_text(), saved); };
    double worst_answer = 0;
    // Asks for a screenshot and goes on with each() until it is answered (false after 10 s),
    // then for the rest of a 3-second round.
    auto screenshot = [&](const std::function<void()>& each) {
        int before = count_saved();
        double asked = e2e_now();
        e2e_key(display.name, window, {"F5"});
        bool answered = false;
        while (!answered && e2e_now() < asked + 10.0 && client.running()) {
            run_for(0.05, each);
            answered = count_saved() > before;
        }
        if (answered)
            worst_answer = std::max(worst_answer, e2e_now() - asked);
        run_for(asked + 3.0 - e2e_now(), each);
        return answered;
    };
    auto attack = [&] {
        if (!server.peer || server.queue.size() > 64)
            return;
        for (int i = 0; i < 8; i++) {
            switch (server.next(16)) {
                case 0: case 1: case 2: case 3: case 4: server.random_packet(); break;
                case 5: case 6: server.odd_floats(); break;
                case 7: case 8: server.ghost_world_update(); break;
                case 9: case 10: server.odd_text(); break;
                case 11: case 12: server.impossible_ids(); break;
                case 13:
                    if (server.next(20) == 0 && !server.bulk_left)
                        server.map_attack(bomb, static_cast<int>(server.next(5)));
                    break;
                default: server.random_packet(); break;
            }
        }
    };
    // An honest map again and the memory once it is meshed (the client logs it) and drawn.
    auto settled_rss = [&] {
        server.queue.clear();
        server.bulk_left = 0;
        auto meshed = [&] { return e2e_count(client.stderr_text(), "Map meshed: "); };
        const int before = meshed();
        server.honest_map();
        double until = e2e_now() + 60.0;
        while (meshed() <= before && e2e_now() < until && client.running())
            run_for(0.1, nullptr);
        EXPECT_GT(meshed(), before) << client.stderr_text();
        EXPECT_TRUE(screenshot(nullptr)) << client.stderr_text();
        return rss_kb(client.pid);
    };
    ASSERT_TRUE(screenshot(nullptr)) << client.stderr_text();
    // Warm-up: every map attack once (the data beyond the cap included, which takes a while at
    // the client's pace of one service a frame) and a third of the run (at least 15 s) of the
    // rest, so that the allocator's heap and the kept buffers (meshes of noise maps, download
    // and inflate buffers) reach their size before memory is read.
    for (int kind = 0; kind < 6; kind++) {
        server.map_attack(bomb, kind);
        while ((!server.queue.empty() || server.bulk_left) && client.running() && server.peer)
            run_for(0.1, nullptr);
    }
    run_for(std::max(15.0, seconds / 3), attack);
    long rss_start = settled_rss(), rss_max = rss_start;
    ASSERT_GT(rss_start, 0);
    const E2eProcStats at_start = e2e_proc_stats(client.pid);

    // The run begins with map data beyond the cap again, sent along with the rest; it lasts
    // until that data is through.
    server.map_attack(bomb, 5);
    double end = e2e_now() + seconds, latest = e2e_now() + 3 * seconds;
    int shots = 0, missed = 0;
    while ((e2e_now() < end || server.bulk_left) && e2e_now() < latest && client.running()) {
        if (!screenshot(attack))
            missed++;
        shots++;
        rss_max = std::max(rss_max, rss_kb(client.pid));
        ASSERT_FALSE(server.disconnected) << "the client left the hostile server\n" << client.stderr_text();
    }
    ASSERT_TRUE(client.running()) << client.stderr_text();
    size_t bulk_unsent = server.bulk_left;
    long rss_end = settled_rss();
    const E2eProcStats at_end = e2e_proc_stats(client.pid);
    // The last word: a disconnect with a reason no server uses. The client goes on drawing.
    ASSERT_NE(server.peer, nullptr) << "the client left the hostile server\n" << client.stderr_text();
    enet_peer_disconnect(server.peer, 200);
    run_for(2.0, nullptr);
    EXPECT_TRUE(screenshot(nullptr)) << client.stderr_text();
    EXPECT_TRUE(client.wait_stderr_contains("server disconnected! reason:", 10.0)) << client.stderr_text();
    ASSERT_TRUE(client.running()) << client.stderr_text();

    printf("hostile server: %.0f s, %ld packets (%.1f MB) sent, %d screenshots (%d missed), slowest answer "
           "%.1f s, client RSS %ld kB after warm-up, %ld kB at the end, %ld kB at most\n"
           "  after warm-up: %s\n  at the end:    %s\n",
           seconds, server.packets, server.bytes / 1e6, shots, missed, worst_answer, rss_start, rss_end, rss_max,
           e2e_proc_stats_text(at_start).c_str(), e2e_proc_stats_text(at_end).c_str());
    // Every map change opens and closes its cache file; none stays open, no thread is left over.
    EXPECT_LE(at_end.fds, at_start.fds);
    EXPECT_LE(at_end.threads, at_start.threads);
    EXPECT_EQ(missed, 0);
    // The map data beyond the cap reached it.
    EXPECT_EQ(bulk_unsent, 0u);
    EXPECT_NE(client.stderr_text().find("Map download is larger than any map"), std::string::npos);
    EXPECT_LT(rss_end - rss_start, E2E_MEMORY_GROWTH_LIMIT_KB) << "resident memory grew";
    EXPECT_TRUE(e2e_close_and_wait(display.name, window, client, 15.0));
    EXPECT_EQ(client.status, 0) << client.stderr_text();
}

TEST(HostileClients, TheServerKeepsServingTheOthersAndLogsRefusalsSparingly) {
    E2eServer server;
    ASSERT_TRUE(server.start({"--max-per-address", "64"})) << server.log();
    const std::string loadclient = std::string(MH_BINARY_DIR) + "/tools/loadclient/mh-loadclient";
    const double seconds = 15.0;
    E2eProcess load;
    ASSERT_TRUE(load.start(loadclient, {"--port", std::to_string(server.port), "--clients", "32", "--hostile", "8",
                                        "--seconds", std::to_string(static_cast<int>(seconds))},
                           ""));
    // The memory once everyone joined (the downloads over), and at the end.
    ASSERT_TRUE(load.wait_file_contains("stdout.txt", "clients joined", 60.0)) << load.stdout_text();
    long rss_before = rss_kb(server.process.pid);
    ASSERT_TRUE(load.wait_exit(90.0)) << load.stdout_text() << load.stderr_text();
    std::string out = load.stdout_text();
    EXPECT_EQ(load.status, 0) << out << load.stderr_text();
    ASSERT_TRUE(server.process.running()) << server.log();
    long rss_after = rss_kb(server.process.pid);

    const std::string marker = "the others: slowest ";
    size_t at = out.find(marker);
    ASSERT_NE(at, std::string::npos) << out;
    double slowest = atof(out.c_str() + at + marker.size());
    EXPECT_GE(slowest, 9.0) << out;
    EXPECT_NE(out.find(", 0 lost"), std::string::npos) << out;
    EXPECT_NE(out.find("32 of 32 clients joined"), std::string::npos) << out;

    // Thousands of refused packets, a few hundred lines at most.
    std::string log = server.log();
    int lines = 0;
    for (char ch : log)
        lines += ch == '\n';
    EXPECT_NE(log.find("dropped packet"), std::string::npos) << log;
    EXPECT_NE(log.find("more dropped packets were not logged"), std::string::npos) << log;
    EXPECT_LT(lines, 1000) << log.substr(0, 4000);
    // The server still takes a new player and answers queries.
    E2ePeer late;
    ASSERT_TRUE(late.connect(server.port, 3)) << server.log();
    EXPECT_TRUE(late.connected);
    printf("hostile clients: %s; server RSS %ld kB after the joins, %ld kB at the end; %d log lines\n",
           out.substr(at, out.find('\n', at) - at).c_str(), rss_before, rss_after, lines);
    EXPECT_LT(rss_after - rss_before, E2E_MEMORY_GROWTH_LIMIT_KB) << "the server's memory grew";
}

}  // namespace
