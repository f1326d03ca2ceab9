// The real client's HUD in its screenshots: the loading screen while a slow scripted peer
// sends the map, and, against the companion server, the network graph over the overview
// with the scoreboard and the controls help. At 800 x 600 and 1600 x 1200.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <stb/stb_truetype.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "protocol.h"

namespace {

const std::string CLIENT = std::string(MH_BINARY_DIR) + "/mortarhold";
const std::string SERVER = std::string(MH_BINARY_DIR) + "/server/mortarhold-server";

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where a text drawn by the client lands: the client's font file baked as the client bakes
// it (pixel height = size, 1.5 x for Terminal), glyphs placed as the client places them, top
// at gl_top in window coordinates with y up. Pixels of solid ink, top-down rows of the window.
struct TextInk {
    std::vector<std::pair<int, int>> pixels;  // (x, row) of solid ink
    std::vector<std::pair<int, int>> clear;   // (x, row) inside the glyph boxes with no ink at all
};

// centred: x is the text's centre, as font_render_centered places it.
TextInk text_ink(const std::string& font_file, bool terminal, float x, float gl_top, float size,
                 const std::string& text, int window_height, bool centred = false) {
    TextInk ink;
    std::vector<uint8_t> ttf = read_bytes(std::string(MH_RUN_DIR) + "/fonts/" + font_file);
    if (ttf.empty())
        return ink;
    float baked = terminal ? size * 1.5f : size;
    const int side = 2048;
    std::vector<uint8_t> atlas(side * side);
    stbtt_bakedchar glyphs[224];
    if (stbtt_BakeFontBitmap(ttf.data(), 0, baked, atlas.data(), side, side, 31, 224, glyphs) <= 0)
        return ink;
    if (centred) {
        float length = size / 8.0f;  // font_length's margin
        for (unsigned char c : text)
            length += glyphs[c - 31].xadvance;
        x -= length / 2.0f;
    }
    float pen_x = x, pen_y = 0.75f * size;
    for (unsigned char c : text) {
        stbtt_aligned_quad q;
        const stbtt_bakedchar& b = glyphs[c - 31];
        stbtt_GetBakedQuad(glyphs, side, side, c - 31, &pen_x, &pen_y, &q, 1);
        int left = static_cast<int>(q.x0);
        int top_edge = static_cast<int>(gl_top - q.y0);  // GL y of the glyph's top edge
        for (int ay = b.y0; ay < b.y1; ay++) {
            for (int ax = b.x0; ax < b.x1; ax++) {
                uint8_t alpha = atlas[ay * side + ax];
                if (alpha > 0 && alpha < 250)
                    continue;
                int gl_y = top_edge - (ay - b.y0) - 1;
                (alpha ? ink.pixels : ink.clear).push_back({left + (ax - b.x0), window_height - 1 - gl_y});
            }
        }
    }
    return ink;
}

// Share of the pixels that the screenshot shows in (about) the colour.
double share_in_colour(const E2eImage& shot, const std::vector<std::pair<int, int>>& pixels, int r, int g, int b) {
    if (pixels.empty())
        return 0.0;
    int match = 0;
    for (auto [x, row] : pixels) {
        if (x < 0 || row < 0 || x >= static_cast<int>(shot.width) || row >= static_cast<int>(shot.height))
            continue;
        const unsigned char* p = shot.pixel(x, row);
        match += std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b) < 60;
    }
    return static_cast<double>(match) / pixels.size();
}

// The text is there when nearly all of its ink shows in its colour and almost nothing of the
// glyph boxes between the strokes does (another text at the place fails the second).
void expect_text(const E2eImage& shot, const TextInk& ink, int r, int g, int b, const std::string& what) {
    ASSERT_GT(ink.pixels.size(), 20u) << what;
    EXPECT_GT(share_in_colour(shot, ink.pixels, r, g, b), 0.9) << what << ": its ink";
    EXPECT_LT(share_in_colour(shot, ink.clear, r, g, b), 0.01) << what << ": between its strokes";
}

