// The server browser end to end: the real master, real servers (one registered, one found
// by LAN discovery) and the real client under an X server of its own, driven by xdotool.
// Tests named *LanPorts* use the fixed discovery ports and hold the CTest lock "lan_ports".
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

const std::string CLIENT = std::string(MH_BINARY_DIR) + "/mortarhold";
const std::string SERVER = std::string(MH_BINARY_DIR) + "/server/mortarhold-server";
const std::string MASTER = std::string(MH_BINARY_DIR) + "/master/mortarhold-master";

// The 800 x 600 window's layout: the content column starts at x 100; a unit is a pixel.
const int X0 = 100;

int port_after(const E2eProcess& p, const std::string& marker) {
    std::string log = p.stderr_text();
    size_t at = log.find(marker);
    return at == std::string::npos ? 0 : atoi(log.c_str() + at + marker.size());
}

double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Browser : ::testing::Test {
    E2eDisplay display;
    E2eProcess master, server, lan, client;
    std::string master_url;
    std::string window;
    std::string unique = std::to_string(getpid());

    void start_master(const std::string& version = "v0.1.3") {
        ASSERT_TRUE(master.start(MASTER, {"--port", "0", "--version", version}, ""));
        const std::string marker = "master listening on 127.0.0.1 port ";
        ASSERT_TRUE(master.wait_stderr_contains(marker, 10.0)) << master.stderr_text();
        master_url = "http://127.0.0.1:" + std::to_string(port_after(master, marker));
    }
    void start_registered_server() {
        ASSERT_TRUE(server.start(SERVER,
                                 {"--port", "0", "--seed", "3", "--name", "Listed " + unique, "--master",
                                  master_url, "--max-players", "8"},
                                 ""));
        ASSERT_TRUE(server.wait_stderr_contains("registered with the master", 30.0)) << server.stderr_text();
    }
    // The discovery ports are fixed, and any program's passing UDP socket may hold one of them:
    // the first of them, from the preferred one on, that is free right now.
    static int free_lan_port(int preferred) {
        for (int i = 0; i < 10; i++) {
            int port = 32880 + (preferred - 32880 + i) % 10;
            int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            bool free = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            if (fd >= 0)
                close(fd);
            if (free)
                return port;
        }
        return preferred;
    }
    void start_lan_server(int preferred) {
        int port = free_lan_port(preferred);
        ASSERT_TRUE(lan.start(SERVER,
                              {"--address", "0.0.0.0", "--port", std::to_string(port), "--seed", "4",
                               "--name", "LAN " + unique},
                              ""));
        ASSERT_TRUE(lan.wait_stderr_contains("listening on 0.0.0.0", 30.0)) << lan.stderr_text();
    }
    void start_client(const std::string& extra_config = "", const std::vector<std::string>& env = {}) {
        std::string dir = e2e_temp_dir();
        std::ofstream(dir + "/config.ini", std::ios::binary)
            << "[client]\r\nxres = 800\r\nyres = 600\r\nvsync = 30\r\nshow_news = 0\r\nmaster_url = "
            << master_url << "\r\nlan_broadcast = 127.255.255.255\r\n"
            << extra_config << "\r\n[controls]\r\nmove_forward = 87\r\n";
        ASSERT_TRUE(client.start(CLIENT, {}, display.name, env, dir));
        window = e2e_find_window(display.name, "^Mortarhold v0.1.3$");
        ASSERT_FALSE(window.empty()) << client.stderr_text();
    }
    E2eImage capture(const std::string& name) {
        std::string path = client.path(name);
        E2eImage image;
        EXPECT_TRUE(e2e_capture_window(display.name, window, path));
        EXPECT_TRUE(e2e_read_png(path, &image));
        e2e_keep_artifact(path, name);
        return image;
    }
    void check_version(const std::string& version, bool notice);
    void TearDown() override {
        if (client.running() && !window.empty()) {
            e2e_close_and_wait(display.name, window, client, 10.0);
        }
    }
};

// Pixels in a box where green stands out (a ping colour, dimmed or not), counted.
int count_green(const E2eImage& image, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1 && y < static_cast<int>(image.height); y++)
        for (int x = x0; x < x1 && x < static_cast<int>(image.width); x++) {
            const unsigned char* p = image.pixel(x, y);
            n += p[1] > p[0] + 60 && p[1] > p[2] + 60;
        }
    return n;
}

