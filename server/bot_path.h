// The bots' path planner: A* over the map's columns, where a node is a floor a player can
// stand on (a solid block with three cells of air above it) and an edge is a walk to one of
// the eight neighbouring columns: level, one block up by walking, two blocks up with a jump,
// down by up to BOT_PATH_MAX_DROP blocks, wading through the water layer at a higher cost, and
// through a wall by digging it with the spade at a much higher one, and up onto a high floor
// beside by building a pillar of blocks under itself. The physics walls the
// map's horizontal edges, so paths never cross them. It reads a cache of the columns as solid
// bits, kept current through the map's change hook and rebuilt when a new map is loaded.
// Coordinates are block (wire) coordinates: X, Y horizontal, Z down (63 the bottom layer).
#pragma once

#include <cstdint>

enum { BOT_PATH_MAX = 1024 };  // nodes kept of one path; a longer one is planned again at its end

// How a path reaches its node from the one before.
enum {
    BOT_STEP_WALK = 0,
    BOT_STEP_JUMP = 1,  // two blocks up: jump, then the physics climbs the last one
    BOT_STEP_DIG = 2,   // the cells above the node's floor (and, a step up, the one over the
                        // head before it) must be dug out first
    BOT_STEP_WADE = 4,  // the node's floor is the water layer
    BOT_STEP_BUILD = 8, // a pillar of blocks is built up to the node's level in the column before
};

static const int BOT_PATH_MAX_DROP = 8;
// Extra costs of a step (one level step costs 1, a diagonal 1.41).
static const float BOT_PATH_CLIMB_COST = 0.5f;  // per block up
static const float BOT_PATH_WADE_COST = 2.0f;   // water is slow and a good place to be shot
static const float BOT_PATH_DIG_COST = 12.0f;   // a second of digging and some waiting
static const float BOT_PATH_BUILD_COST = 3.0f;  // per block of a pillar
static const int BOT_PATH_MAX_PILLAR = 24;
// Weight of the distance estimate over the true octile distance.
static const float BOT_PATH_GREED = 2.0f;

struct BotPathNode {
    int16_t x, y;
    int8_t z;  // the floor block's Z
    uint8_t step;
};

struct BotPath {
    int count;
    BotPathNode nodes[BOT_PATH_MAX];  // the start first
};

// Installs the map change hook (chaining to one already set) and reads the whole map when the
// hook was not in place, then syncs. Call before planning; cheap when nothing changed.
void bot_path_attach();
// Brings the column cache up to date with the store: the changed columns, or everything after
// a new map.
void bot_path_sync();
// 1 when the wire cell is solid; outside the map's columns counts as solid, above it as air.
int bot_path_solid(int x, int y, int z);
// 1 when (x, y, z) is a floor: a solid block with room for a standing player above it.
int bot_path_is_floor(int x, int y, int z);
// The floor under a player whose feet are at wire height feet_z in column (x, y): the first
// floor at or below the feet, else the nearest one above them; -1 when the column has none.
int bot_path_floor_under(int x, int y, float feet_z);
// The step flags of a move from floor a to the neighbouring floor b; -1 when it cannot be made.
int bot_path_step(int ax, int ay, int az, int bx, int by, int bz);
// Plans from the floor (sx, sy, sz) to any floor within `reach` columns of (gx, gy) (and
// within 3 blocks of gz when gz >= 0), expanding at most max_nodes nodes and building pillars
// of at most `blocks` blocks. 1 with the path in out; 0 when no such floor was reached.
int bot_path_plan(int sx, int sy, int sz, int gx, int gy, int gz, int reach, int max_nodes, int blocks,
                  BotPath* out);
// Nodes the last plan expanded.
extern int bot_path_expanded;
// 1 when the segment between two wire points crosses no solid cell.
int bot_path_ray_clear(const float from[3], const float to[3]);
