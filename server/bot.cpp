#include "bot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bot_path.h"
#include "combat.h"
#include "game.h"
#include "log.h"
#include "map.h"
#include "rules.h"
#include "world.h"

BotSettings bot_settings;
int bot_refused = 0;
int bot_plans = 0, bot_plan_failures = 0;
const char* bot_refused_reason = "";

const BotSkill bot_skills[BOT_SKILLS] = {
    {0.9, 0.090f, 3.0f},
    {0.6, 0.055f, 5.0f},
    {0.35, 0.035f, 8.0f},
    {0.2, 0.020f, 12.0f},
};

static const char* const bot_names[] = {
    "Bot Alder",  "Bot Birch",   "Bot Cedar",  "Bot Elm",    "Bot Fir",    "Bot Hazel",  "Bot Juniper",
    "Bot Larch",  "Bot Maple",   "Bot Oak",    "Bot Pine",   "Bot Rowan",  "Bot Spruce", "Bot Willow",
    "Bot Yew",    "Bot Aspen",   "Bot Beech",  "Bot Cherry", "Bot Holly",  "Bot Linden", "Bot Poplar",
    "Bot Sorrel", "Bot Teak",    "Bot Walnut", "Bot Ash",    "Bot Cypress", "Bot Laurel", "Bot Myrtle",
    "Bot Olive",  "Bot Hemlock", "Bot Acacia", "Bot Baobab",
};
enum { BOT_NAMES = sizeof bot_names / sizeof bot_names[0] };

// A standing player's feet lie this far below its position (wire Z grows downward).
static const float BOT_FEET_BELOW = 2.25f;
// Body parts as spheres below the position (wire Z offset, radius), by part: torso, head, arms,
// legs.
static const float bot_part_offset[4] = {1.0f, 0.0f, 1.0f, 1.7f};
static const float bot_part_radius[4] = {0.5f, 0.4f, 0.0f, 0.45f};
static const int bot_part_order[3] = {PART_TORSO, PART_HEAD, PART_LEGS};
// Spade: within this distance the bot fights with it.
static const float BOT_SPADE_RANGE = 2.5f;
// The walk from the path's end to the goal point itself lasts at most this long.
static const double BOT_STRETCH_SECONDS = 3.0;

enum { BOT_GOAL_NONE = 0, BOT_GOAL_OBJECTIVE = 1, BOT_GOAL_DETOUR = 2 };
enum { BOT_GRENADE_IDLE = 0, BOT_GRENADE_DRAWN = 1, BOT_GRENADE_THROWN = 2 };

struct Bot {
    int active;
    int name_index;
    uint32_t rng;
    int role;  // CTF: 0 attacks the enemy intel, 1 defends its own
    int alive_seen;
    // Path toward the goal.
    float goal[3];
    int goal_reach;
    int goal_kind;
    int goal_failures;
    int want_plan;
    int path_next;
    double stretch_until;  // end of the walk from the path's last node to the goal point (-1 not begun)
    int map_loads;
    int planned_loads;  // world_map_loads() when the path was planned
    double next_plan_at;
    double next_goal_at;
    // Motion and what was last sent.
    float yaw, pitch;
    uint8_t keys, buttons, tool;
    float sent_orientation[3];
    double next_position_at;
    float progress_pos[3];
    double progress_at;
    double next_unstick_at;
    double next_jump_at;
    double wiggle_until;
    float wiggle_yaw;
    int dig_overhead;  // stuck digging takes turns: ahead, the body's cells, overhead, beside
    int digging;       // stands still on purpose this tick, digging or building the way open
    int pillar_floor;  // the floor a pillar's jump started from
    int busy_cell[3];  // the path node it digs or builds toward (kept over replans), and since when
    double busy_since;
    double dig_done_at;  // the spade or the block in hand is in use until then
    // Fighting.
    int target;
    double target_since;
    double next_look_at;
    float aim_offset[2];
    double next_aim_at;
    double next_shot_at;
    double reloading_until;
    double next_grenade_at;
    int grenade_phase;
    double grenade_at;
    int ammo;
    double restocked_at;
};

static Bot bots[PROTOCOL_MAX_PLAYERS];
static BotPath bot_paths[PROTOCOL_MAX_PLAYERS];
static double bot_next_tick = -1.0;
static int bot_plans_left = 0;

// ---- Small helpers ----

static uint32_t bot_random(Bot* b) {
    // xorshift32: each bot its own sequence, the same for the same seed.
    uint32_t x = b->rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b->rng = x;
    return x;
}

// Uniform in [0, 1).
static float bot_unit(Bot* b) {
    return static_cast<float>(bot_random(b) >> 8) / 16777216.0f;
}

static float bot_angle_diff(float a, float b) {
    float d = fmodf(a - b, 6.2831853f);
    if (d > 3.14159265f)
        d -= 6.2831853f;
    if (d < -3.14159265f)
        d += 6.2831853f;
    return d;
}

static void bot_look_vector(float yaw, float pitch, float out[3]) {
    out[0] = cosf(pitch) * cosf(yaw);
    out[1] = cosf(pitch) * sinf(yaw);
    out[2] = -sinf(pitch);  // wire Z grows downward
}

static int bot_send_bytes(int id, const uint8_t* data, size_t length, double now, GameOutbox* out) {
    const char* reason = "";
    int ok = game_handle_packet(id, data, length, now, out, &reason);
    if (!ok) {
        bot_refused++;
        bot_refused_reason = reason;
        if (data[0] == PACKET_POSITION_DATA && length >= 13) {
            float v[3];
            memcpy(v, data + 1, sizeof v);
            log_debug("bot #%d: position (%.2f, %.2f, %.2f)", id, v[0], v[1], v[2]);
        }
        log_debug("bot #%d: packet %d refused: %s", id, data[0], reason);
    }
    return ok;
}

