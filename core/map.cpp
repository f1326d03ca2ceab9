#include "map.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "log.h"
#include "protocol.h"
#include "rand15.h"

uint32_t* map_colors = nullptr;
MapColumnLock* map_column_locks = nullptr;
uint8_t* map_minimap = nullptr;
void (*map_remesh_hook)(int x, int y, int z) = nullptr;

static constexpr uint8_t map_dirt_gradient[9][3] = {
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
    map_column_locks = new (std::nothrow) MapColumnLock[MAP_COLUMNS];
    if (!map_column_locks)
        map_fatal_allocation(__LINE__);
}

static const uint32_t MAP_LOCK_WRITER = 0x80000000u;

// Spins briefly, then yields, then sleeps: the decoder may hold a column for a whole load.
static void map_lock_backoff(int* spins) {
    if (++*spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    } else if (*spins < 256)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void MapColumnLock::lock_shared() {
    int spins = 0;
    for (;;) {
        uint32_t s = state.load(std::memory_order_relaxed);
        if (!(s & MAP_LOCK_WRITER) &&
            state.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        map_lock_backoff(&spins);
    }
}

void MapColumnLock::lock() {
    int spins = 0;
    for (;;) {
        uint32_t s = state.load(std::memory_order_relaxed);
        if (!(s & MAP_LOCK_WRITER) &&
            state.compare_exchange_weak(s, s | MAP_LOCK_WRITER, std::memory_order_acquire,
                                        std::memory_order_relaxed))
            break;
        map_lock_backoff(&spins);
    }
    // Readers already inside finish their one access; no new one gets in meanwhile.
    while (state.load(std::memory_order_acquire) != MAP_LOCK_WRITER)
        map_lock_backoff(&spins);
}

uint32_t map_get(int x, int y, int z) {
    if (!map_inside(x, y, z))
        return MAP_AIR;
    std::shared_lock<MapColumnLock> lock(map_column_locks[x + map_size_x * z]);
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
    // The block shades the voxels up to MAP_SUN_REACH blocks below it towards +z, which may lie
    // in the next chunk; the shadow does not wrap around the map's edge.
    int shaded = z + MAP_SUN_REACH;
    if (shaded < map_size_z && shaded / 16 != z / 16)
        map_remesh_hook(x, y, shaded);
}

void map_set(int x, int y, int z, uint32_t color) {
    if (!map_inside(x, y, z))
        return;
    {
        std::unique_lock<MapColumnLock> lock(map_column_locks[x + map_size_x * z]);
        map_colors[map_index(x, y, z)] = color;
    }
    map_queue_remesh(x, y, z);
}

// ---------------------------------------------------------------- VXL decoding

// Per depth, the ground gradient in all three channels plus the blue ripple. A column adds
// its red and green ripples and the draw r to every channel; the sums stay below 256, so no
// channel carries into the next.
static constexpr std::array<uint32_t, map_size_y> map_dirt_depth_table() {
    std::array<uint32_t, map_size_y> table{};
    for (int depth = 0; depth < map_size_y; depth++) {
        const uint8_t* lo = map_dirt_gradient[depth / 8];
        const uint8_t* hi = map_dirt_gradient[depth / 8 + 1];
        int f = depth % 8, ripple = depth % 8 - 4;
        int red = lo[0] + (hi[0] - lo[0]) * f / 8;
        int green = lo[1] + (hi[1] - lo[1]) * f / 8;
        int blue = lo[2] + (hi[2] - lo[2]) * f / 8 + (ripple < 0 ? -ripple : ripple) * 4;
        table[depth] = red | (green << 8) | (blue << 16);
    }
    return table;
}
static constexpr std::array<uint32_t, map_size_y> map_dirt_depths = map_dirt_depth_table();

// The red ripple of column X and the green ripple of column Y.
static inline uint32_t map_dirt_ripple(int bx, int by) {
    return abs(bx % 8 - 4) * 4 | (abs(by % 8 - 4) * 4) << 8;
}

// Plain-ground colour at a depth of the column with that ripple, for the draw r (0..7).
static inline uint32_t map_dirt_value(uint32_t ripple, int depth, int r) {
    return map_dirt_depths[depth] + ripple + r * 0x010101u;
}

// The plain ground takes one draw of the 15-bit generator per voxel, 64 per column in file
// order, and uses r = (state >> 16) mod 8. That depends only on the low 19 bits of the state,
// which repeat every 2^19 draws: one period of r values gives the draw of every voxel. The
// decoder's generator is its own and starts fresh for every map (from the state of a freshly
// started program), so a map decodes alike on any thread, whatever was drawn before.
static const int MAP_DIRT_PERIOD = 1 << 19;
static uint8_t map_dirt_draws[MAP_DIRT_PERIOD];
static std::once_flag map_dirt_draws_once;

static void map_dirt_draws_fill() {
    uint32_t state = RAND15_INITIAL_STATE;
    for (int i = 0; i < MAP_DIRT_PERIOD; i++) {
        state = rand15_step(state);
        map_dirt_draws[i] = (state >> 16) & 7;
    }
}

// Plain ground for the column with file index c = X + 512 Y, indexed by depth.
static void map_dirt_column(uint32_t* column, int bx, int by, const uint8_t* draws) {
    uint32_t ripple = map_dirt_ripple(bx, by);
    size_t first = (static_cast<size_t>(by) * map_size_x + bx) * map_size_y % MAP_DIRT_PERIOD;
    for (int depth = 0; depth < map_size_y; depth++)
        column[depth] = map_dirt_value(ripple, depth, draws[first + depth]);
}

static inline void map_column_put(uint32_t* column, int depth, uint32_t color) {
    if (depth >= 0 && depth < map_size_y)
        column[depth] = color;
}

static inline uint32_t map_file_color(const uint8_t* bgra) {
    return bgra[2] | (bgra[1] << 8) | (bgra[0] << 16);
}

// Decodes one column's spans from data[*pos..] into column (indexed by depth; null only checks
// the spans); false when they run past the end or contradict themselves. *pos ends at the
// next column's header.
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
        if (column) {
            for (int depth = cursor; depth < s; depth++)
                map_column_put(column, depth, MAP_AIR);
            for (int i = 0; i < top; i++)
                map_column_put(column, s + i, map_file_color(data + p + 4 + 4 * i));
        }
        if (n == 0) {
            *pos = p + 4 * static_cast<size_t>(top + 1);
            return true;
        }
        size_t next = p + 4 * static_cast<size_t>(n);
        int bottom = n - 1 - top;
        if (bottom < 0 || next + 4 > length)
            return false;
        int a = data[next + 3];
        if (column)
            for (int i = 0; i < bottom; i++)
                map_column_put(column, a - bottom + i, map_file_color(data + p + 4 + 4 * (top + i)));
        cursor = a;
        p = next;
    }
}

