// Server pings over UDP ("HELLO" answered by "HI", four tries two seconds apart) and LAN
// discovery ("HELLOLAN" broadcast on ports 32880 to 32889, answered with a JSON status), run
// by one ping thread at a time.
#pragma once

#include <mutex>

struct serverlist_entry;

static const int PING_LAN_PORT_FIRST = 32880;
static const int PING_LAN_PORT_LAST = 32889;
static const float PING_RETRY_SECONDS = 2.0f;  // wait before a HELLO is sent again
static const int PING_RETRIES = 3;             // resends before a server is given up
static const float PING_LAN_WINDOW = 2.0f;     // seconds LAN answers are awaited after a broadcast
static const int PING_LAN_ANSWER_MAX = 1024;   // bytes; larger answers are dropped

// result: a LAN entry (identifier null), or a ping (entry null) of seconds for the identifier.
typedef void (*ping_result_fn)(const serverlist_entry* entry, float seconds, const char* identifier);
typedef void (*ping_finished_fn)();

// Guards the pending pings and the sockets. Note: taken before serverlist_lock.
extern std::mutex ping_lock;

// Creates the two sockets (start-up).
void ping_init();
// Ends and joins the ping thread, then closes the sockets (exit).
void ping_deinit();
// Queues the server (a numeric IPv4 host) and sends it "HELLO"; 0 when the host or port is
// refused. Note: serverlist_lock must not be held.
int ping_check(const char* host, int port, const char* identifier);
// Runs the ping thread with these callbacks; with broadcast, first sends "HELLOLAN" to the
// LAN ports at settings.lan_broadcast and awaits answers for PING_LAN_WINDOW. A thread that
// still runs takes on the new work; a finished one is joined before a new one starts.
// Note: serverlist_lock must not be held.
void ping_start(ping_result_fn result, ping_finished_fn finished, int broadcast);
// Empties the pending pings; a thread with nothing left to wait for then ends.
// Note: serverlist_lock must not be held.
void ping_clear();
// Number of pending pings (tests).
int ping_pending();
// 1 while a ping thread runs (tests).
int ping_running();
// The address and port of the LAN identifier "tbk://<signed 32-bit address>:<port>".
void ping_lan_identifier(unsigned address_network_order, int port, char* out, int size);
