#include "chunk.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "chunk_cull.h"
#include "config.h"
#include "log.h"
#include "map.h"
#include "matrix.h"
#include "texture.h"
#include "window.h"

chunk chunk_table[CHUNK_COUNT];
int chunk_queue[CHUNK_COUNT];
int chunk_queue_count = 0;
chunk_worker* chunk_workers = nullptr;
int chunk_worker_count = 0;
uint8_t chunk_queued[CHUNK_COUNT];
uint8_t chunk_meshing[CHUNK_COUNT];
int chunk_cull_pieces = 1;
int chunk_pack_positions = 1;

static inline void chunk_cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

int chunk_workers_for_cpus(int cpus) {
    if (cpus > 31)
        return CHUNK_WORKERS_MAX;
    if (cpus >= 4)
        return cpus / 2;
    return 1;
}

// ---------------------------------------------------------------- queue

void chunk_queue_block(int x, int, int z) {
    if (x < 0 || z < 0 || x >= map_size_x || z >= map_size_z)
        return;
    int i = CHUNK_GRID * (z / CHUNK_SIZE) + x / CHUNK_SIZE;
    if (chunk_queued[i])
        return;
    chunk_queued[i] = 1;
    chunk_queue[chunk_queue_count++] = i;
}

// A whole map queued by chunk_rebuild_all, and since when: the end of its meshing is logged
// (once every chunk is built and uploaded), for players timing a map and tests waiting on it.
static int chunk_rebuilding = 0;
static std::chrono::steady_clock::time_point chunk_rebuild_start;

void chunk_rebuild_all() {
    for (int i = 0; i < CHUNK_COUNT; i++) {
        chunk_queue[i] = i;
        chunk_queued[i] = 1;
    }
    chunk_queue_count = CHUNK_COUNT;
    chunk_rebuilding = 1;
    chunk_rebuild_start = std::chrono::steady_clock::now();
}

int chunk_queue_nearest(const int* queue, int count, float x, float z, const uint8_t* busy) {
    int best = -1;
    float best_distance = 0.0f;
    for (int k = 0; k < count; k++) {
        if (busy && busy[queue[k]])
            continue;
        float dx = static_cast<float>(CHUNK_SIZE * (queue[k] % CHUNK_GRID)) - x;
        float dz = static_cast<float>(CHUNK_SIZE * (queue[k] / CHUNK_GRID)) - z;
        float d = dx * dx + dz * dz;
        if (best < 0 || d < best_distance) {
            best = k;
            best_distance = d;
        }
    }
    return best;
}

static void chunk_queue_remove(int position) {
    chunk_queued[chunk_queue[position]] = 0;
    memmove(chunk_queue + position, chunk_queue + position + 1,
            sizeof(int) * (chunk_queue_count - position - 1));
    chunk_queue_count--;
}

// While the queue is busy the next job follows within microseconds of the last one;
// waking a sleeping thread takes far longer, so a worker looks for it this long first.
static const auto CHUNK_WORKER_SPIN = std::chrono::microseconds(200);

// Waits for a job, meshes it, reports it finished. After a job the worker looks for the
// next one for a moment, then sleeps on its condition until the main thread hands one out:
// an idle worker costs no processor time and a new job starts at once.
static void chunk_worker_loop(chunk_worker* worker) {
    for (;;) {
        auto until = std::chrono::steady_clock::now() + CHUNK_WORKER_SPIN;
        while (worker->state.load(std::memory_order_acquire) != CHUNK_WORKER_READY &&
               std::chrono::steady_clock::now() < until)
            chunk_cpu_relax();
        {
            std::unique_lock<std::mutex> lock(worker->lock);
            worker->wake.wait(lock, [worker] { return worker->state == CHUNK_WORKER_READY; });
        }
        chunk_worker_run_job(worker);
        std::lock_guard<std::mutex> guard(worker->lock);
        worker->state = CHUNK_WORKER_FINISHED;
    }
}

void chunk_init() {
    if (chunk_workers)
        return;
    int n = chunk_workers_for_cpus(window_cpu_count());
    log_info("%i cores enabled for chunk generation", n);
    // The records live until the process ends, like their threads: never freed.
    chunk_workers = new (std::nothrow) chunk_worker[n]();
    if (!chunk_workers) {
        log_fatal("Critical error: memory allocation failed (%s:%d)", "chunk_init", __LINE__);
        exit(1);
    }
    chunk_worker_count = n;
    map_remesh_hook = chunk_queue_block;
    for (int i = 0; i < n; i++) {
        chunk_worker* worker = &chunk_workers[i];
        worker->state = CHUNK_WORKER_IDLE;
        worker->thread = std::thread(chunk_worker_loop, worker);
        worker->thread.detach();
    }
}

