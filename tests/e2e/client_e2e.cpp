// The real client under an X server of its own: start-up, usage, screenshots, fullscreen, exit.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "harness.h"

namespace {

const std::string CLIENT = std::string(MH_BINARY_DIR) + "/mortarhold";
const std::string TITLE = "^Mortarhold v0.1.3$";

// A frame cap keeps the software renderer from taking both cores from the other tests.
void write_config(const std::string& dir) {
    std::ofstream(dir + "/config.ini", std::ios::binary) << "[client]\r\nvsync = 30\r\nshow_news = 0\r\n";
}

struct ClientE2e : ::testing::Test {
    E2eDisplay display;
    E2eProcess client;
    std::string window;

    void start(bool with_config) {
        ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
        std::string dir = e2e_temp_dir();
        if (with_config)
            write_config(dir);
        ASSERT_TRUE(client.start(CLIENT, {}, display.name, {}, dir));
        window = e2e_find_window(display.name, TITLE);
        ASSERT_FALSE(window.empty()) << client.stderr_text();
        // The window shows before start-up ends; keys are sent once the last subsystem is up.
        ASSERT_TRUE(client.wait_stderr_contains("cores enabled for chunk generation", 15.0)) << client.stderr_text();
    }
};

TEST_F(ClientE2e, NoArgumentOpensTitledWindowLogsAndExitsCleanlyOnClose) {
    start(false);
    EXPECT_TRUE(client.wait_stderr_contains("Game started!", 5.0));
    e2e_sleep(0.5);
    ASSERT_TRUE(e2e_close_and_wait(display.name, window, client, 10.0))
        << "the client did not exit after the close request";
    EXPECT_EQ(client.status, 0);
    std::string log = client.path(e2e_log_name_today());
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("INFO  client/app/main.cpp:"), std::string::npos) << text;
    EXPECT_NE(text.find("Game started!"), std::string::npos) << text;
    for (const char* dir : {"logs", "cache", "screenshots"})
        EXPECT_TRUE(std::filesystem::is_directory(client.path(dir))) << dir;
    EXPECT_EQ(client.stderr_text().find("Major error"), std::string::npos) << client.stderr_text();
}

