#include "chunk_mesh.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <shared_mutex>

#include "gl.h"
#include "log.h"
#include "map.h"

std::mutex chunk_minimap_lock;

static const size_t CHUNK_LAYER = static_cast<size_t>(map_size_x) * map_size_z;

// The corners of each side's quad: bit 0 picks x1, bit 1 y1, bit 2 z1 of the box
// x0..x1, y0..y1, z0..z1; counter-clockwise seen from outside.
static const uint8_t CHUNK_CORNERS[6][4] = {
    {0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2}, {1, 3, 7, 5}, {2, 6, 7, 3}, {0, 1, 5, 4},
};
static const float CHUNK_NAIVE_FACTORS[6] = {0.875f, 0.625f, 0.75f, 0.75f, 1.0f, 0.5f};
static const float CHUNK_GREEDY_FACTORS[6] = {0.7f, 0.6f, 0.9f, 0.8f, 1.0f, 0.5f};

// Channel products of the shading, computed once: int(channel x factor) per side and
// int(channel x light / 127) per sun-light level.
struct chunk_shade_tables {
    uint8_t naive[6][256];
    uint8_t greedy[6][256];
    uint8_t sun[128][256];
    chunk_shade_tables() {
        for (int c = 0; c < 256; c++) {
            for (int side = 0; side < 6; side++) {
                naive[side][c] = static_cast<uint8_t>(static_cast<float>(c) * CHUNK_NAIVE_FACTORS[side]);
                greedy[side][c] = static_cast<uint8_t>(static_cast<float>(c) * CHUNK_GREEDY_FACTORS[side]);
            }
            for (int light = 0; light < 128; light++)
                sun[light][c] = static_cast<uint8_t>(static_cast<float>(c) * (light / 127.0f));
        }
    }
};
static const chunk_shade_tables chunk_shades;

// ---------------------------------------------------------------- column copies

// Layers copied per column lock. The layers of one column lie a megabyte apart and so
// compete for the same cache sets: eight at a time stay cached while the 15 columns beside
// it (which share their cache lines) are copied.
static const int CHUNK_COPY_LAYERS = 8;

// Copies layers y0 .. y0 + 7 of the column (colour words when out is given) under its read
// lock; returns their solid bits.
static inline uint64_t chunk_copy_column(int x, int z, int y0, uint32_t* out) {
    std::shared_lock<MapColumnLock> lock(map_column_locks[x + map_size_x * z]);
    const uint32_t* p = map_colors + x + map_size_x * z;
    uint64_t solid = 0;
    if (out) {
        for (int y = y0; y < y0 + CHUNK_COPY_LAYERS; y++) {
            uint32_t c = p[CHUNK_LAYER * y];
            out[y] = c;
            solid |= static_cast<uint64_t>(c != MAP_AIR) << y;
        }
    } else {
        for (int y = y0; y < y0 + CHUNK_COPY_LAYERS; y++)
            solid |= static_cast<uint64_t>(p[CHUNK_LAYER * y] != MAP_AIR) << y;
    }
    return solid;
}

// One row of 16 columns (x0 .. x0 + 15 at z) of the copy: masks by x - x0, colours if wanted.
struct chunk_copy_row {
    int z;
    uint64_t* solid;
    uint32_t (*colors)[64];
};

