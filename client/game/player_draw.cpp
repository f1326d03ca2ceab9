#include "player_draw.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>

#include "camera.h"
#include "config.h"
#include "font.h"
#include "gamestate.h"
#include "gl.h"
#include "local.h"
#include "matrix.h"
#include "model.h"
#include "player.h"
#include "weapon.h"
#include "window.h"

// Items rise into view for this long after a tool change, a placement or a throw.
static const float PLAYER_ITEM_RISE = 0.5f;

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
    player_push_facing(at, f.horizontal);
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

static kv6_model* player_gun_model(int weapon) {
    if (weapon == WEAPON_SMG)
        return &model_smg;
    if (weapon == WEAPON_SHOTGUN)
        return &model_shotgun;
    return &model_semi;
}

// The held item's place in the arms' frame (or the own view's).
static void player_held_item_frame(const PlayerRecord* p, bool local_view, float now) {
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
}

static void player_held_item(PlayerRecord* p, bool local_view, float now) {
    player_held_item_frame(p, local_view, now);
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
}

void player_standing_feet(float* bottom, float* radius) {
    // The legs hang from under the torso, one each side; their lowest voxels lie zpiv below
    // their origin, their soles reach ypiv behind it and ysiz - ypiv ahead.
    const kv6_model* torso = &model_playertorso;
    const kv6_model* leg = &model_playerleg;
    *bottom = player_body_lift(false, false) - torso->zsiz * 0.1f - leg->zpiv * leg->scale;
    float side = (torso->xsiz - leg->xsiz) * 0.05f + leg->xsiz * 0.5f * leg->scale;
    float depth = fmaxf(leg->ypiv, leg->ysiz - leg->ypiv) * leg->scale;
    *radius = sqrtf(side * side + depth * depth);
}

// The pose's visitor of the drawing: each part, the intel on the back of a carrier's torso and
// the held item in the arms.
struct PlayerDrawing {
    PlayerRecord* p;
    int intel;  // the team whose intel the player carries, or -1
    float now;
};

static void player_draw_part(void* context, int part, kv6_model* model) {
    PlayerDrawing* d = static_cast<PlayerDrawing*>(context);
    matrix_send_modelview();
    kv6_render(model, d->p->team);
    if (part == PLAYER_PART_TORSO && d->intel >= 0)
        player_intel_on_back(model, (d->p->input_keys & INPUT_CROUCH) != 0, d->intel);
    else if (part == PLAYER_PART_ARMS)
        player_held_item(d->p, false, d->now);
}

// The frame of the held item in the own view: in front of the eye, bobbing with the walk,
// kicked by the gun, rising after a tool change.
static void player_own_item_frame(const PlayerRecord* p, float now) {
    const bool crouch = (p->input_keys & INPUT_CROUCH) != 0;
    const PlayerFacing f = player_facing(p);
    float lift = player_body_lift(true, crouch);
    matrix_translate_by(p->draw_pos[0], p->draw_pos[1] + lift, p->draw_pos[2]);
    matrix_face_direction(f.full[0], f.full[1], f.full[2]);
    matrix_rotate_axis(90.0f, 0.0f, 1.0f, 0.0f);
    matrix_translate_by(0.0f, -0.2f, -0.2f);
    float offsets[3];
    player_view_offsets(p, offsets);
    float speed = sqrtf(p->velocity[0] * p->velocity[0] + p->velocity[2] * p->velocity[2]);
    matrix_translate_by(offsets[0], offsets[1], offsets[2] + 4.0f * speed * 0.1f * player_wave(now));
    if ((p->input_keys & INPUT_SPRINT) && !crouch)
        matrix_rotate_axis(45.0f, 1.0f, 0.0f, 0.0f);
    float since = now - p->item_use_time;
    if (since >= 0.0f && since < PLAYER_ITEM_RISE)
        matrix_rotate_axis(45.0f - since * 90.0f, 1.0f, 0.0f, 0.0f);
}

void player_render(PlayerRecord* p, int player_id) {
    if (p->team == TEAM_SPECTATOR)
        return;
    if (camera_mode == CAMERA_FREE)
        player_name_tag(p);
    if (!p->alive) {
        player_dead_body(p, player_facing(p));
        return;
    }
    const float now = window_get_time();
    if (player_is_local_view(player_id)) {
        matrix_stack_push();
        player_own_item_frame(p, now);
        player_held_item(p, true, now);
        matrix_stack_pop();
        return;
    }
    PlayerDrawing drawing = {p, player_carried_intel(player_id), now};
    player_pose(p, player_id, player_draw_part, &drawing);
}

// The pose's visitor of the casing point: the held item's frame in the arms.
struct PlayerCasing {
    const PlayerRecord* p;
    float now;
    float frame[16];
};

static void player_casing_part(void* context, int part, kv6_model*) {
    if (part != PLAYER_PART_ARMS)
        return;
    PlayerCasing* c = static_cast<PlayerCasing*>(context);
    matrix_stack_push();
    player_held_item_frame(c->p, false, c->now);
    memcpy(c->frame, current_matrix, sizeof c->frame);
    matrix_stack_pop();
}

void player_casing(PlayerRecord* p, int player_id) {
    float* previous = current_matrix;
    matrix_use(model_matrix);
    matrix_stack_push();
    matrix_set_identity();
    const float now = window_get_time();
    PlayerCasing casing = {p, now, {}};
    if (player_is_local_view(player_id)) {
        // The own view is drawn at the eye's height.
        float saved = p->draw_pos[1];
        p->draw_pos[1] = camera_eye_height;
        player_own_item_frame(p, now);
        player_held_item_frame(p, true, now);
        p->draw_pos[1] = saved;
    } else {
        player_pose(p, player_id, player_casing_part, &casing);
        matrix_copy_from(casing.frame);
    }
    float at[4] = {0.1f, 0.0f, -0.3f, 1.0f}, behind[4] = {1.1f, 0.0f, -0.3f, 1.0f};
    matrix_project_point(at);
    matrix_project_point(behind);
    for (int i = 0; i < 3; i++) {
        p->casing_pos[i] = at[i];
        p->casing_dir[i] = at[i] - behind[i];
    }
    matrix_stack_pop();
    matrix_use(previous);
}

void players_draw() {
    for (int id = 0; id < PLAYERS_MAX; id++) {
        PlayerRecord* p = &player_table[id];
        if (p->connected && id != local_player_id && p->team != TEAM_SPECTATOR &&
            frustum_box_visibility(p->pos[0], p->pos[1], p->pos[2], 1.0f, 2.0f))
            player_render(p, id);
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
    player_render(p, local_player_id);
    matrix_use(projection_matrix);
    matrix_stack_pop();
    matrix_send_projection();
    matrix_use(model_matrix);
    glDepthRange(0.0, 1.0);
    p->draw_pos[1] = saved;
}
