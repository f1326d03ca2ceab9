#include "player.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "camera.h"
#include "config.h"
#include "font.h"
#include "gamestate.h"
#include "gl.h"
#include "hud.h"
#include "hud_ingame.h"
#include "local.h"
#include "main.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "sound.h"
#include "weapon.h"
#include "window.h"

PlayerRecord player_table[PLAYERS_MAX];

// Items rise into view for this long after a tool change, a placement or a throw.
static const float PLAYER_ITEM_RISE = 0.5f;
// The largest leg swing, in units of 45 degrees, whatever velocity a record holds.
static const float PLAYER_SWING_MAX = 2.0f;

void player_reset(PlayerRecord* p) {
    p->velocity[0] = p->velocity[1] = p->velocity[2] = 0.0f;
    p->alive = 0;
    p->connected = 0;
    p->held_tool = TOOL_GUN;
    p->block_color[0] = p->block_color[1] = p->block_color[2] = 111;
    p->jump_request = 0;
    p->airborne = 0;
    p->wading = 0;
    p->input_keys = 0;
    p->input_buttons = 0;
    // No step-up yet: without this, a player drawn in the clock's first quarter second would
    // be smoothed toward a climb that never happened.
    p->climb_time = -PLAYER_CLIMB_SMOOTHING;
}

void player_reset_all() {
    for (PlayerRecord& p : player_table) {
        player_reset(&p);
        p.score = 0;
    }
}

bool player_can_follow(const PlayerRecord* p) {
    uint8_t local_team = player_table[local_player_id].team;
    return p->connected &&
           (local_team == p->team || (local_team == TEAM_SPECTATOR && p->team != TEAM_SPECTATOR));
}

float player_eye_height(const PlayerRecord* p) {
    return (p->input_keys & INPUT_CROUCH) ? 1.05f : 1.1f;
}

float player_death_lift(const PlayerRecord* p) {
    return p->alive ? 0.0f : 1.0f;
}

// ---------------------------------------------------------------- movement

static int player_hit_hook(int player_id, const Ray* ray);

// Where a sound that follows the player is: its position while it is connected.
static int player_sound_follow(int player_id, float pos[3], float velocity[3]) {
    if (player_id < 0 || player_id >= PLAYERS_MAX || !player_table[player_id].connected)
        return 0;
    const PlayerRecord& p = player_table[player_id];
    for (int i = 0; i < 3; i++) {
        pos[i] = p.pos[i];
        velocity[i] = p.velocity[i];
    }
    return 1;
}

void player_init() {
    player_reset_all();
    camera_player_hit_hook = player_hit_hook;
    sound_follow_hook = player_sound_follow;
}

static bool player_is_local_view(int player_id) {
    return player_id == local_player_id && camera_mode == CAMERA_FIRST_PERSON;
}

// The same for a record, which may be a scratch one outside the table (the team menu's figures).
static bool player_record_is_local_view(const PlayerRecord* p) {
    return p == &player_table[local_player_id] && camera_mode == CAMERA_FIRST_PERSON;
}

static void player_sound(const sound_record* sound, const PlayerRecord* p, int player_id, bool attach) {
    sound_channel* channel;
    if (player_is_local_view(player_id))
        channel = sound_create(nullptr, SOUND_LOCAL, sound, 0.0f, 0.0f, 0.0f);
    else
        channel = sound_create(nullptr, SOUND_WORLD, sound, p->pos[0], p->pos[1], p->pos[2]);
    if (attach && channel)
        channel->player = player_id;
}

int player_event_sounds(const PlayerPhysicsEvents& e, const sound_record* out[3]) {
    static const sound_record* const footsteps[4] = {&sound_footstep1, &sound_footstep2, &sound_footstep3,
                                                     &sound_footstep4};
    static const sound_record* const wades[4] = {&sound_wade1, &sound_wade2, &sound_wade3, &sound_wade4};
    int n = 0;
    if (e.events & PLAYER_EVENT_JUMP)
        out[n++] = (e.wading & PLAYER_EVENT_JUMP) ? &sound_waterjump : &sound_jump;
    if (e.events & PLAYER_EVENT_FALL_HURT)
        out[n++] = &sound_fallhurt;
    else if (e.events & PLAYER_EVENT_LAND)
        out[n++] = (e.wading & PLAYER_EVENT_LAND) ? &sound_waterland : &sound_land;
    if (e.events & PLAYER_EVENT_FOOTSTEP)
        out[n++] = ((e.wading & PLAYER_EVENT_FOOTSTEP) ? wades : footsteps)[rand() % 4];
    return n;
}