// Takes the worker's copy of its chunk, of the four wrapped neighbour rows and, for sun
// shading, of the nine rows before it on the -z side. Each voxel is read once, under its
// column's read lock, and never with two locks held.
static void chunk_snapshot_take(chunk_worker* worker, int with_sun) {
    chunk_snapshot* s = &worker->snapshot;
    int x0 = worker->x0, z0 = worker->z0;
    int minus_x = (x0 + map_size_x - 1) % map_size_x, plus_x = (x0 + CHUNK_SIZE) % map_size_x;
    memset(s->solid, 0, sizeof s->solid);
    memset(s->minus_x, 0, sizeof s->minus_x);
    memset(s->plus_x, 0, sizeof s->plus_x);
    memset(s->minus_z, 0, sizeof s->minus_z);
    memset(s->plus_z, 0, sizeof s->plus_z);

    // Rows in z order. The sun rows do not wrap (no shadow from beyond the map's edge);
    // row z0 - 1 is copied once for both uses.
    chunk_copy_row rows[CHUNK_SUN_ROWS + CHUNK_SIZE + 1];
    int n = 0;
    for (int row = 0; with_sun && row < CHUNK_SUN_ROWS - 1; row++)
        if (z0 - CHUNK_SUN_ROWS + row >= 0)
            rows[n++] = {z0 - CHUNK_SUN_ROWS + row, s->solid[row], nullptr};
    rows[n++] = {(z0 + map_size_z - 1) % map_size_z, s->minus_z, nullptr};
    for (int lz = 0; lz < CHUNK_SIZE; lz++)
        rows[n++] = {z0 + lz, s->solid[CHUNK_SUN_ROWS + lz], s->colors[lz]};
    rows[n++] = {(z0 + CHUNK_SIZE) % map_size_z, s->plus_z, nullptr};

    for (int y0 = 0; y0 < map_size_y; y0 += CHUNK_COPY_LAYERS) {
        for (int r = 0; r < n; r++) {
            // The next row's lines load while this row waits on its locks.
            if (r + 1 < n)
                for (int y = y0; y < y0 + CHUNK_COPY_LAYERS; y++)
                    __builtin_prefetch(map_colors + x0 + map_size_x * rows[r + 1].z + CHUNK_LAYER * y);
            const chunk_copy_row& row = rows[r];
            for (int lx = 0; lx < CHUNK_SIZE; lx++)
                row.solid[lx] |= chunk_copy_column(x0 + lx, row.z, y0, row.colors ? row.colors[lx] : nullptr);
        }
        for (int lz = 0; lz < CHUNK_SIZE; lz++) {
            s->minus_x[lz] |= chunk_copy_column(minus_x, z0 + lz, y0, nullptr);
            s->plus_x[lz] |= chunk_copy_column(plus_x, z0 + lz, y0, nullptr);
        }
    }
    if (with_sun && z0 > 0)
        memcpy(s->solid[CHUNK_SUN_ROWS - 1], s->minus_z, sizeof s->minus_z);
}

// The six visible-face masks of own column (lx, lz), in side order.
static inline void chunk_column_faces(const chunk_snapshot* s, int lx, int lz, uint64_t faces[6]) {
    const uint64_t* row = s->solid[CHUNK_SUN_ROWS + lz];
    uint64_t m = row[lx];
    uint64_t minus_z = lz == 0 ? s->minus_z[lx] : s->solid[CHUNK_SUN_ROWS + lz - 1][lx];
    uint64_t plus_z = lz == CHUNK_SIZE - 1 ? s->plus_z[lx] : s->solid[CHUNK_SUN_ROWS + lz + 1][lx];
    uint64_t minus_x = lx == 0 ? s->minus_x[lz] : row[lx - 1];
    uint64_t plus_x = lx == CHUNK_SIZE - 1 ? s->plus_x[lz] : row[lx + 1];
    faces[CHUNK_SIDE_MINUS_Z] = m & ~minus_z;
    faces[CHUNK_SIDE_PLUS_Z] = m & ~plus_z;
    faces[CHUNK_SIDE_MINUS_X] = m & ~minus_x;
    faces[CHUNK_SIDE_PLUS_X] = m & ~plus_x;
    faces[CHUNK_SIDE_TOP] = m & ~(m >> 1);                // y = 63 always has a top
    faces[CHUNK_SIDE_BOTTOM] = m & ~(m << 1) & ~1ull;     // y = 0 never has a bottom
}

// ---------------------------------------------------------------- quad output

static void chunk_fatal_allocation(const char* owner, int line) {
    log_fatal("Critical error: memory allocation failed (%s:%d)", owner, line);
    exit(1);
}

