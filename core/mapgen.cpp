#include "mapgen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "map.h"

// Salts that keep the generator's noise fields apart.
enum {
    MAPGEN_SALT_GROUND = 1,
    MAPGEN_SALT_HILLS = 2,
    MAPGEN_SALT_RIVER = 3,
    MAPGEN_SALT_GRASS = 4,
    MAPGEN_SALT_JITTER = 5,
    MAPGEN_SALT_PLACES = 6,
};

static const int MAPGEN_PLATEAU_Y = 16;      // base plateau ground
static const int MAPGEN_BRIDGE_Y = 8;        // bridge deck layer
static const int MAPGEN_BRIDGE_REACH = 16;   // deck from the river's middle to either end
static const int MAPGEN_RIVER_HALF = 8;      // water either side of the river's middle
static const int MAPGEN_TOWER_HALF = 4;      // base towers are 9 x 9
static const int MAPGEN_TOWER_HEIGHT = 20;
static const int MAPGEN_OUTPOST_HALF = 2;    // island towers are 5 x 5
static const int MAPGEN_OUTPOST_HEIGHT = 12;
static const int MAPGEN_OUTPOST_Y = 5;       // island ground
static const int MAPGEN_WALL_HEIGHT = 6;
static const int MAPGEN_WALL_REACH = 60;     // wall from the gate's middle to either end

static uint32_t mapgen_seed;
static std::vector<int> mapgen_height;  // highest solid y of the terrain per column, x + 512 * z

static inline uint32_t mapgen_mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

static uint32_t mapgen_hash(uint32_t salt, int a, int b, int c = 0) {
    uint32_t h = mapgen_mix(mapgen_seed ^ mapgen_mix(salt));
    h = mapgen_mix(h ^ static_cast<uint32_t>(a));
    h = mapgen_mix(h ^ static_cast<uint32_t>(b) * 0x9E3779B1u);
    return mapgen_mix(h ^ static_cast<uint32_t>(c) * 0x85EBCA77u);
}

static inline float mapgen_smooth(float t) {
    return t * t * (3.0f - 2.0f * t);
}

// Value noise in 0..1 with lattice spacing cell (a divisor of 512): it repeats every 512
// blocks, so the terrain continues seamlessly across the map's wrapped-around edges.
static float mapgen_noise(uint32_t salt, float x, float z, int cell) {
    int cells = 512 / cell;
    float fx = x / cell, fz = z / cell;
    int ix = static_cast<int>(floorf(fx)), iz = static_cast<int>(floorf(fz));
    float tx = mapgen_smooth(fx - ix), tz = mapgen_smooth(fz - iz);
    auto at = [&](int i, int j) {
        i = ((i % cells) + cells) % cells;
        j = ((j % cells) + cells) % cells;
        return mapgen_hash(salt, i, j, cell) / 4294967296.0f;
    };
    float top = at(ix, iz) + (at(ix + 1, iz) - at(ix, iz)) * tx;
    float bottom = at(ix, iz + 1) + (at(ix + 1, iz + 1) - at(ix, iz + 1)) * tx;
    return top + (bottom - top) * tz;
}

// Five octaves, 128 down to 8 blocks, in 0..1.
static float mapgen_fbm(uint32_t salt, float x, float z) {
    float sum = 0.0f, total = 0.0f, amplitude = 1.0f;
    for (int cell = 128; cell >= 8; cell /= 2) {
        sum += amplitude * mapgen_noise(salt, x, z, cell);
        total += amplitude;
        amplitude *= 0.5f;
    }
    return sum / total;
}

static float mapgen_river_x(float z) {
    return 256.0f + 72.0f * (mapgen_noise(MAPGEN_SALT_RIVER, 0.0f, z, 128) - 0.5f) +
           16.0f * (mapgen_noise(MAPGEN_SALT_RIVER, 0.0f, z, 32) - 0.5f);
}