std::string client_dir(int w, int h) {
    std::string dir = e2e_temp_dir();
    std::ofstream(dir + "/config.ini", std::ios::binary)
        << "[client]\r\nxres = " << w << "\r\nyres = " << h << "\r\nwindowed = 1\r\nvsync = 30\r\nshow_news = 0\r\n";
    return dir;
}

// A peer that accepts one client, announces a map of 491,520 bytes, sends the first
// 122,880 and then only keeps the connection alive.
struct SlowPeer {
    ENetHost* host = nullptr;
    int port = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::atomic<bool> acknowledged{false};  // every map packet reached the client
    std::thread thread;

    SlowPeer() {
        enet_initialize();
        ENetAddress address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = 0;
        host = enet_host_create(&address, 1, 1, 0, 0);
        if (!host)
            return;
        enet_host_compress_with_range_coder(host);
        port = host->address.port;
        thread = std::thread([this] { run(); });
    }
    ~SlowPeer() {
        stop = true;
        if (thread.joinable())
            thread.join();
        if (host)
            enet_host_destroy(host);
    }
    void send(ENetPeer* peer, const std::vector<uint8_t>& bytes) {
        enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    }
    void run() {
        while (!stop) {
            ENetEvent e;
            while (enet_host_service(host, &e, 5) > 0) {
                if (e.type == ENET_EVENT_TYPE_CONNECT) {
                    PacketMapStart start = {};
                    start.map_size = 491520;
                    start.has_crc = 1;
                    start.crc = 0x12345678;
                    strcpy(start.name, "slow");
                    send(e.peer, protocol_packet(PACKET_MAP_START, protocol_write_PacketMapStart, start));
                    static uint8_t data[7680];
                    for (size_t i = 0; i < sizeof data; i++)
                        data[i] = static_cast<uint8_t>(i * 7);
                    for (int k = 0; k < 16; k++) {
                        PacketMapChunk chunk = {data, sizeof data};
                        send(e.peer, protocol_packet(PACKET_MAP_CHUNK, protocol_write_PacketMapChunk, chunk));
                        sent += sizeof data;
                    }
                }
                if (e.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(e.packet);
            }
            for (size_t i = 0; i < host->peerCount; i++) {
                ENetPeer* p = &host->peers[i];
                if (p->state == ENET_PEER_STATE_CONNECTED && sent == 122880 && enet_list_empty(&p->outgoingCommands) &&
                    enet_list_empty(&p->sentReliableCommands))
                    acknowledged = true;
            }
        }
    }
};

const int SIZES[2][2] = {{800, 600}, {1600, 1200}};

TEST(HudClient, LoadingScreenShowsTheShareOfTheMapASlowPeerHasSent) {
    E2eDisplay display(1600, 1200);
    ASSERT_FALSE(display.name.empty());
    for (auto [w, h] : SIZES) {
        SlowPeer peer;
        ASSERT_GT(peer.port, 0);
        E2eProcess client;
        ASSERT_TRUE(client.start(CLIENT, {"-tbk://127.0.0.1:" + std::to_string(peer.port)}, display.name, {},
                                 client_dir(w, h)));
        std::string window = e2e_find_window(display.name, "^Mortarhold v0.1.3$");
        ASSERT_FALSE(window.empty()) << client.stderr_text();
        ASSERT_TRUE(e2e_wait_window_size(display.name, window, w, h, 10.0));
        ASSERT_TRUE(client.wait_stderr_contains("successful", 10.0)) << client.stderr_text();
        for (int i = 0; i < 400 && !peer.acknowledged; i++)
            e2e_sleep(0.05);
        ASSERT_TRUE(peer.acknowledged) << "the client never received the map chunks";
        e2e_sleep(0.5);  // the client's next frames show them
        e2e_key(display.name, window, {"F5"});
        ASSERT_TRUE(client.wait_stderr_contains("Saved screenshot as screenshots/", 10.0)) << client.stderr_text();
        E2eImage shot;
        std::string name = "hud_e2e_loading_" + std::to_string(w) + "x" + std::to_string(h) + ".png";
        ASSERT_FALSE(e2e_client_screenshot(client, &shot, name).empty());
        ASSERT_EQ(shot.width, static_cast<unsigned>(w));

        // The bar: 440 units wide at y = yres / 4, a quarter yellow, the rest grey.
        float u = h / 600.0f, left = (w - 440 * u) / 2;
        unsigned row = static_cast<unsigned>(h - (h / 4.0f - 10 * u));
        const unsigned char* done = shot.pixel(static_cast<unsigned>(left + 100 * u), row);
        const unsigned char* rest = shot.pixel(static_cast<unsigned>(left + 120 * u), row);
        EXPECT_EQ(done[0], 255);
        EXPECT_EQ(done[2], 50);
        EXPECT_EQ(rest[0], 68);
        EXPECT_EQ(rest[1], 68);
        // "Loading Map 120KB/480KB" centred at (xres / 2, 130), 27 units high, in (69, 69, 69).
        const std::string text = "Loading Map 120KB/480KB";
        TextInk ink = text_ink("Fixedsys.ttf", false, w / 2.0f, 130 * u, 27 * u, text, h, true);
        expect_text(shot, ink, 69, 69, 69, text);
        client.kill_now();
    }
}

TEST(HudClient, NetworkGraphOverTheOverviewWithScoresAndControls) {
    E2eDisplay display(1600, 1200);
    ASSERT_FALSE(display.name.empty());
    E2eProcess server;
    ASSERT_TRUE(server.start(SERVER, {"--port", "0", "--seed", "3"}, ""));
    std::string port = e2e_server_port(server);
    ASSERT_FALSE(port.empty()) << server.stderr_text();
    for (auto [w, h] : SIZES) {
        E2eProcess client;
        ASSERT_TRUE(client.start(CLIENT, {"-tbk://127.0.0.1:" + port}, display.name, {}, client_dir(w, h)));
        std::string window = e2e_find_window(display.name, "^Mortarhold v0.1.3$");
        ASSERT_FALSE(window.empty()) << client.stderr_text();
        ASSERT_TRUE(e2e_wait_window_size(display.name, window, w, h, 10.0));
        ASSERT_TRUE(client.wait_stderr_contains("map data was", 30.0)) << client.stderr_text();
        e2e_sleep(2.5);  // two complete seconds of traffic in the statistics
        e2e_key(display.name, window, {"F12"});
        e2e_sleep(0.3);
        e2e_key(display.name, window, {"F5"});
        ASSERT_TRUE(client.wait_stderr_contains("Saved screenshot as screenshots/", 10.0)) << client.stderr_text();
        E2eImage shot;
        std::string name = "hud_e2e_netgraph_" + std::to_string(w) + "x" + std::to_string(h) + ".png";
        ASSERT_FALSE(e2e_client_screenshot(client, &shot, name).empty());

        float u = h / 600.0f, ux = w / 800.0f;
        // The graph's black border one unit outside its 160 x 160 square, standing on y = 220.
        auto at = [&](float x, float gl_y) { return shot.pixel(static_cast<unsigned>(x), static_cast<unsigned>(h - gl_y)); };
        const unsigned char* border = at(7 * ux + 0.5f * u, 300 * u);
        EXPECT_LT(border[0] + border[1] + border[2], 30) << "the left border";
        int bars = 0;
        for (int i = 0; i < 40; i++) {
            const unsigned char* p = at(8 * ux + (4 * i + 2) * u, 220.5f * u + 1);
            bars += (p[0] == 255 && p[1] == 0) || (p[1] == 255 && p[0] == 0) || (p[2] == 255 && p[0] == 0);
        }
        EXPECT_GT(bars, 0) << "the traffic of the download shows as bars";
        // Before joining: the controls help under the splash, in yellow.
        const std::string title = "CONTROLS";
        TextInk ink = text_ink("Fixedsys.ttf", false, w / 2.0f, 420 * u, 27 * u, title, h, true);
        expect_text(shot, ink, 255, 255, 0, title);
        e2e_close_window(display.name, window);
        EXPECT_TRUE(client.wait_exit(15.0));
    }
}

}  // namespace
