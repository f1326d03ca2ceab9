// mh-loadclient: connects N simulated players to a mortarhold-server, lets each download the
// map (or claim it cached), join a team and move about, and reports the traffic and, given
// the server's process id, the server's CPU time per second of play. With --combat the
// players also build and dig (50 block changes a second in all, or R) and throw grenades (about 33
// a second in all, so that about 100 fly at once with their 3-second fuses); a player out of
// grenades changes its gun to respawn with new ones (start the server with --respawn 0).
//
// With --hostile N the last N clients misbehave once they have joined (random, oversized and
// forged packets, cells off the map, non-finite numbers, reconnect loops, connect floods), and
// the report gives the slowest world update rate of the others.
//
// Usage: mh-loadclient [--address A] [--port P] [--clients N] [--seconds S] [--server-pid PID]
//                      [--cached] [--combat] [--block-changes R] [--hostile N]
#include <enet/enet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "protocol.h"

namespace {

enum { LOAD_CONNECTING, LOAD_MAP, LOAD_READY, LOAD_JOINED, LOAD_GONE };

struct LoadClient {
    ENetPeer* peer = nullptr;
    int state = LOAD_CONNECTING;
    int id = -1;
    int team = 0;
    uint32_t map_size = 0;
    size_t map_received = 0;
    float position[3] = {256, 256, 30};
    float phase = 0;
    uint8_t keys = 0;
    double next_orientation = 0, next_position = 0, next_input = 0;
    long world_updates = 0;
    long grenades_seen = 0, blasts_seen = 0, builds_seen = 0, destroys_seen = 0;
    // --combat: the cell it builds on and digs out again, and its own clocks.
    int32_t cell[3] = {0, 0, 0};
    int built = 0;
    int grenades = 3;
    int weapon = 0;
    double next_block = 0, next_grenade = 0;
    int hostile = -1;  // LOAD_HOSTILE_*, -1 for a well-behaved client
    double next_hostile = 0;
    long world_updates_at_play = 0;
    int reconnects = 0;
    // Fuse ends of its grenades in flight (a ring: at most 3 s of throws, never over 8).
    double fuse_ends[8] = {};
    int thrown = 0;
};

// Seconds from a throw to its blast.
const double LOAD_FUSE = 3.0;

// Totals of --combat per second over all clients. Every fourth grenade turn is spent on the
// gun change that brings new grenades, so 44 turns throw 33 grenades a second.
// The block changes (half builds, half destroys) by default; --block-changes sets them.
double load_block_changes_per_second = 50.0;
const double LOAD_GRENADES_PER_SECOND = 44.0;

enum {
    LOAD_HOSTILE_RANDOM,     // random ids, lengths and bytes
    LOAD_HOSTILE_OVERSIZED,  // packets of 4 to 64 kB
    LOAD_HOSTILE_FORGED,     // valid packets carrying other players' ids
    LOAD_HOSTILE_CELLS,      // block actions and lines off the map
    LOAD_HOSTILE_NUMBERS,    // NaN, infinite and huge floats
    LOAD_HOSTILE_RECONNECT,  // leaves and comes back, again and again
    LOAD_HOSTILE_FLOOD,      // connect requests it never completes
    LOAD_HOSTILE_KINDS,
};

double load_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// utime + stime of a process in seconds, from /proc/<pid>/stat; negative when unreadable.
double load_cpu_seconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    long utime = 0, stime = 0;
    // Fields after the name start at 3 (state); utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && fields >> f; i++) {
        if (i == 14)
            utime = atol(f.c_str());
        if (i == 15)
            stime = atol(f.c_str());
    }
    return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

template <typename T>
void load_send(ENetPeer* peer, int id, int (*writer)(ProtocolWriter*, const T*), const T& p) {
    std::vector<uint8_t> bytes = protocol_packet(id, writer, p);
    enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
}

