#include "camera.h"

#include <cfloat>
#include <cmath>

#include "config.h"
#include "local.h"
#include "map.h"
#include "matrix.h"
#include "player.h"
#include "sound.h"
#include "window.h"

uint8_t camera_mode = CAMERA_FREE;
float camera_pos[3] = {256.0f, 60.0f, 256.0f};
float camera_pitch = 1.79f;
float camera_yaw = 2.04f;
float camera_base_fov = 70.0f;
float camera_free_speed = 32.0f;
float camera_free_box[3] = {0.8f, 0.8f, 0.8f};
float camera_free_velocity[3] = {0.0f, 0.0f, 0.0f};
float camera_listener_velocity[3] = {0.0f, 0.0f, 0.0f};
int camera_follow_id = 0;
float camera_follow_distance = 0.0f;
int camera_looked_at_player = 0;
int camera_looked_at_part = -1;
float camera_looked_at_distance = 1024.0f;

int (*camera_player_hit_hook)(int player_id, const Ray* ray) = nullptr;

// Half-angle of the cone around a shot inside which players are tested at all (45 degrees).
static const float HIT_PLAYER_CONE = 0.785375f;
// Float-to-int conversions in the grid walk are defined only for bounded values; a walk from
// or to anything beyond this (or a non-finite value) finds nothing.
static const float CAMERA_WALK_LIMIT = 1e6f;

bool aabb_hits_map(const Aabb* box, int lowest_y) {
    return player_physics_box_hits_map(box->min, box->max, lowest_y);
}

int hit_part_from_bits(int bits) {
    if (bits & HIT_BIT_HEAD)
        return PART_HEAD;
    if (bits & HIT_BIT_TORSO)
        return PART_TORSO;
    if (bits & HIT_BIT_LEGS)
        return PART_LEGS;
    if (bits & HIT_BIT_ARMS)
        return PART_ARMS;
    return -1;
}

void camera_angles_direction(float pitch, float yaw, float out[3]) {
    out[0] = sinf(pitch) * sinf(yaw);
    out[1] = cosf(pitch);
    out[2] = sinf(pitch) * cosf(yaw);
}

void camera_direction(float out[3]) {
    camera_angles_direction(camera_pitch, camera_yaw, out);
}

void camera_clamp_angles() {
    camera_pitch = fminf(fmaxf(camera_pitch, 0.005f), 3.14f);
    camera_yaw = fmodf(camera_yaw, 6.283f);
    if (camera_yaw < 0.0f)
        camera_yaw += 6.283f;
}

float camera_current_fov() {
    const PlayerRecord* p = &player_table[local_player_id];
    float f = camera_base_fov;
    if (camera_mode == CAMERA_FIRST_PERSON && p->held_tool == TOOL_GUN &&
        (p->input_buttons & BUTTON_SECONDARY) && !(p->input_keys & INPUT_SPRINT))
        return f * atanf(0.5f * tanf(f / 180.0f * 3.1415f * 0.5f)) * 2.0f;
    return f;
}

static const CameraCell* camera_walk_found(int x, int y, int z, const int prev[3]) {
    static CameraCell cell;
    cell = {x, y, z, prev[0], prev[1], prev[2]};
    return &cell;
}

