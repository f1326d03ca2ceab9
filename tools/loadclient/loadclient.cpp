// mh-loadclient: connects N simulated players to a mortarhold-server, lets each download the
// map (or claim it cached), join a team and move about, and reports the traffic and, given
// the server's process id, the server's CPU time per second of play. With --combat the
// players also build and dig (50 block changes a second in all, or R) and throw grenades (about 33
// a second in all, so that about 100 fly at once with their 3-second fuses); a player out of
// grenades changes its gun to respawn with new ones (start the server with --respawn 0).
//
// With --build the players build small towers beside their feet and knock them down again
// (a block, a line of three on it, the spade on the block below the line, whose three then fall
// loose, a dig into the ground beside, and at every fourth tower a grenade), at the rate of --block-changes; out of blocks, a player
// changes its gun to respawn with new ones (start the server with a short --respawn).
//
// With --map-check FILE (and --server-pid) every well-behaved client records the map it
// downloaded and every block change it hears after it; when the play is over a fresh client
// downloads the map, the server is asked with SIGUSR1 to write its map to FILE (mortarhold-server
// --save-map FILE) and tell everyone "Map saved", and then each record is replayed up to that
// notice with the shared map store and block physics, as the game client applies them. The
// server's map, the fresh download and every replay must be the same map; the exit status is
// 1 when they are not.
//
// With --hostile N the last N clients misbehave once they have joined (random, oversized and
// forged packets, cells off the map, non-finite numbers, reconnect loops, connect floods), and
// the report gives the slowest world update rate of the others.
//
// Usage: mh-loadclient [--address A] [--port P] [--clients N] [--seconds S] [--server-pid PID]
//                      [--cached] [--combat] [--build] [--block-changes R] [--hostile N]
//                      [--map-check FILE]
#include <enet/enet.h>
#include <libdeflate.h>
#include <signal.h>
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

#include "game_rules.h"
#include "map.h"
#include "map_physics.h"
#include "protocol.h"
#include "rand15.h"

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
    long grenades_seen = 0, blasts_seen = 0, builds_seen = 0, destroys_seen = 0, lines_seen = 0;
    // --combat: the cell it builds on and digs out again, and its own clocks.
    int32_t cell[3] = {0, 0, 0};
    int built = 0;
    int grenades = GAME_RULES_FULL_GRENADES;
    int weapon = WEAPON_RIFLE;
    double next_block = 0, next_grenade = 0;
    int hostile = -1;  // LOAD_HOSTILE_*, -1 for a well-behaved client
    double next_hostile = 0;
    long world_updates_at_play = 0;
    int reconnects = 0;
    // Fuse ends of its grenades in flight (a ring: at most 3 s of throws, never over 8).
    double fuse_ends[8] = {};
    int thrown = 0;
    // --build: the step of the tower, the spot beside the spawn, the blocks left as it counts.
    int step = 0, spot = 0, blocks = 0;
    // --map-check: the compressed map of the last download, the packets after it that change
    // blocks or colours, and whether the "Map saved" notice has ended the record.
    bool recording = false;
    bool watcher = false;  // the fresh client of the check: downloads, never joins
    std::vector<uint8_t> download;
    std::vector<std::vector<uint8_t>> changes;
    bool saved = false;
    int unasked_disconnects = 0;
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

