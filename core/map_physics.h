// Block physics: after a block is removed, the blocks beside it that no longer reach the
// ground are found and removed from the map as one group. Shared by the client and the
// server, so that both end with the same map; only the client animates the group.
#pragma once

#include <cstdint>

// A group that has just left the map, handed to map_falling_hook.
struct MapFallingGroup {
    const uint32_t* blocks;  // map_index of every block, in search order
    const uint32_t* colors;  // the colour each block had, same order
    int count;
    float center[3];         // mean of the block centres, map coordinates
};

// Called after every detached group has been removed from the map (the client starts its
// falling animation and the debris sound here; the server leaves it null).
// Note: the arrays are valid only during the call.
extern void (*map_falling_hook)(const MapFallingGroup* group);

// Map coordinates of a packed map_index.
static inline void map_unpack_index(uint32_t index, int* x, int* y, int* z) {
    *x = static_cast<int>(index & 511u);
    *z = static_cast<int>((index >> 9) & 511u);
    *y = static_cast<int>(index >> 18);
}

// Runs the detachment search on each solid neighbour of a block that has just been removed,
// in the order x + 1, x - 1, z + 1, z - 1, y - 1, y + 1. Returns the blocks removed.
// Note: main thread only, and that thread must be the map's only writer (the search reads
// the store without the column locks; removals take them).
int map_update_physics(int x, int y, int z);
// The search from one solid block: when its group reaches no ground, removes the whole group
// from the map (re-meshing queued as map_set does), calls map_falling_hook and returns the
// group's size; otherwise changes nothing and returns 0. The bottom layer (y = 0) is ground.
int map_update_physics_sub(int x, int y, int z);

// Removal actions of BlockAction (the same numbers as on the wire).
enum {
    MAP_REMOVE_DESTROY = 1,  // the cell
    MAP_REMOVE_COLUMN = 2,   // the spade's dig: the cells below, at and above
    MAP_REMOVE_CUBE = 3,     // the grenade's 3 x 3 x 3 blast
};
// Applies a removal action at map cell (x, y, z) with the detachment search after each
// removed cell: destroy keeps the bottom layer, the dig and the blast keep layers 0 and 1.
// chip, when given, is called for the cells that burst into particles (the destroyed cell,
// the dug cell) with the colour they had. Returns the cells the action itself removed.
// Note: as map_update_physics.
int map_apply_removal(int action, int x, int y, int z, void (*chip)(int x, int y, int z, uint32_t color));
