// The map generator: a playable 512 x 512 x 64 map from a seed, written into the block store.
// Shared by the client's tools and the server.
//
// Layout (map coordinates, x west to east, z north to south): an island in a sea that fills
// the map's rim, so the wrapped-around copies meet water. A river runs north to south near
// x = 256 and splits the island into the two team sides: team 1 holds the west (x < 256) with
// its base plateau and tower near x = 96, team 2 the east (x >= 256) near x = 416. Each base has
// a wall with a gate toward the river; a bridge with an open deck crosses the river, and two
// small towers stand on islands in it. Water is the bottom layer (y = 0): wherever the ground
// does not rise above it, it floods.
#pragma once

#include <cstdint>

// Where the generator put things, for spawns and tests. Index 0 is team 1 (west), 1 team 2.
struct MapgenLayout {
    int base_x[2], base_z[2];  // centre of the team's base plateau and tower
    int base_y[2];             // highest solid y of the plateau ground (stand at base_y + 1)
    int tower_top_y[2];        // the base tower's roof layer
    int wall_x[2];             // first x of the two blocks thick wall in front of the base
    int gate_z[2];             // the wall's gate is gate_z - 3 .. gate_z + 3
    int river_x_at_bridge;     // the river's middle on the bridge's line
    int bridge_x0, bridge_x1;  // deck from x0 to x1 ...
    int bridge_z;              // ... over z - 2 .. z + 2 ...
    int bridge_y;              // ... in layer y, with air below it over the water
    int outpost_x[2], outpost_z[2];  // the island towers, north and south
};

// Replaces the whole store with the map of this seed; the same seed gives the same store.
// Hidden voxels carry the plain-ground colour the decoder would give them (map_dirt_color),
// so the encoded file stays compact. Fills layout when it is not null. Takes every column's
// write lock while it works.
// Note: callers queue every chunk afterwards (chunk_rebuild_all), as after a map load.
void mapgen_generate(uint32_t seed, MapgenLayout* layout);
