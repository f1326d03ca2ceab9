// The master list's registry: the game servers that registered with a heartbeat, their
// expiry, and the list the browsers download. Plain data; the clock is passed in.
#pragma once

#include <map>
#include <string>

static const double MASTER_EXPIRY = 45.0;       // seconds an entry lives after its last heartbeat
static const size_t MASTER_BODY_MAX = 4096;     // bytes of a heartbeat
static const size_t MASTER_MAX_SERVERS = 1024;  // entries the list holds

struct MasterServer {
    std::string identifier;  // tbk://host:port
    std::string host;
    int port = 0;
    std::string name, map, game_mode, country;
    int players_current = 0;
    int players_max = 0;
    double last_seen = 0.0;
};

struct MasterRegistry {
    std::map<std::string, MasterServer> servers;  // by identifier
};

// Reads a heartbeat (a JSON object with "port", "name", "map", "game_mode",
// "players_current", "players_max") sent from host into out. 0 with a reason when it is
// not JSON, not an object, or the port is missing or outside 1..65535. Texts are cut to
// what the browser shows, counts clamped to 0..1024.
int master_parse_heartbeat(const std::string& host, const std::string& body, MasterServer* out,
                           std::string* error);
// Adds or refreshes the entry (the HELLO check was passed); 0 when the registry is full.
int master_register(MasterRegistry* registry, const MasterServer& server, double now);
// Drops the entries whose last heartbeat is MASTER_EXPIRY or more seconds old.
void master_expire(MasterRegistry* registry, double now);
// The server list: a JSON array of objects with "name", "map", "game_mode", "identifier",
// "country", "players_current" and "players_max".
std::string master_list_json(const MasterRegistry& registry);
