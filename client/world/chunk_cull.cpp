#include "chunk_cull.h"

#include <algorithm>
#include <cmath>
#include <vector>

// A line of sight from the eye is told by its direction (a bin of the pseudo-angle around
// the eye) and its slope (rise per block of horizontal distance). For a square of columns
// [x, x + w] x [z, z + w] and a bin it covers whole, every line of the bin crosses the
// square between the least and greatest horizontal distances near and far of the square.
//
// Floors, the solid blocks 0 .. h - 1 of all columns of a square, stop every such line whose
// slope is at most (h - eye y) / far when h reaches above the eye (the line is below h where
// it enters the square), (h - eye y) / near when it does not (below h where it leaves). The
// horizon holds per bin the greatest such slope of the floors added so far; they are added
// nearest first as the pieces are tested nearest first.
//
// A solid box above the floor, blocks a .. b - 1 of all columns of the square, stops every
// line that is between a and b at both near and far. The cells (bins of direction x bins of
// slope) such boxes cover whole hold the least far of those boxes.
//
// A piece is hidden when every line of sight to it in each bin it spans is below the horizon
// or in a cell whose boxes all lie at least CHUNK_CULL_GAP nearer than the piece, and the
// horizon holds only floors that near.
//
// The eye is in the air, so a line that passes through solid blocks has entered them through
// a face of the meshes before that point; that face is drawn (its chunk lies within reach and
// in the frustum, so among the entries) or is hidden itself by a face nearer still.

