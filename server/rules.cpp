#include "rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "combat.h"
#include "log.h"
#include "map.h"
#include "world.h"

RulesTerritory rules_territories[PROTOCOL_MAX_TERRITORIES];
// Doubles as a flag: 0 while a round is played, otherwise the time it was won.
double rules_round_over_at = 0.0;
// Where each intel (index = owning team) waits to be taken.
static float rules_intel_home[2][3];
// Negative until the first update, which then counts no time as passed.
static double rules_last_update = -1.0;
static double rules_physics_due = 0.0;  // time not yet stepped

// A standing player's feet lie this far below its position (wire Z grows downward).
static const float RULES_FEET_BELOW = 2.25f;
// A move longer than this (a spawn, a correction) is judged at its end only.
static const float RULES_LONGEST_SWEEP = 32.0f;

// The range is tested before the array is read, so a killer id such as -1 may be passed in.
static int rules_valid_player(int id) {
    return id >= 0 && id < PROTOCOL_MAX_PLAYERS && game_players[id].connected;
}

static int rules_in_team(const GamePlayer* p) {
    return p->team == TEAM_1 || p->team == TEAM_2;
}

// Teams count from 0 here while the packet fields count from 1: team 0 owns team_1_intel.
static PacketIntelLocation* rules_intel(int team) {
    return team == 0 ? &game_state.ctf.team_1_intel : &game_state.ctf.team_2_intel;
}

static const float* rules_base(int team) {
    return team == 0 ? game_state.ctf.team_1_base : game_state.ctf.team_2_base;
}

// Bit t is set while the intel owned by team t is carried. With intels at 2, team 1's intel is
// held and team 0's is not.
static int rules_intel_held(int team) {
    return (game_state.ctf.intels >> team) & 1;
}

static const char* rules_team_name(int team) {
    return team == 0 ? game_state.team_1_name : team == 1 ? game_state.team_2_name : "Spectator";
}

// Capturing needs -1 after the memset, because 0 would mean team 0.
void rules_reset() {
    memset(rules_territories, 0, sizeof rules_territories);
    for (RulesTerritory& t : rules_territories)
        t.capturing = -1;
    rules_round_over_at = 0.0;
    rules_last_update = -1.0;
    rules_physics_due = 0.0;
    combat_reset();
    // Must run while both intels lie at their starting places; whatever position they have now
    // becomes the home for the whole round.
    memcpy(rules_intel_home[0], game_state.ctf.team_1_intel.position, sizeof rules_intel_home[0]);
    memcpy(rules_intel_home[1], game_state.ctf.team_2_intel.position, sizeof rules_intel_home[1]);
}

// The reach is a cylinder: horizontal distance and height are tested apart. With the position at z
// 40 the feet are at 42.25, so a point at z 43 is 0.75 away vertically.
int rules_touches(const float position[3], const float point[3], float reach) {
    float dx = position[0] - point[0], dy = position[1] - point[1];
    float feet = position[2] + RULES_FEET_BELOW;
    return dx * dx + dy * dy <= reach * reach && fabsf(feet - point[2]) <= RULES_VERTICAL_REACH;
}

// ---- Spawns and deaths ----

// What a spawn and a restock give: full health, blocks, grenades and ammunition of the gun.
static void rules_fill_up(GamePlayer* p) {
    const GunRules& gun = game_rules_gun(p->weapon);
    p->health = GAME_RULES_FULL_HEALTH;
    p->blocks = GAME_RULES_FULL_BLOCKS;
    p->grenades = GAME_RULES_FULL_GRENADES;
    p->ammo = gun.magazine;
    p->reserve = gun.reserve;
}