static void chunk_reserve(chunk_worker* worker, int quads, const char* owner) {
    if (quads <= worker->capacity)
        return;
    void* vertices = realloc(worker->vertices, static_cast<size_t>(quads) * 24);
    if (!vertices)
        chunk_fatal_allocation(owner, __LINE__);
    worker->vertices = static_cast<int16_t*>(vertices);
    void* colors = realloc(worker->colors, static_cast<size_t>(quads) * 12);
    if (!colors)
        chunk_fatal_allocation(owner, __LINE__);
    worker->colors = static_cast<uint8_t*>(colors);
    void* sides = realloc(worker->sides, static_cast<size_t>(quads));
    if (!sides)
        chunk_fatal_allocation(owner, __LINE__);
    worker->sides = static_cast<uint8_t*>(sides);
    worker->capacity = quads;
}

// Quad output into the worker's buffers, growing them by 512 quads whenever they are full.
struct chunk_output {
    chunk_worker* worker;
    const char* owner;  // named by an allocation failure
    int quads;

    void emit(int side, int x0, int x1, int y0, int y1, int z0, int z1, uint8_t r, uint8_t g, uint8_t b) {
        if (quads >= worker->capacity)
            chunk_reserve(worker, worker->capacity + CHUNK_GROW_QUADS, owner);
        int16_t* v = worker->vertices + 12 * quads;
        uint8_t* c = worker->colors + 12 * quads;
        const int16_t xs[2] = {static_cast<int16_t>(x0), static_cast<int16_t>(x1)};
        const int16_t ys[2] = {static_cast<int16_t>(y0), static_cast<int16_t>(y1)};
        const int16_t zs[2] = {static_cast<int16_t>(z0), static_cast<int16_t>(z1)};
        for (int i = 0; i < 4; i++) {
            int corner = CHUNK_CORNERS[side][i];
            v[3 * i] = xs[corner & 1];
            v[3 * i + 1] = ys[(corner >> 1) & 1];
            v[3 * i + 2] = zs[corner >> 2];
            c[3 * i] = r;
            c[3 * i + 1] = g;
            c[3 * i + 2] = b;
        }
        worker->sides[quads] = static_cast<uint8_t>(side);
        quads++;
    }
};

static int chunk_finish(chunk_worker* worker, int quads, int highest) {
    worker->vertex_count = 4 * quads;
    worker->max_height = highest < 0 ? 1 : highest + 1;
    return worker->max_height;
}

// Set bits, without the library call the baseline instruction set would make.
static inline int chunk_popcount(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((v * 0x0101010101010101ull) >> 56);
}

static inline int chunk_highest(uint64_t solid) {
    return solid ? 63 - __builtin_clzll(solid) : -1;
}

// ---------------------------------------------------------------- naive mesher

static int chunk_mesh_naive(chunk_worker* worker) {
    const chunk_snapshot* s = &worker->snapshot;
    chunk_output out{worker, "chunk_generate_naive", 0};
    int highest = -1;
    for (int lz = 0; lz < CHUNK_SIZE; lz++) {
        for (int lx = 0; lx < CHUNK_SIZE; lx++) {
            uint64_t m = s->solid[CHUNK_SUN_ROWS + lz][lx];
            if (!m)
                continue;
            highest = std::max(highest, chunk_highest(m));
            uint64_t faces[6];
            chunk_column_faces(s, lx, lz, faces);
            uint64_t any = faces[0] | faces[1] | faces[2] | faces[3] | faces[4] | faces[5];
            // Bit y of shade[k - 1]: the block k up and k toward -z from (x, y, z) is solid.
            uint64_t shade[CHUNK_SUN_ROWS];
            for (int k = 1; k <= CHUNK_SUN_ROWS; k++)
                shade[k - 1] = s->solid[CHUNK_SUN_ROWS + lz - k][lx] >> k;
            const uint32_t* column = s->colors[lz][lx];
            int x = worker->x0 + lx, z = worker->z0 + lz;
            while (any) {
                int y = __builtin_ctzll(any);
                any &= any - 1;
                int light = 127;
                for (int k = 1; k <= CHUNK_SUN_ROWS; k++)
                    if ((shade[k - 1] >> y) & 1)
                        light -= 20 - 2 * k;
                uint32_t color = column[y];
                const uint8_t* sun = chunk_shades.sun[light];
                uint8_t r = sun[color & 0xFF], g = sun[(color >> 8) & 0xFF], b = sun[(color >> 16) & 0xFF];
                for (int side = 0; side < 6; side++) {
                    if (!((faces[side] >> y) & 1))
                        continue;
                    const uint8_t* f = chunk_shades.naive[side];
                    out.emit(side, x, x + 1, y, y + 1, z, z + 1, f[r], f[g], f[b]);
                }
            }
        }
    }
    return chunk_finish(worker, out.quads, highest);
}

