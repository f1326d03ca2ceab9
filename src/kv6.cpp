#include "kv6.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "log.h"

float kv6_normals[256][3];
// Until the server names them: a blue and a green side.
uint8_t kv6_team_colors[2][3] = {{0, 0, 255}, {0, 255, 0}};

// The normals in world axes, (x, -z, y) of the table, as int8 (component x 128, truncated).
static int8_t kv6_world_normals[256][3];

static int kv6_fill_normals() {
    const double golden = M_PI * (3.0 - sqrt(5.0));
    for (int i = 0; i < 256; i++) {
        double n[3] = {0.0, 0.0, 1.0};
        if (i < 255) {
            double z = (2.0 * i - 254.0) / 255.0;
            double r = sqrt(1.0 - z * z);
            n[0] = r * cos(i * golden);
            n[1] = r * sin(i * golden);
            n[2] = z;
        }
        for (int c = 0; c < 3; c++)
            kv6_normals[i][c] = static_cast<float>(round(n[c] * 100000.0) / 100000.0);
        const float world[3] = {kv6_normals[i][0], -kv6_normals[i][2], kv6_normals[i][1]};
        for (int c = 0; c < 3; c++) {
            // A component of exactly 1 would be 128, one past the int8 range.
            float v = world[c] * 128.0f;
            kv6_world_normals[i][c] = static_cast<int8_t>(v > 127.0f ? 127.0f : v);
        }
    }
    return 1;
}
static const int kv6_normals_filled = kv6_fill_normals();

static uint32_t kv6_u32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Hands the voxel entries out to the columns in file order (x outer, y inner). Returns 1 when
// every column count lies inside the data, the counts claim exactly numvoxs entries and every
// voxel lies inside the model's height; anything else is dropped.
static int kv6_read_columns(kv6_model* model, const uint8_t* data, size_t length, uint64_t numvoxs,
                            uint64_t entries, kv6_voxel* out) {
    const uint64_t columns_at = 32 + 8 * numvoxs + 4 * static_cast<uint64_t>(model->xsiz);
    int inside = 1;
    uint64_t next = 0;
    for (int x = 0; x < model->xsiz; x++) {
        for (int y = 0; y < model->ysiz; y++) {
            const uint64_t at = columns_at + 2 * (static_cast<uint64_t>(x) * model->ysiz + y);
            if (at + 2 > length)
                return 0;
            const int n = data[at] | data[at + 1] << 8;
            for (int i = 0; i < n; i++, next++) {
                if (next >= entries)
                    return 0;
                const uint8_t* v = data + 32 + 8 * next;
                const int file_z = v[4] | v[5] << 8;
                if (file_z >= model->zsiz) {
                    inside = 0;
                    continue;
                }
                kv6_voxel* voxel = out + model->voxel_count++;
                voxel->x = static_cast<uint16_t>(x);
                voxel->y = static_cast<uint16_t>(y);
                voxel->z = static_cast<uint16_t>(model->zsiz - file_z - 1);
                voxel->visibility = v[6];
                voxel->color = static_cast<uint32_t>(v[7]) << 24 | (kv6_u32(v) & 0xFFFFFF);
            }
        }
    }
    return inside && next == numvoxs;
}

int kv6_load(kv6_model* model, const uint8_t* data, size_t length) {
    free(model->voxels);
    model->voxels = nullptr;
    model->voxel_count = 0;
    model->xsiz = model->ysiz = model->zsiz = 0;
    model->xpiv = model->ypiv = model->zpiv = 0.0f;
    if (length < 32)
        return 0;

    const uint32_t sizes[3] = {kv6_u32(data + 4), kv6_u32(data + 8), kv6_u32(data + 12)};
    model->xsiz = static_cast<uint16_t>(sizes[0]);
    model->ysiz = static_cast<uint16_t>(sizes[1]);
    model->zsiz = static_cast<uint16_t>(sizes[2]);
    float pivots[3];
    memcpy(pivots, data + 16, sizeof pivots);
    model->xpiv = pivots[0];
    model->ypiv = pivots[1];
    model->zpiv = model->zsiz - pivots[2];
    const uint64_t numvoxs = kv6_u32(data + 28);

    // Only entries that lie wholly inside the data are ever read.
    const uint64_t present = (length - 32) / 8;
    const uint64_t entries = numvoxs < present ? numvoxs : present;
    kv6_voxel* voxels =
        static_cast<kv6_voxel*>(log_alloc(entries * sizeof(kv6_voxel), "kv6_load", __LINE__));
    model->voxels = voxels;
    int whole = kv6_read_columns(model, data, length, numvoxs, entries, voxels);
    whole = whole && sizes[0] <= 0xFFFF && sizes[1] <= 0xFFFF && sizes[2] <= 0xFFFF;
    if (static_cast<uint64_t>(model->voxel_count) < entries) {
        // Trim to what was kept; a failed shrink keeps the larger block.
        void* trimmed = realloc(voxels, (model->voxel_count ? model->voxel_count : 1) * sizeof(kv6_voxel));
        if (trimmed)
            model->voxels = static_cast<kv6_voxel*>(trimmed);
    }
    return whole;
}

