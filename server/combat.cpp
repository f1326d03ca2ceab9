#include "combat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "grenade_physics.h"
#include "map.h"
#include "map_physics.h"
#include "world.h"

// A slot with used 0 is free; its other fields then mean nothing.
CombatGrenade combat_grenades[COMBAT_GRENADES_MAX];

// Returns 0 so that a check can set its reason and refuse in one statement.
static int combat_refuse(const char** reason, const char* text) {
    *reason = text;
    return 0;
}

void combat_reset() {
    memset(combat_grenades, 0, sizeof combat_grenades);
}

void combat_player_left(int id) {
    for (CombatGrenade& g : combat_grenades)
        if (g.used && g.owner == id)
            g.owner = -1;
}

void combat_spawned(int id, double now) {
    GamePlayer* p = &game_players[id];
    // Full budgets: combat_take cuts them to the weapon's burst.
    p->hit_tokens = p->destroy_tokens = 1e9;
    p->hit_clock = p->destroy_clock = now;
}

// A token bucket: time since the last call refills it, the burst caps it, and a refused call still
// keeps the refill. A clock that steps back adds nothing. The rifle refills at 2.5 a second up to
// 1.25, so a shot from a full budget leaves 0.25 and the next can follow after 0.3 seconds, later
// ones every 0.4.
int combat_take(double* tokens, double* clock, double now, double rate, double burst) {
    *tokens = std::min(burst, *tokens + std::max(0.0, now - *clock) * rate);
    *clock = std::max(*clock, now);
    // The small tolerance keeps rounding in the refill from refusing a unit that is due exactly
    // now.
    if (*tokens < 1.0 - 1e-9)
        return 0;
    *tokens -= 1.0;
    return 1;
}

// Where the server believes a player to be (wire frame): where it last said it was, and
// where its body has moved since.
static void combat_places(const GamePlayer* p, float out[2][3]) {
    memcpy(out[0], p->position, sizeof out[0]);
    game_body_position(p, out[1]);
}

