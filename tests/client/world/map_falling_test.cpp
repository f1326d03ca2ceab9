// Falling debris on the client: groups taken into slots (the 33rd and the oversized ones),
// their re-meshed chunks, the motion with its bounces and break-up, the limits on tunnelling
// and lifetime, the debris mesh, and a falling group on screen.
#include "map_falling.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "chunk.h"
#include "map.h"
#include "matrix.h"
#include "particle.h"
#include "sound.h"
#include "test_support.h"

namespace {

class MapFalling : public ::testing::Test {
  protected:
    void SetUp() override {
        test_map_clear(0x00204020u);
        for (MapFallingSlot& s : falling_blocks)
            s.active = 0;  // no GL here: meshes are never built in these tests
        map_falling_init();
        map_remesh_hook = nullptr;
        particle_init();
        sound_enabled = 0;  // no device opened here
    }
    void TearDown() override {
        map_falling_hook = nullptr;
        sound_enabled = 1;
    }
    static void box(int x0, int y0, int z0, int x1, int y1, int z1, uint32_t color = 0x000000FFu) {
        test_map_box(x0, y0, z0, x1, y1, z1, color);
    }
    // A bar of n blocks at height 10 from (x, z) along +x, on a pillar; returns its slot.
    static void bar(int x, int z, int n) {
        box(x, 1, z, x, 9, z);
        box(x, 10, z, x + n - 1, 10, z);
    }
    static void cut(int x, int z) {
        map_set(x, 9, z, MAP_AIR);
        map_update_physics(x, 9, z);
    }
};

TEST_F(MapFalling, BarOnOneSupportFallsAsOneSlotAndItsChunkIsQueued) {
    map_remesh_hook = chunk_queue_block;
    chunk_queue_count = 0;
    memset(chunk_queued, 0, CHUNK_COUNT);
    bar(40, 40, 3);
    cut(40, 40);
    map_remesh_hook = nullptr;
    EXPECT_TRUE(chunk_queued[(40 / 16) + CHUNK_GRID * (40 / 16)]);
    ASSERT_EQ(map_falling_count(), 1);
    const MapFallingSlot& s = falling_blocks[0];
    EXPECT_EQ(s.block_count, 3);
    EXPECT_FLOAT_EQ(s.origin[0], 41.5f);
    EXPECT_FLOAT_EQ(s.origin[1], 10.5f);
    EXPECT_FLOAT_EQ(s.position[2], 40.5f);
    EXPECT_FLOAT_EQ(s.velocity[1], 0.0f);
    EXPECT_EQ(s.mesh_built, 0);
    EXPECT_EQ(s.colors[2], 0x000000FFu);
    for (int x = 40; x <= 42; x++)
        EXPECT_TRUE(map_isair(x, 10, 40));
}

TEST_F(MapFalling, The33rdGroupStillLeavesTheMapAndHugeGroupsLeaveWhole) {
    for (int k = 0; k < MAP_FALLING_SLOTS; k++) {
        bar(8 + 8 * k, 100, 2);
        cut(8 + 8 * k, 100);
    }
    EXPECT_EQ(map_falling_count(), 32);
    bar(8, 200, 2);
    cut(8, 200);
    EXPECT_EQ(map_falling_count(), 32);
    EXPECT_TRUE(map_isair(8, 10, 200)) << "the map agrees with the server's";
    EXPECT_TRUE(map_isair(9, 10, 200));
    // A group above the animation cap: the map loses all of it, the slot animates the cap.
    SetUp();
    box(300, 1, 300, 300, 19, 300);
    box(280, 20, 280, 319, 24, 319);  // 40 x 5 x 40 = 8,000 blocks on the pillar
    cut(300, 300);
    ASSERT_EQ(map_falling_count(), 1);
    EXPECT_EQ(falling_blocks[0].block_count, MAP_FALLING_ANIMATED_MAX);
    EXPECT_TRUE(map_isair(300, 10, 300));
    for (int x = 280; x <= 319; x++)
        for (int z = 280; z <= 319; z++)
            ASSERT_TRUE(map_isair(x, 22, z));
}

TEST_F(MapFalling, FallsBouncesAndBreaksIntoTwoParticlesPerBlock) {
    bar(60, 60, 3);
    cut(60, 60);
    MapFallingSlot& s = falling_blocks[0];
    s.spin = 0;
    // Falls freely: its reference point, the middle block, has only the floor below it.
    EXPECT_EQ(map_falling_move(&s, 0.1f), 0);
    EXPECT_FLOAT_EQ(s.velocity[1], -0.1f);
    EXPECT_NEAR(s.position[1], 10.5f - 0.32f, 1e-5f);
    int bounces = 0, frames = 0, below = 0;
    bool done = false;
    while (!done && frames < 2000) {
        float vy = s.velocity[1] - 0.02f;
        int bounced = map_falling_move(&s, 0.02f);
        frames++;
        if (bounced) {
            bounces++;
            EXPECT_NEAR(s.velocity[1], -0.7f * vy, 1e-5f);
            EXPECT_EQ(s.spin, bounces & 3);
        }
        done = map_falling_done(&s, bounced, &below);
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(below, 0);
    EXPECT_GE(bounces, 1);
    EXPECT_GT(s.position[1], 1.0f) << "resting on the floor";
    EXPECT_LT(s.position[1], 2.0f);
    // The break-up: one centre per block, then two particles each.
    std::vector<float> centres(9);
    s.angle_x = s.angle_y = 0.0f;
    map_falling_block_centers(&s, centres.data());
    EXPECT_NEAR(centres[0] - s.position[0], -1.0f, 1e-4f);
    EXPECT_NEAR(centres[6] - s.position[0], 1.0f, 1e-4f);
    s.angle_y = 90.0f;  // a quarter turn about y takes +x to -z
    map_falling_block_centers(&s, centres.data());
    EXPECT_NEAR(centres[8] - s.position[2], -1.0f, 1e-4f);
}

TEST_F(MapFalling, NeverTunnelsNorLivesForever) {
    // Very fast onto a floor one block thick: stopped above it.
    box(0, 1, 0, 511, 4, 511, 0x00808080u);
    bar(100, 100, 2);
    box(100, 1, 100, 101, 4, 100, 0x00808080u);
    cut(100, 100);
    MapFallingSlot& s = falling_blocks[0];
    ASSERT_TRUE(s.active);
    s.velocity[1] = -40.0f;  // 1,280 blocks a second: 21 blocks in one frame
    EXPECT_EQ(map_falling_move(&s, 1.0f / 60.0f), 1);
    EXPECT_GE(s.position[1], 5.0f);
    // Outside the map there is nothing to land on: it is dropped below the map.
    int below = 0;
    s.position[0] = -50.0f;
    s.velocity[0] = s.velocity[1] = s.velocity[2] = 0.0f;
    for (int i = 0; i < 600 && !map_falling_done(&s, map_falling_move(&s, 1.0f / 60.0f), &below); i++) {
    }
    EXPECT_EQ(below, 1);
    // A group that never settles breaks up after its lifetime.
    s.position[0] = 100.0f;
    s.position[1] = 30.0f;
    s.age = MAP_FALLING_LIFETIME + 0.01f;
    EXPECT_TRUE(map_falling_done(&s, 0, &below));
    EXPECT_EQ(below, 0);
    // Not a number in its speed moves nothing.
    s.velocity[1] = NAN;
    float y = s.position[1];
    EXPECT_EQ(map_falling_move(&s, 0.1f), 0);
    EXPECT_EQ(s.position[1], y);
}

TEST_F(MapFalling, DebrisMeshHasOnlyOuterFacesShadedPerSide) {
    MapFallingSlot s;
    s.block_count = 1;
    s.blocks = {static_cast<uint32_t>(map_index(10, 10, 10))};
    s.colors = {0x00C86432u};  // red 0x32, green 0x64, blue 0xC8
    s.origin[0] = s.origin[1] = s.origin[2] = 10.5f;
    std::vector<float> positions;
    std::vector<uint8_t> colors;
    ASSERT_EQ(map_falling_geometry(&s, &positions, &colors), 24);
    const float shade[6] = {0.5f, 1.0f, 0.7f, 0.6f, 0.9f, 0.8f};
    for (int side = 0; side < 6; side++) {
        const uint8_t* c = &colors[16 * side];
        EXPECT_EQ(c[0], static_cast<uint8_t>(0x32 * shade[side])) << side;
        EXPECT_EQ(c[2], static_cast<uint8_t>(0xC8 * shade[side])) << side;
        EXPECT_EQ(c[3], 204);
    }
    EXPECT_FLOAT_EQ(positions[0], -0.5f);  // relative to the origin
    EXPECT_FLOAT_EQ(positions[4], -0.5f);  // bottom face: y of the lower side
    // Two blocks side by side share no face: 10 faces.
    s.block_count = 2;
    s.blocks.push_back(static_cast<uint32_t>(map_index(11, 10, 10)));
    s.colors.push_back(0x00C86432u);
    EXPECT_EQ(map_falling_geometry(&s, &positions, &colors), 40);
}

TEST_F(MapFalling, FallingGroupOnScreenIsTranslucentDebris) {
    if (!test_gl_window(64, 64))
        GTEST_SKIP() << "no display";
    gl_init();
    // Looking down -z on x, y 8..16: a red bar of three blocks at height 12 (z 10) falls.
    test_view_down_z(8.0f, 16.0f, 8.0f, 16.0f);
    box(10, 1, 10, 10, 11, 10);
    box(10, 12, 10, 12, 12, 10, 0x000000FFu);
    map_set(10, 11, 10, MAP_AIR);
    map_update_physics(10, 11, 10);
    ASSERT_EQ(map_falling_count(), 1);
    map_falling_tick(0.001f);
    map_falling_draw_all();
    EXPECT_EQ(falling_blocks[0].mesh_built, 1);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    std::vector<unsigned char> pixels = test_read_pixels(64, 64);
    test_save_png("map_falling_group.png", pixels, 64, 64);
    // The +z faces (shade 0.6) at alpha 204 over white: red 0.8 * 153 + 51, green and blue 51.
    const unsigned char* middle = &pixels[4 * ((63 - static_cast<int>((12.5f - 8.0f) * 8)) * 64 +
                                               static_cast<int>((11.5f - 8.0f) * 8))];
    EXPECT_NEAR(middle[0], 173, 3);
    EXPECT_NEAR(middle[1], 51, 3);
    EXPECT_NEAR(middle[2], 51, 3);
    const unsigned char* corner = &pixels[4 * (2 * 64 + 2)];
    EXPECT_EQ(corner[0], 255);
    EXPECT_EQ(corner[1], 255);
    // Just above the floor, the next frame's slow bounce breaks it into two particles a block.
    falling_blocks[0].position[1] = 1.001f;
    falling_blocks[0].velocity[1] = 0.0f;
    map_falling_tick(0.01f);
    EXPECT_EQ(map_falling_count(), 0);
    EXPECT_EQ(particle_count(), 6);
    EXPECT_EQ(particles[0].color, 0x000000FFu);
    EXPECT_NEAR(particles[0].position[1], 1.0f, 0.01f);  // the bar's own height: its centres
    map_falling_clear();
    EXPECT_EQ(map_falling_count(), 0);
    glEnable(GL_DEPTH_TEST);
}

}  // namespace
