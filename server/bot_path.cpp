/*
 * Answers whether a player can stand at, step between, see across or walk between points of the
 * voxel map. Each column is packed into one 64-bit mask, so floor, headroom and clearance tests
 * become a few shifts and ANDs. Map edits reach bot_path_on_change, which lists the changed
 * columns, and bot_path_sync reads them again before the masks are used. bot_path_plan runs a
 * weighted A* on those masks, asking bot_path_step_from for legal moves and bot_path_build for the
 * finished path. The masks and search arrays are shared globals, so bot_path_attach must come
 * before the queries and two searches cannot run at once.
 */
#include "bot_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "map.h"
#include "world.h"

// Solid bits of every column by map y (bit y: wire Z = 63 - y), and which columns changed.
static std::vector<uint64_t> bot_path_masks;
// One flag per column, set while the column waits in bot_path_dirty, so many edits to one column
// list it once.
static std::vector<uint8_t> bot_path_dirty_flag;
static std::vector<int> bot_path_dirty;
static int bot_path_loads = -1;
static void (*bot_path_next_hook)(int x, int y, int z) = nullptr;

// Nodes per column: its three topmost floors and one for a floor that digging makes.
enum { BOT_PATH_COLUMNS = map_size_x * map_size_z, BOT_PATH_SLOTS = 4, BOT_PATH_DUG_SLOT = 3 };

// Here y is the height and z the second horizontal axis. Until the first sync the flag array is
// empty and nothing is noted, because that sync reads the whole map anyway.
static void bot_path_on_change(int x, int y, int z) {
    if (x >= 0 && z >= 0 && x < map_size_x && z < map_size_z && !bot_path_dirty_flag.empty()) {
        int c = x + map_size_x * z;
        if (!bot_path_dirty_flag[c]) {
            bot_path_dirty_flag[c] = 1;
            bot_path_dirty.push_back(c);
        }
    }
    // The hook that was set before is called for each change, also for those outside the map, so
    // its owner misses nothing.
    if (bot_path_next_hook)
        bot_path_next_hook(x, y, z);
}

void bot_path_attach() {
    if (map_remesh_hook != bot_path_on_change) {
        // Someone else set the hook since (or never): changes may have gone unseen.
        bot_path_next_hook = map_remesh_hook;
        map_remesh_hook = bot_path_on_change;
        // -1 makes the sync below take its full-read branch.
        bot_path_loads = -1;
    }
    bot_path_sync();
}

static uint64_t bot_path_read_column(int c) {
    int x = c % map_size_x, z = c / map_size_x;
    uint64_t m = 0;
    for (int y = 0; y < map_size_y; y++)
        if (map_colors[map_index(x, y, z)] != MAP_AIR)
            m |= 1ull << y;
    return m;
}

// A full read replaces the masks and drops the pending list, since the fresh masks already contain
// those edits. Otherwise the cost grows only with the number of changed columns.
void bot_path_sync() {
    if (bot_path_loads != world_map_loads() || bot_path_masks.empty()) {
        bot_path_masks.assign(BOT_PATH_COLUMNS, 0);
        bot_path_dirty_flag.assign(BOT_PATH_COLUMNS, 0);
        bot_path_dirty.clear();
        map_solid_masks(bot_path_masks.data());
        bot_path_loads = world_map_loads();
        return;
    }
    for (int c : bot_path_dirty) {
        bot_path_masks[c] = bot_path_read_column(c);
        // The flag must be cleared together with the list, or later edits of this column would no
        // longer be noted.
        bot_path_dirty_flag[c] = 0;
    }
    bot_path_dirty.clear();
}

static int bot_path_inside(int x, int y) {
    return x >= 0 && y >= 0 && x < map_size_x && y < map_size_z;
}

static uint64_t bot_path_mask(int x, int y) {
    return bot_path_masks[x + map_size_x * y];
}

// Floors of a column as bits by map y: solid with three air cells above (above the map is air).
static uint64_t bot_path_floors(uint64_t m) {
    // Bit y of m >> 1 is the cell at y + 1, so each term strikes out cells with something solid
    // one, two or three above. Solid bits 0 to 10 leave just bit 10. The shifts bring in zeros at
    // the top, which makes the cells above the map count as air.
    return m & ~(m >> 1) & ~(m >> 2) & ~(m >> 3);
}