// ---------------------------------------------------------------- greedy mesher

// Emits the side quad of the run starting at (u, y) in a vertical slice. open[u] holds the
// faces of slice column u not yet covered; colors(u) its colour words. The run grows up
// along y while colour and open face match, then widens along u to the chunk border.
template <typename Colors>
static void chunk_greedy_side(chunk_output* out, uint64_t open[CHUNK_SIZE], Colors colors, int u, int y,
                              int side, int plane_x, int plane_z) {
    const uint32_t* column = colors(u);
    uint32_t k = column[y];
    int h = 1;
    while (y + h < 64 && ((open[u] >> (y + h)) & 1) && column[y + h] == k)
        h++;
    uint64_t run = (h == 64 ? ~0ull : ((1ull << h) - 1)) << y;
    int w = 1;
    while (u + w < CHUNK_SIZE && (open[u + w] & run) == run) {
        const uint32_t* next = colors(u + w);
        int t = 0;
        while (t < h && next[y + t] == k)
            t++;
        if (t < h)
            break;
        w++;
    }
    for (int i = 0; i < w; i++)
        open[u + i] &= ~run;
    const uint8_t* f = chunk_shades.greedy[side];
    uint8_t r = f[k & 0xFF], g = f[(k >> 8) & 0xFF], b = f[(k >> 16) & 0xFF];
    if (side == CHUNK_SIDE_MINUS_Z || side == CHUNK_SIDE_PLUS_Z)
        out->emit(side, plane_x + u, plane_x + u + w, y, y + h, plane_z, plane_z + 1, r, g, b);
    else
        out->emit(side, plane_x, plane_x + 1, y, y + h, plane_z + u, plane_z + u + w, r, g, b);
}

// One vertical slice (fixed z for the z faces, fixed x for the x faces): for each u, for
// each y upward, the minus-side face and then the plus-side face.
template <typename Colors>
static void chunk_greedy_slice(chunk_output* out, uint64_t minus[CHUNK_SIZE], uint64_t plus[CHUNK_SIZE],
                               Colors colors, int minus_side, int plane_x, int plane_z) {
    for (int u = 0; u < CHUNK_SIZE; u++) {
        int y = 0;
        for (;;) {
            uint64_t left = (minus[u] | plus[u]) & (y >= 64 ? 0 : ~0ull << y);
            if (!left)
                break;
            y = __builtin_ctzll(left);
            if ((minus[u] >> y) & 1)
                chunk_greedy_side(out, minus, colors, u, y, minus_side, plane_x, plane_z);
            if ((plus[u] >> y) & 1)
                chunk_greedy_side(out, plus, colors, u, y, minus_side + 1, plane_x, plane_z);
            y++;
        }
    }
}