void load_receive(LoadClient* c, const uint8_t* data, size_t length, bool cached) {
    if (length < 1)
        return;
    const uint8_t* payload = data + 1;
    size_t n = length - 1;
    switch (data[0]) {
        case PACKET_MAP_START: {
            PacketMapStart s;
            if (!protocol_read_PacketMapStart(payload, n, &s))
                return;
            c->state = LOAD_MAP;
            c->map_size = s.map_size;
            c->map_received = 0;
            load_send(c->peer, PACKET_MAP_CACHED, protocol_write_PacketMapCached, PacketMapCached{uint8_t(cached)});
            break;
        }
        case PACKET_MAP_CHUNK:
            c->map_received += n;
            break;
        case PACKET_STATE_DATA: {
            if (n < 1)
                return;
            c->id = payload[0];
            c->state = LOAD_READY;
            PacketExistingPlayer e = {};
            e.player_id = static_cast<uint8_t>(c->id);
            e.team = static_cast<int8_t>(c->team);
            e.weapon = static_cast<uint8_t>(c->id % 3);
            e.held_tool = 2;
            e.blue = e.green = e.red = 111;
            snprintf(e.name, sizeof e.name, "load%d", c->id);
            load_send(c->peer, PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer, e);
            break;
        }
        case PACKET_CREATE_PLAYER: {
            PacketCreatePlayer p;
            if (protocol_read_PacketCreatePlayer(payload, n, &p) && p.player_id == c->id) {
                memcpy(c->position, p.position, sizeof c->position);
                c->state = LOAD_JOINED;
                // Spawns stand 2.4 above the ground: build in the air beside the feet.
                c->cell[0] = static_cast<int32_t>(p.position[0]) + 1;
                c->cell[1] = static_cast<int32_t>(p.position[1]);
                c->cell[2] = static_cast<int32_t>(lroundf(p.position[2] + 2.4f)) - 1;
                c->built = 0;
                c->grenades = 3;
            }
            break;
        }
        case PACKET_VERSION_REQUEST: {
            PacketVersionInfo v = protocol_client_version();
            load_send(c->peer, PACKET_VERSION_INFO, protocol_write_PacketVersionInfo, v);
            break;
        }
        case PACKET_WORLD_UPDATE:
            c->world_updates++;
            break;
        case PACKET_GRENADE:
            c->grenades_seen++;
            break;
        case PACKET_BLOCK_ACTION:
            if (n >= 2 && payload[1] == PROTOCOL_BLOCK_DESTROY_CUBE)
                c->blasts_seen++;
            else if (n >= 2 && payload[1] == PROTOCOL_BLOCK_BUILD)
                c->builds_seen++;
            else
                c->destroys_seen++;
            break;
        case PACKET_KILL_ACTION:
            if (n >= 1 && payload[0] == c->id && c->state == LOAD_JOINED)
                c->state = LOAD_READY;  // dead until its CreatePlayer
            break;
        default:
            break;
    }
}

// What a playing client sends: orientation every 0.05 s, position every second, input when
// it changes (here every half second), walking in a small circle.
void load_play(LoadClient* c, double now) {
    if (c->state != LOAD_JOINED)
        return;
    if (now >= c->next_orientation) {
        c->phase += 0.05f;
        PacketOrientationData o = {cosf(c->phase), sinf(c->phase), 0.0f};
        load_send(c->peer, PACKET_ORIENTATION_DATA, protocol_write_PacketOrientationData, o);
        c->next_orientation = now + 0.05;
    }
    if (now >= c->next_position) {
        c->position[0] += cosf(c->phase);
        c->position[1] += sinf(c->phase);
        PacketPositionData p = {c->position[0], c->position[1], c->position[2]};
        load_send(c->peer, PACKET_POSITION_DATA, protocol_write_PacketPositionData, p);
        c->next_position = now + 1.0;
    }
    if (now >= c->next_input) {
        c->keys ^= 1;
        load_send(c->peer, PACKET_INPUT_DATA, protocol_write_PacketInputData,
                  PacketInputData{static_cast<uint8_t>(c->id), c->keys});
        c->next_input = now + 0.5;
    }
}

void load_tool(LoadClient* c, uint8_t tool) {
    load_send(c->peer, PACKET_SET_TOOL, protocol_write_PacketSetTool, PacketSetTool{static_cast<uint8_t>(c->id), tool});
}