// Bits lo..hi (map y), clipped to the column.
static uint64_t bot_path_range(int lo, int hi) {
    lo = std::max(lo, 0);
    hi = std::min(hi, 63);
    if (lo > hi)
        return 0;
    // Shifting a 64-bit value by 64 is undefined, so hi == 63 gets its own case. For lo 3 and hi
    // 5, upper is 63 and 7 is taken away, leaving 56: bits 3, 4 and 5.
    uint64_t upper = hi == 63 ? ~0ull : (1ull << (hi + 1)) - 1;
    return upper & ~((1ull << lo) - 1);
}

int bot_path_solid(int x, int y, int z) {
    // This test comes first, so a cell beside the map is solid even at a height where the map
    // itself would be air.
    if (!bot_path_inside(x, y))
        return 1;
    if (z < 0)
        return 0;
    if (z > 63)
        return 1;
    return static_cast<int>((bot_path_mask(x, y) >> (63 - z)) & 1);
}

int bot_path_is_floor(int x, int y, int z) {
    if (!bot_path_inside(x, y) || z < 0 || z > 63)
        return 0;
    return static_cast<int>((bot_path_floors(bot_path_mask(x, y)) >> (63 - z)) & 1);
}

int bot_path_floor_under(int x, int y, float feet_z) {
    if (!bot_path_inside(x, y) || !std::isfinite(feet_z))
        return -1;
    uint64_t floors = bot_path_floors(bot_path_mask(x, y));
    if (!floors)
        return -1;
    // The block the feet rest on: feet at Z 40.0 stand on block 40.
    int fy = 63 - std::clamp(static_cast<int>(floorf(feet_z + 0.05f)), 0, 63);
    uint64_t below = floors & bot_path_range(0, fy);
    // The highest set bit is the nearest floor at or below the feet.
    if (below)
        return 63 - (63 - __builtin_clzll(below));
    uint64_t above = floors & ~bot_path_range(0, fy);
    // The column has floors but none below, so above cannot be zero here, which __builtin_ctzll
    // requires. Its lowest bit is the nearest floor overhead.
    return 63 - __builtin_ctzll(above);
}

// Step flags from floor y0 of column a to floor y1 of column b (map y), or -1.
static int bot_path_step_masks(uint64_t ma, uint64_t mb, int y0, int y1) {
    int rise = y1 - y0;
    if (rise > 2 || rise < -BOT_PATH_MAX_DROP)
        return -1;
    // Both columns must be free up to the head height of the higher floor. From y 10 up to y 12,
    // top is 15: cells 11 to 15 must be open in a for the jump, and 13 to 15 in b. On a drop, b
    // must be open from its floor up to the head height at the start, so the body can move over
    // and then fall.
    int top = std::max(y0, y1) + 3;
    if (ma & bot_path_range(y0 + 1, top))
        return -1;
    if (!((mb >> y1) & 1) || (mb & bot_path_range(y1 + 1, top)))
        return -1;
    return (rise == 2 ? BOT_STEP_JUMP : 0) | (y1 == 0 ? BOT_STEP_WADE : 0);
}

// bot_path_step with the mask of column a given: a column being dug counts as dug out.
static int bot_path_step_from(uint64_t ma, int ax, int ay, int y0, int bx, int by, int y1) {
    int dx = bx - ax, dy = by - ay;
    uint64_t mb = bot_path_mask(bx, by);
    int step = bot_path_step_masks(ma, mb, y0, y1);
    // A diagonal move brushes both columns beside the corner, so each must be open over the body's
    // whole height, or the player would catch on the edge.
    if (step >= 0 && dx && dy) {
        uint64_t body = bot_path_range(y0 + 1, std::max(y0, y1) + 3);
        if ((bot_path_mask(bx, ay) & body) || (bot_path_mask(ax, by) & body))
            return -1;
    }
    // A wall in front, or a ceiling over a step up, is dug out: the three cells over the next
    // floor, and the one over the head when stepping up.
    if (step < 0 && !(dx && dy) && (y1 == y0 || y1 == y0 + 1) && y0 + 1 <= 62 && ((mb >> y1) & 1) &&
        !(ma & bot_path_range(y0 + 1, y0 + 3)))
        return BOT_STEP_DIG;
    return step;
}