template <typename T>
static int bot_send(int id, int packet, int (*writer)(ProtocolWriter*, const T*), const T& record, double now,
                    GameOutbox* out) {
    uint8_t buffer[PROTOCOL_TEXT_SIZE + 64];
    ProtocolWriter w = protocol_writer(buffer, sizeof buffer);
    if (!protocol_write_packet(&w, packet, writer, &record))
        return 0;
    return bot_send_bytes(id, buffer, w.length, now, out);
}

static void bot_set_keys(int id, Bot* b, uint8_t keys, double now, GameOutbox* out) {
    if (keys == b->keys)
        return;
    b->keys = keys;
    bot_send(id, PACKET_INPUT_DATA, protocol_write_PacketInputData, PacketInputData{static_cast<uint8_t>(id), keys},
             now, out);
}

static void bot_set_buttons(int id, Bot* b, uint8_t buttons, double now, GameOutbox* out) {
    if (buttons == b->buttons)
        return;
    b->buttons = buttons;
    bot_send(id, PACKET_WEAPON_INPUT, protocol_write_PacketWeaponInput,
             PacketWeaponInput{static_cast<uint8_t>(id), buttons}, now, out);
}

static void bot_set_tool(int id, Bot* b, uint8_t tool, double now, GameOutbox* out) {
    if (tool == game_players[id].tool)
        return;
    bot_set_buttons(id, b, 0, now, out);
    b->tool = tool;
    // The item rises before it can be used; the hit budget of the last tool refills meanwhile.
    b->next_shot_at = std::max(b->next_shot_at, now + 1.0);
    bot_send(id, PACKET_SET_TOOL, protocol_write_PacketSetTool, PacketSetTool{static_cast<uint8_t>(id), tool}, now,
             out);
}

static void bot_send_orientation(int id, Bot* b, double now, GameOutbox* out) {
    float look[3];
    bot_look_vector(b->yaw, b->pitch, look);
    float d = fabsf(look[0] - b->sent_orientation[0]) + fabsf(look[1] - b->sent_orientation[1]) +
              fabsf(look[2] - b->sent_orientation[2]);
    if (d < 1e-3f)
        return;
    memcpy(b->sent_orientation, look, sizeof look);
    bot_send(id, PACKET_ORIENTATION_DATA, protocol_write_PacketOrientationData,
             PacketOrientationData{look[0], look[1], look[2]}, now, out);
}

static void bot_send_block(int id, int action, int x, int y, int z, double now, GameOutbox* out) {
    PacketBlockAction a = {static_cast<uint8_t>(id), static_cast<uint8_t>(action), x, y, z};
    bot_send(id, PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, a, now, out);
}

// ---- Joining and leaving ----

static int bot_team_size(int team) {
    int n = 0;
    for (const GamePlayer& p : game_players)
        n += p.connected && p.joined && p.team == team;
    return n;
}

static void bot_join(int id, double now, GameOutbox* out) {
    Bot* b = &bots[id];
    game_player_ready(id, out);
    PacketExistingPlayer e = {};
    e.player_id = static_cast<uint8_t>(id);
    e.team = static_cast<int8_t>(bot_team_size(TEAM_1) <= bot_team_size(TEAM_2) ? TEAM_1 : TEAM_2);
    e.weapon = static_cast<uint8_t>(bot_random(b) % WEAPON_COUNT);
    e.held_tool = TOOL_GUN;
    e.blue = e.green = e.red = GAME_START_GREY;
    snprintf(e.name, sizeof e.name, "%s", bot_names[b->name_index % BOT_NAMES]);
    b->alive_seen = 0;
    bot_send(id, PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer, e, now, out);
}

static int bot_name_free(int index) {
    for (const Bot& b : bots)
        if (b.active && b.name_index == index)
            return 0;
    return 1;
}

static void bot_add(double now, GameOutbox* out) {
    int id = game_player_add(4);
    if (id < 0)
        return;
    Bot* b = &bots[id];
    memset(b, 0, sizeof *b);
    int index = 0;
    while (index < BOT_NAMES && !bot_name_free(index))
        index++;
    b->active = 1;
    b->name_index = index;
    b->rng = 0x9E3779B9u * static_cast<uint32_t>(id + 1) ^ static_cast<uint32_t>(index * 7919 + 1);
    b->role = index % 4 == 3;  // one in four defends
    b->target = -1;
    bot_paths[id].count = 0;
    log_info("bot '%s' takes slot #%d", bot_names[index % BOT_NAMES], id);
    bot_join(id, now, out);
}

static void bot_remove(int id, GameOutbox* out) {
    log_info("bot '%s' (#%d) leaves", game_players[id].name, id);
    game_player_remove(id, out);
    bots[id].active = 0;
}

// The last bot of the larger team (any bot when that team has none), or -1.
static int bot_pick_leaver() {
    int larger = bot_team_size(TEAM_1) >= bot_team_size(TEAM_2) ? TEAM_1 : TEAM_2;
    int any = -1, pick = -1;
    for (int id = 0; id < PROTOCOL_MAX_PLAYERS; id++) {
        if (!bots[id].active)
            continue;
        any = id;
        if (game_players[id].team == larger)
            pick = id;
    }
    return pick >= 0 ? pick : any;
}

void bot_reset() {
    memset(bots, 0, sizeof bots);
    bot_next_tick = -1.0;
    bot_refused = 0;
    bot_refused_reason = "";
    bot_plans = bot_plan_failures = 0;
}

int bot_is_bot(int id) {
    return id >= 0 && id < PROTOCOL_MAX_PLAYERS && bots[id].active;
}

int bot_count() {
    int n = 0;
    for (const Bot& b : bots)
        n += b.active;
    return n;
}

void bot_make_room(GameOutbox* out) {
    if (game_players_current() < game_max_players)
        return;
    int id = bot_pick_leaver();
    if (id >= 0)
        bot_remove(id, out);
}

