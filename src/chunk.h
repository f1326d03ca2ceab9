// Chunk meshing and world drawing: the map as 32 x 32 chunks of 16 x 16 columns, meshed
// into coloured quads by a pool of worker threads and drawn nearest first with the
// horizontal wrap-around. The queue, the hand-out, uploads and drawing are main-thread only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "gl.h"

static const int CHUNK_GRID = 32;                       // chunks per side
static const int CHUNK_SIZE = 16;                       // columns per chunk side
static const int CHUNK_COUNT = CHUNK_GRID * CHUNK_GRID;  // 1024
static const int CHUNK_WORKERS_MAX = 16;
static const int CHUNK_GROW_QUADS = 512;  // the naive mesher grows its buffers by this much
static const int CHUNK_DRAW_MAX = 2048;   // chunk copies drawn per frame at most

// Job states of a worker.
enum {
    CHUNK_WORKER_READY = 0,     // job set by the main thread, the worker meshes it
    CHUNK_WORKER_IDLE = 1,      // waiting for a job
    CHUNK_WORKER_FINISHED = 2,  // mesh done, the main thread uploads it
};

struct chunk {
    mesh_buffer mesh;
    int max_height;  // highest solid y + 1 (1 when empty) of the last meshing; 0 before it
    int created;     // handed to a worker at least once; mesh exists from then on
};

// A copy of the columns one chunk's meshing reads, each taken under its column's read lock.
// Masks have bit y set for a solid voxel at height y.
static const int CHUNK_SUN_ROWS = 9;  // rows on the -z side that can shade the chunk
struct chunk_snapshot {
    uint32_t colors[CHUNK_SIZE][CHUNK_SIZE][64];  // [z - z0][x - x0][y]
    // [z - z0 + 9][x - x0]: rows z0 - 9 .. z0 - 1 for the sun (air outside the map, not
    // wrapped; empty when only greedy meshing reads the copy), then the chunk's own rows.
    uint64_t solid[CHUNK_SUN_ROWS + CHUNK_SIZE][CHUNK_SIZE];
    uint64_t minus_x[CHUNK_SIZE];  // column x0 - 1 (wrapped), by z - z0
    uint64_t plus_x[CHUNK_SIZE];   // column x0 + 16 (wrapped), by z - z0
    uint64_t minus_z[CHUNK_SIZE];  // row z0 - 1 (wrapped), by x - x0
    uint64_t plus_z[CHUNK_SIZE];   // row z0 + 16 (wrapped), by x - x0
};

struct chunk_worker {
    int chunk;   // index of the chunk being meshed
    int x0, z0;  // its first column
    int greedy;  // the greedy_meshing setting when the job was handed out
    std::mutex lock;               // guards state
    std::condition_variable wake;  // signalled when a job is handed out
    // CHUNK_WORKER_*; written only under lock, read under it too except for the worker's
    // brief look for a new job before it sleeps.
    std::atomic<int> state;
    std::thread thread;
    int16_t* vertices;  // 12 int16 per quad
    uint8_t* colors;    // 12 uint8 per quad
    int capacity;       // quads both buffers hold
    int vertex_count;   // results of the last job
    int max_height;
    chunk_snapshot snapshot;  // the mesher's copy of the map around the chunk
};

extern chunk chunk_table[CHUNK_COUNT];
extern int chunk_queue[CHUNK_COUNT];
extern int chunk_queue_count;
extern uint8_t chunk_queued[CHUNK_COUNT];  // 1 while the index is in chunk_queue
extern chunk_worker* chunk_workers;
extern int chunk_worker_count;
// Guards map_minimap.
extern std::mutex chunk_minimap_lock;

// Workers for a processor count: 16 above 31, half from 4 to 31, else 1.
int chunk_workers_for_cpus(int cpus);
// Starts the worker threads and installs the re-mesh hook of map_set; a second call does nothing.
// Note: map_init must have run.
void chunk_init();
// Queues the chunk of column (x, z) unless it is queued already; y is not used.
void chunk_queue_block(int x, int y, int z);
// The queue becomes 0, 1, ..., 1023.
void chunk_rebuild_all();
// Collects finished meshes (upload, overview piece) and hands the nearest queued chunk to
// each idle worker. Note: main thread, with the GL context current.
void chunk_update_all();
// Draws every chunk and wrapped copy within the render distance and the frustum, nearest first.
// Note: the model matrix is current and frustum_update has run for this view.
void chunk_draw_visible();

// One chunk copy to draw: grid position (wrapped copies outside 0..31) and the squared
// horizontal distance from the camera to its centre.
struct chunk_draw_entry {
    int cx, cz;
    float distance;
};
// Fills entries (room for CHUNK_DRAW_MAX) with the chunk copies within the render distance
// and the frustum, nearest first; returns their number.
int chunk_collect_visible(chunk_draw_entry* entries, float camera_x, float camera_z, float render_distance);
// One worker's share of chunk_update_all: collect its finished mesh, then give it the
// nearest queued chunk if it is idle. Note: main thread, GL context current.
void chunk_pump_worker(chunk_worker* worker);

// Position in the queue of the chunk whose corner is nearest to (x, z); the first of equals.
// Note: count > 0.
int chunk_queue_nearest(const int* queue, int count, float x, float z);
// Updates the chunk's overview pixels and meshes it on the calling thread, by worker->greedy.
void chunk_worker_run_job(chunk_worker* worker);
// Creates an idle worker record without a thread (the pool's records and tests use it).
chunk_worker* chunk_worker_create();
// One quad per visible voxel face with sun shading; returns the max height.
int chunk_generate_naive(chunk_worker* worker);
// Merged rectangles of equal-coloured faces, no sun shading; returns the max height.
int chunk_generate_greedy(chunk_worker* worker);