// Top or bottom face of layer y at (lx, lz): runs along x, then widens along z.
// open[lz] has bit lx set for a face not yet covered.
static void chunk_greedy_flat(chunk_output* out, const chunk_snapshot* s, uint16_t open[CHUNK_SIZE], int lx,
                              int lz, int y, int side) {
    uint32_t k = s->colors[lz][lx][y];
    int h = 1;
    while (lx + h < CHUNK_SIZE && ((open[lz] >> (lx + h)) & 1) && s->colors[lz][lx + h][y] == k)
        h++;
    uint16_t run = static_cast<uint16_t>(((1u << h) - 1) << lx);
    int w = 1;
    while (lz + w < CHUNK_SIZE && (open[lz + w] & run) == run) {
        int t = 0;
        while (t < h && s->colors[lz + w][lx + t][y] == k)
            t++;
        if (t < h)
            break;
        w++;
    }
    for (int i = 0; i < w; i++)
        open[lz + i] &= static_cast<uint16_t>(~run);
    const uint8_t* f = chunk_shades.greedy[side];
    uint8_t r = f[k & 0xFF], g = f[(k >> 8) & 0xFF], b = f[(k >> 16) & 0xFF];
    int x = out->worker->x0 + lx, z = out->worker->z0 + lz;
    out->emit(side, x, x + h, y, y + 1, z, z + w, r, g, b);
}

static int chunk_mesh_greedy(chunk_worker* worker) {
    const chunk_snapshot* s = &worker->snapshot;
    chunk_output out{worker, "chunk_generate_greedy", 0};
    int x0 = worker->x0, z0 = worker->z0;

    // Counting pass, keeping the face masks for the passes below.
    static thread_local uint64_t faces[CHUNK_SIZE][CHUNK_SIZE][6];  // [lz][lx][side]
    int count = 0, highest = -1;
    for (int lz = 0; lz < CHUNK_SIZE; lz++) {
        for (int lx = 0; lx < CHUNK_SIZE; lx++) {
            uint64_t m = s->solid[CHUNK_SUN_ROWS + lz][lx];
            if (!m) {
                memset(faces[lz][lx], 0, sizeof faces[lz][lx]);
                continue;
            }
            highest = std::max(highest, chunk_highest(m));
            chunk_column_faces(s, lx, lz, faces[lz][lx]);
            for (int side = 0; side < 6; side++)
                count += chunk_popcount(faces[lz][lx][side]);
        }
    }
    chunk_reserve(worker, count, out.owner);

    uint64_t minus[CHUNK_SIZE], plus[CHUNK_SIZE];
    // Pass A: the z faces, one slice per z, runs up y and across x.
    for (int lz = 0; lz < CHUNK_SIZE; lz++) {
        for (int lx = 0; lx < CHUNK_SIZE; lx++) {
            minus[lx] = faces[lz][lx][CHUNK_SIDE_MINUS_Z];
            plus[lx] = faces[lz][lx][CHUNK_SIDE_PLUS_Z];
        }
        auto colors = [s, lz](int u) { return s->colors[lz][u]; };
        chunk_greedy_slice(&out, minus, plus, colors, CHUNK_SIDE_MINUS_Z, x0, z0 + lz);
    }
    // Pass B: the x faces, one slice per x, runs up y and across z.
    for (int lx = 0; lx < CHUNK_SIZE; lx++) {
        for (int lz = 0; lz < CHUNK_SIZE; lz++) {
            minus[lz] = faces[lz][lx][CHUNK_SIDE_MINUS_X];
            plus[lz] = faces[lz][lx][CHUNK_SIDE_PLUS_X];
        }
        auto colors = [s, lx](int u) { return s->colors[u][lx]; };
        chunk_greedy_slice(&out, minus, plus, colors, CHUNK_SIDE_MINUS_X, x0 + lx, z0);
    }
    // Pass C: top and bottom faces, one layer per y, runs across x and then z.
    static thread_local uint16_t tops[64][CHUNK_SIZE], bottoms[64][CHUNK_SIZE];  // [y][lz], bit lx
    memset(tops, 0, sizeof tops);
    memset(bottoms, 0, sizeof bottoms);
    uint64_t layers = 0;
    for (int lz = 0; lz < CHUNK_SIZE; lz++) {
        for (int lx = 0; lx < CHUNK_SIZE; lx++) {
            uint64_t top = faces[lz][lx][CHUNK_SIDE_TOP], bottom = faces[lz][lx][CHUNK_SIDE_BOTTOM];
            layers |= top | bottom;
            for (; top; top &= top - 1)
                tops[__builtin_ctzll(top)][lz] |= static_cast<uint16_t>(1u << lx);
            for (; bottom; bottom &= bottom - 1)
                bottoms[__builtin_ctzll(bottom)][lz] |= static_cast<uint16_t>(1u << lx);
        }
    }
    for (; layers; layers &= layers - 1) {
        int y = __builtin_ctzll(layers);
        uint16_t* top = tops[y];
        uint16_t* bottom = bottoms[y];
        for (int lx = 0; lx < CHUNK_SIZE; lx++) {
            for (int lz = 0; lz < CHUNK_SIZE; lz++) {
                if ((top[lz] >> lx) & 1)
                    chunk_greedy_flat(&out, s, top, lx, lz, y, CHUNK_SIDE_TOP);
                if ((bottom[lz] >> lx) & 1)
                    chunk_greedy_flat(&out, s, bottom, lx, lz, y, CHUNK_SIDE_BOTTOM);
            }
        }
    }
    return chunk_finish(worker, out.quads, highest);
}