// People playing on a team: a spectator, or someone still choosing, takes no bot's place.
static int bot_people_on_teams() {
    int n = 0;
    for (int id = 0; id < PROTOCOL_MAX_PLAYERS; id++) {
        const GamePlayer& p = game_players[id];
        n += p.connected && p.joined && p.team != TEAM_SPECTATOR && !bots[id].active;
    }
    return n;
}

static void bot_keep_number(double now, GameOutbox* out) {
    int bots_now = bot_count();
    int people = bot_people_on_teams();
    int wanted = std::max(0, std::min<int>(bot_settings.count, PROTOCOL_MAX_PLAYERS) - people);
    if (bots_now < wanted && game_players_current() < game_max_players)
        bot_add(now, out);
    else if (bots_now > wanted) {
        int id = bot_pick_leaver();
        if (id >= 0)
            bot_remove(id, out);
    }
}

// ---- Goals ----

static void bot_intel_point(int team, float out[3]) {
    const PacketIntelLocation* intel = team == 0 ? &game_state.ctf.team_1_intel : &game_state.ctf.team_2_intel;
    memcpy(out, intel->position, 3 * sizeof(float));
}

static void bot_base_point(int team, float out[3]) {
    memcpy(out, team == 0 ? game_state.ctf.team_1_base : game_state.ctf.team_2_base, 3 * sizeof(float));
}

static int bot_intel_held(int team) {
    return (game_state.ctf.intels >> team) & 1;
}

static int bot_intel_holder(int team) {
    const PacketIntelLocation* intel = team == 0 ? &game_state.ctf.team_1_intel : &game_state.ctf.team_2_intel;
    return bot_intel_held(team) ? intel->holder : -1;
}

// A point near `at` within radius, for waiting around an objective without standing still.
static void bot_scatter(Bot* b, const float at[3], float radius, float out[3]) {
    float a = bot_unit(b) * 6.2831853f, r = radius * (0.3f + 0.7f * bot_unit(b));
    out[0] = std::clamp(at[0] + r * cosf(a), 1.0f, map_size_x - 2.0f);
    out[1] = std::clamp(at[1] + r * sinf(a), 1.0f, map_size_z - 2.0f);
    out[2] = -1.0f;
}

// Where the mode sends the bot now; reach in columns.
static void bot_choose_goal(int id, Bot* b, const float at[3]) {
    const GamePlayer* p = &game_players[id];
    int own = p->team, enemy = 1 - p->team;
    b->goal_kind = BOT_GOAL_OBJECTIVE;
    b->goal_reach = 1;
    if (game_state.gamemode == PROTOCOL_GAMEMODE_TC) {
        int best = -1;
        float best_d = 1e30f;
        for (int i = 0; i < game_state.tc.territory_count; i++) {
            const PacketTerritory& t = game_state.tc.territory[i];
            if (t.team == own)
                continue;
            float d = hypotf(t.x - at[0], t.y - at[1]);
            // Bots spread a little over the territories that are about as near.
            d *= 0.8f + 0.4f * bot_unit(b);
            if (d < best_d) {
                best_d = d;
                best = i;
            }
        }
        if (best < 0) {
            bot_scatter(b, at, 24.0f, b->goal);
            b->goal_reach = 2;
            return;
        }
        const PacketTerritory& t = game_state.tc.territory[best];
        const float point[3] = {t.x, t.y, t.z};
        // Inside the territory: keep moving about while it turns.
        bot_scatter(b, point, hypotf(t.x - at[0], t.y - at[1]) < RULES_TERRITORY_RADIUS * 0.6f ? 8.0f : 3.0f,
                    b->goal);
        b->goal_reach = 2;
        return;
    }
    if (p->intel >= 0) {
        bot_base_point(own, b->goal);
        return;
    }
    int holder = bot_intel_holder(own);
    if (holder >= 0 && holder < PROTOCOL_MAX_PLAYERS && (b->role == 1 || bot_unit(b) < 0.5f)) {
        game_body_position(&game_players[holder], b->goal);  // chase the one who took ours
        b->goal[2] = -1.0f;
        return;
    }
    if (b->role == 1) {
        float home[3];
        bot_intel_point(own, home);
        bot_scatter(b, home, 10.0f, b->goal);
        b->goal_reach = 2;
        return;
    }
    if (bot_intel_held(enemy)) {
        bot_base_point(own, b->goal);  // a team mate carries it: go home with it
        b->goal_reach = 3;
        return;
    }
    bot_intel_point(enemy, b->goal);
    b->goal_reach = 0;
}

// A random point around the goal (or around the bot) when the goal cannot be reached.
static void bot_choose_detour(Bot* b, const float at[3]) {
    b->goal_kind = BOT_GOAL_DETOUR;
    b->goal_reach = 2;
    const float* around = b->goal_failures % 2 ? at : b->goal;
    float centre[3] = {around[0], around[1], -1.0f};
    bot_scatter(b, centre, 12.0f + 8.0f * static_cast<float>(b->goal_failures), b->goal);
}

static void bot_plan(int id, Bot* b, const float at[3], double now) {
    bot_plans_left--;
    bot_plans++;
    b->want_plan = 0;
    BotPath* path = &bot_paths[id];
    path->count = 0;
    b->path_next = 1;
    b->stretch_until = -1.0;
    b->planned_loads = world_map_loads();
    int x = static_cast<int>(floorf(at[0])), y = static_cast<int>(floorf(at[1]));
    int z = bot_path_floor_under(x, y, at[2] + BOT_FEET_BELOW);
    int gx = std::clamp(static_cast<int>(floorf(b->goal[0])), 0, map_size_x - 1);
    int gy = std::clamp(static_cast<int>(floorf(b->goal[1])), 0, map_size_z - 1);
    int gz = b->goal[2] >= 0.0f ? static_cast<int>(floorf(b->goal[2] + 0.05f)) : -1;
    if (z >= 0 && bot_path_plan(x, y, z, gx, gy, gz, b->goal_reach, BOT_PLAN_NODES, game_players[id].blocks, path)) {
        b->goal_failures = 0;
        b->next_goal_at = now + (b->goal_kind == BOT_GOAL_DETOUR ? 8.0 : 20.0);
        return;
    }
    bot_plan_failures++;
    log_debug("bot #%d: no path from (%d, %d, %d) to (%d, %d, %d) within %d", id, x, y, z, gx, gy, gz, b->goal_reach);
    b->goal_failures++;
    bot_choose_detour(b, at);
    b->want_plan = 1;
    b->next_plan_at = now + 0.2;
}

