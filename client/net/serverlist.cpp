#include "serverlist.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "config.h"
#include "http.h"
#include "log.h"
#include "network.h"
#include "ping.h"

std::vector<serverlist_entry> serverlist;
int serverlist_count = 0;
int serverlist_players = 0;
std::mutex serverlist_lock;

int serverlist_state = SERVERLIST_IDLE;
float serverlist_retry_time = 0.0f;
float serverlist_retry_delay = SERVERLIST_RETRY_MIN;
static http_request* serverlist_request = nullptr;

using json = nlohmann::json;

// ---------------------------------------------------------------- parsing

static void serverlist_copy(char* dst, size_t size, const json& object, const char* key, size_t cut) {
    dst[0] = 0;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return;
    const std::string& s = it->get_ref<const std::string&>();
    size_t n = std::min({s.size(), cut, size - 1});
    memcpy(dst, s.data(), n);
    dst[n] = 0;
}

int serverlist_clamp(double value, int low, int high) {
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(value, static_cast<double>(low), static_cast<double>(high)));
}

static int serverlist_number(const json& object, const char* key, int low, int high) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return 0;
    return serverlist_clamp(it->get<double>(), low, high);
}

static void serverlist_from_object(const json& object, serverlist_entry* e, size_t mode_cut) {
    memset(e, 0, sizeof *e);
    e->current = serverlist_number(object, "players_current", -1, SERVERLIST_MAX_PLAYERS);
    e->max = serverlist_number(object, "players_max", 0, SERVERLIST_MAX_PLAYERS);
    e->ping = -1;
    serverlist_copy(e->name, sizeof e->name, object, "name", 31);
    serverlist_copy(e->map, sizeof e->map, object, "map", 20);
    serverlist_copy(e->gamemode, sizeof e->gamemode, object, "game_mode", mode_cut);
    serverlist_copy(e->identifier, sizeof e->identifier, object, "identifier", 31);
    serverlist_copy(e->country, sizeof e->country, object, "country", 3);
}

// Deepest nesting of arrays and objects in the text, brackets inside strings not counted.
static int serverlist_json_depth(const char* text, size_t length) {
    int depth = 0, deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < length; i++) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                i++;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            depth--;
        }
    }
    return deepest;
}

// Parses untrusted JSON. The nesting is checked first: the parser would build (and free)
// any depth recursively.
static int serverlist_parse_json(const char* text, size_t length, json* out) {
    if (serverlist_json_depth(text, length) > SERVERLIST_MAX_DEPTH) {
        log_warn("Server list: broken answer (nested too deeply)");
        return 0;
    }
    try {
        *out = json::parse(text, text + length);
        return 1;
    } catch (const std::exception& e) {
        log_warn("Server list: broken answer (%s)", e.what());
        return 0;
    }
}

int serverlist_parse(const char* text, size_t length, std::vector<serverlist_entry>* out) {
    out->clear();
    json root;
    if (!serverlist_parse_json(text, length, &root))
        return 0;
    if (!root.is_array()) {
        log_warn("Server list: the answer is no array");
        return 0;
    }
    for (const json& element : root) {
        if (static_cast<int>(out->size()) >= SERVERLIST_MAX_ENTRIES)
            break;
        if (!element.is_object())
            continue;
        serverlist_entry e;
        serverlist_from_object(element, &e, 7);
        out->push_back(e);
    }
    return 1;
}

int serverlist_parse_lan(const char* text, size_t length, const char* identifier, int ping,
                         serverlist_entry* out) {
    json root;
    if (!serverlist_parse_json(text, length, &root) || !root.is_object())
        return 0;
    serverlist_from_object(root, out, 10);
    snprintf(out->identifier, sizeof out->identifier, "%s", identifier);
    strcpy(out->country, "LAN");
    out->ping = ping;
    return 1;
}

// ---------------------------------------------------------------- order

