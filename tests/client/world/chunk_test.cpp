// Chunk meshing, the queue and the worker pool; the world drawn from fixed cameras.
#include "chunk.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <map>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "camera.h"
#include "config.h"
#include "file.h"
#include "main.h"
#include "map.h"
#include "mapgen.h"
#include "rand15.h"
#include "matrix.h"
#include "test_support.h"
#include "texture.h"

namespace {

// The map the world tests last meshed; tests that change the store clear it.
std::string world_loaded;

struct Quad {
    std::array<int, 12> v;  // four corners x, y, z
    std::array<int, 3> rgb;
    bool operator==(const Quad& o) const { return v == o.v && rgb == o.rgb; }
};

struct Mesh {
    std::vector<Quad> quads;
    int max_height = 0;
};

Mesh mesh_of(const chunk_worker* w) {
    Mesh m;
    m.max_height = w->max_height;
    for (int q = 0; q < w->vertex_count / 4; q++) {
        Quad quad;
        for (int i = 0; i < 12; i++)
            quad.v[i] = w->vertices[12 * q + i];
        for (int i = 0; i < 3; i++)
            quad.rgb[i] = w->colors[12 * q + i];
        // Every corner of a quad carries the same colour.
        for (int corner = 1; corner < 4; corner++)
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(w->colors[12 * q + 3 * corner + i], quad.rgb[i]) << "quad " << q;
        m.quads.push_back(quad);
    }
    return m;
}

uint32_t rgb(int r, int g, int b) {
    return static_cast<uint32_t>(r | (g << 8) | (b << 16));
}

void put(int x, int y, int z, uint32_t color) {
    map_colors[map_index(x, y, z)] = color;
}

void clear_map() {
    memset(map_colors, 0xFF, sizeof(uint32_t) * map_size_x * map_size_y * map_size_z);
}

void clear_queue() {
    chunk_queue_count = 0;
    memset(chunk_queued, 0, sizeof chunk_queued);
}

// ------------------------------------------------------------ reference meshers
// Straight from the rules, one map_get per voxel access: the optimised meshers must emit
// exactly these quads in this order.

bool ref_air(int x, int y, int z) {
    return map_get(x, y, z) == MAP_AIR;
}

bool ref_visible(int x, int y, int z, int side) {
    switch (side) {
    case 0: return ref_air(x, y, z == 0 ? 511 : z - 1);
    case 1: return ref_air(x, y, z == 511 ? 0 : z + 1);
    case 2: return ref_air(x == 0 ? 511 : x - 1, y, z);
    case 3: return ref_air(x == 511 ? 0 : x + 1, y, z);
    case 4: return y == 63 || ref_air(x, y + 1, z);
    default: return y != 0 && ref_air(x, y - 1, z);
    }
}

Quad ref_quad(int side, int x0, int x1, int y0, int y1, int z0, int z1, uint32_t color, float factor) {
    std::array<int, 12> v;
    switch (side) {
    case 0: v = {x0, y0, z0, x0, y1, z0, x1, y1, z0, x1, y0, z0}; break;
    case 1: v = {x0, y0, z1, x1, y0, z1, x1, y1, z1, x0, y1, z1}; break;
    case 2: v = {x0, y0, z0, x0, y0, z1, x0, y1, z1, x0, y1, z0}; break;
    case 3: v = {x1, y0, z0, x1, y1, z0, x1, y1, z1, x1, y0, z1}; break;
    case 4: v = {x0, y1, z0, x0, y1, z1, x1, y1, z1, x1, y1, z0}; break;
    default: v = {x0, y0, z0, x1, y0, z0, x1, y0, z1, x0, y0, z1}; break;
    }
    Quad q{v, {}};
    for (int i = 0; i < 3; i++)
        q.rgb[i] = static_cast<int>(static_cast<float>((color >> (8 * i)) & 0xFF) * factor);
    return q;
}

const float NAIVE[6] = {0.875f, 0.625f, 0.75f, 0.75f, 1.0f, 0.5f};
const float GREEDY[6] = {0.7f, 0.6f, 0.9f, 0.8f, 1.0f, 0.5f};

Mesh ref_naive(int x0, int z0) {
    Mesh m;
    int highest = -1;
    for (int z = z0; z < z0 + 16; z++)
        for (int x = x0; x < x0 + 16; x++)
            for (int y = 0; y < 64; y++) {
                uint32_t k = map_get(x, y, z);
                if (k == MAP_AIR)
                    continue;
                float s = map_sun_shadow(x, y, z);
                uint32_t b = 0;
                for (int i = 0; i < 3; i++)
                    b |= static_cast<uint32_t>(static_cast<int>(((k >> (8 * i)) & 0xFF) * s)) << (8 * i);
                highest = std::max(highest, y);
                for (int side = 0; side < 6; side++)
                    if (ref_visible(x, y, z, side))
                        m.quads.push_back(ref_quad(side, x, x + 1, y, y + 1, z, z + 1, b, NAIVE[side]));
            }
    m.max_height = highest + 1 > 0 ? highest + 1 : 1;
    return m;
}

Mesh ref_greedy(int x0, int z0) {
    Mesh m;
    int highest = -1;
    for (int z = z0; z < z0 + 16; z++)
        for (int x = x0; x < x0 + 16; x++)
            for (int y = 0; y < 64; y++)
                if (!ref_air(x, y, z))
                    highest = std::max(highest, y);
    m.max_height = highest + 1 > 0 ? highest + 1 : 1;
    // Side passes: slices along one horizontal axis, runs up y, widening along the other.
    for (int pass = 0; pass < 2; pass++) {
        for (int a = 0; a < 16; a++) {
            uint8_t mask[2][16 * 64] = {};
            for (int u = 0; u < 16; u++)
                for (int y = 0; y < 64; y++)
                    for (int face = 0; face < 2; face++) {
                        int side = 2 * pass + face;
                        auto at = [&](int uu, int yy, uint32_t* color) {
                            int x = pass == 0 ? x0 + uu : x0 + a, z = pass == 0 ? z0 + a : z0 + uu;
                            *color = map_get(x, yy, z);
                            return *color != MAP_AIR && ref_visible(x, yy, z, side);
                        };
                        uint32_t k, c;
                        if (!at(u, y, &k) || mask[face][u * 64 + y])
                            continue;
                        int h = 1;
                        while (y + h < 64 && at(u, y + h, &c) && c == k && !mask[face][u * 64 + y + h])
                            h++;
                        int w = 1;
                        for (; u + w < 16; w++) {
                            bool ok = true;
                            for (int t = 0; t < h && ok; t++)
                                ok = at(u + w, y + t, &c) && c == k && !mask[face][(u + w) * 64 + y + t];
                            if (!ok)
                                break;
                        }
                        for (int i = 0; i < w; i++)
                            for (int t = 0; t < h; t++)
                                mask[face][(u + i) * 64 + y + t] = 1;
                        if (pass == 0)
                            m.quads.push_back(ref_quad(side, x0 + u, x0 + u + w, y, y + h, z0 + a, z0 + a + 1, k,
                                                       GREEDY[side]));
                        else
                            m.quads.push_back(ref_quad(side, x0 + a, x0 + a + 1, y, y + h, z0 + u, z0 + u + w, k,
                                                       GREEDY[side]));
                    }
        }
    }
    for (int y = 0; y < 64; y++) {
        uint8_t mask[2][256] = {};
        for (int x = x0; x < x0 + 16; x++)
            for (int z = z0; z < z0 + 16; z++)
                for (int face = 0; face < 2; face++) {
                    int side = 4 + face;
                    auto at = [&](int xx, int zz, uint32_t* color) {
                        *color = map_get(xx, y, zz);
                        return *color != MAP_AIR && ref_visible(xx, y, zz, side) &&
                               !mask[face][(xx - x0) + 16 * (zz - z0)];
                    };
                    uint32_t k, c;
                    if (!at(x, z, &k))
                        continue;
                    int h = 1;
                    while (x + h < x0 + 16 && at(x + h, z, &c) && c == k)
                        h++;
                    int w = 1;
                    for (; z + w < z0 + 16; w++) {
                        bool ok = true;
                        for (int t = 0; t < h && ok; t++)
                            ok = at(x + t, z + w, &c) && c == k;
                        if (!ok)
                            break;
                    }
                    for (int i = 0; i < w; i++)
                        for (int t = 0; t < h; t++)
                            mask[face][(x + t - x0) + 16 * (z + i - z0)] = 1;
                    m.quads.push_back(ref_quad(side, x, x + h, y, y + 1, z, z + w, k, GREEDY[side]));
                }
    }
    return m;
}

// ------------------------------------------------------------ mesher fixture

struct ChunkMesher : ::testing::Test {
    static chunk_worker* worker;
    static void SetUpTestSuite() {
        map_init();
        if (!worker)
            worker = chunk_worker_create();
    }
    void SetUp() override {
        clear_map();
        world_loaded.clear();
    }