// The path is still walkable from its next node on (the map may have changed under it).
static int bot_path_valid(int id, const Bot* b) {
    const BotPath* path = &bot_paths[id];
    for (int i = std::max(1, b->path_next); i < path->count; i++) {
        const BotPathNode& a = path->nodes[i - 1];
        const BotPathNode& n = path->nodes[i];
        if (n.step == BOT_STEP_DIG || n.step == BOT_STEP_BUILD)
            continue;
        if (bot_path_step(a.x, a.y, a.z, n.x, n.y, n.z) < 0 && path->nodes[i - 1].step != BOT_STEP_DIG)
            return 0;
    }
    return 1;
}

// ---- Fighting ----

static void bot_part_point(const GamePlayer* v, int part, float out[3]) {
    game_body_position(v, out);
    out[2] += bot_part_offset[part];
}

static void bot_eye(const GamePlayer* p, float out[3]) {
    game_body_position(p, out);
}

static int bot_sees(const float eye[3], const GamePlayer* v) {
    for (int part : {PART_HEAD, PART_TORSO}) {
        float point[3];
        bot_part_point(v, part, point);
        if (bot_path_ray_clear(eye, point))
            return 1;
    }
    return 0;
}

static void bot_look_for_target(int id, Bot* b, double now) {
    const GamePlayer* p = &game_players[id];
    float eye[3];
    bot_eye(p, eye);
    int best = -1;
    float best_d = BOT_SIGHT;
    for (int other = 0; other < PROTOCOL_MAX_PLAYERS; other++) {
        const GamePlayer* v = &game_players[other];
        if (!v->connected || !v->alive || v->team == p->team || (v->team != 0 && v->team != 1))
            continue;
        float at[3];
        game_body_position(v, at);
        float d = sqrtf((at[0] - eye[0]) * (at[0] - eye[0]) + (at[1] - eye[1]) * (at[1] - eye[1]) +
                        (at[2] - eye[2]) * (at[2] - eye[2]));
        if (d < best_d && bot_sees(eye, v)) {
            best_d = d;
            best = other;
        }
    }
    if (best != b->target) {
        b->target = best;
        b->target_since = now;
    }
}

// The part of the victim the shot along dir from eye meets first, or -1 (blocks stop shots).
static int bot_shot_part(const float eye[3], const float dir[3], const GamePlayer* v) {
    float dd = dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2];
    int hit = -1;
    float nearest = 1e30f;
    for (int part : bot_part_order) {
        float c[3];
        bot_part_point(v, part, c);
        float rel[3] = {c[0] - eye[0], c[1] - eye[1], c[2] - eye[2]};
        float t = (rel[0] * dir[0] + rel[1] * dir[1] + rel[2] * dir[2]) / dd;
        if (t <= 0.0f || t >= nearest)
            continue;
        float q[3] = {eye[0] + t * dir[0] - c[0], eye[1] + t * dir[1] - c[1], eye[2] + t * dir[2] - c[2]};
        if (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] <= bot_part_radius[part] * bot_part_radius[part]) {
            nearest = t;
            hit = part;
        }
    }
    if (hit < 0)
        return -1;
    float end[3] = {eye[0] + nearest * dir[0], eye[1] + nearest * dir[1], eye[2] + nearest * dir[2]};
    return bot_path_ray_clear(eye, end) ? hit : -1;
}

static void bot_fire(int id, Bot* b, double now, GameOutbox* out) {
    const GamePlayer* p = &game_players[id];
    const GunRules& gun = game_rules_gun(p->weapon);
    bot_set_buttons(id, b, BUTTON_PRIMARY, now, out);
    if (now < b->next_shot_at)
        return;
    b->next_shot_at = now + gun.delay;
    b->ammo--;
    float eye[3], look[3];
    bot_eye(p, eye);
    bot_look_vector(b->yaw, b->pitch, look);
    for (int pellet = 0; pellet < gun.pellets; pellet++) {
        float dir[3];
        for (int i = 0; i < 3; i++)
            dir[i] = look[i] + (bot_unit(b) - bot_unit(b)) * gun.spread;
        int part = bot_shot_part(eye, dir, &game_players[b->target]);
        if (part >= 0 && game_players[b->target].alive)
            bot_send(id, PACKET_HIT, protocol_write_PacketHit,
                     PacketHit{static_cast<uint8_t>(b->target), static_cast<uint8_t>(part)}, now, out);
    }
}

static void bot_reload(int id, Bot* b, double now, GameOutbox* out) {
    GamePlayer* p = &game_players[id];
    const GunRules& gun = game_rules_gun(p->weapon);
    int missing = game_rules_reload_amount(p->weapon, std::max(0, b->ammo), p->reserve);
    if (missing < 1 || now < b->reloading_until)
        return;
    bot_set_buttons(id, b, 0, now, out);
    PacketWeaponReload r = {static_cast<uint8_t>(id), static_cast<uint8_t>(std::max(0, b->ammo)),
                            static_cast<uint8_t>(p->reserve)};
    // The server moves the cartridges at once; the bot waits as long as a person's reload takes.
    bot_send(id, PACKET_WEAPON_RELOAD, protocol_write_PacketWeaponReload, r, now, out);
    b->ammo = p->ammo;
    b->reloading_until = now + (gun.reload_by_shell ? gun.reload_time * missing : gun.reload_time);
}

