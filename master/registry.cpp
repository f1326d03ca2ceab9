/*
 * Turns heartbeat JSON into checked entries, keeps them in a map by identifier and writes that map
 * out as the list. Missing or wrongly typed fields become empty text or 0, and only the port is
 * required. Nothing here locks or reads a clock: callers serialize access, and they expire old
 * entries before registering or listing.
 */
#include "registry.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

using json = nlohmann::json;

static std::string master_text(const json& object, const char* key, size_t cut) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return "";
    return it->get<std::string>().substr(0, cut);
}

static int master_number(const json& object, const char* key, int low, int high) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return 0;
    double v = it->get<double>();
    // Clamped while still a double, since converting a value outside int's range is undefined:
    // 1e10 players become 1024, and 3.7 becomes 3.
    return std::isfinite(v)
               ? static_cast<int>(std::clamp(v, static_cast<double>(low), static_cast<double>(high)))
               : 0;
}

int master_parse_heartbeat(const std::string& host, const std::string& body, MasterServer* out,
                           std::string* error) {
    if (body.size() > MASTER_BODY_MAX) {
        *error = "heartbeat too large";
        return 0;
    }
    json object;
    try {
        object = json::parse(body);
    } catch (const std::exception&) {
        *error = "heartbeat is no JSON";
        return 0;
    }
    if (!object.is_object()) {
        *error = "heartbeat is no object";
        return 0;
    }
    // The upper bound is one above the highest port, so 70000 becomes 65536 and is refused below
    // instead of passing as 65535.
    int port = master_number(object, "port", 0, 65536);
    if (port < 1 || port > 65535) {
        *error = "heartbeat without a valid port";
        return 0;
    }
    // Filled locally and copied at the end, so out stays untouched on failure.
    MasterServer s;
    s.host = host;
    s.port = port;
    s.identifier = "tbk://" + host + ":" + std::to_string(port);
    s.name = master_text(object, "name", 31);
    s.map = master_text(object, "map", 20);
    s.game_mode = master_text(object, "game_mode", 7);
    s.country = master_text(object, "country", 3);
    s.players_current = master_number(object, "players_current", 0, 1024);
    s.players_max = master_number(object, "players_max", 0, 1024);
    *out = s;
    return 1;
}

int master_register(MasterRegistry* registry, const MasterServer& server, double now) {
    auto it = registry->servers.find(server.identifier);
    // A full registry turns away new identifiers only; listed servers can still refresh.
    if (it == registry->servers.end() && registry->servers.size() >= MASTER_MAX_SERVERS)
        return 0;
    MasterServer& entry = registry->servers[server.identifier];
    entry = server;
    entry.last_seen = now;
    return 1;
}

void master_expire(MasterRegistry* registry, double now) {
    // An entry last seen at 100 is kept at 144.9 and dropped at 145.
    std::erase_if(registry->servers,
                  [now](const auto& item) { return now - item.second.last_seen >= MASTER_EXPIRY; });
}

std::string master_list_json(const MasterRegistry& registry) {
    json list = json::array();
    for (const auto& [identifier, s] : registry.servers)
        list.push_back({{"name", s.name},
                        {"map", s.map},
                        {"game_mode", s.game_mode},
                        {"identifier", identifier},
                        {"country", s.country},
                        {"players_current", s.players_current},
                        {"players_max", s.players_max}});
    // Cutting texts by bytes can split a UTF-8 character; replace substitutes the broken piece,
    // where the default handler would throw.
    return list.dump(-1, ' ', false, json::error_handler_t::replace);
}