void map_lock_all() {
    for (int i = 0; i < MAP_COLUMNS; i++)
        map_column_locks[i].lock();
}

void map_unlock_all() {
    for (int i = 0; i < MAP_COLUMNS; i++)
        map_column_locks[i].unlock();
}

// One row of columns (one file Y), indexed [X][depth]. The store's layers lie 1 MiB apart, so
// the encoder reads whole rows into this buffer one layer at a time rather than touching 64
// pages per column. Main thread only, like the codec.
static uint32_t map_row_columns[map_size_x][map_size_y];

static void map_row_fetch(int by) {
    for (int depth = 0; depth < map_size_y; depth++) {
        const uint32_t* layer = map_colors + map_index(0, 63 - depth, by);
        for (int bx = 0; bx < map_size_x; bx++)
            map_row_columns[bx][depth] = layer[bx];
    }
}

// Where each column's spans start, found by a first pass over the headers alone; columns from
// the first faulty one on are plain ground.
struct MapVxlLayout {
    uint32_t offsets[MAP_COLUMNS];
    int whole_columns;
};

static void map_vxl_scan(const uint8_t* data, size_t length, MapVxlLayout* layout) {
    size_t pos = 0;
    for (int c = 0; c < MAP_COLUMNS; c++) {
        layout->offsets[c] = static_cast<uint32_t>(pos);
        if (pos > UINT32_MAX || !map_decode_column(data, length, &pos, nullptr)) {
            layout->whole_columns = c;
            return;
        }
    }
    layout->whole_columns = MAP_COLUMNS;
}

