#include "tracer.h"

#include <cmath>
#include <cstring>

#include "game_rules.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "sound.h"
#include "window.h"

Tracer tracer_table[TRACER_SLOTS];

// Velocities are per 1/32 s.
static const float TRACER_TICKS_PER_SECOND = 32.0f;

void tracer_init() {
    memset(tracer_table, 0, sizeof tracer_table);
}

void tracer_spawn(int weapon, float x, float y, float z, float vx, float vy, float vz) {
    if (!game_rules_gun_valid(weapon))
        return;
    float speed_sq = vx * vx + vy * vy + vz * vz;
    // A tracer that cannot move has no direction to fly or to be drawn along.
    if (!(speed_sq > 0.0f) || !std::isfinite(speed_sq))
        return;
    for (Tracer& t : tracer_table) {
        if (t.used)
            continue;
        t.pos[0] = x + vx * 0.25f;
        t.pos[1] = y + vy * 0.25f;
        t.pos[2] = z + vz * 0.25f;
        t.velocity[0] = vx;
        t.velocity[1] = vy;
        t.velocity[2] = vz;
        t.weapon = static_cast<uint8_t>(weapon);
        t.spawn_time = window_clock();
        t.used = 1;
        return;
    }
}

// Whether a block above the two bottom layers (the water never stops a shot) lies on the
// segment from the tracer's position along the unit direction u for travel blocks. An exact
// grid walk over the cells the segment crosses: short segments need no 128-block walk.
static bool tracer_blocked(const float p[3], const float u[3], float travel) {
    int k[3], step[3];
    float next[3], delta[3];
    for (int i = 0; i < 3; i++) {
        k[i] = static_cast<int>(floorf(p[i]));
        step[i] = u[i] > 0.0f ? 1 : (u[i] < 0.0f ? -1 : 0);
        delta[i] = step[i] ? fabsf(1.0f / u[i]) : INFINITY;
        float boundary = static_cast<float>(step[i] > 0 ? k[i] + 1 : k[i]);
        next[i] = step[i] ? (boundary - p[i]) / u[i] : INFINITY;
    }
    for (;;) {
        // Leaving the map sideways or through the bottom ends the search; above it is air.
        if (k[0] < 0 || k[0] >= map_size_x || k[2] < 0 || k[2] >= map_size_z || k[1] < 0)
            return false;
        // The main thread is the store's only writer, so its own reads need no column lock.
        if (k[1] > 1 && k[1] < map_size_y && map_colors[map_index(k[0], k[1], k[2])] != MAP_AIR)
            return true;
        int axis = next[0] < next[1] ? (next[0] < next[2] ? 0 : 2) : (next[1] < next[2] ? 1 : 2);
        if (next[axis] > travel)
            return false;
        k[axis] += step[axis];
        next[axis] += delta[axis];
    }
}

void tracer_step_all(float dt) {
    float now = window_clock();
    float ticks = std::isfinite(dt) && dt > 0.0f ? dt * TRACER_TICKS_PER_SECOND : 0.0f;
    for (Tracer& t : tracer_table) {
        if (!t.used)
            continue;
        if (now - t.spawn_time > TRACER_LIFETIME) {
            t.used = 0;
            continue;
        }
        const float* v = t.velocity;
        float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (!(length > 0.0f) || ticks == 0.0f)
            continue;
        const float u[3] = {v[0] / length, v[1] / length, v[2] / length};
        if (tracer_blocked(t.pos, u, length * ticks)) {
            sound_create(nullptr, SOUND_WORLD, &sound_impact, t.pos[0], t.pos[1], t.pos[2]);
            t.used = 0;
            continue;
        }
        for (int i = 0; i < 3; i++)
            t.pos[i] += v[i] * ticks;
    }
}

void tracer_draw_all() {
    kv6_model* models[WEAPON_COUNT] = {&model_semitracer, &model_smgtracer, &model_shotguntracer};
    for (const Tracer& t : tracer_table) {
        if (!t.used)
            continue;
        matrix_stack_push();
        matrix_translate_by(t.pos[0], t.pos[1], t.pos[2]);
        matrix_face_direction(t.velocity[0], t.velocity[1], t.velocity[2]);
        matrix_rotate_axis(90.0f, 0.0f, 1.0f, 0.0f);
        matrix_send_modelview();
        // Tracer models carry no team colour: the neutral side draws them as they are.
        kv6_render(models[t.weapon], 2);
        matrix_stack_pop();
    }
}

int tracer_count() {
    int n = 0;
    for (const Tracer& t : tracer_table)
        n += t.used;
    return n;
}
