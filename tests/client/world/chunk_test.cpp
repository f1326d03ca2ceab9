// The chunk queue, the pump and the worker pool, the drawing lists; the world drawn from fixed
// cameras.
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
#include "chunk_test_support.h"
#include "config.h"
#include "file.h"
#include "main.h"
#include "map.h"
#include "mapgen.h"
#include "matrix.h"
#include "test_support.h"
#include "texture.h"

namespace {

using namespace chunk_test;

void clear_queue() {
    chunk_queue_count = 0;
    memset(chunk_queued, 0, sizeof chunk_queued);
}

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