// A colour of its own for each client and tower, set at every spawn and tower; the server relays
// it to the others only, so the record takes it here, where it leaves.
void load_own_color(LoadClient* c) {
    int k = c->id + 7 * c->spot;
    PacketSetColor color = {static_cast<uint8_t>(c->id), static_cast<uint8_t>(40 + k * 37 % 200),
                            static_cast<uint8_t>(40 + k * 71 % 200), static_cast<uint8_t>(40 + k * 13 % 200)};
    std::vector<uint8_t> bytes = protocol_packet(PACKET_SET_COLOR, protocol_write_PacketSetColor, color);
    enet_peer_send(c->peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    if (c->recording && !c->saved)
        c->changes.push_back(bytes);
}

// The server's system chat line after it wrote its map (mortarhold-server --save-map).
const char LOAD_MAP_SAVED[] = "Map saved";

// --map-check: keeps what the replay needs, up to the "Map saved" notice.
void load_record(LoadClient* c, const uint8_t* data, size_t length) {
    if (!c->recording || c->saved)
        return;
    switch (data[0]) {
        case PACKET_MAP_START:
            c->download.clear();
            c->changes.clear();
            break;
        case PACKET_MAP_CHUNK:
            c->download.insert(c->download.end(), data + 1, data + length);
            break;
        case PACKET_EXISTING_PLAYER:
        case PACKET_CREATE_PLAYER:
        case PACKET_SET_COLOR:
        case PACKET_BLOCK_ACTION:
        case PACKET_BLOCK_LINE:
            c->changes.emplace_back(data, data + length);
            break;
        case PACKET_CHAT_MESSAGE: {
            PacketChatMessage m;
            if (protocol_read_PacketChatMessage(data + 1, length - 1, &m) && m.chat_type == PROTOCOL_CHAT_SYSTEM &&
                !strcmp(m.text, LOAD_MAP_SAVED))
                c->saved = true;
            break;
        }
        default:
            break;
    }
}

void load_receive(LoadClient* c, const uint8_t* data, size_t length, bool cached) {
    if (length < 1)
        return;
    load_record(c, data, length);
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
            load_send(c->peer, PACKET_MAP_CACHED, protocol_write_PacketMapCached,
                      PacketMapCached{uint8_t(cached && !c->recording)});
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
            if (c->watcher)
                break;
            PacketExistingPlayer e = {};
            e.player_id = static_cast<uint8_t>(c->id);
            e.team = static_cast<int8_t>(c->team);
            e.weapon = static_cast<uint8_t>(c->id % WEAPON_COUNT);
            e.held_tool = TOOL_GUN;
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
                c->grenades = GAME_RULES_FULL_GRENADES;
                c->blocks = GAME_RULES_FULL_BLOCKS;
                load_own_color(c);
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
        case PACKET_BLOCK_LINE:
            c->lines_seen++;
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
        load_tool(c, c->built ? TOOL_SPADE : TOOL_BLOCK);
        PacketBlockAction a = {id, uint8_t(c->built ? PROTOCOL_BLOCK_DESTROY : PROTOCOL_BLOCK_BUILD), c->cell[0],
                               c->cell[1], c->cell[2]};
        load_send(c->peer, PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, a);
        c->built = !c->built;
        c->next_block = now + clients / load_block_changes_per_second;
    }
    if (now >= c->next_grenade) {
        c->next_grenade = now + clients / LOAD_GRENADES_PER_SECOND;
        if (c->grenades == 0) {
            c->weapon = (c->weapon + 1) % WEAPON_COUNT;
            load_send(c->peer, PACKET_CHANGE_WEAPON, protocol_write_PacketChangeWeapon,
                      PacketChangeWeapon{id, static_cast<uint8_t>(c->weapon)});
            return;
        }
        load_tool(c, TOOL_GRENADE);
        PacketGrenade g = {id, static_cast<float>(LOAD_FUSE), {c->position[0], c->position[1], c->position[2]},
                           {0.4f * cosf(c->phase), 0.4f * sinf(c->phase), -0.2f}};
        load_send(c->peer, PACKET_GRENADE, protocol_write_PacketGrenade, g);
        c->grenades--;
        c->fuse_ends[c->thrown++ % 8] = now + LOAD_FUSE;
    }
}

