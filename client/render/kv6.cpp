#include "kv6.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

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

// The faces in the order they are emitted: visibility bit, shading factor, the world axis the
// face looks along (0 x, 1 height, 2 depth) and the side (+1 or -1), and the four corners as
// offsets (0 or 1 times scale) along world x, y, z, counter-clockwise seen from outside.
struct kv6_face {
    uint8_t bit;
    float factor;
    uint8_t axis;
    int8_t side;
    uint8_t corners[4][3];
};

static const kv6_face kv6_faces[KV6_DIRECTIONS] = {
    {KV6_FACE_TOP, 1.0f, 1, 1, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},
    {KV6_FACE_BOTTOM, 0.6f, 1, -1, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
    {KV6_FACE_NEG_Y, 0.95f, 2, -1, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
    {KV6_FACE_POS_Y, 0.9f, 2, 1, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
    {KV6_FACE_NEG_X, 0.85f, 0, -1, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}},
    {KV6_FACE_POS_X, 0.8f, 0, 1, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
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

// A voxel's position along world x, height and depth, the pivot and the size in those axes.
static void kv6_world_cell(const kv6_voxel* v, int out[3]) {
    out[0] = v->x;
    out[1] = v->z;
    out[2] = v->y;
}

static void kv6_world_frame(const kv6_model* model, float pivot[3], int size[3]) {
    pivot[0] = model->xpiv, pivot[1] = model->zpiv, pivot[2] = model->ypiv;
    size[0] = model->xsiz, size[1] = model->zsiz, size[2] = model->ysiz;
}

// One exposed face of the direction being merged: its plane, its cell in the plane (a along
// the lower, b along the higher of the two other axes), colour word and place in the file.
struct kv6_cell {
    uint16_t plane, b, a;
    uint32_t color;
    int order;
};

// A merged rectangle of cells a0..a1 x b0..b1 (inclusive) of one colour word.
struct kv6_rect {
    int a0, a1, b0, b1;
    uint32_t color;
};

// Emits a rectangle at voxel coordinate c along the face's axis as one quad. Each corner is
// computed as kv6_build_vertices computes the corner of the voxel at that end, so that the
// positions are the same floats.
static int kv6_put_rect(const kv6_model* model, const kv6_face& face, int c, const kv6_rect& r, float* positions,
                        uint8_t* colors, int8_t* normals, int n) {
    const float s = model->scale;
    float pivot[3];
    int size[3];
    kv6_world_frame(model, pivot, size);
    const int a_axis = face.axis == 0 ? 1 : 0, b_axis = face.axis == 2 ? 1 : 2;
    for (const uint8_t* offset : face.corners) {
        int cell[3];
        cell[face.axis] = c;
        cell[a_axis] = offset[a_axis] ? r.a1 : r.a0;
        cell[b_axis] = offset[b_axis] ? r.b1 : r.b0;
        float p[3];
        for (int k = 0; k < 3; k++)
            p[k] = s * (cell[k] - pivot[k]) + s * offset[k];
        kv6_put_vertex(positions, colors, normals, n++, p, r.color, face.factor);
    }
    return n;
}

// Merges the cells of one plane (sorted by b, then a, without duplicates): runs of one colour
// along a, then runs of equal extent and colour in consecutive rows along b.
static void kv6_merge_plane(const kv6_cell* cells, int count, std::vector<kv6_rect>& out) {
    std::vector<kv6_rect> open, row, next;
    int i = 0;
    while (i < count) {
        const int b = cells[i].b;
        row.clear();
        for (; i < count && cells[i].b == b; i++) {
            const kv6_cell& c = cells[i];
            if (!row.empty() && row.back().a1 + 1 == c.a && row.back().color == c.color)
                row.back().a1 = c.a;
            else
                row.push_back({c.a, c.a, b, b, c.color});
        }
        // Both lists are ordered by a0 without overlaps: one pass pairs equal runs.
        next.clear();
        size_t k = 0;
        for (kv6_rect r : row) {
            while (k < open.size() && open[k].a0 < r.a0)
                out.push_back(open[k++]);
            if (k < open.size() && open[k].a0 == r.a0 && open[k].a1 == r.a1 && open[k].color == r.color &&
                open[k].b1 + 1 == b) {
                r.b0 = open[k++].b0;
            }
            next.push_back(r);
        }
        for (; k < open.size(); k++)
            out.push_back(open[k]);
        open.swap(next);
    }
    out.insert(out.end(), open.begin(), open.end());
}

int kv6_build_merged(const kv6_model* model, int variant, float* positions, uint8_t* colors, int8_t* normals,
                     kv6_plane* planes, int* plane_count) {
    std::vector<kv6_cell> cells;
    std::vector<kv6_rect> rects;
    int n = 0, p = 0;
    for (int d = 0; d < KV6_DIRECTIONS; d++) {
        const kv6_face& face = kv6_faces[d];
        const int a_axis = face.axis == 0 ? 1 : 0, b_axis = face.axis == 2 ? 1 : 2;
        cells.clear();
        for (int i = 0; i < model->voxel_count; i++) {
            const kv6_voxel* v = model->voxels + i;
            if (!(v->visibility & face.bit))
                continue;
            int w[3];
            kv6_world_cell(v, w);
            cells.push_back({static_cast<uint16_t>(w[face.axis]), static_cast<uint16_t>(w[b_axis]),
                             static_cast<uint16_t>(w[a_axis]), kv6_side_color(v->color, variant), i});
        }
        std::sort(cells.begin(), cells.end(), [](const kv6_cell& x, const kv6_cell& y) {
            return std::tie(x.plane, x.b, x.a, x.order) < std::tie(y.plane, y.b, y.a, y.order);
        });
        // Of two voxels in one place the later one is drawn over the earlier: keep it alone.
        size_t kept = 0;
        for (size_t i = 0; i < cells.size(); i++) {
            if (kept && cells[kept - 1].plane == cells[i].plane && cells[kept - 1].b == cells[i].b &&
                cells[kept - 1].a == cells[i].a)
                kept--;
            cells[kept++] = cells[i];
        }
        for (size_t i = 0; i < kept;) {
            size_t j = i;
            while (j < kept && cells[j].plane == cells[i].plane)
                j++;
            rects.clear();
            kv6_merge_plane(cells.data() + i, static_cast<int>(j - i), rects);
            planes[p++] = {static_cast<uint16_t>(d), static_cast<uint16_t>(cells[i].plane + (face.side > 0)), n};
            for (const kv6_rect& r : rects)
                n = kv6_put_rect(model, face, cells[i].plane, r, positions, colors, normals, n);
            i = j;
        }
    }
    planes[p] = {KV6_DIRECTIONS, 0, n};
    *plane_count = p;
    return n;
}

static float kv6_det3(const float m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The eye as a homogeneous point in model space: the signed 3 x 3 minors of the clip matrix's
// x, y and w rows. A triangle's area on screen has the sign of the eye's dot product with the
// plane (normal, -normal . corner) of its model-space corners taken counter-clockwise (the
// Cauchy-Binet formula on the x, y, w rows; w is positive wherever anything is drawn), which
// holds for any projection and for mirrored matrices.
static void kv6_clip_eye(const float clip[16], double eye[4]) {
    const int rows[3] = {0, 1, 3};
    for (int k = 0; k < 4; k++) {
        float m[3][3];
        for (int r = 0; r < 3; r++)
            for (int c = 0, col = 0; c < 4; c++)
                if (c != k)
                    m[r][col++] = clip[4 * c + rows[r]];
        eye[k] = (k & 1 ? -1.0 : 1.0) * kv6_det3(m);
    }
}

int kv6_facing_ranges(const kv6_model* model, const kv6_plane* planes, int plane_count, const float clip[16],
                      int first[KV6_DIRECTIONS], int count[KV6_DIRECTIONS]) {
    double eye[4];
    kv6_clip_eye(clip, eye);
    float pivot[3];
    int size[3];
    kv6_world_frame(model, pivot, size);
    const double s = model->scale;
    // A face seen within about a degree of edge-on is left to the renderer, which may round
    // either way for it: only faces plainly turned away are dropped here.
    const double reach = s * (size[0] + size[1] + size[2] + fabs(pivot[0]) + fabs(pivot[1]) + fabs(pivot[2]));
    const double margin =
        0.02 * (sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]) + reach * fabs(eye[3]));
    int ranges = 0, i = 0;
    for (int d = 0; d < KV6_DIRECTIONS; d++) {
        const kv6_face& face = kv6_faces[d];
        int lo = -1, hi = -1;
        for (; i < plane_count && planes[i].direction == d; i++) {
            const double at = s * (planes[i].index - pivot[face.axis]);
            if (face.side * (eye[face.axis] - at * eye[3]) >= -margin) {
                if (lo < 0)
                    lo = i;
                hi = i;
            }
        }
        if (lo < 0)
            continue;
        const int from = planes[lo].first, to = planes[hi + 1].first;
        // Ranges that meet are drawn as one.
        if (ranges && first[ranges - 1] + count[ranges - 1] == from) {
            count[ranges - 1] += to - from;
        } else {
            first[ranges] = from;
            count[ranges++] = to - from;
        }
    }
    return ranges;
}

uint8_t kv6_tint_channel(uint8_t saved, float tint) {
    float v = saved / 0.4335f * tint;
    return static_cast<uint8_t>(v > 255.0f ? 255.0f : v);
}
