// The served map: the server's copy of the block store, its compressed form for the map
// transfer (made once per map version and shared by every download), and the ground queries
// behind spawns and objective positions. Coordinates here are block (wire) coordinates:
// X, Y horizontal 0..511, Z down 0..63 (63 the bottom layer, which is never changed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mapgen.h"

// One version of the map as it travels: zlib-compressed VXL and the CRC-32 of the VXL bytes.
struct WorldMapBlob {
    std::vector<uint8_t> compressed;
    uint32_t crc;      // of the uncompressed VXL data
    size_t raw_size;   // bytes of VXL data
};

enum { WORLD_BOTTOM_Z = 63 };

// Loads a VXL file into the store (allocating the store on first use) and serves the file's
// own bytes until the map changes. 1 on success; 0 when the file cannot be read or is not a
// whole VXL map (logged).
int world_load_file(const char* path);
// Loads VXL data already in memory under the given name; 1 when it was a whole map.
int world_load_data(const uint8_t* data, size_t length, const char* name);
// Fills the store with the generated map of the seed, named "generated-<seed>".
void world_generate(uint32_t seed);
// Where a team's base stands (block X, Y): the generator's base for a generated map, else a
// point a fifth of the way in from the team's edge of the map.
void world_team_anchor(int team, int* x, int* y);
// The generator's layout of the map in the store: 1 for a generated map, 0 for a loaded one.
int world_layout(MapgenLayout* out);
// Puts the map back as it was loaded or generated, before any block change (a new round).
void world_restore();
// The map's name for PacketMapStart and the server browser.
const char* world_map_name();
// The current version of the map, compressing (and after changes re-encoding) it first when
// no blob is up to date. Note: main thread only; the blob stays valid while it is held.
std::shared_ptr<const WorldMapBlob> world_map_blob();
// Writes the store as it is now to path as VXL (through a temporary file beside it, renamed
// into place, so that a reader never sees half a map). 1 on success; 0 (logged) otherwise.
int world_save_file(const char* path);
// Marks the store as changed so that the next world_map_blob makes a new version.
void world_map_changed();
// 1 when the store changed since the last blob was made.
int world_map_dirty();
// Counts the maps put into the store (loads, generations, restores): a reader that caches
// what it learnt of the store starts over when this changes.
int world_map_loads();

// Depth Z of the topmost solid block of column (X, Y), or -1 when the column is all air or
// outside the map.
int world_ground_top(int x, int y);
// 1 when a player can stand on top of column (X, Y): solid ground above the water layers
// (Z 61 or higher up) with room for a player between it and the top of the map.
int world_column_standable(int x, int y);
// The standable column nearest to (X, Y) within radius whose X lies in [x_min, x_max]; its
// X, Y and ground Z go to out. 0 when there is none.
int world_ground_near(int x, int y, int x_min, int x_max, int radius, int out[3]);
// A spawn position (wire floats: the column centre, standing on the ground) on the team's
// side: team 0 the west half (X < 256), team 1 the east half, any other team above the middle
// of the map. 0 when the side has no standable ground (out is then still a position above it).
int world_spawn_position(int team, std::mt19937* rng, float out[3]);