    Mesh mesh(int cx, int cz, bool greedy) {
        worker->x0 = 16 * cx;
        worker->z0 = 16 * cz;
        int height = greedy ? chunk_generate_greedy(worker) : chunk_generate_naive(worker);
        EXPECT_EQ(height, worker->max_height);
        EXPECT_LE(worker->vertex_count, 4 * worker->capacity);
        return mesh_of(worker);
    }
};
chunk_worker* ChunkMesher::worker = nullptr;

TEST(ChunkWorkers, CountFollowsProcessors) {
    const int table[][2] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 4}, {15, 7}, {31, 15}, {32, 16}, {40, 16}};
    for (auto& row : table)
        EXPECT_EQ(chunk_workers_for_cpus(row[0]), row[1]) << row[0] << " processors";
}

// A block shades the voxels up to nine blocks below it towards +z. Each change re-meshes the
// chunks it queues; afterwards every chunk around must equal a fresh mesh of the changed map.
TEST_F(ChunkMesher, AChangeQueuesEveryChunkItsSunShadowReaches) {
    void (*saved_hook)(int, int, int) = map_remesh_hook;
    map_remesh_hook = chunk_queue_block;
    const int x = 40, cx = 2, floor_y = 10;
    for (int z = 0; z < 512; z++)
        put(x, floor_y, z, rgb(100, 150, 200));
    struct Case {
        int z;
        std::vector<int> rows;  // chunk rows queued, for chunk column cx
    } cases[] = {
        {3, {0}},       {6, {0}},        {7, {0, 1}},        {12, {0, 1}}, {14, {0, 1}},
        {15, {0, 1}},   {16, {1, 0}},    {500, {31}},        {503, {31}},  {511, {31, 0}},
    };
    const int candidates[] = {0, 1, 2, 30, 31};
    std::map<int, Mesh> current;
    for (int row : candidates)
        current[row] = mesh(cx, row, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block at z " << c.z);
        for (uint32_t color : {rgb(90, 90, 90), MAP_AIR}) {
            clear_queue();
            // Nine above the floor: its shadow falls on the floor nine blocks towards +z.
            map_set(x, floor_y + MAP_SUN_REACH, c.z, color);
            std::vector<int> want;
            for (int row : c.rows)
                want.push_back(cx + CHUNK_GRID * row);
            EXPECT_EQ(std::vector<int>(chunk_queue, chunk_queue + chunk_queue_count), want);
            for (int i = 0; i < chunk_queue_count; i++)
                current[chunk_queue[i] / CHUNK_GRID] = mesh(cx, chunk_queue[i] / CHUNK_GRID, false);
            for (int row : candidates) {
                Mesh fresh = mesh(cx, row, false);
                EXPECT_TRUE(fresh.quads == current[row].quads) << "chunk row " << row << " keeps a stale mesh";
            }
        }
    }
    clear_queue();
    map_remesh_hook = saved_hook;
}

TEST_F(ChunkMesher, EmptyChunkHasNoVerticesAndHeightOne) {
    for (bool greedy : {false, true}) {
        Mesh m = mesh(3, 7, greedy);
        EXPECT_TRUE(m.quads.empty());
        EXPECT_EQ(m.max_height, 1);
    }
}

TEST_F(ChunkMesher, SingleVoxelHasSixQuadsInOrderWithTheirShades) {
    const uint32_t c = rgb(200, 100, 40);
    put(0, 10, 0, c);
    for (bool greedy : {false, true}) {
        Mesh m = mesh(0, 0, greedy);
        ASSERT_EQ(m.quads.size(), 6u) << greedy;
        EXPECT_EQ(m.max_height, 11);
        const float* f = greedy ? GREEDY : NAIVE;
        // -z, +z, -x, +x, top, bottom; counter-clockwise seen from outside.
        const std::array<int, 12> corners[6] = {
            {0, 10, 0, 0, 11, 0, 1, 11, 0, 1, 10, 0}, {0, 10, 1, 1, 10, 1, 1, 11, 1, 0, 11, 1},
            {0, 10, 0, 0, 10, 1, 0, 11, 1, 0, 11, 0}, {1, 10, 0, 1, 11, 0, 1, 11, 1, 1, 10, 1},
            {0, 11, 0, 0, 11, 1, 1, 11, 1, 1, 11, 0}, {0, 10, 0, 1, 10, 0, 1, 10, 1, 0, 10, 1},
        };
        for (int side = 0; side < 6; side++) {
            EXPECT_EQ(m.quads[side].v, corners[side]) << "side " << side << " greedy " << greedy;
            std::array<int, 3> shade = {int(200 * f[side]), int(100 * f[side]), int(40 * f[side])};
            EXPECT_EQ(m.quads[side].rgb, shade) << "side " << side << " greedy " << greedy;
        }
        // Faces point outward: the cross product of two edges leaves the cube.
        for (int side = 0; side < 6; side++) {
            const auto& v = m.quads[side].v;
            int e1[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]}, e2[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
            int n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            double centre[3] = {0.5, 10.5, 0.5};
            double out = 0;
            for (int i = 0; i < 3; i++)
                out += n[i] * (v[i] - centre[i]);
            EXPECT_GT(out, 0) << "side " << side;
        }
    }
}

int count_side(const Mesh& m, const std::array<int, 12>& corners) {
    return static_cast<int>(std::count_if(m.quads.begin(), m.quads.end(), [&](const Quad& q) { return q.v == corners; }));
}

TEST_F(ChunkMesher, EdgeFacesAreCulledOnlyByTheOppositeEdge) {
    const std::array<int, 12> minus_x = {0, 10, 0, 0, 10, 1, 0, 11, 1, 0, 11, 0};
    const std::array<int, 12> minus_z = {0, 10, 0, 0, 11, 0, 1, 11, 0, 1, 10, 0};
    struct Case {
        int x, y, z;
        int minus_x_faces, minus_z_faces;
    } cases[] = {
        {511, 10, 0, 0, 1},  // wraps onto the -x face
        {0, 10, 511, 1, 0},  // wraps onto the -z face
        {511, 10, 1, 1, 1}, {510, 10, 0, 1, 1}, {511, 11, 0, 1, 1}, {1, 10, 511, 1, 1}, {511, 10, 511, 1, 1},
    };
    for (const Case& c : cases) {
        for (bool greedy : {false, true}) {
            clear_map();
            put(0, 10, 0, rgb(1, 2, 3));
            put(c.x, c.y, c.z, rgb(9, 9, 9));
            Mesh m = mesh(0, 0, greedy);
            EXPECT_EQ(count_side(m, minus_x), c.minus_x_faces) << c.x << "," << c.y << "," << c.z;
            EXPECT_EQ(count_side(m, minus_z), c.minus_z_faces) << c.x << "," << c.y << "," << c.z;
            EXPECT_EQ(m.quads.size(), 4u + c.minus_x_faces + c.minus_z_faces);
        }
    }
    // The +x and +z faces at the far edge wrap onto column 0 and row 0.
    clear_map();
    put(511, 5, 511, rgb(1, 2, 3));
    put(0, 5, 511, rgb(1, 2, 3));
    put(511, 5, 0, rgb(1, 2, 3));
    Mesh m = mesh(31, 31, false);
    EXPECT_EQ(m.quads.size(), 4u);  // -z, -x, top, bottom
    for (const Quad& q : m.quads)
        EXPECT_FALSE(q.v[0] == 512 && q.v[3] == 512 && q.v[6] == 512) << "+x face survived";
}

TEST_F(ChunkMesher, TopAlwaysAtTheCeilingNoBottomOnTheFloor) {
    put(5, 63, 5, rgb(50, 60, 70));
    put(5, 62, 5, rgb(50, 60, 70));
    put(7, 0, 7, rgb(50, 60, 70));
    put(7, 1, 7, rgb(50, 60, 70));
    for (bool greedy : {false, true}) {
        Mesh m = mesh(0, 0, greedy);
        EXPECT_EQ(m.max_height, 64);
        int tops_at_64 = 0, bottoms_at_0 = 0;
        for (const Quad& q : m.quads) {
            bool flat = q.v[1] == q.v[4] && q.v[4] == q.v[7];
            if (flat && q.v[1] == 64)
                tops_at_64++;
            if (flat && q.v[1] == 0)
                bottoms_at_0++;
        }
        EXPECT_EQ(tops_at_64, 1) << greedy;
        EXPECT_EQ(bottoms_at_0, 0) << greedy;
    }
}