int bot_path_step(int ax, int ay, int az, int bx, int by, int bz) {
    int dx = bx - ax, dy = by - ay;
    if (!bot_path_inside(ax, ay) || !bot_path_inside(bx, by) || abs(dx) > 1 || abs(dy) > 1 || (!dx && !dy))
        return -1;
    // Wire Z runs down and mask bits run up, hence the 63 - z on both floors.
    return bot_path_step_from(bot_path_mask(ax, ay), ax, ay, 63 - az, bx, by, 63 - bz);
}

// ---- A* ----

static std::vector<float> bot_path_g;
static std::vector<int32_t> bot_path_parent;
// The search number that last wrote a node. Other values in the node's slot count only if this
// equals bot_path_search, which spares clearing the big arrays for each plan.
static std::vector<uint32_t> bot_path_stamp;
static std::vector<uint8_t> bot_path_flags, bot_path_closed;
static std::vector<int8_t> bot_path_fy;  // the node's floor (map y)
static uint32_t bot_path_search = 0;
int bot_path_expanded = 0;

struct BotPathOpen {
    float f;
    int32_t key;
    // The standard heap functions keep the largest element on top, so the comparison is reversed.
    bool operator<(const BotPathOpen& o) const { return f > o.f; }  // smallest f on top
};
static std::vector<BotPathOpen> bot_path_heap;

// Node key: column and the floor's rank from the top of the column (the first BOT_PATH_SLOTS).
static int bot_path_key(int x, int y, int fy) {
    uint64_t floors = bot_path_floors(bot_path_mask(x, y));
    // The rank is the number of floors above this one. With floors at y 40, 30 and 10, the floor
    // at 30 has rank 1. The shift would be 64 for fy 63, where nothing can lie above.
    int rank = fy >= 63 ? 0 : __builtin_popcountll(floors >> (fy + 1));
    // Slot 3 is kept for dug floors, so a fourth floor from the top has no node and the search
    // cannot enter it.
    if (rank >= BOT_PATH_DUG_SLOT)
        return -1;
    return (x + map_size_x * y) * BOT_PATH_SLOTS + rank;
}

static float bot_path_estimate(int x, int y, int gx, int gy, int reach) {
    // Distance is measured to the edge of the goal square and is 0 inside it. With x 10, gx 15 and
    // reach 2, dx is 3; with dy 1 the result is 2 * (3 + 0.414), about 6.83.
    float dx = static_cast<float>(std::max(0, abs(x - gx) - reach));
    float dy = static_cast<float>(std::max(0, abs(y - gy) - reach));
    float lo = std::min(dx, dy), hi = std::max(dx, dy);
    // Greedier than the true octile distance: paths somewhat longer, found with a fraction of
    // the nodes.
    return BOT_PATH_GREED * (hi + 0.41421356f * lo);
}

static void bot_path_prepare() {
    if (bot_path_g.empty()) {
        size_t n = static_cast<size_t>(BOT_PATH_COLUMNS) * BOT_PATH_SLOTS;
        bot_path_g.resize(n);
        bot_path_parent.resize(n);
        bot_path_stamp.assign(n, 0);
        bot_path_flags.resize(n);
        bot_path_closed.resize(n);
        bot_path_fy.resize(n);
        bot_path_heap.reserve(1 << 16);
    }
    // When the counter wraps to 0, old stamps could match new search numbers, so all are reset to
    // 0 and the count starts again at 1.
    if (++bot_path_search == 0) {
        std::fill(bot_path_stamp.begin(), bot_path_stamp.end(), 0);
        bot_path_search = 1;
    }
    bot_path_heap.clear();
}