void rules_spawn(int id, double now, GameOutbox* out) {
    GamePlayer* p = &game_players[id];
    if (!game_rules_gun_valid(p->weapon))
        p->weapon = WEAPON_RIFLE;
    rules_fill_up(p);
    p->tool = TOOL_GUN;
    p->intel = -1;
    p->respawning = 0;
    p->restock_at = now;
    p->input_keys = 0;
    p->buttons = 0;
    // The client gives every created player the grey block colour.
    p->blue = p->green = p->red = GAME_START_GREY;
    p->alive = rules_in_team(p);
    game_spawn_position(p->team, p->position);
    p->orientation[0] = p->team == 0 ? 1.0f : -1.0f;
    p->orientation[1] = 0.0f;
    p->orientation[2] = 0.0f;

    combat_spawned(id, now);
    PlayerBody* b = &p->body;
    memset(b, 0, sizeof *b);
    b->alive = static_cast<uint8_t>(p->alive);
    b->team = static_cast<uint8_t>(p->team);
    b->held_tool = TOOL_GUN;
    rules_body_moved(id);
    protocol_direction_to_client(p->orientation, b->orientation);

    PacketCreatePlayer c = {};
    c.player_id = static_cast<uint8_t>(id);
    c.weapon = p->weapon;
    c.team = static_cast<int8_t>(p->team);
    memcpy(c.position, p->position, sizeof c.position);
    snprintf(c.name, sizeof c.name, "%s", p->name);
    game_send(out, GAME_TO_ALL, id, PACKET_CREATE_PLAYER, protocol_write_PacketCreatePlayer, c);
}

void rules_damage(int victim, int attacker, int damage, int hp_type, int kill_type, const float source[3],
                  double now, GameOutbox* out) {
    GamePlayer* v = &game_players[victim];
    if (!v->alive || damage <= 0)
        return;
    v->health -= damage;
    if (v->health <= 0) {
        rules_kill(victim, attacker, kill_type, now, out);
        return;
    }
    PacketSetHP hp = {static_cast<uint8_t>(v->health), static_cast<uint8_t>(hp_type), {}};
    memcpy(hp.source, source, sizeof hp.source);
    game_send(out, GAME_TO_PLAYER, victim, PACKET_SET_HP, protocol_write_PacketSetHP, hp);
}

// Returns 1 only when the player really died. A second hit on a dead player returns 0 and neither
// scores nor sends anything. A missing killer, or one who has not joined, is replaced by the
// victim, and then nobody scores.
int rules_kill(int victim, int killer, int kill_type, double now, GameOutbox* out) {
    if (!rules_valid_player(victim))
        return 0;
    GamePlayer* p = &game_players[victim];
    if (!p->joined || !p->alive)
        return 0;
    rules_drop_intel(victim, out);
    // The wait travels as one byte in the kill packet; the same clamped number sets respawn_at, so
    // the announced and the real wait agree.
    int seconds = std::clamp(game_settings.respawn_seconds, 0, 255);
    p->alive = 0;
    p->body.alive = 0;
    p->health = 0;
    p->input_keys = 0;
    p->buttons = 0;
    p->respawning = 1;
    p->respawn_at = now + seconds;
    if (killer != victim && rules_valid_player(killer) && game_players[killer].joined)
        game_players[killer].score++;
    else
        killer = victim;
    PacketKillAction k = {static_cast<uint8_t>(victim), static_cast<uint8_t>(killer),
                          static_cast<uint8_t>(kill_type), static_cast<uint8_t>(seconds)};
    game_send(out, GAME_TO_ALL, victim, PACKET_KILL_ACTION, protocol_write_PacketKillAction, k);
    return 1;
}

void rules_change_team(int id, int team, double now, GameOutbox* out) {
    GamePlayer* p = &game_players[id];
    if (team == p->team)
        return;
    rules_kill(id, id, RULES_KILL_TEAM_CHANGE, now, out);
    if (game_log_allowed(id, now))
        log_info("%s (#%d) goes to the %s team", p->name, id, rules_team_name(team));
    p->team = static_cast<uint8_t>(team);
    // Nothing to wait for without a body before or after: a spectator joining a team, or a
    // player going to watch.
    if (!p->respawning || !rules_in_team(p))
        rules_spawn(id, now, out);
}