TEST_F(ChunkMesher, NaiveShadesBySunFromAboveAndMinusZWithoutWrapping) {
    const uint32_t c = rgb(254, 127, 60);
    put(20, 10, 20, c);
    put(20, 11, 19, rgb(1, 1, 1));  // one step up toward -z: light 127 - 18
    put(20, 13, 17, rgb(1, 1, 1));  // three steps: - 14
    put(20, 30, 5, rgb(1, 1, 1));   // too far up to matter
    Mesh m = mesh(1, 1, false);
    float s = (127 - 18 - 14) / 127.0f;
    int b[3] = {int(254 * s), int(127 * s), int(60 * s)};
    const Quad* top = nullptr;
    for (const Quad& q : m.quads)
        if (q.v[0] == 20 && q.v[1] == 11 && q.v[2] == 20 && q.v[4] == 11 && q.v[7] == 11)
            top = &q;
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->rgb, (std::array<int, 3>{b[0], b[1], b[2]}));
    // At z = 0 the rows across the map edge cast no shadow.
    clear_map();
    put(3, 10, 0, c);
    put(3, 11, 511, rgb(1, 1, 1));
    m = mesh(0, 0, false);
    bool found = false;
    for (const Quad& q : m.quads)
        if (q.v[1] == 11 && q.v[4] == 11 && q.v[7] == 11) {
            EXPECT_EQ(q.rgb, (std::array<int, 3>{254, 127, 60}));
            found = true;
        }
    EXPECT_TRUE(found);
}

struct Box {
    int x0, x1, y0, y1, z0, z1;
};

Box box_of(const Quad& q) {
    Box b{1 << 20, -1, 1 << 20, -1, 1 << 20, -1};
    for (int i = 0; i < 4; i++) {
        b.x0 = std::min(b.x0, q.v[3 * i]), b.x1 = std::max(b.x1, q.v[3 * i]);
        b.y0 = std::min(b.y0, q.v[3 * i + 1]), b.y1 = std::max(b.y1, q.v[3 * i + 1]);
        b.z0 = std::min(b.z0, q.v[3 * i + 2]), b.z1 = std::max(b.z1, q.v[3 * i + 2]);
    }
    return b;
}

TEST_F(ChunkMesher, GreedyMergesAFlatLayerIntoSixQuads) {
    for (int x = 32; x < 48; x++)
        for (int z = 16; z < 32; z++)
            put(x, 20, z, rgb(10, 200, 30));
    Mesh m = mesh(2, 1, true);
    ASSERT_EQ(m.quads.size(), 6u);
    int top = 0, bottom = 0, walls = 0;
    for (const Quad& q : m.quads) {
        Box b = box_of(q);
        if (b.y0 == b.y1) {
            EXPECT_EQ(b.x1 - b.x0, 16);
            EXPECT_EQ(b.z1 - b.z0, 16);
            (b.y0 == 21 ? top : bottom)++;
            EXPECT_EQ(q.rgb[1], b.y0 == 21 ? 200 : 100);
        } else {
            EXPECT_EQ(b.y1 - b.y0, 1);
            EXPECT_EQ(std::max(b.x1 - b.x0, b.z1 - b.z0), 16);
            walls++;
        }
    }
    EXPECT_EQ(top, 1);
    EXPECT_EQ(bottom, 1);
    EXPECT_EQ(walls, 4);
    // Solid ground right below: no bottom face.
    for (int x = 32; x < 48; x++)
        for (int z = 16; z < 32; z++)
            put(x, 19, z, rgb(90, 90, 90));
    EXPECT_EQ(mesh(2, 1, true).quads.size(), 2u + 8u);
}

TEST_F(ChunkMesher, GreedyNeverMergesTwoColours) {
    for (int x = 0; x < 16; x++)
        for (int z = 0; z < 16; z++)
            put(x, 5, z, x < 8 ? rgb(255, 0, 0) : rgb(0, 0, 255));
    Mesh m = mesh(0, 0, true);
    EXPECT_EQ(m.quads.size(), 2u + 2u + 2u + 2u + 1u + 1u);
    for (const Quad& q : m.quads) {
        Box b = box_of(q);
        EXPECT_TRUE(b.x1 <= 8 || b.x0 >= 8) << b.x0 << ".." << b.x1;
        EXPECT_TRUE(q.rgb[0] == 0 || q.rgb[2] == 0);
    }
}

TEST_F(ChunkMesher, GreedyRunsStopAtTheChunkBorder) {
    for (int x = 8; x < 28; x++)
        for (int y = 0; y < 4; y++)
            put(x, y, 40, rgb(70, 70, 70));
    Mesh left = mesh(0, 2, true), right = mesh(1, 2, true);
    int walls = 0;
    for (const Mesh* m : {&left, &right})
        for (const Quad& q : m->quads) {
            Box b = box_of(q);
            EXPECT_TRUE(b.x1 <= 16 || b.x0 >= 16) << b.x0 << ".." << b.x1;
            if (b.z0 == b.z1 && b.z0 == 40)
                walls++;
        }
    EXPECT_GE(walls, 2);
}

TEST_F(ChunkMesher, BuffersGrowBy512AndSurviveSwitchingMeshers) {
    // A checkerboard: every voxel of the lower half stands alone.
    for (int x = 64; x < 80; x++)
        for (int z = 64; z < 80; z++)
            for (int y = 0; y < 32; y++)
                if ((x + y + z) % 2 == 0)
                    put(x, y, z, rgb(x, y, z));
    int before = worker->capacity;
    Mesh naive = mesh(4, 4, false);
    EXPECT_GT(naive.quads.size(), 512u);
    EXPECT_EQ((worker->capacity - before) % CHUNK_GROW_QUADS, 0);
    EXPECT_LT(worker->capacity - static_cast<int>(naive.quads.size()), std::max(before, CHUNK_GROW_QUADS) + 1);
    Mesh greedy = mesh(4, 4, true);
    Mesh naive_again = mesh(4, 4, false);
    EXPECT_TRUE(naive.quads == naive_again.quads);
    chunk_worker* fresh = chunk_worker_create();
    fresh->x0 = fresh->z0 = 64;
    chunk_generate_greedy(fresh);
    EXPECT_EQ(fresh->capacity, fresh->vertex_count / 4);  // the counting pass sizes it exactly
    EXPECT_TRUE(mesh_of(fresh).quads == greedy.quads);
    chunk_worker_destroy(fresh);
}

TEST_F(ChunkMesher, OverviewKeepsGridLinesWhite) {
    for (int x = 64; x < 80; x++)
        for (int z = 128; z < 144; z++) {
            put(x, 3, z, rgb(1, 2, 3));
            put(x, 9, z, rgb(40, 50, 60));
        }
    memset(map_minimap, 0xFF, 4 * map_size_x * map_size_z);
    worker->x0 = 64;
    worker->z0 = 128;
    worker->greedy = 0;
    chunk_worker_run_job(worker);
    for (int x = 64; x < 80; x++)
        for (int z = 128; z < 144; z++) {
            const uint8_t* p = map_minimap + 4 * (x + 512 * z);
            bool line = x % 64 == 0 || z % 64 == 0;
            EXPECT_EQ(p[0], line ? 255 : 40) << x << "," << z;
            EXPECT_EQ(p[1], line ? 255 : 50);
            EXPECT_EQ(p[2], line ? 255 : 60);
            EXPECT_EQ(p[3], 255);
        }
    EXPECT_EQ(map_minimap[4 * (80 + 512 * 130)], 255);  // outside the chunk: untouched
}

// Both meshers against the reference on real maps, at the map's edges and corners too.
TEST_F(ChunkMesher, RealMapsMatchTheReferenceMeshers) {
    const int chunks[] = {0, 31, 32, 63, 992, 1023, 1000, 517, 255, 768, 400, 690};
    for (const char* name : {"normandie.vxl", "burbs.vxl"}) {
        size_t size = 0;
        std::string path = std::string(MH_MAPS_DIR) + "/" + name;
        unsigned char* data = file_load(path.c_str(), &size);
        ASSERT_NE(data, nullptr) << path;
        ASSERT_EQ(map_vxl_load(data, size), 1);
        free(data);
        for (int i : chunks) {
            int x0 = 16 * (i % 32), z0 = 16 * (i / 32);
            Mesh naive = mesh(i % 32, i / 32, false), want_naive = ref_naive(x0, z0);
            EXPECT_EQ(naive.max_height, want_naive.max_height) << name << " chunk " << i;
            EXPECT_TRUE(naive.quads == want_naive.quads)
                << name << " chunk " << i << ": naive " << naive.quads.size() << " want " << want_naive.quads.size();
            Mesh greedy = mesh(i % 32, i / 32, true), want_greedy = ref_greedy(x0, z0);
            EXPECT_EQ(greedy.max_height, want_greedy.max_height) << name << " chunk " << i;
            EXPECT_TRUE(greedy.quads == want_greedy.quads) << name << " chunk " << i << ": greedy "
                                                           << greedy.quads.size() << " want " << want_greedy.quads.size();
            EXPECT_LT(greedy.quads.size(), naive.quads.size());
        }
    }
}