static float combat_length(const float v[3]) {
    return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// 1 when the look points at the target within COMBAT_AIM_ANGLE, or the target is close.
static int combat_aims_at(const float look[3], const float d[3]) {
    float distance = combat_length(d), l = combat_length(look);
    if (distance < COMBAT_AIM_NEAR)
        return 1;
    // Written as a negated test so that a look that is not a number is refused along with one too
    // short to have a direction.
    if (!(l > 1e-3f))
        return 0;
    float cosine = (look[0] * d[0] + look[1] * d[1] + look[2] * d[2]) / (distance * l);
    // Comparing cosines avoids an inverse cosine: 0.7854 radians is about 45 degrees, so the value
    // must be at least about 0.707.
    return cosine >= cosf(COMBAT_AIM_ANGLE);
}

int combat_check_hit(int shooter, int victim, int part, double now, const char** reason) {
    GamePlayer* s = &game_players[shooter];
    if (part < 0 || part > PART_MELEE)
        return combat_refuse(reason, "hit on an unknown body part");
    if (victim < 0 || victim >= PROTOCOL_MAX_PLAYERS || !game_players[victim].connected ||
        !game_players[victim].joined || !game_players[victim].alive)
        return combat_refuse(reason, "hit on a player not in the game");
    const GamePlayer* v = &game_players[victim];
    if (!s->alive)
        return combat_refuse(reason, "hit from a player without a body");
    if (victim == shooter || v->team == s->team)
        return combat_refuse(reason, "hit on a team mate");
    int melee = part == PART_MELEE;
    if (s->tool != (melee ? TOOL_SPADE : TOOL_GUN))
        return combat_refuse(reason, "hit without the tool for it");
    float reach = (melee ? GAME_RULES_SPADE_REACH : GAME_RULES_GUN_REACH) + COMBAT_POSITION_SLACK;
    float from[2][3], to[2][3];
    combat_places(s, from);
    combat_places(v, to);
    int in_reach = 0, agrees = 0;
    for (int i = 0; i < 2; i++) {
        float d[3] = {to[i][0] - from[i][0], to[i][1] - from[i][1], to[i][2] - from[i][2]};
        if (d[0] * d[0] + d[1] * d[1] > reach * reach)
            continue;
        in_reach = 1;
        agrees |= combat_aims_at(s->orientation, d);
    }
    if (!in_reach)
        return combat_refuse(reason, "hit out of reach");
    if (!agrees)
        return combat_refuse(reason, "hit against the shooter's aim");
    const GunRules& gun = game_rules_gun(s->weapon);
    double pellets = melee ? 1.0 : gun.pellets;
    double delay = melee ? GAME_RULES_SPADE_SWING_TIME : gun.delay;
    if (!combat_take(&s->hit_tokens, &s->hit_clock, now, pellets / delay * COMBAT_RATE_SLACK,
                     pellets * COMBAT_RATE_SLACK))
        return combat_refuse(reason, "hits faster than the weapon fires");
    return 1;
}

int combat_hit_damage(int weapon, int part) {
    if (part == PART_MELEE)
        return GAME_RULES_SPADE_DAMAGE;
    if (!game_rules_gun_valid(weapon) || part < PART_TORSO || part > PART_LEGS)
        return 0;
    return game_rules_gun(weapon).body_damage[part];
}

// ---- Grenades ----

static CombatGrenade* combat_free_grenade() {
    for (CombatGrenade& g : combat_grenades)
        if (!g.used)
            return &g;
    return nullptr;
}

int combat_check_grenade(int id, PacketGrenade* g, const char** reason) {
    const GamePlayer* p = &game_players[id];
    if (!p->alive)
        return combat_refuse(reason, "grenade from a player without a body");
    if (p->tool != TOOL_GRENADE)
        return combat_refuse(reason, "grenade without the grenade in hand");
    if (p->grenades < 1)
        return combat_refuse(reason, "grenade without grenades left");
    if (!grenade_sanitize(&g->fuse, g->position, g->velocity))
        return combat_refuse(reason, "grenade not a number");
    if (!combat_free_grenade())
        return combat_refuse(reason, "too many grenades in flight");
    return 1;
}

void combat_throw(int id, const PacketGrenade* g) {
    CombatGrenade* slot = combat_free_grenade();
    if (!slot)
        return;
    GamePlayer* p = &game_players[id];
    p->grenades--;
    slot->used = 1;
    slot->owner = id;
    slot->team = p->team;
    slot->steps = grenade_fuse_steps(g->fuse);
    memcpy(slot->position, g->position, sizeof slot->position);
    memcpy(slot->velocity, g->velocity, sizeof slot->velocity);
}

int combat_grenade_step(CombatGrenade* g, CombatBlast* blast) {
    if (!g->used)
        return 0;
    // As the clients do: the blast comes before the move of the step its fuse runs out in.
    if (g->steps <= 0) {
        g->used = 0;
        *blast = {g->owner, g->team, {g->position[0], g->position[1], g->position[2]}};
        return 1;
    }
    grenade_move(g->position, g->velocity, GRENADE_STEP);
    g->steps--;
    return 0;
}

void combat_blast_map(const CombatBlast* b, GameOutbox* out) {
    // Grenades collide with the map wrapped around its edges, so they blast it there too.
    int x = static_cast<int>(floorf(b->position[0])) % map_size_x;
    int y = static_cast<int>(floorf(b->position[1])) % map_size_z;
    x += x < 0 ? map_size_x : 0;
    y += y < 0 ? map_size_z : 0;
    int z = static_cast<int>(floorf(b->position[2]));
    // The cube reaches one cell beyond its centre: a blast just above the map still bites.
    if (z < -1 || z > WORLD_BOTTOM_Z)
        return;
    map_apply_removal(MAP_REMOVE_CUBE, x, 63 - z, y, nullptr);
    world_map_changed();
    uint8_t owner = static_cast<uint8_t>(b->owner < 0 ? 255 : b->owner);
    PacketBlockAction a = {owner, PROTOCOL_BLOCK_DESTROY_CUBE, x, y, z};
    GameMessage* m = game_send(out, GAME_TO_ALL, b->owner, PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, a);
    m->map_change = 1;
}

int combat_blast_damage(const CombatBlast* b, int id) {
    const GamePlayer* p = &game_players[id];
    if (!p->connected || !p->alive || (id != b->owner && p->team == b->team))
        return 0;
    float places[2][3];
    combat_places(p, places);
    float nearest = COMBAT_GRENADE_RADIUS;
    for (const float* at : places) {
        float d[3] = {at[0] - b->position[0], at[1] - b->position[1], at[2] - b->position[2]};
        nearest = std::min(nearest, combat_length(d));
    }
    return static_cast<int>(COMBAT_GRENADE_DAMAGE * (1.0f - nearest / COMBAT_GRENADE_RADIUS));
}

// ---- Block destroys ----

int combat_check_destroy(int id, int action, int32_t x, int32_t y, int32_t z, double now, const char** reason) {
    GamePlayer* p = &game_players[id];
    if (action == PROTOCOL_BLOCK_DESTROY && z >= WORLD_BOTTOM_Z - 1)
        return combat_refuse(reason, "destroy in the bottom two layers");
    int spade = p->tool == TOOL_SPADE;
    if (action == PROTOCOL_BLOCK_DESTROY_COLUMN ? !spade : !spade && p->tool != TOOL_GUN)
        return combat_refuse(reason, "destroy without the tool for it");
    float reach = spade ? COMBAT_SPADE_DESTROY_REACH : COMBAT_GUN_DESTROY_REACH;
    const float cell[3] = {x + 0.5f, y + 0.5f, z + 0.5f};
    float places[2][3];
    combat_places(p, places);
    int in_reach = 0;
    for (const float* at : places) {
        float d[3] = {cell[0] - at[0], cell[1] - at[1], cell[2] - at[2]};
        in_reach |= combat_length(d) <= reach;
    }
    if (!in_reach)
        return combat_refuse(reason, "destroy out of reach");
    if (!combat_take(&p->destroy_tokens, &p->destroy_clock, now, COMBAT_DESTROYS_PER_SECOND,
                     COMBAT_DESTROYS_PER_SECOND))
        return combat_refuse(reason, "destroys faster than 10 a second");
    return 1;
}
