// The KV6 format: the loader on hand-made byte images (well-formed and broken) and on the
// generated files, the geometry of both modes, team colours, the block tint and the normals.
#include "kv6.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kv6_test_support.h"
#include "test_support.h"

namespace {

using namespace kv6_test;

// Loads from an exact-size heap copy, so that a read past the end is a read past the block.
int load(kv6_model* m, const std::vector<uint8_t>& bytes, size_t length) {
    uint8_t* copy = static_cast<uint8_t*>(malloc(length ? length : 1));
    memcpy(copy, bytes.data(), length);
    int whole = kv6_load(m, copy, length);
    free(copy);
    return whole;
}

int load(kv6_model* m, const std::vector<uint8_t>& bytes) {
    return load(m, bytes, bytes.size());
}

TEST(Kv6Load, ASingleVoxelWithSixFacesIs24CubeVerticesAndOnePoint) {
    Kv6Image image{1, 1, 1, 0, 0, 1};  // the file's z pivot counts from the top: 1 puts it at the bottom
    image.voxels = {{0, 0, 0, 200, 100, 40, ALL_FACES, 255}};
    kv6_model m = {};
    m.scale = 1.0f;
    ASSERT_EQ(load(&m, image.bytes()), 1);
    ASSERT_EQ(m.voxel_count, 1);
    EXPECT_EQ(kv6_vertex_count(&m, 0), 24);
    EXPECT_EQ(kv6_vertex_count(&m, 1), 1);

    std::vector<float> pos(3 * 24);
    std::vector<uint8_t> col(4 * 24);
    std::vector<int8_t> nor(3 * 24);
    ASSERT_EQ(kv6_build_vertices(&m, 0, 0, pos.data(), col.data(), nor.data()), 24);
    // The faces in order top, bottom, -y, +y, -x, +x, each shaded by its factor.
    const uint8_t shaded[6][3] = {{200, 100, 40}, {120, 60, 24}, {190, 95, 38},
                                  {180, 90, 36},  {170, 85, 34}, {160, 80, 32}};
    for (int v = 0; v < 24; v++) {
        for (int c = 0; c < 3; c++) {
            EXPECT_EQ(col[4 * v + c], shaded[v / 4][c]) << "vertex " << v;
            EXPECT_TRUE(pos[3 * v + c] == 0.0f || pos[3 * v + c] == 1.0f);
        }
        EXPECT_EQ(col[4 * v + 3], 255);
        // Normal 255 is (0, 0, 1) in the file, straight down in the world.
        EXPECT_EQ(nor[3 * v + 0], 0);
        EXPECT_EQ(nor[3 * v + 1], -128);
        EXPECT_EQ(nor[3 * v + 2], 0);
    }
    // The top face lies at height 1 and the first face of +x at x = 1.
    for (int v = 0; v < 4; v++)
        EXPECT_EQ(pos[3 * v + 1], 1.0f);
    for (int v = 20; v < 24; v++)
        EXPECT_EQ(pos[3 * v + 0], 1.0f);

    ASSERT_EQ(kv6_build_vertices(&m, 0, 1, pos.data(), col.data(), nor.data()), 1);
    EXPECT_EQ(pos[0], 0.5f);
    EXPECT_EQ(pos[1], 0.5f);
    EXPECT_EQ(pos[2], 0.5f);
    EXPECT_EQ(col[0], 200);
    EXPECT_EQ(col[1], 100);
    EXPECT_EQ(col[2], 40);
    free(m.voxels);
}

TEST(Kv6Load, HeightsGrowUpwardAndColumnsFollowTheFileOrder) {
    Kv6Image image{2, 3, 5, 1.0f, 1.5f, 2.0f};
    image.voxels = {
        {0, 0, 0, 1, 2, 3, 16, 7},  {0, 0, 4, 4, 5, 6, 32, 8}, {1, 2, 2, 7, 8, 9, 1, 9},
        {0, 2, 1, 10, 11, 12, 2, 10}, {1, 0, 3, 13, 14, 15, 4, 11},
    };
    kv6_model m = {};
    ASSERT_EQ(load(&m, image.bytes()), 1);
    EXPECT_EQ(m.xsiz, 2);
    EXPECT_EQ(m.ysiz, 3);
    EXPECT_EQ(m.zsiz, 5);
    EXPECT_EQ(m.xpiv, 1.0f);
    EXPECT_EQ(m.ypiv, 1.5f);
    EXPECT_EQ(m.zpiv, 3.0f);  // 5 - 2
    ASSERT_EQ(m.voxel_count, 5);
    struct Want {
        int x, y, z;
        uint32_t color;
        int visibility;
    } want[] = {
        // x outer, y inner, file order within a column
        {0, 0, 4, 7u << 24 | 1 << 16 | 2 << 8 | 3, 16}, {0, 0, 0, 8u << 24 | 4 << 16 | 5 << 8 | 6, 32},
        {0, 2, 3, 10u << 24 | 10 << 16 | 11 << 8 | 12, 2}, {1, 0, 1, 11u << 24 | 13 << 16 | 14 << 8 | 15, 4},
        {1, 2, 2, 9u << 24 | 7 << 16 | 8 << 8 | 9, 1},
    };
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(m.voxels[i].x, want[i].x) << i;
        EXPECT_EQ(m.voxels[i].y, want[i].y) << i;
        EXPECT_EQ(m.voxels[i].z, want[i].z) << i;
        EXPECT_EQ(m.voxels[i].color, want[i].color) << i;
        EXPECT_EQ(m.voxels[i].visibility, want[i].visibility) << i;
    }
    free(m.voxels);
}

