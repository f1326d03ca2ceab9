// The real client joining the real server: the map arrives and is shown from above.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fstream>

#include "harness.h"

namespace {

const std::string CLIENT = std::string(MH_BINARY_DIR) + "/mortarhold";
const std::string SERVER = std::string(MH_BINARY_DIR) + "/server/mortarhold-server";

TEST(ClientServer, CommandLineConnectionDownloadsTheMapAndShowsItFromAbove) {
    E2eDisplay display;
    ASSERT_FALSE(display.name.empty());
    E2eProcess server;
    ASSERT_TRUE(server.start(SERVER, {"--port", "0", "--seed", "3"}, ""));
    std::string port = e2e_server_port(server);
    ASSERT_FALSE(port.empty()) << server.stderr_text();

    std::string dir = e2e_temp_dir();
    std::ofstream(dir + "/config.ini", std::ios::binary) << "[client]\r\nvsync = 30\r\nshow_news = 0\r\n";
    E2eProcess client;
    ASSERT_TRUE(client.start(CLIENT, {"-tbk://127.0.0.1:" + port}, display.name, {}, dir));
    std::string window = e2e_find_window(display.name, "^Mortarhold v0.1.3$");
    ASSERT_FALSE(window.empty()) << client.stderr_text();
    EXPECT_TRUE(client.wait_stderr_contains("Connection to tbk://127.0.0.1:" + port + " successful", 10.0))
        << client.stderr_text();
    ASSERT_TRUE(client.wait_stderr_contains("map data was", 30.0)) << client.stderr_text();
    // Give the chunk workers time to mesh the map around the camera.
    e2e_sleep(3.0);
    e2e_key(display.name, window, {"F5"});
    ASSERT_TRUE(client.wait_stderr_contains("Saved screenshot as screenshots/", 10.0)) << client.stderr_text();
    E2eImage shot;
    ASSERT_FALSE(e2e_client_screenshot(client, &shot, "client_server_overview.png").empty());

    // From above the map the view is full of terrain: green grass, sand, rock and blue water,
    // with little of the clear colour (the fog colour) left in the middle of the picture.
    const unsigned char* corner = shot.pixel(0, 0);
    int terrain = 0, greenish = 0, samples = 0;
    for (unsigned y = shot.height / 4; y < 3 * shot.height / 4; y += 5)
        for (unsigned x = shot.width / 4; x < 3 * shot.width / 4; x += 5) {
            const unsigned char* p = shot.pixel(x, y);
            samples++;
            bool clear = std::abs(p[0] - corner[0]) < 8 && std::abs(p[1] - corner[1]) < 8 && std::abs(p[2] - corner[2]) < 8;
            terrain += !clear;
            greenish += p[1] > p[0] + 10 && p[1] > p[2];
        }
    EXPECT_GT(terrain, samples * 9 / 10) << "the middle of the picture should be terrain";
    EXPECT_GT(greenish, samples / 10) << "grass should show";

    ASSERT_TRUE(e2e_close_and_wait(display.name, window, client, 15.0));
    EXPECT_EQ(client.status, 0);
    EXPECT_TRUE(server.wait_stderr_contains(") disconnected", 10.0)) << server.stderr_text();
}

struct ClientServerRun : ::testing::Test {
    E2eDisplay display;
    E2eProcess server, client;
    std::string port;
    void SetUp() override {
        ASSERT_FALSE(display.name.empty());
        ASSERT_TRUE(server.start(SERVER, {"--port", "0", "--seed", "3"}, ""));
        port = e2e_server_port(server);
        ASSERT_FALSE(port.empty()) << server.stderr_text();
    }
};

// A client stopped by SIGTERM leaves through its exit path, and its log file holds every
// record up to then, the server's goodbye included.
TEST_F(ClientServerRun, TerminatedClientLeavesACompleteLogFile) {
    std::string dir = e2e_temp_dir();
    std::ofstream(dir + "/config.ini", std::ios::binary) << "[client]\r\nvsync = 30\r\nshow_news = 0\r\n";
    ASSERT_TRUE(client.start(CLIENT, {"-tbk://127.0.0.1:" + port}, display.name, {}, dir));
    ASSERT_TRUE(client.wait_stderr_contains(" successful", 30.0)) << client.stderr_text();
    ASSERT_TRUE(client.wait_stderr_contains("map data was", 30.0)) << client.stderr_text();
    kill(server.pid, SIGTERM);
    ASSERT_TRUE(client.wait_stderr_contains("server disconnected! reason: Server shutdown", 10.0))
        << client.stderr_text();
    kill(client.pid, SIGTERM);
    ASSERT_TRUE(client.wait_exit(15.0));
    EXPECT_EQ(client.status, 0) << "a client killed by the signal has no exit status\n" << client.stderr_text();
    std::ifstream in(client.path(e2e_log_name_today()));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Game started!"), std::string::npos) << text;
    EXPECT_NE(text.find("ERROR client/net/network.cpp:"), std::string::npos) << text;
    EXPECT_NE(text.find("server disconnected! reason: Server shutdown\n"), std::string::npos) << text;
}

// An empty argument is no address, even when the text behind it in memory (the environment)
// names a running server.
TEST_F(ClientServerRun, EmptyArgumentIsNoAddress) {
    ASSERT_TRUE(client.start(CLIENT, {""}, display.name, {"MH_NEXT=tbk://127.0.0.1:" + port}));
    ASSERT_TRUE(client.wait_exit(30.0)) << client.stderr_text();
    EXPECT_EQ(client.status, 1);
    std::string err = client.stderr_text();
    EXPECT_NE(err.find("Error: Connection failed (use --help for instructions)"), std::string::npos) << err;
    EXPECT_EQ(err.find("Connecting to"), std::string::npos) << err;
}

TEST(ClientServer, FailedCommandLineConnectionExitsWithOne) {
    E2eDisplay display;
    ASSERT_FALSE(display.name.empty());
    E2eProcess client;
    ASSERT_TRUE(client.start(CLIENT, {"-tbk://127.0.0.1:1"}, display.name));
    ASSERT_TRUE(client.wait_exit(30.0));
    EXPECT_EQ(client.status, 1);
    EXPECT_NE(client.stderr_text().find("Error: Connection failed (use --help for instructions)"), std::string::npos);
}

}  // namespace
