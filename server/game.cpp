#include "game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "combat.h"
#include "grenade_physics.h"
#include "log.h"
#include "map.h"
#include "map_physics.h"
#include "mapgen.h"
#include "rules.h"
#include "world.h"

GamePlayer game_players[PROTOCOL_MAX_PLAYERS];
PacketStateData game_state;
int game_max_players = 32;
GameSettings game_settings;
static std::mt19937 game_rng;

const uint8_t game_weapon_magazine[GAME_WEAPON_COUNT] = {10, 30, 6};
const uint8_t game_weapon_reserve[GAME_WEAPON_COUNT] = {50, 120, 48};
const char* const GAME_REASON_UNKNOWN = "unknown packet";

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

// Territories from west to east: each team's base is its own, the three between are neutral.
enum { GAME_TERRITORIES = 5 };
static const uint8_t game_territory_owner[GAME_TERRITORIES] = {0, 2, 2, 2, 1};

// On a generated map the territories stand at the generator's places: the bases, the two
// island towers and the bridge; on any other map at five points across its middle.
static void game_territory_places(int xs[GAME_TERRITORIES], int ys[GAME_TERRITORIES]) {
    MapgenLayout l;
    if (world_layout(&l)) {
        const int px[] = {l.base_x[0], l.outpost_x[0], l.river_x_at_bridge, l.outpost_x[1], l.base_x[1]};
        const int py[] = {l.base_z[0], l.outpost_z[0], l.bridge_z, l.outpost_z[1], l.base_z[1]};
        for (int i = 0; i < GAME_TERRITORIES; i++) {
            xs[i] = px[i];
            ys[i] = py[i];
        }
        return;
    }
    for (int i = 0; i < GAME_TERRITORIES; i++) {
        xs[i] = 64 + 96 * i;
        ys[i] = map_size_z / 2;
    }
}

void game_setup_state(int mode) {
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
        s->gamemode = PROTOCOL_GAMEMODE_TC;
        int xs[GAME_TERRITORIES], ys[GAME_TERRITORIES];
        game_territory_places(xs, ys);
        s->tc.territory_count = GAME_TERRITORIES;
        for (int i = 0; i < GAME_TERRITORIES; i++) {
            float p[3];
            game_objective_at(xs[i], ys[i], 0, map_size_x - 1, p);
            s->tc.territory[i] = {p[0], p[1], p[2], game_territory_owner[i]};
        }
    } else {
        s->gamemode = PROTOCOL_GAMEMODE_CTF;
        PacketStateCTF* c = &s->ctf;
        c->capture_limit = static_cast<uint8_t>(std::clamp(game_settings.capture_limit, 1, 255));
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
    rules_reset();
}

int game_players_current() {
    int n = 0;
    for (const GamePlayer& p : game_players)
        n += p.connected;
    return n;
}

// Per player: the lines its packets cause (chat, versions, team changes), held to the pace of
// the lines about its refused packets.
static LogLimit game_line_limit[PROTOCOL_MAX_PLAYERS];

int game_log_allowed(int id, double now) {
    if (id < 0 || id >= PROTOCOL_MAX_PLAYERS)
        return 1;
    int suppressed;
    int allowed = log_limit_allowed(&game_line_limit[id], now, &suppressed);
    if (suppressed)
        log_info("player #%d: %d more lines about its messages were not logged", id, suppressed);
    return allowed;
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
        p->tool = GAME_TOOL_GUN;
        p->blue = p->green = p->red = GAME_START_GREY;
        p->intel = -1;
        game_line_limit[id] = {};
        return id;
    }
    return -1;
}

// ---- Outbox helpers ----

GameMessage* game_message(GameOutbox* out, int target, int player) {
    out->messages.emplace_back();
    GameMessage* m = &out->messages.back();
    m->target = target;
    m->player = player;
    m->team = 0;
    m->map_change = 0;
    return m;
}