// Broken images: each loads what lies inside the data and reports 0.
TEST(Kv6Load, TruncatedAndMalformedImagesLoadSafely) {
    Kv6Image image{2, 2, 4};
    image.voxels = {{0, 0, 0, 9, 9, 9, ALL_FACES, 0}, {0, 1, 1, 9, 9, 9, ALL_FACES, 0},
                    {1, 0, 2, 9, 9, 9, ALL_FACES, 0}, {1, 1, 3, 9, 9, 9, ALL_FACES, 0}};
    const std::vector<uint8_t> good = image.bytes();
    const size_t header = 32, voxels = 4 * 8, per_x = 2 * 4;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t length;
        int kept;
    } cases[] = {
        {"whole", good, good.size(), 4},
        {"empty", good, 0, 0},
        {"short header", good, 31, 0},
        {"header only", good, header, 0},
        {"cut inside the voxels", good, header + 13, 0},
        {"cut before the column counts", good, header + voxels + per_x, 0},
        {"cut after two column counts", good, header + voxels + per_x + 4, 2},
        {"cut inside the last count", good, good.size() - 1, 3},
        {"numvoxs larger than the data", image.bytes(1000), good.size(), 0},
        {"numvoxs of 2^32 - 1", image.bytes(0xFFFFFFFFu), good.size(), 0},
        {"numvoxs smaller than the counts", image.bytes(3), good.size() - 8, 3},
        {"counts claiming too many", image.bytes(-1, {{3, 9}}), good.size(), 4},
        {"counts claiming too few", image.bytes(-1, {{1, 0}}), good.size(), 3},
        {"counts of 65535", image.bytes(-1, {{0, 65535}}), good.size(), 4},
    };
    for (const Case& c : cases) {
        kv6_model m = {};
        m.scale = 1.0f;
        int whole = load(&m, c.bytes, c.length);
        EXPECT_EQ(whole, std::string(c.what) == "whole") << c.what;
        EXPECT_EQ(m.voxel_count, c.kept) << c.what;
        // Whatever was kept is a usable model.
        for (int i = 0; i < m.voxel_count; i++) {
            EXPECT_LT(m.voxels[i].x, m.xsiz) << c.what;
            EXPECT_LT(m.voxels[i].y, m.ysiz) << c.what;
            EXPECT_LT(m.voxels[i].z, m.zsiz) << c.what;
        }
        std::vector<float> pos(3 * kv6_vertex_count(&m, 0) + 3);
        std::vector<uint8_t> col(4 * kv6_vertex_count(&m, 0) + 4);
        std::vector<int8_t> nor(3 * kv6_vertex_count(&m, 0) + 3);
        EXPECT_EQ(kv6_build_vertices(&m, 0, 0, pos.data(), col.data(), nor.data()), 24 * c.kept) << c.what;
        free(m.voxels);
    }
}

TEST(Kv6Load, HugeSizesWithLittleDataAndVoxelsBelowTheModelAreDropped) {
    // 65535^3 voxels claimed by a 44-byte file: the counts run out of data at once.
    Kv6Image one{1, 1, 1};
    one.voxels = {{0, 0, 0, 1, 1, 1, 1, 0}};
    std::vector<uint8_t> huge = one.bytes();
    for (int offset : {4, 8, 12})
        huge[offset] = huge[offset + 1] = 0xFF;
    kv6_model m = {};
    EXPECT_EQ(load(&m, huge), 0);
    EXPECT_EQ(m.voxel_count, 0);
    EXPECT_EQ(m.xsiz, 65535);

    Kv6Image oversize{70000, 1, 1};
    EXPECT_EQ(load(&m, oversize.bytes()), 0);  // sizes are kept in 16 bits
    EXPECT_EQ(m.xsiz, static_cast<uint16_t>(70000));

    Kv6Image deep{1, 1, 3};
    deep.voxels = {{0, 0, 1, 5, 5, 5, 1, 0}, {0, 0, 3, 6, 6, 6, 1, 0}, {0, 0, 900, 7, 7, 7, 1, 0}};
    EXPECT_EQ(load(&m, deep.bytes()), 0);
    ASSERT_EQ(m.voxel_count, 1);
    EXPECT_EQ(m.voxels[0].z, 1);
    free(m.voxels);
}