// Throwing a grenade takes three ticks apart: draw it, throw it, take the gun again.
static void bot_grenade_step(int id, Bot* b, float distance, double now, GameOutbox* out) {
    const GamePlayer* p = &game_players[id];
    if (b->grenade_phase != BOT_GRENADE_IDLE && p->tool != TOOL_GRENADE) {
        b->grenade_phase = BOT_GRENADE_IDLE;  // something else took the hand
        return;
    }
    if (b->grenade_phase == BOT_GRENADE_DRAWN && now >= b->grenade_at) {
        float eye[3], look[3];
        bot_eye(p, eye);
        // Lob it: the farther, the higher, at about 32 blocks per second.
        bot_look_vector(b->yaw, b->pitch + 0.15f + distance / 120.0f, look);
        PacketGrenade g = {static_cast<uint8_t>(id), 2.5f, {eye[0], eye[1], eye[2]}, {}};
        // As a client throws: the look plus the body's own velocity (physics frame).
        const float* v = p->body.velocity;
        const float moving[3] = {v[0], v[2], -v[1]};
        for (int i = 0; i < 3; i++)
            g.velocity[i] = look[i] + moving[i];
        bot_send(id, PACKET_GRENADE, protocol_write_PacketGrenade, g, now, out);
        b->grenade_phase = BOT_GRENADE_THROWN;
        b->grenade_at = now + 0.5;
    } else if (b->grenade_phase == BOT_GRENADE_THROWN && now >= b->grenade_at) {
        bot_set_tool(id, b, TOOL_GUN, now, out);
        b->grenade_phase = BOT_GRENADE_IDLE;
    }
}

// Turns toward the wanted look at the skill's rate; returns the angle still to go.
static float bot_turn(Bot* b, float yaw, float pitch, int skill) {
    float step = bot_skills[skill].turn_rate * static_cast<float>(BOT_TICK);
    float dy = bot_angle_diff(yaw, b->yaw), dp = pitch - b->pitch;
    b->yaw += std::clamp(dy, -step, step);
    b->pitch += std::clamp(dp, -step, step);
    b->yaw = bot_angle_diff(b->yaw, 0.0f);
    return fabsf(bot_angle_diff(yaw, b->yaw)) + fabsf(pitch - b->pitch);
}

// Aims at the target and fights it; 1 while the bot is busy firing (it may still walk).
static int bot_fight(int id, Bot* b, int skill, double now, GameOutbox* out) {
    GamePlayer* p = &game_players[id];
    const GamePlayer* v = &game_players[b->target];
    float eye[3], aim[3];
    bot_eye(p, eye);
    bot_part_point(v, PART_TORSO, aim);
    float d[3] = {aim[0] - eye[0], aim[1] - eye[1], aim[2] - eye[2]};
    float flat = hypotf(d[0], d[1]), distance = sqrtf(flat * flat + d[2] * d[2]);
    if (now >= b->next_aim_at) {
        float e = bot_skills[skill].aim_error;
        b->aim_offset[0] = (bot_unit(b) - bot_unit(b)) * e * 2.0f;
        b->aim_offset[1] = (bot_unit(b) - bot_unit(b)) * e * 2.0f;
        b->next_aim_at = now + 0.4;
    }
    float yaw = atan2f(d[1], d[0]) + b->aim_offset[0];
    float pitch = atan2f(-d[2], flat) + b->aim_offset[1];
    float left = bot_turn(b, yaw, pitch, skill);

    if (b->grenade_phase != BOT_GRENADE_IDLE) {
        bot_grenade_step(id, b, distance, now, out);
        return 1;
    }
    int close = flat < BOT_SPADE_RANGE && fabsf(d[2]) < 2.0f;
    if (close) {
        bot_set_tool(id, b, TOOL_SPADE, now, out);
        bot_set_buttons(id, b, BUTTON_PRIMARY, now, out);
        if (now >= b->next_shot_at && left < 0.6f) {
            b->next_shot_at = now + 0.3;
            bot_send_orientation(id, b, now, out);
            bot_send(id, PACKET_HIT, protocol_write_PacketHit,
                     PacketHit{static_cast<uint8_t>(b->target), static_cast<uint8_t>(PART_MELEE)}, now, out);
        }
        return 1;
    }
    if (p->tool != TOOL_GUN)
        bot_set_tool(id, b, TOOL_GUN, now, out);
    if (now < b->reloading_until) {
        bot_set_buttons(id, b, 0, now, out);
        return 1;
    }
    if (b->ammo <= 0) {
        bot_reload(id, b, now, out);
        return 1;
    }
    if (p->grenades > 0 && now >= b->next_grenade_at && distance > 12.0f && distance < 40.0f) {
        b->next_grenade_at = now + 20.0 + 30.0 * bot_unit(b);
        if (bot_unit(b) < 0.5f) {
            bot_set_tool(id, b, TOOL_GRENADE, now, out);
            b->grenade_phase = BOT_GRENADE_DRAWN;
            b->grenade_at = now + 0.55;
            return 1;
        }
    }
    if (now - b->target_since < bot_skills[skill].reaction || left > 0.12f + bot_skills[skill].aim_error) {
        bot_set_buttons(id, b, 0, now, out);
        return 1;
    }
    bot_send_orientation(id, b, now, out);
    bot_fire(id, b, now, out);
    return 1;
}

// ---- Walking ----