static void bot_path_build(int goal_key, BotPath* out) {
    int count = 0;
    for (int k = goal_key; k >= 0; k = bot_path_parent[k])
        count++;
    // A path longer than the record keeps its first nodes.
    int skip = std::max(0, count - BOT_PATH_MAX);
    out->count = count - skip;
    int i = count - 1;
    for (int k = goal_key; k >= 0; k = bot_path_parent[k], i--) {
        // Walking back from the goal meets the surplus nodes first. With 1500 nodes and room for
        // 1024, indices 1499 to 1024 are passed over and 1023 to 0 are written, start included.
        if (i >= out->count)
            continue;
        int c = k / BOT_PATH_SLOTS;
        out->nodes[i] = {static_cast<int16_t>(c % map_size_x), static_cast<int16_t>(c / map_size_x),
                         static_cast<int8_t>(63 - bot_path_fy[k]), bot_path_flags[k]};
    }
}

int bot_path_plan(int sx, int sy, int sz, int gx, int gy, int gz, int reach, int max_nodes, int blocks,
                  BotPath* out) {
    int pillar = std::min(blocks, BOT_PATH_MAX_PILLAR);
    out->count = 0;
    if (!bot_path_is_floor(sx, sy, sz))
        return 0;
    bot_path_prepare();
    int start = bot_path_key(sx, sy, 63 - sz);
    if (start < 0)
        return 0;
    bot_path_stamp[start] = bot_path_search;
    bot_path_g[start] = 0.0f;
    bot_path_parent[start] = -1;
    bot_path_flags[start] = 0;
    bot_path_closed[start] = 0;
    bot_path_fy[start] = static_cast<int8_t>(63 - sz);
    bot_path_heap.push_back({bot_path_estimate(sx, sy, gx, gy, reach), start});
    int expanded = 0;
    while (!bot_path_heap.empty() && expanded < max_nodes) {
        std::pop_heap(bot_path_heap.begin(), bot_path_heap.end());
        int key = bot_path_heap.back().key;
        bot_path_heap.pop_back();
        // A node is pushed again when a cheaper way to it turns up, and the older entry stays in
        // the heap. The cheapest comes out first, so later copies are dropped here without
        // counting as expanded.
        if (bot_path_closed[key])
            continue;
        bot_path_closed[key] = 1;
        expanded++;
        int c = key / BOT_PATH_SLOTS, x = c % map_size_x, y = c / map_size_x;
        int fy = bot_path_fy[key];
        uint64_t here = bot_path_mask(x, y);
        // The mask still shows the wall this path will have dug away, so the body's three cells
        // are opened in a local copy. The shared mask stays as the map is.
        if (bot_path_flags[key] == BOT_STEP_DIG)
            here &= ~bot_path_range(fy + 1, fy + 3);
        if (abs(x - gx) <= reach && abs(y - gy) <= reach && (gz < 0 || abs((63 - fy) - gz) <= 3)) {
            bot_path_build(key, out);
            bot_path_expanded = expanded;
            return 1;
        }
        float g = bot_path_g[key];
        for (int dy = -1; dy <= 1; dy++) {
            for (int dx = -1; dx <= 1; dx++) {
                int nx = x + dx, ny = y + dy;
                if ((!dx && !dy) || !bot_path_inside(nx, ny))
                    continue;
                // Candidate floors: from two above to the deepest drop (and the own level to dig).
                uint64_t mb = bot_path_mask(nx, ny);
                uint64_t candidates = (bot_path_floors(mb) & bot_path_range(fy - BOT_PATH_MAX_DROP, fy + 2)) |
                                      (mb & bot_path_range(fy, fy + 1));
                // Floors too high to climb, beside an open column: a pillar up to them.
                if (pillar >= 3 && !(dx && dy)) {
                    uint64_t over = here & ~bot_path_range(0, fy);
                    // With nothing overhead, 67 makes ceiling - 4 equal 63, so the ceiling sets no
                    // limit. Under a ceiling at y 20 the highest pillar top is 16, leaving 17 to
                    // 19 for the body.
                    int ceiling = over ? __builtin_ctzll(over) : 67;  // lowest solid above the floor
                    candidates |= bot_path_floors(mb) & bot_path_range(fy + 3, std::min(fy + pillar, ceiling - 4));
                }
                while (candidates) {
                    int ny1 = 63 - __builtin_clzll(candidates);
                    candidates &= ~(1ull << ny1);
                    int step = ny1 >= fy + 3 ? BOT_STEP_BUILD : bot_path_step_from(here, x, y, fy, nx, ny, ny1);
                    if (step < 0)
                        continue;
                    // A dug floor does not show up in the mask's floors and so has no rank. It
                    // takes the extra slot, which means a column holds one dug floor per search,
                    // the cheapest found.
                    int nkey = step == BOT_STEP_DIG ? (nx + map_size_x * ny) * BOT_PATH_SLOTS + BOT_PATH_DUG_SLOT
                                                    : bot_path_key(nx, ny, ny1);
                    if (nkey < 0)
                        continue;
                    float cost = (dx && dy) ? 1.41421356f : 1.0f;
                    if (ny1 > fy)
                        cost += BOT_PATH_CLIMB_COST * static_cast<float>(ny1 - fy);
                    if (step & BOT_STEP_WADE)
                        cost += BOT_PATH_WADE_COST;
                    if (step == BOT_STEP_DIG)
                        cost += BOT_PATH_DIG_COST;
                    // The climb cost added above is taken off again, so a pillar pays just the
                    // build price. Five blocks up cost 1 + 5 * 3 = 16.
                    if (step == BOT_STEP_BUILD)
                        cost += BOT_PATH_BUILD_COST * static_cast<float>(ny1 - fy) - BOT_PATH_CLIMB_COST * (ny1 - fy);
                    float ng = g + cost;
                    // The stamp is tested first, because the closed flag and cost of an untouched
                    // slot are left from an earlier search. Closed nodes are not reopened, even if
                    // a cheaper way appears.
                    if (bot_path_stamp[nkey] == bot_path_search && (bot_path_closed[nkey] || ng >= bot_path_g[nkey]))
                        continue;
                    bot_path_stamp[nkey] = bot_path_search;
                    bot_path_closed[nkey] = 0;
                    bot_path_g[nkey] = ng;
                    bot_path_parent[nkey] = key;
                    bot_path_flags[nkey] = static_cast<uint8_t>(step);
                    bot_path_fy[nkey] = static_cast<int8_t>(ny1);
                    bot_path_heap.push_back({ng + bot_path_estimate(nx, ny, gx, gy, reach), nkey});
                    std::push_heap(bot_path_heap.begin(), bot_path_heap.end());
                }
            }
        }
    }
    bot_path_expanded = expanded;
    return 0;
}