static inline uint32_t mapgen_rgb(int r, int g, int b) {
    return std::clamp(r, 0, 255) | (std::clamp(g, 0, 255) << 8) | (std::clamp(b, 0, 255) << 16);
}

// A colour with a small variation in 2 x 2 x 2 cells: fine enough to look natural, coarse
// enough that neighbouring faces share colours and the greedy mesher can merge them.
static uint32_t mapgen_tint(int r, int g, int b, int spread, int x, int y, int z) {
    uint32_t h = mapgen_hash(MAPGEN_SALT_JITTER, x >> 1, y >> 1, z >> 1);
    int light = static_cast<int>(h % (2 * spread + 1)) - spread;
    int hue = static_cast<int>((h >> 8) % 5) - 2;
    return mapgen_rgb(r + light + hue, g + light, b + light - hue);
}

static inline void mapgen_put(int x, int y, int z, uint32_t color) {
    if (map_inside(x, y, z))
        map_colors[map_index(x, y, z)] = color;
}

static inline int mapgen_ground(int x, int z) {
    return mapgen_height[((x + map_size_x) % map_size_x) + map_size_x * ((z + map_size_z) % map_size_z)];
}

static uint32_t mapgen_stone(int x, int y, int z) {
    return mapgen_tint(128, 126, 120, 10, x, y, z);
}

// ---------------------------------------------------------------- terrain

struct MapgenPlaces {
    int base_z[2];
    int bridge_z;
    float bridge_river_x;
    int outpost_z[2];
    float outpost_x[2];
};

static float mapgen_terrain(const MapgenPlaces& p, int x, int z) {
    float fx = static_cast<float>(x), fz = static_cast<float>(z);
    float h = (mapgen_fbm(MAPGEN_SALT_GROUND, fx, fz) - 0.36f) * 70.0f;
    h += std::max(0.0f, mapgen_fbm(MAPGEN_SALT_HILLS, fx, fz) - 0.5f) * 170.0f;
    // The rim of the map sinks into the sea.
    float edge = static_cast<float>(std::min(std::min(x, map_size_x - 1 - x), std::min(z, map_size_z - 1 - z)));
    edge += (mapgen_noise(MAPGEN_SALT_HILLS, fx, fz, 32) - 0.5f) * 40.0f;  // a ragged coast
    float t = mapgen_smooth(std::clamp((edge - 8.0f) / 48.0f, 0.0f, 1.0f));
    h = h * t - 4.0f * (1.0f - t);
    // The river and its banks; it widens into a pool around each island.
    float half = MAPGEN_RIVER_HALF;
    for (int i = 0; i < 2; i++)
        half += 8.0f * std::max(0.0f, 1.0f - fabsf(fz - static_cast<float>(p.outpost_z[i])) / 24.0f);
    float river = fabsf(fx - mapgen_river_x(fz));
    h = river < half ? std::min(h, -2.0f) : std::min(h, (river - half) * 0.7f + 0.5f);
    // Raised approaches that meet the bridge's deck at both ends.
    float from_bridge = fabsf(fx - p.bridge_river_x);
    if (abs(z - p.bridge_z) <= 4 && from_bridge > MAPGEN_BRIDGE_REACH && from_bridge <= 2 * MAPGEN_BRIDGE_REACH)
        h = std::max(h, static_cast<float>(MAPGEN_BRIDGE_Y));
    for (int i = 0; i < 2; i++) {
        float r = hypotf(fx - p.outpost_x[i], fz - static_cast<float>(p.outpost_z[i]));
        if (r < 10.0f)
            h = std::max(h, MAPGEN_OUTPOST_Y - std::max(0.0f, r - 5.0f) * 1.2f);
    }
    // The flat base plateaus, blended into the land around them.
    for (int team = 0; team < 2; team++) {
        float r = hypotf(fx - (team ? 416.0f : 96.0f), fz - static_cast<float>(p.base_z[team]));
        if (r < 52.0f) {
            float blend = mapgen_smooth(std::clamp((r - 28.0f) / 24.0f, 0.0f, 1.0f));
            h = MAPGEN_PLATEAU_Y * (1.0f - blend) + h * blend;
        }
    }
    return h;
}

