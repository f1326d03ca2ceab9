// The voxel map: the block store, its per-column locks, the VXL decoder and map-level
// services (sun shadow, block lines, block damage). Shared by the client and the server.
//
// Map coordinates (x, y, z): x and z horizontal 0..511, y up 0..63.
// Block coordinates (X, Y, Z) of the VXL format and the wire: Z down, x = X, y = 63 - Z, z = Y.
// Colour words: red in bits 0-7, green 8-15, blue 16-23; MAP_AIR is no block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <shared_mutex>

static const int map_size_x = 512;
static const int map_size_y = 64;
static const int map_size_z = 512;
static const uint32_t MAP_AIR = 0xFFFFFFFFu;

// One word per voxel; voxel (x, y, z) is element x + map_size_x * (z + map_size_z * y).
extern uint32_t* map_colors;
// One readers-writer lock per column (x, z), index x + map_size_x * z.
extern std::shared_mutex* map_column_locks;
// 512 x 512 RGBA overview image; pixel (x, z) at byte 4 * (x + map_size_x * z).
extern uint8_t* map_minimap;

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
// one included) is plain dirt ground: the store is always a complete, defined map.
// Note: callers queue every chunk afterwards (chunk_rebuild_all).
int map_vxl_load(const uint8_t* data, size_t length);