uint32_t kv6_side_color(uint32_t color, int variant) {
    if ((color & 0xFFFFFF) != 0 || variant > 1)
        return color;
    const uint8_t* side = kv6_team_colors[variant];
    const uint32_t r = side[0] * 3 / 4, g = side[1] * 3 / 4, b = side[2] * 3 / 4;
    return (color & 0xFF000000) | r << 16 | g << 8 | b;
}

static int kv6_face_count(uint8_t visibility) {
    return __builtin_popcount(visibility & 63);
}

int kv6_vertex_count(const kv6_model* model, int points) {
    if (points)
        return model->voxel_count;
    int faces = 0;
    for (int i = 0; i < model->voxel_count; i++)
        faces += kv6_face_count(model->voxels[i].visibility);
    return 4 * faces;
}

// The faces in the order they are emitted: visibility bit, shading factor and the four
// corners as offsets (0 or 1 times scale) along world x, y, z.
struct kv6_face {
    uint8_t bit;
    float factor;
    uint8_t corners[4][3];
};

static const kv6_face kv6_faces[6] = {
    {KV6_FACE_TOP, 1.0f, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},
    {KV6_FACE_BOTTOM, 0.6f, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
    {KV6_FACE_NEG_Y, 0.95f, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
    {KV6_FACE_POS_Y, 0.9f, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
    {KV6_FACE_NEG_X, 0.85f, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}},
    {KV6_FACE_POS_X, 0.8f, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
};

static void kv6_put_vertex(float* positions, uint8_t* colors, int8_t* normals, int index, const float p[3],
                           uint32_t color, float factor) {
    float* pos = positions + 3 * index;
    pos[0] = p[0];
    pos[1] = p[1];
    pos[2] = p[2];
    uint8_t* col = colors + 4 * index;
    col[0] = static_cast<uint8_t>(((color >> 16) & 0xFF) * factor);
    col[1] = static_cast<uint8_t>(((color >> 8) & 0xFF) * factor);
    col[2] = static_cast<uint8_t>((color & 0xFF) * factor);
    col[3] = 255;
    memcpy(normals + 3 * index, kv6_world_normals[color >> 24], 3);
}

int kv6_build_vertices(const kv6_model* model, int variant, int points, float* positions, uint8_t* colors,
                       int8_t* normals) {
    const float s = model->scale;
    int n = 0;
    for (int i = 0; i < model->voxel_count; i++) {
        const kv6_voxel* v = model->voxels + i;
        const float corner[3] = {s * (v->x - model->xpiv), s * (v->z - model->zpiv), s * (v->y - model->ypiv)};
        const uint32_t color = kv6_side_color(v->color, variant);
        if (points) {
            const float centre[3] = {corner[0] + s / 2, corner[1] + s / 2, corner[2] + s / 2};
            kv6_put_vertex(positions, colors, normals, n++, centre, color, 1.0f);
            continue;
        }
        for (const kv6_face& face : kv6_faces) {
            if (!(v->visibility & face.bit))
                continue;
            for (const uint8_t* offset : face.corners) {
                const float p[3] = {corner[0] + s * offset[0], corner[1] + s * offset[1], corner[2] + s * offset[2]};
                kv6_put_vertex(positions, colors, normals, n++, p, color, face.factor);
            }
        }
    }
    return n;
}

uint8_t kv6_tint_channel(uint8_t saved, float tint) {
    float v = saved / 0.4335f * tint;
    return static_cast<uint8_t>(v > 255.0f ? 255.0f : v);
}
