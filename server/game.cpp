#include "game.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "log.h"
#include "map.h"
#include "world.h"

GamePlayer game_players[PROTOCOL_MAX_PLAYERS];
PacketStateData game_state;
int game_max_players = 32;
static std::mt19937 game_rng;

// Block colour of a freshly created player, as the client sets it.
static const uint8_t GAME_START_GREY = 111;

static void game_objective_at(int x, int y, int x_min, int x_max, float out[3]) {
    int cell[3];
    if (!world_ground_near(x, y, x_min, x_max, 128, cell)) {
        int top = world_ground_top(x, y);
        cell[0] = x;
        cell[1] = y;
        cell[2] = top < 0 ? WORLD_BOTTOM_Z : top;
    }
    out[0] = cell[0] + 0.5f;
    out[1] = cell[1] + 0.5f;
    out[2] = static_cast<float>(cell[2]);
}

static void game_setup_state(int mode) {
    PacketStateData* s = &game_state;
    memset(s, 0, sizeof *s);
    s->fog_blue = 255;
    s->fog_green = 232;
    s->fog_red = 128;
    s->team_1_blue = 220;
    s->team_1_green = 90;
    s->team_1_red = 30;
    s->team_2_blue = 40;
    s->team_2_green = 170;
    s->team_2_red = 40;
    strcpy(s->team_1_name, "Blue");
    strcpy(s->team_2_name, "Green");
    const int half = map_size_x / 2;
    if (mode == PROTOCOL_GAMEMODE_TC) {
        // Five territories across the map: two for each team, the middle one neutral.
        s->gamemode = PROTOCOL_GAMEMODE_TC;
        static const int xs[] = {64, 160, 256, 352, 448};
        static const uint8_t owners[] = {0, 0, 2, 1, 1};
        s->tc.territory_count = 5;
        for (int i = 0; i < 5; i++) {
            float p[3];
            game_objective_at(xs[i], map_size_z / 2, 0, map_size_x - 1, p);
            s->tc.territory[i] = {p[0], p[1], p[2], owners[i]};
        }
    } else {
        s->gamemode = PROTOCOL_GAMEMODE_CTF;
        PacketStateCTF* c = &s->ctf;
        c->capture_limit = 10;
        // Each intel a little behind its base, away from the middle of the map.
        int x, y;
        world_team_anchor(0, &x, &y);
        game_objective_at(x, y, 0, half - 1, c->team_1_base);
        game_objective_at(x - 16, y, 0, half - 1, c->team_1_intel.position);
        world_team_anchor(1, &x, &y);
        game_objective_at(x, y, half, map_size_x - 1, c->team_2_base);
        game_objective_at(x + 16, y, half, map_size_x - 1, c->team_2_intel.position);
    }
}

void game_init(int mode, int max_players, uint32_t seed) {
    memset(game_players, 0, sizeof game_players);
    game_max_players = max_players < 1 ? 1 : (max_players > PROTOCOL_MAX_PLAYERS ? PROTOCOL_MAX_PLAYERS : max_players);
    game_rng.seed(seed);
    game_setup_state(mode);
}

int game_players_current() {
    int n = 0;
    for (const GamePlayer& p : game_players)
        n += p.connected;
    return n;
}

int game_player_add(int version) {
    for (int id = 0; id < game_max_players; id++) {
        GamePlayer* p = &game_players[id];
        if (p->connected)
            continue;
        memset(p, 0, sizeof *p);
        p->connected = 1;
        p->version = version;
        p->team = PROTOCOL_TEAM_SPECTATOR;
        p->tool = 2;
        p->blue = p->green = p->red = GAME_START_GREY;
        return id;
    }
    return -1;
}

// ---- Outbox helpers ----

static GameMessage* game_message(GameOutbox* out, int target, int player) {
    out->messages.emplace_back();
    GameMessage* m = &out->messages.back();
    m->target = target;
    m->player = player;
    m->team = 0;
    m->map_change = 0;
    return m;
}

// Builds identifier and payload with the record's writer.
template <typename T>
static GameMessage* game_send(GameOutbox* out, int target, int player, int id,
                              int (*writer)(ProtocolWriter*, const T*), const T& packet) {
    GameMessage* m = game_message(out, target, player);
    m->bytes = protocol_packet(id, writer, packet);
    if (m->bytes.empty())
        log_error("packet %d does not fit its buffer", id);  // an empty message is not sent
    return m;
}

