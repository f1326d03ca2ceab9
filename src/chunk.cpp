#include "chunk.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "camera.h"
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
int chunk_cull_directions = 1;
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
    const void* positions = worker->packed ? static_cast<const void*>(worker->grouped_packed) : worker->grouped_vertices;
    mesh_upload_grouped(&c->mesh, c->format, worker->grouped_colors, positions, worker->side_first);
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
    int position = chunk_queue_nearest(chunk_queue, chunk_queue_count, camera_pos[0], camera_pos[2], chunk_meshing);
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

unsigned chunk_visible_sides(float x, float y, float z, int cx, int cz, int max_height) {
    // A face can face the eye only from the open side of its plane. The planes of a side lie
    // within the chunk's box: x0 .. x0 + 15 for -x faces, x0 + 1 .. x0 + 16 for +x faces,
    // 1 .. 64 for tops, 1 .. max_height - 1 for bottoms.
    float x0 = static_cast<float>(CHUNK_SIZE * cx), z0 = static_cast<float>(CHUNK_SIZE * cz);
    unsigned sides = 0;
    if (z < z0 + CHUNK_SIZE)
        sides |= 1u << CHUNK_SIDE_MINUS_Z;
    if (z > z0)
        sides |= 1u << CHUNK_SIDE_PLUS_Z;
    if (x < x0 + CHUNK_SIZE)
        sides |= 1u << CHUNK_SIDE_MINUS_X;
    if (x > x0)
        sides |= 1u << CHUNK_SIDE_PLUS_X;
    if (y > 1.0f)
        sides |= 1u << CHUNK_SIDE_TOP;
    if (y < static_cast<float>(max_height))
        sides |= 1u << CHUNK_SIDE_BOTTOM;
    return sides;
}

// The eye in world space from the modelview the chunks are drawn with (view x model), whose
// rotation part is orthonormal.
static void chunk_eye(float eye[3]) {
    float m[16];
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            float v = 0.0f;
            for (int k = 0; k < 4; k++)
                v += view_matrix[4 * k + r] * model_matrix[4 * c + k];
            m[4 * c + r] = v;
        }
    for (int c = 0; c < 3; c++)
        eye[c] = -(m[4 * c] * m[12] + m[4 * c + 1] * m[13] + m[4 * c + 2] * m[14]);
}

void chunk_draw_visible() {
    static chunk_draw_entry entries[CHUNK_DRAW_MAX];
    int n = chunk_collect_visible(entries, camera_pos[0], camera_pos[2], settings.render_distance);
    float eye[3];
    chunk_eye(eye);
    for (int k = 0; k < n; k++) {
        int cx = entries[k].cx, cz = entries[k].cz;
        int wx = cx < 0 ? -1 : (cx >= CHUNK_GRID ? 1 : 0);
        int wz = cz < 0 ? -1 : (cz >= CHUNK_GRID ? 1 : 0);
        const chunk* c = &chunk_table[chunk_wrap(cx) + CHUNK_GRID * chunk_wrap(cz)];
        matrix_stack_push();
        matrix_translate_by(static_cast<float>(map_size_x * wx), 0.0f, static_cast<float>(map_size_z * wz));
        matrix_send_modelview();
        unsigned sides = chunk_cull_directions ? chunk_visible_sides(eye[0], eye[1], eye[2], cx, cz, c->max_height)
                                               : (1u << MESH_GROUPS) - 1;
        if (c->created)
            mesh_draw_groups(&c->mesh, c->format, sides);
        matrix_stack_pop();
    }
}
