#include "tracer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "camera.h"
#include "map.h"
#include "player.h"
#include "sound.h"
#include "test_support.h"
#include "weapon.h"
#include "window.h"

namespace {

double fake_now = 0.0;
float fake_clock() {
    return static_cast<float>(fake_now);
}

int every_part(int, const Ray*) {
    return HIT_BIT_TORSO | HIT_BIT_HEAD;
}

struct TracerTest : TestBlocksFixture {
    void SetUp() override {
        TestBlocksFixture::SetUp();
        fake_now = 500.0;
        weapon_clock = fake_clock;
        tracer_init();
    }

    void TearDown() override {
        TestBlocksFixture::TearDown();
        weapon_clock = window_get_time;
        tracer_init();
        camera_player_hit_hook = nullptr;
        memset(player_table, 0, sizeof player_table);
    }

    // Steps frames of dt until the tracer in slot 0 is gone; the frame it went in (0: never
    // within the limit).
    static int frames_until_gone(float dt, int limit) {
        for (int frame = 1; frame <= limit; frame++) {
            fake_now += dt;
            tracer_step_all(dt);
            if (!tracer_table[0].used)
                return frame;
        }
        return 0;
    }
};

TEST_F(TracerTest, ATracerStopsAtTheFirstFrameWhoseTravelReachesTheWall) {
    // 256 blocks per second along +x from x = 100.5 (spawned 2 blocks ahead, at 102.5); the
    // wall's face is at x = 120, 17.5 blocks on.
    for (int y = 38; y <= 42; y++)
        for (int z = 98; z <= 102; z++)
            solid(120, y, z);
    struct Case {
        float dt;
        int frame;  // first frame whose end reaches 120: ceil(17.5 / (256 dt))
    } cases[] = {{1.0f / 60, 5}, {1.0f / 30, 3}, {0.01f, 7}, {0.1f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        tracer_init();
        tracer_spawn(WEAPON_SMG, 100.5f, 40.5f, 100.5f, 8.0f, 0.0f, 0.0f);
        ASSERT_EQ(tracer_count(), 1);
        EXPECT_FLOAT_EQ(tracer_table[0].pos[0], 102.5f);
        EXPECT_EQ(frames_until_gone(c.dt, 100), c.frame);
    }
    // Flying away from the wall it lives its half second in the open air.
    tracer_init();
    tracer_spawn(WEAPON_RIFLE, 100.5f, 40.5f, 100.5f, -8.0f, 0.0f, 0.0f);
    int frame = frames_until_gone(1.0f / 64, 100);
    EXPECT_EQ(frame, 33);  // the first frame more than 0.5 s after the spawn
}

TEST_F(TracerTest, PlayersAndTheWaterLayersDoNotStopTracers) {
    camera_player_hit_hook = every_part;
    PlayerRecord* p = &player_table[4];
    p->connected = p->alive = 1;
    p->pos[0] = p->draw_pos[0] = 106.5f;
    p->pos[1] = p->draw_pos[1] = 40.0f;
    p->pos[2] = p->draw_pos[2] = 100.5f;
    solid(110, 1, 100);  // a bottom-layer block straight ahead of a low tracer
    tracer_spawn(WEAPON_RIFLE, 100.5f, 40.5f, 100.5f, 8.0f, 0.0f, 0.0f);
    tracer_spawn(WEAPON_RIFLE, 100.5f, 1.5f, 100.5f, 8.0f, 0.0f, 0.0f);
    for (int i = 0; i < 10; i++) {
        fake_now += 1.0 / 60;
        tracer_step_all(1.0f / 60);
    }
    EXPECT_EQ(tracer_count(), 2);
    EXPECT_GT(tracer_table[0].pos[0], 140.0f);
    EXPECT_GT(tracer_table[1].pos[0], 140.0f);
}

TEST_F(TracerTest, ThePoolHolds1280AndDegenerateTracersAreDropped) {
    for (int i = 0; i < TRACER_SLOTS + 5; i++)
        tracer_spawn(i % 3, 10.5f, 40.5f, 10.5f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(tracer_count(), TRACER_SLOTS);
    tracer_init();

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    tracer_spawn(WEAPON_RIFLE, 10.5f, 40.5f, 10.5f, 0.0f, 0.0f, 0.0f);  // zero length
    tracer_spawn(WEAPON_RIFLE, 10.5f, 40.5f, 10.5f, nan, 0.0f, 0.0f);
    tracer_spawn(WEAPON_RIFLE, 10.5f, 40.5f, 10.5f, inf, 0.0f, 0.0f);
    tracer_spawn(WEAPON_RIFLE, 10.5f, 40.5f, 10.5f, 1e30f, 1e30f, 0.0f);
    tracer_spawn(3, 10.5f, 40.5f, 10.5f, 1.0f, 0.0f, 0.0f);
    tracer_spawn(200, 10.5f, 40.5f, 10.5f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(tracer_count(), 0);

    // A slot holding a zero velocity (never made by tracer_spawn) is aged out without a division.
    tracer_table[0] = {{10.5f, 40.5f, 10.5f}, {0.0f, 0.0f, 0.0f}, WEAPON_SMG, fake_clock(), 1};
    tracer_step_all(1.0f / 60);
    EXPECT_EQ(tracer_count(), 1);
    EXPECT_FLOAT_EQ(tracer_table[0].pos[0], 10.5f);
    // A frame time of zero, below zero or NaN moves nothing.
    tracer_spawn(WEAPON_SMG, 10.5f, 40.5f, 10.5f, 8.0f, 0.0f, 0.0f);
    for (float dt : {0.0f, -1.0f, nan})
        tracer_step_all(dt);
    EXPECT_FLOAT_EQ(tracer_table[1].pos[0], 12.5f);
    fake_now += 0.6;
    tracer_step_all(1.0f / 60);
    EXPECT_EQ(tracer_count(), 0);
}

}  // namespace
