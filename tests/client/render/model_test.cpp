// KV6 models: the loader on hand-made byte images (well-formed and broken), the geometry of
// both modes, team colours, the block tint, the box queries and drawing read back from GL.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "camera.h"
#include "config.h"
#include "file.h"
#include "gl.h"
#include "local.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "player.h"
#include "test_support.h"

namespace {

// One voxel of a hand-made file: column, height from the top, colour bytes, faces, normal.
struct FileVoxel {
    int x, y, z;
    uint8_t r, g, b;
    uint8_t visibility;
    uint8_t normal;
};

struct Kv6Image {
    uint32_t xsiz, ysiz, zsiz;
    float xpiv, ypiv, zpiv;
    std::vector<FileVoxel> voxels;  // any order; written column by column

    Kv6Image(uint32_t x, uint32_t y, uint32_t z, float px = 0, float py = 0, float pz = 0)
        : xsiz(x), ysiz(y), zsiz(z), xpiv(px), ypiv(py), zpiv(pz) {}

    // The file as the format lays it out; numvoxs and the column counts may be overridden.
    std::vector<uint8_t> bytes(int64_t numvoxs = -1, std::map<int, int> column_counts = {}) const {
        std::vector<uint8_t> out;
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; i++)
                out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        auto f32 = [&](float f) {
            uint32_t v;
            memcpy(&v, &f, 4);
            u32(v);
        };
        out.insert(out.end(), {'K', 'v', 'x', 'l'});
        u32(xsiz);
        u32(ysiz);
        u32(zsiz);
        f32(xpiv);
        f32(ypiv);
        f32(zpiv);
        u32(numvoxs < 0 ? static_cast<uint32_t>(voxels.size()) : static_cast<uint32_t>(numvoxs));
        std::vector<int> per_column(xsiz * ysiz, 0), per_x(xsiz, 0);
        for (uint32_t x = 0; x < xsiz; x++) {
            for (uint32_t y = 0; y < ysiz; y++) {
                for (const FileVoxel& v : voxels) {
                    if (v.x != static_cast<int>(x) || v.y != static_cast<int>(y))
                        continue;
                    out.insert(out.end(), {v.b, v.g, v.r, 0x80});
                    out.push_back(static_cast<uint8_t>(v.z));
                    out.push_back(static_cast<uint8_t>(v.z >> 8));
                    out.push_back(v.visibility);
                    out.push_back(v.normal);
                    per_column[x * ysiz + y]++;
                    per_x[x]++;
                }
            }
        }
        for (int n : per_x)
            u32(n);
        for (auto [column, n] : column_counts)
            per_column[column] = n;
        for (int n : per_column) {
            out.push_back(static_cast<uint8_t>(n));
            out.push_back(static_cast<uint8_t>(n >> 8));
        }
        return out;
    }
};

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

const uint8_t ALL_FACES = 63;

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

TEST(Kv6Light, HalfTheSunShadowAndHalfForNegativeCoordinates) {
    for (auto [x, y, z] : {std::tuple{-1, -1, -1}, {-1, 5, 5}, {5, -1, 5}, {5, 5, -1}})
        EXPECT_EQ(kv6_light_level(x, y, z), 0.5f);
    if (!map_colors)
        map_init();
    EXPECT_FLOAT_EQ(kv6_light_level(100, 20, 100), 0.5f);
    // Nine solid blocks on the sun diagonal (up one, back one in z per step).
    for (int k = 1; k <= 9; k++)
        map_set(100, 20 + k, 100 - k, 0x336699);
    EXPECT_FLOAT_EQ(kv6_light_level(100, 20, 100), 0.5f * 37 / 127);
    ASSERT_TRUE(test_gl_window()) << "no test display";
    kv6_set_light(100, 20, 100);
    GLfloat ambient[4], diffuse[4];
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    for (int c = 0; c < 3; c++) {
        EXPECT_FLOAT_EQ(ambient[c], 0.5f * 37 / 127);
        EXPECT_FLOAT_EQ(diffuse[c], 0.5f * 37 / 127);
    }
    EXPECT_EQ(ambient[3], 1.0f);
    for (int k = 1; k <= 9; k++)
        map_set(100, 20 + k, 100 - k, MAP_AIR);
}

