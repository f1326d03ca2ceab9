#include "weapon.h"

#include <algorithm>
#include <cmath>

#include "camera.h"
#include "chat.h"
#include "local.h"
#include "map.h"
#include "map_damage.h"
#include "network.h"
#include "particle.h"
#include "player.h"
#include "player_draw.h"
#include "protocol.h"
#include "rand15.h"
#include "sound.h"
#include "tracer.h"
#include "window.h"

const float weapon_kick[WEAPON_COUNT] = {0.3f, 0.125f, 0.75f};
const float weapon_recoil_vertical[WEAPON_COUNT] = {0.05f, 0.0125f, 0.1f};
const float weapon_recoil_horizontal[WEAPON_COUNT] = {0.0001f, 0.00005f, 0.0002f};

int weapon_reloading = 0;
float weapon_reload_start = 0.0f;
float weapon_last_shot = 0.0f;

static sound_record* const weapon_shot_sound[WEAPON_COUNT] = {&sound_semishoot, &sound_smgshoot,
                                                             &sound_shotgunshoot};
static sound_record* const weapon_reload_sound[WEAPON_COUNT] = {&sound_semireload, &sound_smgreload,
                                                               &sound_shotgunreload};

static const float WEAPON_READY_TIME = 0.5f;  // after lowering the gun or drawing a tool
static const uint32_t BLOOD_COLOR = 255;  // red

// A weapon byte as an index into the tables: anything outside them counts as the rifle.
static int weapon_index(int weapon) {
    return game_rules_gun_valid(weapon) ? weapon : static_cast<int>(WEAPON_RIFLE);
}

int weapon_local() {
    return weapon_index(player_table[local_player_id].weapon);
}

void weapon_reset() {
    int w = weapon_local();
    local_ammo = static_cast<uint8_t>(game_rules_guns[w].magazine);
    local_reserve = static_cast<uint8_t>(game_rules_guns[w].reserve);
    weapon_reloading = 0;
}

int weapon_reload_amount() {
    return game_rules_reload_amount(weapon_local(), local_ammo, local_reserve);
}

// ---------------------------------------------------------------- sends and effects

static void weapon_send_block_action(int action, int x, int y, int z) {
    const int cell[3] = {x, y, z};
    int32_t wire[3];
    protocol_block_to_wire(cell, wire);
    network_send_record(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction,
                        PacketBlockAction{local_player_id, static_cast<uint8_t>(action), wire[0], wire[1], wire[2]});
}

static void weapon_send_hit(int victim, int part) {
    network_send_record(PACKET_HIT, protocol_write_PacketHit,
                        PacketHit{static_cast<uint8_t>(victim), static_cast<uint8_t>(part)});
}

static void weapon_send_reload() {
    network_send_record(PACKET_WEAPON_RELOAD, protocol_write_PacketWeaponReload,
                        PacketWeaponReload{local_player_id, local_ammo, local_reserve});
}

// Chips of a hit block, out of the free cell in front of it.
static void weapon_block_chips(const HitResult* hit) {
    uint32_t color = map_get(static_cast<int>(hit->x), static_cast<int>(hit->y), static_cast<int>(hit->z));
    particle_spawn(color, hit->prev_x + 0.5f, hit->prev_y + 0.5f, hit->prev_z + 0.5f, 2.5f, 1.0f, 4, 0.1f, 0.25f);
}

// How far above the victim's draw position the blood of a body part appears.
static float weapon_part_offset(int part) {
    switch (part) {
    case PART_HEAD:
        return 1.0f;
    case PART_ARMS:
        return 0.25f;
    case PART_LEGS:
        return -1.0f;
    default:
        return 0.0f;
    }
}

static void weapon_blood(int victim, int part) {
    const PlayerRecord* v = &player_table[victim];
    particle_spawn(BLOOD_COLOR, v->draw_pos[0], v->draw_pos[1] + weapon_part_offset(part), v->draw_pos[2], 3.5f,
                   1.0f, 8, 0.1f, 0.4f);
}