// --build: one step of the tower at the client's spot, the next spot after the last step.
void load_build(LoadClient* c, double now, int clients) {
    if (c->state != LOAD_JOINED || now < c->next_block)
        return;
    c->next_block = now + clients / load_block_changes_per_second;
    uint8_t id = static_cast<uint8_t>(c->id);
    // Nine spots beside the spawn, one after the other; Z grows downward, the line goes up.
    int32_t x = c->cell[0] + c->spot % 3, y = c->cell[1] + c->spot / 3 % 3 - 1, z = c->cell[2];
    switch (c->step) {
        case 0:
            if (c->blocks < 4) {
                // A new life brings new blocks.
                c->weapon = (c->weapon + 1) % WEAPON_COUNT;
                load_send(c->peer, PACKET_CHANGE_WEAPON, protocol_write_PacketChangeWeapon,
                          PacketChangeWeapon{id, static_cast<uint8_t>(c->weapon)});
                c->next_block = now + 2.0;  // the death and the respawn come meanwhile
                return;
            }
            load_tool(c, TOOL_BLOCK);
            load_own_color(c);
            load_send(c->peer, PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction,
                      PacketBlockAction{id, PROTOCOL_BLOCK_BUILD, x, y, z});
            c->blocks--;
            break;
        case 1:
            load_send(c->peer, PACKET_BLOCK_LINE, protocol_write_PacketBlockLine,
                      PacketBlockLine{id, {x, y, z - 1}, {x, y, z - 3}});
            c->blocks -= 3;
            break;
        case 2:
            load_tool(c, TOOL_SPADE);
            load_send(c->peer, PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction,
                      PacketBlockAction{id, PROTOCOL_BLOCK_DESTROY, x, y, z});
            c->blocks = std::min(c->blocks + 1, GAME_RULES_FULL_BLOCKS);
            break;
        default:
            load_send(c->peer, PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction,
                      PacketBlockAction{id, PROTOCOL_BLOCK_DESTROY_COLUMN, x + 1, y, z + 2});
            // Every fourth tower a grenade at the feet, so that the server's blasts and what
            // they leave hanging are part of the record too.
            if (c->spot % 4 == 3 && c->grenades > 0) {
                load_tool(c, TOOL_GRENADE);
                PacketGrenade g = {id, 0.5f, {c->position[0], c->position[1], c->position[2]}, {0, 0, 0}};
                load_send(c->peer, PACKET_GRENADE, protocol_write_PacketGrenade, g);
                c->grenades--;
            }
            c->spot++;
            break;
    }
    c->step = (c->step + 1) % 4;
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

// ---- --map-check: the replay ----

uint64_t load_fnv1a64(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 0x100000001b3ull;
    return h;
}

// Inflates a whole zlib stream into out; false when it is not one.
bool load_inflate(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d)
        return false;
    if (out->size() < (16u << 20))
        out->resize(16u << 20);
    size_t n = 0;
    libdeflate_result r;
    while ((r = libdeflate_zlib_decompress(d, in.data(), in.size(), out->data(), out->size(), &n)) ==
               LIBDEFLATE_INSUFFICIENT_SPACE &&
           out->size() < (512u << 20))
        out->resize(out->size() * 2);
    libdeflate_free_decompressor(d);
    if (r != LIBDEFLATE_SUCCESS)
        return false;
    out->resize(n);
    return true;
}

// Cells a block change may name, as the game client takes them: inside the map or one beside it.
bool load_cell_reasonable(const int32_t wire[3]) {
    return wire[0] >= -1 && wire[0] <= map_size_x && wire[1] >= -1 && wire[1] <= map_size_z && wire[2] >= -1 &&
           wire[2] <= map_size_y;
}

// One recorded packet applied to the store as the game client applies it, with the colours of
// the players as it knows them.
void load_apply(const std::vector<uint8_t>& packet, uint32_t colors[PROTOCOL_MAX_PLAYERS]) {
    const uint8_t* payload = packet.data() + 1;
    size_t n = packet.size() - 1;
    switch (packet[0]) {
        case PACKET_EXISTING_PLAYER: {
            static PacketExistingPlayer e;
            if (protocol_read_PacketExistingPlayer(payload, n, &e))
                colors[e.player_id] = protocol_color_pack(e.blue, e.green, e.red);
            break;
        }
        case PACKET_CREATE_PLAYER: {
            static PacketCreatePlayer p;
            if (protocol_read_PacketCreatePlayer(payload, n, &p))
                colors[p.player_id] = protocol_color_pack(111, 111, 111);
            break;
        }
        case PACKET_SET_COLOR: {
            PacketSetColor c;
            if (protocol_read_PacketSetColor(payload, n, &c))
                colors[c.player_id] = protocol_color_pack(c.blue, c.green, c.red);
            break;
        }
        case PACKET_BLOCK_ACTION: {
            PacketBlockAction a;
            if (!protocol_read_PacketBlockAction(payload, n, &a))
                break;
            const int32_t cell_wire[3] = {a.x, a.y, a.z};
            if (!load_cell_reasonable(cell_wire))
                break;
            int cell[3];
            protocol_block_to_client(cell_wire, cell);
            if (a.action == PROTOCOL_BLOCK_BUILD)
                map_set(cell[0], cell[1], cell[2], colors[a.player_id]);
            else if (a.action <= PROTOCOL_BLOCK_DESTROY_CUBE)
                map_apply_removal(a.action, cell[0], cell[1], cell[2], nullptr);
            break;
        }
        case PACKET_BLOCK_LINE: {
            PacketBlockLine l;
            if (!protocol_read_PacketBlockLine(payload, n, &l) || !load_cell_reasonable(l.start) ||
                !load_cell_reasonable(l.end))
                break;
            map_build_line(l.start, l.end, colors[l.player_id]);
            break;
        }
        default:
            break;
    }
}

