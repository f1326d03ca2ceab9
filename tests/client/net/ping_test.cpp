#include "ping.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "serverlist.h"
#include "test_support.h"

namespace {

double seconds_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A UDP responder on 127.0.0.1 (or 0.0.0.0 at a fixed port): it answers every datagram
// with the given text after a delay (nothing when the text is empty), and records when
// each datagram arrived.
struct Responder {
    int s = -1;
    int port = 0;
    std::string answer;
    int repeat = 1;  // copies of the answer sent
    double delay = 0.0;
    std::vector<double> arrivals;  // read after stop()
    std::vector<std::string> received;
    std::atomic<bool> done{false};
    std::thread thread;

    Responder(const std::string& answer_text, double delay_seconds, int fixed_port = 0, int copies = 1)
        : answer(answer_text), repeat(copies), delay(delay_seconds) {
        s = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = fixed_port ? htonl(INADDR_ANY) : htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(fixed_port));
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            ADD_FAILURE() << "cannot bind port " << fixed_port;
        socklen_t length = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
        thread = std::thread([this] { serve(); });
    }
    void serve() {
        while (!done) {
            pollfd p = {s, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            char buffer[64];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n = recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0)
                continue;
            arrivals.push_back(seconds_now());
            received.emplace_back(buffer, n);
            if (answer.empty())
                continue;
            std::this_thread::sleep_for(std::chrono::duration<double>(delay));
            for (int i = 0; i < repeat; i++)
                sendto(s, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }
    void stop() {
        if (!done.exchange(true))
            thread.join();
    }
    ~Responder() {
        stop();
        close(s);
    }
    std::string identifier() const {
        return "tbk://127.0.0.1:" + std::to_string(port);
    }
};

struct Results {
    std::mutex lock;
    std::map<std::string, float> pings;
    std::vector<serverlist_entry> lan;
    std::atomic<int> finished{0};
};
Results* results = nullptr;

void on_result(const serverlist_entry* entry, float seconds, const char* identifier) {
    std::lock_guard<std::mutex> hold(results->lock);
    if (entry)
        results->lan.push_back(*entry);
    else
        results->pings[identifier] = seconds;
}

void on_finished() {
    results->finished++;
}

struct PingFixture : ::testing::Test {
    Results r;
    void SetUp() override {
        results = &r;
        snprintf(settings.lan_broadcast, sizeof settings.lan_broadcast, "127.255.255.255");
        ping_init();
    }
    void TearDown() override {
        ping_deinit();
        results = nullptr;
    }
    bool wait_finished(double timeout) {
        double end = seconds_now() + timeout;
        while (seconds_now() < end) {
            if (r.finished > 0 && !ping_running())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(PingFixture, AnswersAreTimedAndASilentServerGetsFourHellosTwoSecondsApart) {
    Responder fast("HI", 0.030), middle("HI", 0.150), slow("HI", 0.250), silent("", 0.0), wrong("HIX", 0.0);
    LogCapture log;
    for (Responder* x : {&fast, &middle, &slow, &silent, &wrong})
        ASSERT_EQ(ping_check("127.0.0.1", x->port, x->identifier().c_str()), 1);
    EXPECT_EQ(ping_check("localhost", fast.port, "tbk://localhost:1"), 0) << "only numeric hosts are pinged";
    EXPECT_EQ(ping_check("127.0.0.1", 0, "tbk://127.0.0.1:0"), 0);
    ping_start(on_result, on_finished, 0);
    ASSERT_TRUE(wait_finished(15.0));
    for (Responder* x : {&fast, &middle, &slow, &silent, &wrong}) x->stop();

    std::lock_guard<std::mutex> hold(r.lock);
    ASSERT_EQ(r.pings.size(), 3u) << "HIX is no answer";
    const std::pair<Responder*, double> timed[] = {{&fast, 0.030}, {&middle, 0.150}, {&slow, 0.250}};
    for (auto [x, delay] : timed) {
        ASSERT_TRUE(r.pings.count(x->identifier()));
        EXPECT_GE(r.pings[x->identifier()], delay - 0.002);
        EXPECT_LT(r.pings[x->identifier()], delay + 1.0);
        EXPECT_EQ(x->arrivals.size(), 1u);
    }
    EXPECT_EQ(wrong.arrivals.size(), 1u) << "an entry with a wrong answer is removed all the same";
    ASSERT_EQ(silent.arrivals.size(), 4u);
    for (size_t i = 1; i < silent.arrivals.size(); i++) {
        EXPECT_GE(silent.arrivals[i] - silent.arrivals[i - 1], PING_RETRY_SECONDS - 0.05);
        EXPECT_LT(silent.arrivals[i] - silent.arrivals[i - 1], PING_RETRY_SECONDS + 1.0);
    }
    for (const std::string& d : silent.received) EXPECT_EQ(d, "HELLO");
    EXPECT_EQ(ping_pending(), 0);
    std::string text = log.text();
    EXPECT_NE(text.find("Ping timeout on some server(s), retrying"), std::string::npos);
    EXPECT_NE(text.find("Ping thread stopped"), std::string::npos);
    EXPECT_EQ(r.finished, 1);
}

TEST_F(PingFixture, ClearEndsARunningThreadAndDeinitJoinsIt) {
    Responder silent("", 0.0);
    ASSERT_EQ(ping_check("127.0.0.1", silent.port, silent.identifier().c_str()), 1);
    ping_start(on_result, on_finished, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ping_running(), 1);
    ping_clear();
    ASSERT_TRUE(wait_finished(2.0));
    // A new thread after the last one ended, then exit while it runs.
    ASSERT_EQ(ping_check("127.0.0.1", silent.port, silent.identifier().c_str()), 1);
    ping_start(on_result, on_finished, 0);
    EXPECT_EQ(ping_running(), 1);
    ping_deinit();
    EXPECT_EQ(ping_running(), 0);
    ping_init();
}

TEST(PingIdentifier, LanAddressIsASignedIntegerLeastSignificantByteFirst) {
    char out[32];
    in_addr a;
    inet_pton(AF_INET, "127.0.0.1", &a);
    ping_lan_identifier(a.s_addr, 32887, out, sizeof out);
    EXPECT_STREQ(out, "tbk://16777343:32887");
    inet_pton(AF_INET, "192.168.1.200", &a);
    ping_lan_identifier(a.s_addr, 32881, out, sizeof out);
    EXPECT_STREQ(out, "tbk://-939415360:32881");
}

// LAN discovery broadcasts to the fixed ports: these tests hold the CTest lock "lan_ports".
TEST_F(PingFixture, LanPortsDiscoveryDeduplicatesAndDropsLargeAnswers) {
    const std::string status =
        R"({"name":"Cellar","game_mode":"ctf","map":"island","players_current":2,"players_max":8})";
    Responder twice(status, 0.0, PING_LAN_PORT_FIRST, 3);
    Responder large("{\"name\":\"" + std::string(PING_LAN_ANSWER_MAX, 'x') + "\"}", 0.0,
                    PING_LAN_PORT_FIRST + 1);
    Responder late(R"({"name":"Attic","players_current":0,"players_max":4})", 0.1, PING_LAN_PORT_LAST);
    ping_start(on_result, on_finished, 1);
    ASSERT_TRUE(wait_finished(PING_LAN_WINDOW + 3.0));
    for (Responder* x : {&twice, &large, &late}) x->stop();
    // Clients of other tests may broadcast too: at least ours arrived, and nothing else.
    for (Responder* x : {&twice, &large, &late}) {
        ASSERT_GE(x->received.size(), 1u);
        for (const std::string& d : x->received) EXPECT_EQ(d, "HELLOLAN");
    }
    std::lock_guard<std::mutex> hold(r.lock);
    std::vector<serverlist_entry> ours;
    for (const serverlist_entry& e : r.lan)
        if (!strcmp(e.name, "Cellar") || !strcmp(e.name, "Attic") || e.name[0] == 'x')
            ours.push_back(e);
    ASSERT_EQ(ours.size(), 2u) << "one entry per sender; the large answer is dropped";
    const serverlist_entry& first = ours[0];
    EXPECT_STREQ(first.name, "Cellar");
    EXPECT_STREQ(first.country, "LAN");
    EXPECT_STREQ(first.gamemode, "ctf");
    EXPECT_EQ(first.current, 2);
    EXPECT_EQ(first.max, 8);
    EXPECT_GE(first.ping, 0);
    char expected[32];
    in_addr loopback;
    inet_pton(AF_INET, "127.0.0.1", &loopback);
    ping_lan_identifier(loopback.s_addr, PING_LAN_PORT_FIRST, expected, sizeof expected);
    EXPECT_STREQ(first.identifier, expected);
    EXPECT_STREQ(ours[1].name, "Attic");
    EXPECT_GE(ours[1].ping, 100);
}

}  // namespace