// The new weapon is loaded by the next rules_spawn. For a dead player only the choice changes,
// with no added wait.
void rules_change_weapon(int id, int weapon, double now, GameOutbox* out) {
    GamePlayer* p = &game_players[id];
    if (weapon == p->weapon)
        return;
    p->weapon = static_cast<uint8_t>(weapon);
    rules_kill(id, id, RULES_KILL_WEAPON_CHANGE, now, out);
}

// ---- Capture the flag ----

// Where something let go at the position comes to rest: the column under it, on the first
// solid block at or below its feet.
static void rules_ground_below(const float position[3], float out[3]) {
    // The map's height runs upward from 0 and its third axis is the wire's y, so wire z 40 is map
    // height 23. The position is clamped into the map before the column is read.
    int x = std::clamp(static_cast<int>(floorf(position[0])), 0, map_size_x - 1);
    int y = std::clamp(static_cast<int>(floorf(position[1])), 0, map_size_z - 1);
    int z = std::clamp(static_cast<int>(floorf(position[2] + RULES_FEET_BELOW)), 0, static_cast<int>(WORLD_BOTTOM_Z));
    // Feet sunk into a block stand on top of it.
    while (z > 0 && !map_isair(x, 63 - z, y) && !map_isair(x, 63 - (z - 1), y))
        z--;
    // Falls until a solid block: feet at 42.25 start at z 42, and if 42 and 43 are air and 44 is
    // solid, the result is 44, the top face of that block. The bottom limit ends the loop in a
    // column without ground.
    while (z < WORLD_BOTTOM_Z && map_isair(x, 63 - z, y))
        z++;
    out[0] = x + 0.5f;
    out[1] = y + 0.5f;
    out[2] = static_cast<float>(z);
}

// Does nothing for a player without an intel, so rules_kill can call it for each victim.
void rules_drop_intel(int id, GameOutbox* out) {
    GamePlayer* p = &game_players[id];
    if (p->intel < 0)
        return;
    int team = p->intel;
    p->intel = -1;
    PacketIntelLocation* intel = rules_intel(team);
    float at[3];
    game_body_position(p, at);
    rules_ground_below(at, intel->position);
    // Zero is also a valid player id; the bit in intels, cleared next, is what says that nobody
    // carries it.
    intel->holder = 0;
    game_state.ctf.intels &= static_cast<uint8_t>(~(1 << team));
    PacketIntelDrop d = {static_cast<uint8_t>(id), {}};
    memcpy(d.position, intel->position, sizeof d.position);
    game_send(out, GAME_TO_ALL, id, PACKET_INTEL_DROP, protocol_write_PacketIntelDrop, d);
    log_info("%s (#%d) dropped the %s intel at (%.1f, %.1f, %.1f)", p->name, id, rules_team_name(team),
             d.position[0], d.position[1], d.position[2]);
}

// Serves both a touch by an owner and a capture. After a capture this is where the carried bit is
// cleared; the carrier's own p->intel is the caller's to clear.
static void rules_intel_home_again(int team, GameOutbox* out) {
    PacketIntelLocation* intel = rules_intel(team);
    memcpy(intel->position, rules_intel_home[team], sizeof intel->position);
    intel->holder = 0;
    game_state.ctf.intels &= static_cast<uint8_t>(~(1 << team));
    PacketMoveObject m = {static_cast<uint8_t>(team), static_cast<uint8_t>(team), {}};
    memcpy(m.position, intel->position, sizeof m.position);
    game_send(out, GAME_TO_ALL, -1, PACKET_MOVE_OBJECT, protocol_write_PacketMoveObject, m);
}