// The rows first_row, first_row + row_step, ... of the map, through the caller's row buffer
// (map_size_x * map_size_y words), so that a decoding thread allocates nothing of its own.
static void map_vxl_decode_rows(const uint8_t* data, size_t length, const MapVxlLayout* layout,
                                const uint8_t* draws, int first_row, int row_step, uint32_t* row) {
    // One row of columns indexed [X][depth]: the store's layers lie 1 MiB apart, so a row is
    // stored one layer at a time rather than touching 64 pages per column.
    for (int by = first_row; by < map_size_z; by += row_step) {
        for (int bx = 0; bx < map_size_x; bx++) {
            uint32_t* column = &row[bx * map_size_y];
            map_dirt_column(column, bx, by, draws);
            int c = bx + map_size_x * by;
            size_t pos = layout->offsets[c];
            if (c < layout->whole_columns)
                map_decode_column(data, length, &pos, column);
        }
        for (int depth = 0; depth < map_size_y; depth++) {
            uint32_t* layer = map_colors + map_index(0, 63 - depth, by);
            for (int bx = 0; bx < map_size_x; bx++)
                layer[bx] = row[bx * map_size_y + depth];
        }
    }
}

// The threads that decode rows beside the caller: started at the first load and kept, so
// that loads start no threads (each new thread would take a malloc arena of its own, and a
// run of map changes would leave dozens behind).
struct MapDecodePool {
    std::mutex lock;
    std::condition_variable start, finished;
    unsigned helpers = 0;    // threads beside the caller
    unsigned round = 0;      // counts the loads handed out
    unsigned busy = 0;       // helpers still decoding this round
    const uint8_t* data = nullptr;
    size_t length = 0;
    const MapVxlLayout* layout = nullptr;
    std::vector<uint32_t> rows;  // a row buffer per thread, the caller's first
};

static const unsigned MAP_DECODE_THREADS_MAX = 16;

static void map_decode_helper(MapDecodePool* pool, unsigned index) {
    unsigned seen = 0;
    for (;;) {
        std::unique_lock<std::mutex> hold(pool->lock);
        pool->start.wait(hold, [&] { return pool->round != seen; });
        seen = pool->round;
        hold.unlock();
        map_vxl_decode_rows(pool->data, pool->length, pool->layout, map_dirt_draws, static_cast<int>(index),
                            static_cast<int>(pool->helpers + 1), &pool->rows[index * map_size_x * map_size_y]);
        hold.lock();
        if (--pool->busy == 0)
            pool->finished.notify_one();
    }
}

// The pool, made at the first load; it lives (its threads waiting) until the process ends.
static MapDecodePool* map_decode_pool() {
    static MapDecodePool* pool = [] {
        MapDecodePool* p = new MapDecodePool();
        unsigned threads = std::thread::hardware_concurrency();
        threads = threads < 1 ? 1 : threads > MAP_DECODE_THREADS_MAX ? MAP_DECODE_THREADS_MAX : threads;
        p->helpers = threads - 1;
        p->rows.resize(static_cast<size_t>(threads) * map_size_x * map_size_y);
        for (unsigned t = 1; t < threads; t++)
            std::thread(map_decode_helper, p, t).detach();
        return p;
    }();
    return pool;
}

int map_vxl_load(const uint8_t* data, size_t length) {
    static MapVxlLayout layout;
    std::call_once(map_dirt_draws_once, map_dirt_draws_fill);
    MapDecodePool* pool = map_decode_pool();
    map_lock_all();
    map_vxl_scan(data, length, &layout);
    // Rows are independent once every column's start is known: decode them in parallel.
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->data = data;
        pool->length = length;
        pool->layout = &layout;
        pool->busy = pool->helpers;
        pool->round++;
    }
    pool->start.notify_all();
    map_vxl_decode_rows(data, length, &layout, map_dirt_draws, 0, static_cast<int>(pool->helpers + 1),
                        pool->rows.data());
    {
        std::unique_lock<std::mutex> hold(pool->lock);
        pool->finished.wait(hold, [&] { return pool->busy == 0; });
    }
    map_unlock_all();
    bool whole = layout.whole_columns == MAP_COLUMNS;
    if (!whole)
        log_warn("Map data is malformed or short (%zu bytes)", length);
    return whole;
}

// ---------------------------------------------------------------- plain ground, fresh generator

uint32_t map_dirt_color(int x, int y, int z) {
    std::call_once(map_dirt_draws_once, map_dirt_draws_fill);
    int depth = 63 - y;
    size_t draw = (static_cast<size_t>(z) * map_size_x + x) * map_size_y + depth;
    return map_dirt_value(map_dirt_ripple(x, z), depth, map_dirt_draws[draw % MAP_DIRT_PERIOD]);
}

void map_solid_masks(uint64_t* masks) {
    memset(masks, 0, sizeof(uint64_t) * MAP_COLUMNS);
    for (int y = 0; y < map_size_y; y++) {
        const uint32_t* layer = map_colors + map_index(0, y, 0);
        for (int i = 0; i < MAP_COLUMNS; i++)
            masks[i] |= static_cast<uint64_t>(layer[i] != MAP_AIR) << y;
    }
}