const CameraCell* camera_voxel_walk(int mode, float ox, float oy, float oz, float dx, float dy, float dz) {
    const float o[3] = {ox, oy, oz};
    const float e[3] = {ox + dx * 128.0f, oy + dy * 128.0f, oz + dz * 128.0f};
    int k[3], n[3], s[3];
    float d[3];
    for (int i = 0; i < 3; i++) {
        if (!(fabsf(o[i]) < CAMERA_WALK_LIMIT) || !(fabsf(e[i]) < CAMERA_WALK_LIMIT))
            return nullptr;
        k[i] = static_cast<int>(floorf(o[i]));
        n[i] = static_cast<int>(floorf(e[i]));
        s[i] = k[i] < n[i] ? 1 : (k[i] > n[i] ? -1 : 0);
        d[i] = e[i] == o[i] ? 1.0f : e[i] - o[i];
    }
    // Distances to the next boundary on each axis, all scaled by the product of the three
    // extents so that they compare without a division.
    float ex = (static_cast<float>(k[0] + (k[0] < n[0])) - ox) * d[1] * d[2];
    float ey = (static_cast<float>(k[1] + (k[1] < n[1])) - oy) * d[0] * d[2];
    float ez = (static_cast<float>(k[2] + (k[2] < n[2])) - oz) * d[0] * d[1];
    int v[3] = {k[0], k[1], k[2]};
    for (;;) {
        // No upper bound on y: a walk from above the map comes down into it.
        if (k[0] >= map_size_x || k[0] < 0 || k[1] < 0 || k[2] >= map_size_z || k[2] < 0)
            return nullptr;
        bool solid = !map_isair(k[0], k[1], k[2]);
        if (mode == VOXEL_WALK_PLACE) {
            if (solid && map_isair(v[0], v[1], v[2]))
                return camera_walk_found(v[0], v[1], v[2], v);
        } else if (solid) {
            return camera_walk_found(k[0], k[1], k[2], v);
        }
        if (k[0] == n[0] && k[1] == n[1] && k[2] == n[2])
            return nullptr;
        v[0] = k[0];
        v[1] = k[1];
        v[2] = k[2];
        int ax = static_cast<int>(fabsf(ex)), ay = static_cast<int>(fabsf(ey)),
            az = static_cast<int>(fabsf(ez));
        if (s[0] != 0 && (s[1] == 0 || ax < ay) && (s[2] == 0 || ax < az)) {
            k[0] += s[0];
            ex += d[1] * d[2] * s[0];
        } else if (s[1] != 0 && (s[2] == 0 || ay < az)) {
            k[1] += s[1];
            ey += d[0] * d[2] * s[1];
        } else if (s[2] != 0) {
            k[2] += s[2];
            ez += d[0] * d[1] * s[2];
        }
    }
}

const CameraCell* camera_block_in_view(int mode) {
    float dir[3];
    camera_direction(dir);
    return camera_voxel_walk(mode, camera_pos[0], camera_pos[1], camera_pos[2], dir[0], dir[1], dir[2]);
}

void hit_test_ray(HitResult* result, int exclude_id, float ox, float oy, float oz, float dx, float dy,
                  float dz, float range, int part_mask) {
    *result = {};
    result->type = HIT_NONE;
    result->distance_sq = FLT_MAX;
    float range_sq = range * range;

    // The two bottom layers (the water) never stop a shot.
    const CameraCell* cell = camera_voxel_walk(VOXEL_WALK_SOLID, ox, oy, oz, dx, dy, dz);
    if (cell && cell->y > 1) {
        float hx = cell->x - ox, hy = cell->y - oy, hz = cell->z - oz;
        if (hx * hx + hz * hz <= range_sq) {
            result->type = HIT_BLOCK;
            result->x = static_cast<float>(cell->x);
            result->y = static_cast<float>(cell->y);
            result->z = static_cast<float>(cell->z);
            result->prev_x = cell->prev_x;
            result->prev_y = cell->prev_y;
            result->prev_z = cell->prev_z;
            result->distance_sq = hx * hx + hy * hy + hz * hz;
        }
    }

    if (!camera_player_hit_hook)
        return;
    const Ray ray = {{ox, oy, oz}, {dx, dy, dz}};
    float best = 1e10f;
    int best_id = -1, best_bits = 0;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const PlayerRecord* p = &player_table[id];
        if (!p->connected || !p->alive || id == exclude_id)
            continue;
        float px = p->pos[0] - ox, py = p->pos[1] - oy, pz = p->pos[2] - oz;
        float horizontal_sq = px * px + pz * pz;
        if (!(horizontal_sq < range_sq))
            continue;
        float full_sq = horizontal_sq + py * py;
        float len = sqrtf(full_sq);
        if (len == 0.0f)
            continue;
        // Rounding can push the cosine of a player dead ahead just past 1.
        float cosine = fminf(fmaxf((dx * px + dy * py + dz * pz) / len, -1.0f), 1.0f);
        if (!(acosf(cosine) < HIT_PLAYER_CONE))
            continue;
        int bits = camera_player_hit_hook(id, &ray);
        // The nearest player by full distance wins, whatever the order of the ids.
        if ((bits & part_mask) && full_sq < best) {
            best = full_sq;
            best_id = id;
            best_bits = bits;
        }
    }
    if (best_id >= 0 && best <= range_sq && best < result->distance_sq) {
        const PlayerRecord* p = &player_table[best_id];
        result->type = HIT_PLAYER;
        result->x = p->pos[0];
        result->y = p->pos[1];
        result->z = p->pos[2];
        result->distance_sq = best;
        result->player_id = static_cast<uint8_t>(best_id);
        result->parts = static_cast<uint8_t>(best_bits);
    }
}