// 1 when the player passed within reach of the point on its way from `from` to where it is.
static int rules_swept_touch(const float from[3], const float to[3], const float point[3], float reach) {
    float dx = to[0] - from[0], dy = to[1] - from[1];
    float length2 = dx * dx + dy * dy;
    // A move of almost no length would divide by nearly zero below, so it too is judged at its
    // end.
    if (length2 <= 1e-6f || length2 > RULES_LONGEST_SWEEP * RULES_LONGEST_SWEEP)
        return rules_touches(to, point, reach);
    // Finds the nearest point of the horizontal path. From (0, 0) to (10, 0) with the point at (4,
    // 1), t is 40 / 100 = 0.4, so the test is made at (4, 0), 1 away. The clamp keeps t between
    // the two ends, and the height is interpolated with it.
    float t = ((point[0] - from[0]) * dx + (point[1] - from[1]) * dy) / length2;
    t = std::clamp(t, 0.0f, 1.0f);
    float at[3] = {from[0] + t * dx, from[1] + t * dy, from[2] + t * (to[2] - from[2])};
    return rules_touches(at, point, reach);
}

static void rules_round_won(int team, double now) {
    rules_round_over_at = now;
    log_info("the %s team wins the round; a new round begins in %.0f seconds", rules_team_name(team),
             RULES_ROUND_END_PAUSE);
}

// The player went from `from` to `to` (a report, or a step of its body).
static void rules_ctf_moved(int id, const float from[3], const float to[3], double now, GameOutbox* out) {
    // Needs a player of team 0 or 1, or the enemy index is wrong; the callers check this. Pickup,
    // return and capture are tried in that order, so one call may do more than one.
    GamePlayer* p = &game_players[id];
    int own = p->team, enemy = 1 - p->team;
    PacketStateCTF* ctf = &game_state.ctf;
    // The pickup looks along the whole move, so a fast player cannot skip over the intel between
    // two reports; return and capture look at the end only.
    if (p->intel < 0 && !rules_intel_held(enemy) &&
        rules_swept_touch(from, to, rules_intel(enemy)->position, RULES_INTEL_REACH)) {
        p->intel = enemy;
        ctf->intels |= static_cast<uint8_t>(1 << enemy);
        rules_intel(enemy)->holder = static_cast<uint8_t>(id);
        game_send(out, GAME_TO_ALL, id, PACKET_INTEL_PICKUP, protocol_write_PacketIntelPickup,
                  PacketIntelPickup{static_cast<uint8_t>(id)});
        log_info("%s (#%d) has the %s intel", p->name, id, rules_team_name(enemy));
    }
    // A player brings its own dropped intel home by touching it.
    const float* own_intel = rules_intel(own)->position;
    // The exact comparison works because the intel is put home by copying the same bytes. Without
    // it, a player standing by an intel at home would return it again on each call.
    if (!rules_intel_held(own) && memcmp(own_intel, rules_intel_home[own], sizeof rules_intel_home[own]) &&
        rules_touches(to, own_intel, RULES_INTEL_REACH)) {
        rules_intel_home_again(own, out);
        log_info("%s (#%d) returned the %s intel", p->name, id, rules_team_name(own));
    }
    // The player's own intel does not have to be at home for a capture.
    if (p->intel == enemy && rules_touches(to, rules_base(own), RULES_BASE_REACH)) {
        uint8_t* score = own == 0 ? &ctf->team_1_score : &ctf->team_2_score;
        // The score is one byte and would wrap from 255 to 0.
        if (*score < 255)
            (*score)++;
        p->score += RULES_CAPTURE_SCORE;
        p->intel = -1;
        // Judged after the point is added, since the capture packet tells the clients whether the
        // round is won.
        int winning = *score >= ctf->capture_limit;
        game_send(out, GAME_TO_ALL, id, PACKET_INTEL_CAPTURE, protocol_write_PacketIntelCapture,
                  PacketIntelCapture{static_cast<uint8_t>(id), static_cast<uint8_t>(winning)});
        rules_intel_home_again(enemy, out);
        log_info("%s (#%d) captured the %s intel: %d to %d", p->name, id, rules_team_name(enemy),
                 ctf->team_1_score, ctf->team_2_score);
        if (winning)
            rules_round_won(own, now);
    }
}

