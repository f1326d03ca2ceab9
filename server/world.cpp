#include "world.h"

#include <libdeflate.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "map.h"
#include "mapgen.h"

static std::string world_name = "map";
static std::vector<uint8_t> world_source;  // VXL bytes of the current version, when known
static std::shared_ptr<const WorldMapBlob> world_blob;
static int world_dirty = 1;
static int world_loads = 0;
// The map as it was loaded (its file bytes) or generated (its seed and layout).
static std::vector<uint8_t> world_original;
static int world_generated = 0;
static uint32_t world_seed = 0;
static MapgenLayout world_places;
// Where each team's base stands (block X, Y).
static int world_anchor_x[2] = {96, map_size_x - 1 - 96};
static int world_anchor_y[2] = {map_size_z / 2, map_size_z / 2};

// The libdeflate level for the map. A changed map is compressed again on the server's loop
// when the next player joins: level 6 takes a fifth of level 9's time (about 50 against 280 ms
// for a 2.5 MB map) for a stream 4 % larger.
static const int WORLD_COMPRESSION_LEVEL = 6;

static double world_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int world_load_data(const uint8_t* data, size_t length, const char* name) {
    map_init();
    int whole = map_vxl_load(data, length);
    if (!whole) {
        log_error("map '%s' is not a whole VXL map (%zu bytes)", name, length);
        return 0;
    }
    world_name = name;
    world_source.assign(data, data + length);
    if (world_original.data() != data)
        world_original.assign(data, data + length);
    world_generated = 0;
    world_anchor_x[0] = 96;
    world_anchor_x[1] = map_size_x - 1 - 96;
    world_anchor_y[0] = world_anchor_y[1] = map_size_z / 2;
    world_blob.reset();
    world_dirty = 1;
    world_loads++;
    return 1;
}

int world_load_file(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        log_error("cannot open map file '%s'", path);
        return 0;
    }
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + got);
    int failed = ferror(f);
    fclose(f);
    if (failed) {
        log_error("cannot read map file '%s'", path);
        return 0;
    }
    // The name is the file's base name without its extension.
    std::string name = path;
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name = name.substr(0, dot);
    return world_load_data(data.data(), data.size(), name.c_str());
}

void world_generate(uint32_t seed) {
    map_init();
    MapgenLayout layout;
    mapgen_generate(seed, &layout);
    world_generated = 1;
    world_seed = seed;
    world_places = layout;
    world_original.clear();
    char name[32];
    snprintf(name, sizeof name, "generated-%u", seed);
    world_name = name;
    for (int team = 0; team < 2; team++) {
        world_anchor_x[team] = layout.base_x[team];
        world_anchor_y[team] = layout.base_z[team];
    }
    world_source.clear();
    world_blob.reset();
    world_dirty = 1;
    world_loads++;
}

void world_team_anchor(int team, int* x, int* y) {
    int t = team == 1 ? 1 : 0;
    *x = world_anchor_x[t];
    *y = world_anchor_y[t];
}

int world_layout(MapgenLayout* out) {
    if (world_generated)
        *out = world_places;
    return world_generated;
}

void world_restore() {
    std::string name = world_name;
    if (world_generated)
        world_generate(world_seed);
    else if (!world_original.empty())
        world_load_data(world_original.data(), world_original.size(), name.c_str());
}

const char* world_map_name() {
    return world_name.c_str();
}

int world_save_file(const char* path) {
    std::vector<uint8_t> vxl = map_vxl_encode();
    std::string temporary = std::string(path) + ".part";
    FILE* f = fopen(temporary.c_str(), "wb");
    if (!f) {
        log_error("cannot write map file '%s'", temporary.c_str());
        return 0;
    }
    int ok = fwrite(vxl.data(), 1, vxl.size(), f) == vxl.size();
    ok &= fclose(f) == 0;
    if (!ok || rename(temporary.c_str(), path) != 0) {
        log_error("cannot write map file '%s'", path);
        remove(temporary.c_str());
        return 0;
    }
    log_info("map saved to '%s' (%zu bytes)", path, vxl.size());
    return 1;
}

void world_map_changed() {
    world_dirty = 1;
    world_source.clear();
}

int world_map_loads() {
    return world_loads;
}

int world_map_dirty() {
    return world_dirty;
}

