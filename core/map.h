// The voxel map: the block store, its per-column locks, the VXL decoder and map-level
// services (sun shadow, block lines, block damage). Shared by the client and the server.
//
// Map coordinates (x, y, z): x and z horizontal 0..511, y up 0..63.
// Block coordinates (X, Y, Z) of the VXL format and the wire: Z down, x = X, y = 63 - Z, z = Y.
// Colour words: red in bits 0-7, green 8-15, blue 16-23; MAP_AIR is no block.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

static const int map_size_x = 512;
static const int map_size_y = 64;
static const int map_size_z = 512;
static const uint32_t MAP_AIR = 0xFFFFFFFFu;

// One word per voxel; voxel (x, y, z) is element x + map_size_x * (z + map_size_z * y).
extern uint32_t* map_colors;
// A readers-writer lock in one word: the count of readers and a writer bit. A writer waits
// for the readers inside to leave and keeps new ones out. Uncontended it costs one atomic
// operation, which matters with one lock per column and the decoder taking all of them.
// Works with std::shared_lock and std::unique_lock.
struct MapColumnLock {
    std::atomic<uint32_t> state{0};
    void lock_shared();
    void unlock_shared() { state.fetch_sub(1, std::memory_order_release); }
    void lock();
    void unlock() { state.store(0, std::memory_order_release); }
};

// One readers-writer lock per column (x, z), index x + map_size_x * z.
extern MapColumnLock* map_column_locks;
// 512 x 512 RGBA overview image; pixel (x, z) at byte 4 * (x + map_size_x * z).
extern uint8_t* map_minimap;

// Longest block line map_block_line returns.
static const int MAP_BLOCK_LINE_MAX = 64;

// One block of a block line, in block coordinates (Z down).
struct MapBlockCoord {
    int32_t x, y, z;
};

// Called for every chunk column that must be re-meshed after map_set (the chunk queue
// installs itself here; the server has no meshes and leaves it null).
extern void (*map_remesh_hook)(int x, int y, int z);

static inline int map_index(int x, int y, int z) {
    return x + map_size_x * (z + map_size_z * y);
}

static inline int map_inside(int x, int y, int z) {
    return x >= 0 && y >= 0 && z >= 0 && x < map_size_x && y < map_size_y && z < map_size_z;
}

// Allocates the store (all air), the overview image (all 0xFF) and the column locks.
// Fatal on allocation failure.
void map_init();
// Colour word of the voxel; MAP_AIR for air and outside the map. Takes the column's read lock.
uint32_t map_get(int x, int y, int z);
// 1 for air and outside the map. Takes the column's read lock.
int map_isair(int x, int y, int z);
// Stores the word (MAP_AIR removes the block) under the write lock and queues re-meshing.
// Outside the map nothing happens.
void map_set(int x, int y, int z, uint32_t color);
// Replaces every voxel from the length bytes of uncompressed VXL data, reading nothing
// outside them. Returns 1 when the data was a whole, well-formed map. On malformed or short
// data the columns before the fault keep what was decoded and every later column (the faulty
// one included) is plain dirt ground: the store is always a complete, defined map. The hidden
// ground's colours come from a generator of the decoder's own, fresh for every map, so the
// same data always gives the same store.
// Note: one decode at a time (the codec shares its buffers); callers queue every chunk
// afterwards (chunk_rebuild_all).
int map_vxl_load(const uint8_t* data, size_t length);

// Blocks on the diagonal toward +y, -z that can shade a voxel.
static const int MAP_SUN_REACH = 9;
// Sun-shadow factor of a block, 37/127 (shaded by nine blocks on the diagonal toward +y, -z)
// to 1.0. Positions outside the map cast no shadow. Takes one column read lock per probe.
float map_sun_shadow(int x, int y, int z);
// The blocks of a straight line in block coordinates from the first block toward the second,
// both ends included: at most MAP_BLOCK_LINE_MAX, stopping where the walk leaves X, Y 0..511,
// Z 0..63. Records them in cells when it is not null; returns the count (1 for a line to itself).
int map_block_line(int x1, int y1, int z1, int x2, int y2, int z2, MapBlockCoord* cells);

// Builds a block line as the game applies one: the blocks of map_block_line from start to end
// (block coordinates, Z down; start alone when they are the same), set last to first in color.
// Returns how many.
int map_build_line(const int32_t start[3], const int32_t end[3], uint32_t color);

// Colour the decoder gives the voxel (x, y, z) as plain ground.
uint32_t map_dirt_color(int x, int y, int z);
// Sets bit y of masks[x + map_size_x * z] when voxel (x, y, z) is solid, for every column.
// Note: masks holds map_size_x * map_size_z words; reads the store without locks (the caller
// holds them or is the only writer).
void map_solid_masks(uint64_t* masks);
// The voxels of column (x, z) that show no face by the meshing rules, as bits by y, from the
// solid masks: the voxel, its four horizontal neighbours (wrapping around the map edges) and
// the ones above and below are solid; the top layer always shows its top, the bottom layer
// never shows its underside.
static inline uint64_t map_hidden_bits(const uint64_t* masks, int x, int z) {
    int west = (x + map_size_x - 1) % map_size_x, east = (x + 1) % map_size_x;
    int north = (z + map_size_z - 1) % map_size_z, south = (z + 1) % map_size_z;
    uint64_t m = masks[x + map_size_x * z];
    return m & masks[west + map_size_x * z] & masks[east + map_size_x * z] & masks[x + map_size_x * north] &
           masks[x + map_size_x * south] & (m >> 1) & ((m << 1) | 1);
}
// Take and release the write locks of every column, in column index order.
// Note: the caller holds no column lock.
void map_lock_all();
void map_unlock_all();

// The whole store as VXL data. Decoding it gives back the same store, except that a column
// whose bottom voxel (y = 0) is air comes back with that voxel solid in its plain-ground
// colour (the format has no air below the last span); colours keep their low 24 bits. Hidden voxels of the plain-ground colour are left out,
// as the decoder recreates them. Takes every column's read lock for the whole encode.
// Note: main thread only, like the decoder.
std::vector<uint8_t> map_vxl_encode();
// FNV-1a 64-bit over the store's words in store order, each word's bytes least significant first.
uint64_t map_store_fnv1a64();