static void weapon_world_sound(const sound_record* sound, const float pos[3], int player) {
    sound_create(nullptr, SOUND_WORLD, sound, pos[0], pos[1], pos[2])->player = player;
}

// The sound at the victim, its blood; the part hit.
static int weapon_player_hit_effects(const HitResult* hit) {
    int part = hit_part_from_bits(hit->parts);
    if (part < 0)
        part = PART_TORSO;
    const PlayerRecord* v = &player_table[hit->player_id];
    weapon_world_sound(part == PART_HEAD ? &sound_whack : &sound_hitplayer, v->pos, hit->player_id);
    weapon_blood(hit->player_id, part);
    return part;
}

// ---------------------------------------------------------------- destroys waiting for their echo

struct WeaponDestroySent {
    int x, y, z;
    float time;
    bool used;
};

static const int WEAPON_DESTROYS_SENT = 32;
static WeaponDestroySent weapon_destroys_sent[WEAPON_DESTROYS_SENT];

bool weapon_destroy_allowed(int x, int y, int z, float now) {
    WeaponDestroySent* oldest = &weapon_destroys_sent[0];
    for (WeaponDestroySent& d : weapon_destroys_sent) {
        bool waiting = d.used && now - d.time >= 0.0f && now - d.time < WEAPON_DESTROY_WAIT;
        if (waiting && d.x == x && d.y == y && d.z == z)
            return false;
        if (!waiting)
            d.used = false;
        if (!d.used || (oldest->used && d.time < oldest->time))
            oldest = &d;
    }
    *oldest = {x, y, z, now, true};
    return true;
}

void weapon_destroy_forget() {
    for (WeaponDestroySent& d : weapon_destroys_sent)
        d.used = false;
}

enum {
    WEAPON_BLOCK_DAMAGED = 0,  // still standing
    WEAPON_BLOCK_DESTROYED = 1,  // its destroy was sent now
    WEAPON_BLOCK_WAITING = 2,  // its destroy was sent before and awaits the server
};

// Damages a block the local player hit; at 100 sends its destroy unless one is on its way.
static int weapon_damage_block(const HitResult* hit, int damage, float now) {
    int x = static_cast<int>(hit->x), y = static_cast<int>(hit->y), z = static_cast<int>(hit->z);
    if (map_damage_at(x, y, z, damage, now) < 100)
        return WEAPON_BLOCK_DAMAGED;
    if (!weapon_destroy_allowed(x, y, z, now))
        return WEAPON_BLOCK_WAITING;
    weapon_send_block_action(PROTOCOL_BLOCK_DESTROY, x, y, z);
    return WEAPON_BLOCK_DESTROYED;
}

// ---------------------------------------------------------------- reload and the fire gate

static bool weapon_gun_in_first_person() {
    return camera_mode == CAMERA_FIRST_PERSON && player_table[local_player_id].held_tool == TOOL_GUN;
}

void weapon_reload() {
    if (local_reserve == 0 || weapon_reloading || weapon_reload_amount() < 1)
        return;
    int w = weapon_local();
    weapon_reload_start = window_clock();
    weapon_reloading = 1;
    sound_create(nullptr, SOUND_LOCAL, weapon_reload_sound[w], 0, 0, 0);
    weapon_send_reload();
}

void weapon_reload_interrupt() {
    if (!weapon_reloading || !game_rules_guns[weapon_local()].reload_by_shell)
        return;
    weapon_reloading = 0;
    PlayerRecord* p = &player_table[local_player_id];
    p->raising = 0;
    p->item_use_time = 0.0f;
    p->lower_time = 0.0f;
}

void weapon_reload_key() {
    if (weapon_gun_in_first_person())
        weapon_reload();
}

void weapon_primary_press() {
    if (!weapon_gun_in_first_person())
        return;
    weapon_reload_interrupt();
    const PlayerRecord* p = &player_table[local_player_id];
    if (local_ammo == 0 && window_clock() - p->item_use_time >= WEAPON_READY_TIME) {
        sound_create(nullptr, SOUND_LOCAL, &sound_empty, 0, 0, 0)->player = local_player_id;
        hud_flash_message("RELOAD", 0.4f);
    }
}

