#include "kv6_write.h"

#include <cmath>
#include <cstring>

void kv6_normal_table(float table[256][3]) {
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < 255; i++) {
        double z = (2.0 * i - 254.0) / 255.0;
        double r = std::sqrt(1.0 - z * z);
        double theta = i * golden;
        table[i][0] = (float)(r * std::cos(theta));
        table[i][1] = (float)(r * std::sin(theta));
        table[i][2] = (float)z;
    }
    table[255][0] = 0.0f;
    table[255][1] = 0.0f;
    table[255][2] = 1.0f;
}

int kv6_nearest_normal(float x, float y, float z) {
    static float table[256][3];
    static bool ready = false;
    if (!ready) {
        kv6_normal_table(table);
        ready = true;
    }
    int best = 0;
    float best_dot = -2.0f;
    for (int i = 0; i < 256; i++) {
        float d = table[i][0] * x + table[i][1] * y + table[i][2] * z;
        if (d > best_dot) {
            best_dot = d;
            best = i;
        }
    }
    return best;
}

namespace {

// Air reachable from outside the grid, on a grid padded by one cell on every side.
struct Exterior {
    int xs, ys, zs;
    std::vector<uint8_t> air;
    bool at(int x, int y, int z) const {
        if (x < -1 || y < -1 || z < -1 || x > xs || y > ys || z > zs)
            return true;
        return air[((size_t)(x + 1) * (ys + 2) + (y + 1)) * (zs + 2) + (z + 1)] != 0;
    }
};

Exterior kv6_exterior(const VoxelModel& m) {
    Exterior e{m.xsiz, m.ysiz, m.zsiz, {}};
    int px = m.xsiz + 2, py = m.ysiz + 2, pz = m.zsiz + 2;
    e.air.assign((size_t)px * py * pz, 0);
    std::vector<int> stack;
    auto visit = [&](int x, int y, int z) {
        if (x < 0 || y < 0 || z < 0 || x >= px || y >= py || z >= pz)
            return;
        size_t i = ((size_t)x * py + y) * pz + z;
        if (e.air[i] || voxel_get(m, x - 1, y - 1, z - 1) != VOXEL_EMPTY)
            return;
        e.air[i] = 1;
        stack.push_back(x);
        stack.push_back(y);
        stack.push_back(z);
    };
    visit(0, 0, 0);
    while (!stack.empty()) {
        int z = stack.back();
        stack.pop_back();
        int y = stack.back();
        stack.pop_back();
        int x = stack.back();
        stack.pop_back();
        visit(x - 1, y, z);
        visit(x + 1, y, z);
        visit(x, y - 1, z);
        visit(x, y + 1, z);
        visit(x, y, z - 1);
        visit(x, y, z + 1);
    }
    return e;
}

// Direction into the surface in file axes: against the sum of the directions towards the
// outside air in a 5 x 5 x 5 neighbourhood, nearer air weighing more. The client lights models
// from the direction (0, -1, 1), so an inward normal makes the sides that face the sun (the
// top and -z) the bright ones, as on the terrain.
int kv6_voxel_normal(const Exterior& e, int x, int y, int z, int visibility) {
    float sx = 0, sy = 0, sz = 0;
    for (int dx = -2; dx <= 2; dx++)
        for (int dy = -2; dy <= 2; dy++)
            for (int dz = -2; dz <= 2; dz++) {
                if ((dx | dy | dz) == 0 || !e.at(x + dx, y + dy, z + dz))
                    continue;
                float w = 1.0f / (float)(dx * dx + dy * dy + dz * dz);
                sx += dx * w;
                sy += dy * w;
                sz += dz * w;
            }
    // The open faces themselves count double, and the result must lean out through them: a
    // thin part between larger ones can see more air behind its neighbours than in front.
    float fx = (visibility & KV6_FACE_PLUS_X ? 1.0f : 0.0f) - (visibility & KV6_FACE_MINUS_X ? 1.0f : 0.0f);
    float fy = (visibility & KV6_FACE_PLUS_Y ? 1.0f : 0.0f) - (visibility & KV6_FACE_MINUS_Y ? 1.0f : 0.0f);
    float fz = (visibility & KV6_FACE_TOP ? 1.0f : 0.0f) - (visibility & KV6_FACE_BOTTOM ? 1.0f : 0.0f);
    sx += 2 * fx;
    sy += 2 * fy;
    sz += 2 * fz;
    if (fx * fx + fy * fy + fz * fz > 0 && sx * fx + sy * fy + sz * fz <= 0) {
        sx = fx;
        sy = fy;
        sz = fz;
    }
    if (sx * sx + sy * sy + sz * sz < 1e-4f) {
        // A thin plate: its open faces cancel out; use them one-sided, top first.
        sx = sy = sz = 0;
        if (visibility & KV6_FACE_TOP)
            sz = 1;
        else if (visibility & KV6_FACE_PLUS_Y)
            sy = 1;
        else if (visibility & KV6_FACE_PLUS_X)
            sx = 1;
        else
            sz = -1;
    }
    // Grid z grows upward, file z downward.
    float len = std::sqrt(sx * sx + sy * sy + sz * sz);
    return kv6_nearest_normal(-sx / len, -sy / len, sz / len);
}

void kv6_put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

void kv6_put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void kv6_put_float(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    kv6_put_u32(out, v);
}

}  // namespace

