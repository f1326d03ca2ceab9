// The real client's HUD in its screenshots: the loading screen while a slow scripted peer
// sends the map, and, against the companion server, the network graph over the overview
// with the scoreboard and the controls help. At 800 x 600 and 1600 x 1200.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <stb/stb_truetype.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "peer.h"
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
    std::vector<std::pair<int, int>> pixels;  // (x, row) of ink covering at least half the pixel
    std::vector<uint8_t> alpha;               // its coverage
    std::vector<std::pair<int, int>> clear;   // (x, row) inside the glyph boxes with no ink at all
};

enum { ALIGN_LEFT, ALIGN_CENTRE, ALIGN_RIGHT };

// align: x is the text's left end, its centre (font_render_centered) or its right end.
TextInk text_ink(const std::string& font_file, bool terminal, float x, float gl_top, float size,
                 const std::string& text, int window_height, int align = ALIGN_LEFT) {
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
    if (align != ALIGN_LEFT) {
        float length = size / 8.0f;  // font_length's margin
        for (unsigned char c : text)
            length += glyphs[c - 31].xadvance;
        x -= align == ALIGN_CENTRE ? length / 2.0f : length;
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
                if (alpha > 0 && alpha < 128)
                    continue;
                int gl_y = top_edge - (ay - b.y0) - 1;
                (alpha ? ink.pixels : ink.clear).push_back({left + (ax - b.x0), window_height - 1 - gl_y});
                if (alpha)
                    ink.alpha.push_back(alpha);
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

// Share of the ink pixels that show the colour blended by their coverage over some background:
// each channel between a x colour and a x colour + (1 - a) x 255.
double share_of_ink(const E2eImage& shot, const TextInk& ink, int r, int g, int b) {
    if (ink.pixels.empty())
        return 0.0;
    int match = 0;
    for (size_t i = 0; i < ink.pixels.size(); i++) {
        auto [x, row] = ink.pixels[i];
        if (x < 0 || row < 0 || x >= static_cast<int>(shot.width) || row >= static_cast<int>(shot.height))
            continue;
        const unsigned char* p = shot.pixel(x, row);
        float a = ink.alpha[i] / 255.0f;
        bool fits = true;
        const int colour[3] = {r, g, b};
        for (int c = 0; c < 3; c++)
            fits = fits && p[c] >= a * colour[c] - 14 && p[c] <= a * colour[c] + (1 - a) * 255 + 14;
        match += fits;
    }
    return static_cast<double>(match) / ink.pixels.size();
}

// The text is there when nearly all of its ink shows in its colour and almost nothing of the
// glyph boxes between the strokes does (another text at the place fails the second).
void expect_text(const E2eImage& shot, const TextInk& ink, int r, int g, int b, const std::string& what,
                 size_t least_ink = 20) {
    ASSERT_GE(ink.pixels.size(), least_ink) << what;
    EXPECT_GT(share_of_ink(shot, ink, r, g, b), 0.9) << what << ": its ink";
    EXPECT_LT(share_in_colour(shot, ink.clear, r, g, b), 0.01) << what << ": between its strokes";
}

std::string client_dir(int w, int h) {
    std::string dir = e2e_temp_dir();
    std::ofstream(dir + "/config.ini", std::ios::binary)
        << "[client]\r\nxres = " << w << "\r\nyres = " << h << "\r\nwindowed = 1\r\nvsync = 30\r\nshow_news = 0\r\n";
    return dir;
}

// An ENet host for one client on an ephemeral port of 127.0.0.1, serviced by a thread of its own.
struct ScriptedHost {
    ENetHost* host = nullptr;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    bool open() {
        enet_initialize();
        ENetAddress address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = 0;
        host = enet_host_create(&address, 1, 1, 0, 0);
        if (!host)
            return false;
        enet_host_compress_with_range_coder(host);
        port = host->address.port;
        return true;
    }
    ~ScriptedHost() {
        stop = true;
        if (thread.joinable())
            thread.join();
        if (host)
            enet_host_destroy(host);
    }
    static void send(ENetPeer* peer, const std::vector<uint8_t>& bytes) {
        enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    }
};

// A peer that accepts one client, announces a map of 491,520 bytes, sends the first
// 122,880 and then only keeps the connection alive.
struct SlowPeer {
    ScriptedHost net;
    std::atomic<int> sent{0};
    std::atomic<bool> acknowledged{false};  // every map packet reached the client

    SlowPeer() {
        if (net.open())
            net.thread = std::thread([this] { run(); });
    }
    ~SlowPeer() {
        net.stop = true;
        if (net.thread.joinable())
            net.thread.join();
    }
    void send(ENetPeer* peer, const std::vector<uint8_t>& bytes) { ScriptedHost::send(peer, bytes); }
    void run() {
        while (!net.stop) {
            ENetEvent e;
            while (enet_host_service(net.host, &e, 5) > 0) {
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
            for (size_t i = 0; i < net.host->peerCount; i++) {
                ENetPeer* p = &net.host->peers[i];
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
        ASSERT_GT(peer.net.port, 0);
        E2eProcess client;
        ASSERT_TRUE(client.start(CLIENT, {"-tbk://127.0.0.1:" + std::to_string(peer.net.port)}, display.name, {},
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
        TextInk ink = text_ink("Fixedsys.ttf", false, w / 2.0f, 130 * u, 27 * u, text, h, ALIGN_CENTRE);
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
        TextInk ink = text_ink("Fixedsys.ttf", false, w / 2.0f, 420 * u, 27 * u, title, h, ALIGN_CENTRE);
        expect_text(shot, ink, 255, 255, 0, title);
        EXPECT_TRUE(e2e_close_and_wait(display.name, window, client, 15.0));
    }
}

// In game on the companion server with a team mate and two enemies (scripted peers): standing
// with the rifle (crosshair, health, ammunition, minimap), aiming (the gun sight), the
// scoreboard with two players on each team (Tab held), and the big map (M).
TEST(HudClient, InGameStandingAimingScoreboardAndMaps) {
    E2eDisplay display(1600, 1200);
    ASSERT_FALSE(display.name.empty());
    E2eServer server;
    ASSERT_TRUE(server.start({"--seed", "3"})) << server.log();
    E2ePeer ally, foe1, foe2;
    ally.load_map(server.port);
    foe1.load_map(server.port);
    foe2.load_map(server.port);
    ally.join(0, 0, "Ally");
    foe1.join(1, 0, "Foe1");
    foe2.join(1, 0, "Foe2");
    // The peers keep answering the server while the client plays.
    std::atomic<bool> stop{false};
    std::thread keep_alive([&] {
        while (!stop) {
            for (E2ePeer* p : {&ally, &foe1, &foe2})
                p->pump(0.02);
        }
    });
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop = true;
            thread.join();
        }
    } joiner{stop, keep_alive};

    for (auto [w, h] : SIZES) {
        const float u = h / 600.0f;
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        std::string dir = client_dir(w, h);
        std::ofstream(dir + "/config.ini", std::ios::binary | std::ios::app) << "name = Walker\r\n";
        E2eProcess client;
        ASSERT_TRUE(client.start(CLIENT, {"-tbk://127.0.0.1:" + std::to_string(server.port)}, display.name, {}, dir));
        std::string window = e2e_find_window(display.name, "^Mortarhold v0.1.3$");
        ASSERT_FALSE(window.empty()) << client.stderr_text();
        ASSERT_TRUE(e2e_wait_window_size(display.name, window, w, h, 10.0));
        ASSERT_TRUE(client.wait_stderr_contains("map data was", 30.0)) << client.stderr_text();
        e2e_key(display.name, window, {"1", "1"});  // team 1, the rifle
        ASSERT_TRUE(client.wait_stderr_contains("Walker joined", 15.0)) << client.stderr_text();
        e2e_sleep(1.5);  // the spawn, the raised gun and the meshes around the camera

        auto shoot = [&](const std::string& what, E2eImage* shot) {
            std::string before = client.stderr_text();
            size_t count = 0;
            for (size_t at = before.find("Saved screenshot as"); at != std::string::npos;
                 at = before.find("Saved screenshot as", at + 1))
                count++;
            e2e_key(display.name, window, {"F5"});
            for (int i = 0; i < 200; i++) {
                std::string now = client.stderr_text();
                size_t seen = 0;
                for (size_t at = now.find("Saved screenshot as"); at != std::string::npos;
                     at = now.find("Saved screenshot as", at + 1))
                    seen++;
                if (seen > count)
                    break;
                e2e_sleep(0.05);
            }
            // One screenshot in the directory at a time: the harness reads the only one.
            std::string kept = e2e_client_screenshot(client, shot, "hud_e2e_" + what + "_" + size + ".png");
            ASSERT_FALSE(kept.empty()) << what;
            std::filesystem::remove(client.path("screenshots/" + kept));
        };

        E2eImage standing;
        ASSERT_NO_FATAL_FAILURE(shoot("standing", &standing));
        // The crosshair: 16 x 16 pixels in the middle, white strokes.
        int white = 0;
        for (int y = h / 2 - 8; y < h / 2 + 8; y++)
            for (int x = w / 2 - 8; x < w / 2 + 8; x++) {
                const unsigned char* p = standing.pixel(x, y);
                white += p[0] > 230 && p[1] > 230 && p[2] > 230;
            }
        EXPECT_GT(white, 8) << "the crosshair";
        expect_text(standing, text_ink("Fixedsys.ttf", false, w / 2.0f, 53 * u, 53 * u, "100", h, ALIGN_RIGHT), 255,
                    255, 255, "health 100");
        // The rifle's magazine and reserve in yellow, before the icon.
        expect_text(standing, text_ink("Fixedsys.ttf", false, w - 44 * u, 53 * u, 53 * u, "10-50", h, ALIGN_RIGHT),
                    255, 255, 0, "ammunition 10-50");
        // The minimap: a black square 130 units wide whose top-left corner is (xres - 144, 586).
        int frame = 0, frame_total = 0;
        for (int k = 4; k < 124; k += 4) {
            for (auto [x, gl_y] : {std::pair<float, float>{w - 143.6f * u, (585 - k) * u},
                                   std::pair<float, float>{w - (143 - k) * u, 585.6f * u}}) {
                const unsigned char* p = standing.pixel(static_cast<unsigned>(x), static_cast<unsigned>(h - gl_y));
                frame += p[0] + p[1] + p[2] < 40;
                frame_total++;
            }
        }
        // Objectives far away sit on the frame, clamped to the edge.
        EXPECT_GE(frame, frame_total * 8 / 10) << "the minimap's frame at its corner";

        e2e_run({"xdotool", "keydown", "Tab"}, display.name);
        e2e_sleep(0.4);
        E2eImage scores;
        ASSERT_NO_FATAL_FAILURE(shoot("scoreboard", &scores));
        e2e_run({"xdotool", "keyup", "Tab"}, display.name);
        // Two rows a team; scores are equal (0), so within a team the order is free.
        for (auto [name, column] : {std::pair<const char*, float>{"Walker", w / 4.0f}, {"Ally", w / 4.0f},
                                    {"Foe1", 3 * w / 4.0f}, {"Foe2", 3 * w / 4.0f}}) {
            int b = std::string(name) == "Walker" ? 0 : 255;  // the local player in yellow
            TextInk rows[2];
            for (int row = 0; row < 2; row++)
                rows[row] = text_ink("Fixedsys.ttf", false, column, (427 - 18 * row) * u, 18 * u, name, h, ALIGN_RIGHT);
            int row = share_of_ink(scores, rows[0], 255, 255, b) >= share_of_ink(scores, rows[1], 255, 255, b) ? 0 : 1;
            expect_text(scores, rows[row], 255, 255, b, std::string(name) + " in its team's column");
        }

        e2e_key(display.name, window, {"m"});
        e2e_sleep(0.4);
        E2eImage big_map;
        ASSERT_NO_FATAL_FAILURE(shoot("bigmap", &big_map));
        e2e_key(display.name, window, {"m"});
        const float x0 = (w - 513 * u) / 2, top = 556.5f * u;
        expect_text(big_map, text_ink("Terminal.ttf", true, x0 + 32 * u, top + 8 * u, 8 * u, "A", h, ALIGN_CENTRE), 255,
                    255, 255, "grid letter A", 5);
        expect_text(big_map, text_ink("Terminal.ttf", true, x0 + (32 + 64 * 7) * u, top + 8 * u, 8 * u, "H", h, ALIGN_CENTRE),
                    255, 255, 255, "grid letter H", 5);
        expect_text(big_map, text_ink("Terminal.ttf", true, x0 - 8 * u, top - 28 * u, 8 * u, "1", h, ALIGN_CENTRE), 255,
                    255, 255, "grid digit 1", 5);

        e2e_run({"xdotool", "mousedown", "3"}, display.name);
        e2e_sleep(0.6);
        E2eImage aiming;
        ASSERT_NO_FATAL_FAILURE(shoot("aiming", &aiming));
        // The sight's black surround fills the corners; the crosshair is gone.
        for (auto [x, y] : {std::pair<int, int>{4, 4}, {w - 5, 4}, {4, h - 5}, {w - 5, h - 5}}) {
            const unsigned char* p = aiming.pixel(x, y);
            EXPECT_LT(p[0] + p[1] + p[2], 30) << "corner " << x << "," << y;
        }
        e2e_run({"xdotool", "mouseup", "3"}, display.name);


        EXPECT_TRUE(e2e_close_and_wait(display.name, window, client, 15.0));
    }
}

// A scripted server: it serves a real map and game state taken from the companion server,
// with the client as player 0, spawns the client and "Foe" (player 1) when the client joins,
// and a second later has Foe kill the client with a respawn time of 5 seconds.
struct ScriptedGame {
    ScriptedHost net;
    E2eBytes map;
    PacketMapStart start = {};
    PacketStateData state = {};
    std::atomic<bool> killed{false};

    explicit ScriptedGame(int companion_port) {
        E2ePeer taker;
        map = taker.load_map(companion_port, 3, false, &start);
        state = taker.state;
        state.player_id = 0;
        if (!map.empty() && net.open())
            net.thread = std::thread([this] { run(); });
    }
    ~ScriptedGame() {
        net.stop = true;
        if (net.thread.joinable())
            net.thread.join();
    }
    static void send(ENetPeer* peer, const E2eBytes& bytes) { ScriptedHost::send(peer, bytes); }
    void run() {
        double kill_at = -1;
        ENetPeer* client = nullptr;
        while (!net.stop) {
            ENetEvent e;
            while (enet_host_service(net.host, &e, 5) > 0) {
                if (e.type == ENET_EVENT_TYPE_CONNECT) {
                    client = e.peer;
                    send(client, protocol_packet(PACKET_MAP_START, protocol_write_PacketMapStart, start));
                    for (size_t at = 0; at < map.size(); at += 7000) {
                        PacketMapChunk chunk = {map.data() + at, std::min<size_t>(7000, map.size() - at)};
                        send(client, protocol_packet(PACKET_MAP_CHUNK, protocol_write_PacketMapChunk, chunk));
                    }
                    send(client, protocol_packet(PACKET_STATE_DATA, protocol_write_PacketStateData, state));
                }
                if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                    if (e.packet->dataLength > 0 && e.packet->data[0] == PACKET_EXISTING_PLAYER && kill_at < 0) {
                        PacketCreatePlayer foe = {1, 0, 1, {300.0f, 256.0f, 20.0f}, "Foe"};
                        PacketCreatePlayer walker = {0, 0, 0, {200.0f, 256.0f, 20.0f}, "Walker"};
                        send(client, protocol_packet(PACKET_CREATE_PLAYER, protocol_write_PacketCreatePlayer, foe));
                        send(client, protocol_packet(PACKET_CREATE_PLAYER, protocol_write_PacketCreatePlayer, walker));
                        kill_at = e2e_now() + 1.0;
                    }
                    enet_packet_destroy(e.packet);
                }
            }
            if (kill_at > 0 && !killed && e2e_now() > kill_at) {
                PacketKillAction kill = {0, 1, 0, 5};
                send(client, protocol_packet(PACKET_KILL_ACTION, protocol_write_PacketKillAction, kill));
                killed = true;
            }
        }
    }
};

// After a death: the kill feed line in red, the respawn countdown in red, the follow camera's
// hint in yellow.
TEST(HudClient, KillFeedAndRespawnCountdownAfterADeath) {
    E2eDisplay display(1600, 1200);
    ASSERT_FALSE(display.name.empty());
    E2eServer companion;
    ASSERT_TRUE(companion.start({"--seed", "3"})) << companion.log();
    for (auto [w, h] : SIZES) {
        const float u = h / 600.0f;
        ScriptedGame game(companion.port);
        ASSERT_GT(game.net.port, 0);
        std::string dir = client_dir(w, h);
        std::ofstream(dir + "/config.ini", std::ios::binary | std::ios::app) << "name = Walker\r\n";
        E2eProcess client;
        ASSERT_TRUE(client.start(CLIENT, {"-tbk://127.0.0.1:" + std::to_string(game.net.port)}, display.name, {}, dir));
        std::string window = e2e_find_window(display.name, "^Mortarhold v0.1.3$");
        ASSERT_FALSE(window.empty()) << client.stderr_text();
        ASSERT_TRUE(e2e_wait_window_size(display.name, window, w, h, 10.0));
        ASSERT_TRUE(client.wait_stderr_contains("map data was", 30.0)) << client.stderr_text();
        e2e_key(display.name, window, {"1", "1"});
        for (int i = 0; i < 200 && !game.killed; i++)
            e2e_sleep(0.05);
        ASSERT_TRUE(game.killed) << "the client never joined\n" << client.stderr_text();
        e2e_sleep(1.2);  // into the countdown's second number
        e2e_key(display.name, window, {"F5"});
        ASSERT_TRUE(client.wait_stderr_contains("Saved screenshot as screenshots/", 10.0)) << client.stderr_text();
        E2eImage shot;
        std::string size = std::to_string(w) + "x" + std::to_string(h);
        ASSERT_FALSE(e2e_client_screenshot(client, &shot, "hud_e2e_respawn_killfeed_" + size + ".png").empty());

        expect_text(shot, text_ink("Terminal.ttf", true, 11 * u, h - 22 * u, 8 * u, "Foe killed Walker (Rifle)", h), 255,
                    0, 0, "the kill feed line", 10);
        expect_text(shot, text_ink("Fixedsys.ttf", false, w / 2.0f, static_cast<float>(h), 18 * u,
                                   "Click to switch players", h, ALIGN_CENTRE),
                    255, 255, 0, "the follow hint");
        // 5 at the death, one less each second: 4 or 3 by now on a busy machine.
        double best = 0;
        std::string shown;
        for (const char* n : {"INSERT COIN:4", "INSERT COIN:3"}) {
            TextInk ink = text_ink("Fixedsys.ttf", false, w / 2.0f, 53 * u, 53 * u, n, h, ALIGN_CENTRE);
            double share = share_of_ink(shot, ink, 255, 0, 0);
            if (share > best)
                best = share, shown = n;
        }
        expect_text(shot, text_ink("Fixedsys.ttf", false, w / 2.0f, 53 * u, 53 * u, shown, h, ALIGN_CENTRE), 255, 0, 0,
                    "the countdown");
        EXPECT_TRUE(e2e_close_and_wait(display.name, window, client, 15.0));
    }
}

}  // namespace
