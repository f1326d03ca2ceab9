#include "grenade_physics.h"

#include <algorithm>
#include <cmath>

#include "map.h"

static inline int grenade_wrap(int v, int size) {
    v %= size;
    return v < 0 ? v + size : v;
}

int grenade_cell_solid(int x, int y, int z) {
    if (z < 0)
        return 0;
    if (z > 63)
        return 1;
    int map_y = z == 63 ? 1 : 63 - z;
    return !map_isair(grenade_wrap(x, map_size_x), map_y, grenade_wrap(y, map_size_z));
}

// floor() of a coordinate that grenade_sanitize and the clamps keep far inside int range.
static inline int grenade_cell_of(float v) {
    return static_cast<int>(std::floor(std::clamp(v, -2.0f * GRENADE_POSITION_LIMIT, 2.0f * GRENADE_POSITION_LIMIT)));
}

int grenade_move(float pos[3], float vel[3], float dt) {
    if (!(dt > 0.0f))
        return GRENADE_BOUNCE_NONE;
    dt = std::min(dt, 1.0f);
    float f = dt * 32.0f;
    vel[2] += dt;
    float old[3] = {pos[0], pos[1], pos[2]};
    for (int a = 0; a < 3; a++) {
        vel[a] = std::clamp(vel[a], -GRENADE_SPEED_MAX, GRENADE_SPEED_MAX);
        pos[a] = std::clamp(pos[a] + vel[a] * f, -GRENADE_POSITION_LIMIT, GRENADE_POSITION_LIMIT);
    }
    int nx = grenade_cell_of(pos[0]), ny = grenade_cell_of(pos[1]), nz = grenade_cell_of(pos[2]);
    int ox = grenade_cell_of(old[0]), oy = grenade_cell_of(old[1]), oz = grenade_cell_of(old[2]);
    if (!grenade_cell_solid(nx, ny, nz))
        return GRENADE_BOUNCE_NONE;

    int kind = GRENADE_BOUNCE_LOUD;
    if (std::fabs(vel[0]) <= 0.1f && std::fabs(vel[1]) <= 0.1f)
        kind = std::fabs(vel[2]) > 0.1f ? GRENADE_BOUNCE_LOUD : GRENADE_BOUNCE_QUIET;
    if (nz != oz && ((nx == ox && ny == oy) || !grenade_cell_solid(nx, ny, oz)))
        vel[2] = -vel[2];
    else if (nx != ox && ((ny == oy && nz == oz) || !grenade_cell_solid(ox, ny, nz)))
        vel[0] = -vel[0];
    else if (ny != oy && ((nx == ox && nz == oz) || !grenade_cell_solid(nx, oy, nz)))
        vel[1] = -vel[1];
    for (int a = 0; a < 3; a++) {
        pos[a] = old[a];
        vel[a] *= 0.36f;
    }
    return kind;
}

int grenade_fuse_steps(float fuse) {
    if (!(fuse > 0.0f))
        return 0;
    return static_cast<int>(std::ceil(std::min(fuse, GRENADE_FUSE_MAX) / GRENADE_STEP));
}

int grenade_sanitize(float* fuse, float pos[3], float vel[3]) {
    if (!std::isfinite(*fuse))
        return 0;
    for (int a = 0; a < 3; a++)
        if (!std::isfinite(pos[a]) || !std::isfinite(vel[a]))
            return 0;
    *fuse = std::clamp(*fuse, 0.0f, GRENADE_FUSE_MAX);
    for (int a = 0; a < 3; a++) {
        pos[a] = std::clamp(pos[a], -GRENADE_POSITION_LIMIT, GRENADE_POSITION_LIMIT);
        vel[a] = std::clamp(vel[a], -GRENADE_SPEED_MAX, GRENADE_SPEED_MAX);
    }
    return 1;
}