// Keys that move along the wanted direction for a body looking along yaw.
static uint8_t bot_move_keys(float look_yaw, float move_yaw) {
    static const uint8_t sectors[8] = {
        INPUT_FORWARD, INPUT_FORWARD | INPUT_RIGHT, INPUT_RIGHT, INPUT_BACKWARD | INPUT_RIGHT,
        INPUT_BACKWARD, INPUT_BACKWARD | INPUT_LEFT, INPUT_LEFT, INPUT_FORWARD | INPUT_LEFT,
    };
    float rel = bot_angle_diff(move_yaw, look_yaw);
    int sector = static_cast<int>(floorf(rel / 0.78539816f + 0.5f));
    return sectors[(sector % 8 + 8) % 8];
}

// Digs the three cells above the floor level in column (x, y) with the spade.
static void bot_dig(int id, Bot* b, int x, int y, int floor_z, double now, GameOutbox* out) {
    int z = floor_z - 2;
    // A column out of the spade's reach (the bot fell below its path, say) is left alone: the
    // server would refuse the dig, and the bot, stuck, plans again.
    float at[3];
    game_body_position(&game_players[id], at);
    float d[3] = {x + 0.5f - at[0], y + 0.5f - at[1], z + 0.5f - at[2]};
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > COMBAT_SPADE_DESTROY_REACH * COMBAT_SPADE_DESTROY_REACH)
        return;
    bot_set_tool(id, b, TOOL_SPADE, now, out);
    if (now < b->dig_done_at)
        return;
    b->dig_done_at = now + GAME_RULES_SPADE_DIG_TIME;
    if (!bot_path_solid(x, y, z - 1) && !bot_path_solid(x, y, z) && !bot_path_solid(x, y, z + 1))
        return;
    bot_set_buttons(id, b, BUTTON_SECONDARY, now, out);
    bot_send_block(id, PROTOCOL_BLOCK_DESTROY_COLUMN, x, y, z, now, out);
}

// Builds a pillar under itself in the column of `from`: jump, and at the top of the jump put
// a block where the feet stood.
static void bot_pillar(int id, Bot* b, const BotPathNode& from, const float at[3], float feet, int floor_z,
                       double now, uint8_t* extra_keys, GameOutbox* out) {
    const GamePlayer* p = &game_players[id];
    bot_set_tool(id, b, TOOL_BLOCK, now, out);
    b->dig_done_at = std::max(b->dig_done_at, now + 0.5);  // the block stays in hand
    b->pitch = 1.2f;  // looking down at the feet, as a person does
    if (!p->body.airborne) {
        *extra_keys |= INPUT_JUMP;
        b->pillar_floor = floor_z;
        return;
    }
    int cell = b->pillar_floor - 1;
    if (p->blocks > 0 && feet < cell - 0.05f && cell > 0 && !bot_path_solid(from.x, from.y, cell) &&
        hypotf(from.x + 0.5f - at[0], from.y + 0.5f - at[1]) < 0.7f) {
        bot_set_buttons(id, b, BUTTON_PRIMARY, now, out);
        bot_send_block(id, PROTOCOL_BLOCK_BUILD, from.x, from.y, cell, now, out);
        bot_set_buttons(id, b, 0, now, out);
    }
}

// Digging or building toward the path's next node counts as progress for a while only, also
// when a new plan leads to the same node again.
static int bot_busy(Bot* b, double now) {
    const BotPathNode& n = bot_paths[b - bots].nodes[b->path_next];
    if (b->busy_cell[0] != n.x || b->busy_cell[1] != n.y || b->busy_cell[2] != n.z) {
        b->busy_cell[0] = n.x;
        b->busy_cell[1] = n.y;
        b->busy_cell[2] = n.z;
        b->busy_since = now;
    }
    return now - b->busy_since < BOT_BUSY_SECONDS;
}

// Walks the path; returns the direction to move in (radians) or NAN to stand. A fighting bot
// keeps its gun: it neither digs nor builds meanwhile.
static float bot_walk(int id, Bot* b, const float at[3], int fighting, double now, uint8_t* extra_keys,
                      GameOutbox* out) {
    BotPath* path = &bot_paths[id];
    float feet = at[2] + BOT_FEET_BELOW;
    while (b->path_next < path->count) {
        const BotPathNode& n = path->nodes[b->path_next];
        float dx = n.x + 0.5f - at[0], dy = n.y + 0.5f - at[1];
        int last = b->path_next == path->count - 1;
        if (hypotf(dx, dy) > (last ? 0.5f : 0.75f) || fabsf(feet - n.z) > 1.5f)
            break;
        b->path_next++;
    }
    if (b->path_next >= path->count) {
        // At the end of the path: the last stretch to the point itself, then a new goal. The
        // stretch is short: the point may lie in a wall beside the last floor, where no body fits.
        float dx = b->goal[0] - at[0], dy = b->goal[1] - at[1];
        if (b->stretch_until < 0.0)
            b->stretch_until = now + BOT_STRETCH_SECONDS;
        if (path->count && hypotf(dx, dy) > 0.4f && hypotf(dx, dy) < 3.0f && now < b->stretch_until)
            return atan2f(dy, dx);
        b->want_plan = 1;
        b->goal_kind = BOT_GOAL_NONE;
        return NAN;
    }
    const BotPathNode& n = path->nodes[b->path_next];
    float dx = n.x + 0.5f - at[0], dy = n.y + 0.5f - at[1];
    float distance = hypotf(dx, dy);
    if (fighting && (n.step == BOT_STEP_BUILD || (n.step == BOT_STEP_DIG && distance < 1.8f)))
        return NAN;
    if (n.step == BOT_STEP_DIG && distance < 1.8f) {
        const BotPathNode& from = path->nodes[b->path_next - 1];
        int ahead = bot_path_solid(n.x, n.y, n.z - 1) || bot_path_solid(n.x, n.y, n.z - 2) ||
                    bot_path_solid(n.x, n.y, n.z - 3);
        int overhead = from.z - n.z == 1 && bot_path_solid(from.x, from.y, from.z - 4);
        if (ahead || overhead) {
            b->yaw = atan2f(dy, dx);
            b->pitch = 0.0f;
            b->digging = bot_busy(b, now);
            if (ahead)
                bot_dig(id, b, n.x, n.y, n.z, now, out);
            else
                bot_dig(id, b, from.x, from.y, from.z - 1, now, out);
            return NAN;
        }
    }
    if (n.step == BOT_STEP_BUILD && b->path_next > 0) {
        const BotPathNode& from = path->nodes[b->path_next - 1];
        int floor_z = static_cast<int>(floorf(feet + 0.05f));
        if (floor_z > n.z) {
            b->digging = bot_busy(b, now) && game_players[id].blocks > 0;  // building the way up
            bot_pillar(id, b, from, at, feet, floor_z, now, extra_keys, out);
            float cx = from.x + 0.5f - at[0], cy = from.y + 0.5f - at[1];
            return hypotf(cx, cy) > 0.2f ? atan2f(cy, cx) : NAN;
        }
    }
    if ((n.step & BOT_STEP_JUMP) && distance < 1.6f)
        *extra_keys |= INPUT_JUMP;
    return atan2f(dy, dx);
}