// Decodes VXL into the store as the server does, the 15-bit generator from its start (it
// colours the hidden ground).
bool load_decode(const std::vector<uint8_t>& vxl) {
    rand15_reset();
    return map_vxl_load(vxl.data(), vxl.size()) == 1;
}

// The client's download decoded and its record applied in order, encoded again as VXL (the
// server's encoding of the same store gives the same bytes); empty when the download is broken.
std::vector<uint8_t> load_replay(const LoadClient& c, std::vector<uint8_t>* buffer) {
    if (!load_inflate(c.download, buffer) || !load_decode(*buffer))
        return {};
    static uint32_t colors[PROTOCOL_MAX_PLAYERS];
    for (uint32_t& color : colors)
        color = protocol_color_pack(111, 111, 111);
    for (const std::vector<uint8_t>& packet : c.changes)
        load_apply(packet, colors);
    return map_vxl_encode();
}

// Voxels of the store that differ from the snapshot (solid or air, or colour), the first in *first.
long load_voxel_differences(const std::vector<uint32_t>& snapshot, std::string* first) {
    long n = 0;
    for (int y = 0; y < map_size_y; y++)
        for (int z = 0; z < map_size_z; z++)
            for (int x = 0; x < map_size_x; x++) {
                uint32_t a = snapshot[map_index(x, y, z)], b = map_get(x, y, z);
                bool same = (a == MAP_AIR) == (b == MAP_AIR) && (a == MAP_AIR || (a & 0xFFFFFFu) == (b & 0xFFFFFFu));
                if (same)
                    continue;
                if (!n++)
                    *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ")";
            }
    return n;
}

// Compares the server's saved map with every record's replay; prints the figures and returns
// true when they are all the same map. The watcher is the fresh download.
bool load_compare(const std::vector<LoadClient>& all, const std::string& server_file) {
    std::ifstream in(server_file, std::ios::binary);
    std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    map_init();
    if (saved.empty() || !load_decode(saved)) {
        printf("map check: the server's map '%s' is missing or broken (%zu bytes)\n", server_file.c_str(),
               saved.size());
        return false;
    }
    std::vector<uint32_t> snapshot;
    std::vector<uint8_t> buffer;
    int replays = 0, equal = 0;
    bool fresh_equal = false;
    size_t fresh_changes = 0, most_changes = 0;
    for (const LoadClient& c : all) {
        if (!c.recording || c.state == LOAD_GONE)
            continue;
        std::vector<uint8_t> mine = load_replay(c, &buffer);
        bool same = mine == saved && c.saved;
        if (c.watcher) {
            fresh_equal = same;
            fresh_changes = c.changes.size();
        } else {
            replays++;
            equal += same;
            most_changes = std::max(most_changes, c.changes.size());
        }
        if (same)
            continue;
        // Where they differ, for the report.
        if (snapshot.empty()) {
            load_decode(saved);
            snapshot.resize(static_cast<size_t>(map_size_x) * map_size_y * map_size_z);
            for (int y = 0; y < map_size_y; y++)
                for (int z = 0; z < map_size_z; z++)
                    for (int x = 0; x < map_size_x; x++)
                        snapshot[map_index(x, y, z)] = map_get(x, y, z);
            load_replay(c, &buffer);
        }
        std::string first;
        long n = load_voxel_differences(snapshot, &first);
        printf("map check: %s of player #%d differs from the server's map in %ld voxels (first at %s)%s\n",
               c.watcher ? "the fresh download" : "the replay", c.id, n, first.c_str(),
               c.saved ? "" : "; it never heard \"Map saved\"");
    }
    bool all_equal = fresh_equal && replays > 0 && equal == replays;
    printf("map check: server map %zu bytes (fnv1a64 %016llx); fresh download %s (with %zu changes after it); "
           "replays of %zu changes at most: %d of %d the same\n",
           saved.size(), static_cast<unsigned long long>(load_fnv1a64(saved)), fresh_equal ? "the same" : "DIFFERENT",
           fresh_changes, most_changes, equal, replays);
    printf("maps equal: %s\n", all_equal ? "yes" : "no");
    return all_equal;
}

}  // namespace

