/*
 * Decides whether a reported hit, grenade throw or block destroy is believable, and works out the
 * damage that follows. The combat_check functions return 0 with a reason or 1, and the matching
 * action, such as combat_apply_hit or combat_throw, relies on its check having passed. Shots and
 * blasts both end in combat_damage, which lowers health and either sends the new value or hands
 * the death to rules_kill. Players live in game_players and flying grenades in the fixed
 * combat_grenades pool, which combat_update advances each step. Hit and destroy rates are held by
 * budgets in the player record, filled by combat_spawned and spent through combat_take.
 */
#include "combat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "grenade_physics.h"
#include "log.h"
#include "map.h"
#include "map_physics.h"
#include "rules.h"
#include "world.h"

// A slot with used 0 is free; its other fields then mean nothing.
CombatGrenade combat_grenades[COMBAT_GRENADES_MAX];

const int combat_gun_damage[GAME_WEAPON_COUNT][4] = {
    {50, 100, 35, 35},  // rifle: torso, head, arms, legs
    {25, 60, 15, 15},   // SMG
    {15, 30, 10, 10},   // shotgun, per pellet
};
// Seconds between shots and pellets per shot of each gun, as the client fires them.
static const double combat_gun_delay[GAME_WEAPON_COUNT] = {0.5, 0.1, 1.0};
static const int combat_gun_pellets[GAME_WEAPON_COUNT] = {1, 1, 8};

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

// The shooter's index must be valid, while the victim's comes from the packet and is checked
// before it is used. The budget is charged last, so a hit refused for another reason costs the
// shooter nothing.
int combat_check_hit(int shooter, int victim, int part, double now, const char** reason) {
    GamePlayer* s = &game_players[shooter];
    if (part < 0 || part > COMBAT_MELEE)
        return combat_refuse(reason, "hit on an unknown body part");
    if (victim < 0 || victim >= PROTOCOL_MAX_PLAYERS || !game_players[victim].connected ||
        !game_players[victim].joined || !game_players[victim].alive)
        return combat_refuse(reason, "hit on a player not in the game");
    const GamePlayer* v = &game_players[victim];
    if (!s->alive)
        return combat_refuse(reason, "hit from a player without a body");
    if (victim == shooter || v->team == s->team)
        return combat_refuse(reason, "hit on a team mate");
    int melee = part == COMBAT_MELEE;
    if (s->tool != (melee ? GAME_TOOL_SPADE : GAME_TOOL_GUN))
        return combat_refuse(reason, "hit without the tool for it");
    float reach = (melee ? COMBAT_SPADE_REACH : COMBAT_GUN_REACH) + COMBAT_POSITION_SLACK;
    float from[2][3], to[2][3];
    combat_places(s, from);
    combat_places(v, to);
    int in_reach = 0, agrees = 0;
    // Reported places are compared with each other, and bodies with each other. Height does not
    // count for reach, and a pair out of reach has no say about the aim.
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
    int w = s->weapon < GAME_WEAPON_COUNT ? s->weapon : 0;
    double pellets = melee ? 1.0 : combat_gun_pellets[w];
    double delay = melee ? COMBAT_SPADE_DELAY : combat_gun_delay[w];
    // Pellets arrive as separate hits, so the shotgun's budget holds 8 * 1.25 = 10 and refills at
    // 10 a second.
    if (!combat_take(&s->hit_tokens, &s->hit_clock, now, pellets / delay * COMBAT_RATE_SLACK,
                     pellets * COMBAT_RATE_SLACK))
        return combat_refuse(reason, "hits faster than the weapon fires");
    return 1;
}

int combat_hit_damage(int weapon, int part) {
    if (part == COMBAT_MELEE)
        return COMBAT_SPADE_DAMAGE;
    // A weapon or part outside the table does 0 damage, which combat_damage ignores.
    if (weapon < 0 || weapon >= GAME_WEAPON_COUNT || part < 0 || part > COMBAT_LEGS)
        return 0;
    return combat_gun_damage[weapon][part];
}

void combat_damage(int victim, int attacker, int damage, int hp_type, int kill_type, const float source[3],
                   double now, GameOutbox* out) {
    GamePlayer* v = &game_players[victim];
    // The alive test keeps several hits or blasts in one step from killing the same player twice.
    if (!v->alive || damage <= 0)
        return;
    v->health -= damage;
    if (v->health <= 0) {
        // A death sends no SetHP from here. Health is above 0 past this branch, so the cast below
        // does not see a negative value.
        rules_kill(victim, attacker, kill_type, now, out);
        return;
    }
    PacketSetHP hp = {static_cast<uint8_t>(v->health), static_cast<uint8_t>(hp_type), {}};
    memcpy(hp.source, source, sizeof hp.source);
    game_send(out, GAME_TO_PLAYER, victim, PACKET_SET_HP, protocol_write_PacketSetHP, hp);
}

void combat_apply_hit(int shooter, int victim, int part, double now, GameOutbox* out) {
    const GamePlayer* s = &game_players[shooter];
    int kill_type = part == COMBAT_HEAD ? 1 : part == COMBAT_MELEE ? 2 : 0;
    combat_damage(victim, shooter, combat_hit_damage(s->weapon, part), 1, kill_type, s->position, now, out);
}

// ---- Grenades ----

static CombatGrenade* combat_free_grenade() {
    for (CombatGrenade& g : combat_grenades)
        if (!g.used)
            return &g;
    return nullptr;
}