void hit_test_ray_all(HitResult* result, int exclude_id, float ox, float oy, float oz, float dx, float dy,
                      float dz, float range) {
    hit_test_ray(result, exclude_id, ox, oy, oz, dx, dy, dz, range, 255);
}

void hit_test_from_player(HitResult* result, int player_id, float range) {
    if (player_id < 0 || player_id >= PLAYERS_MAX) {
        *result = {};
        result->distance_sq = FLT_MAX;
        return;
    }
    const PlayerRecord* p = &player_table[player_id];
    float dir[3] = {p->orientation[0], p->orientation[1], p->orientation[2]};
    if (player_id == local_player_id)
        camera_direction(dir);
    hit_test_ray_all(result, player_id, p->draw_pos[0], p->draw_pos[1] + player_eye_height(p), p->draw_pos[2],
                     dir[0], dir[1], dir[2], range);
}

static void camera_set_listener(const float v[3]) {
    for (int i = 0; i < 3; i++)
        camera_listener_velocity[i] = v[i];
}

// The point the view looks at from camera_pos (+y up), as the camera's last move left it.
static float camera_look_target[3] = {256.0f, 59.0f, 256.0f};

static void camera_look_at(const float target[3]) {
    for (int i = 0; i < 3; i++)
        camera_look_target[i] = target[i];
}

static void camera_look_along(const float dir[3]) {
    const float target[3] = {camera_pos[0] + dir[0], camera_pos[1] + dir[1], camera_pos[2] + dir[2]};
    camera_look_at(target);
}

static void camera_update_overview() {
    static const float still[3] = {0.0f, 0.0f, 0.0f};
    camera_pos[0] = 256.0f;
    camera_pos[1] = 79.0f;
    camera_pos[2] = 256.0f;
    camera_set_listener(still);
}

void camera_apply_view() {
    if (camera_mode == CAMERA_OVERVIEW) {
        matrix_rotate_axis(90.0f, 1.0f, 0.0f, 0.0f);
        matrix_translate_by(-256.0f, -79.0f, -256.0f);
        return;
    }
    const float* t = camera_look_target;
    matrix_apply_look_at(camera_pos[0], camera_pos[1], camera_pos[2], t[0], t[1], t[2], 0.0, 1.0, 0.0);
}

static void camera_update_first_person(float dt) {
    PlayerRecord* p = &player_table[local_player_id];
    local_input();
    float dir[3];
    camera_direction(dir);
    camera_pos[0] = p->draw_pos[0];
    camera_pos[1] = p->draw_pos[1] + player_eye_height(p);
    camera_pos[2] = p->draw_pos[2];

    player_smooth_toward(p->smooth_orientation, dir, dt);
    const float* q = p->smooth_orientation;
    float len = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    if (len > 0.0f)
        for (int i = 0; i < 3; i++)
            p->orientation[i] = q[i] / len;

    camera_set_listener(p->velocity);
    camera_look_along(dir);
}