// A directory holding the 21 model files, made from one small image.
void write_model_files(const std::vector<uint8_t>& image) {
    std::filesystem::create_directories("kv6");
    for (const char* name : {"playerdead", "playerhead", "playertorso", "playertorsoc", "playerarms", "playerleg",
                             "playerlegc", "intel", "cp", "semi", "smg", "shotgun", "spade", "block", "grenade",
                             "semitracer", "smgtracer", "shotguntracer", "semicasing", "smgcasing", "shotguncasing"})
        std::ofstream(std::string("kv6/") + name + ".kv6", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

TEST(Kv6Init, LoadsTheTableWithItsScalesAndMarksTheBlockModel) {
    TempDir dir;
    Kv6Image image{3, 2, 4, 1.5f, 1.0f, 4.0f};
    image.voxels = {{0, 0, 0, 1, 2, 3, ALL_FACES, 0}, {2, 1, 3, 4, 5, 6, ALL_FACES, 0}};
    write_model_files(image.bytes());
    std::ofstream("kv6/spade.kv6", std::ios::binary) << "not a model";
    kv6_init();
    EXPECT_EQ(model_playerdead.voxel_count, 2);
    EXPECT_EQ(model_shotguncasing.voxel_count, 2);
    EXPECT_EQ(model_spade.voxel_count, 0);  // no magic: stays empty
    EXPECT_EQ(model_cp.xsiz, 3);
    EXPECT_EQ(model_cp.zpiv, 0.0f);
    struct Case {
        const kv6_model* m;
        float scale;
    } cases[] = {{&model_playerdead, 0.1f}, {&model_playerlegc, 0.1f}, {&model_intel, 0.2f}, {&model_cp, 0.278f},
                 {&model_semi, 0.05f},      {&model_block, 0.05f},     {&model_semicasing, 0.0125f}};
    for (const Case& c : cases)
        EXPECT_EQ(c.m->scale, c.scale);
    EXPECT_EQ(model_block.colorize, 1);
    EXPECT_EQ(model_semi.colorize, 0);
    EXPECT_EQ(model_intel.created, 0);
}

void child_init_without_files(const std::string& dir) {
    test_child_report_failures();
    if (chdir(dir.c_str()) != 0)
        exit(2);
    kv6_init();
    exit(0);
}

TEST(Kv6Init, AMissingModelFileIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SharedTempDir dir("MH_MODEL_TEST_DIR");
    EXPECT_EXIT(child_init_without_files(dir.path), ::testing::ExitedWithCode(1), "kv6/playerdead.kv6");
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

// ---- Drawing under the test display ----

const int W = 400, H = 300;

struct Rgb {
    int r, g, b;
};

// Projection looking down -z from the origin, model placed at (0, 0, -4).
void setup_3d() {
    test_setup_3d(W, H);
    matrix_translate_by(0, 0, -4);
    matrix_send_modelview();
}

struct Screen {
    std::vector<unsigned char> rgba;
    // The model's box on screen in pixels (x right, y down), from kv6_screen_box.
    float x0, y0, x1, y1;
    Rgb at(int x, int y) const {
        const unsigned char* p = &rgba[4 * (y * W + x)];
        return {p[0], p[1], p[2]};
    }
};

// The frame read back (and kept as a picture when png is given) with the model's screen box.
Screen read_screen(const kv6_model* m, const char* png) {
    Screen s;
    s.rgba = test_read_pixels(W, H);
    if (png)
        test_save_png(png, s.rgba, W, H);
    float box[6] = {INFINITY, INFINITY, 0, -INFINITY, -INFINITY, 0};
    kv6_screen_box(m, box);
    s.x0 = (box[0] + 1) / 2 * W;
    s.x1 = (box[3] + 1) / 2 * W;
    s.y0 = (1 - box[4]) / 2 * H;
    s.y1 = (1 - box[1]) / 2 * H;
    return s;
}

Screen draw(kv6_model* m, int team, const char* png) {
    setup_3d();
    kv6_render(m, team);
    if (!m->points)
        kv6_render(m, team);  // cubes are built by the first call and drawn from the second
    return read_screen(m, png);
}

// Whether the pixel is some factor in (0.25, 1] of one of the colours.
bool explained(Rgb p, const std::vector<Rgb>& colours) {
    for (const Rgb& c : colours) {
        double dot = p.r * c.r + p.g * c.g + p.b * c.b, norm = c.r * c.r + c.g * c.g + c.b * c.b;
        if (norm == 0)
            continue;
        double k = dot / norm;
        if (k > 0.25 && k < 1.02 && std::fabs(p.r - k * c.r) < 4 && std::fabs(p.g - k * c.g) < 4 &&
            std::fabs(p.b - k * c.b) < 4)
            return true;
    }
    return false;
}

struct Drawn {
    int lit = 0, outside = 0, unexplained = 0;
    double box_area = 0;
};

// Lit pixels must lie in the screen box (widened by margin) and show the expected colours.
Drawn check(const Screen& s, const std::vector<Rgb>& colours, float margin) {
    Drawn d;
    d.box_area = (s.x1 - s.x0) * (s.y1 - s.y0);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            Rgb p = s.at(x, y);
            if (p.r + p.g + p.b == 0)
                continue;
            d.lit++;
            if (x + 1 < s.x0 - margin || x > s.x1 + margin || y + 1 < s.y0 - margin || y > s.y1 + margin)
                d.outside++;
            if (!explained(p, colours))
                d.unexplained++;
        }
    }
    return d;
}

struct Kv6Draw : ::testing::Test {
    kv6_model m = {};
    void SetUp() override {
        ASSERT_TRUE(test_gl_window(W, H)) << "no test display";
        gl_init();
        settings.voxlap_models = 0;
        settings.multisamples = 0;
        camera_base_fov = 70.0f;
    }
    void TearDown() override {
        kv6_destroy(&m);
        free(m.voxels);
        settings.voxlap_models = 0;
    }
    // A hollow 6 x 6 x 6 box of one colour with a black stripe, exposed faces as a model file has them.
    void make_box(uint8_t r, uint8_t g, uint8_t b, int colorize = 0) {
        const int n = 6;
        Kv6Image image{n, n, n, n / 2.0f, n / 2.0f, n / 2.0f};
        for (int x = 0; x < n; x++)
            for (int y = 0; y < n; y++)
                for (int z = 0; z < n; z++) {
                    uint8_t vis = (x == 0 ? KV6_FACE_NEG_X : 0) | (x == n - 1 ? KV6_FACE_POS_X : 0) |
                                  (y == 0 ? KV6_FACE_NEG_Y : 0) | (y == n - 1 ? KV6_FACE_POS_Y : 0) |
                                  (z == 0 ? KV6_FACE_TOP : 0) | (z == n - 1 ? KV6_FACE_BOTTOM : 0);
                    if (!vis)
                        continue;
                    bool stripe = x == 2 || x == 3;
                    image.voxels.push_back({x, y, z, stripe ? uint8_t(0) : r, stripe ? uint8_t(0) : g,
                                            stripe ? uint8_t(0) : b, vis, 200});
                }
        std::vector<uint8_t> bytes = image.bytes();
        ASSERT_EQ(kv6_load(&m, bytes.data(), bytes.size()), 1);
        m.scale = 0.25f;
        m.colorize = colorize;
    }
};

const std::vector<Rgb> SIDE_1 = {{0, 0, 191}};  // the default side colours x 0.75
const std::vector<Rgb> SIDE_2 = {{0, 191, 0}};

TEST_F(Kv6Draw, CubesAndPointsShowTheModelsColoursInItsScreenBox) {
    make_box(220, 40, 10);
    struct Case {
        int points, buffers, team;
        std::vector<Rgb> colours;
        const char* png;
    } cases[] = {
        {0, gl_has_buffers, 0, {{220, 40, 10}, SIDE_1[0]}, "kv6_cubes_team0.png"},
        {0, gl_has_buffers, 1, {{220, 40, 10}, SIDE_2[0]}, "kv6_cubes_team1.png"},
        {1, 1, 0, {{220, 40, 10}, SIDE_1[0]}, "kv6_points_shader_team0.png"},
        {1, 0, 1, {{220, 40, 10}, SIDE_2[0]}, "kv6_points_fixed_team1.png"},
        {0, gl_has_buffers, 2, {{220, 40, 10}}, "kv6_cubes_team2.png"},
    };
    const int has_buffers = gl_has_buffers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        settings.voxlap_models = c.points;
        gl_has_buffers = c.buffers;
        Screen s = draw(&m, c.team, c.png);
        EXPECT_EQ(m.points, c.points);
        // Point squares are 1.414 voxels wide: they may reach a fifth of a voxel past the box.
        float voxel = (s.x1 - s.x0) / 6;
        Drawn d = check(s, c.colours, c.points ? voxel * 0.25f + 1 : 1);
        EXPECT_GT(d.lit, d.box_area * 0.3) << "too little of the model is drawn";
        EXPECT_EQ(d.outside, 0);
        EXPECT_EQ(d.unexplained, 0);
        // The stripe shows the side colour (or stays black for the neutral variant).
        Rgb stripe = s.at(static_cast<int>((s.x0 + s.x1) / 2), static_cast<int>((s.y0 + s.y1) / 2));
        if (c.team == 2)
            EXPECT_EQ(stripe.r + stripe.g + stripe.b, 0);
        else
            EXPECT_TRUE(explained(stripe, c.team == 0 ? SIDE_1 : SIDE_2))
                << stripe.r << "," << stripe.g << "," << stripe.b;
        kv6_destroy(&m);  // with the mesh path it was built with
        gl_has_buffers = has_buffers;
    }
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A point is sized from the field of view the frame is projected with: points cover about the
// pixels cubes do, with the normal and with the narrower aiming view, on both drawing paths.
TEST_F(Kv6Draw, PointsCoverAboutThePixelsOfCubesAimingOrNot) {
    make_box(220, 40, 10);
    PlayerRecord& me = player_table[local_player_id];
    const PlayerRecord saved = me;
    const uint8_t saved_mode = camera_mode;
    const int has_buffers = gl_has_buffers;
    for (bool aiming : {false, true}) {
        camera_mode = aiming ? CAMERA_FIRST_PERSON : CAMERA_FREE;
        me.held_tool = TOOL_GUN;
        me.input_buttons = aiming ? BUTTON_SECONDARY : 0;
        me.input_keys = 0;
        const float fov = camera_current_fov();
        ASSERT_NEAR(fov, aiming ? 47.1f : 70.0f, 0.1f);
        view_fov = fov;  // as the camera's tick sets it
        int cube_pixels = 0;
        for (int points : {0, 1})
            for (int buffers : {0, 1}) {
                SCOPED_TRACE(testing::Message() << (aiming ? "aiming " : "") << (points ? "points" : "cubes")
                                                << (buffers ? " buffers" : " lists"));
                if (buffers && !has_buffers)
                    continue;
                settings.voxlap_models = points;
                gl_has_buffers = buffers;
                setup_3d();
                matrix_use(projection_matrix);
                matrix_set_identity();
                matrix_apply_perspective(fov, static_cast<float>(W) / H, 0.1f, 100.0f);
                matrix_send_projection();
                matrix_use(model_matrix);
                kv6_render(&m, 0);
                if (!points)
                    kv6_render(&m, 0);
                int lit = check(Screen{test_read_pixels(W, H), 0, 0, W, H}, {{1, 1, 1}}, 0).lit;
                kv6_destroy(&m);
                gl_has_buffers = has_buffers;
                if (!points) {
                    ASSERT_GT(lit, 1000);
                    cube_pixels = lit;
                    continue;
                }
                // Points reach a fifth of a voxel past the faces: a little more than cubes, not much.
                double ratio = static_cast<double>(lit) / cube_pixels;
                EXPECT_GT(ratio, 0.9) << lit << " point pixels, " << cube_pixels << " cube pixels";
                EXPECT_LT(ratio, 1.2) << lit << " point pixels, " << cube_pixels << " cube pixels";
            }
    }
    me = saved;
    camera_mode = saved_mode;
    view_fov = 70.0f;
}

TEST_F(Kv6Draw, TheFirstCubeDrawOnlyBuildsAndTheBlockModelIsTinted) {
    make_box(110, 110, 110, 1);
    setup_3d();
    kv6_render(&m, 0);
    EXPECT_EQ(m.created, 1);
    // Merged into 14 rectangles: each x side whole, the other four in three bands (colour,
    // black stripe, colour).
    EXPECT_EQ(m.cubes[0].vertex_count, 4 * 14);
    Drawn first = check(Screen{test_read_pixels(W, H), 0, 0, W, H}, {{1, 1, 1}}, 0);
    EXPECT_EQ(first.lit, 0);

    for (auto [tint, want] : {std::pair{std::array<float, 3>{1, 1, 1}, Rgb{253, 253, 253}},
                              {std::array<float, 3>{0, 0.5f, 0}, Rgb{0, 126, 0}}}) {
        memcpy(m.tint, tint.data(), sizeof m.tint);
        Screen s = draw(&m, 0, "kv6_block_tint.png");
        Drawn d = check(s, {want, SIDE_1[0]}, 1);
        EXPECT_GT(d.lit, d.box_area * 0.3);
        EXPECT_EQ(d.unexplained, 0);
    }
    // The colours as built stay behind the drawn ones.
    EXPECT_EQ(m.cubes[0].colors[4 * m.cubes[0].vertex_count], 110);
}

TEST_F(Kv6Draw, SavingTheSettingsRebuildsEveryModelInTheNewMode) {
    TempDir dir;
    Kv6Image image{1, 1, 1};
    image.voxels = {{0, 0, 0, 200, 10, 10, ALL_FACES, 0}};
    write_model_files(image.bytes());
    kv6_init();
    setup_3d();
    kv6_model* all[] = {&model_playerdead, &model_intel, &model_cp, &model_block, &model_shotguncasing};
    for (kv6_model* model : all)
        kv6_render(model, 0);
    for (kv6_model* model : all)
        EXPECT_TRUE(model->created && !model->points);

    kv6_rebuild_team_models();
    EXPECT_EQ(model_playerdead.created, 0);
    EXPECT_EQ(model_intel.created, 0);
    EXPECT_EQ(model_cp.created, 0);
    EXPECT_EQ(model_block.created, 1);
    EXPECT_EQ(model_shotguncasing.created, 1);

    settings.voxlap_models = 1;
    config_save();
    for (kv6_model* model : all) {
        EXPECT_EQ(model->created, 0);
        kv6_render(model, 0);
        EXPECT_EQ(model->points, 1);
    }
    kv6_rebuild_all();
}

// Mean brightness (r + g + b) of the lit pixels of m seen from straight above (or below) under
// the world pass's light, which shines along (0, 1, -1): from above and from -z like the sun.
double model_brightness_from(kv6_model* m, bool above) {
    setup_3d();
    matrix_use(view_matrix);
    matrix_set_identity();
    matrix_apply_look_at(0, above ? 5.0f : -5.0f, 0, 0, 0, 0, 0, 0, -1);
    matrix_use(model_matrix);
    matrix_set_identity();
    matrix_translate_by((m->xpiv - m->xsiz / 2.0f) * m->scale, (m->zpiv - m->zsiz / 2.0f) * m->scale,
                        (m->ypiv - m->ysiz / 2.0f) * m->scale);
    matrix_send_modelview();
    static const float light_position[4] = {0.0f, -1.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    kv6_render(m, 0);
    if (!m->points)
        kv6_render(m, 0);
    std::vector<unsigned char> px = test_read_pixels(W, H);
    test_save_png(std::string("kv6_block_") + (above ? "top" : "bottom") + (m->points ? "_points" : "_cubes") + ".png",
                  px, W, H);
    double sum = 0;
    int lit = 0;
    for (size_t i = 0; i < px.size(); i += 4)
        if (px[i] + px[i + 1] + px[i + 2] > 0) {
            sum += px[i] + px[i + 1] + px[i + 2];
            lit++;
        }
    EXPECT_GT(lit, 500) << (above ? "top" : "bottom") << " not seen";
    return lit ? sum / lit : 0;
}

// The generated block lit like the terrain: its top, which faces the sun, is brighter than its
// underside, drawn as cubes and as points.
TEST_F(Kv6Draw, TheGeneratedBlockIsLitFromAboveLikeTheTerrain) {
    const std::string path = std::string(MH_RUN_DIR) + "/kv6/block.kv6";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no generated models under " << MH_RUN_DIR;
    size_t size = 0;
    unsigned char* bytes = file_load(path.c_str(), &size);
    ASSERT_EQ(kv6_load(&m, bytes, size), 1);
    free(bytes);
    m.scale = 0.1f;
    for (int points : {0, 1}) {
        SCOPED_TRACE(points ? "points" : "cubes");
        kv6_destroy(&m);
        settings.voxlap_models = points;
        double top = model_brightness_from(&m, true), bottom = model_brightness_from(&m, false);
        EXPECT_GT(top, 1.3 * bottom) << "top " << top << ", underside " << bottom;
    }
}

// The 21 models in the table's order.
kv6_model* const ALL_MODELS[21] = {
    &model_playerdead, &model_playerhead, &model_playertorso, &model_playertorsoc, &model_playerarms,
    &model_playerleg,  &model_playerlegc, &model_intel,       &model_cp,           &model_semi,
    &model_smg,        &model_shotgun,    &model_spade,       &model_block,        &model_grenade,
    &model_semitracer, &model_smgtracer,  &model_shotguntracer, &model_semicasing, &model_smgcasing,
    &model_shotguncasing};

// The generated models loaded into the table from a temporary run directory while it lives.
struct GeneratedModels {
    TempDir dir;
    bool loaded = false;
    GeneratedModels() {
        const std::string assets = std::string(MH_RUN_DIR) + "/kv6";
        if (!std::filesystem::exists(assets + "/playerhead.kv6"))
            return;
        std::filesystem::create_directory_symlink(assets, "kv6");
        kv6_init();
        loaded = true;
    }
};

// The generated models, each drawn in both modes: every lit pixel lies in its screen box and
// shows one of its voxel colours (black ones in side 1's colour) under some light level.
TEST_F(Kv6Draw, EveryGeneratedModelShowsItsColoursInBothModes) {
    GeneratedModels generated;
    if (!generated.loaded)
        GTEST_SKIP() << "no generated models under " << MH_RUN_DIR;
    int index = 0;
    for (kv6_model* model : ALL_MODELS) {
        SCOPED_TRACE(testing::Message() << "model " << index);
        std::vector<Rgb> colours;
        for (int i = 0; i < model->voxel_count; i++) {
            uint32_t c = kv6_side_color(model->voxels[i].color, 0);
            Rgb rgb = {static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)};
            bool known = false;
            for (const Rgb& k : colours)
                known = known || (k.r == rgb.r && k.g == rgb.g && k.b == rgb.b);
            if (!known)
                colours.push_back(rgb);
        }
        for (float& t : model->tint)
            t = 0.4335f;  // the block model drawn in its built colours
        for (int points : {0, 1}) {
            kv6_destroy(model);
            settings.voxlap_models = points;
            // Centred in front of the camera at a distance that fits its largest side.
            const float extent = std::max({model->xsiz, model->ysiz, model->zsiz}) * model->scale;
            setup_3d();
            matrix_use(model_matrix);
            matrix_set_identity();
            matrix_translate_by(0, 0, -2.0f * extent - 0.5f);
            matrix_rotate_axis(30, 1, 0, 0);
            matrix_rotate_axis(35, 0, 1, 0);
            matrix_translate_by((model->xpiv - model->xsiz / 2.0f) * model->scale,
                                (model->zpiv - model->zsiz / 2.0f) * model->scale,
                                (model->ypiv - model->ysiz / 2.0f) * model->scale);
            matrix_send_modelview();
            kv6_render(model, 0);
            if (!points)
                kv6_render(model, 0);
            const char* png = points ? "kv6_asset_points.png" : "kv6_asset_cubes.png";
            Screen s = read_screen(model, index == 2 ? png : nullptr);
            const float voxel = model->scale / (2.0f * extent + 0.5f) * H / (2 * tanf(35 * M_PI / 180));
            Drawn d = check(s, colours, points ? voxel + 1 : 1);
            EXPECT_GT(d.lit, 0) << (points ? "points" : "cubes");
            EXPECT_EQ(d.outside, 0) << (points ? "points" : "cubes");
            EXPECT_LE(d.unexplained, d.lit / 100) << (points ? "points" : "cubes");
        }
        kv6_destroy(model);
        index++;
    }
}

// The geometry as it was drawn before faces were merged: one quad per exposed voxel face from
// kv6_build_vertices, all of them, under the lighting kv6_render uses.
void draw_reference(kv6_model* m, int variant) {
    const int n = kv6_vertex_count(m, 0);
    std::vector<float> pos(3 * n + 3);
    std::vector<uint8_t> col(4 * n + 4);
    std::vector<int8_t> nor(3 * n + 3);
    kv6_build_vertices(m, m->colorize ? KV6_VARIANTS - 1 : variant, 0, pos.data(), col.data(), nor.data());
    if (m->colorize)
        for (int i = 0; i < n; i++)
            for (int c = 0; c < 3; c++)
                col[4 * i + c] = kv6_tint_channel(col[4 * i + c], m->tint[c]);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    for (GLenum state : {GL_LIGHTING, GL_LIGHT0, GL_COLOR_MATERIAL, GL_RESCALE_NORMAL})
        glEnable(state);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, pos.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, col.data());
    glNormalPointer(GL_BYTE, 0, nor.data());
    glDrawArrays(GL_QUADS, 0, n);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    for (GLenum state : {GL_LIGHTING, GL_LIGHT0, GL_COLOR_MATERIAL, GL_RESCALE_NORMAL})
        glDisable(state);
}