// --combat: alternately builds the cell and digs it out with the spade, and throws grenades
// from where it stands; out of grenades, changes its gun to respawn with new ones.
void load_fight(LoadClient* c, double now, int clients) {
    if (c->state != LOAD_JOINED)
        return;
    uint8_t id = static_cast<uint8_t>(c->id);
    if (now >= c->next_block) {
        load_tool(c, c->built ? 0 : 1);
        PacketBlockAction a = {id, uint8_t(c->built ? PROTOCOL_BLOCK_DESTROY : PROTOCOL_BLOCK_BUILD), c->cell[0],
                               c->cell[1], c->cell[2]};
        load_send(c->peer, PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, a);
        c->built = !c->built;
        c->next_block = now + clients / load_block_changes_per_second;
    }
    if (now >= c->next_grenade) {
        c->next_grenade = now + clients / LOAD_GRENADES_PER_SECOND;
        if (c->grenades == 0) {
            c->weapon = (c->weapon + 1) % 3;
            load_send(c->peer, PACKET_CHANGE_WEAPON, protocol_write_PacketChangeWeapon,
                      PacketChangeWeapon{id, static_cast<uint8_t>(c->weapon)});
            return;
        }
        load_tool(c, 3);
        PacketGrenade g = {id, static_cast<float>(LOAD_FUSE), {c->position[0], c->position[1], c->position[2]},
                           {0.4f * cosf(c->phase), 0.4f * sinf(c->phase), -0.2f}};
        load_send(c->peer, PACKET_GRENADE, protocol_write_PacketGrenade, g);
        c->grenades--;
        c->fuse_ends[c->thrown++ % 8] = now + LOAD_FUSE;
    }
}


uint32_t load_random() {
    static uint32_t state = 0x2545F491u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

float load_odd_float() {
    static const float odd[] = {NAN, INFINITY, -INFINITY, 3.4e38f, -3.4e38f, 1e-40f, 1e9f, -1e9f};
    return odd[load_random() % (sizeof odd / sizeof odd[0])];
}

void load_send_bytes(ENetPeer* peer, const std::vector<uint8_t>& bytes) {
    enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
}

// One misdeed every 20 ms by the client's kind.
void load_misbehave(LoadClient* c, ENetHost* host, const ENetAddress& server, double now) {
    if (c->state != LOAD_JOINED || now < c->next_hostile)
        return;
    c->next_hostile = now + 0.02;
    uint8_t id = static_cast<uint8_t>(c->id);
    uint8_t other = static_cast<uint8_t>(load_random());
    switch (c->hostile) {
        case LOAD_HOSTILE_RANDOM:
        case LOAD_HOSTILE_OVERSIZED: {
            // Never empty: ENet's range coder crashes on an empty packet in the sender.
            size_t n = c->hostile == LOAD_HOSTILE_RANDOM ? 1 + load_random() % 64 : 4096 + load_random() % 61440;
            std::vector<uint8_t> b(n);
            for (uint8_t& x : b)
                x = static_cast<uint8_t>(load_random());
            if (!b.empty() && load_random() % 2)
                b[0] = static_cast<uint8_t>(load_random() % 35);
            load_send_bytes(c->peer, b);
            break;
        }
        case LOAD_HOSTILE_FORGED:
            load_send(c->peer, PACKET_INPUT_DATA, protocol_write_PacketInputData, PacketInputData{other, 0x0F});
            load_send(c->peer, PACKET_SET_TOOL, protocol_write_PacketSetTool, PacketSetTool{other, 1});
            load_send(c->peer, PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction,
                      PacketBlockAction{other, PROTOCOL_BLOCK_BUILD, 256, 256, 30});
            // Chat is accepted (under the sender's own id) and logged: twice a second is enough.
            if (load_random() % 25 == 0) {
                PacketChatMessage m = {other, 0, {}};
                snprintf(m.text, sizeof m.text, "forged by %d", c->id);
                load_send(c->peer, PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, m);
            }
            break;
        case LOAD_HOSTILE_CELLS: {
            static const int32_t odd[] = {-1, 512, 64, 63, -2147483647 - 1, 2147483647, 100000};
            auto cell = [] { return odd[load_random() % (sizeof odd / sizeof odd[0])]; };
            load_send(c->peer, PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction,
                      PacketBlockAction{id, static_cast<uint8_t>(load_random() % 4), cell(), cell(), cell()});
            load_send(c->peer, PACKET_BLOCK_LINE, protocol_write_PacketBlockLine,
                      PacketBlockLine{id, {cell(), cell(), cell()}, {cell(), cell(), cell()}});
            break;
        }
        case LOAD_HOSTILE_NUMBERS:
            load_send(c->peer, PACKET_POSITION_DATA, protocol_write_PacketPositionData,
                      PacketPositionData{load_odd_float(), load_odd_float(), load_odd_float()});
            load_send(c->peer, PACKET_ORIENTATION_DATA, protocol_write_PacketOrientationData,
                      PacketOrientationData{load_odd_float(), load_odd_float(), load_odd_float()});
            load_send(c->peer, PACKET_GRENADE, protocol_write_PacketGrenade,
                      PacketGrenade{id, load_odd_float(), {load_odd_float(), 256, 30}, {load_odd_float(), 0, 0}});
            break;
        case LOAD_HOSTILE_RECONNECT:
            // Gone at once, and a new connection in its place.
            enet_peer_disconnect_now(c->peer, 0);
            c->peer = enet_host_connect(host, &server, 1, 3);
            if (c->peer)
                c->peer->data = c;
            c->state = c->peer ? LOAD_CONNECTING : LOAD_GONE;
            c->reconnects++;
            break;
        case LOAD_HOSTILE_FLOOD: {
            // Connect requests from a host that is never serviced again: they stay half-open.
            ENetHost* flood = enet_host_create(nullptr, 4, 1, 0, 0);
            if (!flood)
                break;
            enet_host_compress_with_range_coder(flood);
            for (int i = 0; i < 4; i++)
                enet_host_connect(flood, &server, 1, 3);
            enet_host_flush(flood);
            enet_host_destroy(flood);
            c->next_hostile = now + 0.5;
            break;
        }
        default:
            break;
    }
}

// Grenades of all clients whose fuse has not run out.
int load_live_grenades(const std::vector<LoadClient>& all, double now) {
    int live = 0;
    for (const LoadClient& c : all)
        for (double end : c.fuse_ends)
            live += end > now;
    return live;
}

}  // namespace