// Flies with the movement keys; an axis whose move would leave the map or touch a block stops.
static void camera_update_free(float dt) {
    float dir[3];
    camera_direction(dir);
    float w[3] = {0.0f, 0.0f, 0.0f};
    if (window_key_down(ACTION_MOVE_FORWARD))
        for (int i = 0; i < 3; i++)
            w[i] += dir[i];
    if (window_key_down(ACTION_MOVE_BACKWARD))
        for (int i = 0; i < 3; i++)
            w[i] -= dir[i];
    if (window_key_down(ACTION_MOVE_LEFT)) {
        w[0] += sinf(camera_yaw + 1.57f);
        w[2] += cosf(camera_yaw + 1.57f);
    }
    if (window_key_down(ACTION_MOVE_RIGHT)) {
        w[0] += sinf(camera_yaw - 1.57f);
        w[2] += cosf(camera_yaw - 1.57f);
    }
    if (window_key_down(ACTION_JUMP))
        w[1] += 1.0f;
    else if (window_key_down(ACTION_CROUCH))
        w[1] -= 1.0f;

    float* vel = camera_free_velocity;
    float len = sqrtf(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (len > 0.0f)
        for (int i = 0; i < 3; i++)
            vel[i] = w[i] / len * camera_free_speed * dt;
    // The drift dies away once the keys are released, at any frame rate: the velocity is a
    // displacement per frame, so at a low rate it is a block or more and must decay as well.
    for (int i = 0; i < 3; i++)
        vel[i] *= powf(0.0025f, dt);

    const float* p = camera_pos;
    Aabb box = {};
    aabb_set_size(&box, camera_free_box[0], camera_free_box[1], camera_free_box[2]);
    aabb_set_center(&box, p[0] + vel[0], p[1], p[2]);
    if (p[0] + vel[0] < 0.0f || p[0] + vel[0] > map_size_x || aabb_hits_map(&box, 0))
        vel[0] = 0.0f;
    aabb_set_center(&box, p[0] + vel[0], p[1] + vel[1], p[2]);
    if (p[1] + vel[1] < 0.0f || aabb_hits_map(&box, 0))
        vel[1] = 0.0f;
    aabb_set_center(&box, p[0] + vel[0], p[1] + vel[1], p[2] + vel[2]);
    if (p[2] + vel[2] < 0.0f || p[2] + vel[2] > map_size_z || aabb_hits_map(&box, 0))
        vel[2] = 0.0f;

    for (int i = 0; i < 3; i++)
        camera_pos[i] += vel[i];
    camera_set_listener(vel);
    camera_look_along(dir);
}

// Orbit distance wanted behind the target: 5 in the open, just short of a wall behind it, or
// negative (in front of it) when the target itself is inside blocks.
static float camera_follow_wanted(const float target[3], const float dir[3]) {
    Aabb probe = {};
    aabb_set_size(&probe, 0.4f, 0.4f, 0.4f);
    bool behind_hit = false, ahead_free = false;
    float near = 0.0f, free = 0.0f;
    for (int i = 0; i < 100 && !(behind_hit && ahead_free); i++) {
        float d = 0.05f * i;
        if (!behind_hit) {
            aabb_set_center(&probe, target[0] - d * dir[0], target[1] - d * dir[1], target[2] - d * dir[2]);
            if (aabb_hits_map(&probe, 0)) {
                behind_hit = true;
                near = fmaxf(d - 0.1f, 0.0f);
            }
        }
        if (!ahead_free) {
            aabb_set_center(&probe, target[0] + d * dir[0], target[1] + d * dir[1], target[2] + d * dir[2]);
            if (!aabb_hits_map(&probe, 0)) {
                ahead_free = true;
                free = fmaxf(d - 0.1f, 0.0f);
            }
        }
    }
    if (!behind_hit)
        return 5.0f;
    if (near > 0.0f)
        return near;
    return ahead_free ? -free : -5.0f;
}

static void camera_update_follow(float dt) {
    int id = ((camera_follow_id % PLAYERS_MAX) + PLAYERS_MAX) % PLAYERS_MAX;
    for (int i = 0; i < 2 * PLAYERS_MAX && !player_can_follow(&player_table[id]); i++)
        id = (id + 1) % PLAYERS_MAX;
    camera_follow_id = id;
    const PlayerRecord* p = &player_table[id];
    const float target[3] = {p->pos[0], p->pos[1] + player_death_lift(p), p->pos[2]};
    float dir[3];
    camera_direction(dir);

    // The camera backs away at 8 blocks per second but moves in at once.
    float wanted = camera_follow_wanted(target, dir);
    if (wanted >= camera_follow_distance)
        wanted = fminf(wanted, camera_follow_distance + 8.0f * dt);
    camera_follow_distance = wanted;

    for (int i = 0; i < 3; i++)
        camera_pos[i] = target[i] - camera_follow_distance * dir[i];
    camera_set_listener(p->velocity);
    camera_look_at(target);
}

// The sound listener where the camera is now.
static void camera_listen() {
    SoundListener listener;
    for (int i = 0; i < 3; i++) {
        listener.pos[i] = camera_pos[i];
        listener.velocity[i] = camera_listener_velocity[i];
    }
    camera_direction(listener.forward);
    sound_listen(listener);
}

void camera_update(float dt) {
    switch (camera_mode) {
        case CAMERA_OVERVIEW:
            camera_update_overview();
            break;
        case CAMERA_FIRST_PERSON:
            camera_update_first_person(dt);
            break;
        case CAMERA_FREE:
            camera_update_free(dt);
            break;
        case CAMERA_FOLLOW:
            camera_update_follow(dt);
            break;
    }
}

void camera_map_start() {
    camera_mode = CAMERA_OVERVIEW;
}

void camera_pick() {
    camera_looked_at_part = -1;
    camera_looked_at_distance = 1024.0f;
    Ray ray;
    camera_direction(ray.direction);
    for (int i = 0; i < 3; i++)
        ray.origin[i] = camera_pos[i];
    for (int id = 0; id < PLAYERS_MAX; id++) {
        PlayerRecord* p = &player_table[id];
        if (!p->connected || id == local_player_id || p->team == TEAM_SPECTATOR ||
            !frustum_box_visibility(p->pos[0], p->pos[1], p->pos[2], 1.0f, 2.0f))
            continue;
        int bits = player_hit_test(p, &ray);
        float dx = p->pos[0] - camera_pos[0], dy = p->pos[1] - camera_pos[1], dz = p->pos[2] - camera_pos[2];
        float distance = sqrtf(dx * dx + dy * dy + dz * dz);
        if (bits && distance < camera_looked_at_distance) {
            camera_looked_at_player = id;
            camera_looked_at_distance = distance;
            camera_looked_at_part = hit_part_from_bits(bits);
        }
    }
}

void camera_tick(float dt) {
    camera_update(dt);
    for (int i = 0; i < 3; i++)
        view_eye[i] = camera_pos[i];
    view_fov = camera_current_fov();
    matrix_use(projection_matrix);
    matrix_set_identity();
    matrix_apply_perspective(view_fov, static_cast<float>(settings.xres) / settings.yres, 0.1f,
                             settings.render_distance + 64.0f + 128.0f);
    matrix_use(view_matrix);
    matrix_set_identity();
    camera_apply_view();
    matrix_use(model_matrix);
    matrix_set_identity();
    frustum_update();
    camera_listen();
    camera_pick();
}