// Pixels in a box that look like the colour (within 60 on every channel), counted.
int count_color(const E2eImage& image, int x0, int y0, int x1, int y1, int r, int g, int b) {
    int n = 0;
    for (int y = y0; y < y1 && y < static_cast<int>(image.height); y++)
        for (int x = x0; x < x1 && x < static_cast<int>(image.width); x++) {
            const unsigned char* p = image.pixel(x, y);
            n += std::abs(p[0] - r) < 60 && std::abs(p[1] - g) < 60 && std::abs(p[2] - b) < 60;
        }
    return n;
}

// Row i of a list of n entries: its text's top, in pixels from the top of the window.
int row_top(int i, int n) {
    int scroll = 380 - 20 * n;  // a short list sits at the bottom of the area
    return 600 - (450 - 20 * (i + 1) - scroll);
}

TEST_F(Browser, LanPortsListShowsTheRegisteredAndTheLanServerAndAClickJoins) {
    start_master();
    start_registered_server();
    start_lan_server(32884);
    start_client();
    ASSERT_TRUE(client.wait_stderr_contains("Server list: 2 servers, 0 players", 15.0))
        << client.stderr_text();
    e2e_sleep(0.3);
    E2eImage shot = capture("browser_list.png");
    ASSERT_EQ(shot.width, 800u);
    // The LAN server comes first, the registered one second; both have a green ping and a name.
    for (int i = 0; i < 2; i++) {
        int top = row_top(i, 2);
        EXPECT_GT(count_green(shot, X0 + 560, top, X0 + 600, top + 16), 10) << "row " << i << " ping";
        EXPECT_GT(count_color(shot, X0 + 75, top, X0 + 300, top + 16, 128, 128, 128), 10)
            << "row " << i << " name";
        EXPECT_GT(count_color(shot, X0, top, X0 + 50, top + 16, 128, 128, 128), 5) << "row " << i << " count";
    }
    EXPECT_GT(count_color(shot, X0 + 300, 40, X0 + 600, 110, 255, 255, 0), 50) << "the yellow header counts";
    EXPECT_NE(master.stderr_text().find("\"GET /serverlist.json HTTP/1.0\" 200"), std::string::npos)
        << master.stderr_text();

    // A click on the second row joins the registered server.
    e2e_click(display.name, window, X0 + 200, row_top(1, 2) + 8);
    EXPECT_TRUE(server.wait_stderr_contains("connected from 127.0.0.1", 15.0)) << client.stderr_text();
    EXPECT_TRUE(client.wait_stderr_contains("Connection to tbk://127.0.0.1:", 15.0)) << client.stderr_text();
    EXPECT_EQ(lan.stderr_text().find("connected from"), std::string::npos)
        << "the LAN server was not clicked";

    // Escape asks whether to leave, Y leaves: back on a freshly fetched list.
    ASSERT_TRUE(client.wait_stderr_contains("map data was", 30.0)) << client.stderr_text();
    e2e_key(display.name, window, {"Escape"});
    e2e_sleep(0.3);
    e2e_key(display.name, window, {"y"});
    EXPECT_TRUE(server.wait_stderr_contains(") disconnected", 10.0)) << server.stderr_text();
    // A second fetch and a second full list, both pinged again.
    auto seen = [&](const std::string& text) {
        std::string log = client.stderr_text();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
        return n;
    };
    double end = seconds_now() + 15.0;
    while (seen("Server list: 2 servers") < 2 && seconds_now() < end) e2e_sleep(0.05);
    EXPECT_EQ(seen("Server list: fetching"), 2) << client.stderr_text();
    EXPECT_EQ(seen("Server list: 2 servers"), 2) << client.stderr_text();
    e2e_sleep(0.3);
    capture("browser_list_after_leaving.png");
}

TEST_F(Browser, LanPortsClosedMasterShowsNoConnectionAtOnceAndLanServersStillAppear) {
    master_url = "http://127.0.0.1:" + std::to_string(e2e_closed_tcp_port());
    start_lan_server(32885);
    start_client();
    ASSERT_TRUE(client.wait_stderr_contains("Server list: fetching " + master_url, 15.0))
        << client.stderr_text();
    double asked = seconds_now();
    ASSERT_TRUE(client.wait_stderr_contains("Server list: download failed", 5.0)) << client.stderr_text();
    EXPECT_LT(seconds_now() - asked, 1.0) << "a refused master fails at once";
    ASSERT_TRUE(client.wait_stderr_contains("Server list: 1 servers, 0 players", 15.0))
        << client.stderr_text();
    e2e_sleep(0.3);
    E2eImage shot = capture("browser_no_connection.png");
    int top = row_top(0, 1);
    EXPECT_GT(count_green(shot, X0 + 560, top, X0 + 600, top + 16), 10) << "the LAN server's ping";
    // "No connection" in white under the alert image in the middle of the window.
    EXPECT_GT(count_color(shot, 330, 320, 470, 345, 255, 255, 255), 20);
    // The next tries come after a growing wait, not every frame.
    ASSERT_TRUE(client.wait_stderr_contains("download failed, next try in 4 s", 5.0)) << client.stderr_text();
    std::string log = client.stderr_text();
    size_t failures = 0;
    for (size_t at = log.find("download failed"); at != std::string::npos;
         at = log.find("download failed", at + 1))
        failures++;
    EXPECT_EQ(failures, 2u) << log;
    EXPECT_NE(log.find("download failed, next try in 2 s"), std::string::npos);
}