// The usage comes before anything else starts: no display is needed and nothing is created.
TEST(ClientUsage, HelpPrintsTheTwoUsageLinesAndExitsZeroWithoutADisplay) {
    E2eProcess client;
    ASSERT_TRUE(client.start(CLIENT, {"--help"}, "", {"DISPLAY="}));
    ASSERT_TRUE(client.wait_exit(20.0));
    EXPECT_EQ(client.status, 0) << client.stderr_text();
    std::string err = client.stderr_text();
    EXPECT_NE(err.find("Usage: client                     [server browser]\n"), std::string::npos) << err;
    EXPECT_NE(err.find("       client -tbk://<ip>:<port>  [custom address]\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("Usage:"), err.rfind("Usage:"));
    EXPECT_EQ(err.find("Game started!"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(client.path("logs")));
}

TEST_F(ClientE2e, F5WritesAnUprightOpaqueScreenshotOfTheWindow) {
    start(true);
    e2e_sleep(1.0);
    e2e_key(display.name, window, {"F5"});
    ASSERT_TRUE(client.wait_stderr_contains("Saved screenshot as screenshots/", 10.0)) << client.stderr_text();
    // The menu background scrolls slowly: the window is captured right after the shot.
    std::string reference = client.path("reference.png");
    ASSERT_TRUE(e2e_capture_window(display.name, window, reference));

    E2eImage shot, seen;
    std::string name = e2e_client_screenshot(client, &shot, "client_f5_screenshot.png");
    ASSERT_FALSE(name.empty()) << "one readable PNG under screenshots/";
    EXPECT_NE(client.stderr_text().find("Saved screenshot as screenshots/" + name), std::string::npos);
    ASSERT_TRUE(e2e_read_png(reference, &seen));
    ASSERT_EQ(shot.width, 800u);
    ASSERT_EQ(shot.height, 600u);
    ASSERT_EQ(seen.width, 800u);
    ASSERT_EQ(seen.height, 600u);

    for (unsigned i = 3; i < shot.rgba.size(); i += 4)
        ASSERT_EQ(shot.rgba[i], 255) << "pixel " << i / 4 << " is not opaque";
    // The menu panel leaves a lighter strip at the top of the window: the picture must be
    // vertically asymmetric, and the same way up as what the X server shows.
    const unsigned char* top = shot.pixel(400, 10);
    const unsigned char* bottom = shot.pixel(400, 590);
    EXPECT_GT(top[0], bottom[0] + 20) << "screenshot is not upright or shows no menu panel";
    // A sample matches when the capture shows its colour within a few pixels (the background
    // may have moved by that much between the two pictures).
    int differing = 0;
    for (unsigned y = 0; y < 600; y += 7) {
        for (unsigned x = 0; x < 800; x += 7) {
            bool found = false;
            for (int dy = -3; dy <= 3 && !found; dy++) {
                for (int dx = -3; dx <= 3 && !found; dx++) {
                    int sx = static_cast<int>(x) + dx, sy = static_cast<int>(y) + dy;
                    if (sx < 0 || sy < 0 || sx >= 800 || sy >= 600)
                        continue;
                    found = true;
                    for (int c = 0; c < 3; c++)
                        found = found && std::abs(shot.pixel(x, y)[c] - seen.pixel(sx, sy)[c]) <= 24;
                }
            }
            differing += !found;
        }
    }
    // The server list may also change a line between the two pictures (its state, a ping): a
    // flipped, shifted or garbled picture differs in most of the 9,800 samples, not in a few.
    EXPECT_LT(differing, 400) << "screenshot differs from the window's content";
}

// Without a window manager a fullscreen window that loses the focus must not try to iconify.
TEST_F(ClientE2e, F11EntersFullscreenAndASecondF11RestoresAnOrdinaryWindowAfterAFocusChange) {
    start(true);
    e2e_sleep(0.5);
    e2e_key(display.name, window, {"F11"});
    EXPECT_TRUE(e2e_wait_window_size(display.name, window, 1280, 1024, 10.0));
    e2e_sleep(0.5);
    e2e_focus_root(display.name);
    e2e_sleep(0.5);
    e2e_key(display.name, window, {"F11"});
    EXPECT_TRUE(e2e_wait_window_size(display.name, window, 800, 600, 10.0));
    e2e_sleep(0.5);
    e2e_key(display.name, window, {"F5"});
    EXPECT_TRUE(client.wait_stderr_contains("Saved screenshot as screenshots/", 10.0)) << client.stderr_text();
    EXPECT_TRUE(client.running()) << client.stderr_text();
    EXPECT_EQ(client.stderr_text().find("Major error"), std::string::npos) << client.stderr_text();
    ASSERT_TRUE(e2e_close_and_wait(display.name, window, client, 10.0));
    EXPECT_EQ(client.status, 0);
}

// SIGINT (Ctrl-C in the terminal) leaves through the exit path like closing the window.
TEST_F(ClientE2e, InterruptSignalEndsTheClientThroughItsExitPath) {
    start(true);
    kill(client.pid, SIGINT);
    ASSERT_TRUE(client.wait_exit(10.0)) << client.stderr_text();
    EXPECT_EQ(client.status, 0) << "a client killed by the signal has no exit status";
}

}  // namespace

namespace {

// A client started with a stand-in browser launcher first on its PATH, closed again at once.
struct NewsRun {
    E2eDisplay display;
    E2eProcess client;
    std::string dir = e2e_temp_dir();

    void run(const std::string& launcher_body, const std::string& config) {
        ASSERT_FALSE(display.name.empty());
        std::string bin = dir + "/bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\n" << launcher_body << "\n";
        std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        std::ofstream(dir + "/config.ini", std::ios::binary) << config;
        const char* path = getenv("PATH");
        ASSERT_TRUE(client.start(CLIENT, {}, display.name,
                                 {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin")}, dir));
        std::string window = e2e_find_window(display.name, TITLE);
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(e2e_close_and_wait(display.name, window, client, 10.0));
        EXPECT_EQ(client.status, 0);
    }
};

// The news page opens through the browser launcher started directly: an address full of shell
// syntax reaches it as one argument and nothing in it is run.
TEST(ClientNews, NewsPageOpensAtExitWithoutAShell) {
    NewsRun news;
    const std::string url = "https://news.example.org/a b;touch pwned;$(touch pwned2)";
    news.run("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + news.dir + "/opened.txt",
             "[client]\r\nvsync = 30\r\nshow_news = 1\r\nnews_url = " + url + "\r\n");
    ASSERT_TRUE(news.client.wait_file_contains("opened.txt", "news.example.org", 5.0));
    std::ifstream in(news.client.path("opened.txt"));
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, url + "\n");
    EXPECT_FALSE(std::filesystem::exists(news.client.path("pwned")));
    EXPECT_FALSE(std::filesystem::exists(news.client.path("pwned2")));
}

TEST(ClientNews, NothingOpensWhenTheAddressIsEmpty) {
    NewsRun news;
    news.run("touch " + news.dir + "/opened.txt", "[client]\r\nvsync = 30\r\nshow_news = 1\r\n");
    e2e_sleep(0.5);
    EXPECT_FALSE(std::filesystem::exists(news.client.path("opened.txt")));
}

}  // namespace