// ---- Restock ----

static int rules_needs_restock(const GamePlayer* p) {
    const GunRules& gun = game_rules_gun(p->weapon);
    return p->health < GAME_RULES_FULL_HEALTH || p->blocks < GAME_RULES_FULL_BLOCKS ||
           p->grenades < GAME_RULES_FULL_GRENADES || p->ammo < gun.magazine || p->reserve < gun.reserve;
}

// In territorial control any territory of the player's team will do; otherwise it is the team's
// base.
static int rules_at_own_place(const GamePlayer* p) {
    float at[3];
    game_body_position(p, at);
    if (game_state.gamemode == PROTOCOL_GAMEMODE_TC) {
        for (int i = 0; i < game_state.tc.territory_count && i < PROTOCOL_MAX_TERRITORIES; i++) {
            const PacketTerritory& t = game_state.tc.territory[i];
            const float point[3] = {t.x, t.y, t.z};
            if (t.team == p->team && rules_touches(at, point, RULES_RESTOCK_REACH))
                return 1;
        }
        return 0;
    }
    return rules_touches(at, rules_base(p->team), RULES_RESTOCK_REACH);
}

static void rules_restock(int id, double now, GameOutbox* out) {
    GamePlayer* p = &game_players[id];
    if (!p->alive || now < p->restock_at || !rules_needs_restock(p) || !rules_at_own_place(p))
        return;
    rules_fill_up(p);
    p->restock_at = now + RULES_RESTOCK_INTERVAL;
    game_message(out, GAME_TO_PLAYER, id)->bytes.push_back(PACKET_RESTOCK);
}

// Expects p->position to hold the new place already and from the old one.
void rules_player_moved(int id, const float from[3], double now, GameOutbox* out) {
    GamePlayer* p = &game_players[id];
    if (!p->alive || !rules_in_team(p))
        return;
    if (game_state.gamemode == PROTOCOL_GAMEMODE_CTF && !rules_round_over_at)
        rules_ctf_moved(id, from, p->position, now, out);
    rules_restock(id, now, out);
}

// ---- Territorial control ----

// The one team with players in the territory; -1 when it is empty or contested.
static int rules_team_in(const PacketTerritory& t) {
    int count[2] = {0, 0};
    for (const GamePlayer& p : game_players) {
        if (!p.connected || !p.alive || !rules_in_team(&p))
            continue;
        float at[3];
        game_body_position(&p, at);
        float dx = at[0] - t.x, dy = at[1] - t.y, dz = at[2] - t.z;
        // A full sphere measured from the body's position, not from the feet as in rules_touches.
        if (dx * dx + dy * dy + dz * dz < RULES_TERRITORY_RADIUS * RULES_TERRITORY_RADIUS)
            count[p.team]++;
    }
    if (count[0] && !count[1])
        return 0;
    if (count[1] && !count[0])
        return 1;
    return -1;
}

// Would be true for no territories at all, but it is asked only after one has been captured.
static int rules_owns_all(int team) {
    for (int i = 0; i < game_state.tc.territory_count; i++)
        if (game_state.tc.territory[i].team != team)
            return 0;
    return 1;
}