namespace {

const float NO_HORIZON = -1e30f;
const float EDGE = 0.01f;         // bins: more than the rounding of the pseudo-angles and slopes
const float DISTANCE_STEPS = 8.0f;  // cells hold distances in eighths of a block, rounded up
const int16_t NO_BOX = INT16_MAX;

struct cull_floor {
    float near, far;
    float from, to;  // the square's directions, in bins
    float height;
};

struct cull_piece {
    float near;
    float low, high;  // slopes of its lowest and its highest line of sight
    float from, to;   // its directions, in bins
    int entry, piece;
};

// floorf and ceilf to int, without the library calls the baseline instruction set makes.
inline int floor_int(float x) {
    int i = static_cast<int>(x);
    return i - (x < static_cast<float>(i));
}

inline int ceil_int(float x) {
    int i = static_cast<int>(x);
    return i + (x > static_cast<float>(i));
}

// Horizontal distances from the eye to the nearest point and the farthest corner of the
// rectangle [ax, bx] x [az, bz] given relative to the eye.
inline float rect_near(float ax, float bx, float az, float bz) {
    float dx = ax > 0.0f ? ax : (bx < 0.0f ? -bx : 0.0f);
    float dz = az > 0.0f ? az : (bz < 0.0f ? -bz : 0.0f);
    return sqrtf(dx * dx + dz * dz);
}

inline float rect_far(float ax, float bx, float az, float bz) {
    float dx = std::max(fabsf(ax), fabsf(bx)), dz = std::max(fabsf(az), fabsf(bz));
    return sqrtf(dx * dx + dz * dz);
}

// The directions the rectangle spans from the eye, from *from (0 .. CHUNK_CULL_BINS) to *to.
// Note: the rectangle lies away from the eye (near > 0), so it spans less than half a turn.
inline void corners_span(const float corners[4], float* from, float* to) {
    float lo = 0.0f, hi = 0.0f;
    for (int i = 1; i < 4; i++) {
        float d = corners[i] - corners[0];
        if (d > CHUNK_CULL_BINS / 2)
            d -= CHUNK_CULL_BINS;
        else if (d < -CHUNK_CULL_BINS / 2)
            d += CHUNK_CULL_BINS;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    float start = corners[0] + lo;
    if (start < 0.0f)
        start += CHUNK_CULL_BINS;
    *from = start;
    *to = start + (hi - lo);
}

inline void rect_span(float ax, float bx, float az, float bz, float* from, float* to) {
    const float corners[4] = {chunk_cull_direction(ax, az), chunk_cull_direction(bx, az), chunk_cull_direction(ax, bz),
                              chunk_cull_direction(bx, bz)};
    corners_span(corners, from, to);
}

// Slope bin of a slope (a pseudo-angle: monotonic, fine near level, coarse when steep).
inline float slope_bin(float slope) {
    return (slope / (1.0f + fabsf(slope)) + 1.0f) * (CHUNK_CULL_SLOPES / 2);
}

// The bins of the view (lines of sight outside it do not matter): view_count bins from
// view_first on.
int view_first = 0, view_count = CHUNK_CULL_BINS;

// Calls visit(bin) for the bins first .. end - 1 (around the turn) that lie in the view, until
// it returns false; returns false then.
template <typename Visit>
inline bool view_bins(int first, int end, Visit visit) {
    int r = (first - view_first) & (CHUNK_CULL_BINS - 1), len = end - first;
    for (int i = r; i < std::min(r + len, view_count); i++)
        if (!visit((i + view_first) & (CHUNK_CULL_BINS - 1)))
            return false;
    for (int i = 0; i < std::min(r + len - CHUNK_CULL_BINS, view_count); i++)
        if (!visit((i + view_first) & (CHUNK_CULL_BINS - 1)))
            return false;
    return true;
}

// A square spanning from .. to covers some bin of the view whole.
inline bool view_covers_some(float from, float to) {
    int first = ceil_int(from + EDGE), end = floor_int(to - EDGE);
    if (first >= end)
        return false;
    int r = (first - view_first) & (CHUNK_CULL_BINS - 1);
    return r < view_count || r + (end - first) > CHUNK_CULL_BINS;
}

// The view's bins from the directions of its four edges; all bins when the edges are not
// within half a turn (the view holds the straight up or down direction).
void view_from_edges(const float (*edges)[3]) {
    view_first = 0;
    view_count = CHUNK_CULL_BINS;
    if (!edges)
        return;
    float p[4];
    for (int i = 0; i < 4; i++) {
        if (fabsf(edges[i][0]) + fabsf(edges[i][2]) < 1e-3f)
            return;
        p[i] = chunk_cull_direction(edges[i][0], edges[i][2]);
    }
    std::sort(p, p + 4);
    int widest = 3;  // the gap after p[widest]
    float gap = p[0] + CHUNK_CULL_BINS - p[3];
    for (int i = 0; i < 3; i++)
        if (p[i + 1] - p[i] > gap) {
            gap = p[i + 1] - p[i];
            widest = i;
        }
    if (gap <= CHUNK_CULL_BINS / 2 + 1)
        return;
    float start = p[(widest + 1) % 4];
    view_first = (floor_int(start - EDGE) - 1) & (CHUNK_CULL_BINS - 1);
    view_count = std::min(CHUNK_CULL_BINS, ceil_int(CHUNK_CULL_BINS - gap + 2 * EDGE) + 3);
}

// Kept between frames: grown, never shrunk.
std::vector<cull_floor> cull_floors, cull_sorted;
std::vector<int> cull_bucket_first;
std::vector<cull_piece> cull_pieces;
float cull_horizon[CHUNK_CULL_BINS];
int16_t cull_cells[CHUNK_CULL_BINS][CHUNK_CULL_SLOPES];

void horizon_raise(const cull_floor& c, const float eye[3]) {
    float rise = c.height - eye[1];
    float slope = rise / (rise >= 0.0f ? c.far : c.near);
    slope -= CHUNK_CULL_MARGIN * (1.0f + slope * slope);
    // Only the bins the square covers whole.
    int first = ceil_int(c.from + EDGE), end = floor_int(c.to - EDGE);
    view_bins(first, end, [slope](int j) {
        cull_horizon[j] = std::max(cull_horizon[j], slope);
        return true;
    });
}

// The solid box y0 .. y1 over the square into the cells it covers whole.
void cells_block(float from, float to, float near, float far, float y0, float y1, const float eye[3]) {
    float low = std::max((y0 - eye[1]) / near, (y0 - eye[1]) / far);
    float high = std::min((y1 - eye[1]) / near, (y1 - eye[1]) / far);
    low += CHUNK_CULL_MARGIN * (1.0f + low * low);
    high -= CHUNK_CULL_MARGIN * (1.0f + high * high);
    if (low >= high)
        return;
    int s0 = ceil_int(slope_bin(low) + EDGE), s1 = floor_int(slope_bin(high) - EDGE);
    if (s0 >= s1)
        return;
    int first = ceil_int(from + EDGE), end = floor_int(to - EDGE);
    int16_t distance = static_cast<int16_t>(std::min(ceilf(far * DISTANCE_STEPS), NO_BOX - 1.0f));
    view_bins(first, end, [=](int j) {
        int16_t* cells = cull_cells[j];
        int k = s0;
        for (; k + 8 <= s1; k += 8)  // eight at a time, which the compiler does at once
            for (int i = 0; i < 8; i++)
                cells[k + i] = std::min(cells[k + i], distance);
        for (; k < s1; k++)
            cells[k] = std::min(cells[k], distance);
        return true;
    });
}

// Every line of sight to the piece is stopped by the horizon or by boxes of the cells.
bool piece_hidden(const cull_piece& p) {
    int limit = floor_int((p.near - CHUNK_CULL_GAP) * DISTANCE_STEPS);
    int first = floor_int(p.from - EDGE), end = ceil_int(p.to + EDGE);
    int top = std::min(CHUNK_CULL_SLOPES, ceil_int(slope_bin(p.high) + EDGE));
    return view_bins(first, end, [&](int j) {
        float horizon = cull_horizon[j];
        if (p.high <= horizon)
            return true;
        const int16_t* cells = cull_cells[j];
        for (int k = std::max(0, floor_int(slope_bin(std::max(p.low, horizon)) - EDGE)); k < top; k++)
            if (cells[k] > limit)
                return false;
        return true;
    });
}

// A rectangle of columns [ax, bx] x [az, bz] (relative to the eye) with the blocks common to
// all of them: its floor for the horizon, its boxes above into the cells, leaving out what
// the larger square around it (its blocks known) gave already. False when it lies out of
// reach, too near the eye or covers no bin of the view whole.
bool use_blocks(float ax, float bx, float az, float bz, const float directions[4], float far, uint64_t solid,
                uint64_t known, const float eye[3], float reach) {
    if (!solid || far > reach)
        return false;
    float from, to;
    corners_span(directions, &from, &to);
    if (!view_covers_some(from, to))
        return false;
    float near = rect_near(ax, bx, az, bz);
    if (near < 1.0f)
        return false;
    int floor = ~solid ? __builtin_ctzll(~solid) : 64;
    if (floor > (~known ? __builtin_ctzll(~known) : 64))
        cull_floors.push_back({near, far, from, to, static_cast<float>(floor)});
    uint64_t above = floor < 64 ? solid & (~0ull << floor) : 0;
    while (above) {
        int y0 = __builtin_ctzll(above);
        uint64_t rest = ~(above >> y0);
        int y1 = rest ? y0 + __builtin_ctzll(rest) : 64;
        uint64_t run = above & (y1 < 64 ? ~(~0ull << y1) : ~0ull);
        if ((known & run) != run)
            cells_block(from, to, near, far, static_cast<float>(y0), static_cast<float>(y1), eye);
        above &= ~run;
    }
    return true;
}

// The squares of columns of every entry (sides 1 to 16): their floors (sorted by far
// distance into whole-block buckets: bucket d holds those with far in (d - 1, d]) and their
// boxes above.
void collect_squares(const chunk_cull_entry* entries, int n, const float eye[3], float reach) {
    cull_floors.clear();
    for (int k = 0; k < n; k++) {
        const chunk_cull_entry& e = entries[k];
        // Directions and distances of the corners of the chunk's columns.
        float directions[CHUNK_SIZE + 1][CHUNK_SIZE + 1], distances[CHUNK_SIZE + 1][CHUNK_SIZE + 1];
        for (int lz = 0; lz <= CHUNK_SIZE; lz++) {
            float az = static_cast<float>(e.z0 + lz) - eye[2];
            for (int lx = 0; lx <= CHUNK_SIZE; lx++) {
                float ax = static_cast<float>(e.x0 + lx) - eye[0];
                directions[lz][lx] = ax == 0.0f && az == 0.0f ? 0.0f : chunk_cull_direction(ax, az);
                distances[lz][lx] = sqrtf(ax * ax + az * az);
            }
        }
        // Solid blocks common to each square, per side (1, 2, 4, 8, 16) by first column.
        uint64_t squares[5][CHUNK_SIZE * CHUNK_SIZE];
        std::copy(e.solid, e.solid + CHUNK_SIZE * CHUNK_SIZE, squares[0]);
        for (int level = 1; level <= 4; level++) {
            int side = 1 << level, half = side / 2;
            const uint64_t* below = squares[level - 1];
            for (int lz = 0; lz < CHUNK_SIZE; lz += side)
                for (int lx = 0; lx < CHUNK_SIZE; lx += side)
                    squares[level][CHUNK_SIZE * lz + lx] =
                        below[CHUNK_SIZE * lz + lx] & below[CHUNK_SIZE * lz + lx + half] &
                        below[CHUNK_SIZE * (lz + half) + lx] & below[CHUNK_SIZE * (lz + half) + lx + half];
        }
        // Largest squares first; what a square has in common with the larger square around it,
        // when that was used, adds little and is left out.
        bool used[5][CHUNK_SIZE * CHUNK_SIZE];
        for (int level = 4; level >= 0; level--) {
            int side = 1 << level;
            float fs = static_cast<float>(side);
            for (int lz = 0; lz < CHUNK_SIZE; lz += side) {
                float az = static_cast<float>(e.z0 + lz) - eye[2];
                for (int lx = 0; lx < CHUNK_SIZE; lx += side) {
                    uint64_t solid = squares[level][CHUNK_SIZE * lz + lx];
                    bool& use = used[level][CHUNK_SIZE * lz + lx];
                    use = false;
                    uint64_t known = 0;
                    if (level < 4) {
                        int around = CHUNK_SIZE * (lz & ~((2 << level) - 1)) + (lx & ~((2 << level) - 1));
                        if (used[level + 1][around])
                            known = squares[level + 1][around];
                    }
                    if (solid == known) {
                        use = known != 0;  // all given by the larger square
                        continue;
                    }
                    float far = std::max(std::max(distances[lz][lx], distances[lz][lx + side]),
                                         std::max(distances[lz + side][lx], distances[lz + side][lx + side]));
                    const float corners[4] = {directions[lz][lx], directions[lz][lx + side], directions[lz + side][lx],
                                              directions[lz + side][lx + side]};
                    float ax = static_cast<float>(e.x0 + lx) - eye[0];
                    use = use_blocks(ax, ax + fs, az, az + fs, corners, far, solid, known, eye, reach);
                }
            }
        }
    }
    int buckets = ceil_int(reach) + 2;
    cull_bucket_first.assign(buckets + 1, 0);
    for (const cull_floor& c : cull_floors)
        cull_bucket_first[ceil_int(c.far) + 1]++;
    for (int b = 0; b < buckets; b++)
        cull_bucket_first[b + 1] += cull_bucket_first[b];
    cull_sorted.resize(cull_floors.size());
    std::vector<int>& next = cull_bucket_first;  // advanced while filling, then restored
    for (const cull_floor& c : cull_floors)
        cull_sorted[next[ceil_int(c.far)]++] = c;
    for (int b = buckets; b > 0; b--)
        next[b] = next[b - 1];
    next[0] = 0;
}

// The pieces that could be hidden, nearest first.
void collect_pieces(const chunk_cull_entry* entries, int n, const float eye[3]) {
    cull_pieces.clear();
    for (int k = 0; k < n; k++) {
        const chunk_cull_entry& e = entries[k];
        for (int piece = 0; piece < CHUNK_PIECES; piece++) {
            const chunk_box& b = e.boxes[piece];
            if (!((e.mask >> piece) & 1) || b.x0 > b.x1)
                continue;
            float ax = static_cast<float>(e.x0 + b.x0) - eye[0], bx = static_cast<float>(e.x0 + b.x1) - eye[0];
            float az = static_cast<float>(e.z0 + b.z0) - eye[2], bz = static_cast<float>(e.z0 + b.z1) - eye[2];
            float near = rect_near(ax, bx, az, bz);
            if (near < CHUNK_CULL_GAP)
                continue;
            float far = rect_far(ax, bx, az, bz);
            float rise = static_cast<float>(b.y1) - eye[1], fall = static_cast<float>(b.y0) - eye[1];
            cull_piece p{near, fall / (fall >= 0.0f ? far : near), rise / (rise >= 0.0f ? near : far), 0.0f, 0.0f, k,
                         piece};
            rect_span(ax, bx, az, bz, &p.from, &p.to);
            cull_pieces.push_back(p);
        }
    }
    std::sort(cull_pieces.begin(), cull_pieces.end(),
              [](const cull_piece& a, const cull_piece& b) { return a.near < b.near; });
}

}  // namespace

float chunk_cull_direction(float dx, float dz) {
    const float quarter = CHUNK_CULL_BINS / 4;
    float sum = fabsf(dx) + fabsf(dz);
    float p;
    if (dz >= 0.0f)
        p = dx >= 0.0f ? dz / sum : 1.0f - dx / sum;
    else
        p = dx < 0.0f ? 2.0f - dz / sum : 3.0f + dx / sum;
    p *= quarter;
    return p < CHUNK_CULL_BINS ? p : p - CHUNK_CULL_BINS;
}

void chunk_cull_hidden(chunk_cull_entry* entries, int n, const float eye[3], float reach, const float (*edges)[3]) {
    view_from_edges(edges);
    view_bins(view_first, view_first + view_count, [](int j) {
        std::fill(cull_cells[j], cull_cells[j] + CHUNK_CULL_SLOPES, NO_BOX);
        cull_horizon[j] = NO_HORIZON;
        return true;
    });
    collect_squares(entries, n, eye, reach);
    collect_pieces(entries, n, eye);
    int buckets = static_cast<int>(cull_bucket_first.size()) - 1;
    int added = 0;  // buckets whose floors are in the horizon
    for (const cull_piece& p : cull_pieces) {
        int until = std::min(buckets, floor_int(p.near - CHUNK_CULL_GAP) + 1);
        for (; added < until; added++)
            for (int i = cull_bucket_first[added]; i < cull_bucket_first[added + 1]; i++)
                horizon_raise(cull_sorted[i], eye);
        if (piece_hidden(p))
            entries[p.entry].mask &= ~(1ull << p.piece);
    }
}
