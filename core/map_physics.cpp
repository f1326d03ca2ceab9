#include "map_physics.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "log.h"
#include "map.h"

void (*map_falling_hook)(const MapFallingGroup* group) = nullptr;

static const int MAP_VOXELS = map_size_x * map_size_y * map_size_z;

// One bit per voxel: in the current search's list. Cleared through the list after each
// search, so a search costs only what it visits.
static uint64_t* map_physics_marks = nullptr;
// Every block found, in the order found (kept between searches: grows geometrically once).
static std::vector<uint32_t> map_physics_list;
// Found blocks not yet expanded, one stack per height: the lowest is expanded first, so a
// group resting on terrain reaches the ground in a few steps.
static std::vector<uint32_t> map_physics_open[map_size_y];
static std::vector<uint32_t> map_physics_colors;

static inline bool map_physics_marked(uint32_t i) {
    return (map_physics_marks[i >> 6] >> (i & 63)) & 1;
}

static inline void map_physics_mark(uint32_t i) {
    map_physics_marks[i >> 6] |= 1ull << (i & 63);
}

static void map_physics_reset() {
    for (uint32_t i : map_physics_list)
        map_physics_marks[i >> 6] &= ~(1ull << (i & 63));
    map_physics_list.clear();
    for (auto& open : map_physics_open)
        open.clear();
}

static void map_physics_alloc() {
    if (map_physics_marks)
        return;
    map_physics_marks = static_cast<uint64_t*>(calloc(MAP_VOXELS / 64, sizeof(uint64_t)));
    if (!map_physics_marks) {
        log_fatal("Critical error: memory allocation failed (%s:%d)", "map_update_physics_sub", __LINE__);
        exit(1);
    }
    map_physics_list.reserve(4096);
}

// Removes the found group from the map in list order and hands it to the hook.
static int map_physics_detach() {
    size_t n = map_physics_list.size();
    map_physics_colors.resize(n);
    double sum[3] = {0.0, 0.0, 0.0};
    for (size_t k = 0; k < n; k++) {
        uint32_t i = map_physics_list[k];
        int x, y, z;
        map_unpack_index(i, &x, &y, &z);
        map_physics_colors[k] = map_colors[i];
        map_set(x, y, z, MAP_AIR);
        sum[0] += x + 0.5;
        sum[1] += y + 0.5;
        sum[2] += z + 0.5;
    }
    MapFallingGroup group;
    group.blocks = map_physics_list.data();
    group.colors = map_physics_colors.data();
    group.count = static_cast<int>(n);
    for (int a = 0; a < 3; a++)
        group.center[a] = static_cast<float>(sum[a] / static_cast<double>(n));
    if (map_falling_hook)
        map_falling_hook(&group);
    return group.count;
}

int map_update_physics_sub(int x, int y, int z) {
    if (!map_inside(x, y, z) || y == 0 || map_colors[map_index(x, y, z)] == MAP_AIR)
        return 0;
    map_physics_alloc();
    map_physics_reset();
    uint32_t start = static_cast<uint32_t>(map_index(x, y, z));
    map_physics_mark(start);
    map_physics_list.push_back(start);

    static const int dx[6] = {0, 0, 1, -1, 0, 0}, dy[6] = {-1, 1, 0, 0, 0, 0}, dz[6] = {0, 0, 0, 0, 1, -1};
    int cx = x, cy = y, cz = z;
    int lowest = map_size_y;  // lowest height whose open stack may hold an entry
    for (;;) {
        for (int k = 0; k < 6; k++) {
            int nx = cx + dx[k], ny = cy + dy[k], nz = cz + dz[k];
            if (!map_inside(nx, ny, nz))
                continue;
            uint32_t i = static_cast<uint32_t>(map_index(nx, ny, nz));
            if (map_colors[i] == MAP_AIR || map_physics_marked(i))
                continue;
            // Ground: the bottom layer, or a block at height 1 or less found right below.
            if (ny == 0 || (k == 0 && cy <= 2)) {
                map_physics_reset();
                return 0;
            }
            map_physics_mark(i);
            map_physics_list.push_back(i);
            map_physics_open[ny].push_back(i);
            if (ny < lowest)
                lowest = ny;
        }
        while (lowest < map_size_y && map_physics_open[lowest].empty())
            lowest++;
        if (lowest == map_size_y)
            break;
        uint32_t next = map_physics_open[lowest].back();
        map_physics_open[lowest].pop_back();
        map_unpack_index(next, &cx, &cy, &cz);
    }
    int removed = map_physics_detach();
    map_physics_reset();
    return removed;
}

int map_update_physics(int x, int y, int z) {
    static const int dx[6] = {1, -1, 0, 0, 0, 0}, dy[6] = {0, 0, 0, 0, -1, 1}, dz[6] = {0, 0, 1, -1, 0, 0};
    int removed = 0;
    for (int k = 0; k < 6; k++) {
        int nx = x + dx[k], ny = y + dy[k], nz = z + dz[k];
        if (map_inside(nx, ny, nz) && map_colors[map_index(nx, ny, nz)] != MAP_AIR)
            removed += map_update_physics_sub(nx, ny, nz);
    }
    return removed;
}

// Removes one cell when it is solid: air, the search, and the chip callback when given.
static int map_remove_cell(int x, int y, int z, void (*chip)(int, int, int, uint32_t)) {
    if (!map_inside(x, y, z))
        return 0;
    uint32_t color = map_colors[map_index(x, y, z)];
    if (color == MAP_AIR)
        return 0;
    map_set(x, y, z, MAP_AIR);
    map_update_physics(x, y, z);
    if (chip)
        chip(x, y, z, color);
    return 1;
}

int map_apply_removal(int action, int x, int y, int z, void (*chip)(int x, int y, int z, uint32_t color)) {
    int removed = 0;
    if (action == MAP_REMOVE_DESTROY) {
        if (y > 0)
            removed += map_remove_cell(x, y, z, chip);
    } else if (action == MAP_REMOVE_COLUMN) {
        for (int dy = -1; dy <= 1; dy++)
            if (y + dy >= 2)
                removed += map_remove_cell(x, y + dy, z, dy == 0 ? chip : nullptr);
    } else if (action == MAP_REMOVE_CUBE) {
        for (int cy = y - 1; cy <= y + 1; cy++)
            if (cy >= 2)
                for (int cz = z - 1; cz <= z + 1; cz++)
                    for (int cx = x - 1; cx <= x + 1; cx++)
                        removed += map_remove_cell(cx, cy, cz, nullptr);
    }
    return removed;
}
