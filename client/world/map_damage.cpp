#include "map_damage.h"

#include <GL/glew.h>

#include <algorithm>

#include "map.h"
#include "matrix.h"
#include "window.h"

// Slots start long expired. A time of 0 would leave every slot live at (0, 0, 0) for the
// first ten seconds of the clock, and new hits would all fight over slot 0 meanwhile.
static const float MAP_DAMAGE_EXPIRED = -1000.0f;

MapDamageSlot map_damage_slots[MAP_DAMAGE_SLOTS] = {
    {0, 0, 0, 0, MAP_DAMAGE_EXPIRED}, {0, 0, 0, 0, MAP_DAMAGE_EXPIRED}, {0, 0, 0, 0, MAP_DAMAGE_EXPIRED},
    {0, 0, 0, 0, MAP_DAMAGE_EXPIRED}, {0, 0, 0, 0, MAP_DAMAGE_EXPIRED}, {0, 0, 0, 0, MAP_DAMAGE_EXPIRED},
    {0, 0, 0, 0, MAP_DAMAGE_EXPIRED}, {0, 0, 0, 0, MAP_DAMAGE_EXPIRED},
};

static bool map_damage_live(const MapDamageSlot& slot, float now) {
    return now - slot.time <= MAP_DAMAGE_LIFETIME;
}

static MapDamageSlot* map_damage_find(int x, int y, int z, float now) {
    for (MapDamageSlot& slot : map_damage_slots)
        if (map_damage_live(slot, now) && slot.x == x && slot.y == y && slot.z == z)
            return &slot;
    return nullptr;
}

int map_damage_at(int x, int y, int z, int amount, float now) {
    MapDamageSlot* slot = map_damage_find(x, y, z, now);
    if (slot) {
        slot->damage = static_cast<int8_t>(std::clamp(slot->damage + amount, 0, 100));
        slot->time = now;
        return slot->damage;
    }
    slot = &map_damage_slots[0];
    for (MapDamageSlot& candidate : map_damage_slots) {
        if (!map_damage_live(candidate, now)) {
            slot = &candidate;
            break;
        }
    }
    // Bounded like an accumulated hit, so the slot's byte always holds 0..100.
    *slot = {x, y, z, static_cast<int8_t>(std::clamp(amount, 0, 100)), now};
    return slot->damage;
}

int map_damage_get_at(int x, int y, int z, float now) {
    const MapDamageSlot* slot = map_damage_find(x, y, z, now);
    return slot ? slot->damage : 0;
}

int map_damage(int x, int y, int z, int amount) {
    return map_damage_at(x, y, z, amount, window_get_time());
}

int map_damage_get(int x, int y, int z) {
    return map_damage_get_at(x, y, z, window_get_time());
}

void map_damage_clear() {
    for (MapDamageSlot& slot : map_damage_slots)
        slot = {0, 0, 0, 0, MAP_DAMAGE_EXPIRED};
}

// Corners of the unit cube, bit 0 = +x, bit 1 = +y, bit 2 = +z; two triangles per face, each
// counter-clockwise seen from outside.
static const uint8_t map_damage_cube[MAP_DAMAGE_CUBE_VERTICES] = {
    0, 4, 6, 0, 6, 2,  // -x
    1, 3, 7, 1, 7, 5,  // +x
    0, 1, 5, 0, 5, 4,  // -y
    2, 6, 7, 2, 7, 3,  // +y
    0, 2, 3, 0, 3, 1,  // -z
    4, 5, 7, 4, 7, 6,  // +z
};

int map_damage_overlay(float now, float* positions, uint8_t* colors) {
    int count = 0;
    for (MapDamageSlot& slot : map_damage_slots) {
        if (!map_inside(slot.x, slot.y, slot.z) || map_isair(slot.x, slot.y, slot.z)) {
            slot.time = MAP_DAMAGE_EXPIRED;
            continue;
        }
        if (!map_damage_live(slot, now))
            continue;
        uint8_t alpha = static_cast<uint8_t>(slot.damage * 1.9125f);
        for (int corner : map_damage_cube) {
            positions[3 * count] = static_cast<float>(slot.x + (corner & 1));
            positions[3 * count + 1] = static_cast<float>(slot.y + ((corner >> 1) & 1));
            positions[3 * count + 2] = static_cast<float>(slot.z + ((corner >> 2) & 1));
            colors[4 * count] = colors[4 * count + 1] = colors[4 * count + 2] = 0;
            colors[4 * count + 3] = alpha;
            count++;
        }
    }
    return count;
}

void map_damage_render() {
    static float positions[3 * MAP_DAMAGE_SLOTS * MAP_DAMAGE_CUBE_VERTICES];
    static uint8_t colors[4 * MAP_DAMAGE_SLOTS * MAP_DAMAGE_CUBE_VERTICES];
    int count = map_damage_overlay(window_get_time(), positions, colors);

    matrix_use(model_matrix);
    matrix_set_identity();
    matrix_send_modelview();
    // The overlay sits on the block's own faces and must win the depth test against them.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0.0f, -100.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (count > 0) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, positions);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors);
        glDrawArrays(GL_TRIANGLES, 0, count);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    glDisable(GL_BLEND);
    glPolygonOffset(0.0f, 0.0f);
    glDisable(GL_POLYGON_OFFSET_FILL);
}
