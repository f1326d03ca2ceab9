// Long runs lose nothing: the companion server with bots and 32 load clients that build and
// knock down towers for MH_SOAK_MATCH_SECONDS (20 by default; `make soak` runs 1800). No
// connection drops that nobody asked for, the server's memory stays flat after the warm-up, and
// at the end the server's own map (written on SIGUSR1), a fresh client's download and the
// replay of every block change each load client heard are the same map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "peer.h"

namespace {

const std::string LOADCLIENT = std::string(MH_BINARY_DIR) + "/tools/loadclient/mh-loadclient";

// The server's memory limit is E2E_MEMORY_GROWTH_LIMIT_KB (10 MB): its tables and map store
// are allocated once, and a map version (2 MB of VXL and its compressed form) is only made when
// someone joins, once near the end here; 10 MB leaves room for the allocator's and ENet's
// buffers and is far below what keeping any part of the 50 relayed changes a second would add
// up to over a long run.

std::string line_with(const std::string& text, const std::string& part) {
    size_t at = text.find(part);
    if (at == std::string::npos)
        return "";
    size_t start = text.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, text.find('\n', at) - start);
}

TEST(SoakMatch, BuildersAndBotsLeaveTheServersMapTheFreshDownloadAndEveryReplayAlike) {
    const char* env = getenv("MH_SOAK_MATCH_SECONDS");
    const int seconds = env && atoi(env) > 0 ? atoi(env) : 20;
    // Memory is taken after the warm-up: a tenth of the run, 5 s to 2 minutes.
    const double warm_up = std::min(120.0, std::max(5.0, seconds / 10.0));

    E2eServer server;
    const std::string saved = "server.vxl";
    // 40 players kept in the game: the 32 load clients and 8 bots.
    ASSERT_TRUE(server.start({"--bots", "40", "--max-players", "48", "--max-per-address", "64", "--respawn", "1",
                              "--save-map", saved}))
        << server.log();
    E2eProcess load;
    ASSERT_TRUE(load.start(LOADCLIENT, {"--port", std::to_string(server.port), "--clients", "32", "--seconds",
                                        std::to_string(seconds), "--build", "--server-pid",
                                        std::to_string(server.process.pid), "--map-check",
                                        server.process.path(saved)},
                           ""));
    ASSERT_TRUE(load.wait_file_contains("stdout.txt", "clients joined", 90.0)) << load.stdout_text();
    e2e_sleep(warm_up);
    long rss_start = e2e_proc_stats(server.process.pid).rss_kb;
    // The play is over when the load client counts its disconnects; the map check follows.
    ASSERT_TRUE(load.wait_file_contains("stdout.txt", "disconnects not asked for", seconds + 120.0))
        << load.stdout_text() << load.stderr_text();
    long rss_end = e2e_proc_stats(server.process.pid).rss_kb;
    const std::string log_at_end = server.log();
    ASSERT_TRUE(load.wait_exit(300.0)) << load.stdout_text() << load.stderr_text();
    const std::string out = load.stdout_text();
    ASSERT_TRUE(server.process.running()) << server.log();

    EXPECT_NE(out.find("32 of 32 clients joined"), std::string::npos) << out;
    EXPECT_NE(out.find("disconnects not asked for: 0"), std::string::npos) << out << load.stderr_text();
    // The server saw no load client go while they played.
    const int server_drops = e2e_count_lines(log_at_end, {"(load", ") disconnected"});
    EXPECT_EQ(server_drops, 0) << log_at_end.substr(log_at_end.size() > 8000 ? log_at_end.size() - 8000 : 0);
    EXPECT_NE(out.find("maps equal: yes"), std::string::npos) << out;
    EXPECT_NE(out.find("32 of 32 the same"), std::string::npos) << out;
    EXPECT_EQ(load.status, 0) << out << load.stderr_text();
    EXPECT_NE(server.log().find("map saved to"), std::string::npos) << server.log();
    // Afterwards every load client leaves as asked, and the server hears each one.
    const std::vector<std::string> left = {"(load", ") disconnected"};
    for (double t = e2e_now(); e2e_count_lines(server.log(), left) < 32 && e2e_now() - t < 15.0;)
        e2e_sleep(0.1);
    const std::string log = server.log();
    EXPECT_EQ(e2e_count_lines(log, {"(load", ") disconnected"}), 32) << log;
    printf("soak match: %d s of play; %s; %s; %d load clients left at the end (%d while playing); server RSS "
           "%ld kB after %.0f s of warm-up, %ld kB at the end (%+ld kB); %s\n",
           seconds, line_with(out, "block changes heard").c_str(), line_with(out, "disconnects not asked").c_str(),
           e2e_count_lines(log, {"(load", ") disconnected"}), server_drops, rss_start, warm_up, rss_end,
           rss_end - rss_start, line_with(out, "map check: server map").c_str());
    EXPECT_LT(rss_end - rss_start, E2E_MEMORY_GROWTH_LIMIT_KB) << "the server's memory grew";
}