// mapgen --info ends with the quads both meshers make of the whole decoded map.
TEST(ChunkMapgenTool, InfoPrintsTheQuadsOfBothMeshers) {
    map_init();
    TempDir dir;
    const std::string tool = std::string(MH_BINARY_DIR) + "/tools/mapgen/mapgen";
    std::string path = dir.file("three.vxl");
    ASSERT_EQ(system((tool + " --seed 3 --out " + path).c_str()), 0);
    std::string out;
    FILE* pipe = popen((tool + " --info " + path).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    ASSERT_EQ(pclose(pipe), 0);

    // The same decode in this process: the tool's plain ground comes from a fresh generator.
    std::string file = test_read_file(path);
    rand15_reset();
    ASSERT_EQ(map_vxl_load(reinterpret_cast<const uint8_t*>(file.data()), file.size()), 1);
    chunk_worker* worker = chunk_worker_create();
    long naive = chunk_map_quads(worker, 0), greedy = chunk_map_quads(worker, 1);
    chunk_worker_destroy(worker);
    EXPECT_GT(naive, greedy);
    EXPECT_GT(greedy, 10000);
    std::string tail = "\nnaive_quads " + std::to_string(naive) + "\ngreedy_quads " + std::to_string(greedy) + "\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    world_loaded.clear();
}

// ------------------------------------------------------------ queue

struct ChunkQueue : ::testing::Test {
    void (*saved_hook)(int, int, int) = nullptr;
    void SetUp() override {
        map_init();
        world_loaded.clear();
        clear_queue();
        saved_hook = map_remesh_hook;
        map_remesh_hook = chunk_queue_block;
    }
    void TearDown() override {
        map_remesh_hook = saved_hook;
        clear_queue();
    }
    std::vector<int> queued() const { return std::vector<int>(chunk_queue, chunk_queue + chunk_queue_count); }
};

TEST_F(ChunkQueue, ChangedBlockQueuedOnceInInsertionOrder) {
    // Rows low in their chunks, whose sun shadow stays inside it.
    for (int i = 0; i < 50; i++)
        map_set(100, 20, 196, i % 2 ? MAP_AIR : rgb(1, 1, 1));
    map_set(40, 3, 36, rgb(1, 1, 1));
    map_set(101, 2, 197, rgb(1, 1, 1));
    chunk_queue_block(40, 60, 41);
    EXPECT_EQ(queued(), (std::vector<int>{32 * 12 + 6, 32 * 2 + 2}));
    chunk_queue_block(-1, 0, 5);
    chunk_queue_block(512, 0, 5);
    chunk_queue_block(5, 0, 512);
    EXPECT_EQ(chunk_queue_count, 2);
}

TEST_F(ChunkQueue, EdgeChangesReachNeighbourAndOppositeChunks) {
    struct Case {
        int x, z;
        std::vector<int> chunks;
    } cases[] = {
        {0, 16, {32, 63, 0}},           // own, the chunk above, and across the map edge
        {15, 15, {0, 1, 32, 33}},       // own, +x, +z, diagonal
        {0, 0, {0, 31, 992}},           // never diagonally across the edge
        {511, 511, {1023, 992, 31}},
        {300, 300, {32 * 18 + 18, 32 * 19 + 18}},  // and the chunk its sun shadow reaches
        {16, 31, {32 + 1, 32, 64 + 1, 64}},
    };
    for (const Case& c : cases) {
        clear_queue();
        map_set(c.x, 7, c.z, rgb(5, 5, 5));
        std::vector<int> got = queued(), want = c.chunks;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.x << "," << c.z;
        EXPECT_EQ(queued().front(), c.chunks.front()) << "the changed block's own chunk comes first";
    }
    clear_queue();
    map_set(-1, 7, 7, rgb(5, 5, 5));
    map_set(7, 64, 7, rgb(5, 5, 5));
    map_set(7, 7, 512, rgb(5, 5, 5));
    EXPECT_EQ(chunk_queue_count, 0);
}

TEST_F(ChunkQueue, RebuildQueuesEveryChunkInOrderAndNearestComesFirst) {
    chunk_queue_block(5, 0, 5);
    chunk_rebuild_all();
    ASSERT_EQ(chunk_queue_count, CHUNK_COUNT);
    for (int i = 0; i < CHUNK_COUNT; i++)
        ASSERT_EQ(chunk_queue[i], i);
    chunk_queue_block(5, 0, 5);
    EXPECT_EQ(chunk_queue_count, CHUNK_COUNT);
    // Corner distances decide; on a tie the earlier entry stays.
    const int queue[] = {5, 33, 64, 1023, 34};
    EXPECT_EQ(chunk_queue_nearest(queue, 5, 0.0f, 0.0f), 1);      // 33's corner (16, 16) beats (80, 0)
    EXPECT_EQ(chunk_queue_nearest(queue, 5, 511.0f, 511.0f), 3);  // no wrap-around in the choice
    EXPECT_EQ(chunk_queue_nearest(queue, 5, 24.0f, 16.0f), 1);    // 33 and 34 tie: the first wins
    EXPECT_EQ(chunk_queue_nearest(queue, 5, 80.0f, 0.0f), 0);
}

// ------------------------------------------------------------ drawing lists

void set_view(float x, float y, float z, float yaw_degrees, float pitch_degrees, float fov = 70.0f) {
    matrix_use(projection_matrix);
    matrix_set_identity();
    matrix_apply_perspective(fov, 800.0f / 600.0f, 0.1f, settings.render_distance + 64 + 128);
    matrix_use(view_matrix);
    matrix_set_identity();
    float yaw = yaw_degrees * 3.14159265f / 180.0f, pitch = pitch_degrees * 3.14159265f / 180.0f;
    float dx = cosf(pitch) * cosf(yaw), dy = sinf(pitch), dz = cosf(pitch) * sinf(yaw);
    matrix_apply_look_at(x, y, z, x + dx, y + dy, z + dz, 0, 1, 0);
    matrix_use(model_matrix);
    matrix_set_identity();
    frustum_update();
    view_eye[0] = x;
    view_eye[1] = y;
    view_eye[2] = z;
}

// A piece is kept while the eye is on the open side of its farthest plane; empty pieces never.
TEST(ChunkDrawList, PiecesKeptOnlyWhereTheEyeCanSeeThem) {
    // Every part of every direction holds planes 2..6 of its axis within the chunk (y 10..14);
    // the -z piece of part 3 is empty.
    chunk_box boxes[CHUNK_PIECES];
    for (int p = 0; p < CHUNK_PIECES; p++) {
        int side = p / CHUNK_PIECE_PARTS;
        chunk_box b = {0, 10, 0, 16, 14, 16};
        if (side == CHUNK_SIDE_MINUS_Z || side == CHUNK_SIDE_PLUS_Z)
            b.z0 = 2, b.z1 = 6;
        else if (side == CHUNK_SIDE_MINUS_X || side == CHUNK_SIDE_PLUS_X)
            b.x0 = 2, b.x1 = 6;
        boxes[p] = b;
    }
    boxes[CHUNK_PIECE_PARTS * CHUNK_SIDE_MINUS_Z + 3] = {255, 255, 255, 0, 0, 0};
    auto sides = [&](float x, float y, float z, int x0, int z0) {
        const float eye[3] = {x, y, z};
        uint64_t pieces = chunk_facing_pieces(eye, x0, z0, boxes);
        unsigned out = 0;
        for (int side = 0; side < 6; side++) {
            uint64_t all = ((1ull << CHUNK_PIECE_PARTS) - 1) << (CHUNK_PIECE_PARTS * side);
            if (side == CHUNK_SIDE_MINUS_Z)
                all &= ~(1ull << 3);
            EXPECT_TRUE((pieces & all) == 0 || (pieces & all) == all) << "side " << side;
            EXPECT_EQ(pieces & (1ull << (CHUNK_PIECE_PARTS * CHUNK_SIDE_MINUS_Z + 3)), 0u);
            out |= (pieces & all) ? 1u << side : 0;
        }
        return out;
    };
    const unsigned MZ = 1u << CHUNK_SIDE_MINUS_Z, PZ = 1u << CHUNK_SIDE_PLUS_Z, MX = 1u << CHUNK_SIDE_MINUS_X,
                   PX = 1u << CHUNK_SIDE_PLUS_X, TOP = 1u << CHUNK_SIDE_TOP, BOTTOM = 1u << CHUNK_SIDE_BOTTOM;
    struct Case {
        float x, y, z;
        int x0, z0;
        unsigned want;
    } cases[] = {
        // The chunk at x0 = 32, z0 = 48: its x planes at 34..38, z planes at 50..54, y 10..14.
        {36, 12, 52, 32, 48, MZ | PZ | MX | PX | TOP | BOTTOM},  // among its planes: everything
        {10, 12, 52, 32, 48, MZ | PZ | MX | TOP | BOTTOM},       // -x of them: no +x faces
        {38, 12, 52, 32, 48, MZ | PZ | PX | TOP | BOTTOM},       // on the last x plane: no -x
        {34, 12, 52, 32, 48, MZ | PZ | MX | TOP | BOTTOM},       // on the first x plane: no +x
        {40, 12, 70, 32, 48, PZ | PX | TOP | BOTTOM},            // +x and +z of them
        {40, 12, 20, 32, 48, MZ | PX | TOP | BOTTOM},            // +x and -z of them
        {36, 20, 52, 32, 48, MZ | PZ | MX | PX | TOP},           // above the highest bottom
        {36, 10, 52, 32, 48, MZ | PZ | MX | PX | BOTTOM},        // at the lowest top: no tops
        // A wrapped copy of column 31 drawn at x = -16 .. 0, seen from x = 5, shows its +x faces.
        {5, 12, 260, -16, 256, MZ | PZ | PX | TOP | BOTTOM},
        {505, 12, 260, 512, 256, MZ | PZ | MX | TOP | BOTTOM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sides(c.x, c.y, c.z, c.x0, c.z0), c.want) << c.x << "," << c.y << "," << c.z << " chunk at " << c.x0;
}

TEST(ChunkDrawList, WrappedCopiesWithinDistanceAndFrustumNearestFirst) {
    settings.render_distance = 128.0f;
    for (chunk& c : chunk_table)
        c.max_height = 64;
    // Looking toward -x from x = 5: the copy of chunk column 31 sits at x = -16 .. 0.
    set_view(5.0f, 40.0f, 256.0f, 180.0f, 0.0f);
    static chunk_draw_entry entries[CHUNK_DRAW_MAX];
    int n = chunk_collect_visible(entries, 5.0f, 256.0f, 128.0f);
    ASSERT_GT(n, 10);
    bool copy_of_31 = false;
    for (int k = 0; k < n; k++) {
        const chunk_draw_entry& e = entries[k];
        float dx = 16 * e.cx - 5.0f, dz = 16 * e.cz - 256.0f;
        EXPECT_LT(dx * dx + dz * dz, 144.0f * 144.0f);
        EXPECT_LE(e.cx, 0) << "behind the camera";
        if (e.cx == -1 && e.cz == 16)
            copy_of_31 = true;
        if (k > 0) {
            EXPECT_LE(entries[k - 1].distance, e.distance);
        }
        float cdx = 16 * e.cx + 8 - 5.0f, cdz = 16 * e.cz + 8 - 256.0f;
        EXPECT_FLOAT_EQ(e.distance, cdx * cdx + cdz * cdz);
    }
    EXPECT_TRUE(copy_of_31);
    // A chunk whose occupied height is below the view is culled by its height.
    set_view(256.0f, 63.0f, 256.0f, 0.0f, 89.0f, 30.0f);  // straight up
    for (chunk& c : chunk_table)
        c.max_height = 1;
    EXPECT_EQ(chunk_collect_visible(entries, 256.0f, 256.0f, 128.0f), 0);
    for (chunk& c : chunk_table)
        c.max_height = 0;
}

// ------------------------------------------------------------ with a GL context

unsigned char* load_map_file(const char* name, size_t* size) {
    std::string path = std::string(MH_MAPS_DIR) + "/" + name;
    return file_load(path.c_str(), size);
}

void load_map(const char* name) {
    size_t size = 0;
    unsigned char* data = load_map_file(name, &size);
    ASSERT_NE(data, nullptr) << name;
    ASSERT_EQ(map_vxl_load(data, size), 1);
    free(data);
}

// The GL state of start-up, the fog and overview textures as start-up builds them.
bool gl_world_setup() {
    if (!test_gl_window(800, 600))
        return false;
    gl_init();
    map_init();
    init_gl_state();
    glDisable(GL_LIGHTING);
    static std::vector<uint32_t> fog_pixels(512 * 512);  // the texture record keeps the pointer
    fog_texture_fill(fog_pixels.data());
    texture_create(&texture_fog, 512, 512, reinterpret_cast<uint8_t*>(fog_pixels.data()));
    texture_create(&texture_minimap, 512, 512, map_minimap);
    settings.render_distance = 128.0f;
    return true;
}

// Pumps the pool until every queued chunk is meshed and uploaded.
void pump_until_done(const std::function<void()>& between = nullptr) {
    auto start = std::chrono::steady_clock::now();
    while (chunk_meshing_pending()) {
        chunk_update_all();
        if (between)
            between();
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "meshing stalled";
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void mesh_everything(int greedy) {
    settings.greedy_meshing = greedy;
    chunk_rebuild_all();
    pump_until_done();
}

struct Frame {
    std::vector<unsigned char> rgba;  // top-down
    std::vector<float> depth;         // top-down
    float inverse[16];                // world from clip space of this view
    const unsigned char* pixel(int x, int y) const { return &rgba[4 * (800 * y + x)]; }
    bool terrain(int x, int y) const { return depth[800 * y + x] < 1.0f; }
};

void invert(const float* m, float* out) {
    double a[4][8];
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            a[r][c] = m[4 * c + r];
            a[r][4 + c] = r == c;
        }
    for (int c = 0; c < 4; c++) {
        int pivot = c;
        for (int r = c + 1; r < 4; r++)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        std::swap(a[c], a[pivot]);
        for (int r = 0; r < 4; r++)
            if (r != c) {
                double f = a[r][c] / a[c][c];
                for (int k = 0; k < 8; k++)
                    a[r][k] -= f * a[c][k];
            }
    }
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            out[4 * c + r] = static_cast<float>(a[r][4 + c] / a[r][r]);
}

// Draws the world pass as the frame loop does: clear to the fog colour, fog, chunks.
Frame draw_world(float x, float y, float z, float yaw, float pitch) {
    set_view(x, y, z, yaw, pitch);
    matrix_send_projection();
    matrix_send_modelview();
    glClearColor(fog_color[0], fog_color[1], fog_color[2], fog_color[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    fog_enable();
    glShadeModel(GL_FLAT);
    chunk_draw_visible();
    fog_disable();
    glFinish();
    Frame f;
    f.rgba = test_read_pixels(800, 600);
    std::vector<float> raw(800 * 600);
    glReadPixels(0, 0, 800, 600, GL_DEPTH_COMPONENT, GL_FLOAT, raw.data());
    f.depth.resize(raw.size());
    for (int row = 0; row < 600; row++)
        std::copy_n(raw.begin() + 800 * row, 800, f.depth.begin() + 800 * (599 - row));
    float clip[16];  // projection x view
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            float v = 0;
            for (int k = 0; k < 4; k++)
                v += projection_matrix[4 * k + r] * view_matrix[4 * c + k];
            clip[4 * c + r] = v;
        }
    invert(clip, f.inverse);
    return f;
}

// Horizontal distance from the camera to what pixel (x, y) shows.
float pixel_distance(const Frame& f, int x, int y, float cx, float cz) {
    float ndc[4] = {(x + 0.5f) / 400.0f - 1.0f, 1.0f - (y + 0.5f) / 300.0f, 2.0f * f.depth[800 * y + x] - 1.0f, 1};
    float world[4] = {0, 0, 0, 0};
    for (int r = 0; r < 4; r++)
        for (int k = 0; k < 4; k++)
            world[r] += f.inverse[4 * k + r] * ndc[k];
    float wx = world[0] / world[3] - cx, wz = world[2] / world[3] - cz;
    return std::sqrt(wx * wx + wz * wz);
}

bool near_colour(const unsigned char* p, const int want[3], int tolerance) {
    for (int i = 0; i < 3; i++)
        if (std::abs(p[i] - want[i]) > tolerance)
            return false;
    return true;
}

const int SKY[3] = {128, 232, 255};  // the clear colour: fog_color in 8 bits

// A generated map goes through the encoder and the decoder like a downloaded one.
void load_world(const std::string& name) {
    if (name == "generated") {
        mapgen_generate(7, nullptr);
        std::vector<uint8_t> data = map_vxl_encode();
        ASSERT_EQ(map_vxl_load(data.data(), data.size()), 1);
    } else {
        load_map((name + ".vxl").c_str());
    }
}

struct ChunkWorld : ::testing::TestWithParam<const char*> {
    void SetUp() override {
        if (!gl_world_setup())
            GTEST_SKIP() << "no display";
        if (world_loaded != GetParam()) {
            load_world(GetParam());
            chunk_init();
            mesh_everything(0);
            world_loaded = GetParam();
        }
    }
    void TearDown() override { settings.greedy_meshing = 0; }
    std::string shot(const char* what) const { return std::string("chunk_world_") + GetParam() + "_" + what + ".png"; }
};
INSTANTIATE_TEST_SUITE_P(Maps, ChunkWorld, ::testing::Values("generated", "normandie"));

TEST_P(ChunkWorld, OpenViewShowsSkyTerrainAndFogAtTheFarEdge) {
    Frame f = draw_world(256.0f, 50.0f, 256.0f, 30.0f, -20.0f);
    test_save_png(shot("open"), f.rgba, 800, 600);
    // Above the horizon: nothing but the clear colour.
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 800; x += 3) {
            ASSERT_FALSE(f.terrain(x, y)) << x << "," << y;
            ASSERT_TRUE(near_colour(f.pixel(x, y), SKY, 0)) << x << "," << y;
        }
    int near_terrain = 0, near_not_fog = 0, far_terrain = 0, far_fogged = 0;
    const int FOG[3] = {127, 231, 255};
    for (int y = 0; y < 600; y += 2)
        for (int x = 0; x < 800; x += 2) {
            if (!f.terrain(x, y))
                continue;
            float d = pixel_distance(f, x, y, 256.0f, 256.0f);
            if (d < 48.0f) {
                near_terrain++;
                near_not_fog += !near_colour(f.pixel(x, y), FOG, 12);
            } else if (d > 131.0f) {
                far_terrain++;
                far_fogged += near_colour(f.pixel(x, y), FOG, 3);
            }
        }
    EXPECT_GT(near_terrain, 8000);
    EXPECT_GT(near_not_fog, near_terrain * 95 / 100);
    EXPECT_GT(far_terrain, 500) << "the view should reach past the render distance";
    EXPECT_EQ(far_fogged, far_terrain);
}

TEST_P(ChunkWorld, LookingDownShowsOnlyTerrainColours) {
    Frame f = draw_world(256.0f, 75.0f, 256.0f, 0.0f, -89.0f);
    test_save_png(shot("down"), f.rgba, 800, 600);
    int sky_like = 0;
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) {
            ASSERT_TRUE(f.terrain(x, y)) << x << "," << y;
            sky_like += near_colour(f.pixel(x, y), SKY, 10);
        }
    EXPECT_LT(sky_like, 800 * 600 / 100);
    // The overview texture holds what the workers drew into the overview image.
    std::vector<uint8_t> texels(512 * 512 * 4);
    glBindTexture(GL_TEXTURE_2D, texture_minimap.id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(memcmp(texels.data(), map_minimap, texels.size()), 0);
    for (int k = 0; k < 512; k += 37) {
        const uint8_t* line = &texels[4 * (64 * 3 + 512 * k)];
        EXPECT_EQ(line[0] & line[1] & line[2], 255) << "grid line at x = 192, z = " << k;
    }
    int coloured = 0;
    for (int i = 0; i < 512 * 512; i++)
        coloured += texels[4 * i] != 255 || texels[4 * i + 1] != 255 || texels[4 * i + 2] != 255;
    EXPECT_GT(coloured, 512 * 512 * 9 / 10);
}

TEST_P(ChunkWorld, WrappedCopyBeyondTheEdgeLooksLikeTheMapInside) {
    Frame outside = draw_world(-2.0f, 70.0f, 256.0f, 180.0f, -15.0f);
    Frame inside = draw_world(510.0f, 70.0f, 256.0f, 180.0f, -15.0f);
    test_save_png(shot("wrap_outside"), outside.rgba, 800, 600);
    test_save_png(shot("wrap_inside"), inside.rgba, 800, 600);
    int terrain = 0, differing = 0;
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) {
            terrain += outside.terrain(x, y);
            const unsigned char *a = outside.pixel(x, y), *b = inside.pixel(x, y);
            differing += std::abs(a[0] - b[0]) > 8 || std::abs(a[1] - b[1]) > 8 || std::abs(a[2] - b[2]) > 8;
        }
    EXPECT_GT(terrain, 800 * 600 / 3);
    EXPECT_LT(differing, 800 * 600 / 200) << "pixels differing between the copy and the map";
}

TEST_P(ChunkWorld, NaiveAndGreedyCoverTheSamePixels) {
    struct View {
        float x, y, z, yaw, pitch;
    } views[] = {{256, 75, 256, 30, -12}, {100, 40, 400, 250, -5}, {480, 63, 20, 300, -30}};
    std::vector<Frame> naive, greedy;
    for (const View& v : views)
        naive.push_back(draw_world(v.x, v.y, v.z, v.yaw, v.pitch));
    mesh_everything(1);
    for (const View& v : views)
        greedy.push_back(draw_world(v.x, v.y, v.z, v.yaw, v.pitch));
    test_save_png(shot("naive"), naive[1].rgba, 800, 600);
    test_save_png(shot("greedy"), greedy[1].rgba, 800, 600);
    for (size_t k = 0; k < naive.size(); k++) {
        int mismatched = 0, terrain = 0;
        for (int y = 0; y < 600; y++)
            for (int x = 0; x < 800; x++) {
                terrain += naive[k].terrain(x, y);
                mismatched += naive[k].terrain(x, y) != greedy[k].terrain(x, y);
            }
        EXPECT_GT(terrain, 800 * 600 / 4) << "view " << k;
        EXPECT_LT(mismatched, 800 * 600 / 500) << "view " << k;
    }
    mesh_everything(0);
}

// The pass with culling (pieces facing away, outside the frustum or hidden behind nearer
// blocks skipped) and the pass of every quad draw the same colours and depths.
struct Passes {
    Frame all, culled;
    long quads_facing = 0, quads_drawn = 0;  // of the culled pass: facing the eye, then drawn
};

Passes draw_both(float x, float y, float z, float yaw, float pitch) {
    Passes p;
    chunk_cull_pieces = 0;
    p.all = draw_world(x, y, z, yaw, pitch);
    chunk_cull_pieces = 1;
    p.culled = draw_world(x, y, z, yaw, pitch);
    static chunk_draw_entry entries[CHUNK_DRAW_MAX];
    static uint64_t masks[CHUNK_DRAW_MAX];
    int n = chunk_collect_visible(entries, x, z, settings.render_distance);
    const float eye[3] = {x, y, z};
    chunk_visible_pieces(entries, n, eye, masks);
    for (int k = 0; k < n; k++) {
        const chunk& c = chunk_table[((entries[k].cx % 32) + 32) % 32 + 32 * (((entries[k].cz % 32) + 32) % 32)];
        uint64_t facing = chunk_facing_pieces(eye, 16 * entries[k].cx, 16 * entries[k].cz, c.boxes);
        for (int g = 0; g < MESH_GROUPS; g++) {
            long quads = (c.mesh.group_first[g + 1] - c.mesh.group_first[g]) / 4;
            p.quads_facing += (facing >> g) & 1 ? quads : 0;
            p.quads_drawn += (masks[k] >> g) & 1 ? quads : 0;
        }
    }
    return p;
}

// Greedy quads meet others in T-junctions, where the software rasteriser can leave a pixel of
// a surface uncovered; that pixel shows what lies behind the surface, which the culling may
// have left out. Such a pixel is farther than its four neighbours, and the culling only makes
// it farther still. Every other pixel keeps its colour and its depth.
bool is_crack(const Passes& p, int i) {
    int x = i % 800, y = i / 800;
    if (x == 0 || y == 0 || x == 799 || y == 599 || p.culled.depth[i] < p.all.depth[i])
        return false;
    for (int n : {i - 1, i + 1, i - 800, i + 800})
        if (!(p.all.depth[n] < p.all.depth[i]))
            return false;
    return true;
}

void expect_same_frames(const Passes& p, const std::string& where, bool greedy) {
    int terrain = 0, changed = 0, cracks = 0, first = -1;
    for (int i = 0; i < 800 * 600; i++) {
        terrain += p.all.depth[i] < 1.0f;
        if (memcmp(&p.all.rgba[4 * i], &p.culled.rgba[4 * i], 4) == 0 && p.all.depth[i] == p.culled.depth[i])
            continue;
        if (greedy && is_crack(p, i)) {
            cracks++;
            continue;
        }
        changed++;
        if (first < 0)
            first = i;
    }
    EXPECT_GT(terrain, 800 * 600 / 100) << where;
    EXPECT_EQ(changed, 0) << "pixels changed, " << where << ", the first at " << first % 800 << "," << first / 800;
    EXPECT_LE(cracks, 20) << "cracks changed, " << where;
}

// Eye height above the highest solid block of column (x, z).
float above_ground(int x, int z, float height) {
    int y = 63;
    while (y > 0 && map_isair(x, y, z))
        y--;
    return static_cast<float>(y) + 1.0f + height;
}

struct ChunkCulling : ChunkWorld {};
INSTANTIATE_TEST_SUITE_P(Maps, ChunkCulling, ::testing::Values("generated", "normandie", "burbs"));

// From views across the map, at and beyond its edges (wrapped copies), below overhangs and
// from above, with both meshers.
TEST_P(ChunkCulling, CullingChangesNoPixelFromAbove) {
    struct View {
        float x, y, z, yaw, pitch;
    } views[] = {{256, 45, 256, 0, -5},   {256, 75, 256, 30, -12}, {100, 40, 400, 250, -5}, {-2, 70, 256, 180, -15},
                 {5, 40, 3, 225, -10},    {508, 30, 509, 45, 0},   {300, 20, 200, 90, 35},  {256, 120, 256, 0, -89}};
    for (int greedy : {0, 1}) {
        mesh_everything(greedy);
        for (const View& v : views) {
            if (!map_isair(static_cast<int>(v.x) & 511, static_cast<int>(v.y), static_cast<int>(v.z) & 511))
                continue;
            expect_same_frames(draw_both(v.x, v.y, v.z, v.yaw, v.pitch),
                               "view at " + std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z),
                               greedy);
        }
    }
    mesh_everything(0);
}

// Looking along the ground from two blocks above it, where nearer ground and walls hide most
// of what lies behind: in the map, at its edges and corners (wrapped copies hide and are
// hidden), level, up and down. The culling skips part of the quads facing the eye there.
TEST_P(ChunkCulling, CullingChangesNoPixelAlongTheGround) {
    struct View {
        int x, z;
        float height, yaw, pitch;
    } views[] = {{256, 256, 2.5f, 0, 0},   {256, 256, 2.5f, 135, -8}, {140, 380, 2.5f, 270, 5}, {3, 256, 2.5f, 180, 0},
                 {508, 4, 2.5f, 315, -3}, {400, 100, 6.0f, 60, -20}, {60, 60, 1.6f, 45, 15},   {256, 500, 2.5f, 90, 0}};
    long facing = 0, drawn = 0;
    for (int greedy : {0, 1}) {
        mesh_everything(greedy);
        for (const View& v : views) {
            float y = above_ground(v.x, v.z, v.height);
            Passes p = draw_both(v.x + 0.5f, y, v.z + 0.5f, v.yaw, v.pitch);
            expect_same_frames(p, "view at " + std::to_string(v.x) + "," + std::to_string(y) + "," + std::to_string(v.z),
                               greedy);
            facing += p.quads_facing;
            drawn += p.quads_drawn;
        }
    }
    test_save_png(shot("along_ground"), draw_world(256.5f, above_ground(256, 256, 2.5f), 256.5f, 0, 0).rgba, 800, 600);
    EXPECT_LT(drawn, facing * 9 / 10) << "hidden pieces should be left out";
    mesh_everything(0);
}

// After blocks change in front of the eye (a wall built, then taken down again), the culling
// follows the new meshes.
TEST_P(ChunkCulling, CullingChangesNoPixelAfterBlocksChange) {
    mesh_everything(1);
    const int x = 262, z0 = 248, z1 = 266;
    int ground = static_cast<int>(above_ground(x, 256, 0.0f));
    float eye_y = above_ground(256, 256, 2.5f);
    std::vector<std::array<uint32_t, 3>> before;  // y, z, colour
    for (int z = z0; z < z1; z++)
        for (int y = std::max(1, ground - 2); y < std::min(63, ground + 8); y++) {
            before.push_back({static_cast<uint32_t>(y), static_cast<uint32_t>(z), map_get(x, y, z)});
            map_set(x, y, z, rgb(200, 40, 40));
        }
    pump_until_done();
    Passes built = draw_both(256.5f, eye_y, 256.5f, 0, 0);
    expect_same_frames(built, "with the wall", true);
    EXPECT_LT(built.quads_drawn, built.quads_facing / 2) << "the wall hides most of the view";
    for (const auto& [y, z, color] : before)
        map_set(x, static_cast<int>(y), static_cast<int>(z), color);
    pump_until_done();
    expect_same_frames(draw_both(256.5f, eye_y, 256.5f, 0, 0), "after the wall is gone", true);
    mesh_everything(0);
}

// Packed positions draw the very frames the int16 positions draw.
TEST_P(ChunkWorld, PackedPositionsDrawTheSameFrames) {
    if (!gl_has_packed_positions)
        GTEST_SKIP() << "the driver takes no packed positions";
    struct View {
        float x, y, z, yaw, pitch;
    } views[] = {{256, 45, 256, 0, -5}, {-2, 70, 256, 180, -15}, {256, 120, 256, 0, -89}};
    std::vector<Frame> packed, plain;
    mesh_everything(1);
    EXPECT_EQ(chunk_table[517].format, MESH_PACKED_RGB);
    for (const View& v : views)
        packed.push_back(draw_world(v.x, v.y, v.z, v.yaw, v.pitch));
    chunk_pack_positions = 0;
    mesh_everything(1);
    chunk_pack_positions = 1;
    EXPECT_EQ(chunk_table[517].format, MESH_SHORT_RGB);
    for (const View& v : views)
        plain.push_back(draw_world(v.x, v.y, v.z, v.yaw, v.pitch));
    for (size_t k = 0; k < packed.size(); k++) {
        EXPECT_TRUE(packed[k].rgba == plain[k].rgba) << "view " << k;
        EXPECT_TRUE(packed[k].depth == plain[k].depth) << "view " << k;
    }
    mesh_everything(0);
}

// Grouping keeps every quad of the mesher and puts each under the direction it faces and the
// quarter of its first corner, within its piece's box, which is the tightest around them.
TEST_F(ChunkMesher, GroupedQuadsAreTheMeshersQuadsSortedByPiece) {
    const int chunks[] = {0, 31, 517, 1023};
    size_t size = 0;
    std::string path = std::string(MH_MAPS_DIR) + "/burbs.vxl";
    unsigned char* data = file_load(path.c_str(), &size);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(map_vxl_load(data, size), 1);
    free(data);
    for (int greedy : {0, 1})
        for (int i : chunks) {
            Mesh emitted = mesh(i % 32, i / 32, greedy);
            worker->packed = 1;
            chunk_group_pieces(worker);
            std::vector<uint32_t> packed(worker->grouped_packed, worker->grouped_packed + worker->vertex_count);
            worker->packed = 0;
            chunk_group_pieces(worker);
            for (int k = 0; k < worker->vertex_count; k++) {
                const int16_t* v = worker->grouped_vertices + 3 * k;
                ASSERT_EQ(packed[k], v[0] | v[1] << 10 | v[2] << 20 | 1u << 30) << "vertex " << k;
            }
            ASSERT_EQ(worker->piece_first[0], 0);
            ASSERT_EQ(worker->piece_first[CHUNK_PIECES], worker->vertex_count);
            std::vector<Quad> grouped;
            for (int piece = 0; piece < CHUNK_PIECES; piece++) {
                int side = piece / CHUNK_PIECE_PARTS;
                ASSERT_LE(worker->piece_first[piece], worker->piece_first[piece + 1]);
                int lo[3] = {1000, 1000, 1000}, hi[3] = {-1000, -1000, -1000};
                for (int q = worker->piece_first[piece] / 4; q < worker->piece_first[piece + 1] / 4; q++) {
                    Quad quad;
                    for (int k = 0; k < 12; k++)
                        quad.v[k] = worker->grouped_vertices[12 * q + k];
                    for (int k = 0; k < 3; k++)
                        quad.rgb[k] = worker->grouped_colors[12 * q + k];
                    // The outward normal from the first three corners names the direction.
                    const auto& v = quad.v;
                    int e1[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]}, e2[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
                    int n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
                    const int axis[6] = {2, 2, 0, 0, 1, 1}, sign[6] = {-1, 1, -1, 1, 1, -1};
                    ASSERT_GT(n[axis[side]] * sign[side], 0) << "chunk " << i << " side " << side;
                    int qlo[3] = {1000, 1000, 1000};
                    for (int c = 0; c < 4; c++) {
                        const int local[3] = {v[3 * c] - worker->x0, v[3 * c + 1], v[3 * c + 2] - worker->z0};
                        for (int a = 0; a < 3; a++) {
                            qlo[a] = std::min(qlo[a], local[a]);
                            lo[a] = std::min(lo[a], local[a]);
                            hi[a] = std::max(hi[a], local[a]);
                        }
                    }
                    ASSERT_EQ(piece % CHUNK_PIECE_PARTS, (qlo[0] >= 8) + 2 * (qlo[2] >= 8) + 4 * (qlo[1] >= 16))
                        << "chunk " << i;
                    grouped.push_back(quad);
                }
                const chunk_box& box = worker->piece_box[piece];
                if (worker->piece_first[piece] == worker->piece_first[piece + 1]) {
                    EXPECT_GT(box.x0, box.x1) << "an empty piece has an empty box";
                    continue;
                }
                EXPECT_EQ((std::array<int, 6>{box.x0, box.y0, box.z0, box.x1, box.y1, box.z1}),
                          (std::array<int, 6>{lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]}))
                    << "chunk " << i << " piece " << piece;
            }
            // A stable sort by piece of what the mesher emitted.
            std::vector<Quad> want;
            for (int piece = 0; piece < CHUNK_PIECES; piece++)
                for (int q = 0; q < static_cast<int>(emitted.quads.size()); q++) {
                    const auto& v = emitted.quads[q].v;
                    int lx = std::min({v[0], v[3], v[6], v[9]}) - worker->x0;
                    int y = std::min({v[1], v[4], v[7], v[10]});
                    int lz = std::min({v[2], v[5], v[8], v[11]}) - worker->z0;
                    if (chunk_piece_of(worker->sides[q], lx, y, lz) == piece)
                        want.push_back(emitted.quads[q]);
                }
            EXPECT_TRUE(grouped == want) << "chunk " << i << " greedy " << greedy;
        }
}

