#include "particle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl.h"
#include "log.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "window.h"

Particle particles[PARTICLE_SLOTS];

static const int PARTICLE_VERTICES = 24;  // six quads per cube
static float* particle_positions = nullptr;  // the cube batch: 3 floats per vertex
static uint8_t* particle_colors = nullptr;   // and 3 colour bytes
// Every slot below this one is used: a spawn looks for the first free slot from here.
static int particle_free_from = 0;

void particle_clear() {
    memset(particles, 0, sizeof particles);
    particle_free_from = 0;
}

void particle_init() {
    particle_clear();
    if (particle_positions)
        return;
    particle_positions = static_cast<float*>(calloc(PARTICLE_SLOTS * PARTICLE_VERTICES * 3, sizeof(float)));
    particle_colors = static_cast<uint8_t*>(calloc(PARTICLE_SLOTS * PARTICLE_VERTICES * 3, 1));
    if (!particle_positions || !particle_colors) {
        log_fatal("Critical error: memory allocation failed (%s:%d)", "particle_init", __LINE__);
        exit(1);
    }
}

static float particle_random(float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(rand() % 32768) / 32767.0f;
}

// A random direction: components uniform in -1..1, normalised. A draw too short to normalise
// is drawn again, so the result is never zero or not a number.
static void particle_random_direction(float out[3]) {
    for (int tries = 0; tries < 16; tries++) {
        float v[3] = {particle_random(-1.0f, 1.0f), particle_random(-1.0f, 1.0f), particle_random(-1.0f, 1.0f)};
        float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (len > 1e-3f) {
            for (int a = 0; a < 3; a++)
                out[a] = v[a] / len;
            return;
        }
    }
    out[0] = 0.0f;
    out[1] = 1.0f;
    out[2] = 0.0f;
}

int particle_spawn(uint32_t color, float x, float y, float z, float speed, float vertical, int count,
                   float min_size, float max_size) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(speed) ||
        !std::isfinite(vertical))
        return 0;
    float now = window_get_time();
    int made = 0;
    for (int i = particle_free_from; i < PARTICLE_SLOTS && made < count; i++) {
        Particle& p = particles[i];
        if (p.used)
            continue;
        if (i == particle_free_from)
            particle_free_from = i + 1;
        float dir[3];
        particle_random_direction(dir);
        p.position[0] = x;
        p.position[1] = y;
        p.position[2] = z;
        p.velocity[0] = std::clamp(dir[0] * speed, -PARTICLE_SPEED_MAX, PARTICLE_SPEED_MAX);
        p.velocity[1] = std::clamp(dir[1] * speed * vertical, -PARTICLE_SPEED_MAX, PARTICLE_SPEED_MAX);
        p.velocity[2] = std::clamp(dir[2] * speed, -PARTICLE_SPEED_MAX, PARTICLE_SPEED_MAX);
        p.size = particle_random(min_size, max_size);
        p.spawn_time = now;
        p.shrink_start = 0.0f;
        p.type = PARTICLE_CUBE;
        p.color = color;
        p.used = 1;
        made++;
    }
    return made;
}

void particle_spawn_casing(int weapon, const float pos[3], const float dir[3], const float orientation[3]) {
    for (int i = particle_free_from; i < PARTICLE_SLOTS; i++) {
        Particle& p = particles[i];
        if (p.used)
            continue;
        if (i == particle_free_from)
            particle_free_from = i + 1;
        for (int a = 0; a < 3; a++) {
            p.position[a] = pos[a];
            p.velocity[a] = dir[a] * 3.5f;
            p.orientation[a] = orientation[a];
        }
        p.size = 0.1f;
        p.type = static_cast<uint8_t>(weapon >= 0 && weapon <= 2 ? weapon : 0);
        p.spawn_time = window_get_time();
        p.shrink_start = 0.0f;
        p.color = 0;
        p.used = 1;
        return;
    }
}