int main(int argc, char** argv) {
    std::string address = "127.0.0.1";
    int port = 32887, clients = 32, pid = 0;
    double seconds = 20.0;
    bool cached = false, combat = false;
    int hostile = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--address" && v)
            address = argv[++i];
        else if (a == "--port" && v)
            port = atoi(argv[++i]);
        else if (a == "--clients" && v)
            clients = atoi(argv[++i]);
        else if (a == "--seconds" && v)
            seconds = atof(argv[++i]);
        else if (a == "--server-pid" && v)
            pid = atoi(argv[++i]);
        else if (a == "--cached")
            cached = true;
        else if (a == "--combat")
            combat = true;
        else if (a == "--block-changes" && v)
            load_block_changes_per_second = atof(argv[++i]);
        else if (a == "--hostile" && v)
            hostile = atoi(argv[++i]);
        else {
            fprintf(stderr,
                    "Usage: mh-loadclient [--address A] [--port P] [--clients N] [--seconds S] "
                    "[--server-pid PID] [--cached] [--combat] [--block-changes R] [--hostile N]\n");
            return a == "--help" ? 0 : 2;
        }
    }
    // Line by line, so that a caller can follow the phases.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (clients < 1 || clients > 256 || hostile < 0 || hostile > clients ||
        !(load_block_changes_per_second > 0) || enet_initialize() != 0)
        return 1;
    ENetHost* host = enet_host_create(nullptr, static_cast<size_t>(clients), 1, 0, 0);
    if (!host)
        return 1;
    enet_host_compress_with_range_coder(host);
    ENetAddress server;
    enet_address_set_host(&server, address.c_str());
    server.port = static_cast<enet_uint16>(port);

    std::vector<LoadClient> all(static_cast<size_t>(clients));
    for (int i = 0; i < clients; i++) {
        all[i].team = i % 2;
        all[i].peer = enet_host_connect(host, &server, 1, i % 2 ? 4 : 3);
        all[i].peer->data = &all[i];
        if (i >= clients - hostile)
            all[i].hostile = (i - (clients - hostile)) % LOAD_HOSTILE_KINDS;
    }

    // Phase 1: everyone connects, takes the map and joins.
    double start = load_now();
    auto count = [&](int state) {
        int n = 0;
        for (const LoadClient& c : all)
            n += c.state == state;
        return n;
    };
    bool playing = false;
    auto pump = [&](double now) {
        ENetEvent e;
        while (enet_host_service(host, &e, 1) > 0) {
            LoadClient* c = e.peer ? static_cast<LoadClient*>(e.peer->data) : nullptr;
            if (!c)
                continue;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                load_receive(c, e.packet->data, e.packet->dataLength, cached);
                enet_packet_destroy(e.packet);
            } else if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer == c->peer) {
                fprintf(stderr, "client %d disconnected (reason %u)\n", c->id, e.data);
                c->state = LOAD_GONE;
            }
        }
        for (LoadClient& c : all) {
            load_play(&c, now);
            if (combat && playing)
                load_fight(&c, now, clients);
            if (playing && c.hostile >= 0)
                load_misbehave(&c, host, server, now);
        }
        enet_host_flush(host);
    };
    while (count(LOAD_JOINED) + count(LOAD_GONE) < clients && load_now() - start < 60.0)
        pump(load_now());
    double joined_at = load_now();
    enet_uint32 join_bytes = host->totalReceivedData;
    size_t map_payload = 0;
    for (const LoadClient& c : all)
        map_payload += c.map_received;
    printf("%d of %d clients joined in %.2f s\n", count(LOAD_JOINED), clients, joined_at - start);
    printf("map: %u bytes compressed per download, %zu map chunk bytes in all, %u UDP bytes received "
           "while joining (%.0f per client)\n",
           all[0].map_size, map_payload, join_bytes, static_cast<double>(join_bytes) / clients);

    // Phase 2: play for the given time.
    host->totalReceivedData = 0;
    host->totalSentData = 0;
    long updates_before = 0;
    for (const LoadClient& c : all)
        updates_before += c.world_updates;
    const LoadClient first_before = all[0];
    for (LoadClient& c : all)
        c.world_updates_at_play = c.world_updates;
    playing = true;
    double cpu_before = pid ? load_cpu_seconds(pid) : -1;
    double play_start = load_now();
    // Live grenades sampled after the first fuse, once throws and blasts balance.
    double live_sum = 0;
    long live_samples = 0;
    int live_peak = 0;
    for (double now = play_start; now - play_start < seconds; now = load_now()) {
        pump(now);
        if (combat && now - play_start > LOAD_FUSE) {
            int live = load_live_grenades(all, now);
            live_sum += live;
            live_samples++;
            live_peak = std::max(live_peak, live);
        }
    }
    double elapsed = load_now() - play_start;
    double cpu_after = pid ? load_cpu_seconds(pid) : -1;
    long updates = -updates_before;
    for (const LoadClient& c : all)
        updates += c.world_updates;
    printf("play: %.1f s, %d clients, %.1f world updates per client per second\n", elapsed, count(LOAD_JOINED),
           updates / elapsed / clients);
    printf("play traffic: %.0f bytes/s sent by the clients, %.0f bytes/s received (UDP, all clients)\n",
           host->totalSentData / elapsed, host->totalReceivedData / elapsed);
    if (combat) {
        printf("combat seen by client 0: %.1f builds, %.1f destroys, %.1f grenades thrown by the others and %.1f "
               "blasts per second\n",
               (all[0].builds_seen - first_before.builds_seen) / elapsed,
               (all[0].destroys_seen - first_before.destroys_seen) / elapsed,
               (all[0].grenades_seen - first_before.grenades_seen) / elapsed,
               (all[0].blasts_seen - first_before.blasts_seen) / elapsed);
        if (live_samples)
            printf("grenades in flight: %.1f on average, %d at most\n", live_sum / live_samples, live_peak);
    }
    if (hostile) {
        // The well-behaved clients: the slowest world update rate and who was lost.
        double slowest = 1e9;
        int lost = 0, reconnects = 0;
        for (const LoadClient& c : all) {
            reconnects += c.reconnects;
            if (c.hostile >= 0)
                continue;
            lost += c.state == LOAD_GONE;
            slowest = std::min(slowest, (c.world_updates - c.world_updates_at_play) / elapsed);
        }
        printf("hostile: %d of %d clients misbehaved (%d reconnects); the others: slowest %.1f world updates "
               "per second, %d lost\n",
               hostile, clients, reconnects, slowest, lost);
    }
    if (pid && cpu_before >= 0 && cpu_after >= 0)
        printf("server CPU: %.3f s in %.1f s = %.2f ms of CPU per second (%.2f %% of one core)\n",
               cpu_after - cpu_before, elapsed, (cpu_after - cpu_before) / elapsed * 1000.0,
               (cpu_after - cpu_before) / elapsed * 100.0);

    int lost = 0;
    for (LoadClient& c : all) {
        lost += c.state == LOAD_GONE && c.hostile < 0;
        if (c.state != LOAD_GONE && c.peer)
            enet_peer_disconnect(c.peer, 0);
    }
    double end = load_now() + 1.0;
    ENetEvent e;
    while (load_now() < end && enet_host_service(host, &e, 10) >= 0)
        if (e.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(e.packet);
    enet_host_destroy(host);
    enet_deinitialize();
    return lost == 0 ? 0 : 1;
}