void game_player_remove(int id, GameOutbox* out) {
    if (id < 0 || id >= PROTOCOL_MAX_PLAYERS || !game_players[id].connected)
        return;
    int joined = game_players[id].joined;
    rules_drop_intel(id, out);
    combat_player_left(id);
    memset(&game_players[id], 0, sizeof game_players[id]);
    game_players[id].intel = -1;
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
    rules_send_progress(id, out);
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

// What a row's check and effect work with: the sender, the clock and the outbox.
struct GameContext {
    int id;
    GamePlayer* p;
    double now;
    GameOutbox* out;
    const char* reason;
};

static int game_refuse(GameContext* c, const char* reason) {
    c->reason = reason;
    return 0;
}

static int game_finite(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A unit direction with some slack; anything larger is not a direction.
static int game_direction_sane(const float v[3]) {
    return game_finite(v) && fabsf(v[0]) <= 2.0f && fabsf(v[1]) <= 2.0f && fabsf(v[2]) <= 2.0f;
}

// Inside the map's columns, and no further above or below it than the map is deep.
static int game_position_sane(const float v[3]) {
    return game_finite(v) && v[0] >= 0.0f && v[0] <= map_size_x && v[1] >= 0.0f && v[1] <= map_size_z &&
           v[2] >= -64.0f && v[2] <= 64.0f;
}

// ---- Join ----

static int game_check_join(GameContext* c, const PacketExistingPlayer* e) {
    if (!c->p->ready)
        return game_refuse(c, "join before the game state");
    if (c->p->joined)
        return game_refuse(c, "second join");
    if (e->team != 0 && e->team != 1 && e->team != PROTOCOL_TEAM_SPECTATOR)
        return game_refuse(c, "join with an unknown team");
    if (e->weapon >= GAME_WEAPON_COUNT)
        return game_refuse(c, "join with an unknown weapon");
    return 1;
}

static void game_apply_join(GameContext* c, PacketExistingPlayer* e) {
    GamePlayer* p = c->p;
    p->joined = 1;
    p->team = e->team;
    p->weapon = e->weapon;
    p->score = 0;
    game_unique_name(e->name, c->id, p->name);
    rules_spawn(c->id, c->now, c->out);
    game_message(c->out, GAME_TO_PLAYER, c->id)->bytes.push_back(PACKET_VERSION_REQUEST);
    log_info("%s (#%d) joined team %d with weapon %d at (%.1f, %.1f, %.1f)", p->name, c->id, p->team,
             p->weapon, p->position[0], p->position[1], p->position[2]);
}

// ---- Movement and input ----

static int game_check_position(GameContext* c, const PacketPositionData* d) {
    const float v[3] = {d->x, d->y, d->z};
    if (!game_position_sane(v))
        return game_refuse(c, "position not a number or outside the map");
    return 1;
}

static void game_apply_position(GameContext* c, PacketPositionData* d) {
    float from[3];
    memcpy(from, c->p->position, sizeof from);
    c->p->position[0] = d->x;
    c->p->position[1] = d->y;
    c->p->position[2] = d->z;
    rules_body_moved(c->id);
    rules_player_moved(c->id, from, c->now, c->out);
}

static int game_check_orientation(GameContext* c, const PacketOrientationData* d) {
    const float v[3] = {d->x, d->y, d->z};
    if (!game_direction_sane(v))
        return game_refuse(c, "orientation not a direction");
    return 1;
}

static void game_apply_orientation(GameContext* c, PacketOrientationData* d) {
    c->p->orientation[0] = d->x;
    c->p->orientation[1] = d->y;
    c->p->orientation[2] = d->z;
    protocol_direction_to_client(c->p->orientation, c->p->body.orientation);
}

// Relays a record to the others under the sender's id.
template <typename T>
static void game_relay(GameContext* c, int id, int (*writer)(ProtocolWriter*, const T*), T* d) {
    d->player_id = static_cast<uint8_t>(c->id);
    game_send(c->out, GAME_TO_OTHERS, c->id, id, writer, *d);
}

template <typename T>
static int game_check_none(GameContext*, const T*) {
    return 1;
}

static void game_apply_input(GameContext* c, PacketInputData* d) {
    c->p->input_keys = d->keys;
    rules_body_keys(c->id);
    game_relay(c, PACKET_INPUT_DATA, protocol_write_PacketInputData, d);
}

static void game_apply_weapon_input(GameContext* c, PacketWeaponInput* d) {
    c->p->buttons = d->buttons;
    game_relay(c, PACKET_WEAPON_INPUT, protocol_write_PacketWeaponInput, d);
}

static int game_check_tool(GameContext* c, const PacketSetTool* d) {
    if (d->tool > GAME_TOOL_GRENADE)
        return game_refuse(c, "unknown tool");
    return 1;
}

static void game_apply_tool(GameContext* c, PacketSetTool* d) {
    c->p->tool = d->tool;
    game_relay(c, PACKET_SET_TOOL, protocol_write_PacketSetTool, d);
}

static void game_apply_color(GameContext* c, PacketSetColor* d) {
    c->p->blue = d->blue;
    c->p->green = d->green;
    c->p->red = d->red;
    game_relay(c, PACKET_SET_COLOR, protocol_write_PacketSetColor, d);
}

static int game_check_grenade(GameContext* c, const PacketGrenade* d) {
    if (!game_position_sane(d->position))
        return game_refuse(c, "grenade not a number or outside the map");
    PacketGrenade clamped = *d;
    return combat_check_grenade(c->id, &clamped, &c->reason);
}

static void game_apply_grenade(GameContext* c, PacketGrenade* d) {
    grenade_sanitize(&d->fuse, d->position, d->velocity);
    combat_throw(c->id, d, c->now);
    game_relay(c, PACKET_GRENADE, protocol_write_PacketGrenade, d);
}

static int game_check_hit(GameContext* c, const PacketHit* h) {
    return combat_check_hit(c->id, h->player_id, h->hit_type, c->now, &c->reason);
}

static void game_apply_hit(GameContext* c, PacketHit* h) {
    combat_apply_hit(c->id, h->player_id, h->hit_type, c->now, c->out);
}

// The client sends its counts before the reload: the server moves the same cartridges.
static void game_apply_reload(GameContext* c, PacketWeaponReload* d) {
    GamePlayer* p = c->p;
    int magazine = game_weapon_magazine[p->weapon < GAME_WEAPON_COUNT ? p->weapon : 0];
    int ammo = std::min<int>(d->ammo, p->ammo), reserve = std::min<int>(d->reserve, p->reserve);
    int moved = std::max(0, std::min({magazine, reserve, magazine - ammo}));
    p->ammo = ammo + moved;
    p->reserve = reserve - moved;
    // The others hear the counts after the reload, as the server has them.
    d->ammo = static_cast<uint8_t>(p->ammo);
    d->reserve = static_cast<uint8_t>(p->reserve);
    game_relay(c, PACKET_WEAPON_RELOAD, protocol_write_PacketWeaponReload, d);
}

// ---- Team and weapon changes ----

static int game_check_change_team(GameContext* c, const PacketChangeTeam* d) {
    if (d->team != 0 && d->team != 1 && d->team != PROTOCOL_TEAM_SPECTATOR)
        return game_refuse(c, "change to an unknown team");
    return 1;
}

static void game_apply_change_team(GameContext* c, PacketChangeTeam* d) {
    rules_change_team(c->id, d->team, c->now, c->out);
}

static int game_check_change_weapon(GameContext* c, const PacketChangeWeapon* d) {
    if (d->weapon >= GAME_WEAPON_COUNT)
        return game_refuse(c, "change to an unknown weapon");
    return 1;
}

static void game_apply_change_weapon(GameContext* c, PacketChangeWeapon* d) {
    rules_change_weapon(c->id, d->weapon, c->now, c->out);
}

// ---- Blocks ----

static uint32_t game_player_color(const GamePlayer* p) {
    return protocol_color_pack(p->blue, p->green, p->red);
}

static PacketSetColor game_color_record(int id) {
    const GamePlayer* p = &game_players[id];
    return PacketSetColor{static_cast<uint8_t>(id), p->blue, p->green, p->red};
}

void game_send_color(int id, int to, GameOutbox* out) {
    game_send(out, GAME_TO_PLAYER, to, PACKET_SET_COLOR, protocol_write_PacketSetColor, game_color_record(id));
}

// A player downloading the map hears the builds made meanwhile only afterwards, when it knows
// the builders' colours of that moment: each build comes after the colour it was made in.
static void game_color_for_downloads(GameContext* c) {
    game_send(c->out, GAME_TO_DOWNLOADS, c->id, PACKET_SET_COLOR, protocol_write_PacketSetColor,
              game_color_record(c->id))
        ->map_change = 1;
}

static int game_check_block_action(GameContext* c, const PacketBlockAction* a) {
    if (!c->p->alive)
        return game_refuse(c, "block action from a player not in the game");
    if (!game_block_cell_allowed(a->x, a->y, a->z))
        return game_refuse(c, "block action outside the map or on the bottom layer");
    int x = a->x, y = 63 - a->z, z = a->y;
    switch (a->action) {
        case PROTOCOL_BLOCK_BUILD:
            if (!map_isair(x, y, z))
                return game_refuse(c, "build on a solid block");
            if (c->p->blocks < 1)
                return game_refuse(c, "build without blocks");
            return 1;
        case PROTOCOL_BLOCK_DESTROY:
            if (map_isair(x, y, z))
                return game_refuse(c, "destroy of an air block");
            return combat_check_destroy(c->id, a->action, a->x, a->y, a->z, c->now, &c->reason);
        case PROTOCOL_BLOCK_DESTROY_COLUMN:
            return combat_check_destroy(c->id, a->action, a->x, a->y, a->z, c->now, &c->reason);
        default:
            // Grenade blasts (3) are the server's own to compute.
            return game_refuse(c, "block action of an unknown or server-only kind");
    }
}

static void game_apply_block_action(GameContext* c, PacketBlockAction* a) {
    GamePlayer* p = c->p;
    int x = a->x, y = 63 - a->z, z = a->y;
    if (a->action == PROTOCOL_BLOCK_BUILD) {
        map_set(x, y, z, game_player_color(p));
        p->blocks--;
        game_color_for_downloads(c);
    } else {
        // With the detachment search, in the order the removals are relayed, so that the
        // served map stays the map the players see.
        map_apply_removal(a->action, x, y, z, nullptr);
        // The spade gives a broken block back; a gun only breaks it.
        if (a->action == PROTOCOL_BLOCK_DESTROY && p->tool == GAME_TOOL_SPADE)
            p->blocks = std::min(p->blocks + 1, static_cast<int>(GAME_FULL_BLOCKS));
    }
    world_map_changed();
    a->player_id = static_cast<uint8_t>(c->id);
    game_send(c->out, GAME_TO_ALL, c->id, PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, *a)->map_change = 1;
}

static int game_line_cells(const PacketBlockLine* l, MapBlockCoord cells[MAP_BLOCK_LINE_MAX]) {
    return map_block_line(l->start[0], l->start[1], l->start[2], l->end[0], l->end[1], l->end[2], cells);
}

static int game_check_block_line(GameContext* c, const PacketBlockLine* l) {
    if (!c->p->alive)
        return game_refuse(c, "block line from a player not in the game");
    if (!game_block_cell_allowed(l->start[0], l->start[1], l->start[2]) ||
        !game_block_cell_allowed(l->end[0], l->end[1], l->end[2]))
        return game_refuse(c, "block line outside the map or on the bottom layer");
    if (game_line_cells(l, nullptr) > c->p->blocks)
        return game_refuse(c, "block line longer than the blocks left");
    return 1;
}

static void game_apply_block_line(GameContext* c, PacketBlockLine* l) {
    MapBlockCoord cells[MAP_BLOCK_LINE_MAX];
    int n = game_line_cells(l, cells);
    uint32_t color = game_player_color(c->p);
    // Last to first, as the clients apply it.
    for (int i = n - 1; i >= 0; i--)
        if (cells[i].z < WORLD_BOTTOM_Z)
            map_set(cells[i].x, 63 - cells[i].z, cells[i].y, color);
    c->p->blocks -= n;
    world_map_changed();
    game_color_for_downloads(c);
    l->player_id = static_cast<uint8_t>(c->id);
    game_send(c->out, GAME_TO_ALL, c->id, PACKET_BLOCK_LINE, protocol_write_PacketBlockLine, *l)->map_change = 1;
}

// ---- Chat and versions ----

static int game_check_chat(GameContext* c, const PacketChatMessage* m) {
    if (m->chat_type != PROTOCOL_CHAT_ALL && m->chat_type != PROTOCOL_CHAT_TEAM)
        return game_refuse(c, "chat of a type players may not send");
    return 1;
}

static void game_apply_chat(GameContext* c, PacketChatMessage* m) {
    GamePlayer* p = c->p;
    m->player_id = static_cast<uint8_t>(c->id);
    char text[PROTOCOL_TEXT_SIZE];
    if (game_log_allowed(c->id, c->now))
        log_info("%s %s (#%d): %s", m->chat_type == PROTOCOL_CHAT_TEAM ? "[team]" : "[all]", p->name, c->id,
                 game_printable(m->text, text, sizeof text));
    GameMessage* sent = game_send(c->out, m->chat_type == PROTOCOL_CHAT_TEAM ? GAME_TO_TEAM : GAME_TO_ALL, c->id,
                                  PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, *m);
    sent->team = p->team;
}

static void game_apply_version(GameContext* c, PacketVersionInfo* d) {
    char os[PROTOCOL_TEXT_SIZE];
    if (game_log_allowed(c->id, c->now))
        log_info("player #%d runs client '%c' %d.%d.%d on %s", c->id,
                 d->client >= 32 && d->client < 127 ? d->client : '?', d->major, d->minor, d->revision,
                 game_printable(d->os, os, sizeof os));
}

// Packets that are valid and carry nothing the server acts on (yet).
static int game_read_any(const uint8_t*, size_t, uint8_t*) {
    return 1;
}

static void game_apply_nothing(GameContext*, uint8_t*) {}

// ---- The table ----

enum {
    GAME_ANY = 0,     // from a connected player, joined or not
    GAME_JOINED = 1,  // only from a player who has joined
};

// One row: the packet id, who may send it, and its handler (reader, check and effect).
struct GameRow {
    int id;
    int needs;
    int (*handle)(GameContext* c, const uint8_t* payload, size_t length);
};

// Reads the payload into its record, checks it, then applies it. Records are static: some
// hold texts of 256 bytes, and the server handles one packet at a time.
template <typename T, int (*Read)(const uint8_t*, size_t, T*), int (*Check)(GameContext*, const T*),
          void (*Apply)(GameContext*, T*)>
static int game_row(GameContext* c, const uint8_t* payload, size_t length) {
    static T record;
    if (!Read(payload, length, &record))
        return game_refuse(c, "short packet");
    if (!Check(c, &record))
        return 0;
    Apply(c, &record);
    return 1;
}

#define GAME_ROW(id, needs, T, read, check, apply) \
    {id, needs, game_row<T, read, check, apply>}

static const GameRow game_rows[] = {
    GAME_ROW(PACKET_POSITION_DATA, GAME_JOINED, PacketPositionData, protocol_read_PacketPositionData,
             game_check_position, game_apply_position),
    GAME_ROW(PACKET_ORIENTATION_DATA, GAME_JOINED, PacketOrientationData, protocol_read_PacketOrientationData,
             game_check_orientation, game_apply_orientation),
    GAME_ROW(PACKET_INPUT_DATA, GAME_JOINED, PacketInputData, protocol_read_PacketInputData,
             game_check_none<PacketInputData>, game_apply_input),
    GAME_ROW(PACKET_WEAPON_INPUT, GAME_JOINED, PacketWeaponInput, protocol_read_PacketWeaponInput,
             game_check_none<PacketWeaponInput>, game_apply_weapon_input),
    GAME_ROW(PACKET_HIT, GAME_JOINED, PacketHit, protocol_read_PacketHit, game_check_hit, game_apply_hit),
    GAME_ROW(PACKET_GRENADE, GAME_JOINED, PacketGrenade, protocol_read_PacketGrenade, game_check_grenade,
             game_apply_grenade),
    GAME_ROW(PACKET_SET_TOOL, GAME_JOINED, PacketSetTool, protocol_read_PacketSetTool, game_check_tool,
             game_apply_tool),
    GAME_ROW(PACKET_SET_COLOR, GAME_JOINED, PacketSetColor, protocol_read_PacketSetColor,
             game_check_none<PacketSetColor>, game_apply_color),
    GAME_ROW(PACKET_EXISTING_PLAYER, GAME_ANY, PacketExistingPlayer, protocol_read_PacketExistingPlayer,
             game_check_join, game_apply_join),
    GAME_ROW(PACKET_BLOCK_ACTION, GAME_JOINED, PacketBlockAction, protocol_read_PacketBlockAction,
             game_check_block_action, game_apply_block_action),
    GAME_ROW(PACKET_BLOCK_LINE, GAME_JOINED, PacketBlockLine, protocol_read_PacketBlockLine, game_check_block_line,
             game_apply_block_line),
    GAME_ROW(PACKET_CHAT_MESSAGE, GAME_JOINED, PacketChatMessage, protocol_read_PacketChatMessage, game_check_chat,
             game_apply_chat),
    GAME_ROW(PACKET_WEAPON_RELOAD, GAME_JOINED, PacketWeaponReload, protocol_read_PacketWeaponReload,
             game_check_none<PacketWeaponReload>, game_apply_reload),
    GAME_ROW(PACKET_CHANGE_TEAM, GAME_JOINED, PacketChangeTeam, protocol_read_PacketChangeTeam,
             game_check_change_team, game_apply_change_team),
    GAME_ROW(PACKET_CHANGE_WEAPON, GAME_JOINED, PacketChangeWeapon, protocol_read_PacketChangeWeapon,
             game_check_change_weapon, game_apply_change_weapon),
    GAME_ROW(PACKET_ECHO_REPLY, GAME_ANY, uint8_t, game_read_any, game_check_none<uint8_t>, game_apply_nothing),
    GAME_ROW(PACKET_VERSION_INFO, GAME_ANY, PacketVersionInfo, protocol_read_PacketVersionInfo,
             game_check_none<PacketVersionInfo>, game_apply_version),
};

int game_handle_packet(int id, const uint8_t* data, size_t length, double now, GameOutbox* out,
                       const char** reason) {
    static const char* unused;
    if (!reason)
        reason = &unused;
    *reason = "";
    if (id < 0 || id >= PROTOCOL_MAX_PLAYERS || !game_players[id].connected || length < 1) {
        *reason = "packet without a player or identifier";
        return 0;
    }
    const GameRow* row = nullptr;
    for (const GameRow& r : game_rows)
        if (r.id == data[0])
            row = &r;
    if (!row) {
        *reason = GAME_REASON_UNKNOWN;
        return 0;
    }
    GameContext c = {id, &game_players[id], now, out, ""};
    if (row->needs == GAME_JOINED && !c.p->joined) {
        *reason = "packet from a player who has not joined";
        return 0;
    }
    int ok = row->handle(&c, data + 1, length - 1);
    *reason = c.reason;
    return ok;
}

void game_body_position(const GamePlayer* p, float out[3]) {
    if (p->alive)
        protocol_position_to_wire(p->body.pos, out);
    else
        memcpy(out, p->position, sizeof p->position);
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
            // Where the body has moved since the last report: the clients run the same steps,
            // so an update that lags a second would pull every player back each time.
            game_body_position(p, e->position);
            memcpy(e->orientation, p->orientation, sizeof e->orientation);
        } else {
            memset(e->position, 0, sizeof e->position);
            memset(e->orientation, 0, sizeof e->orientation);
        }
    }
    protocol_put_u8(w, PACKET_WORLD_UPDATE);
    return protocol_write_PacketWorldUpdate(w, &u);
}
