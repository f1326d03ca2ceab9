#include "tracer.h"

#include <cmath>
#include <cstring>

#include "camera.h"
#include "matrix.h"
#include "model.h"
#include "sound.h"
#include "weapon.h"

Tracer tracer_table[TRACER_SLOTS];

// Velocities are per 1/32 s.
static const float TRACER_TICKS_PER_SECOND = 32.0f;

void tracer_init() {
    memset(tracer_table, 0, sizeof tracer_table);
}

void tracer_spawn(int weapon, float x, float y, float z, float vx, float vy, float vz) {
    if (!weapon_valid(weapon))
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
        t.spawn_time = weapon_clock();
        t.used = 1;
        return;
    }
}

// Whether a block stops the tracer within this frame's travel; the walk covers only the path
// of the frame, not the usual 128 blocks.
static bool tracer_blocked(const Tracer& t, float length, float travel) {
    const float* v = t.velocity;
    const CameraCell* cell = camera_voxel_walk_length(VOXEL_WALK_SOLID, t.pos[0], t.pos[1], t.pos[2],
                                                      v[0] / length, v[1] / length, v[2] / length, travel);
    // The two bottom layers (the water) never stop a shot.
    return cell && cell->y > 1;
}

void tracer_step_all(float dt) {
    float now = weapon_clock();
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
        if (tracer_blocked(t, length, length * ticks)) {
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