// Progress first advances at the rate set by the previous call; only then is the rate chosen anew
// from who is inside. A packet goes out just when the rate or the capturing team changes.
static void rules_territory_step(int i, double dt, double now, GameOutbox* out) {
    RulesTerritory* t = &rules_territories[i];
    PacketTerritory* place = &game_state.tc.territory[i];
    t->progress += dt * t->rate * RULES_PROGRESS_PER_RATE;
    // The small tolerance lets a sum of many rounded steps that ends just under 1 count as
    // complete.
    if (t->progress >= 1.0 - 1e-9 && t->capturing >= 0) {
        place->team = static_cast<uint8_t>(t->capturing);
        int winning = rules_owns_all(t->capturing);
        PacketTerritoryCapture c = {static_cast<uint8_t>(i), static_cast<uint8_t>(winning), place->team};
        game_send(out, GAME_TO_ALL, -1, PACKET_TERRITORY_CAPTURE, protocol_write_PacketTerritoryCapture, c);
        log_info("the %s team captured territory %d", rules_team_name(t->capturing), i);
        *t = {-1, 0, 0.0};
        // Uses place->team because the reset above has already cleared t->capturing.
        if (winning)
            rules_round_won(place->team, now);
        return;
    }
    if (t->progress < 0.0)
        t->progress = 0.0;
    int present = rules_team_in(*place);
    // With no progress left nobody is capturing, so either team may begin afresh.
    int capturing = t->progress > 0.0 ? t->capturing : -1;
    int rate;
    if (present < 0) {
        // An empty or contested territory keeps the progress it has.
        rate = 0;
    } else if (present == place->team) {
        rate = t->progress > 0.0 ? -1 : 0;  // the owners win back what was taken
    } else if (capturing < 0 || capturing == present) {
        capturing = present;
        rate = 1;
    } else {
        // Say team 0 left 0.3 in a territory neither team owns and team 1 enters alone: the rate
        // is -1 until progress is 0, then capturing becomes 1 and the rate 1.
        rate = -1;  // another team's progress goes first
    }
    if (rate == t->rate && capturing == t->capturing)
        return;
    t->rate = rate;
    t->capturing = capturing;
    // Without a capturing team the owner is named, since -1 does not fit the byte.
    PacketProgressBar bar = {static_cast<uint8_t>(i), static_cast<uint8_t>(capturing < 0 ? place->team : capturing),
                             static_cast<int8_t>(rate), static_cast<float>(t->progress)};
    game_send(out, GAME_TO_ALL, -1, PACKET_PROGRESS_BAR, protocol_write_PacketProgressBar, bar);
}

// Gives one player the current bars, which are otherwise sent only when they change.
void rules_send_progress(int id, GameOutbox* out) {
    if (game_state.gamemode != PROTOCOL_GAMEMODE_TC)
        return;
    for (int i = 0; i < game_state.tc.territory_count; i++) {
        const RulesTerritory& t = rules_territories[i];
        if (t.capturing < 0)
            continue;
        PacketProgressBar bar = {static_cast<uint8_t>(i), static_cast<uint8_t>(t.capturing),
                                 static_cast<int8_t>(t.rate), static_cast<float>(t.progress)};
        game_send(out, GAME_TO_PLAYER, id, PACKET_PROGRESS_BAR, protocol_write_PacketProgressBar, bar);
    }
}

// ---- Falls ----

void rules_body_moved(int id) {
    GamePlayer* p = &game_players[id];
    // The body is kept in the client's coordinates while p->position is in the wire's, so the two
    // must be brought together whenever the latter is set.
    protocol_position_to_client(p->position, p->body.pos);
    memcpy(p->body.draw_pos, p->body.pos, sizeof p->body.draw_pos);
    protocol_direction_to_client(p->orientation, p->body.orientation);
}

void rules_body_keys(int id) {
    GamePlayer* p = &game_players[id];
    p->body.input_keys = p->input_keys;
    // Releasing the key does not clear the request here, so a press shorter than a physics step
    // stays recorded.
    if (p->input_keys & INPUT_JUMP)
        p->body.jump_request = 1;
}

int rules_fall_damage(float landing_speed) {
    // Written as a negation so that a speed that is not a number gives 0 too.
    if (!(landing_speed > PLAYER_FALL_HURT_SPEED))
        return 0;
    // Rounds up: 2.1 becomes 3.
    return static_cast<int>(ceilf((landing_speed - PLAYER_FALL_HURT_SPEED) * RULES_FALL_DAMAGE));
}

