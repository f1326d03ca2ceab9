// The server entries shared by the server list and the ping thread: parsing of the master
// list and of LAN answers (untrusted JSON), the sort order, the download of the master list
// with its retry, and the ping callbacks that fill in pings and LAN servers.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

// One listed or LAN server (112 bytes).
struct serverlist_entry {
    int current;          // players on the server; negative is shown as a dash
    int max;              // player slots
    char name[32];        // at most 31 characters
    char map[21];         // at most 20 characters
    char gamemode[11];    // at most 7 characters from the master list, 10 from a LAN answer
    int ping;             // round-trip time in ms, -1 not yet measured
    char identifier[32];  // the server's tbk:// address
    char country[4];      // country code, "LAN" for servers found on the local network
};
static_assert(sizeof(serverlist_entry) == 112, "serverlist_entry is 112 bytes");

static const int SERVERLIST_MAX_ENTRIES = 1024;   // entries taken from one master list
static const int SERVERLIST_MAX_LAN = 64;         // LAN answers taken per broadcast
static const int SERVERLIST_MAX_DEPTH = 8;        // JSON nesting accepted from the network
static const int SERVERLIST_MAX_PLAYERS = 1024;   // player counts are clamped to this
static const float SERVERLIST_RETRY_MIN = 2.0f;   // seconds before the first retry of a download
static const float SERVERLIST_RETRY_MAX = 30.0f;  // longest wait between retries

extern std::vector<serverlist_entry> serverlist;
extern int serverlist_count;
extern int serverlist_players;
// Guards serverlist, serverlist_count and serverlist_players.
// Note: taken after ping_lock when both are held; never call ping_check or ping_clear with it.
extern std::mutex serverlist_lock;

// Parses a master list (a JSON array of objects) into entries, ping -1. 0 when the text is
// not JSON, nests deeper than SERVERLIST_MAX_DEPTH or its top level is no array. Elements
// that are no objects are skipped, fields of the wrong type are left empty (0 for numbers),
// numbers are clamped and at most SERVERLIST_MAX_ENTRIES are taken.
int serverlist_parse(const char* text, size_t length, std::vector<serverlist_entry>* out);
// Parses a LAN answer (one JSON object) into an entry with the given identifier, country
// "LAN" and ping; 0 when it is no well-formed object.
int serverlist_parse_lan(const char* text, size_t length, const char* identifier, int ping,
                         serverlist_entry* out);
// A number from the network as an int within [low, high]; 0 when it is not finite.
int serverlist_clamp(double value, int low, int high);
// Sort order: LAN entries first, then more players, lower ping (unmeasured first), name in
// byte order. Negative, 0 or positive; a strict weak ordering.
int serverlist_compare(const serverlist_entry* a, const serverlist_entry* b);
// Sorts the list. Note: serverlist_lock held.
void serverlist_sort();
// Replaces the listed (non-LAN) entries by fresh ones, keeps the LAN entries, recounts and
// sorts. Takes serverlist_lock.
void serverlist_fill(const std::vector<serverlist_entry>& fresh);
// serverlist_count and serverlist_players as one reading. Takes serverlist_lock.
void serverlist_counts(int* count, int* players);
// Empties the list. Takes serverlist_lock.
void serverlist_reset();

// The ping thread's callbacks: a LAN entry is appended (no more than the cap), a ping result
// sets the ping of the first entry with the identifier. Both sort. Take serverlist_lock.
void serverlist_on_result(const serverlist_entry* entry, float seconds, const char* identifier);
void serverlist_on_finished();

enum {
    SERVERLIST_IDLE = 0,     // no master address: local and LAN servers only
    SERVERLIST_LOADING = 1,  // the download is running
    SERVERLIST_LOADED = 2,
    SERVERLIST_FAILED = 3,  // no connection; a retry is due at serverlist_retry_time
};
extern int serverlist_state;
extern float serverlist_retry_time;
extern float serverlist_retry_delay;

// Starts the download of master_url + "/serverlist.json" (nothing with an empty address) and
// LAN discovery. now is the window clock.
void serverlist_fetch(float now);
// Moves the download on: a finished list fills the entries and pings them; a failure waits
// serverlist_retry_delay (doubling from 2 to 30 s) and tries again.
void serverlist_poll(float now);
// Ends the download and its retries (leaving the screen).
void serverlist_stop();