// ---------------------------------------------------------------- jobs

int chunk_generate_naive(chunk_worker* worker) {
    chunk_snapshot_take(worker, 1);
    return chunk_mesh_naive(worker);
}

int chunk_generate_greedy(chunk_worker* worker) {
    chunk_snapshot_take(worker, 0);
    return chunk_mesh_greedy(worker);
}

// The topmost solid block of each of the chunk's columns into the overview image, except
// on the 64-block grid lines, which stay white.
static void chunk_overview_update(const chunk_worker* worker) {
    const chunk_snapshot* s = &worker->snapshot;
    std::lock_guard<std::mutex> guard(chunk_minimap_lock);
    for (int lx = 0; lx < CHUNK_SIZE; lx++) {
        int x = worker->x0 + lx;
        if (x % 64 == 0)
            continue;
        for (int lz = 0; lz < CHUNK_SIZE; lz++) {
            int z = worker->z0 + lz;
            int y = chunk_highest(s->solid[CHUNK_SUN_ROWS + lz][lx]);
            if (z % 64 == 0 || y < 0)
                continue;
            uint32_t c = s->colors[lz][lx][y];
            uint8_t* pixel = map_minimap + 4 * (x + map_size_x * z);
            pixel[0] = c & 0xFF;
            pixel[1] = (c >> 8) & 0xFF;
            pixel[2] = (c >> 16) & 0xFF;
        }
    }
}

// Grows a grouped buffer to the quads at bytes per quad.
template <typename T>
static void chunk_grow_grouped(T** buffer, int quads, size_t bytes) {
    void* grown = realloc(*buffer, static_cast<size_t>(quads) * bytes);
    if (!grown)
        chunk_fatal_allocation("chunk_group_pieces", __LINE__);
    *buffer = static_cast<T*>(grown);
}

// The piece of quad q of the last mesh, and its corners' box in chunk coordinates.
static int chunk_quad_piece(const chunk_worker* worker, int q, chunk_box* box) {
    const int16_t* v = worker->vertices + 12 * q;
    int lo[3] = {v[0], v[1], v[2]}, hi[3] = {v[0], v[1], v[2]};
    for (int i = 1; i < 4; i++)
        for (int a = 0; a < 3; a++) {
            lo[a] = std::min<int>(lo[a], v[3 * i + a]);
            hi[a] = std::max<int>(hi[a], v[3 * i + a]);
        }
    lo[0] -= worker->x0;
    hi[0] -= worker->x0;
    lo[2] -= worker->z0;
    hi[2] -= worker->z0;
    *box = {static_cast<uint8_t>(lo[0]), static_cast<uint8_t>(lo[1]), static_cast<uint8_t>(lo[2]),
            static_cast<uint8_t>(hi[0]), static_cast<uint8_t>(hi[1]), static_cast<uint8_t>(hi[2])};
    return chunk_piece_of(worker->sides[q], lo[0], lo[1], lo[2]);
}