// A chunk that changes again while a worker meshes it waits in the queue until that mesh is
// collected: a second worker meshing it at the same time could finish first, and the older
// mesh would then overwrite the newer one.
TEST(ChunkPump, AChunkBeingMeshedIsNotHandedOutAgainUntilCollected) {
    if (!gl_world_setup())
        GTEST_SKIP() << "no display";
    clear_queue();
    view_eye[0] = 0.0f;
    view_eye[2] = 0.0f;
    chunk_queue_block(0, 0, 0);
    chunk_worker* first = chunk_worker_create();
    chunk_worker* second = chunk_worker_create();
    chunk_pump_worker(first);
    ASSERT_EQ(first->state, CHUNK_WORKER_READY);
    ASSERT_EQ(first->chunk, 0);
    chunk_queue_block(0, 0, 0);   // changed again while the first worker has it
    chunk_queue_block(40, 0, 0);  // a farther chunk is free to go
    chunk_pump_worker(second);
    ASSERT_EQ(second->state, CHUNK_WORKER_READY);
    EXPECT_EQ(second->chunk, 2);
    chunk_worker_run_job(second);
    second->state = CHUNK_WORKER_FINISHED;
    chunk_pump_worker(second);  // collects chunk 2; chunk 0 is still with the first worker
    EXPECT_EQ(second->state, CHUNK_WORKER_IDLE);
    EXPECT_EQ(chunk_queue_count, 1);
    chunk_worker_run_job(first);
    first->state = CHUNK_WORKER_FINISHED;
    chunk_pump_worker(first);  // collects chunk 0 and takes it again
    EXPECT_EQ(first->state, CHUNK_WORKER_READY);
    EXPECT_EQ(first->chunk, 0);
    EXPECT_EQ(chunk_queue_count, 0);
    chunk_worker_run_job(first);
    first->state = CHUNK_WORKER_FINISHED;
    chunk_pump_worker(first);
    for (chunk_worker* w : {first, second}) {
        chunk_worker_destroy(w);
    }
    uint8_t busy[CHUNK_COUNT] = {};
    const int queue[] = {5, 33};
    busy[5] = busy[33] = 1;
    EXPECT_EQ(chunk_queue_nearest(queue, 2, 0.0f, 0.0f, busy), -1);
}