enum {
    MAPGEN_WATER,
    MAPGEN_SAND,
    MAPGEN_ROCK,
    MAPGEN_GRASS,
};

// What the top of a column is, by its height and the steepest step to a neighbour.
static int mapgen_surface_kind(int height, int slope) {
    if (height == 0)
        return MAPGEN_WATER;
    if (height <= 2)
        return MAPGEN_SAND;
    if (slope >= 3 || height >= 34)
        return MAPGEN_ROCK;
    return MAPGEN_GRASS;
}

static uint32_t mapgen_surface_color(int kind, int x, int z, int height) {
    switch (kind) {
        case MAPGEN_WATER:
            return mapgen_tint(44, 92, 156, 3, x & ~7, 0, z & ~7);  // calm water in broad patches
        case MAPGEN_SAND:
            return mapgen_tint(206, 192, 138, 8, x, height, z);
        case MAPGEN_ROCK:
            return mapgen_tint(120, 116, 108, 10, x, height, z);
    }
    // Grass in lighter and darker patches.
    float patch = mapgen_noise(MAPGEN_SALT_GRASS, static_cast<float>(x & ~1), static_cast<float>(z & ~1), 16);
    return mapgen_tint(66 + static_cast<int>(patch * 40), 128 + static_cast<int>(patch * 26),
                       46 + static_cast<int>(patch * 12), 7, x, height, z);
}

static void mapgen_fill_terrain(const MapgenPlaces& places) {
    for (int z = 0; z < map_size_z; z++)
        for (int x = 0; x < map_size_x; x++)
            mapgen_height[x + map_size_x * z] =
                std::clamp(static_cast<int>(floorf(mapgen_terrain(places, x, z))), 0, 50);
    for (int z = 0; z < map_size_z; z++) {
        for (int x = 0; x < map_size_x; x++) {
            int height = mapgen_ground(x, z), lowest = height, slope = 0;
            for (int side : {mapgen_ground(x - 1, z), mapgen_ground(x + 1, z), mapgen_ground(x, z - 1),
                             mapgen_ground(x, z + 1)}) {
                lowest = std::min(lowest, side);
                slope = std::max(slope, abs(side - height));
            }
            int kind = mapgen_surface_kind(height, slope);
            for (int y = 0; y < height; y++) {
                uint32_t color;
                if (y <= lowest)
                    color = map_dirt_color(x, y, z);  // hidden under the ground around it
                else if (kind == MAPGEN_GRASS && height - y <= 2)
                    color = mapgen_tint(112, 82, 54, 6, x, y, z);  // soil under the turf
                else
                    color = mapgen_tint(116, 110, 98, 8, x, y, z);  // cliff face
                map_colors[map_index(x, y, z)] = color;
            }
            map_colors[map_index(x, height, z)] = mapgen_surface_color(kind, x, z, height);
        }
    }
}

// ---------------------------------------------------------------- structures

// The cells of the square ring at distance r around the centre, counter-clockwise from (r, 0).
static int mapgen_ring(int r, int* dx, int* dz) {
    int count = 0;
    int x = r, z = 0;
    const int moves[5][3] = {{0, 1, r}, {-1, 0, 2 * r}, {0, -1, 2 * r}, {1, 0, 2 * r}, {0, 1, r}};
    for (const auto& move : moves) {
        for (int i = 0; i < move[2]; i++) {
            dx[count] = x;
            dz[count] = z;
            count++;
            x += move[0];
            z += move[1];
        }
    }
    return count;
}

