#include "game_players.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "log.h"
#include "map.h"
#include "mapgen.h"
#include "world.h"

GamePlayer game_players[PROTOCOL_MAX_PLAYERS];
PacketStateData game_state;
int game_max_players = 32;
GameSettings game_settings;
static std::mt19937 game_rng;

// Per player: the lines its packets cause (chat, versions, team changes), held to the pace of
// the lines about its refused packets.
static LogLimit game_line_limit[PROTOCOL_MAX_PLAYERS];

void game_players_reset(int max_players, uint32_t seed) {
    memset(game_players, 0, sizeof game_players);
    game_max_players = max_players < 1 ? 1 : (max_players > PROTOCOL_MAX_PLAYERS ? PROTOCOL_MAX_PLAYERS : max_players);
    game_rng.seed(seed);
}

// ---- The game state ----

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

// ---- Slots ----

int game_player_add(int version) {
    for (int id = 0; id < game_max_players; id++) {
        GamePlayer* p = &game_players[id];
        if (p->connected)
            continue;
        memset(p, 0, sizeof *p);
        p->connected = 1;
        p->version = version;
        p->team = TEAM_SPECTATOR;
        p->tool = TOOL_GUN;
        p->blue = p->green = p->red = GAME_START_GREY;
        p->intel = -1;
        game_line_limit[id] = {};
        return id;
    }
    return -1;
}

int game_players_current() {
    int n = 0;
    for (const GamePlayer& p : game_players)
        n += p.connected;
    return n;
}

int game_log_allowed(int id, double now) {
    if (id < 0 || id >= PROTOCOL_MAX_PLAYERS)
        return 1;
    int suppressed;
    int allowed = log_limit_allowed(&game_line_limit[id], now, &suppressed);
    if (suppressed)
        log_info("player #%d: %d more lines about its messages were not logged", id, suppressed);
    return allowed;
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

void game_body_position(const GamePlayer* p, float out[3]) {
    if (p->alive)
        protocol_position_to_wire(p->body.pos, out);
    else
        memcpy(out, p->position, sizeof p->position);
}

// ---- The outbox ----

GameMessage* game_message(GameOutbox* out, int target, int player) {
    out->messages.emplace_back();
    GameMessage* m = &out->messages.back();
    m->target = target;
    m->player = player;
    m->team = 0;
    m->map_change = 0;
    return m;
}