// One step of the grenades in flight, slot by slot: each blast (the map, then the players
// around) comes before the next grenade moves, so that it flies through the map as it is now.
static void rules_step_grenades(double now, GameOutbox* out) {
    for (CombatGrenade& g : combat_grenades) {
        CombatBlast b;
        if (!combat_grenade_step(&g, &b))
            continue;
        combat_blast_map(&b, out);
        // A thrower who has left scores nothing (its slot may hold someone else by now).
        for (int id = 0; id < PROTOCOL_MAX_PLAYERS; id++)
            rules_damage(id, b.owner < 0 ? id : b.owner, combat_blast_damage(&b, id), 1, RULES_KILL_GRENADE,
                         b.position, now, out);
    }
}

static void rules_move_bodies(double dt, double now, GameOutbox* out) {
    rules_physics_due = std::min(rules_physics_due + dt, 1.0);
    while (rules_physics_due >= RULES_PHYSICS_STEP) {
        rules_physics_due -= RULES_PHYSICS_STEP;
        double t = now - rules_physics_due;
        for (int id = 0; id < PROTOCOL_MAX_PLAYERS; id++) {
            GamePlayer* p = &game_players[id];
            if (!p->connected || !p->alive)
                continue;
            PlayerPhysicsEvents e;
            player_physics_step(&p->body, static_cast<float>(RULES_PHYSICS_STEP), static_cast<float>(t), &e);
            if (e.events & PLAYER_EVENT_FALL_HURT)
                rules_damage(id, id, rules_fall_damage(e.landing_speed), 0, RULES_KILL_FALL, p->position, t,
                             out);
        }
        rules_step_grenades(t, out);
    }
}

// ---- The clock ----

static void rules_new_round() {
    world_restore();
    game_setup_state(game_state.gamemode);
    rules_reset();
    for (GamePlayer& p : game_players) {
        if (!p.connected)
            continue;
        p.ready = 0;
        p.joined = 0;
        p.alive = 0;
        p.respawning = 0;
        p.score = 0;
        p.intel = -1;
        p.team = TEAM_SPECTATOR;
    }
    log_info("new round on map '%s'", world_map_name());
}

void rules_update(double now, GameOutbox* out) {
    // A clock that steps back counts as no time passed.
    double dt = rules_last_update < 0.0 ? 0.0 : std::max(0.0, now - rules_last_update);
    rules_last_update = now;
    if (rules_round_over_at) {
        if (now >= rules_round_over_at + RULES_ROUND_END_PAUSE) {
            rules_new_round();
            out->new_round = 1;
        }
        // During the pause bodies, respawns and territories stand still.
        return;
    }
    rules_move_bodies(dt, now, out);
    for (int id = 0; id < PROTOCOL_MAX_PLAYERS; id++) {
        GamePlayer* p = &game_players[id];
        if (!p->connected || !p->joined)
            continue;
        if (p->respawning && now >= p->respawn_at) {
            rules_spawn(id, now, out);
        } else if (p->alive) {
            // Between reports the body may walk into an objective.
            float at[3];
            game_body_position(p, at);
            // Start and end are the same, so the sweep falls back to testing this one point.
            if (game_state.gamemode == PROTOCOL_GAMEMODE_CTF && rules_in_team(p) && !rules_round_over_at)
                rules_ctf_moved(id, at, at, now, out);
            rules_restock(id, now, out);
        }
    }
    // The loop ends as soon as a capture wins the round, leaving later territories untouched.
    if (game_state.gamemode == PROTOCOL_GAMEMODE_TC)
        for (int i = 0; i < game_state.tc.territory_count && !rules_round_over_at; i++)
            rules_territory_step(i, dt, now, out);
}