void player_move(PlayerRecord* p, float dt, int player_id) {
    if (!p->connected)
        return;
    PlayerPhysicsEvents events;
    player_physics_step(p, dt, window_get_time(), &events);
    const sound_record* sounds[3];
    int count = player_event_sounds(events, sounds);
    // Footsteps (always the last) follow the player.
    for (int i = 0; i < count; i++)
        player_sound(sounds[i], p, player_id, i == count - 1 && (events.events & PLAYER_EVENT_FOOTSTEP));
    if (player_id == local_player_id && p->team != TEAM_SPECTATOR)
        camera_eye_height = p->draw_pos[1];
}

bool player_try_uncrouch(PlayerRecord* p) {
    int result = player_physics_uncrouch(p);
    if (result == PLAYER_UNCROUCH_RAISED && p == &player_table[local_player_id])
        camera_eye_height += 0.9f;
    return result != PLAYER_UNCROUCH_FAILED;
}






void player_smooth_toward(float smooth[3], const float target[3], float dt) {
    float n = dt * 60.0f;
    float keep = powf(0.7f, n), take = powf(0.3f, n);
    for (int i = 0; i < 3; i++)
        smooth[i] = smooth[i] * keep + target[i] * take;
}

// ---------------------------------------------------------------- drawing

// dir normalised, or false when it has no usable length.
static bool player_normalise(const float in[3], float out[3]) {
    float len = sqrtf(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
    if (!(len > 1e-6f) || !std::isfinite(len))
        return false;
    for (int i = 0; i < 3; i++)
        out[i] = in[i] / len;
    return true;
}

// The directions a body is drawn with: F, the smoothed look normalised, and H, its horizontal
// part over the full length. A smoothed look that has no length falls back to the orientation,
// then to +x.
struct PlayerFacing {
    float full[3];
    float horizontal[3];
};

static PlayerFacing player_facing(const PlayerRecord* p) {
    PlayerFacing f;
    if (!player_normalise(p->smooth_orientation, f.full) && !player_normalise(p->orientation, f.full)) {
        f.full[0] = 1.0f;
        f.full[1] = f.full[2] = 0.0f;
    }
    f.horizontal[0] = f.full[0];
    f.horizontal[1] = 0.0f;
    f.horizontal[2] = f.full[2];
    // Looking straight up or down leaves no heading: keep one so that the body stays upright.
    if (fabsf(f.horizontal[0]) + fabsf(f.horizontal[2]) < 1e-6f)
        f.horizontal[0] = 1e-6f;
    return f;
}

static void player_triangle(float f, float* w) {
    *w = f < 0.5f ? 4.0f * f - 1.0f : 3.0f - 4.0f * f;
}

static float player_frac(float v) {
    return v - floorf(v);
}

void player_spade_angles(const PlayerRecord* p, float* pitch, float* yaw) {
    *pitch = *yaw = 0.0f;
    float e = window_get_time() - p->spade_time;
    bool active = (p->spade_action == 1 && e <= 0.2f) || (p->spade_action == 2 && e <= 1.0f);
    if (!active || e < 0.0f)
        return;
    if (!player_record_is_local_view(p)) {
        float rate = (p->input_buttons & BUTTON_PRIMARY) ? 2.5f : ((p->input_buttons & BUTTON_SECONDARY) ? 0.5f : 0.0f);
        float w;
        player_triangle(player_frac(e * rate), &w);
        *pitch = (w + 1.0f) * 0.5f * 60.0f;
        return;
    }
    if (p->spade_action == 1) {
        *pitch = (1.0f - player_frac(5.0f * e)) * 90.0f;
    } else if (e <= 0.4f) {
        *pitch = 60.0f - (1.0f - player_frac(2.5f * e)) * 60.0f;
        *yaw = -e / 0.4f * 22.5f;
    } else if (e <= 0.7f) {
        *pitch = 60.0f;
        *yaw = -22.5f;
    } else {
        *pitch = (1.0f - player_frac((e - 0.7f) / 0.3f)) * 60.0f;
        *yaw = (e - 0.7f) / 0.4f * 22.5f - 22.5f;
    }
}

void player_view_offsets(const PlayerRecord* p, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    float now = window_get_time();
    if (!player_record_is_local_view(p) || now - p->item_use_time < PLAYER_ITEM_RISE)
        return;
    if (p->held_tool == TOOL_GUN) {
        out[2] = weapon_view_kick(now);
    } else if (p->held_tool == TOOL_SPADE && p->spade_action == 2) {
        float e = now - p->spade_time;
        if (e > 0.4f && e <= 0.7f)
            out[2] = (e - 0.4f) / 0.3f * 0.8f;
        else if (e > 0.7f && e <= 1.0f)
            out[2] = (0.3f - (e - 0.7f)) / 0.3f * 0.8f;
    } else if (p->held_tool == TOOL_GRENADE && (p->input_buttons & BUTTON_PRIMARY)) {
        float g = (now - p->grenade_pin_time) * 1.3f;
        out[1] = g;
        out[0] = -g;
    }
}

// Draws the model with the current model matrix, and tests it against the ray.
static int player_part(kv6_model* model, int team, const Ray* ray, int draw, int bit) {
    if (draw) {
        matrix_send_modelview();
        kv6_render(model, team);
    }
    return ray && kv6_hits_ray(model, ray) ? bit : 0;
}

static void player_begin(const float at[3], const float facing[3]) {
    matrix_stack_push();
    matrix_translate_by(at[0], at[1], at[2]);
    matrix_face_direction(facing[0], facing[1], facing[2]);
    matrix_rotate_axis(90.0f, 0.0f, 1.0f, 0.0f);
}

static void player_name_tag(const PlayerRecord* p) {
    const gamestate_team& team = p->team == TEAM_1 ? gamestate.team_1 : gamestate.team_2;
    float dx = p->pos[0] - camera_pos[0], dz = p->pos[2] - camera_pos[2];
    float t = fminf(fmaxf(sqrtf(dx * dx + dz * dz) / settings.render_distance, 0.0f), 1.0f);
    glColor3f(team.red / 255.0f * (1.0f - t) + fog_color[0] * t, team.green / 255.0f * (1.0f - t) + fog_color[1] * t,
              team.blue / 255.0f * (1.0f - t) + fog_color[2] * t);
    matrix_stack_push();
    matrix_translate_by(p->pos[0], p->draw_pos[1] + player_eye_height(p) + 1.25f, p->pos[2]);
    matrix_rotate_axis(camera_yaw / 3.1415f * 180.0f + 180.0f, 0.0f, 1.0f, 0.0f);
    matrix_rotate_axis(camera_pitch / -3.1415f * 180.0f + 90.0f, 1.0f, 0.0f, 0.0f);
    matrix_scale_all(0.010869565f);
    matrix_send_modelview();
    bool fogged = fog_active;
    if (fogged)
        fog_disable();
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    font_select(FONT_FIXEDSYS);
    font_render_centered(0.0f, 0.0f, 64.0f, p->name);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor3f(1.0f, 1.0f, 1.0f);
    matrix_stack_pop();
    // The fog planes are taken relative to the modelview: give them under the caller's one.
    matrix_send_modelview();
    if (fogged)
        fog_enable();
}

static void player_dead_body(const PlayerRecord* p, const PlayerFacing& f) {
    const float at[3] = {p->pos[0], p->pos[1] + 0.25f, p->pos[2]};
    player_begin(at, f.horizontal);
    matrix_send_modelview();
    kv6_render(&model_playerdead, p->team);
    matrix_stack_pop();
}

// The team (0 or 1) whose intel this player carries, or -1.
static int player_carried_intel(int player_id) {
    if (gamestate.gamemode != GAMEMODE_CTF)
        return -1;
    if ((gamestate.ctf.intels & 1) && gamestate.ctf.team_1_intel_location[0] == player_id)
        return 0;
    if ((gamestate.ctf.intels & 2) && gamestate.ctf.team_2_intel_location[0] == player_id)
        return 1;
    return -1;
}

// The carried intel centred on the back of the torso, at the torso's scale.
static void player_intel_on_back(const kv6_model* torso, bool crouch, int team) {
    const kv6_model* intel = &model_intel;
    float ts = torso->scale;
    matrix_translate_by(0.0f, (torso->zsiz * 0.5f - torso->zpiv) * ts, -torso->ypiv * ts - intel->ysiz * 0.5f * ts);
    if (crouch)
        matrix_rotate_axis(-45.0f, 1.0f, 0.0f, 0.0f);
    matrix_scale_all(intel->scale > 0.0f ? ts / intel->scale : 1.0f);
    float is = intel->scale;
    matrix_translate_by(-(intel->xsiz * 0.5f - intel->xpiv) * is, -(intel->zsiz * 0.5f - intel->zpiv) * is,
                        -(intel->ysiz * 0.5f - intel->ypiv) * is);
    matrix_send_modelview();
    kv6_render(&model_intel, team);
}

// Forward and side swing of the legs from the horizontal velocity against the heading (the
// side part as the perpendicular component, so a heading along z stays bounded).
static void player_leg_swing(const PlayerRecord* p, float* forward, float* side) {
    *forward = *side = 0.0f;
    float ox = p->orientation[0], oz = p->orientation[2];
    float len = sqrtf(ox * ox + oz * oz);
    if (!(len > 1e-6f) || !std::isfinite(len))
        return;
    ox /= len;
    oz /= len;
    float vx = p->velocity[0], vz = p->velocity[2];
    if (!std::isfinite(vx) || !std::isfinite(vz))
        return;
    *forward = fminf(fmaxf(4.0f * (ox * vx + oz * vz), -PLAYER_SWING_MAX), PLAYER_SWING_MAX);
    *side = fminf(fmaxf(4.0f * (ox * vz - oz * vx), -PLAYER_SWING_MAX), PLAYER_SWING_MAX);
}

static kv6_model* player_gun_model(int weapon) {
    if (weapon == WEAPON_SMG)
        return &model_smg;
    if (weapon == WEAPON_SHOTGUN)
        return &model_shotgun;
    return &model_semi;
}

static void player_held_item(PlayerRecord* p, bool local_view, float now) {
    matrix_translate_by(-0.34f, 0.0f, 1.0f);
    if (local_view && p->held_tool == TOOL_SPADE && now - p->item_use_time >= PLAYER_ITEM_RISE) {
        float pitch, yaw;
        player_spade_angles(p, &pitch, &yaw);
        float d = (model_spade.zpiv - model_spade.zsiz) * 0.05f;
        matrix_translate_by(0.0f, d, 0.0f);
        matrix_rotate_axis(pitch, 1.0f, 0.0f, 0.0f);
        matrix_rotate_axis(yaw, 0.0f, 1.0f, 0.0f);
        matrix_translate_by(0.0f, -d, 0.0f);
    }
    matrix_send_modelview();
    switch (p->held_tool) {
        case TOOL_BLOCK:
            for (int i = 0; i < 3; i++)
                model_block.tint[i] = p->block_color[i] / 255.0f;
            kv6_render(&model_block, p->team);
            break;
        case TOOL_GUN:
            if (!(local_view && (p->input_buttons & BUTTON_SECONDARY)))
                kv6_render(player_gun_model(p->weapon), p->team);
            break;
        case TOOL_GRENADE:
            kv6_render(&model_grenade, p->team);
            break;
        default:
            kv6_render(&model_spade, p->team);
            break;
    }
    float at[4] = {0.1f, 0.0f, -0.3f, 1.0f}, behind[4] = {1.1f, 0.0f, -0.3f, 1.0f};
    matrix_project_point(at);
    matrix_project_point(behind);
    for (int i = 0; i < 3; i++) {
        p->casing_pos[i] = at[i];
        p->casing_dir[i] = at[i] - behind[i];
    }
}

// Height of the body above draw_pos (the head's and torso's origin).
static float player_lift(bool local, bool crouch) {
    return local ? (crouch ? 1.05f : 1.1f) : (crouch ? 0.8f : 0.85f);
}

void player_standing_feet(float* bottom, float* radius) {
    // The legs hang from under the torso, one each side; their lowest voxels lie zpiv below
    // their origin, their soles reach ypiv behind it and ysiz - ypiv ahead.
    const kv6_model* torso = &model_playertorso;
    const kv6_model* leg = &model_playerleg;
    *bottom = player_lift(false, false) - torso->zsiz * 0.1f - leg->zpiv * leg->scale;
    float side = (torso->xsiz - leg->xsiz) * 0.05f + leg->xsiz * 0.5f * leg->scale;
    float depth = fmaxf(leg->ypiv, leg->ysiz - leg->ypiv) * leg->scale;
    *radius = sqrtf(side * side + depth * depth);
}

int player_render(PlayerRecord* p, int player_id, const Ray* ray, int draw) {
    if (p->team == TEAM_SPECTATOR)
        return 0;
    const float now = window_get_time();
    const bool local_view = player_is_local_view(player_id);
    const bool crouch = (p->input_keys & INPUT_CROUCH) != 0;
    const PlayerFacing f = player_facing(p);
    if (draw && camera_mode == CAMERA_FREE)
        player_name_tag(p);
    if (!p->alive) {
        if (draw)
            player_dead_body(p, f);
        return 0;
    }

    float lift = player_lift(player_id == local_player_id, crouch);
    const float base[3] = {p->draw_pos[0], p->draw_pos[1] + lift, p->draw_pos[2]};
    kv6_model* torso = crouch ? &model_playertorsoc : &model_playertorso;
    kv6_model* leg = crouch ? &model_playerlegc : &model_playerleg;
    int bits = 0;
    if (!local_view) {
        float scale = sqrtf(p->orientation[0] * p->orientation[0] + p->orientation[1] * p->orientation[1] +
                            p->orientation[2] * p->orientation[2]);
        // The head grows with a longer look vector, within reason.
        scale = std::isfinite(scale) ? fminf(fmaxf(scale, 0.5f), 2.0f) : 1.0f;
        matrix_stack_push();
        matrix_translate_by(base[0], base[1], base[2]);
        matrix_scale_all(scale);
        matrix_face_direction(f.full[0], f.full[1], f.full[2]);
        matrix_rotate_axis(90.0f, 0.0f, 1.0f, 0.0f);
        bits |= player_part(&model_playerhead, p->team, ray, draw, HIT_BIT_HEAD);
        matrix_stack_pop();

        const float torso_at[3] = {base[0], base[1], base[2] - 0.01f};
        player_begin(torso_at, f.horizontal);
        bits |= player_part(torso, p->team, ray, draw, HIT_BIT_TORSO);
        int intel = player_carried_intel(player_id);
        if (draw && intel >= 0)
            player_intel_on_back(torso, crouch, intel);
        matrix_stack_pop();

        float period = (p->input_keys & INPUT_SPRINT) ? PLAYER_SPRINT_STEP_PERIOD : PLAYER_STEP_PERIOD;
        // A leg clock that stopped (no movement keys) holds the legs at the end of their swing.
        float k = fminf(fmaxf((now - p->leg_time) / period, 0.0f), 1.0f);
        float u = p->leg_phase ? 2.0f * k - 1.0f : -(2.0f * k - 1.0f);
        float forward, side;
        player_leg_swing(p, &forward, &side);
        for (int s : {1, -1}) {
            player_begin(base, f.horizontal);
            matrix_translate_by(s * (torso->xsiz - leg->xsiz) * 0.05f, -torso->zsiz * 0.1f * (crouch ? 0.6f : 1.0f),
                                crouch ? -torso->zsiz * 0.075f : 0.0f);
            matrix_rotate_axis(forward * u * 45.0f * s, 1.0f, 0.0f, 0.0f);
            matrix_rotate_axis(side * u * 45.0f * s, 0.0f, 0.0f, 1.0f);
            bits |= player_part(leg, p->team, ray, draw, HIT_BIT_LEGS);
            matrix_stack_pop();
        }
    }

    matrix_stack_push();
    matrix_translate_by(base[0], base[1], base[2]);
    if (!local_view)
        matrix_translate_by(0.0f, crouch ? -0.1f : -0.2f, 0.0f);
    matrix_face_direction(f.full[0], f.full[1], f.full[2]);
    matrix_rotate_axis(90.0f, 0.0f, 1.0f, 0.0f);
    const bool sprint_tilt = (p->input_keys & INPUT_SPRINT) && !crouch;
    if (local_view) {
        matrix_translate_by(0.0f, -0.2f, -0.2f);
        float offsets[3], w;
        player_view_offsets(p, offsets);
        player_triangle(player_frac(now), &w);
        float speed = sqrtf(p->velocity[0] * p->velocity[0] + p->velocity[2] * p->velocity[2]);
        matrix_translate_by(offsets[0], offsets[1], offsets[2] + 4.0f * speed * 0.1f * w);
        if (sprint_tilt)
            matrix_rotate_axis(45.0f, 1.0f, 0.0f, 0.0f);
        float since = now - p->item_use_time;
        if (since >= 0.0f && since < PLAYER_ITEM_RISE)
            matrix_rotate_axis(45.0f - since * 90.0f, 1.0f, 0.0f, 0.0f);
    } else {
        if (sprint_tilt)
            matrix_rotate_axis(45.0f, 1.0f, 0.0f, 0.0f);
        if (p->held_tool == TOOL_SPADE) {
            float pitch, yaw;
            player_spade_angles(p, &pitch, &yaw);
            matrix_rotate_axis(pitch, 1.0f, 0.0f, 0.0f);
            matrix_rotate_axis(yaw, 0.0f, 1.0f, 0.0f);
        }
        bits |= player_part(&model_playerarms, p->team, ray, draw, HIT_BIT_ARMS);
    }
    if (draw)
        player_held_item(p, local_view, now);
    matrix_stack_pop();
    return bits;
}

// The model test at the current placement, whatever matrix the caller had current.
static int player_hit_hook(int player_id, const Ray* ray) {
    if (player_id < 0 || player_id >= PLAYERS_MAX)
        return 0;
    float* previous = current_matrix;
    matrix_use(model_matrix);
    matrix_stack_push();
    matrix_set_identity();
    int bits = player_render(&player_table[player_id], player_id, ray, 0);
    matrix_stack_pop();
    matrix_use(previous);
    return bits;
}

void players_update_and_draw(float dt) {
    camera_looked_at_part = -1;
    camera_looked_at_distance = 1024.0f;
    Ray ray;
    camera_direction(ray.direction);
    for (int i = 0; i < 3; i++)
        ray.origin[i] = camera_pos[i];
    for (int id = 0; id < PLAYERS_MAX; id++) {
        PlayerRecord* p = &player_table[id];
        if (!p->connected)
            continue;
        if (id != local_player_id)
            player_smooth_toward(p->smooth_orientation, p->orientation, dt);
        spade_update(p, id);
        if (id == local_player_id || p->team == TEAM_SPECTATOR)
            continue;
        player_move(p, dt, id);
        if (frustum_box_visibility(p->pos[0], p->pos[1], p->pos[2], 1.0f, 2.0f)) {
            int bits = player_render(p, id, &ray, 1);
            float dx = p->pos[0] - camera_pos[0], dy = p->pos[1] - camera_pos[1], dz = p->pos[2] - camera_pos[2];
            float distance = sqrtf(dx * dx + dy * dy + dz * dz);
            if (bits && distance < camera_looked_at_distance) {
                camera_looked_at_player = id;
                camera_looked_at_distance = distance;
                camera_looked_at_part = hit_part_from_bits(bits);
            }
        }
        remote_fire_update(p, id);
    }
}

void player_render_own_view() {
    PlayerRecord* p = &player_table[local_player_id];
    if (!p->connected)
        return;
    float saved = p->draw_pos[1];
    p->draw_pos[1] = camera_eye_height;
    if (camera_mode == CAMERA_FIRST_PERSON)
        glDepthRange(0.0, 0.05);
    matrix_use(projection_matrix);
    matrix_stack_push();
    matrix_translate_by(0.0f, -0.25f, 0.0f);
    matrix_send_projection();
    matrix_use(model_matrix);
    player_render(p, local_player_id, nullptr, 1);
    matrix_use(projection_matrix);
    matrix_stack_pop();
    matrix_send_projection();
    matrix_use(model_matrix);
    glDepthRange(0.0, 1.0);
    p->draw_pos[1] = saved;
}