// The master announces the version; a click on the notice runs xdg-open (a fake one on PATH
// that records its arguments) with update_url as one argument, never through a shell.
void Browser::check_version(const std::string& version, bool notice) {
    start_master(version);
    std::string bin = e2e_temp_dir();
    std::string record = bin + "/xdg-open.args";
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record << "'\n";
    chmod((bin + "/xdg-open").c_str(), 0755);
    const std::string page = "http://127.0.0.1:9/update page?a=1&b=$(touch x)";
    start_client("update_url = " + page + "\r\n", {"PATH=" + bin + ":" + getenv("PATH")});
    ASSERT_TRUE(client.wait_stderr_contains("newest game version: " + version, 15.0)) << client.stderr_text();
    EXPECT_TRUE(client.wait_stderr_contains("current game version: v0.1.3", 5.0));
    e2e_sleep(0.3);
    E2eImage shot = capture("browser_version_" + version + ".png");
    // The notice's yellow title in the middle of the window.
    int yellow = count_color(shot, 225, 200, 575, 240, 255, 255, 0);
    e2e_click(display.name, window, 400, 300);
    e2e_sleep(1.0);
    if (notice) {
        EXPECT_GT(yellow, 100);
        std::ifstream in(record);
        std::string count, argument;
        std::getline(in, count);
        std::getline(in, argument);
        EXPECT_EQ(count, "1");
        EXPECT_EQ(argument, page);
    } else {
        EXPECT_EQ(yellow, 0);
        EXPECT_FALSE(std::ifstream(record).good()) << "no notice, nothing opened";
    }
}

TEST_F(Browser, UpdateNoticeForAnOlderVersionOpensTheUpdatePageAsOneArgument) {
    check_version("v0.1.2", true);
}

TEST_F(Browser, NoUpdateNoticeForTheCurrentVersion) {
    check_version("v0.1.3", false);
}

TEST_F(Browser, SettingsWidthApplyResizesTheWindowAndSavesConfig) {
    master_url = "";
    start_client();
    e2e_sleep(0.5);
    e2e_click(display.name, window, X0 + 250, 87);  // the "Settings" tab
    e2e_sleep(0.5);
    // "Game width" is row 3: its centre 450 - 120 units from the bottom; the right arrow at X0 + 290.
    e2e_click(display.name, window, X0 + 290, 600 - 330);
    e2e_sleep(0.3);
    capture("settings_width.png");
    e2e_click(display.name, window, X0 + 174, 600 - 55);  // "Apply"
    ASSERT_TRUE(client.wait_stderr_contains("Settings applied: 854x600", 10.0)) << client.stderr_text();
    EXPECT_TRUE(e2e_wait_window_size(display.name, window, 854, 600, 10.0));
    EXPECT_TRUE(client.wait_file_contains("config.ini", "xres                           = 854", 5.0));
}

TEST_F(Browser, ControlsRebindForwardAndConfigHoldsTheNewCodeAtOnce) {
    master_url = "";
    start_client();
    e2e_sleep(0.5);
    e2e_click(display.name, window, X0 + 340, 87);  // the "Controls" tab
    e2e_sleep(0.5);
    // Forward is the first binding: its key field from X0 + 110, 434..466 units from the bottom.
    e2e_click(display.name, window, X0 + 150, 600 - 450);
    e2e_sleep(0.3);
    e2e_key(display.name, window, {"g"});
    ASSERT_TRUE(client.wait_stderr_contains("Bound Forward to key 71", 10.0)) << client.stderr_text();
    EXPECT_TRUE(client.wait_file_contains("config.ini", "move_forward                   = 71", 5.0));
    capture("controls_forward.png");
}