void weapon_aim_press() {
    PlayerRecord* p = &player_table[local_player_id];
    if (p->held_tool != TOOL_GUN)
        return;
    if (p->raising)
        p->input_buttons &= ~BUTTON_SECONDARY;
    else
        p->input_buttons ^= BUTTON_SECONDARY;
}

// One shell per reload time: never one the reserve does not have, never past a full magazine.
static void weapon_reload_shell(const GunRules& gun, float now) {
    if (now - weapon_reload_start < gun.reload_time)
        return;
    int magazine = gun.magazine;
    if (local_reserve > 0 && local_ammo < magazine) {
        local_reserve--;
        local_ammo++;
    }
    if (local_ammo >= magazine || local_reserve == 0) {
        weapon_reloading = 0;
        sound_create(nullptr, SOUND_LOCAL, &sound_cock, 0, 0, 0);
    } else {
        weapon_reload_start = now;
        sound_create(nullptr, SOUND_LOCAL, &sound_shotgunreload, 0, 0, 0);
    }
}

static void weapon_reload_magazine(const GunRules& gun, float now) {
    if (now - weapon_reload_start < gun.reload_time)
        return;
    weapon_reloading = 0;
    int n = weapon_reload_amount();
    local_reserve = static_cast<uint8_t>(local_reserve - n);
    local_ammo = static_cast<uint8_t>(local_ammo + n);
}

void weapon_update() {
    float now = window_clock();
    PlayerRecord* p = &player_table[local_player_id];
    const GunRules& gun = game_rules_guns[weapon_local()];
    if (weapon_reloading) {
        if (gun.reload_by_shell)
            weapon_reload_shell(gun, now);
        else
            weapon_reload_magazine(gun, now);
        // The gun stays lowered while the reload runs.
        if (weapon_reloading && p->held_tool == TOOL_GUN) {
            p->lower_time = now;
            p->raise_time = now;
            p->raising = 1;
        }
        return;
    }
    if (hud_menu != MENU_NONE || now - p->lower_time < WEAPON_READY_TIME || !(p->input_buttons & BUTTON_PRIMARY) ||
        p->held_tool != TOOL_GUN || local_ammo == 0 || now - weapon_last_shot < gun.delay)
        return;
    weapon_fire();
    local_ammo--;
    weapon_last_shot = now;
}

float weapon_view_kick(float now) {
    int w = weapon_local();
    float delay = game_rules_guns[w].delay, elapsed = now - weapon_last_shot;
    if (local_ammo == 0 || !(elapsed >= 0.0f) || elapsed >= delay)
        return 0.0f;
    return weapon_kick[w] * -((delay - elapsed) / delay);
}

// ---------------------------------------------------------------- shots

void weapon_apply_spread(const PlayerRecord* p, float d[3]) {
    int w = weapon_index(p->weapon);
    float a = (p->input_buttons & BUTTON_SECONDARY) ? 0.5f : 1.0f;
    float k = (p->input_keys & INPUT_CROUCH) && w != WEAPON_SHOTGUN ? 0.5f : 1.0f;
    for (int i = 0; i < 3; i++) {
        int r1 = rand15_next();
        int r2 = rand15_next();
        d[i] += static_cast<float>(r1 - r2) / 16383.0f * game_rules_guns[w].spread * a * k;
    }
}

void tracer_velocity(float d[3], const PlayerRecord* shooter) {
    for (int i = 0; i < 3; i++)
        d[i] = d[i] * 8.0f + shooter->velocity[i];
}

static void weapon_eye(const PlayerRecord* p, float eye[3]) {
    eye[0] = p->draw_pos[0];
    eye[1] = p->draw_pos[1] + player_eye_height(p);
    eye[2] = p->draw_pos[2];
}

static void weapon_spawn_tracer(int weapon, const PlayerRecord* p, const float eye[3], float d[3]) {
    tracer_velocity(d, p);
    tracer_spawn(weapon, eye[0], eye[1], eye[2], d[0], d[1], d[2]);
}

