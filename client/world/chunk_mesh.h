// Chunk meshing without threads or OpenGL: a worker record, the copy of the map it meshes
// from, the naive and greedy meshers and the overview update. The worker threads, the
// tools and the tests all mesh through these.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

static const int CHUNK_GRID = 32;                       // chunks per side
static const int CHUNK_SIZE = 16;                       // columns per chunk side
static const int CHUNK_COUNT = CHUNK_GRID * CHUNK_GRID;  // 1024
static const int CHUNK_GROW_QUADS = 512;  // the naive mesher grows its buffers by this much

// Face directions, in the order the meshers emit them.
enum {
    CHUNK_SIDE_MINUS_Z = 0,
    CHUNK_SIDE_PLUS_Z = 1,
    CHUNK_SIDE_MINUS_X = 2,
    CHUNK_SIDE_PLUS_X = 3,
    CHUNK_SIDE_TOP = 4,
    CHUNK_SIDE_BOTTOM = 5,
};

// For drawing, a chunk's quads are kept in pieces: per face direction (in side order), the
// quads of each quarter of the chunk below and from y = 16 up (by the quad's lowest corner:
// lx / 8 + 2 * (lz / 8) + 4 * (y / 16 > 0)), so that a piece facing away, outside the view or
// hidden behind nearer blocks is skipped.
static const int CHUNK_PIECE_PARTS = 8;
static const int CHUNK_PIECE_HIGH = 16;
static const int CHUNK_PIECES = 6 * CHUNK_PIECE_PARTS;

// The box of a piece's quad corners in chunk coordinates (x and z from the chunk's first
// column, 0..16; y 0..64); x0 > x1 for an empty piece.
struct chunk_box {
    uint8_t x0, y0, z0, x1, y1, z1;
};

// Job states of a worker.
enum {
    CHUNK_WORKER_READY = 0,     // job set by the main thread, the worker meshes it
    CHUNK_WORKER_IDLE = 1,      // waiting for a job
    CHUNK_WORKER_FINISHED = 2,  // mesh done, the main thread uploads it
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
    int packed;  // 1: the grouped positions are packed (MESH_PACKED_RGB), else int16 triples
    std::mutex lock;               // guards state
    std::condition_variable wake;  // signalled when a job is handed out
    // CHUNK_WORKER_*; written only under lock, read under it too except for the worker's
    // brief look for a new job before it sleeps.
    std::atomic<int> state;
    std::thread thread;
    int16_t* vertices;  // 12 int16 per quad, in the order the mesher emitted them
    uint8_t* colors;    // 12 uint8 per quad
    uint8_t* sides;     // face direction of each quad (CHUNK_SIDE_*)
    int capacity;       // quads the three buffers hold
    int vertex_count;   // results of the last job
    int max_height;
    // The last job's quads again, grouped into pieces in piece order: piece p holds vertices
    // piece_first[p] .. piece_first[p + 1] - 1 within piece_box[p]. Filled by
    // chunk_worker_run_job.
    int16_t* grouped_vertices;  // 12 int16 per quad, unless packed
    uint32_t* grouped_packed;   // 4 packed positions per quad, when packed
    uint8_t* grouped_colors;
    uint8_t* pieces;       // piece of each quad of the last mesh, while grouping
    int grouped_capacity;  // quads the grouped buffers hold
    int piece_first[CHUNK_PIECES + 1];
    chunk_box piece_box[CHUNK_PIECES];

    chunk_snapshot snapshot;  // the mesher's copy of the map around the chunk
};

// Guards map_minimap.
extern std::mutex chunk_minimap_lock;

// The piece of a quad of the given side whose lowest corner is at (lx, y, lz) in the chunk.
static inline int chunk_piece_of(int side, int lx, int y, int lz) {
    return CHUNK_PIECE_PARTS * side + (lx >= CHUNK_SIZE / 2) + 2 * (lz >= CHUNK_SIZE / 2) + 4 * (y >= CHUNK_PIECE_HIGH);
}
// Copies the last mesh into the grouped buffers, sorted by piece (stable), with the pieces'
// boxes.
void chunk_group_pieces(chunk_worker* worker);
// Updates the chunk's overview pixels, meshes it on the calling thread by worker->greedy and
// groups the quads by face direction.
void chunk_worker_run_job(chunk_worker* worker);
// Creates an idle worker record without a thread (the pool's records and tests use it).
chunk_worker* chunk_worker_create();
// Frees a record made by chunk_worker_create with its buffers.
void chunk_worker_destroy(chunk_worker* worker);
// One quad per visible voxel face with sun shading; returns the max height.
int chunk_generate_naive(chunk_worker* worker);
// Merged rectangles of equal-coloured faces, no sun shading; returns the max height.
int chunk_generate_greedy(chunk_worker* worker);
// Total quads of the whole map from one mesher, meshing every chunk on the calling thread.
long chunk_map_quads(chunk_worker* worker, int greedy);