// A file that is no map leads back to the list, where the next one typed is played: its map
// decoded (away from the frames) and meshed.
TEST_F(Browser, TypingALocalMapFileAndEnterStartsAnOfflineGame) {
    master_url = "";
    start_client();
    std::filesystem::copy_file(std::string(MH_MAPS_DIR) + "/normandie.vxl", client.path("normandie.vxl"));
    e2e_sleep(0.5);
    e2e_type(display.name, window, "config.ini");
    e2e_key(display.name, window, {"Return"});
    ASSERT_TRUE(client.wait_stderr_contains("Could not load the map config.ini", 15.0)) << client.stderr_text();
    e2e_sleep(0.3);
    e2e_type(display.name, window, "normandie.vxl");
    e2e_key(display.name, window, {"Return"});
    ASSERT_TRUE(client.wait_stderr_contains("Playing offline on normandie.vxl", 15.0))
        << client.stderr_text();
    ASSERT_TRUE(client.wait_stderr_contains("Map meshed: 1024 chunks", 30.0)) << client.stderr_text();
    e2e_sleep(0.5);
    E2eImage shot = capture("offline_normandie.png");
    // The world, not the loading screen: a light sky of one colour over many colours of ground.
    auto colours = [&](unsigned y0, unsigned y1) {
        std::set<uint32_t> seen;
        for (unsigned y = y0; y < y1; y += 4)
            for (unsigned x = 0; x < 300; x += 4) {
                const unsigned char* p = shot.pixel(x, y);
                seen.insert(p[0] << 16 | p[1] << 8 | p[2]);
            }
        return seen;
    };
    std::set<uint32_t> sky = colours(0, 40);
    ASSERT_EQ(sky.size(), 1u);
    uint32_t c = *sky.begin();
    EXPECT_GT((c >> 16) + (c >> 8 & 255) + (c & 255), 300u) << std::hex << c;
    EXPECT_GT(colours(400, 600).size(), 100u);
}

// Game servers that only answer pings: UDP sockets on 127.0.0.1 answering "HELLO" with "HI".
struct PingOnlyServers {
    std::vector<int> sockets;
    std::vector<int> ports;
    std::atomic<bool> done{false};
    std::thread thread;
    explicit PingOnlyServers(int count) {
        for (int i = 0; i < count; i++) {
            int port = 0;
            sockets.push_back(e2e_loopback_socket(SOCK_DGRAM, &port));
            ports.push_back(port);
        }
        thread = std::thread([this] { serve(); });
    }
    void serve() {
        std::vector<pollfd> polls;
        for (int s : sockets) polls.push_back({s, POLLIN, 0});
        while (!done) {
            if (poll(polls.data(), polls.size(), 20) <= 0)
                continue;
            for (const pollfd& p : polls) {
                if (!(p.revents & POLLIN))
                    continue;
                char buffer[16];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                ssize_t n =
                    recvfrom(p.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n == 5 && !memcmp(buffer, "HELLO", 5))
                    sendto(p.fd, "HI", 2, 0, reinterpret_cast<sockaddr*>(&from), length);
            }
        }
    }
    ~PingOnlyServers() {
        done = true;
        thread.join();
        for (int s : sockets) close(s);
    }
};

// Posts a heartbeat to the master as a game server would; the HTTP status.
int post_heartbeat(int master_port, const std::string& body) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(master_port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return 0;
    }
    std::string request = "POST /register HTTP/1.0\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[512];
    ssize_t n;
    while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, n);
    close(s);
    return answer.size() > 12 ? atoi(answer.c_str() + 9) : 0;
}

// Pixels in a box whose colour differs from the pixel rise rows above (an empty band of the
// list): the text drawn there.
int count_ink(const E2eImage& image, int x0, int y0, int x1, int y1, int rise) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const unsigned char *p = image.pixel(x, y), *q = image.pixel(x, y - rise);
            n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 90;
        }
    return n;
}

// The longest name and map the master passes, in the widest letters, stay within their
// columns: the name just fits, the map is cut with "..." before the mode column begins.
TEST_F(Browser, LongNamesAndMapsAreCutToTheirColumns) {
    start_master();
    PingOnlyServers fake(1);
    int master_port = atoi(master_url.c_str() + master_url.rfind(':') + 1);
    const std::string name(31, 'W'), map(20, 'W');
    ASSERT_EQ(post_heartbeat(master_port, R"({"port":)" + std::to_string(fake.ports[0]) + R"(,"name":")" + name +
                                              R"(","map":")" + map +
                                              R"(","game_mode":"babel","players_current":1,"players_max":32})"),
              200);
    start_client();
    ASSERT_TRUE(client.wait_stderr_contains("Server list: 1 servers, 1 players", 20.0)) << client.stderr_text();
    e2e_sleep(0.3);
    E2eImage shot = capture("browser_long_names.png");
    int top = row_top(0, 1);
    auto ink = [&](int from, int to) { return count_ink(shot, X0 + from, top, X0 + to, top + 16, 40); };
    // A letter's width (10 units) stays free before each next column.
    EXPECT_GT(ink(75, 325), 200) << "the name";
    EXPECT_GT(ink(295, 325), 20) << "the name reaches the end of its column";
    EXPECT_EQ(ink(326, 335), 0) << "the name stops before the map column";
    EXPECT_GT(ink(335, 480), 150) << "the map";
    EXPECT_GT(ink(450, 480), 20) << "the cut map fills its column";
    EXPECT_EQ(ink(481, 490), 0) << "the map stops before the mode column";
    EXPECT_GT(ink(490, 550), 40) << "the mode";
    EXPECT_EQ(ink(551, 560), 0) << "the mode stops before the ping";
}