// ---------------------------------------------------------------- main-thread pump

// Uploads a finished mesh and the chunk's 16 x 16 piece of the overview image.
static void chunk_collect(chunk_worker* worker) {
    worker->state = CHUNK_WORKER_IDLE;
    chunk_meshing[worker->chunk] = 0;
    chunk* c = &chunk_table[worker->chunk];
    c->max_height = worker->max_height;
    c->format = worker->packed ? MESH_PACKED_RGB : MESH_SHORT_RGB;
    memcpy(c->boxes, worker->piece_box, sizeof c->boxes);
    for (int lz = 0; lz < CHUNK_SIZE; lz++)
        memcpy(c->solid + CHUNK_SIZE * lz, worker->snapshot.solid[CHUNK_SUN_ROWS + lz], CHUNK_SIZE * sizeof(uint64_t));
    const void* positions = worker->packed ? static_cast<const void*>(worker->grouped_packed) : worker->grouped_vertices;
    mesh_upload_grouped(&c->mesh, c->format, worker->grouped_colors, positions, worker->piece_first);
    if (!texture_minimap.id)
        return;
    uint8_t piece[CHUNK_SIZE * CHUNK_SIZE * 4];
    glBindTexture(GL_TEXTURE_2D, texture_minimap.id);
    {
        // Copied under the lock too: another worker may be writing the same pixels.
        std::lock_guard<std::mutex> guard(chunk_minimap_lock);
        for (int row = 0; row < CHUNK_SIZE; row++)
            memcpy(piece + row * CHUNK_SIZE * 4, map_minimap + 4 * (worker->x0 + map_size_x * (worker->z0 + row)),
                   CHUNK_SIZE * 4);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, worker->x0, worker->z0, CHUNK_SIZE, CHUNK_SIZE, GL_RGBA,
                        GL_UNSIGNED_BYTE, piece);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

static void chunk_hand_out(chunk_worker* worker) {
    int position = chunk_queue_nearest(chunk_queue, chunk_queue_count, view_eye[0], view_eye[2], chunk_meshing);
    if (position < 0)
        return;
    int i = chunk_queue[position];
    chunk_meshing[i] = 1;
    chunk* c = &chunk_table[i];
    if (!c->created)
        mesh_create_grouped(&c->mesh);
    worker->chunk = i;
    worker->x0 = CHUNK_SIZE * (i % CHUNK_GRID);
    worker->z0 = CHUNK_SIZE * (i / CHUNK_GRID);
    // Taken here, under the worker's lock, so that the worker never reads the live setting.
    worker->greedy = settings.greedy_meshing;
    worker->packed = chunk_pack_positions && gl_has_packed_positions;
    worker->state = CHUNK_WORKER_READY;
    worker->wake.notify_one();
    c->created = 1;
    chunk_queue_remove(position);
}

void chunk_pump_worker(chunk_worker* worker) {
    std::lock_guard<std::mutex> guard(worker->lock);
    if (worker->state == CHUNK_WORKER_FINISHED)
        chunk_collect(worker);
    if (worker->state == CHUNK_WORKER_IDLE && chunk_queue_count > 0)
        chunk_hand_out(worker);
}

// While chunks wait, the pump goes on collecting and handing out for this long per frame, so
// that a worker meshes several chunks in one frame (a chunk takes well under a millisecond)
// and a new map fills in within a few frames instead of one chunk per worker and frame.
static const auto CHUNK_PUMP_BUDGET = std::chrono::microseconds(4000);

static void chunk_rebuild_check() {
    if (!chunk_rebuilding || chunk_queue_count || chunk_meshing_pending())
        return;
    chunk_rebuilding = 0;
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - chunk_rebuild_start;
    log_info("Map meshed: %i chunks in %.1f s", CHUNK_COUNT, took.count());
}

void chunk_update_all() {
    auto until = std::chrono::steady_clock::now() + CHUNK_PUMP_BUDGET;
    for (;;) {
        for (int i = 0; i < chunk_worker_count; i++)
            chunk_pump_worker(&chunk_workers[i]);
        if (chunk_queue_count == 0 || std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::yield();
    }
    chunk_rebuild_check();
}

int chunk_meshing_pending() {
    int pending = chunk_queue_count;
    for (int i = 0; i < chunk_worker_count; i++) {
        std::lock_guard<std::mutex> guard(chunk_workers[i].lock);
        pending += chunk_workers[i].state != CHUNK_WORKER_IDLE;
    }
    return pending;
}

// ---------------------------------------------------------------- drawing

static int chunk_wrap(int c) {
    return ((c % CHUNK_GRID) + CHUNK_GRID) % CHUNK_GRID;
}

int chunk_collect_visible(chunk_draw_entry* entries, float camera_x, float camera_z, float render_distance) {
    float limit = (render_distance + CHUNK_SIZE) * (render_distance + CHUNK_SIZE);
    int n = 0;
    for (int cz = -9; cz <= 40 && n < CHUNK_DRAW_MAX; cz++) {
        for (int cx = -9; cx <= 40 && n < CHUNK_DRAW_MAX; cx++) {
            float dx = static_cast<float>(CHUNK_SIZE * cx) - camera_x;
            float dz = static_cast<float>(CHUNK_SIZE * cz) - camera_z;
            if (dx * dx + dz * dz >= limit)
                continue;
            int i = chunk_wrap(cx) + CHUNK_GRID * chunk_wrap(cz);
            if (frustum_box_visibility(CHUNK_SIZE * cx + 8.0f, 0.0f, CHUNK_SIZE * cz + 8.0f, 8.0f,
                                       static_cast<float>(chunk_table[i].max_height)) == FRUSTUM_OUTSIDE)
                continue;
            float cdx = dx + 8.0f, cdz = dz + 8.0f;
            entries[n++] = {cx, cz, cdx * cdx + cdz * cdz};
        }
    }
    // Compares the distances themselves: ordering by the integer part of their difference
    // is no strict weak order, and a sort handed one may run past the array.
    std::sort(entries, entries + n,
              [](const chunk_draw_entry& a, const chunk_draw_entry& b) { return a.distance < b.distance; });
    return n;
}

uint64_t chunk_facing_pieces(const float eye[3], int x0, int z0, const chunk_box boxes[CHUNK_PIECES]) {
    // A face can face the eye only from the open side of its plane.
    uint64_t pieces = 0;
    for (int p = 0; p < CHUNK_PIECES; p++) {
        const chunk_box& b = boxes[p];
        bool facing = false;
        switch (p / CHUNK_PIECE_PARTS) {
        case CHUNK_SIDE_MINUS_Z: facing = eye[2] < static_cast<float>(z0 + b.z1); break;
        case CHUNK_SIDE_PLUS_Z: facing = eye[2] > static_cast<float>(z0 + b.z0); break;
        case CHUNK_SIDE_MINUS_X: facing = eye[0] < static_cast<float>(x0 + b.x1); break;
        case CHUNK_SIDE_PLUS_X: facing = eye[0] > static_cast<float>(x0 + b.x0); break;
        case CHUNK_SIDE_TOP: facing = eye[1] > static_cast<float>(b.y0); break;
        default: facing = eye[1] < static_cast<float>(b.y1); break;
        }
        if (facing && b.x0 <= b.x1)
            pieces |= 1ull << p;
    }
    return pieces;
}

// The eye is in the air and no solid block lies within half a block of it along any axis, so
// that no face is nearer than the near plane: a line of sight that reaches a solid block has
// passed through a drawn face.
static bool chunk_eye_clear(const float eye[3]) {
    for (int corner = 0; corner < 8; corner++) {
        int x = static_cast<int>(floorf(eye[0] + ((corner & 1) ? 0.5f : -0.5f)));
        int y = static_cast<int>(floorf(eye[1] + ((corner & 2) ? 0.5f : -0.5f)));
        int z = static_cast<int>(floorf(eye[2] + ((corner & 4) ? 0.5f : -0.5f)));
        if (y < 0)
            return false;
        if (!map_isair(((x % map_size_x) + map_size_x) % map_size_x, y, ((z % map_size_z) + map_size_z) % map_size_z))
            return false;
    }
    return true;
}

// How far from the eye solid columns may hide what lies behind them: every chunk copy a line
// of sight crosses before them is drawn. The distance test keeps a chunk whose corner lies
// within render_distance + 16, so every chunk with a point within render_distance - 7
// (16 sqrt 2 < 23); the copies drawn reach 9 chunks beyond each edge of the map.
static float chunk_cull_reach(const float eye[3]) {
    float low = -9.0f * CHUNK_SIZE, high = static_cast<float>((CHUNK_GRID + 9) * CHUNK_SIZE);
    float reach = settings.render_distance - 7.0f;
    reach = std::min(reach, std::min(eye[0] - low, high - eye[0]));
    return std::min(reach, std::min(eye[2] - low, high - eye[2]));
}

// The directions of the frustum's four edges from the eye: where its side planes meet.
static void chunk_view_edges(float edges[4][3]) {
    static const int sides[4][2] = {{1, 3}, {3, 0}, {0, 2}, {2, 1}};  // left-top, top-right, ...
    const float* ahead = frustum_planes[5];                           // the near plane faces inward
    for (int i = 0; i < 4; i++) {
        const float* a = frustum_planes[sides[i][0]];
        const float* b = frustum_planes[sides[i][1]];
        float d[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        float sign = d[0] * ahead[0] + d[1] * ahead[1] + d[2] * ahead[2] < 0.0f ? -1.0f : 1.0f;
        for (int c = 0; c < 3; c++)
            edges[i][c] = sign * d[c];
    }
}

void chunk_visible_pieces(const chunk_draw_entry* entries, int n, const float eye[3], uint64_t* masks) {
    static chunk_cull_entry cull[CHUNK_DRAW_MAX];
    for (int k = 0; k < n; k++) {
        const chunk* c = &chunk_table[chunk_wrap(entries[k].cx) + CHUNK_GRID * chunk_wrap(entries[k].cz)];
        int x0 = CHUNK_SIZE * entries[k].cx, z0 = CHUNK_SIZE * entries[k].cz;
        uint64_t mask = chunk_facing_pieces(eye, x0, z0, c->boxes);
        for (int p = 0; p < CHUNK_PIECES; p++) {
            const chunk_box& b = c->boxes[p];
            if ((mask >> p) & 1 &&
                frustum_aabb_visibility(static_cast<float>(x0 + b.x0), b.y0, static_cast<float>(z0 + b.z0),
                                        static_cast<float>(x0 + b.x1), b.y1, static_cast<float>(z0 + b.z1)) ==
                    FRUSTUM_OUTSIDE)
                mask &= ~(1ull << p);
        }
        cull[k] = {x0, z0, c->solid, c->boxes, mask};
    }
    float reach = chunk_cull_reach(eye);
    if (n < CHUNK_DRAW_MAX && reach > 0.0f && chunk_eye_clear(eye)) {
        float edges[4][3];
        chunk_view_edges(edges);
        chunk_cull_hidden(cull, n, eye, reach, edges);
    }
    for (int k = 0; k < n; k++)
        masks[k] = cull[k].mask;
}

// The eye in world space from the modelview the chunks are drawn with (view x model), whose
// rotation part is orthonormal.
static void chunk_eye(float eye[3]) {
    float m[16];
    matrix_multiply(m, view_matrix, model_matrix);
    for (int c = 0; c < 3; c++)
        eye[c] = -(m[4 * c] * m[12] + m[4 * c + 1] * m[13] + m[4 * c + 2] * m[14]);
}

void chunk_draw_visible() {
    static chunk_draw_entry entries[CHUNK_DRAW_MAX];
    static uint64_t masks[CHUNK_DRAW_MAX];
    int n = chunk_collect_visible(entries, view_eye[0], view_eye[2], settings.render_distance);
    float eye[3];
    chunk_eye(eye);
    if (chunk_cull_pieces)
        chunk_visible_pieces(entries, n, eye, masks);
    else
        std::fill(masks, masks + n, ~0ull >> (64 - MESH_GROUPS));
    for (int k = 0; k < n; k++) {
        int cx = entries[k].cx, cz = entries[k].cz;
        const chunk* c = &chunk_table[chunk_wrap(cx) + CHUNK_GRID * chunk_wrap(cz)];
        if (!c->created || !masks[k])
            continue;
        int wx = cx < 0 ? -1 : (cx >= CHUNK_GRID ? 1 : 0);
        int wz = cz < 0 ? -1 : (cz >= CHUNK_GRID ? 1 : 0);
        matrix_stack_push();
        matrix_translate_by(static_cast<float>(map_size_x * wx), 0.0f, static_cast<float>(map_size_z * wz));
        matrix_send_modelview();
        mesh_draw_groups(&c->mesh, c->format, masks[k]);
        matrix_stack_pop();
    }
}