// Whether a cube of edge s centred at (x, y, z) touches a solid block at height 1 or more
// (the bottom layer is water to particles), by the same touching rule as aabb_hits_map. Reads
// the store without the column locks: particles run on the main thread, the map's only writer,
// and a cube this small spans at most a few cells, so the locks would be most of the cost.
static bool particle_range_hits(float x, float y, float z, float hx, float hy, float hz) {
    if (!(fabsf(x) < 1e6f && fabsf(y) < 1e6f && fabsf(z) < 1e6f))
        return false;
    int x0 = std::max(static_cast<int>(ceilf(x - hx)) - 1, 0), x1 = std::min(static_cast<int>(floorf(x + hx)), map_size_x - 1);
    int y0 = std::max(static_cast<int>(ceilf(y - hy)) - 1, 1), y1 = std::min(static_cast<int>(floorf(y + hy)), map_size_y - 1);
    int z0 = std::max(static_cast<int>(ceilf(z - hz)) - 1, 0), z1 = std::min(static_cast<int>(floorf(z + hz)), map_size_z - 1);
    for (int cy = y0; cy <= y1; cy++)
        for (int cz = z0; cz <= z1; cz++)
            for (int cx = x0; cx <= x1; cx++)
                if (map_colors[map_index(cx, cy, cz)] != MAP_AIR)
                    return true;
    return false;
}

static bool particle_box_hits(float s, float x, float y, float z) {
    float h = s * 0.5f;
    return particle_range_hits(x, y, z, h, h, h);
}

// One particle's frame: shrink, gravity, a bounce per axis that hits, damping, move.
// Returns 0 when it has vanished.
// Damping factors of one frame: after a collision and in free flight.
struct ParticleDamping {
    float hit, free;
};

static int particle_step(Particle& p, float now, float dt, const ParticleDamping& damping) {
    if (p.shrink_start == 0.0f)
        p.shrink_start = now;
    float s = p.size * (1.0f - (now - p.shrink_start) * 0.5f);
    if (!(s >= 0.01f) || !std::isfinite(p.position[0] + p.position[1] + p.position[2]))
        return 0;
    float* pos = p.position;
    float* vel = p.velocity;
    // One test over everything this step can reach: in open air (most of the flight) none of
    // the four tests below can hit, and the step is plain motion.
    float h = s * 0.5f, fall = 32.0f * dt * dt;
    if (!particle_range_hits(pos[0], pos[1], pos[2], h + fabsf(vel[0] * dt), h + fabsf(vel[1] * dt) + 2.0f * fall,
                             h + fabsf(vel[2] * dt))) {
        if (pos[1] != 0.0f)
            vel[1] -= 32.0f * dt;
        for (int a = 0; a < 3; a++) {
            pos[a] += vel[a] * dt;
            vel[a] *= damping.free;
        }
        return 1;
    }
    if (pos[1] != 0.0f && !particle_box_hits(s, pos[0], pos[1] - fall, pos[2]))
        vel[1] -= 32.0f * dt;
    float d[3] = {vel[0] * dt, vel[1] * dt, vel[2] * dt};
    bool hit = false;
    if (particle_box_hits(s, pos[0] + d[0], pos[1], pos[2])) {
        vel[0] *= -0.6f;
        d[0] = 0.0f;
        hit = true;
    }
    float zy = pos[1] + d[1];
    if (particle_box_hits(s, pos[0] + d[0], pos[1] + d[1], pos[2])) {
        vel[1] *= -0.6f;
        d[1] = 0.0f;
        zy = pos[1];
        hit = true;
    }
    if (particle_box_hits(s, pos[0] + d[0], zy, pos[2] + d[2])) {
        vel[2] *= -0.6f;
        d[2] = 0.0f;
        hit = true;
    }
    if (hit) {
        float k = damping.hit;
        for (int a = 0; a < 3; a++) {
            vel[a] *= k;
            if (fabsf(vel[a]) < 1.0f)
                vel[a] = 0.0f;
        }
    } else {
        float k = damping.free;
        for (int a = 0; a < 3; a++)
            vel[a] *= k;
    }
    for (int a = 0; a < 3; a++)
        pos[a] += d[a];
    return 1;
}