// The frame of one model drawn in a pose, by the reference or by kv6_render.
struct Kv6Pose {
    float yaw, pitch;
    float distance;  // in model extents
    float mirror;    // -1 mirrors x
    float lift;      // shifts the projection as the first-person view does
};

std::vector<unsigned char> draw_posed(kv6_model* model, int variant, const Kv6Pose& pose, GLenum shading,
                                      bool merged) {
    static const float light_position[4] = {0.0f, -1.0f, 1.0f, 0.0f};
    const float extent = std::max({model->xsiz, model->ysiz, model->zsiz}) * model->scale;
    setup_3d();
    glShadeModel(shading);
    matrix_use(projection_matrix);
    matrix_translate_by(0, pose.lift, 0);
    matrix_send_projection();
    matrix_use(model_matrix);
    matrix_set_identity();
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    matrix_translate_by(0, 0, -pose.distance * extent - 0.3f);
    matrix_rotate_axis(pose.pitch, 1, 0, 0);
    matrix_rotate_axis(pose.yaw, 0, 1, 0);
    matrix_scale_axes(pose.mirror, 1, 1);
    matrix_translate_by((model->xpiv - model->xsiz / 2.0f) * model->scale,
                        (model->zpiv - model->zsiz / 2.0f) * model->scale,
                        (model->ypiv - model->ysiz / 2.0f) * model->scale);
    matrix_send_modelview();
    if (!merged) {
        draw_reference(model, variant);
    } else {
        if (!model->created)
            kv6_render(model, variant);
        kv6_render(model, variant);
    }
    glShadeModel(GL_SMOOTH);
    return test_read_pixels(W, H);
}