// ---------------------------------------------------------------- VXL encoding

static void map_put_header(std::vector<uint8_t>& out, int n, int s, int e, int a) {
    out.insert(out.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(s), static_cast<uint8_t>(e),
                           static_cast<uint8_t>(a)});
}

// Colours of depths first..last as blue, green, red and a fourth byte of 127 (unused here;
// the value the map files we know put there).
static void map_put_colors(std::vector<uint8_t>& out, const uint32_t* column, int first, int last) {
    for (int depth = first; depth <= last; depth++) {
        uint32_t c = column[depth];
        out.insert(out.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                               static_cast<uint8_t>(c), 127});
    }
}

struct MapStretch {
    int first, last;  // depths of a stretch the decoder fills with plain ground by itself
};

// The stretches of run first..last worth leaving out. Each needs a span header of its own
// (4 bytes), so only stretches of two or more voxels pay, except the one free omission of a
// run: the ground below the column's last span, or a stretch between a span's top and bottom
// colours.
static int map_choose_stretches(const bool* keep, int first, int last, bool last_run, MapStretch* out) {
    int count = 0;
    MapStretch single = {-1, -1};
    for (int depth = first; depth <= last;) {
        if (keep[depth]) {
            depth++;
            continue;
        }
        int end = depth;
        while (end + 1 <= last && !keep[end + 1])
            end++;
        if (end > depth || (last_run && end == map_size_y - 1))
            out[count++] = {depth, end};
        else if (single.first < 0)
            single = {depth, end};
        depth = end + 1;
    }
    if (count == 0 && !last_run && single.first >= 0)
        out[count++] = single;
    return count;
}

// Appends the spans of column (x, z), given its colours by depth (changed here) and the bits
// (by y) of its hidden voxels. pending_a is the A byte of the next header: where the previous
// span's bottom colours end (the first span's A is not read).
static void map_encode_column(std::vector<uint8_t>& out, int x, int z, uint32_t* column, uint64_t hidden) {
    bool keep[map_size_y];
    for (int depth = 0; depth < map_size_y; depth++) {
        int y = 63 - depth;
        keep[depth] = column[depth] != MAP_AIR &&
                      !((hidden >> y & 1) && (column[depth] & 0xFFFFFF) == map_dirt_color(x, y, z));
    }
    // The format has no air below the last span: the bottom voxel becomes ground.
    if (column[map_size_y - 1] == MAP_AIR) {
        column[map_size_y - 1] = map_dirt_color(x, 0, z);
        keep[map_size_y - 1] = true;
    }
    int pending_a = 0;
    for (int depth = 0;;) {
        while (column[depth] == MAP_AIR)
            depth++;
        int first = depth, last = depth;
        while (last + 1 < map_size_y && column[last + 1] != MAP_AIR)
            last++;
        bool last_run = last == map_size_y - 1;
        MapStretch stretches[map_size_y];
        int count = map_choose_stretches(keep, first, last, last_run, stretches);
        // The run's first voxel has air or the sky above it, so it is always written: every
        // span below starts with at least one top colour. N stays below 1 + 64 + 1.
        int s = first;
        for (int i = 0; i < count; i++) {
            const MapStretch& o = stretches[i];
            int top = o.first - s;
            if (last_run && o.last == map_size_y - 1) {
                map_put_header(out, 0, s, o.first - 1, pending_a);
                map_put_colors(out, column, s, o.first - 1);
                return;
            }
            if (!last_run && i == count - 1) {
                // Top colours, the left-out stretch, then bottom colours down to the run's end.
                map_put_header(out, 1 + top + (last - o.last), s, o.first - 1, pending_a);
                map_put_colors(out, column, s, o.first - 1);
                map_put_colors(out, column, o.last + 1, last);
                pending_a = last + 1;
                s = last + 1;
                break;
            }
            // A span that ends where the stretch ends, with the next one starting right below it.
            map_put_header(out, 1 + top, s, o.first - 1, pending_a);
            map_put_colors(out, column, s, o.first - 1);
            pending_a = o.last + 1;
            s = o.last + 1;
        }
        if (last_run) {
            map_put_header(out, 0, s, last, pending_a);
            map_put_colors(out, column, s, last);
            return;
        }
        if (s <= last) {
            map_put_header(out, 1 + (last - s + 1), s, last, pending_a);
            map_put_colors(out, column, s, last);
            pending_a = last + 1;
        }
        depth = last + 1;
    }
}

