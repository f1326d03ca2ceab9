#include "voxel.h"

#include <cmath>

VoxelModel voxel_new(const char* name, float ox, float oy, float oz, int xsiz, int ysiz, int zsiz) {
    VoxelModel m;
    m.name = name;
    m.xsiz = xsiz;
    m.ysiz = ysiz;
    m.zsiz = zsiz;
    m.ox = ox;
    m.oy = oy;
    m.oz = oz;
    m.cells.assign((size_t)xsiz * ysiz * zsiz, VOXEL_EMPTY);
    return m;
}

int32_t voxel_get(const VoxelModel& m, int x, int y, int z) {
    if (x < 0 || y < 0 || z < 0 || x >= m.xsiz || y >= m.ysiz || z >= m.zsiz)
        return VOXEL_EMPTY;
    return m.cells[((size_t)x * m.ysiz + y) * m.zsiz + z];
}

int voxel_count(const VoxelModel& m) {
    int n = 0;
    for (int32_t c : m.cells)
        n += c != VOXEL_EMPTY;
    return n;
}

VoxelBrush voxel_fill(Material m) {
    return {m, VOXEL_FILL};
}

VoxelBrush voxel_paint(Material m) {
    return {m, VOXEL_PAINT};
}

VoxelBrush voxel_carve() {
    return {MATERIAL_TEAM, VOXEL_CARVE};
}

// Stable per-cell variation so that wood, cloth and skin are not flat; the same model always
// gets the same pattern.
static int voxel_jitter(const VoxelModel& m, int x, int y, int z, int amount) {
    if (amount == 0)
        return 0;
    uint32_t h = 2166136261u;
    for (char c : m.name)
        h = (h ^ (uint8_t)c) * 16777619u;
    h ^= (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ (uint32_t)z * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (int)(h % (uint32_t)(2 * amount + 1)) - amount;
}

static int32_t voxel_shade(const VoxelModel& m, Material mat, int x, int y, int z) {
    if (mat.r == 0 && mat.g == 0 && mat.b == 0)
        return 0;
    int d = voxel_jitter(m, x, y, z, mat.jitter);
    int c[3] = {mat.r + d, mat.g + d, mat.b + d};
    for (int& v : c)
        v = v < 0 ? 0 : v > 255 ? 255 : v;
    int32_t rgb = (c[0] << 16) | (c[1] << 8) | c[2];
    // Only the team material may be pure black.
    return rgb == 0 ? 0x010101 : rgb;
}

template <typename Inside>
static void voxel_apply(VoxelModel& m, VoxelBrush brush, Inside inside) {
    for (int x = 0; x < m.xsiz; x++)
        for (int y = 0; y < m.ysiz; y++)
            for (int z = 0; z < m.zsiz; z++) {
                float px = m.ox + x + 0.5f, py = m.oy + y + 0.5f, pz = m.oz + z + 0.5f;
                if (!inside(px, py, pz))
                    continue;
                int32_t& cell = m.cells[((size_t)x * m.ysiz + y) * m.zsiz + z];
                if (brush.mode == VOXEL_CARVE)
                    cell = VOXEL_EMPTY;
                else if (brush.mode == VOXEL_FILL || cell != VOXEL_EMPTY)
                    cell = voxel_shade(m, brush.material, x, y, z);
            }
}

void voxel_box(VoxelModel& m, float x0, float x1, float y0, float y1, float z0, float z1,
               VoxelBrush brush) {
    voxel_apply(m, brush, [&](float x, float y, float z) {
        return x >= x0 && x < x1 && y >= y0 && y < y1 && z >= z0 && z < z1;
    });
}

void voxel_ellipsoid(VoxelModel& m, float cx, float cy, float cz, float rx, float ry, float rz,
                     VoxelBrush brush) {
    voxel_apply(m, brush, [&](float x, float y, float z) {
        float dx = (x - cx) / rx, dy = (y - cy) / ry, dz = (z - cz) / rz;
        return dx * dx + dy * dy + dz * dz <= 1.0f;
    });
}

void voxel_cylinder_y(VoxelModel& m, float cx, float cz, float r, float y0, float y1,
                      VoxelBrush brush) {
    voxel_apply(m, brush, [&](float x, float y, float z) {
        float dx = x - cx, dz = z - cz;
        return y >= y0 && y < y1 && dx * dx + dz * dz <= r * r;
    });
}

void voxel_cylinder_z(VoxelModel& m, float cx, float cy, float r, float z0, float z1,
                      VoxelBrush brush) {
    voxel_apply(m, brush, [&](float x, float y, float z) {
        float dx = x - cx, dy = y - cy;
        return z >= z0 && z < z1 && dx * dx + dy * dy <= r * r;
    });
}

void voxel_segment(VoxelModel& m, float ax, float ay, float az, float bx, float by, float bz,
                   float r, VoxelBrush brush) {
    float ux = bx - ax, uy = by - ay, uz = bz - az;
    float len2 = ux * ux + uy * uy + uz * uz;
    voxel_apply(m, brush, [&](float x, float y, float z) {
        float t = len2 > 0 ? ((x - ax) * ux + (y - ay) * uy + (z - az) * uz) / len2 : 0.0f;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        float dx = x - (ax + ux * t), dy = y - (ay + uy * t), dz = z - (az + uz * t);
        return dx * dx + dy * dy + dz * dz <= r * r;
    });
}

void voxel_mirror_x(VoxelModel& m) {
    for (int x = 0; x < m.xsiz; x++) {
        float cx = m.ox + x + 0.5f;
        if (cx <= 0)
            continue;
        // Cell centred at -cx.
        int mx = (int)std::lround(-cx - 0.5f - m.ox);
        if (mx < 0 || mx >= m.xsiz)
            continue;
        for (int y = 0; y < m.ysiz; y++)
            for (int z = 0; z < m.zsiz; z++)
                m.cells[((size_t)mx * m.ysiz + y) * m.zsiz + z] =
                    m.cells[((size_t)x * m.ysiz + y) * m.zsiz + z];
    }
}