void weapon_recoil(int weapon, int64_t ms, float orientation_y, bool moving, bool aiming, bool airborne,
                   bool crouching, float* yaw, float* pitch) {
    int w = weapon_index(weapon);
    float v = weapon_recoil_vertical[w];
    int64_t t = ((ms % 512) + 512) % 512;
    float h = (static_cast<float>(t) - 255.5f) * weapon_recoil_horizontal[w];
    if (((ms % 1024) + 1024) % 1024 < 512)
        h = -h;
    float factor = 1.0f;
    if (moving && !aiming)
        factor *= 2.0f;
    if (airborne)
        factor *= 2.0f;
    else if (crouching)
        factor *= 0.5f;
    float oy2 = orientation_y * orientation_y;
    *yaw = sqrtf(std::max(0.0f, 1.0f - oy2 * oy2)) * h * factor;
    *pitch = v * factor;
}

static void weapon_apply_recoil(const PlayerRecord* p, int w, float now) {
    float yaw, pitch;
    const int moving = INPUT_FORWARD | INPUT_BACKWARD | INPUT_LEFT | INPUT_RIGHT;
    weapon_recoil(w, static_cast<int64_t>(static_cast<double>(now) * 1000.0), p->orientation[1],
                  (p->input_keys & moving) != 0, (p->input_buttons & BUTTON_SECONDARY) != 0, p->airborne != 0,
                  (p->input_keys & INPUT_CROUCH) != 0, &yaw, &pitch);
    camera_yaw += yaw;
    camera_pitch -= pitch;
    camera_clamp_angles();
}

void weapon_fire() {
    float now = window_clock();
    PlayerRecord* p = &player_table[local_player_id];
    int w = weapon_local();
    float eye[3];
    weapon_eye(p, eye);
    const GunRules& gun = game_rules_guns[w];
    for (int pellet = 0; pellet < gun.pellets; pellet++) {
        float d[3] = {p->orientation[0], p->orientation[1], p->orientation[2]};
        weapon_apply_spread(p, d);
        HitResult hit;
        hit_test_ray_all(&hit, local_player_id, eye[0], eye[1], eye[2], d[0], d[1], d[2], GAME_RULES_GUN_REACH);
        local_send_buttons();
        local_send_orientation();
        if (hit.type == HIT_BLOCK) {
            if (weapon_damage_block(&hit, gun.block_damage, now) == WEAPON_BLOCK_DAMAGED)
                weapon_block_chips(&hit);
        } else if (hit.type == HIT_PLAYER) {
            weapon_send_hit(hit.player_id, weapon_player_hit_effects(&hit));
        }
        weapon_spawn_tracer(w, p, eye, d);
    }
    weapon_apply_recoil(p, w, now);
    sound_create(nullptr, SOUND_LOCAL, weapon_shot_sound[w], 0, 0, 0);
    player_casing(p, local_player_id);
    particle_spawn_casing(p->weapon, p->casing_pos, p->casing_dir, p->orientation);
}

void remote_fire_update(PlayerRecord* p, int id) {
    float now = window_clock();
    int w = p->weapon;
    if (!game_rules_gun_valid(w) || !p->alive || p->held_tool != TOOL_GUN || !(p->input_buttons & BUTTON_PRIMARY) ||
        !(now - p->fire_time > game_rules_guns[w].delay) || p->ammo <= 0)
        return;
    p->ammo--;
    weapon_world_sound(weapon_shot_sound[w], p->pos, id);
    float d[3] = {p->orientation[0], p->orientation[1], p->orientation[2]};
    weapon_apply_spread(p, d);
    float eye[3];
    weapon_eye(p, eye);
    HitResult hit;
    hit_test_ray_all(&hit, id, eye[0], eye[1], eye[2], d[0], d[1], d[2], GAME_RULES_GUN_REACH);
    weapon_spawn_tracer(w, p, eye, d);
    player_casing(p, id);
    particle_spawn_casing(p->weapon, p->casing_pos, p->casing_dir, p->orientation);
    if (hit.type == HIT_BLOCK)
        weapon_block_chips(&hit);
    else if (hit.type == HIT_PLAYER)
        weapon_player_hit_effects(&hit);
    p->fire_time = now;
}