// ---- Sight ----

int bot_path_ray_clear(const float from[3], const float to[3]) {
    float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    int cell[3], step[3];
    float t_max[3], t_delta[3];
    for (int i = 0; i < 3; i++) {
        cell[i] = static_cast<int>(floorf(from[i]));
        step[i] = d[i] > 0 ? 1 : -1;
        float next = d[i] > 0 ? cell[i] + 1.0f - from[i] : from[i] - cell[i];
        // Times are fractions of the segment, with 1 at its end. From x 0.25 to 2.25, d is 2, so
        // the first border comes at 0.375 and the next ones each 0.5 later. An axis without
        // movement gets a huge time and is not chosen.
        t_delta[i] = d[i] != 0.0f ? fabsf(1.0f / d[i]) : 1e30f;
        t_max[i] = d[i] != 0.0f ? next * t_delta[i] : 1e30f;
    }
    int end[3] = {static_cast<int>(floorf(to[0])), static_cast<int>(floorf(to[1])), static_cast<int>(floorf(to[2]))};
    for (int n = 0; n < 1024; n++) {
        if (bot_path_solid(cell[0], cell[1], cell[2]))
            return 0;
        if (cell[0] == end[0] && cell[1] == end[1] && cell[2] == end[2])
            return 1;
        int axis = t_max[0] < t_max[1] ? (t_max[0] < t_max[2] ? 0 : 2) : (t_max[1] < t_max[2] ? 1 : 2);
        // The next border lies past the end of the segment. This also ends the walk if rounding
        // made it miss the end cell.
        if (t_max[axis] > 1.0f)
            return 1;
        cell[axis] += step[axis];
        t_max[axis] += t_delta[axis];
    }
    return 1;
}