// A block built while someone downloads the map reaches the downloader afterwards; it must
// build it in the colour the server did, not in the builder's colour of the moment the
// download ended.
TEST(SoakMatch, BlocksBuiltDuringADownloadKeepTheirColourForTheDownloader) {
    E2eServer server;
    ASSERT_TRUE(server.start()) << server.log();
    E2ePeer builder;
    ASSERT_FALSE(builder.load_map(server.port).empty()) << server.log();
    ASSERT_EQ(builder.join(0, 0, "builder").player_id, builder.player_id) << server.log();
    const uint8_t id = static_cast<uint8_t>(builder.player_id);

    // The late joiner leaves its cache answer out: its download waits 3 s meanwhile.
    E2ePeer late;
    ASSERT_TRUE(late.connect(server.port)) << server.log();
    ASSERT_FALSE(late.next(PACKET_MAP_START).empty()) << server.log();
    const PacketSetColor red = {id, 0, 0, 200}, blue = {id, 200, 0, 0};
    builder.send(PACKET_SET_COLOR, protocol_write_PacketSetColor, red);
    builder.send(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction,
                 PacketBlockAction{id, PROTOCOL_BLOCK_BUILD, 100, 100, 2});
    builder.send(PACKET_BLOCK_LINE, protocol_write_PacketBlockLine, PacketBlockLine{id, {101, 100, 2}, {103, 100, 2}});
    builder.send(PACKET_SET_COLOR, protocol_write_PacketSetColor, blue);
    ASSERT_FALSE(builder.next(PACKET_BLOCK_LINE).empty()) << server.log();
    late.pump(0.2);
    late.send(PACKET_MAP_CACHED, protocol_write_PacketMapCached, PacketMapCached{0});
    ASSERT_FALSE(late.next(PACKET_STATE_DATA, 30.0).empty()) << server.log();
    ASSERT_FALSE(late.next(PACKET_BLOCK_LINE).empty()) << server.log();
    late.pump(0.5);

    // The builder's colour as the late joiner's packets set it, where each build arrives.
    uint32_t color = 0;
    std::vector<uint32_t> builds;
    for (const E2eBytes& b : late.received) {
        if (b[0] == PACKET_EXISTING_PLAYER) {
            static PacketExistingPlayer e;
            if (protocol_read_PacketExistingPlayer(b.data() + 1, b.size() - 1, &e) && e.player_id == id)
                color = protocol_color_pack(e.blue, e.green, e.red);
        } else if (b[0] == PACKET_SET_COLOR && b.size() == 5 && b[1] == id) {
            color = protocol_color_pack(b[2], b[3], b[4]);
        } else if ((b[0] == PACKET_BLOCK_ACTION || b[0] == PACKET_BLOCK_LINE) && b.size() > 1 && b[1] == id) {
            builds.push_back(color);
        }
    }
    const uint32_t red_color = protocol_color_pack(0, 0, 200), blue_color = protocol_color_pack(200, 0, 0);
    EXPECT_EQ(builds, (std::vector<uint32_t>{red_color, red_color}));
    // And then the colour the builder has now.
    EXPECT_EQ(color, blue_color);
}

}  // namespace