TEST_F(Browser, LongListScrollsByDraggingAndAClickJoinsTheRowShownWhileTheWindowGoesOn) {
    start_master();
    const int count = 25;
    PingOnlyServers fakes(count);
    int master_port = atoi(master_url.c_str() + master_url.rfind(':') + 1);
    for (int i = 0; i < count; i++) {
        char body[160];
        // More players sort first: row i of the list is server i.
        snprintf(
            body, sizeof body,
            R"({"port":%d,"name":"Row %02d","map":"m","game_mode":"ctf","players_current":%d,"players_max":32})",
            fakes.ports[i], i, count - 1 - i);
        ASSERT_EQ(post_heartbeat(master_port, body), 200) << i;
    }
    start_client();
    ASSERT_TRUE(client.wait_stderr_contains("Server list: 25 servers, 300 players", 20.0))
        << client.stderr_text();
    e2e_sleep(0.3);
    capture("browser_long_list_top.png");
    // The thumb sits at the top of the bar (450 units up, 10 x 20); drag it to the bottom.
    e2e_run({"xdotool", "windowfocus", "--sync", window}, display.name);
    e2e_run({"xdotool", "mousemove", "--window", window, std::to_string(X0 - 15), "160"}, display.name);
    e2e_sleep(0.2);
    e2e_run({"xdotool", "mousedown", "1"}, display.name);
    for (int y = 200; y <= 560; y += 60) {
        e2e_sleep(0.05);
        e2e_run({"xdotool", "mousemove", "--window", window, std::to_string(X0 - 15), std::to_string(y)},
                display.name);
    }
    e2e_sleep(0.2);
    e2e_run({"xdotool", "mouseup", "1"}, display.name);
    e2e_sleep(0.3);
    E2eImage shot = capture("browser_long_list_dragged.png");
    // Scrolled to the end: the last row sits at the bottom of the area, 70 units up, and the
    // thumb at the bottom of the bar.
    EXPECT_GT(count_color(shot, X0 - 20, 600 - 70, X0 - 10, 600 - 50, 255, 255, 255), 100)
        << "thumb at the bottom";
    EXPECT_EQ(count_color(shot, X0 - 20, 150, X0 - 10, 170, 255, 255, 255), 0) << "thumb gone from the top";
    e2e_click(display.name, window, X0 + 200, 600 - 70 + 8);
    const std::string joined = "Joining tbk://127.0.0.1:" + std::to_string(fakes.ports[count - 1]);
    ASSERT_TRUE(client.wait_stderr_contains(joined, 10.0)) << client.stderr_text();
    // The row's server only answers pings: the connect waits 2.5 s for each of the two
    // protocol versions. The frames go on meanwhile, so the screenshot key is served before
    // the join gives up; then the list comes back with the reason.
    e2e_key(display.name, window, {"F5"});
    ASSERT_TRUE(client.wait_stderr_contains("Saved screenshot as screenshots/", 10.0)) << client.stderr_text();
    ASSERT_TRUE(client.wait_stderr_contains("Could not join tbk://", 15.0)) << client.stderr_text();
    std::string log = client.stderr_text();
    EXPECT_LT(log.find("Saved screenshot as screenshots/"), log.find("Could not join tbk://")) << log;
    EXPECT_EQ(log.find("Connection to tbk://"), std::string::npos) << log;
    // Back on the list: it is fetched afresh.
    size_t failed = log.find("Could not join tbk://");
    double end = seconds_now() + 10.0;
    while (client.stderr_text().find("Server list: fetching", failed) == std::string::npos && seconds_now() < end)
        e2e_sleep(0.05);
    EXPECT_NE(client.stderr_text().find("Server list: fetching", failed), std::string::npos) << client.stderr_text();
}

}  // namespace