// Every generated model, every team variant and the block under two tints, from many sides,
// near and far, mirrored and under the first-person view's shifted projection: the merged
// geometry, with the planes turned away from the eye left out, draws the pixels that one quad
// per face drew. Under flat shading (what the world pass leaves on for the models) colours
// match exactly; under smooth shading the renderer interpolates the constant colour of a
// face with rounding that depends on the triangle's shape, so a channel may differ by 1.
// Beyond that, a merged rectangle's long edge passes corners of its neighbours (T-junctions)
// and is rasterised from other end points than the short edges it replaces: a pixel whose
// centre lies on such an edge can flip between the face and what lies behind it. Measured:
// 28 such pixels in 558 flat frames (2.3 million lit pixels), at most 4 in one frame (those
// looked at sat on the corners of silhouette steps); the bounds below leave room for a
// renderer that rounds a little differently.
TEST_F(Kv6Draw, MergedFacesDrawThePixelsOfOneQuadPerFace) {
    GeneratedModels generated;
    if (!generated.loaded)
        GTEST_SKIP() << "no generated models under " << MH_RUN_DIR;
    const Kv6Pose poses[] = {
        {0, 0, 2, 1, 0},      {35, 30, 2, 1, 0},    {100, -25, 2, 1, 0}, {190, 60, 2, 1, 0}, {275, -80, 2, 1, 0},
        {45, 45, 0.9f, 1, 0}, {130, 10, 12, 1, 0}, {60, 20, 2, -1, 0},  {20, -10, 1.2f, 1, -0.25f},
    };
    const float tints[2][3] = {{31 / 255.0f, 0, 0}, {0.4335f, 0.9f, 1.0f}};
    for (GLenum shading : {GL_FLAT, GL_SMOOTH}) {
        SCOPED_TRACE(shading == GL_FLAT ? "flat" : "smooth");
        const int tolerance = shading == GL_FLAT ? 0 : 1;
        long frames = 0, lit = 0, differing = 0;
        int worst = 0;
        for (size_t index = 0; index < std::size(ALL_MODELS); index++) {
            kv6_model* model = ALL_MODELS[index];
            const int variants = model->colorize ? 2 : KV6_VARIANTS;
            for (int variant = 0; variant < variants; variant++) {
                if (model->colorize)
                    memcpy(model->tint, tints[variant], sizeof model->tint);
                for (const Kv6Pose& pose : poses) {
                    SCOPED_TRACE(testing::Message() << "model " << index << " variant " << variant << " yaw "
                                                    << pose.yaw << " pitch " << pose.pitch);
                    const std::vector<unsigned char> before = draw_posed(model, variant, pose, shading, false);
                    const std::vector<unsigned char> after = draw_posed(model, variant, pose, shading, true);
                    int diff = 0;
                    for (size_t i = 0; i < before.size(); i += 4) {
                        lit += before[i] + before[i + 1] + before[i + 2] > 0;
                        int most = 0;
                        for (int c = 0; c < 3; c++)
                            most = std::max(most, std::abs(before[i + c] - after[i + c]));
                        diff += most > tolerance;
                    }
                    if (diff > worst) {
                        test_save_png("kv6_merged_worst_before.png", before, W, H);
                        test_save_png("kv6_merged_worst_after.png", after, W, H);
                    }
                    worst = std::max(worst, diff);
                    differing += diff;
                    frames++;
                    EXPECT_LE(diff, 12);
                }
            }
            if (shading == GL_FLAT)
                printf("model %2zu: %5d vertices as one quad per face, %5d merged\n", index,
                       kv6_vertex_count(model, 0), model->cubes[0].vertex_count);
            kv6_destroy(model);
        }
        printf("%s: %ld frames, %ld lit pixels, %ld differ, at most %d in a frame\n",
               shading == GL_FLAT ? "flat" : "smooth", frames, lit, differing, worst);
        EXPECT_GT(lit, frames * 500) << "the models were not in view";
        EXPECT_LE(differing, lit / 20000);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Kv6Box, ScreenBoxAndRayQueriesUseTheTransformedCorners) {
    kv6_model m = {};
    m.xsiz = 2;
    m.ysiz = 3;
    m.zsiz = 4;
    m.scale = 0.5f;
    m.xpiv = 1;
    m.ypiv = 0;
    m.zpiv = 0;
    for (float* matrix : {projection_matrix, view_matrix, model_matrix}) {
        matrix_use(matrix);
        matrix_set_identity();
    }
    // Identity matrices: x -0.5..0.5, height 0..2.
    float box[6] = {0.25f, 0.25f, 7, 0.3f, 0.3f, 7};
    kv6_screen_box(&m, box);
    EXPECT_FLOAT_EQ(box[0], -0.5f);
    EXPECT_FLOAT_EQ(box[1], 0.0f);
    EXPECT_FLOAT_EQ(box[3], 0.5f);
    EXPECT_FLOAT_EQ(box[4], 2.0f);
    EXPECT_EQ(box[2], 7.0f);
    EXPECT_EQ(box[5], 7.0f);

    // The three matrices multiply: view shifts x by 1, the model doubles its size.
    matrix_use(view_matrix);
    matrix_translate_by(1, 0, 0);
    matrix_use(model_matrix);
    matrix_scale_all(2);
    float box2[6] = {INFINITY, INFINITY, 0, -INFINITY, -INFINITY, 0};
    kv6_screen_box(&m, box2);
    EXPECT_FLOAT_EQ(box2[0], 0.0f);
    EXPECT_FLOAT_EQ(box2[3], 2.0f);
    EXPECT_FLOAT_EQ(box2[4], 4.0f);
    EXPECT_EQ(model_matrix[0], 2.0f);  // restored after the query
    EXPECT_EQ(current_matrix, model_matrix);

    // The ray test: the current (model) matrix doubles the box to x -1..1, y 0..4, z 0..3.
    struct Case {
        Ray ray;
        int hit;
    } cases[] = {
        {{{-5, 1, 1}, {1, 0, 0}}, 1},    {{{-5, 1, 1}, {-1, 0, 0}}, 0}, {{{-5, 4.5f, 1}, {1, 0, 0}}, 0},
        {{{0, 10, 2.9f}, {0, -1, 0}}, 1}, {{{0, 10, 3.1f}, {0, -1, 0}}, 0}, {{{0, 1, 1}, {0, 0, 1}}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv6_hits_ray(&m, &c.ray), c.hit) << c.ray.origin[0] << "," << c.ray.origin[1] << "," << c.ray.origin[2];
    matrix_set_identity();
}

}  // namespace