void particle_update_at(float now, float dt) {
    int first_free = PARTICLE_SLOTS;
    const ParticleDamping damping = {powf(0.1f, dt), powf(0.4f, dt)};
    for (int i = 0; i < PARTICLE_SLOTS; i++) {
        Particle& p = particles[i];
        if (p.used && !particle_step(p, now, dt, damping))
            p.used = 0;
        if (!p.used && i < first_free)
            first_free = i;
    }
    particle_free_from = first_free;
}

void particle_update_all(float dt) {
    particle_update_at(window_get_time(), dt);
}

int particle_count() {
    int n = 0;
    for (const Particle& p : particles)
        n += p.used != 0;
    return n;
}

// Current edge of a particle: its size shrunk since its first update.
static float particle_current_size(const Particle& p, float now) {
    float since = p.shrink_start == 0.0f ? 0.0f : now - p.shrink_start;
    return p.size * (1.0f - since * 0.5f);
}

int particle_fill_batch(float now) {
    if (!particle_positions)
        return 0;
    float* out = particle_positions;
    uint8_t* color = particle_colors;
    int vertices = 0;
    for (const Particle& p : particles) {
        if (!p.used || p.type != PARTICLE_CUBE)
            continue;
        float h = particle_current_size(p, now) * 0.5f;
        if (h <= 0.0f)
            continue;
        const uint8_t rgb[3] = {static_cast<uint8_t>(p.color), static_cast<uint8_t>(p.color >> 8),
                                static_cast<uint8_t>(p.color >> 16)};
        const float xs[2] = {p.position[0] - h, p.position[0] + h};
        const float ys[2] = {p.position[1] - h, p.position[1] + h};
        const float zs[2] = {p.position[2] - h, p.position[2] + h};
        for (const auto& face : MESH_CUBE_CORNERS) {
            for (uint8_t c : face) {
                out[0] = xs[c & 1];
                out[1] = ys[(c >> 1) & 1];
                out[2] = zs[c >> 2];
                out += 3;
            }
        }
        for (int v = 0; v < PARTICLE_VERTICES; v++, color += 3)
            memcpy(color, rgb, 3);
        vertices += PARTICLE_VERTICES;
    }
    return vertices;
}

static kv6_model* particle_casing_model(uint8_t weapon) {
    if (weapon == 1)
        return &model_smgcasing;
    if (weapon == 2)
        return &model_shotguncasing;
    return &model_semicasing;
}

void particle_draw_all() {
    if (!particle_positions)
        return;
    float now = window_get_time();
    int vertices = particle_fill_batch(now);
    matrix_send_modelview();
    mesh_draw_client(MESH_FLOAT_RGB, vertices, particle_colors, particle_positions);
    for (const Particle& p : particles) {
        if (!p.used || p.type == PARTICLE_CUBE)
            continue;
        float k = fmaxf(0.0f, 1.0f - 2.0f * (now - p.spawn_time));
        matrix_stack_push();
        matrix_set_identity();
        matrix_translate_by(p.position[0], p.position[1], p.position[2]);
        matrix_face_direction(p.orientation[0], p.orientation[1] * k, p.orientation[2]);
        matrix_rotate_axis(90.0f, 0.0f, 1.0f, 0.0f);
        matrix_send_modelview();
        kv6_render(particle_casing_model(p.type), 0);
        matrix_stack_pop();
    }
}

void particle_block_removed(int x, int y, int z, uint32_t color) {
    particle_spawn(color, x + 0.5f, y + 0.5f, z + 0.5f, 2.5f, 1.0f, 8, 0.1f, 0.25f);
}