// The pump hands the nearest queued chunk out first and uploads what the worker made.
TEST(ChunkPump, HandsOutNearestFirstAndUploadsTheResult) {
    if (!gl_world_setup())
        GTEST_SKIP() << "no display";
    world_loaded.clear();
    clear_map();
    for (int x = 0; x < 512; x++)
        for (int z = 0; z < 512; z++)
            put(x, 0, z, rgb(x & 255, z & 255, 9));
    clear_queue();
    view_eye[0] = 300.0f;
    view_eye[2] = 100.0f;
    chunk_rebuild_all();
    std::vector<int> want(chunk_queue, chunk_queue + CHUNK_COUNT);
    auto corner = [](int i) {
        float dx = 16.0f * (i % 32) - 300.0f, dz = 16.0f * (i / 32) - 100.0f;
        return dx * dx + dz * dz;
    };
    std::stable_sort(want.begin(), want.end(), [&](int a, int b) { return corner(a) < corner(b); });
    chunk_worker* worker = chunk_worker_create();
    settings.greedy_meshing = 1;
    for (int step = 0; step < 40; step++) {
        chunk_pump_worker(worker);
        ASSERT_EQ(worker->state, CHUNK_WORKER_READY);
        EXPECT_EQ(worker->chunk, want[step]) << "step " << step;
        EXPECT_EQ(worker->x0, 16 * (want[step] % 32));
        EXPECT_EQ(worker->z0, 16 * (want[step] / 32));
        EXPECT_EQ(worker->greedy, 1);
        EXPECT_TRUE(chunk_table[want[step]].created);
        EXPECT_FALSE(chunk_queued[want[step]]);
        chunk_worker_run_job(worker);
        worker->state = CHUNK_WORKER_FINISHED;
    }
    EXPECT_EQ(chunk_queue_count, CHUNK_COUNT - 40);
    clear_queue();
    chunk_pump_worker(worker);  // collects the last one, nothing left to hand out
    EXPECT_EQ(worker->state, CHUNK_WORKER_IDLE);
    // A flat one-colour-per-column floor: every uploaded mesh holds its chunk's top faces.
    const chunk& c = chunk_table[want[39]];
    EXPECT_EQ(c.max_height, 1);
    EXPECT_EQ(c.mesh.count, 4 * 256);
    if (gl_has_buffers) {
        // A single direction: the grouped positions keep the mesher's order.
        bool packed = c.format == MESH_PACKED_RGB;
        std::vector<uint8_t> positions(c.mesh.count * (packed ? 4 : 6));
        glBindBuffer(GL_ARRAY_BUFFER, c.mesh.buffers[0]);
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, positions.size(), positions.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        const void* want = packed ? static_cast<const void*>(worker->grouped_packed) : worker->vertices;
        EXPECT_EQ(memcmp(positions.data(), want, positions.size()), 0);
        if (packed) {
            EXPECT_EQ(worker->grouped_packed[5], mesh_pack_position(worker->vertices[15], worker->vertices[16],
                                                                    worker->vertices[17]));
        }
    }
    settings.greedy_meshing = 0;
    chunk_worker_destroy(worker);
}