// Reserves nothing: combat_throw looks for a slot again and takes the grenade from the player, so
// it should follow directly on the same packet.
int combat_check_grenade(int id, PacketGrenade* g, const char** reason) {
    const GamePlayer* p = &game_players[id];
    if (!p->alive)
        return combat_refuse(reason, "grenade from a player without a body");
    if (p->tool != GAME_TOOL_GRENADE)
        return combat_refuse(reason, "grenade without the grenade in hand");
    if (p->grenades < 1)
        return combat_refuse(reason, "grenade without grenades left");
    if (!grenade_sanitize(&g->fuse, g->position, g->velocity))
        return combat_refuse(reason, "grenade not a number");
    if (!combat_free_grenade())
        return combat_refuse(reason, "too many grenades in flight");
    return 1;
}

void combat_throw(int id, const PacketGrenade* g, double now) {
    CombatGrenade* slot = combat_free_grenade();
    // Leaves before the count is lowered, so a full pool costs the player no grenade.
    if (!slot)
        return;
    GamePlayer* p = &game_players[id];
    p->grenades--;
    slot->used = 1;
    slot->owner = id;
    // Copied at the throw, so the blast goes by this side even if the thrower changes team or
    // leaves.
    slot->team = p->team;
    slot->explode_at = now + g->fuse;
    memcpy(slot->position, g->position, sizeof slot->position);
    memcpy(slot->velocity, g->velocity, sizeof slot->velocity);
}

void combat_blast(int owner, int team, const float position[3], double now, GameOutbox* out) {
    // Grenades collide with the map wrapped around its edges, so they blast it there too.
    int x = static_cast<int>(floorf(position[0])) % map_size_x, y = static_cast<int>(floorf(position[1])) % map_size_z;
    // In C++ the remainder keeps the sign, so a cell of -3 is still -3 here and becomes map_size_x
    // - 3.
    x += x < 0 ? map_size_x : 0;
    y += y < 0 ? map_size_z : 0;
    int z = static_cast<int>(floorf(position[2]));
    // The cube reaches one cell beyond its centre: a blast just above the map still bites.
    if (z >= -1 && z <= WORLD_BOTTOM_Z) {
        // Map calls take the height second and counted upward, so wire (x, y, z) becomes (x, 63 -
        // z, y).
        map_apply_removal(MAP_REMOVE_CUBE, x, 63 - z, y, nullptr);
        world_map_changed();
        // 255 stands for a thrower who has left, as -1 does not fit the packet's byte.
        PacketBlockAction a = {static_cast<uint8_t>(owner < 0 ? 255 : owner), PROTOCOL_BLOCK_DESTROY_CUBE, x, y, z};
        game_send(out, GAME_TO_ALL, owner, PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, a)->map_change = 1;
    }
    for (int id = 0; id < PROTOCOL_MAX_PLAYERS; id++) {
        const GamePlayer* p = &game_players[id];
        // Team mates are spared but the thrower is not. With owner -1 the whole stored team is
        // spared.
        if (!p->connected || !p->alive || (id != owner && p->team == team))
            continue;
        float places[2][3];
        combat_places(p, places);
        // Starting at the radius gives players farther away a damage of 0, which combat_damage
        // drops.
        float nearest = COMBAT_GRENADE_RADIUS;
        for (const float* at : places) {
            float d[3] = {at[0] - position[0], at[1] - position[1], at[2] - position[2]};
            nearest = std::min(nearest, combat_length(d));
        }
        // Falls off in a straight line by the nearer of the two places: 1.5 blocks away costs 90
        // health, 3 blocks 60. Only distance counts, so walls give no cover.
        int damage = static_cast<int>(COMBAT_GRENADE_DAMAGE * (1.0f - nearest / COMBAT_GRENADE_RADIUS));
        // A thrower who has left scores nothing (its slot may hold someone else by now).
        combat_damage(id, owner < 0 ? id : owner, damage, 1, RULES_KILL_GRENADE, position, now, out);
    }
}

void combat_update(double dt, double now, GameOutbox* out) {
    for (CombatGrenade& g : combat_grenades) {
        if (!g.used)
            continue;
        // As the clients do: the blast comes before the move of the step its fuse runs out in.
        if (now >= g.explode_at) {
            // The slot is freed before the blast, so the grenade cannot go off a second time.
            g.used = 0;
            combat_blast(g.owner, g.team, g.position, now, out);
            continue;
        }
        grenade_move(g.position, g.velocity, static_cast<float>(dt));
    }
}

// ---- Block destroys ----

int combat_check_destroy(int id, int action, int32_t x, int32_t y, int32_t z, double now, const char** reason) {
    GamePlayer* p = &game_players[id];
    if (action == PROTOCOL_BLOCK_DESTROY && z >= WORLD_BOTTOM_Z - 1)
        return combat_refuse(reason, "destroy in the bottom two layers");
    int spade = p->tool == GAME_TOOL_SPADE;
    // Destroying a column needs the spade; the other actions accept the spade or a gun.
    if (action == PROTOCOL_BLOCK_DESTROY_COLUMN ? !spade : !spade && p->tool != GAME_TOOL_GUN)
        return combat_refuse(reason, "destroy without the tool for it");
    float reach = spade ? COMBAT_SPADE_DESTROY_REACH : COMBAT_GUN_DESTROY_REACH;
    // Measured to the middle of the cell and in all three dimensions, unlike the reach of hits.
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
    // Charged last, so refused destroys use up nothing. A full budget allows ten at once, then one
    // every 0.1 seconds.
    if (!combat_take(&p->destroy_tokens, &p->destroy_clock, now, COMBAT_DESTROYS_PER_SECOND,
                     COMBAT_DESTROYS_PER_SECOND))
        return combat_refuse(reason, "destroys faster than 10 a second");
    return 1;
}
