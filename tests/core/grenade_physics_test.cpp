// Grenade flight in the physics frame: bounces per axis and their kinds, the wrap, the map's
// top and bottom, and outside values made safe.
#include "grenade_physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "map.h"
#include "test_support.h"

namespace {

class GrenadePhysics : public ::testing::Test {
  protected:
    void SetUp() override {
        test_map_clear(MAP_AIR);
    }
    // A block at physics cell (x, y, z).
    static void solid(int x, int y, int z) { map_colors[map_index(x, 63 - z, y)] = 0x00808080u; }
};

TEST_F(GrenadePhysics, BouncesPerAxis) {
    struct Case {
        const char* name;
        int bx, by, bz;   // the block hit
        float pos[3], vel[3];
        int axis;         // component reflected, -1 none
        int kind;
    };
    const float dt = 1.0f / 32.0f;
    const Case cases[] = {
        {"floor", 100, 100, 53, {100.5f, 100.5f, 52.9f}, {0.0f, 0.0f, 0.5f}, 2, GRENADE_BOUNCE_LOUD},
        {"ceiling", 100, 100, 50, {100.5f, 100.5f, 51.1f}, {0.0f, 0.0f, -0.5f}, 2, GRENADE_BOUNCE_LOUD},
        {"wall +x", 101, 100, 40, {100.9f, 100.5f, 40.5f}, {0.5f, 0.0f, 0.0f}, 0, GRENADE_BOUNCE_LOUD},
        {"wall -x", 99, 100, 40, {100.1f, 100.5f, 40.5f}, {-0.5f, 0.0f, 0.0f}, 0, GRENADE_BOUNCE_LOUD},
        {"wall +y", 100, 101, 40, {100.5f, 100.9f, 40.5f}, {0.0f, 0.5f, 0.0f}, 1, GRENADE_BOUNCE_LOUD},
        {"resting", 100, 100, 53, {100.5f, 100.5f, 52.95f}, {0.0f, 0.0f, 0.05f}, 2, GRENADE_BOUNCE_QUIET},
        {"wrap +x", 0, 100, 40, {511.9f, 100.5f, 40.5f}, {0.5f, 0.0f, 0.0f}, 0, GRENADE_BOUNCE_LOUD},
        {"wrap -y", 100, 511, 40, {100.5f, 0.1f, 40.5f}, {0.0f, -0.5f, 0.0f}, 1, GRENADE_BOUNCE_LOUD},
    };
    for (const Case& c : cases) {
        SetUp();
        solid(c.bx, c.by, c.bz);
        float pos[3], vel[3];
        memcpy(pos, c.pos, sizeof pos);
        memcpy(vel, c.vel, sizeof vel);
        float after_gravity[3] = {c.vel[0], c.vel[1], c.vel[2] + dt};
        EXPECT_EQ(grenade_move(pos, vel, dt), c.kind) << c.name;
        for (int a = 0; a < 3; a++) {
            EXPECT_FLOAT_EQ(pos[a], c.pos[a]) << c.name << " returns to the old position, axis " << a;
            float sign = a == c.axis ? -1.0f : 1.0f;
            EXPECT_FLOAT_EQ(vel[a], sign * after_gravity[a] * 0.36f) << c.name << " axis " << a;
        }
    }
}

TEST_F(GrenadePhysics, FreeFlightTopAndBottomOfTheMap) {
    float pos[3] = {10.5f, 10.5f, 30.5f}, vel[3] = {0.2f, 0.1f, 0.0f};
    EXPECT_EQ(grenade_move(pos, vel, 0.5f), GRENADE_BOUNCE_NONE);
    EXPECT_FLOAT_EQ(vel[2], 0.5f);
    EXPECT_FLOAT_EQ(pos[0], 10.5f + 0.2f * 16.0f);
    EXPECT_FLOAT_EQ(pos[2], 30.5f + 0.5f * 16.0f);
    // Above the map nothing is solid, even over a solid column.
    solid(10, 10, 0);
    float high[3] = {10.5f, 10.5f, -5.0f}, up[3] = {0.0f, 0.0f, -0.5f};
    EXPECT_EQ(grenade_move(high, up, 1.0f / 32.0f), GRENADE_BOUNCE_NONE);
    // Below the map everything is solid; the last layer tests map height 1, not 0.
    float low[3] = {20.5f, 20.5f, 63.9f}, down[3] = {0.0f, 0.0f, 0.5f};
    EXPECT_EQ(grenade_move(low, down, 1.0f / 32.0f), GRENADE_BOUNCE_LOUD);
    EXPECT_FALSE(grenade_cell_solid(20, 20, 63));
    map_colors[map_index(20, 1, 20)] = 0x00808080u;
    EXPECT_TRUE(grenade_cell_solid(20, 20, 63));
    map_colors[map_index(20, 1, 20)] = MAP_AIR;
    map_colors[map_index(20, 0, 20)] = 0x00808080u;
    EXPECT_FALSE(grenade_cell_solid(20, 20, 63));
    // A drawn position beyond the edge keeps growing while its cell wraps.
    float far[3] = {511.5f, 5.5f, 30.5f}, east[3] = {1.0f, 0.0f, 0.0f};
    EXPECT_EQ(grenade_move(far, east, 1.0f / 32.0f), GRENADE_BOUNCE_NONE);
    EXPECT_FLOAT_EQ(far[0], 512.5f);
}

TEST_F(GrenadePhysics, OutsideValuesAreDroppedOrClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float fuse, pos0, vel0;
        int kept;
        float fuse_after, vel_after;
    };
    const Case cases[] = {
        {2.5f, 100.0f, 0.5f, 1, 2.5f, 0.5f},
        {nan, 100.0f, 0.5f, 0, 0, 0},
        {inf, 100.0f, 0.5f, 0, 0, 0},
        {1e30f, 100.0f, 0.5f, 1, GRENADE_FUSE_MAX, 0.5f},
        {-1.0f, 100.0f, 0.5f, 1, 0.0f, 0.5f},
        {1.0f, nan, 0.5f, 0, 0, 0},
        {1.0f, 100.0f, -inf, 0, 0, 0},
        {1.0f, 100.0f, 1e30f, 1, 1.0f, GRENADE_SPEED_MAX},
        {1.0f, 100.0f, -1e30f, 1, 1.0f, -GRENADE_SPEED_MAX},
    };
    for (const Case& c : cases) {
        float fuse = c.fuse, pos[3] = {c.pos0, 10.0f, 10.0f}, vel[3] = {c.vel0, 0.0f, 0.0f};
        ASSERT_EQ(grenade_sanitize(&fuse, pos, vel), c.kept) << c.fuse << " " << c.pos0 << " " << c.vel0;
        if (c.kept) {
            EXPECT_FLOAT_EQ(fuse, c.fuse_after);
            EXPECT_FLOAT_EQ(vel[0], c.vel_after);
        }
    }
    // A huge velocity that never went through the sanitizer still moves a bounded distance.
    float pos[3] = {100.0f, 100.0f, 10.0f}, vel[3] = {1e30f, -1e30f, 1e30f};
    grenade_move(pos, vel, 1e30f);
    for (int a = 0; a < 3; a++) {
        EXPECT_TRUE(std::isfinite(pos[a]) && std::fabs(pos[a]) <= GRENADE_POSITION_LIMIT);
        EXPECT_LE(std::fabs(vel[a]), GRENADE_SPEED_MAX);
    }
}

}  // namespace