int main(int argc, char** argv) {
    std::string address = "127.0.0.1";
    int port = 32887, clients = 32, pid = 0;
    double seconds = 20.0;
    bool cached = false, combat = false, build = false;
    int hostile = 0;
    std::string map_check;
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
        else if (a == "--build")
            build = true;
        else if (a == "--map-check" && v)
            map_check = argv[++i];
        else if (a == "--block-changes" && v)
            load_block_changes_per_second = atof(argv[++i]);
        else if (a == "--hostile" && v)
            hostile = atoi(argv[++i]);
        else {
            fprintf(stderr,
                    "Usage: mh-loadclient [--address A] [--port P] [--clients N] [--seconds S] "
                    "[--server-pid PID] [--cached] [--combat] [--build] [--block-changes R] [--hostile N] "
                    "[--map-check FILE]\n");
            return a == "--help" ? 0 : 2;
        }
    }
    // Line by line, so that a caller can follow the phases.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (clients < 1 || clients > 256 || hostile < 0 || hostile > clients ||
        !(load_block_changes_per_second > 0) || (!map_check.empty() && pid <= 0) || enet_initialize() != 0)
        return 1;
    // The saved map of an earlier run must not stand in for this one's.
    if (!map_check.empty())
        remove(map_check.c_str());
    // One more peer for the fresh download of the map check.
    ENetHost* host = enet_host_create(nullptr, static_cast<size_t>(clients) + 1, 1, 0, 0);
    if (!host)
        return 1;
    enet_host_compress_with_range_coder(host);
    ENetAddress server;
    enet_address_set_host(&server, address.c_str());
    server.port = static_cast<enet_uint16>(port);

    std::vector<LoadClient> all(static_cast<size_t>(clients));
    all.reserve(all.size() + 1);  // the fresh client joins them without moving them
    for (int i = 0; i < clients; i++) {
        all[i].team = i % 2 ? TEAM_2 : TEAM_1;
        all[i].recording = !map_check.empty() && i < clients - hostile;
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
                c->unasked_disconnects++;
            }
        }
        for (LoadClient& c : all) {
            load_play(&c, now);
            if (combat && playing)
                load_fight(&c, now, clients);
            if (build && playing)
                load_build(&c, now, clients);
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
    // The fresh client of the map check downloads while the others still build: the changes
    // made during a download must reach it too. It joins the others without moving them.
    LoadClient* fresh = nullptr;
    double fresh_start = 0;
    auto connect_fresh = [&] {
        all.emplace_back();
        fresh = &all.back();
        fresh->watcher = fresh->recording = true;
        fresh->peer = enet_host_connect(host, &server, 1, 3);
        if (fresh->peer)
            fresh->peer->data = fresh;
        fresh_start = load_now();
    };
    for (double now = play_start; now - play_start < seconds; now = load_now()) {
        if (!map_check.empty() && !fresh && now - play_start >= seconds - 5.0)
            connect_fresh();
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

    if (build || combat) {
        const LoadClient& first = all[0];
        printf("block changes heard by client 0: %ld builds, %ld lines, %ld destroys and digs, %ld blasts\n",
               first.builds_seen, first.lines_seen, first.destroys_seen, first.blasts_seen);
    }
    int unasked = 0;
    for (const LoadClient& c : all)
        unasked += c.hostile < 0 ? c.unasked_disconnects : 0;
    printf("disconnects not asked for: %d\n", unasked);

    bool maps_equal = true;
    if (!map_check.empty()) {
        // Nobody builds now, but bots may: the notice marks the point where the server's map
        // was taken in every record.
        playing = false;
        if (!fresh)
            connect_fresh();
        while (fresh->peer && fresh->state != LOAD_READY && fresh->state != LOAD_GONE &&
               load_now() - fresh_start < 60.0)
            pump(load_now());
        printf("fresh client: %zu compressed map bytes downloaded\n", fresh->download.size());
        kill(pid, SIGUSR1);
        auto all_saved = [&] {
            for (const LoadClient& c : all)
                if (c.recording && c.state != LOAD_GONE && !c.saved)
                    return false;
            return true;
        };
        double wait = load_now();
        while (!all_saved() && load_now() - wait < 60.0)
            pump(load_now());
        maps_equal = load_compare(all, map_check);
    }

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
    return lost == 0 && maps_equal ? 0 : 1;
}