// Workers mesh while the main thread edits blocks and loads another map; once the queue
// drains, every chunk's mesh and the overview match the final map.
TEST(ChunkWorkerThreads, MeshWhileTheMainThreadEditsAndLoadsMaps) {
    if (!gl_world_setup())
        GTEST_SKIP() << "no display";
    chunk_init();
    ASSERT_GE(chunk_worker_count, 1);
    world_loaded.clear();
    load_map("normandie.vxl");
    size_t burbs_size = 0;
    unsigned char* burbs = load_map_file("burbs.vxl", &burbs_size);
    ASSERT_NE(burbs, nullptr);
    for (int greedy : {0, 1}) {
        settings.greedy_meshing = greedy;
        chunk_rebuild_all();
        int round = 0;
        uint32_t seed = 12345;
        auto next = [&]() { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
        pump_until_done([&]() {
            if (++round > 60)
                return;
            for (int k = 0; k < 20; k++)
                map_set(next() % 512, next() % 64, next() % 512, next() % 3 ? MAP_AIR : next() & 0xFFFFFF);
            if (round == 30) {
                ASSERT_EQ(map_vxl_load(burbs, burbs_size), 1);
                chunk_rebuild_all();
            }
        });
        EXPECT_GT(round, 30);
        chunk_worker* check = chunk_worker_create();
        check->greedy = greedy;
        for (int i = 0; i < CHUNK_COUNT; i++) {
            check->x0 = 16 * (i % 32);
            check->z0 = 16 * (i / 32);
            int height = greedy ? chunk_generate_greedy(check) : chunk_generate_naive(check);
            chunk_group_pieces(check);
            ASSERT_EQ(chunk_table[i].max_height, height) << "chunk " << i;
            ASSERT_EQ(chunk_table[i].mesh.count, check->vertex_count) << "chunk " << i;
            if (gl_has_buffers && i % 97 == 0 && check->vertex_count) {
                std::vector<uint8_t> colors(3 * check->vertex_count);
                glBindBuffer(GL_ARRAY_BUFFER, chunk_table[i].mesh.buffers[1]);
                glGetBufferSubData(GL_ARRAY_BUFFER, 0, colors.size(), colors.data());
                glBindBuffer(GL_ARRAY_BUFFER, 0);
                EXPECT_EQ(memcmp(colors.data(), check->grouped_colors, colors.size()), 0) << "chunk " << i;
            }
        }
        chunk_worker_destroy(check);
        // The overview of the final map, white on the grid lines.
        for (int z = 0; z < 512; z += 3)
            for (int x = 0; x < 512; x += 5) {
                const uint8_t* p = map_minimap + 4 * (x + 512 * z);
                if (x % 64 == 0 || z % 64 == 0) {
                    ASSERT_EQ(p[0] & p[1] & p[2], 255) << x << "," << z;
                    continue;
                }
                int y = 63;
                while (y >= 0 && map_isair(x, y, z))
                    y--;
                if (y < 0)
                    continue;
                uint32_t c = map_get(x, y, z);
                ASSERT_EQ(p[0] | p[1] << 8 | p[2] << 16, static_cast<int>(c & 0xFFFFFF)) << x << "," << z;
            }
        load_map("normandie.vxl");
    }
    free(burbs);
    settings.greedy_meshing = 0;
    mesh_everything(0);
}

}  // namespace