// A square stone tower on flat ground: ring walls, windows, doors (bit 0 on +x, bit 1 on -x),
// a stair winding up the inner ring and a roof with battlements and a hatch. Returns the roof's y.
static int mapgen_tower(int cx, int cz, int half, int ground, int height, int doors) {
    int roof = ground + height;
    for (int dz = -half; dz <= half; dz++) {
        for (int dx = -half; dx <= half; dx++) {
            int x = cx + dx, z = cz + dz;
            // A stone footing where the ground lies lower than the tower's floor.
            for (int y = mapgen_ground(x, z) + 1; y <= ground; y++)
                mapgen_put(x, y, z, mapgen_stone(x, y, z));
            bool ring = abs(dx) == half || abs(dz) == half;
            for (int y = ground + 1; y < map_size_y; y++) {
                uint32_t color = MAP_AIR;
                if (y == roof || (ring && y < roof))
                    color = mapgen_stone(x, y, z);
                else if (ring && y == roof + 1 && ((dx + dz) & 1) == 0)
                    color = mapgen_tint(150, 146, 138, 8, x, y, z);
                mapgen_put(x, y, z, color);
            }
        }
    }
    // Windows two blocks high in the middle of every side, every six layers.
    for (int y = ground + 5; y + 1 < roof; y += 6) {
        for (int k = 0; k < 2; k++) {
            for (int side : {-half, half}) {
                mapgen_put(cx + side, y + k, cz, MAP_AIR);
                mapgen_put(cx, y + k, cz + side, MAP_AIR);
            }
        }
    }
    for (int door = 0; door < 2; door++) {
        if (!(doors & (1 << door)))
            continue;
        int x = cx + (door ? -half : half);
        for (int dz = -1; dz <= 1; dz++)
            for (int y = ground + 1; y <= ground + 3; y++)
                mapgen_put(x, y, cz + dz, MAP_AIR);
    }
    // One step up per cell, from beside the door; the hatch opens over the last two steps.
    int dx[64], dz[64];
    int cells = mapgen_ring(half - 1, dx, dz);
    int start = (doors & 1) ? 0 : cells / 2;
    int steps = height - 1;
    for (int k = 0; k < steps; k++) {
        int c = (start + k) % cells;
        int x = cx + dx[c], z = cz + dz[c];
        mapgen_put(x, ground + 1 + k, z, mapgen_tint(110, 96, 78, 6, x, ground + 1 + k, z));
    }
    for (int k = steps - 2; k < steps; k++) {
        int c = (start + k) % cells;
        mapgen_put(cx + dx[c], roof, cz + dz[c], MAP_AIR);
    }
    return roof;
}

// A battlemented wall two blocks thick along z at x0, x0 + 1, open at the gate.
static void mapgen_wall(int x0, int gate_z) {
    for (int z = gate_z - MAPGEN_WALL_REACH; z <= gate_z + MAPGEN_WALL_REACH; z++) {
        if (abs(z - gate_z) <= 3)
            continue;
        int ground = std::max(mapgen_ground(x0, z), mapgen_ground(x0 + 1, z));
        if (ground == 0)
            continue;  // no wall in the water
        for (int x = x0; x <= x0 + 1; x++) {
            for (int y = mapgen_ground(x, z) + 1; y <= ground + MAPGEN_WALL_HEIGHT; y++)
                mapgen_put(x, y, z, mapgen_stone(x, y, z));
            if ((z & 1) == 0)
                mapgen_put(x, ground + MAPGEN_WALL_HEIGHT + 1, z, mapgen_stone(x, ground + MAPGEN_WALL_HEIGHT + 1, z));
        }
    }
}

// A plank deck five wide over the river with railings, edge beams and stone piers. Its middle
// row has only air under it.
static void mapgen_bridge(int river_x, int bz) {
    int deck = MAPGEN_BRIDGE_Y;
    for (int x = river_x - MAPGEN_BRIDGE_REACH; x <= river_x + MAPGEN_BRIDGE_REACH; x++) {
        bool pier = (x - river_x + MAPGEN_BRIDGE_REACH) % 8 == 0;
        for (int z = bz - 2; z <= bz + 2; z++) {
            if (mapgen_ground(x, z) >= deck)
                continue;
            mapgen_put(x, deck, z, mapgen_tint(146, 104, 62, 8, x, deck, z));
            if (abs(z - bz) != 2)
                continue;
            mapgen_put(x, deck - 1, z, mapgen_tint(98, 70, 42, 5, x, deck - 1, z));
            mapgen_put(x, deck + 1, z, mapgen_tint(98, 70, 42, 5, x, deck + 1, z));
            if (pier)
                for (int y = mapgen_ground(x, z) + 1; y < deck - 1; y++)
                    mapgen_put(x, y, z, mapgen_stone(x, y, z));
        }
    }
}

