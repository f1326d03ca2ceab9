// Chunk meshing and world drawing: the map as 32 x 32 chunks of 16 x 16 columns, meshed
// into coloured quads by a pool of worker threads and drawn nearest first with the
// horizontal wrap-around. The queue, the hand-out, uploads and drawing are main-thread only.
#pragma once

#include <cstdint>

#include "chunk_mesh.h"
#include "gl.h"

static const int CHUNK_WORKERS_MAX = 16;
static const int CHUNK_DRAW_MAX = 2048;  // chunk copies drawn per frame at most

struct chunk {
    mesh_buffer mesh;
    int max_height;  // highest solid y + 1 (1 when empty) of the last meshing; 0 before it
    int created;     // handed to a worker at least once; mesh exists from then on
    int format;      // of the uploaded mesh: MESH_SHORT_RGB or MESH_PACKED_RGB
    // Of the uploaded mesh: the boxes of its pieces (its groups) and the solid blocks of the
    // map copy it was made from (bit y of [lz * 16 + lx]); all 0 before the first upload.
    chunk_box boxes[CHUNK_PIECES];
    uint64_t solid[CHUNK_SIZE * CHUNK_SIZE];
};

extern chunk chunk_table[CHUNK_COUNT];
extern int chunk_queue[CHUNK_COUNT];
extern int chunk_queue_count;
extern uint8_t chunk_queued[CHUNK_COUNT];  // 1 while the index is in chunk_queue
// 1 while a worker meshes the chunk: it is not handed out again until that mesh is collected,
// or an older mesh could land after a newer one.
extern uint8_t chunk_meshing[CHUNK_COUNT];
extern chunk_worker* chunk_workers;
extern int chunk_worker_count;
// 1 (the default) draws per chunk copy only the pieces that can show: facing the eye, within
// the view frustum and not hidden behind nearer solid columns; 0 draws every quad of every
// chunk copy in view (the benchmarks and tests compare the two).
extern int chunk_cull_pieces;
// 1 (the default) meshes into packed positions where the driver takes them; 0 into int16.
extern int chunk_pack_positions;

// Workers for a processor count: 16 above 31, half from 4 to 31, else 1.
int chunk_workers_for_cpus(int cpus);
// Starts the worker threads and installs the re-mesh hook of map_set; a second call does nothing.
// Note: map_init must have run.
void chunk_init();
// Queues the chunk of column (x, z) unless it is queued already; y is not used.
void chunk_queue_block(int x, int y, int z);
// The queue becomes 0, 1, ..., 1023; once they are all built, "Map meshed: 1024 chunks in N s"
// is logged.
void chunk_rebuild_all();
// Collects finished meshes (upload, overview piece) and hands the queued chunk nearest to the
// view's eye to each idle worker. Note: main thread, with the GL context current.
void chunk_update_all();
// Chunks still to mesh or to upload: the queued ones and the workers that are not idle.
// Note: main thread.
int chunk_meshing_pending();
// Draws every chunk and wrapped copy within the render distance and the frustum, nearest first.
// Note: the model matrix is current and frustum_update has run for this view.
void chunk_draw_visible();

// One chunk copy to draw: grid position (wrapped copies outside 0..31) and the squared
// horizontal distance from the eye to its centre.
struct chunk_draw_entry {
    int cx, cz;
    float distance;
};
// Fills entries (room for CHUNK_DRAW_MAX) with the chunk copies within the render distance
// and the frustum, nearest first; returns their number.
int chunk_collect_visible(chunk_draw_entry* entries, float eye_x, float eye_z, float render_distance);
// Bit p set for each piece of the chunk copy whose first column is (x0, z0) of which some
// quad can face the eye: the eye lies on the open side of the piece's farthest plane.
uint64_t chunk_facing_pieces(const float eye[3], int x0, int z0, const chunk_box boxes[CHUNK_PIECES]);
// The pieces to draw of each chunk copy in entries (n of them, as chunk_collect_visible gave
// them) for an eye at eye, into masks: facing the eye, touching the frustum, not hidden.
// Note: frustum_update has run for this view.
void chunk_visible_pieces(const chunk_draw_entry* entries, int n, const float eye[3], uint64_t* masks);
// One worker's share of chunk_update_all: collect its finished mesh, then give it the
// nearest queued chunk if it is idle. Note: main thread, GL context current.
void chunk_pump_worker(chunk_worker* worker);

// Position in the queue of the chunk whose corner is nearest to (x, z); the first of equals.
// Chunks marked in busy (indexed by chunk, may be null) are passed over; -1 when none is left.
int chunk_queue_nearest(const int* queue, int count, float x, float z, const uint8_t* busy = nullptr);
