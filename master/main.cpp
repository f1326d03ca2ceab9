// mortarhold-master: the master list service the server browser downloads its list from.
// GET /serverlist.json gives the registered game servers, GET /mh/version/ the newest client
// version, POST /register takes a game server's heartbeat (see the README); anything else
// is 404. Each request line is logged.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "log.h"
#include "registry.h"

// Runs an HTTP server whose handlers share one in-memory registry behind a mutex. A heartbeat is
// parsed, its sender is probed over UDP, and only then is the entry stored; a list request drops
// expired entries and returns the rest as JSON. Main blocks in the listen call until a separate
// thread receives SIGINT or SIGTERM and stops the server.
static const double MASTER_HELLO_WAIT = 1.0;  // seconds the HELLO check waits for "HI"

static double master_seconds() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed, so entry ages stay right.
    // Its values mean something only as differences.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// 1 when the game server at host:port answers "HELLO" with "HI" (two tries).
static int master_hello_check(const std::string& host, int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    // Takes a numeric IPv4 address only; a host name or an IPv6 address fails the check here.
    if (inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1)
        return 0;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    int ok = 0;
    // UDP may lose either packet, hence the second HELLO. Each try waits half of
    // MASTER_HELLO_WAIT, 0.5 s, and a late answer to the first still counts during the second.
    for (int attempt = 0; attempt < 2 && !ok; attempt++) {
        sendto(s, "HELLO", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        double end = master_seconds() + MASTER_HELLO_WAIT / 2;
        while (!ok && master_seconds() < end) {
            pollfd p = {s, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            // Larger than the expected answer on purpose: a longer datagram such as "HI!" gives n
            // = 3 and is refused, where a two-byte buffer would cut it to "HI".
            char buffer[16];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n = recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            // The socket is not connected, so packets from other senders can arrive too. They
            // leave ok at 0 and the wait goes on until the try's time is up.
            ok = n == 2 && !memcmp(buffer, "HI", 2) && from.sin_addr.s_addr == to.sin_addr.s_addr &&
                 from.sin_port == to.sin_port;
        }
    }
    close(s);
    return ok;
}

static const char* master_usage() {
    return "Usage: mortarhold-master [--address A] [--port P] [--version TEXT]\n"
           "  --address A     address to listen on (default 127.0.0.1)\n"
           "  --port P        TCP port (default 32886; 0 picks a free one)\n"
           "  --version TEXT  newest client version announced at /mh/version/ (default v0.1.3)\n";
}

int main(int argc, char** argv) {
    std::string address = "127.0.0.1", version = "v0.1.3";
    int port = 32886;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(master_usage(), stdout);
            return 0;
        }
        // All remaining options need a value, so a known option given as the last argument is
        // reported as bad too.
        if (i + 1 >= argc || (arg != "--address" && arg != "--port" && arg != "--version")) {
            fprintf(stderr, "mortarhold-master: bad option '%s'\n%s", arg.c_str(), master_usage());
            return 2;
        }
        std::string value = argv[++i];
        if (arg == "--address") {
            address = value;
        } else if (arg == "--version") {
            version = value;
        } else {
            char* end;
            long p = strtol(value.c_str(), &end, 10);
            // *end refuses trailing characters, as in "80x". The empty text needs its own test,
            // because strtol turns it into 0, which would pass as the request for a free port.
            if (*end || value.empty() || p < 0 || p > 65535) {
                fprintf(stderr, "mortarhold-master: bad port '%s'\n", value.c_str());
                return 2;
            }
            port = static_cast<int>(p);
        }
    }
    log_set_min_level(LOG_INFO);

    // Signals are taken by one thread, which stops the server; the others never see them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Threads inherit the mask of the thread that creates them, so this has to run before the
    // stopper and the server's workers start. sigwait also needs the signals blocked.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Writing to a connection the client has closed then returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    MasterRegistry registry;
    std::mutex registry_lock;
    httplib::Server server;
    server.set_payload_max_length(MASTER_BODY_MAX);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    // One request per connection, so idle clients do not hold a worker thread between requests.
    server.set_keep_alive_max_count(1);
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        log_info("%s \"%s %s %s\" %d", request.remote_addr.c_str(), request.method.c_str(),
                 request.path.c_str(), request.version.c_str(), response.status);
    });
    server.Get("/serverlist.json", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard<std::mutex> hold(registry_lock);
        // No timer drops old entries; they go when a list is requested or a heartbeat is stored.
        master_expire(&registry, master_seconds());
        response.set_content(master_list_json(registry), "application/json");
    });
    server.Get("/mh/version/", [&](const httplib::Request&, httplib::Response& response) {
        // Read without the lock: version no longer changes once the options are parsed.
        response.set_content(version, "text/plain");
    });
    server.Post("/register", [&](const httplib::Request& request, httplib::Response& response) {
        MasterServer entry;
        std::string error;
        if (!master_parse_heartbeat(request.remote_addr, request.body, &entry, &error)) {
            response.status = 400;
            response.set_content(error + "\n", "text/plain");
            return;
        }
        // Only a server that answers pings at the address it registers from is listed.
        if (!master_hello_check(entry.host, entry.port)) {
            log_warn("%s does not answer HELLO: not listed", entry.identifier.c_str());
            response.status = 502;
            response.set_content("no answer to HELLO\n", "text/plain");
            return;
        }
        // Taken only after the HELLO check, which can last about a second; holding it there would
        // stall list downloads and other heartbeats.
        std::lock_guard<std::mutex> hold(registry_lock);
        double now = master_seconds();
        // Expiring first lets a newcomer have the place of a server that has gone silent.
        master_expire(&registry, now);
        // Must be read before master_register adds the entry. It keeps repeated heartbeats from
        // logging a registration each time.
        bool known = registry.servers.count(entry.identifier) > 0;
        if (!master_register(&registry, entry, now)) {
            response.status = 503;
            response.set_content("list full\n", "text/plain");
            return;
        }
        if (!known)
            log_info("registered %s \"%s\"", entry.identifier.c_str(), entry.name.c_str());
        response.set_content("OK\n", "text/plain");
    });
    // Called for the other error statuses too; the test for 404 leaves the reasons set by the
    // register handler as they are.
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.status == 404)
            response.set_content("Not Found\n", "text/plain");
    });

    // With port 0 the system picks the port, and bound holds the real number for the log. A
    // failure gives -1 either way.
    int bound = port == 0 ? server.bind_to_any_port(address.c_str())
                          : (server.bind_to_port(address.c_str(), port) ? port : -1);
    if (bound <= 0) {
        log_fatal("cannot listen on %s port %d", address.c_str(), port);
        return 1;
    }
    log_info("master listening on %s port %d, version %s", address.c_str(), bound, version.c_str());
    std::thread stopper([&] {
        int signal_number;
        sigwait(&stop_signals, &signal_number);
        server.stop();
    });
    server.listen_after_bind();
    log_info("stopping");
    // When the server ended by itself, wake the signal thread.
    pthread_kill(stopper.native_handle(), SIGTERM);
    // Destroying a thread that was not joined would terminate the program, and this one uses
    // main's locals by reference.
    stopper.join();
    return 0;
}
