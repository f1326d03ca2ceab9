#include "log.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "test_support.h"

namespace {

std::string read_stream(FILE* f) {
    fflush(f);
    long end = ftell(f);
    std::string s(end, '\0');
    rewind(f);
    s.resize(fread(s.data(), 1, end, f));
    return s;
}

struct LogTest : ::testing::Test {
    void SetUp() override { log_set_min_level(LOG_TRACE); }
    void TearDown() override {
        log_set_min_level(LOG_TRACE);
        log_set_output_file(nullptr);
        log_set_silent(0);
    }
};

TEST_F(LogTest, ConsoleAndFileFormatsLineUpTheLevelNames) {
    LogCapture console;
    FILE* file = tmpfile();
    log_set_output_file(file);
    log_write(LOG_WARN, "src/x.cpp", 12, "value %d", 5);
    log_write(LOG_ERROR, "src/y.cpp", 3, "%s", "broken");
    log_set_output_file(nullptr);

    std::string c = console.text();
    EXPECT_TRUE(std::regex_search(c, std::regex("^\\d\\d:\\d\\d:\\d\\d WARN  src/x\\.cpp:12: value 5\n")))
        << c;
    EXPECT_TRUE(std::regex_search(c, std::regex("\n\\d\\d:\\d\\d:\\d\\d ERROR src/y\\.cpp:3: broken\n$"))) << c;
    EXPECT_EQ(c.find('\033'), std::string::npos) << "no colour codes when the console is not a terminal";

    std::string f = read_stream(file);
    fclose(file);
    EXPECT_TRUE(std::regex_match(f, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d WARN  src/x\\.cpp:12: value 5\n"
                                               "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ERROR src/y\\.cpp:3: broken\n")))
        << f;
}

// A name or chat line from a peer cannot forge a record or reach the terminal as an escape.
TEST_F(LogTest, ControlCharactersOfTheTextShowAsQuestionMarks) {
    LogCapture console;
    FILE* file = tmpfile();
    log_set_output_file(file);
    log_write(LOG_INFO, "server/game.cpp", 5, "chat: %s", "hi\n12:00:00 INFO  forged\033[2J\x7f\tend\xc3\xa9");
    log_set_output_file(nullptr);
    std::string f = read_stream(file);
    fclose(file);
    for (const std::string& text : {console.text(), f}) {
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find("chat: hi?12:00:00 INFO  forged?[2J?\tend\xc3\xa9\n"), std::string::npos) << text;
    }
}

TEST_F(LogTest, TerminalGetsColouredLevelNames) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    FILE* tty = fdopen(slave, "w");
    log_set_console(tty);
    log_write(LOG_ERROR, "src/z.cpp", 9, "red");
    log_set_console(nullptr);
    fclose(tty);
    char buf[512];
    ssize_t n = read(master, buf, sizeof buf - 1);
    close(master);
    ASSERT_GT(n, 0);
    std::string s(buf, n);
    EXPECT_NE(s.find("\033[91mERROR "), std::string::npos) << s;
    EXPECT_NE(s.find("src/z.cpp:9: \033[0mred"), std::string::npos) << s;
}

TEST_F(LogTest, MinimumLevelAndSilentConsole) {
    LogCapture console;
    FILE* file = tmpfile();
    log_set_output_file(file);
    log_set_min_level(LOG_INFO);
    log_debug("dropped");
    log_info("kept");
    log_set_silent(1);
    log_info("file only");
    log_set_output_file(nullptr);
    std::string c = console.text(), f = read_stream(file);
    fclose(file);
    EXPECT_EQ(c.find("dropped"), std::string::npos);
    EXPECT_NE(c.find("kept"), std::string::npos);
    EXPECT_EQ(c.find("file only"), std::string::npos);
    EXPECT_NE(f.find("file only"), std::string::npos);
    EXPECT_EQ(f.find("dropped"), std::string::npos);
}

// Records from several threads come out whole, never interleaved.
TEST_F(LogTest, ConcurrentRecordsStayWholeThreads) {
    LogCapture console;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; i++)
                log_info("thread %d record %d with a long tail of text to widen the window", t, i);
        });
    for (auto& th : threads)
        th.join();
    std::string c = console.text();
    std::regex line("^\\d\\d:\\d\\d:\\d\\d INFO  tests/core/log_test\\.cpp:\\d+: thread \\d record \\d+ with a long "
                    "tail of text to widen the window$");
    size_t start = 0, lines = 0;
    while (start < c.size()) {
        size_t end = c.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        ASSERT_TRUE(std::regex_match(c.substr(start, end - start), line)) << c.substr(start, end - start);
        lines++;
        start = end + 1;
    }
    EXPECT_EQ(lines, 800u);
}

// A record is in the file as soon as it is written: a process killed right after it leaves
// it behind. The file is read through a descriptor of its own, past any buffer of the stream.
TEST_F(LogTest, EachRecordReachesTheFileWhenItIsWritten) {
    TempDir dir;
    FILE* file = fopen("today.log", "a");
    ASSERT_NE(file, nullptr);
    log_set_silent(1);
    log_set_output_file(file);
    log_error("server disconnected! reason: %s", "Server shutdown");
    EXPECT_NE(test_read_file("today.log").find("ERROR tests/core/log_test.cpp:"), std::string::npos);
    EXPECT_NE(test_read_file("today.log").find("server disconnected! reason: Server shutdown\n"), std::string::npos);
    log_info("second");
    EXPECT_NE(test_read_file("today.log").find("second\n"), std::string::npos);
    log_set_output_file(nullptr);
    fclose(file);
}

TEST(ServerSession, DropLogIsLimitedPerWindowAndCountsWhatItHeldBack) {
    LogLimit limit = {};
    int suppressed = -1, allowed = 0;
    for (int i = 0; i < 20; i++)
        allowed += log_limit_allowed(&limit, 100.0 + i * 0.1, &suppressed);
    EXPECT_EQ(allowed, 5);
    EXPECT_EQ(suppressed, 0);
    EXPECT_EQ(log_limit_allowed(&limit, 111.0, &suppressed), 1);
    EXPECT_EQ(suppressed, 15);
}

}  // namespace
