#include "map_falling.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "map.h"
#include "matrix.h"
#include "particle.h"
#include "sound.h"

MapFallingSlot falling_blocks[MAP_FALLING_SLOTS];

// Sub-steps of one frame's move; a group faster than this many blocks a frame moves less.
static const int MAP_FALLING_STEPS_MAX = 256;

void map_falling_init() {
    map_falling_hook = map_falling_start;
}

void map_falling_start(const MapFallingGroup* group) {
    sound_create(nullptr, SOUND_WORLD, &sound_debris, group->center[0], group->center[1], group->center[2]);
    MapFallingSlot* slot = nullptr;
    for (MapFallingSlot& s : falling_blocks)
        if (!s.active) {
            slot = &s;
            break;
        }
    if (!slot || group->count <= 0)
        return;
    int n = std::min(group->count, MAP_FALLING_ANIMATED_MAX);
    slot->blocks.assign(group->blocks, group->blocks + n);
    slot->colors.assign(group->colors, group->colors + n);
    slot->block_count = n;
    double sum[3] = {0.0, 0.0, 0.0};
    for (uint32_t i : slot->blocks) {
        int x, y, z;
        map_unpack_index(i, &x, &y, &z);
        sum[0] += x + 0.5;
        sum[1] += y + 0.5;
        sum[2] += z + 0.5;
    }
    for (int a = 0; a < 3; a++) {
        slot->origin[a] = static_cast<float>(sum[a] / n);
        slot->position[a] = slot->origin[a];
        slot->velocity[a] = 0.0f;
    }
    slot->angle_x = slot->angle_y = 0.0f;
    slot->age = 0.0f;
    slot->spin = static_cast<uint8_t>(rand() & 3);
    slot->mesh_built = 0;
    slot->active = 1;
}

int map_falling_move(MapFallingSlot* slot, float dt) {
    float* v = slot->velocity;
    float* p = slot->position;
    slot->age += dt;
    v[1] -= dt;
    float d[3] = {v[0] * dt * 32.0f, v[1] * dt * 32.0f, v[2] * dt * 32.0f};
    if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2]))
        return 0;
    float longest = std::max({fabsf(d[0]), fabsf(d[1]), fabsf(d[2])});
    // Steps of at most one block, so that a fast group meets the first solid cell on its way.
    int steps = std::clamp(static_cast<int>(ceilf(longest)), 1, MAP_FALLING_STEPS_MAX);
    for (int a = 0; a < 3; a++)
        d[a] /= static_cast<float>(steps);
    for (int s = 0; s < steps; s++) {
        int cx = static_cast<int>(floorf(p[0] + d[0]));
        int cy = static_cast<int>(floorf(p[1] + d[1]));
        int cz = static_cast<int>(floorf(p[2] + d[2]));
        if (map_inside(cx, cy, cz) && !map_isair(cx, cy, cz)) {
            v[0] *= 0.7f;
            v[1] *= -0.7f;
            v[2] *= 0.7f;
            slot->spin = static_cast<uint8_t>((slot->spin + 1) & 3);
            sound_create(nullptr, SOUND_WORLD, &sound_bounce, p[0], p[1], p[2]);
            return 1;
        }
        for (int a = 0; a < 3; a++)
            p[a] += d[a];
    }
    return 0;
}

int map_falling_done(const MapFallingSlot* slot, int bounced, int* below) {
    *below = slot->position[1] < MAP_FALLING_FLOOR;
    return *below || (bounced && fabsf(slot->velocity[1]) < 0.1f) || slot->age > MAP_FALLING_LIFETIME;
}

void map_falling_block_centers(const MapFallingSlot* slot, float* out) {
    const float rad = 3.14159265358979f / 180.0f;
    float cx = cosf(slot->angle_x * rad), sx = sinf(slot->angle_x * rad);
    float cy = cosf(slot->angle_y * rad), sy = sinf(slot->angle_y * rad);
    for (int k = 0; k < slot->block_count; k++) {
        int x, y, z;
        map_unpack_index(slot->blocks[k], &x, &y, &z);
        float px = x - slot->origin[0] + 0.5f, py = y - slot->origin[1] + 0.5f, pz = z - slot->origin[2] + 0.5f;
        // About y first, then about x, then the translation: the drawn matrix T * Rx * Ry.
        float qx = cy * px + sy * pz, qz = -sy * px + cy * pz;
        float ry = cx * py - sx * qz, rz = sx * py + cx * qz;
        out[3 * k] = qx + slot->position[0];
        out[3 * k + 1] = ry + slot->position[1];
        out[3 * k + 2] = rz + slot->position[2];
    }
}