// Progress check: a bot that stays in one place tries a jump, then digs ahead and overhead,
// then walks off in a random direction for a moment and plans anew.
static void bot_unstick(int id, Bot* b, const float at[3], int fighting, float* move_yaw, double now,
                        uint8_t* extra_keys, GameOutbox* out) {
    if (now < b->wiggle_until) {
        *move_yaw = b->wiggle_yaw;
        *extra_keys |= INPUT_JUMP;
        return;
    }
    // Progress is a walk of 1.5 blocks, or a new floor 1.5 blocks up or down; the bot's own
    // jumps on the spot, up and down again, are not. Standing without a path counts as stuck;
    // standing to dig does not.
    float moved = hypotf(at[0] - b->progress_pos[0], at[1] - b->progress_pos[1]);
    if (!game_players[id].body.airborne)
        moved = std::max(moved, fabsf(at[2] - b->progress_pos[2]));
    if (moved > 1.5f || b->digging) {
        memcpy(b->progress_pos, at, sizeof b->progress_pos);
        b->progress_at = now;
        return;
    }
    double still = now - b->progress_at;
    if (still > BOT_STUCK_REPLAN) {
        b->goal_failures++;
        // Back off the way it came, give or take a quarter turn: out of the corner it is in.
        float heading = std::isnan(*move_yaw) ? b->yaw : *move_yaw;
        b->wiggle_yaw = heading + 3.14159265f + (bot_unit(b) - 0.5f) * 3.14159265f;
        b->wiggle_until = now + 1.0 + bot_unit(b);
        bot_choose_detour(b, at);
        b->want_plan = 1;
        b->progress_at = now - BOT_STUCK_JUMP;
        return;
    }
    if (std::isnan(*move_yaw))
        *move_yaw = b->yaw;
    if (still > BOT_STUCK_DIG && now >= b->dig_done_at && !fighting) {
        int floor_z = static_cast<int>(floorf(at[2] + BOT_FEET_BELOW + 0.05f));
        int x = static_cast<int>(floorf(at[0])), y = static_cast<int>(floorf(at[1]));
        // In turn: the column ahead, the cells the body stands in, the ones over its head and
        // a column beside it.
        int turn = b->dig_overhead++ % 4;
        if (turn == 0) {
            x = static_cast<int>(floorf(at[0] + 1.2f * cosf(*move_yaw)));
            y = static_cast<int>(floorf(at[1] + 1.2f * sinf(*move_yaw)));
        } else if (turn == 2) {
            floor_z -= 1;
        } else if (turn == 3) {
            float side = *move_yaw + (bot_unit(b) < 0.5f ? 1.5707963f : -1.5707963f);
            x = static_cast<int>(floorf(at[0] + 1.2f * cosf(side)));
            y = static_cast<int>(floorf(at[1] + 1.2f * sinf(side)));
        }
        if (x >= 0 && y >= 0 && x < map_size_x && y < map_size_z && floor_z <= WORLD_BOTTOM_Z) {
            b->yaw = *move_yaw;
            bot_dig(id, b, x, y, floor_z, now, out);
        }
    }
    if (still > BOT_STUCK_JUMP)
        *extra_keys |= INPUT_JUMP;
}

// ---- The tick ----

static void bot_spawned(int id, Bot* b, double now) {
    const GamePlayer* p = &game_players[id];
    b->alive_seen = 1;
    b->ammo = p->ammo;
    b->restocked_at = p->restock_at;
    b->target = -1;
    b->yaw = p->team == 0 ? 0.0f : 3.14159265f;
    b->pitch = 0.0f;
    b->keys = 0;
    b->buttons = 0;
    b->tool = TOOL_GUN;
    b->grenade_phase = BOT_GRENADE_IDLE;
    b->reloading_until = 0.0;
    b->next_grenade_at = now + 10.0 + 20.0 * bot_unit(b);
    b->goal_kind = BOT_GOAL_NONE;
    b->goal_failures = 0;
    b->want_plan = 1;
    bot_paths[id].count = 0;
    game_body_position(p, b->progress_pos);
    b->progress_at = now;
    memset(b->sent_orientation, 0, sizeof b->sent_orientation);
}

