#include "player.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "camera.h"
#include "local.h"
#include "matrix.h"
#include "model.h"
#include "sound.h"
#include "window.h"

PlayerRecord player_table[PLAYERS_MAX];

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

bool player_is_local_view(int player_id) {
    return player_id == local_player_id && camera_mode == CAMERA_FIRST_PERSON;
}

// The same for a record, which may be a scratch one outside the table (the team menu's figures).
bool player_record_is_local_view(const PlayerRecord* p) {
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

void players_tick(float dt) {
    PlayerRecord* local = &player_table[local_player_id];
    player_move(local, dt, local_player_id);
    camera_eye_height = local->draw_pos[1] - 0.4f * local->velocity[1];
    if (camera_mode == CAMERA_FIRST_PERSON)
        local_crouch_start();
    for (int id = 0; id < PLAYERS_MAX; id++) {
        PlayerRecord* p = &player_table[id];
        if (!p->connected || id == local_player_id)
            continue;
        player_smooth_toward(p->smooth_orientation, p->orientation, dt);
        if (p->team != TEAM_SPECTATOR)
            player_move(p, dt, id);
    }
}

// ---------------------------------------------------------------- the body's pose

// dir normalised, or false when it has no usable length.
static bool player_normalise(const float in[3], float out[3]) {
    float len = sqrtf(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
    if (!(len > 1e-6f) || !std::isfinite(len))
        return false;
    for (int i = 0; i < 3; i++)
        out[i] = in[i] / len;
    return true;
}

PlayerFacing player_facing(const PlayerRecord* p) {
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

float player_wave(float t) {
    float f = t - floorf(t);
    return f < 0.5f ? 4.0f * f - 1.0f : 3.0f - 4.0f * f;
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
        *pitch = (player_wave(e * rate) + 1.0f) * 0.5f * 60.0f;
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

void player_push_facing(const float at[3], const float facing[3]) {
    matrix_stack_push();
    matrix_translate_by(at[0], at[1], at[2]);
    matrix_face_direction(facing[0], facing[1], facing[2]);
    matrix_rotate_axis(90.0f, 0.0f, 1.0f, 0.0f);
}

// Height of the body above draw_pos (the head's and torso's origin).
float player_body_lift(bool local, bool crouch) {
    return local ? (crouch ? 1.05f : 1.1f) : (crouch ? 0.8f : 0.85f);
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

void player_pose(const PlayerRecord* p, int player_id, player_part_visit visit, void* context) {
    const float now = window_get_time();
    const bool crouch = (p->input_keys & INPUT_CROUCH) != 0;
    const PlayerFacing f = player_facing(p);
    float lift = player_body_lift(player_id == local_player_id, crouch);
    const float base[3] = {p->draw_pos[0], p->draw_pos[1] + lift, p->draw_pos[2]};
    kv6_model* torso = crouch ? &model_playertorsoc : &model_playertorso;
    kv6_model* leg = crouch ? &model_playerlegc : &model_playerleg;

    float scale = sqrtf(p->orientation[0] * p->orientation[0] + p->orientation[1] * p->orientation[1] +
                        p->orientation[2] * p->orientation[2]);
    // The head grows with a longer look vector, within reason.
    scale = std::isfinite(scale) ? fminf(fmaxf(scale, 0.5f), 2.0f) : 1.0f;
    matrix_stack_push();
    matrix_translate_by(base[0], base[1], base[2]);
    matrix_scale_all(scale);
    matrix_face_direction(f.full[0], f.full[1], f.full[2]);
    matrix_rotate_axis(90.0f, 0.0f, 1.0f, 0.0f);
    visit(context, PLAYER_PART_HEAD, &model_playerhead);
    matrix_stack_pop();

    const float torso_at[3] = {base[0], base[1], base[2] - 0.01f};
    player_push_facing(torso_at, f.horizontal);
    visit(context, PLAYER_PART_TORSO, torso);
    matrix_stack_pop();

    float period = (p->input_keys & INPUT_SPRINT) ? PLAYER_SPRINT_STEP_PERIOD : PLAYER_STEP_PERIOD;
    // A leg clock that stopped (no movement keys) holds the legs at the end of their swing.
    float k = fminf(fmaxf((now - p->leg_time) / period, 0.0f), 1.0f);
    float u = p->leg_phase ? 2.0f * k - 1.0f : -(2.0f * k - 1.0f);
    float forward, side;
    player_leg_swing(p, &forward, &side);
    for (int s : {1, -1}) {
        player_push_facing(base, f.horizontal);
        matrix_translate_by(s * (torso->xsiz - leg->xsiz) * 0.05f, -torso->zsiz * 0.1f * (crouch ? 0.6f : 1.0f),
                            crouch ? -torso->zsiz * 0.075f : 0.0f);
        matrix_rotate_axis(forward * u * 45.0f * s, 1.0f, 0.0f, 0.0f);
        matrix_rotate_axis(side * u * 45.0f * s, 0.0f, 0.0f, 1.0f);
        visit(context, PLAYER_PART_LEG, leg);
        matrix_stack_pop();
    }

    matrix_stack_push();
    matrix_translate_by(base[0], base[1], base[2]);
    matrix_translate_by(0.0f, crouch ? -0.1f : -0.2f, 0.0f);
    matrix_face_direction(f.full[0], f.full[1], f.full[2]);
    matrix_rotate_axis(90.0f, 0.0f, 1.0f, 0.0f);
    if ((p->input_keys & INPUT_SPRINT) && !crouch)
        matrix_rotate_axis(45.0f, 1.0f, 0.0f, 0.0f);
    if (p->held_tool == TOOL_SPADE) {
        float pitch, yaw;
        player_spade_angles(p, &pitch, &yaw);
        matrix_rotate_axis(pitch, 1.0f, 0.0f, 0.0f);
        matrix_rotate_axis(yaw, 0.0f, 1.0f, 0.0f);
    }
    visit(context, PLAYER_PART_ARMS, &model_playerarms);
    matrix_stack_pop();
}

// The pose's visitor of the hit test: the bits of the parts whose boxes the ray meets.
struct PlayerHitTest {
    const Ray* ray;
    int bits;
};

static void player_test_part(void* context, int part, kv6_model* model) {
    static const int bits[] = {HIT_BIT_HEAD, HIT_BIT_TORSO, HIT_BIT_LEGS, HIT_BIT_ARMS};
    PlayerHitTest* test = static_cast<PlayerHitTest*>(context);
    if (kv6_hits_ray(model, test->ray))
        test->bits |= bits[part];
}

int player_hit_test(const PlayerRecord* p, const Ray* ray) {
    int id = static_cast<int>(p - player_table);
    // In the own view the body is not there; the dead and the spectators are not hit.
    if (p->team == TEAM_SPECTATOR || !p->alive || player_is_local_view(id))
        return 0;
    float* previous = current_matrix;
    matrix_use(model_matrix);
    matrix_stack_push();
    matrix_set_identity();
    PlayerHitTest test = {ray, 0};
    player_pose(p, id, player_test_part, &test);
    matrix_stack_pop();
    matrix_use(previous);
    return test.bits;
}

static int player_hit_hook(int player_id, const Ray* ray) {
    if (player_id < 0 || player_id >= PLAYERS_MAX)
        return 0;
    return player_hit_test(&player_table[player_id], ray);
}