void game_player_remove(int id, GameOutbox* out) {
    if (id < 0 || id >= PROTOCOL_MAX_PLAYERS || !game_players[id].connected)
        return;
    int joined = game_players[id].joined;
    memset(&game_players[id], 0, sizeof game_players[id]);
    if (joined)
        game_send(out, GAME_TO_ALL, id, PACKET_PLAYER_LEFT, protocol_write_PacketPlayerLeft,
                  PacketPlayerLeft{static_cast<uint8_t>(id)});
}

static PacketExistingPlayer game_existing(int id) {
    const GamePlayer* p = &game_players[id];
    PacketExistingPlayer e = {};
    e.player_id = static_cast<uint8_t>(id);
    e.team = p->team;
    e.weapon = p->weapon;
    e.held_tool = p->tool;
    e.score = p->score;
    e.blue = p->blue;
    e.green = p->green;
    e.red = p->red;
    snprintf(e.name, sizeof e.name, "%s", p->name);
    return e;
}

void game_player_ready(int id, GameOutbox* out) {
    if (id < 0 || id >= PROTOCOL_MAX_PLAYERS || !game_players[id].connected)
        return;
    game_players[id].ready = 1;
    PacketStateData state = game_state;
    state.player_id = static_cast<uint8_t>(id);
    game_send(out, GAME_TO_PLAYER, id, PACKET_STATE_DATA, protocol_write_PacketStateData, state);
    for (int other = 0; other < PROTOCOL_MAX_PLAYERS; other++)
        if (other != id && game_players[other].joined)
            game_send(out, GAME_TO_PLAYER, id, PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer,
                      game_existing(other));
}

void game_spawn_position(int team, float out[3]) {
    world_spawn_position(team, &game_rng, out);
}

void game_unique_name(const char* wanted, int id, char out[GAME_NAME_SIZE]) {
    char base[GAME_NAME_SIZE];
    size_t n = 0;
    for (const char* c = wanted; *c && n < GAME_NAME_SIZE - 1; c++) {
        unsigned char ch = static_cast<unsigned char>(*c);
        if (ch >= 32 && ch != 127)
            base[n++] = *c;
    }
    base[n] = 0;
    if (!n)
        strcpy(base, "Player");
    auto taken = [id](const char* name) {
        for (int other = 0; other < PROTOCOL_MAX_PLAYERS; other++)
            if (other != id && game_players[other].joined && !strcmp(game_players[other].name, name))
                return true;
        return false;
    };
    snprintf(out, GAME_NAME_SIZE, "%s", base);
    for (int suffix = 2; taken(out) && suffix < 1000; suffix++) {
        char tail[8];
        int tl = snprintf(tail, sizeof tail, "%d", suffix);
        int keep = static_cast<int>(strlen(base));
        if (keep > GAME_NAME_SIZE - 1 - tl)
            keep = GAME_NAME_SIZE - 1 - tl;
        snprintf(out, GAME_NAME_SIZE, "%.*s%s", keep, base, tail);
    }
}

int game_block_cell_allowed(int32_t x, int32_t y, int32_t z) {
    return x >= 0 && x < map_size_x && y >= 0 && y < map_size_z && z >= 0 && z < WORLD_BOTTOM_Z;
}

// ---- Packets from a player ----

// Text from a player made safe for the console: control characters (which could move the
// cursor or recolour the terminal) become '?'.
static const char* game_printable(const char* text, char* out, size_t size) {
    size_t n = 0;
    for (; text[n] && n + 1 < size; n++) {
        unsigned char c = static_cast<unsigned char>(text[n]);
        out[n] = c < 32 || c == 127 ? '?' : text[n];
    }
    out[n] = 0;
    return out;
}