// ---------------------------------------------------------------- spade

static void spade_block_sound(const HitResult* hit) {
    sound_create(nullptr, SOUND_WORLD, &sound_hitground, hit->x + 0.5f, hit->y + 0.5f, hit->z + 0.5f);
}

static void spade_swing(PlayerRecord* p, int id, float now) {
    bool local = id == local_player_id;
    HitResult hit;
    hit_test_from_player(&hit, id, GAME_RULES_SPADE_REACH);
    if (hit.type == HIT_BLOCK) {
        spade_block_sound(&hit);
        int result = local ? weapon_damage_block(&hit, GAME_RULES_SPADE_BLOCK_DAMAGE, now) : WEAPON_BLOCK_DAMAGED;
        if (result == WEAPON_BLOCK_DESTROYED)
            local_blocks = std::min(local_blocks + 1, GAME_RULES_FULL_BLOCKS);
        else if (result == WEAPON_BLOCK_DAMAGED)
            weapon_block_chips(&hit);
    } else if (hit.type == HIT_PLAYER) {
        weapon_world_sound(&sound_whack, p->pos, id);
        int part = hit_part_from_bits(hit.parts);
        weapon_blood(hit.player_id, part < 0 ? PART_TORSO : part);
        if (local)
            weapon_send_hit(hit.player_id, PART_MELEE);
    } else {
        weapon_world_sound(&sound_woosh, p->pos, id);
    }
    p->spade_action = 1;
    p->spade_pending = 1;
    p->spade_time = now;
}

// A dig resolves one second after it started, then repeats every second while held.
static void spade_dig(PlayerRecord* p, int id, float now) {
    if (p->spade_pending) {
        HitResult hit;
        hit_test_from_player(&hit, id, GAME_RULES_SPADE_REACH);
        if (hit.type == HIT_BLOCK) {
            spade_block_sound(&hit);
            if (id == local_player_id)
                weapon_send_block_action(PROTOCOL_BLOCK_DESTROY_COLUMN, static_cast<int>(hit.x),
                                         static_cast<int>(hit.y), static_cast<int>(hit.z));
        } else {
            weapon_world_sound(&sound_woosh, p->pos, id);
        }
    }
    p->spade_action = 2;
    p->spade_pending = 1;
    p->spade_time = now;
}

void spade_update(PlayerRecord* p, int id) {
    float now = window_clock();
    bool primary = p->input_buttons & BUTTON_PRIMARY, secondary = p->input_buttons & BUTTON_SECONDARY;
    if (!primary && !secondary) {
        p->spade_pending = 0;
        if (p->spade_action == 1)
            p->spade_action = 0;
        else if (p->spade_action == 2)
            p->spade_time = 0.0f;
        return;
    }
    if (!p->alive || p->held_tool != TOOL_SPADE || now - p->item_use_time < WEAPON_READY_TIME)
        return;
    if (primary && now - p->spade_time > GAME_RULES_SPADE_SWING_TIME)
        spade_swing(p, id, now);
    if (secondary && now - p->spade_time > GAME_RULES_SPADE_DIG_TIME)
        spade_dig(p, id, now);
}

// ---------------------------------------------------------------- the frame and a new map

void weapon_tick(float) {
    for (int id = 0; id < PLAYERS_MAX; id++) {
        PlayerRecord* p = &player_table[id];
        if (!p->connected)
            continue;
        spade_update(p, id);
        if (id != local_player_id && p->team != TEAM_SPECTATOR)
            remote_fire_update(p, id);
    }
}

void weapon_map_start() {
    weapon_reloading = 0;
    weapon_last_shot = 0.0f;
    weapon_destroy_forget();
    for (PlayerRecord& p : player_table) {
        p.fire_time = 0.0f;
        p.spade_time = 0.0f;
        p.spade_pending = 0;
        p.spade_action = 0;
    }
}