static void bot_think(int id, Bot* b, double now, GameOutbox* out) {
    GamePlayer* p = &game_players[id];
    if (!p->ready || !p->joined) {
        // A new round: join again, with a fresh plan once spawned.
        bot_paths[id].count = 0;
        bot_join(id, now, out);
        return;
    }
    if (!p->alive) {
        b->alive_seen = 0;
        return;
    }
    if (!b->alive_seen)
        bot_spawned(id, b, now);
    if (p->restock_at != b->restocked_at) {
        b->restocked_at = p->restock_at;
        b->ammo = p->ammo;  // a restock fills the magazine
    }
    int skill = std::clamp(bot_settings.skill, 0, BOT_SKILLS - 1);
    float at[3];
    game_body_position(p, at);

    // A new goal is due (a new map forgot the path and the goal already, in bot_update).
    if (bot_paths[id].count && !bot_path_valid(id, b))
        b->want_plan = 1;
    if (b->goal_kind == BOT_GOAL_NONE || now >= b->next_goal_at) {
        bot_choose_goal(id, b, at);
        b->want_plan = 1;
        b->next_goal_at = now + 20.0;
    }
    // Carrying the intel, or the objective moved (a carrier, a dropped intel): head there.
    if (game_state.gamemode == PROTOCOL_GAMEMODE_CTF && b->goal_kind == BOT_GOAL_OBJECTIVE && p->intel >= 0) {
        float base[3];
        bot_base_point(p->team, base);
        if (hypotf(base[0] - b->goal[0], base[1] - b->goal[1]) > 1.0f) {
            bot_choose_goal(id, b, at);
            b->want_plan = 1;
        }
    }
    if (b->want_plan && now >= b->next_plan_at && bot_plans_left > 0)
        bot_plan(id, b, at, now);

    if (now >= b->next_look_at) {
        b->next_look_at = now + 0.25;
        bot_look_for_target(id, b, now);
    }
    if (b->target >= 0 && !game_players[b->target].alive)
        b->target = -1;
    int fighting = b->target >= 0 && bot_fight(id, b, skill, now, out);
    if (!fighting) {
        if (b->grenade_phase != BOT_GRENADE_IDLE)
            bot_grenade_step(id, b, 20.0f, now, out);
        bot_set_buttons(id, b, 0, now, out);
        if (b->ammo < game_rules_gun(p->weapon).magazine && p->reserve > 0 &&
            now >= b->reloading_until)
            bot_reload(id, b, now, out);
    }

    uint8_t extra = 0;
    b->digging = 0;
    float move_yaw = bot_walk(id, b, at, fighting, now, &extra, out);
    if (fighting) {
        // Close in on a near enemy, for the spade.
        float there[3];
        game_body_position(&game_players[b->target], there);
        if (hypotf(there[0] - at[0], there[1] - at[1]) < 6.0f && fabsf(there[2] - at[2]) < 2.0f)
            move_yaw = atan2f(there[1] - at[1], there[0] - at[0]);
    }
    if (!fighting) {
        if (!std::isnan(move_yaw))
            bot_turn(b, move_yaw, 0.0f, skill);
        if (p->tool != TOOL_GUN && now >= b->dig_done_at && b->grenade_phase == BOT_GRENADE_IDLE)
            bot_set_tool(id, b, TOOL_GUN, now, out);
    }
    bot_unstick(id, b, at, fighting, &move_yaw, now, &extra, out);
    // A jump is a short press from the ground, not a held key.
    if (extra & INPUT_JUMP) {
        if (p->body.airborne || now < b->next_jump_at || at[2] < 0.0f)
            extra &= static_cast<uint8_t>(~INPUT_JUMP);
        else
            b->next_jump_at = now + 0.6;
    }
    uint8_t keys = std::isnan(move_yaw) ? 0 : bot_move_keys(b->yaw, move_yaw);
    bot_send_orientation(id, b, now, out);
    bot_set_keys(id, b, keys | extra, now, out);
    if (now >= b->next_position_at) {
        b->next_position_at = now + 1.0;
        bot_send(id, PACKET_POSITION_DATA, protocol_write_PacketPositionData, PacketPositionData{at[0], at[1], at[2]},
                 now, out);
    }
}

void bot_describe(int id, char* text, size_t size) {
    const Bot* b = &bots[id];
    const BotPath* path = &bot_paths[id];
    float at[3];
    game_body_position(&game_players[id], at);
    BotPathNode n = b->path_next < path->count ? path->nodes[b->path_next] : BotPathNode{-1, -1, -1, 0};
    snprintf(text, size,
             "bot #%d at (%.1f, %.1f, %.1f) goal %d (%.1f, %.1f, %.1f) reach %d failures %d path %d/%d keys %02x "
             "tool %d target %d next (%d, %d, %d) step %d blocks %d, progress at %.1f",
             id, at[0], at[1], at[2], b->goal_kind, b->goal[0], b->goal[1], b->goal[2], b->goal_reach,
             b->goal_failures, b->path_next, path->count, b->keys, game_players[id].tool, b->target, n.x, n.y, n.z, n.step,
             game_players[id].blocks, b->progress_at);
}

// A new map (another one, or the round's fresh copy) makes every path and goal void at once,
// before any bot walks another step, also for the bots waiting for a round to begin.
static void bot_forget_old_maps() {
    for (int id = 0; id < PROTOCOL_MAX_PLAYERS; id++) {
        Bot* b = &bots[id];
        if (!b->active || b->map_loads == world_map_loads())
            continue;
        b->map_loads = world_map_loads();
        bot_paths[id].count = 0;
        b->path_next = 1;
        b->want_plan = 1;
        b->goal_kind = BOT_GOAL_NONE;
    }
}

int bot_path_of(int id, const BotPath** path) {
    *path = &bot_paths[id];
    return bots[id].planned_loads;
}

void bot_update(double now, GameOutbox* out) {
    if (bot_settings.count <= 0 && !bot_count())
        return;
    if (bot_next_tick < 0.0 || now - bot_next_tick > 1.0)
        bot_next_tick = now;
    while (now >= bot_next_tick) {
        double t = bot_next_tick;
        bot_next_tick += BOT_TICK;
        bot_path_attach();
        bot_forget_old_maps();
        bot_keep_number(t, out);
        if (rules_round_over_at)
            continue;
        bot_plans_left = BOT_PLANS_PER_TICK;
        for (int id = 0; id < PROTOCOL_MAX_PLAYERS; id++)
            if (bots[id].active && game_players[id].connected)
                bot_think(id, &bots[id], t, out);
    }
}