int serverlist_compare(const serverlist_entry* a, const serverlist_entry* b) {
    int lan_a = strcmp(a->country, "LAN") == 0, lan_b = strcmp(b->country, "LAN") == 0;
    if (lan_a != lan_b)
        return lan_a ? -1 : 1;
    if (a->current != b->current)
        return a->current > b->current ? -1 : 1;
    if (a->ping != b->ping)
        return a->ping < b->ping ? -1 : 1;
    int c = strncmp(a->name, b->name, sizeof a->name);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void serverlist_sort() {
    std::sort(serverlist.begin(), serverlist.end(), [](const serverlist_entry& a, const serverlist_entry& b) {
        return serverlist_compare(&a, &b) < 0;
    });
    serverlist_count = static_cast<int>(serverlist.size());
}

static void serverlist_recount() {
    serverlist_players = 0;
    for (const serverlist_entry& e : serverlist)
        if (e.current > 0)
            serverlist_players += e.current;
}

void serverlist_fill(const std::vector<serverlist_entry>& fresh) {
    std::lock_guard<std::mutex> hold(serverlist_lock);
    std::erase_if(serverlist, [](const serverlist_entry& e) { return strcmp(e.country, "LAN") != 0; });
    serverlist.insert(serverlist.end(), fresh.begin(), fresh.end());
    serverlist_recount();
    serverlist_sort();
}

void serverlist_counts(int* count, int* players) {
    std::lock_guard<std::mutex> hold(serverlist_lock);
    *count = serverlist_count;
    *players = serverlist_players;
}

void serverlist_reset() {
    std::lock_guard<std::mutex> hold(serverlist_lock);
    // Room for a full list and every LAN answer, so that the ping thread never reallocates.
    serverlist.reserve(SERVERLIST_MAX_ENTRIES + SERVERLIST_MAX_LAN);
    serverlist.clear();
    serverlist_count = 0;
    serverlist_players = 0;
}

void serverlist_on_result(const serverlist_entry* entry, float seconds, const char* identifier) {
    std::lock_guard<std::mutex> hold(serverlist_lock);
    if (entry) {
        if (serverlist.size() < static_cast<size_t>(SERVERLIST_MAX_ENTRIES + SERVERLIST_MAX_LAN)) {
            serverlist.push_back(*entry);
            serverlist_recount();
        }
    } else if (identifier) {
        for (serverlist_entry& e : serverlist)
            if (strncmp(e.identifier, identifier, sizeof e.identifier) == 0) {
                e.ping = static_cast<int>(std::ceil(seconds * 1000.0f));
                break;
            }
    }
    serverlist_sort();
}

void serverlist_on_finished() {
    std::lock_guard<std::mutex> hold(serverlist_lock);
    serverlist_sort();
    log_info("Server list: %i servers, %i players", serverlist_count, serverlist_players);
}

// ---------------------------------------------------------------- download

void serverlist_stop() {
    if (serverlist_request)
        http_release(serverlist_request);
    serverlist_request = nullptr;
}

static void serverlist_start_request(float now) {
    serverlist_stop();
    if (!settings.master_url[0]) {
        serverlist_state = SERVERLIST_IDLE;
        return;
    }
    std::string url = std::string(settings.master_url) + "/serverlist.json";
    log_info("Server list: fetching %s", url.c_str());
    serverlist_request = http_get(url.c_str(), HTTP_LIMIT_LIST);
    serverlist_state = serverlist_request ? SERVERLIST_LOADING : SERVERLIST_FAILED;
    if (!serverlist_request)
        serverlist_retry_time = now + serverlist_retry_delay;
}

void serverlist_fetch(float now) {
    serverlist_retry_delay = SERVERLIST_RETRY_MIN;
    serverlist_start_request(now);
    ping_start(serverlist_on_result, serverlist_on_finished, 1);
}

static void serverlist_failed(float now) {
    serverlist_stop();
    serverlist_state = SERVERLIST_FAILED;
    serverlist_retry_time = now + serverlist_retry_delay;
    log_info("Server list: download failed, next try in %.0f s", serverlist_retry_delay);
    serverlist_retry_delay = std::min(serverlist_retry_delay * 2.0f, SERVERLIST_RETRY_MAX);
}

// Queues every parsed entry for a ping. Note: serverlist_lock must not be held.
static void serverlist_ping_all(const std::vector<serverlist_entry>& entries) {
    for (const serverlist_entry& e : entries) {
        char host[64];
        int port;
        if (network_parse_address(e.identifier, host, sizeof host, &port))
            ping_check(host, port, e.identifier);
    }
    ping_start(serverlist_on_result, serverlist_on_finished, 0);
}

void serverlist_poll(float now) {
    if (serverlist_state == SERVERLIST_FAILED && !serverlist_request) {
        if (now >= serverlist_retry_time && settings.master_url[0]) {
            float delay = serverlist_retry_delay;
            serverlist_start_request(now);
            serverlist_retry_delay = delay;
        }
        return;
    }
    if (!serverlist_request)
        return;
    int status = http_process(serverlist_request);
    if (status == HTTP_STATUS_PENDING)
        return;
    if (status == HTTP_STATUS_FAILED) {
        serverlist_failed(now);
        return;
    }
    std::vector<serverlist_entry> fresh;
    if (!serverlist_parse(serverlist_request->response_data, serverlist_request->response_size, &fresh)) {
        serverlist_failed(now);
        return;
    }
    serverlist_stop();
    serverlist_state = SERVERLIST_LOADED;
    serverlist_retry_delay = SERVERLIST_RETRY_MIN;
    // Pings queued before a fresh list may be for servers no longer in it.
    ping_clear();
    serverlist_fill(fresh);
    serverlist_ping_all(fresh);
}