static std::shared_ptr<const WorldMapBlob> world_make_blob(const std::vector<uint8_t>& vxl) {
    auto blob = std::make_shared<WorldMapBlob>();
    blob->raw_size = vxl.size();
    blob->crc = libdeflate_crc32(0, vxl.data(), vxl.size());
    libdeflate_compressor* c = libdeflate_alloc_compressor(WORLD_COMPRESSION_LEVEL);
    if (!c) {
        log_fatal("Critical error: memory allocation failed (%s:%d)", "world_make_blob", __LINE__);
        exit(1);
    }
    blob->compressed.resize(libdeflate_zlib_compress_bound(c, vxl.size()));
    size_t n = libdeflate_zlib_compress(c, vxl.data(), vxl.size(), blob->compressed.data(),
                                        blob->compressed.size());
    libdeflate_free_compressor(c);
    blob->compressed.resize(n);
    return blob;
}

std::shared_ptr<const WorldMapBlob> world_map_blob() {
    if (world_blob && !world_dirty)
        return world_blob;
    double start = world_seconds();
    // The loaded file's own bytes serve until the first change; then the store is encoded.
    if (world_source.empty())
        world_source = map_vxl_encode();
    world_blob = world_make_blob(world_source);
    world_dirty = 0;
    log_info("map '%s': %zu bytes, %zu compressed, crc32 %08X (%.0f ms)", world_name.c_str(),
             world_blob->raw_size, world_blob->compressed.size(), world_blob->crc,
             (world_seconds() - start) * 1000.0);
    return world_blob;
}

int world_ground_top(int x, int y) {
    if (x < 0 || y < 0 || x >= map_size_x || y >= map_size_z)
        return -1;
    for (int z = 0; z <= WORLD_BOTTOM_Z; z++)
        if (!map_isair(x, 63 - z, y))
            return z;
    return -1;
}

// A player standing on ground at depth Z has its position 2.25 above it and its head 0.45
// higher still, so ground at Z 3 leaves room below the map's top.
static const int WORLD_HIGHEST_GROUND = 3;
// Ground at depth 62 or 63 is the water level.
static const int WORLD_LOWEST_GROUND = 61;

int world_column_standable(int x, int y) {
    int top = world_ground_top(x, y);
    return top >= WORLD_HIGHEST_GROUND && top <= WORLD_LOWEST_GROUND;
}

int world_ground_near(int x, int y, int x_min, int x_max, int radius, int out[3]) {
    // Rings of growing Chebyshev distance; the first hit is among the nearest.
    for (int r = 0; r <= radius; r++) {
        for (int dy = -r; dy <= r; dy++) {
            for (int dx = -r; dx <= r; dx++) {
                if (abs(dx) != r && abs(dy) != r)
                    continue;
                int cx = x + dx, cy = y + dy;
                if (cx < x_min || cx > x_max || !world_column_standable(cx, cy))
                    continue;
                out[0] = cx;
                out[1] = cy;
                out[2] = world_ground_top(cx, cy);
                return 1;
            }
        }
    }
    return 0;
}

// Standing height above ground: the position sits 2.25 above the feet; a little more lets
// the player settle onto the ground instead of starting inside it.
static const float WORLD_STAND_HEIGHT = 2.4f;

static void world_stand_on(int x, int y, int ground, float out[3]) {
    out[0] = x + 0.5f;
    out[1] = y + 0.5f;
    out[2] = ground - WORLD_STAND_HEIGHT;
}

int world_spawn_position(int team, std::mt19937* rng, float out[3]) {
    const int margin = 16;
    int x_min, x_max;
    if (team == 0) {
        x_min = margin;
        x_max = map_size_x / 2 - margin - 1;
    } else if (team == 1) {
        x_min = map_size_x / 2 + margin;
        x_max = map_size_x - margin - 1;
    } else {
        // Spectators fly: above the middle of the map, well clear of the ground.
        int top = world_ground_top(256, 256);
        out[0] = 256.5f;
        out[1] = 256.5f;
        out[2] = top > 12 ? top - 10.0f : 2.0f;
        return 1;
    }
    std::uniform_int_distribution<int> pick_x(x_min, x_max), pick_y(margin, map_size_z - margin - 1);
    for (int tries = 0; tries < 256; tries++) {
        int x = pick_x(*rng), y = pick_y(*rng);
        if (world_column_standable(x, y)) {
            world_stand_on(x, y, world_ground_top(x, y), out);
            return 1;
        }
    }
    // Little land on this side: the nearest standable column to its middle.
    int cell[3];
    int mid_x = (x_min + x_max) / 2;
    if (world_ground_near(mid_x, map_size_z / 2, x_min, x_max, map_size_z / 2, cell)) {
        world_stand_on(cell[0], cell[1], cell[2], out);
        return 1;
    }
    int top = world_ground_top(mid_x, map_size_z / 2);
    world_stand_on(mid_x, map_size_z / 2, top >= WORLD_HIGHEST_GROUND ? top : WORLD_HIGHEST_GROUND, out);
    return 0;
}