std::vector<uint8_t> map_vxl_encode() {
    for (int i = 0; i < MAP_COLUMNS; i++)
        map_column_locks[i].lock_shared();
    std::vector<uint64_t> masks(MAP_COLUMNS);
    map_solid_masks(masks.data());
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(MAP_COLUMNS) * 12);
    for (int z = 0; z < map_size_z; z++) {
        map_row_fetch(z);
        for (int x = 0; x < map_size_x; x++)
            map_encode_column(out, x, z, map_row_columns[x], map_hidden_bits(masks.data(), x, z));
    }
    for (int i = 0; i < MAP_COLUMNS; i++)
        map_column_locks[i].unlock_shared();
    return out;
}

uint64_t map_store_fnv1a64() {
    uint64_t hash = 0xCBF29CE484222325ull;
    size_t voxels = static_cast<size_t>(map_size_x) * map_size_y * map_size_z;
    for (size_t i = 0; i < voxels; i++) {
        uint32_t word = map_colors[i];
        for (int b = 0; b < 4; b++) {
            hash ^= (word >> (8 * b)) & 0xFF;
            hash *= 0x100000001B3ull;
        }
    }
    return hash;
}

// ---------------------------------------------------------------- sun shadow and block lines

float map_sun_shadow(int x, int y, int z) {
    if (y > 63)
        return 1.0f;
    int light = 127;
    for (int step = 2 * MAP_SUN_REACH; step > 0 && y <= 63; step -= 2) {
        y++;
        z--;
        if (map_inside(x, y, z) && !map_isair(x, y, z))
            light -= step;
    }
    return light / 127.0f;
}

int map_block_line(int x1, int y1, int z1, int x2, int y2, int z2, MapBlockCoord* cells) {
    // 64-bit arithmetic: the ends come from packets and may lie anywhere in the int range.
    int64_t pos[3] = {x1, y1, z1}, end[3] = {x2, y2, z2}, limit[3] = {511, 511, 63};
    int64_t d[3], dir[3], inc[3], err[3];
    for (int a = 0; a < 3; a++) {
        d[a] = end[a] - pos[a];
        dir[a] = d[a] < 0 ? -1 : 1;
    }
    int major = 2;
    if (llabs(d[0]) >= llabs(d[1]) && llabs(d[0]) >= llabs(d[2]))
        major = 0;
    else if (llabs(d[1]) >= llabs(d[2]))
        major = 1;
    // Fixed point, 1024 per block: each axis steps when its error is the smallest.
    for (int a = 0; a < 3; a++) {
        if (a == major) {
            inc[a] = 1024;
            err[a] = 512;
        } else if (d[a] != 0) {
            inc[a] = llabs(d[major] * 1024 / d[a]);
            err[a] = inc[a] >> 1;
        } else {
            inc[a] = 0x1FFFFF;
            err[a] = 0xFFFFF;
        }
        if (dir[a] > 0)
            err[a] = inc[a] - err[a];
    }
    int count = 0;
    for (;;) {
        if (cells)
            cells[count] = {static_cast<int32_t>(pos[0]), static_cast<int32_t>(pos[1]),
                            static_cast<int32_t>(pos[2])};
        count++;
        if (count == MAP_BLOCK_LINE_MAX)
            return count;
        if (pos[0] == end[0] && pos[1] == end[1] && pos[2] == end[2])
            return count;
        // Ties go to Z, then to Y.
        int a = 0;
        if (err[2] <= err[0] && err[2] <= err[1])
            a = 2;
        else if (err[1] <= err[0])
            a = 1;
        pos[a] += dir[a];
        err[a] += inc[a];
        if (pos[a] < 0 || pos[a] > limit[a])
            return count;
    }
}

int map_build_line(const int32_t start[3], const int32_t end[3], uint32_t color) {
    MapBlockCoord cells[MAP_BLOCK_LINE_MAX];
    int count = 1;
    cells[0] = {start[0], start[1], start[2]};
    if (memcmp(start, end, 3 * sizeof start[0]) != 0)
        count = map_block_line(start[0], start[1], start[2], end[0], end[1], end[2], cells);
    for (int i = count - 1; i >= 0; i--) {
        const int32_t wire[3] = {cells[i].x, cells[i].y, cells[i].z};
        int cell[3];
        protocol_block_to_client(wire, cell);
        map_set(cell[0], cell[1], cell[2], color);
    }
    return count;
}
