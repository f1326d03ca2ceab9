// The meshers against reference meshers written from the rules, on hand-made and real maps;
// buffer growth, the grouping of the quads into pieces and the overview a job updates.
#include "chunk_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chunk_test_support.h"
#include "file.h"
#include "map.h"

namespace {

using namespace chunk_test;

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

}  // namespace