static int game_finite(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

static int game_join(int id, const PacketExistingPlayer* e, GameOutbox* out, const char** reason) {
    GamePlayer* p = &game_players[id];
    if (!p->ready) {
        *reason = "join before the game state";
        return 0;
    }
    if (p->joined) {
        *reason = "second join";
        return 0;
    }
    if (e->team != 0 && e->team != 1 && e->team != PROTOCOL_TEAM_SPECTATOR) {
        *reason = "join with an unknown team";
        return 0;
    }
    if (e->weapon > 2) {
        *reason = "join with an unknown weapon";
        return 0;
    }
    p->joined = 1;
    p->alive = 1;
    p->team = e->team;
    p->weapon = e->weapon;
    p->tool = 2;
    p->score = 0;
    p->blue = p->green = p->red = GAME_START_GREY;
    p->input_keys = 0;
    p->buttons = 0;
    game_unique_name(e->name, id, p->name);
    game_spawn_position(p->team, p->position);
    p->orientation[0] = p->team == 0 ? 1.0f : -1.0f;
    p->orientation[1] = 0.0f;
    p->orientation[2] = 0.0f;

    PacketCreatePlayer c = {};
    c.player_id = static_cast<uint8_t>(id);
    c.weapon = p->weapon;
    c.team = p->team;
    memcpy(c.position, p->position, sizeof c.position);
    snprintf(c.name, sizeof c.name, "%s", p->name);
    game_send(out, GAME_TO_ALL, id, PACKET_CREATE_PLAYER, protocol_write_PacketCreatePlayer, c);
    GameMessage* v = game_message(out, GAME_TO_PLAYER, id);
    v->bytes.push_back(PACKET_VERSION_REQUEST);
    log_info("%s (#%d) joined team %d with weapon %d at (%.1f, %.1f, %.1f)", p->name, id, p->team,
             p->weapon, p->position[0], p->position[1], p->position[2]);
    return 1;
}

static uint32_t game_player_color(const GamePlayer* p) {
    return protocol_color_pack(p->blue, p->green, p->red);
}

// The cell in map coordinates, and whether a dig may touch its layer (never the two lowest).
static void game_dig(int x, int y, int z) {
    if (y >= 2)
        map_set(x, y, z, MAP_AIR);
}

static int game_block_action(int id, PacketBlockAction* a, GameOutbox* out, const char** reason) {
    GamePlayer* p = &game_players[id];
    if (!p->joined || !p->alive || p->team == PROTOCOL_TEAM_SPECTATOR) {
        *reason = "block action from a player not in the game";
        return 0;
    }
    if (!game_block_cell_allowed(a->x, a->y, a->z)) {
        *reason = "block action outside the map or on the bottom layer";
        return 0;
    }
    int x = a->x, y = 63 - a->z, z = a->y;
    switch (a->action) {
        case PROTOCOL_BLOCK_BUILD:
            if (!map_isair(x, y, z)) {
                *reason = "build on a solid block";
                return 0;
            }
            map_set(x, y, z, game_player_color(p));
            break;
        case PROTOCOL_BLOCK_DESTROY:
            if (map_isair(x, y, z)) {
                *reason = "destroy of an air block";
                return 0;
            }
            map_set(x, y, z, MAP_AIR);
            break;
        case PROTOCOL_BLOCK_DESTROY_COLUMN:
            game_dig(x, y - 1, z);
            game_dig(x, y, z);
            game_dig(x, y + 1, z);
            break;
        default:
            // Grenade blasts (3) are the server's own to compute.
            *reason = "block action of an unknown or server-only kind";
            return 0;
    }
    world_map_changed();
    a->player_id = static_cast<uint8_t>(id);
    game_send(out, GAME_TO_ALL, id, PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, *a)->map_change = 1;
    return 1;
}

static int game_block_line(int id, PacketBlockLine* l, GameOutbox* out, const char** reason) {
    GamePlayer* p = &game_players[id];
    if (!p->joined || !p->alive || p->team == PROTOCOL_TEAM_SPECTATOR) {
        *reason = "block line from a player not in the game";
        return 0;
    }
    if (!game_block_cell_allowed(l->start[0], l->start[1], l->start[2]) ||
        !game_block_cell_allowed(l->end[0], l->end[1], l->end[2])) {
        *reason = "block line outside the map or on the bottom layer";
        return 0;
    }
    MapBlockCoord cells[MAP_BLOCK_LINE_MAX];
    int n = map_block_line(l->start[0], l->start[1], l->start[2], l->end[0], l->end[1], l->end[2], cells);
    uint32_t color = game_player_color(p);
    // Last to first, as the clients apply it.
    for (int i = n - 1; i >= 0; i--)
        if (cells[i].z < WORLD_BOTTOM_Z)
            map_set(cells[i].x, 63 - cells[i].z, cells[i].y, color);
    world_map_changed();
    l->player_id = static_cast<uint8_t>(id);
    game_send(out, GAME_TO_ALL, id, PACKET_BLOCK_LINE, protocol_write_PacketBlockLine, *l)->map_change = 1;
    return 1;
}

static int game_chat(int id, PacketChatMessage* c, GameOutbox* out, const char** reason) {
    GamePlayer* p = &game_players[id];
    if (!p->joined) {
        *reason = "chat from a player not in the game";
        return 0;
    }
    if (c->chat_type != PROTOCOL_CHAT_ALL && c->chat_type != PROTOCOL_CHAT_TEAM) {
        *reason = "chat of a type players may not send";
        return 0;
    }
    c->player_id = static_cast<uint8_t>(id);
    char text[PROTOCOL_TEXT_SIZE];
    log_info("%s %s (#%d): %s", c->chat_type == PROTOCOL_CHAT_TEAM ? "[team]" : "[all]", p->name, id,
             game_printable(c->text, text, sizeof text));
    GameMessage* m = game_send(out, c->chat_type == PROTOCOL_CHAT_TEAM ? GAME_TO_TEAM : GAME_TO_ALL, id,
                               PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, *c);
    m->team = p->team;
    return 1;
}

int game_handle_packet(int id, const uint8_t* data, size_t length, GameOutbox* out, const char** reason) {
    static const char* unused;
    if (!reason)
        reason = &unused;
    *reason = "";
    if (id < 0 || id >= PROTOCOL_MAX_PLAYERS || !game_players[id].connected || length < 1) {
        *reason = "packet without a player or identifier";
        return 0;
    }
    GamePlayer* p = &game_players[id];
    const uint8_t* payload = data + 1;
    size_t n = length - 1;
    const uint8_t self = static_cast<uint8_t>(id);

    // Everything below the join needs a player in the game; the join needs the game state.
    int packet = data[0];
    if (packet != PACKET_EXISTING_PLAYER && packet != PACKET_VERSION_INFO && !p->joined) {
        *reason = "packet from a player who has not joined";
        return 0;
    }
    switch (packet) {
        case PACKET_POSITION_DATA: {
            PacketPositionData d;
            if (!protocol_read_PacketPositionData(payload, n, &d))
                break;
            float v[3] = {d.x, d.y, d.z};
            if (!game_finite(v)) {
                *reason = "position not a number";
                return 0;
            }
            memcpy(p->position, v, sizeof v);
            return 1;
        }
        case PACKET_ORIENTATION_DATA: {
            PacketOrientationData d;
            if (!protocol_read_PacketOrientationData(payload, n, &d))
                break;
            float v[3] = {d.x, d.y, d.z};
            if (!game_finite(v)) {
                *reason = "orientation not a number";
                return 0;
            }
            memcpy(p->orientation, v, sizeof v);
            return 1;
        }
        case PACKET_INPUT_DATA: {
            PacketInputData d;
            if (!protocol_read_PacketInputData(payload, n, &d))
                break;
            d.player_id = self;
            p->input_keys = d.keys;
            game_send(out, GAME_TO_OTHERS, id, PACKET_INPUT_DATA, protocol_write_PacketInputData, d);
            return 1;
        }
        case PACKET_WEAPON_INPUT: {
            PacketWeaponInput d;
            if (!protocol_read_PacketWeaponInput(payload, n, &d))
                break;
            d.player_id = self;
            p->buttons = d.buttons;
            game_send(out, GAME_TO_OTHERS, id, PACKET_WEAPON_INPUT, protocol_write_PacketWeaponInput, d);
            return 1;
        }
        case PACKET_SET_TOOL: {
            PacketSetTool d;
            if (!protocol_read_PacketSetTool(payload, n, &d))
                break;
            if (d.tool > 3) {
                *reason = "unknown tool";
                return 0;
            }
            d.player_id = self;
            p->tool = d.tool;
            game_send(out, GAME_TO_OTHERS, id, PACKET_SET_TOOL, protocol_write_PacketSetTool, d);
            return 1;
        }
        case PACKET_SET_COLOR: {
            PacketSetColor d;
            if (!protocol_read_PacketSetColor(payload, n, &d))
                break;
            d.player_id = self;
            p->blue = d.blue;
            p->green = d.green;
            p->red = d.red;
            game_send(out, GAME_TO_OTHERS, id, PACKET_SET_COLOR, protocol_write_PacketSetColor, d);
            return 1;
        }
        case PACKET_GRENADE: {
            PacketGrenade d;
            if (!protocol_read_PacketGrenade(payload, n, &d))
                break;
            if (!game_finite(d.position) || !game_finite(d.velocity) || !std::isfinite(d.fuse)) {
                *reason = "grenade not a number";
                return 0;
            }
            d.player_id = self;
            game_send(out, GAME_TO_OTHERS, id, PACKET_GRENADE, protocol_write_PacketGrenade, d);
            return 1;
        }
        case PACKET_WEAPON_RELOAD: {
            PacketWeaponReload d;
            if (!protocol_read_PacketWeaponReload(payload, n, &d))
                break;
            d.player_id = self;
            game_send(out, GAME_TO_OTHERS, id, PACKET_WEAPON_RELOAD, protocol_write_PacketWeaponReload, d);
            return 1;
        }
        case PACKET_EXISTING_PLAYER: {
            static PacketExistingPlayer d;
            if (!protocol_read_PacketExistingPlayer(payload, n, &d))
                break;
            return game_join(id, &d, out, reason);
        }
        case PACKET_BLOCK_ACTION: {
            PacketBlockAction d;
            if (!protocol_read_PacketBlockAction(payload, n, &d))
                break;
            return game_block_action(id, &d, out, reason);
        }
        case PACKET_BLOCK_LINE: {
            PacketBlockLine d;
            if (!protocol_read_PacketBlockLine(payload, n, &d))
                break;
            return game_block_line(id, &d, out, reason);
        }
        case PACKET_CHAT_MESSAGE: {
            static PacketChatMessage d;
            if (!protocol_read_PacketChatMessage(payload, n, &d))
                break;
            return game_chat(id, &d, out, reason);
        }
        case PACKET_VERSION_INFO: {
            static PacketVersionInfo d;
            if (!protocol_read_PacketVersionInfo(payload, n, &d))
                break;
            char os[PROTOCOL_TEXT_SIZE];
            log_info("player #%d runs client '%c' %d.%d.%d on %s", id,
                     d.client >= 32 && d.client < 127 ? d.client : '?', d.major, d.minor, d.revision,
                     game_printable(d.os, os, sizeof os));
            return 1;
        }
        case PACKET_HIT:
        case PACKET_CHANGE_TEAM:
        case PACKET_CHANGE_WEAPON:
        case PACKET_ECHO_REPLY:
            // Valid, and left to the game rules.
            return 1;
        default:
            *reason = "unknown packet";
            return 0;
    }
    *reason = "short packet";
    return 0;
}

int game_world_update(int long_form, ProtocolWriter* w) {
    static PacketWorldUpdate u;
    u.long_form = long_form;
    u.count = 0;
    int highest = -1;
    for (int id = 0; id < PROTOCOL_MAX_PLAYERS; id++)
        if (game_players[id].joined)
            highest = id;
    if (highest < 0)
        return 0;
    for (int id = 0; id <= highest; id++) {
        const GamePlayer* p = &game_players[id];
        if (long_form && !p->joined)
            continue;
        PacketWorldUpdateEntry* e = &u.entries[u.count++];
        e->player_id = static_cast<uint8_t>(id);
        if (p->joined) {
            memcpy(e->position, p->position, sizeof e->position);
            memcpy(e->orientation, p->orientation, sizeof e->orientation);
        } else {
            memset(e->position, 0, sizeof e->position);
            memset(e->orientation, 0, sizeof e->orientation);
        }
    }
    protocol_put_u8(w, PACKET_WORLD_UPDATE);
    return protocol_write_PacketWorldUpdate(w, &u);
}