int map_falling_geometry(const MapFallingSlot* slot, std::vector<float>* positions,
                         std::vector<uint8_t>* colors) {
    static const int side_offset[6][3] = {{0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}};
    static const float side_shade[6] = {0.5f, 1.0f, 0.7f, 0.6f, 0.9f, 0.8f};
    static std::vector<uint32_t> members;  // sorted, for the shared-face test
    members.assign(slot->blocks.begin(), slot->blocks.begin() + slot->block_count);
    std::sort(members.begin(), members.end());
    positions->clear();
    colors->clear();
    for (int k = 0; k < slot->block_count; k++) {
        int x, y, z;
        map_unpack_index(slot->blocks[k], &x, &y, &z);
        uint32_t c = slot->colors[k];
        float x0 = x - slot->origin[0], y0 = y - slot->origin[1], z0 = z - slot->origin[2];
        for (int side = 0; side < 6; side++) {
            int nx = x + side_offset[side][0], ny = y + side_offset[side][1], nz = z + side_offset[side][2];
            if (map_inside(nx, ny, nz) &&
                std::binary_search(members.begin(), members.end(), static_cast<uint32_t>(map_index(nx, ny, nz))))
                continue;
            float f = side_shade[side];
            uint8_t shaded[4] = {static_cast<uint8_t>((c & 0xFF) * f), static_cast<uint8_t>(((c >> 8) & 0xFF) * f),
                                 static_cast<uint8_t>(((c >> 16) & 0xFF) * f), 204};
            for (uint8_t corner : MESH_CUBE_CORNERS[side]) {
                positions->push_back(x0 + (corner & 1));
                positions->push_back(y0 + ((corner >> 1) & 1));
                positions->push_back(z0 + ((corner >> 2) & 1));
                colors->insert(colors->end(), shaded, shaded + 4);
            }
        }
    }
    return static_cast<int>(positions->size() / 3);
}

static void map_falling_retire(MapFallingSlot* slot, int below) {
    if (!below) {
        static std::vector<float> centers;
        centers.resize(3 * static_cast<size_t>(slot->block_count));
        map_falling_block_centers(slot, centers.data());
        for (int k = 0; k < slot->block_count; k++)
            particle_spawn(slot->colors[k], centers[3 * k], centers[3 * k + 1], centers[3 * k + 2], 2.5f, 1.0f, 2,
                           0.25f, 0.4f);
    }
    if (slot->mesh_built)
        mesh_destroy(&slot->mesh);
    slot->mesh_built = 0;
    slot->active = 0;
}

static void map_falling_draw(MapFallingSlot* slot) {
    matrix_stack_push();
    matrix_set_identity();
    matrix_translate_by(slot->position[0], slot->position[1], slot->position[2]);
    matrix_rotate_axis(slot->angle_x, 1.0f, 0.0f, 0.0f);
    matrix_rotate_axis(slot->angle_y, 0.0f, 1.0f, 0.0f);
    matrix_send_modelview();
    if (!slot->mesh_built) {
        static std::vector<float> positions;
        static std::vector<uint8_t> colors;
        int count = map_falling_geometry(slot, &positions, &colors);
        slot->mesh_built = 1;
        mesh_create(&slot->mesh);
        mesh_upload(&slot->mesh, count, MESH_FLOAT_RGBA, colors.data(), positions.data(), nullptr);
    }
    mesh_draw(&slot->mesh, MESH_FLOAT_RGBA);
    matrix_stack_pop();
}

void map_falling_tick(float dt) {
    for (MapFallingSlot& slot : falling_blocks) {
        if (!slot.active)
            continue;
        int bounced = map_falling_move(&slot, dt);
        slot.angle_x += dt * 75.0f * ((slot.spin & 1) ? 1.0f : -1.0f);
        slot.angle_y += dt * 75.0f * ((slot.spin & 2) ? 1.0f : -1.0f);
        int below;
        if (map_falling_done(&slot, bounced, &below))
            map_falling_retire(&slot, below);
    }
}

void map_falling_draw_all() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (MapFallingSlot& slot : falling_blocks)
        if (slot.active)
            map_falling_draw(&slot);
    glDisable(GL_BLEND);
}

void map_falling_clear() {
    for (MapFallingSlot& slot : falling_blocks)
        if (slot.active) {
            if (slot.mesh_built)
                mesh_destroy(&slot.mesh);
            slot.mesh_built = 0;
            slot.active = 0;
        }
}

int map_falling_count() {
    int n = 0;
    for (const MapFallingSlot& slot : falling_blocks)
        n += slot.active != 0;
    return n;
}