// ---------------------------------------------------------------- the whole map

void mapgen_generate(uint32_t seed, MapgenLayout* layout) {
    mapgen_seed = seed;
    mapgen_height.assign(static_cast<size_t>(map_size_x) * map_size_z, 0);
    MapgenPlaces places;
    for (int team = 0; team < 2; team++) {
        places.base_z[team] = 196 + static_cast<int>(mapgen_hash(MAPGEN_SALT_PLACES, team, 0) % 121);
        int north = team == 0;
        places.outpost_z[team] = (north ? 112 : 384) + static_cast<int>(mapgen_hash(MAPGEN_SALT_PLACES, team, 1) % 17);
        places.outpost_x[team] = mapgen_river_x(static_cast<float>(places.outpost_z[team]));
    }
    places.bridge_z = 232 + static_cast<int>(mapgen_hash(MAPGEN_SALT_PLACES, 2, 2) % 49);
    places.bridge_river_x = mapgen_river_x(static_cast<float>(places.bridge_z));
    int bridge_x = static_cast<int>(lroundf(places.bridge_river_x));

    map_lock_all();
    size_t voxels = static_cast<size_t>(map_size_x) * map_size_y * map_size_z;
    memset(map_colors, 0xFF, voxels * sizeof(uint32_t));
    mapgen_fill_terrain(places);

    MapgenLayout out;
    const int wall_x[2] = {170, 340};
    for (int team = 0; team < 2; team++) {
        out.base_x[team] = team ? 416 : 96;
        out.base_z[team] = places.base_z[team];
        out.base_y[team] = MAPGEN_PLATEAU_Y;
        out.wall_x[team] = wall_x[team];
        out.gate_z[team] = places.base_z[team];
        mapgen_wall(wall_x[team], places.base_z[team]);
        // The doors face the river.
        out.tower_top_y[team] = mapgen_tower(out.base_x[team], out.base_z[team], MAPGEN_TOWER_HALF,
                                             MAPGEN_PLATEAU_Y, MAPGEN_TOWER_HEIGHT, team ? 2 : 1);
        out.outpost_x[team] = static_cast<int>(lroundf(places.outpost_x[team]));
        out.outpost_z[team] = places.outpost_z[team];
        mapgen_tower(out.outpost_x[team], out.outpost_z[team], MAPGEN_OUTPOST_HALF, MAPGEN_OUTPOST_Y,
                     MAPGEN_OUTPOST_HEIGHT, 3);
    }
    mapgen_bridge(bridge_x, places.bridge_z);
    out.river_x_at_bridge = bridge_x;
    out.bridge_x0 = bridge_x - MAPGEN_BRIDGE_REACH;
    out.bridge_x1 = bridge_x + MAPGEN_BRIDGE_REACH;
    out.bridge_z = places.bridge_z;
    out.bridge_y = MAPGEN_BRIDGE_Y;

    // Whatever the structures buried gets the decoder's own ground colour.
    std::vector<uint64_t> masks(static_cast<size_t>(map_size_x) * map_size_z);
    map_solid_masks(masks.data());
    for (int z = 0; z < map_size_z; z++) {
        for (int x = 0; x < map_size_x; x++) {
            for (uint64_t hidden = map_hidden_bits(masks.data(), x, z); hidden; hidden &= hidden - 1) {
                int y = __builtin_ctzll(hidden);
                map_colors[map_index(x, y, z)] = map_dirt_color(x, y, z);
            }
        }
    }
    map_unlock_all();
    if (layout)
        *layout = out;
}