std::vector<uint8_t> kv6_encode(const VoxelModel& m) {
    Exterior e = kv6_exterior(m);
    struct Stored {
        uint32_t color;
        uint16_t z;
        uint8_t visibility, normal;
    };
    std::vector<Stored> voxels;
    std::vector<uint32_t> per_x(m.xsiz, 0);
    std::vector<uint16_t> per_column((size_t)m.xsiz * m.ysiz, 0);
    for (int x = 0; x < m.xsiz; x++)
        for (int y = 0; y < m.ysiz; y++)
            for (int z = m.zsiz - 1; z >= 0; z--) {
                int32_t c = voxel_get(m, x, y, z);
                if (c == VOXEL_EMPTY)
                    continue;
                int vis = (e.at(x - 1, y, z) ? KV6_FACE_MINUS_X : 0) |
                          (e.at(x + 1, y, z) ? KV6_FACE_PLUS_X : 0) |
                          (e.at(x, y - 1, z) ? KV6_FACE_MINUS_Y : 0) |
                          (e.at(x, y + 1, z) ? KV6_FACE_PLUS_Y : 0) |
                          (e.at(x, y, z + 1) ? KV6_FACE_TOP : 0) |
                          (e.at(x, y, z - 1) ? KV6_FACE_BOTTOM : 0);
                if (vis == 0)
                    continue;  // hidden inside: the client never draws it
                int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
                Stored s;
                s.color = (uint32_t)b | (uint32_t)g << 8 | (uint32_t)r << 16;
                s.z = (uint16_t)(m.zsiz - 1 - z);
                s.visibility = (uint8_t)vis;
                s.normal = (uint8_t)kv6_voxel_normal(e, x, y, z, vis);
                voxels.push_back(s);
                per_x[x]++;
                per_column[(size_t)x * m.ysiz + y]++;
            }

    std::vector<uint8_t> out;
    out.reserve(32 + voxels.size() * 8 + per_x.size() * 4 + per_column.size() * 2);
    for (char c : {'K', 'v', 'x', 'l'})
        out.push_back((uint8_t)c);
    kv6_put_u32(out, (uint32_t)m.xsiz);
    kv6_put_u32(out, (uint32_t)m.ysiz);
    kv6_put_u32(out, (uint32_t)m.zsiz);
    kv6_put_float(out, -m.ox);
    kv6_put_float(out, -m.oy);
    // The file's z pivot is measured from the top.
    kv6_put_float(out, (float)m.zsiz + m.oz);
    kv6_put_u32(out, (uint32_t)voxels.size());
    for (const Stored& s : voxels) {
        kv6_put_u32(out, s.color);
        kv6_put_u16(out, s.z);
        out.push_back(s.visibility);
        out.push_back(s.normal);
    }
    for (uint32_t n : per_x)
        kv6_put_u32(out, n);
    for (uint16_t n : per_column)
        kv6_put_u16(out, n);
    return out;
}
