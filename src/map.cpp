#include "map.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "log.h"
#include "rand15.h"

uint32_t* map_colors = nullptr;
std::shared_mutex* map_column_locks = nullptr;
uint8_t* map_minimap = nullptr;
void (*map_remesh_hook)(int x, int y, int z) = nullptr;

static const uint8_t map_dirt_gradient[9][3] = {
    {80, 96, 80}, {96, 88, 72}, {112, 80, 64}, {128, 72, 56}, {112, 64, 48},
    {96, 56, 40}, {80, 48, 32}, {64, 40, 24},  {48, 32, 16},
};

static const int MAP_COLUMNS = map_size_x * map_size_z;

static void map_fatal_allocation(int line) {
    log_fatal("Critical error: memory allocation failed (%s:%d)", "init", line);
    exit(1);
}

void map_init() {
    if (map_colors)
        return;
    size_t voxels = static_cast<size_t>(map_size_x) * map_size_y * map_size_z;
    map_colors = static_cast<uint32_t*>(malloc(voxels * sizeof(uint32_t)));
    if (!map_colors)
        map_fatal_allocation(__LINE__);
    memset(map_colors, 0xFF, voxels * sizeof(uint32_t));
    map_minimap = static_cast<uint8_t*>(malloc(4 * MAP_COLUMNS));
    if (!map_minimap)
        map_fatal_allocation(__LINE__);
    memset(map_minimap, 0xFF, 4 * MAP_COLUMNS);
    map_column_locks = new (std::nothrow) std::shared_mutex[MAP_COLUMNS];
    if (!map_column_locks)
        map_fatal_allocation(__LINE__);
}

uint32_t map_get(int x, int y, int z) {
    if (!map_inside(x, y, z))
        return MAP_AIR;
    std::shared_lock<std::shared_mutex> lock(map_column_locks[x + map_size_x * z]);
    return map_colors[map_index(x, y, z)];
}

int map_isair(int x, int y, int z) {
    return map_get(x, y, z) == MAP_AIR;
}

// The chunks a change at (x, z) touches: its own, the neighbours across a chunk border,
// and the opposite map edge, which the wrap-around drawing shows beside this one.
static void map_queue_remesh(int x, int y, int z) {
    if (!map_remesh_hook)
        return;
    map_remesh_hook(x, y, z);
    bool left = x > 0 && x % 16 == 0, right = x < map_size_x - 1 && x % 16 == 15;
    bool back = z > 0 && z % 16 == 0, front = z < map_size_z - 1 && z % 16 == 15;
    if (left)
        map_remesh_hook(x - 1, y, z);
    if (right)
        map_remesh_hook(x + 1, y, z);
    if (back)
        map_remesh_hook(x, y, z - 1);
    if (front)
        map_remesh_hook(x, y, z + 1);
    if (left && back)
        map_remesh_hook(x - 1, y, z - 1);
    if (left && front)
        map_remesh_hook(x - 1, y, z + 1);
    if (right && back)
        map_remesh_hook(x + 1, y, z - 1);
    if (right && front)
        map_remesh_hook(x + 1, y, z + 1);
    if (x == 0)
        map_remesh_hook(map_size_x - 1, y, z);
    if (x == map_size_x - 1)
        map_remesh_hook(0, y, z);
    if (z == 0)
        map_remesh_hook(x, y, map_size_z - 1);
    if (z == map_size_z - 1)
        map_remesh_hook(x, y, 0);
}

void map_set(int x, int y, int z, uint32_t color) {
    if (!map_inside(x, y, z))
        return;
    {
        std::unique_lock<std::shared_mutex> lock(map_column_locks[x + map_size_x * z]);
        map_colors[map_index(x, y, z)] = color;
    }
    map_queue_remesh(x, y, z);
}

// ---------------------------------------------------------------- VXL decoding

// Plain ground for column (bx, by), indexed by depth; draws the generator once per depth.
static void map_dirt_column(uint32_t* column, int bx, int by) {
    for (int depth = 0; depth < map_size_y; depth++) {
        const uint8_t* lo = map_dirt_gradient[depth / 8];
        const uint8_t* hi = map_dirt_gradient[depth / 8 + 1];
        int f = depth % 8;
        int r = rand15_next() % 8;
        int red = lo[0] + (hi[0] - lo[0]) * f / 8 + abs(bx % 8 - 4) * 4 + r;
        int green = lo[1] + (hi[1] - lo[1]) * f / 8 + abs(by % 8 - 4) * 4 + r;
        int blue = lo[2] + (hi[2] - lo[2]) * f / 8 + abs(depth % 8 - 4) * 4 + r;
        column[depth] = red | (green << 8) | (blue << 16);
    }
}

static inline void map_column_put(uint32_t* column, int depth, uint32_t color) {
    if (depth >= 0 && depth < map_size_y)
        column[depth] = color;
}

static inline uint32_t map_file_color(const uint8_t* bgra) {
    return bgra[2] | (bgra[1] << 8) | (bgra[0] << 16);
}

// Decodes one column's spans from data[*pos..] into column (indexed by depth); false when
// they run past the end or contradict themselves. *pos ends at the next column's header.
static bool map_decode_column(const uint8_t* data, size_t length, size_t* pos, uint32_t* column) {
    size_t p = *pos;
    int cursor = 0;
    for (;;) {
        if (p + 4 > length)
            return false;
        int n = data[p], s = data[p + 1], e = data[p + 2];
        int top = e - s + 1;
        if (top < 0 || p + 4 + 4 * static_cast<size_t>(top) > length)
            return false;
        for (int depth = cursor; depth < s; depth++)
            map_column_put(column, depth, MAP_AIR);
        for (int i = 0; i < top; i++)
            map_column_put(column, s + i, map_file_color(data + p + 4 + 4 * i));
        if (n == 0) {
            *pos = p + 4 * static_cast<size_t>(top + 1);
            return true;
        }
        size_t next = p + 4 * static_cast<size_t>(n);
        int bottom = n - 1 - top;
        if (bottom < 0 || next + 4 > length)
            return false;
        int a = data[next + 3];
        for (int i = 0; i < bottom; i++)
            map_column_put(column, a - bottom + i, map_file_color(data + p + 4 + 4 * (top + i)));
        cursor = a;
        p = next;
    }
}

int map_vxl_load(const uint8_t* data, size_t length) {
    for (int i = 0; i < MAP_COLUMNS; i++)
        map_column_locks[i].lock();
    size_t pos = 0;
    bool whole = true;
    uint32_t dirt[map_size_y], column[map_size_y];
    for (int by = 0; by < map_size_z; by++) {
        for (int bx = 0; bx < map_size_x; bx++) {
            map_dirt_column(dirt, bx, by);
            memcpy(column, dirt, sizeof column);
            // From the first fault on, columns stay plain ground rather than half decoded.
            if (whole && !map_decode_column(data, length, &pos, column))
                whole = false;
            const uint32_t* source = whole ? column : dirt;
            for (int depth = 0; depth < map_size_y; depth++)
                map_colors[map_index(bx, 63 - depth, by)] = source[depth];
        }
    }
    for (int i = 0; i < MAP_COLUMNS; i++)
        map_column_locks[i].unlock();
    if (!whole)
        log_warn("Map data is malformed or short (%zu bytes)", length);
    return whole;
}