static void chunk_box_add(chunk_box* into, const chunk_box& b) {
    into->x0 = std::min(into->x0, b.x0);
    into->y0 = std::min(into->y0, b.y0);
    into->z0 = std::min(into->z0, b.z0);
    into->x1 = std::max(into->x1, b.x1);
    into->y1 = std::max(into->y1, b.y1);
    into->z1 = std::max(into->z1, b.z1);
}

void chunk_group_pieces(chunk_worker* worker) {
    int quads = worker->vertex_count / 4;
    if (quads > worker->grouped_capacity) {
        // Both position buffers keep the same capacity, whichever the next job uses.
        chunk_grow_grouped(&worker->grouped_vertices, quads, 24);
        chunk_grow_grouped(&worker->grouped_packed, quads, 16);
        chunk_grow_grouped(&worker->grouped_colors, quads, 12);
        chunk_grow_grouped(&worker->pieces, quads, 1);
        worker->grouped_capacity = quads;
    }
    int next[CHUNK_PIECES] = {};  // counts, then the next free quad of each piece
    const chunk_box empty = {255, 255, 255, 0, 0, 0};
    for (chunk_box& box : worker->piece_box)
        box = empty;
    for (int q = 0; q < quads; q++) {
        chunk_box box;
        int piece = chunk_quad_piece(worker, q, &box);
        worker->pieces[q] = static_cast<uint8_t>(piece);
        chunk_box_add(&worker->piece_box[piece], box);
        next[piece]++;
    }
    int first = 0;
    for (int piece = 0; piece < CHUNK_PIECES; piece++) {
        worker->piece_first[piece] = 4 * first;
        int count = next[piece];
        next[piece] = first;
        first += count;
    }
    worker->piece_first[CHUNK_PIECES] = 4 * quads;
    for (int q = 0; q < quads; q++) {
        int to = next[worker->pieces[q]]++;
        const int16_t* v = worker->vertices + 12 * q;
        if (worker->packed) {
            for (int i = 0; i < 4; i++)
                worker->grouped_packed[4 * to + i] = mesh_pack_position(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
        } else {
            memcpy(worker->grouped_vertices + 12 * to, v, 24);
        }
        memcpy(worker->grouped_colors + 12 * to, worker->colors + 12 * q, 12);
    }
}

void chunk_worker_run_job(chunk_worker* worker) {
    chunk_snapshot_take(worker, !worker->greedy);
    chunk_overview_update(worker);
    if (worker->greedy)
        chunk_mesh_greedy(worker);
    else
        chunk_mesh_naive(worker);
    chunk_group_pieces(worker);
}

chunk_worker* chunk_worker_create() {
    chunk_worker* worker = new (std::nothrow) chunk_worker();
    if (!worker)
        chunk_fatal_allocation("chunk_init", __LINE__);
    worker->state = CHUNK_WORKER_IDLE;
    return worker;
}

void chunk_worker_destroy(chunk_worker* worker) {
    free(worker->vertices);
    free(worker->colors);
    free(worker->sides);
    free(worker->grouped_vertices);
    free(worker->grouped_packed);
    free(worker->grouped_colors);
    free(worker->pieces);
    delete worker;
}

long chunk_map_quads(chunk_worker* worker, int greedy) {
    long quads = 0;
    for (int i = 0; i < CHUNK_COUNT; i++) {
        worker->x0 = CHUNK_SIZE * (i % CHUNK_GRID);
        worker->z0 = CHUNK_SIZE * (i / CHUNK_GRID);
        if (greedy)
            chunk_generate_greedy(worker);
        else
            chunk_generate_naive(worker);
        quads += worker->vertex_count / 4;
    }
    return quads;
}