TEST(Kv6Colour, BlackVoxelsTakeTheSideColoursPerTeam) {
    const uint8_t saved[2][3] = {{kv6_team_colors[0][0], kv6_team_colors[0][1], kv6_team_colors[0][2]},
                                 {kv6_team_colors[1][0], kv6_team_colors[1][1], kv6_team_colors[1][2]}};
    const uint8_t sides[2][3] = {{10, 100, 255}, {201, 3, 40}};
    memcpy(kv6_team_colors, sides, sizeof sides);
    Kv6Image image{2, 1, 1};
    image.voxels = {{0, 0, 0, 0, 0, 0, KV6_FACE_TOP, 3}, {1, 0, 0, 50, 60, 70, KV6_FACE_TOP, 3}};
    kv6_model m = {};
    m.scale = 1.0f;
    ASSERT_EQ(load(&m, image.bytes()), 1);
    struct Case {
        int team;
        uint8_t black_as[3];
    } cases[] = {
        {0, {7, 75, 191}}, {1, {150, 2, 30}}, {2, {0, 0, 0}}, {255, {7, 75, 191}}, {3, {7, 75, 191}}, {4, {150, 2, 30}},
    };
    const uint8_t coloured[3] = {50, 60, 70};
    for (const Case& c : cases) {
        std::vector<float> pos(3 * 8);
        std::vector<uint8_t> col(4 * 8);
        std::vector<int8_t> nor(3 * 8);
        ASSERT_EQ(kv6_build_vertices(&m, (c.team & 0xFF) % KV6_VARIANTS, 0, pos.data(), col.data(), nor.data()), 8);
        for (int ch = 0; ch < 3; ch++) {
            EXPECT_EQ(col[ch], c.black_as[ch]) << "team " << c.team;
            EXPECT_EQ(col[16 + ch], coloured[ch]) << "team " << c.team << ": coloured voxels keep theirs";
        }
    }
    // The normal index survives the side colouring.
    EXPECT_EQ(kv6_side_color(3u << 24, 0) >> 24, 3u);
    memcpy(kv6_team_colors, saved, sizeof saved);
    free(m.voxels);
}

TEST(Kv6Colour, TheBlockTintScalesTheBuiltColourAndCapsAt255) {
    struct Case {
        uint8_t saved;
        float tint;
        uint8_t out;
    } cases[] = {{110, 1.0f, 253}, {110, 0.5f, 126}, {200, 1.0f, 255}, {0, 1.0f, 0}, {110, 0.0f, 0}, {1, 1.0f, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(kv6_tint_channel(c.saved, c.tint), c.out) << int(c.saved) << " x " << c.tint;
}

TEST(Kv6Normals, UnitVectorsOnASpiralWithTheLastPointingUp) {
    EXPECT_EQ(kv6_normals[255][0], 0.0f);
    EXPECT_EQ(kv6_normals[255][1], 0.0f);
    EXPECT_EQ(kv6_normals[255][2], 1.0f);
    EXPECT_NEAR(kv6_normals[0][2], -254.0 / 255.0, 1e-5);
    EXPECT_NEAR(kv6_normals[127][2], 0.0, 1e-6);
    for (int i = 0; i < 256; i++) {
        const float* n = kv6_normals[i];
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-4) << i;
        // Rounded to five decimals.
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(n[c] * 1e5, std::round(n[c] * 1e5), 0.02) << i;
    }
    EXPECT_NEAR(kv6_normals[1][0], std::sqrt(1 - std::pow(252.0 / 255, 2)) * std::cos(M_PI * (3 - std::sqrt(5.0))), 1e-5);
}

// The generated asset files: each loads whole with the header's voxel count and sizes.
TEST(Kv6Assets, EveryGeneratedModelLoadsWhole) {
    const std::string dir = std::string(MH_RUN_DIR) + "/kv6";
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "no generated models under " << dir;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".kv6")
            continue;
        files++;
        std::string bytes = test_read_file(entry.path());
        ASSERT_GE(bytes.size(), 32u) << entry.path();
        uint32_t header[8];
        memcpy(header, bytes.data(), 32);
        kv6_model m = {};
        EXPECT_EQ(kv6_load(&m, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 1) << entry.path();
        EXPECT_EQ(m.xsiz, header[1]) << entry.path();
        EXPECT_EQ(m.ysiz, header[2]) << entry.path();
        EXPECT_EQ(m.zsiz, header[3]) << entry.path();
        EXPECT_EQ(static_cast<uint32_t>(m.voxel_count), header[7]) << entry.path();
        EXPECT_GT(m.voxel_count, 0) << entry.path();
        free(m.voxels);
    }
    EXPECT_EQ(files, 21);
}

}  // namespace
