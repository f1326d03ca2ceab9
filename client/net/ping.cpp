#include "ping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "config.h"
#include "log.h"
#include "serverlist.h"

struct ping_entry {
    sockaddr_in address;
    float time_sent;
    char identifier[32];
    int tries;
};

std::mutex ping_lock;
static std::vector<ping_entry> ping_list;
static int ping_socket = -1;            // HELLO requests and their answers
static int ping_broadcast_socket = -1;  // HELLOLAN broadcasts and the LAN answers
static std::thread ping_thread;
static int ping_thread_running = 0;  // under ping_lock
static int ping_stopping = 0;        // under ping_lock: ends the thread at its next pass
static ping_result_fn ping_result = nullptr;
static ping_finished_fn ping_finished = nullptr;
static float ping_broadcast_time = 0.0f;
static float ping_lan_until = 0.0f;
static std::vector<sockaddr_in> ping_lan_senders;  // answers taken since the last broadcast

// A thread still running when the program ends without ping_deinit (a test, an early exit)
// is joined before the records above are destroyed.
static struct ping_exit_guard {
    ~ping_exit_guard() {
        ping_deinit();
    }
} ping_exit;

// Seconds since the first reading, so that a float keeps millisecond steps.
static float ping_now() {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return duration<float>(steady_clock::now() - start).count();
}

static int ping_open_socket(int broadcast) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        log_warn("Could not create a ping socket");
        return -1;
    }
    int on = 1;
    if (broadcast)
        setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any);
    return s;
}

void ping_init() {
    std::lock_guard<std::mutex> hold(ping_lock);
    if (ping_socket < 0)
        ping_socket = ping_open_socket(0);
    if (ping_broadcast_socket < 0)
        ping_broadcast_socket = ping_open_socket(1);
    ping_list.clear();
}

void ping_deinit() {
    {
        std::lock_guard<std::mutex> hold(ping_lock);
        ping_stopping = 1;
    }
    if (ping_thread.joinable())
        ping_thread.join();
    std::lock_guard<std::mutex> hold(ping_lock);
    ping_stopping = 0;
    ping_list.clear();
    for (int* s : {&ping_socket, &ping_broadcast_socket})
        if (*s >= 0) {
            close(*s);
            *s = -1;
        }
}

static void ping_send(int s, const sockaddr_in* to, const char* text, size_t length) {
    if (s >= 0)
        sendto(s, text, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(to), sizeof *to);
}

int ping_check(const char* host, int port, const char* identifier) {
    ping_entry e{};
    e.address.sin_family = AF_INET;
    if (port < 1 || port > 65535 || inet_pton(AF_INET, host, &e.address.sin_addr) != 1)
        return 0;
    e.address.sin_port = htons(static_cast<uint16_t>(port));
    snprintf(e.identifier, sizeof e.identifier, "%s", identifier);
    std::lock_guard<std::mutex> hold(ping_lock);
    e.time_sent = ping_now();
    ping_list.push_back(e);
    ping_send(ping_socket, &e.address, "HELLO", 5);
    return 1;
}

void ping_clear() {
    std::lock_guard<std::mutex> hold(ping_lock);
    ping_list.clear();
}

int ping_pending() {
    std::lock_guard<std::mutex> hold(ping_lock);
    return static_cast<int>(ping_list.size());
}

int ping_running() {
    std::lock_guard<std::mutex> hold(ping_lock);
    return ping_thread_running;
}

void ping_lan_identifier(unsigned address_network_order, int port, char* out, int size) {
    uint8_t b[4];
    memcpy(b, &address_network_order, 4);
    uint32_t little = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    snprintf(out, size, "tbk://%i:%i", static_cast<int32_t>(little), port);
}

static void ping_broadcast() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (inet_pton(AF_INET, settings.lan_broadcast, &to.sin_addr) != 1)
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    for (int port = PING_LAN_PORT_FIRST; port <= PING_LAN_PORT_LAST; port++) {
        to.sin_port = htons(static_cast<uint16_t>(port));
        ping_send(ping_broadcast_socket, &to, "HELLOLAN", 8);
    }
    ping_broadcast_time = ping_now();
    ping_lan_until = ping_broadcast_time + PING_LAN_WINDOW;
    ping_lan_senders.clear();
}

static bool ping_same(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// ---------------------------------------------------------------- the thread (ping_lock held)

static void ping_read_answers(float now) {
    for (;;) {
        char buffer[512] = {};
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n =
            recvfrom(ping_socket, buffer, sizeof buffer - 1, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0)
            return;
        for (size_t i = ping_list.size(); i-- > 0;) {
            if (!ping_same(ping_list[i].address, from))
                continue;
            if (n == 2 && buffer[0] == 'H' && buffer[1] == 'I' && ping_result)
                ping_result(nullptr, now - ping_list[i].time_sent, ping_list[i].identifier);
            ping_list.erase(ping_list.begin() + i);
            break;
        }
    }
}

static void ping_resend(float now) {
    int resent = 0;
    for (size_t i = ping_list.size(); i-- > 0;) {
        ping_entry& e = ping_list[i];
        if (now - e.time_sent <= PING_RETRY_SECONDS)
            continue;
        if (e.tries < PING_RETRIES) {
            ping_send(ping_socket, &e.address, "HELLO", 5);
            e.time_sent = now;
            e.tries++;
            resent = 1;
        } else {
            ping_list.erase(ping_list.begin() + i);
        }
    }
    if (resent)
        log_warn("Ping timeout on some server(s), retrying");
}

static void ping_read_lan(float now) {
    for (;;) {
        char buffer[PING_LAN_ANSWER_MAX + 1];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = recvfrom(ping_broadcast_socket, buffer, sizeof buffer, 0,
                             reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0)
            return;
        if (n > PING_LAN_ANSWER_MAX || ping_lan_senders.size() >= static_cast<size_t>(SERVERLIST_MAX_LAN))
            continue;
        bool seen = false;
        for (const sockaddr_in& s : ping_lan_senders) seen |= ping_same(s, from);
        if (seen)
            continue;
        char identifier[32];
        ping_lan_identifier(from.sin_addr.s_addr, ntohs(from.sin_port), identifier, sizeof identifier);
        float seconds = now - ping_broadcast_time;
        serverlist_entry entry;
        if (!serverlist_parse_lan(buffer, n, identifier, static_cast<int>(std::ceil(seconds * 1000.0f)),
                                  &entry))
            continue;
        ping_lan_senders.push_back(from);
        if (ping_result)
            ping_result(&entry, seconds, nullptr);
    }
}

static void ping_thread_main() {
    std::unique_lock<std::mutex> hold(ping_lock);
    for (;;) {
        float now = ping_now();
        ping_read_answers(now);
        ping_resend(now);
        ping_read_lan(now);
        if (ping_stopping || (ping_list.empty() && now >= ping_lan_until))
            break;
        hold.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        hold.lock();
    }
    if (ping_finished)
        ping_finished();
    log_info("Ping thread stopped");
    ping_thread_running = 0;
}

void ping_start(ping_result_fn result, ping_finished_fn finished, int broadcast) {
    std::lock_guard<std::mutex> hold(ping_lock);
    ping_result = result;
    ping_finished = finished;
    if (broadcast)
        ping_broadcast();
    if (ping_thread_running)
        return;
    // The last thread has left its loop; joining only waits for its last instructions.
    if (ping_thread.joinable())
        ping_thread.join();
    ping_thread_running = 1;
    ping_thread = std::thread(ping_thread_main);
}
