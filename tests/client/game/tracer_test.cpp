#include "tracer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "camera.h"
#include "config.h"
#include "gl.h"
#include "map.h"
#include "model.h"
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
        window_clock = fake_clock;
        tracer_init();
    }

    void TearDown() override {
        TestBlocksFixture::TearDown();
        window_clock = window_get_time;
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

// The lit pixels' bounding box of a frame, as columns and rows.
struct LitBox {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, lit = 0;
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

LitBox lit_box(const std::vector<unsigned char>& rgba, int w, int h) {
    LitBox b;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned char* p = &rgba[4 * (y * w + x)];
            if (p[0] + p[1] + p[2] < 60)
                continue;
            b.lit++;
            b.x0 = std::min(b.x0, x);
            b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y);
            b.y1 = std::max(b.y1, y);
        }
    return b;
}

// The generated tracer models drawn along their flight: a streak lying along the velocity.
TEST_F(TracerTest, TracersAreDrawnAsStreaksAlongTheirFlight) {
    const std::string assets = std::string(MH_RUN_DIR) + "/kv6";
    if (!std::filesystem::exists(assets + "/semitracer.kv6"))
        GTEST_SKIP() << "no generated models under " << assets;
    const int W = 400, H = 300;
    ASSERT_TRUE(test_gl_window(W, H)) << "no test display";
    gl_init();
    settings.voxlap_models = 0;
    TempDir dir;
    std::filesystem::create_directory_symlink(assets, "kv6");
    kv6_init();
    struct Case {
        float vx, vy;
        bool wide;
        const char* png;
    } cases[] = {{8, 0, true, "tracer_along_x.png"}, {0, 8, false, "tracer_along_y.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        test_setup_3d(W, H);
        tracer_init();
        // Spawned a quarter of its velocity back so that it sits 3 blocks ahead of the eye.
        tracer_spawn(WEAPON_RIFLE, -c.vx / 4, -c.vy / 4, -3.0f, c.vx, c.vy, 0.0f);
        for (int pass = 0; pass < 2; pass++)  // cube geometry is drawn from the second call on
            tracer_draw_all();
        std::vector<unsigned char> rgba = test_read_pixels(W, H);
        test_save_png(c.png, rgba, W, H);
        LitBox b = lit_box(rgba, W, H);
        ASSERT_GT(b.lit, 20);
        if (c.wide)
            EXPECT_GT(b.width(), 4 * b.height());
        else
            EXPECT_GT(b.height(), 4 * b.width());
        // The hot white head leads: the front end (right, or top) is the brighter one.
        auto brightness = [&](int x, int y) {
            const unsigned char* p = &rgba[4 * (y * W + x)];
            return p[0] + p[1] + p[2];
        };
        int mid_x = (b.x0 + b.x1) / 2, mid_y = (b.y0 + b.y1) / 2;
        if (c.wide)
            EXPECT_GT(brightness(b.x1 - 1, mid_y), brightness(b.x0 + 1, mid_y) + 60);
        else
            EXPECT_GT(brightness(mid_x, b.y0 + 1), brightness(mid_x, b.y1 - 1) + 60);
        // Around the centre of the screen where it flies.
        EXPECT_LT(std::abs((b.x0 + b.x1) / 2 - W / 2), W / 4);
        EXPECT_LT(std::abs((b.y0 + b.y1) / 2 - H / 2), H / 4);
    }
    kv6_destroy(&model_semitracer);
}

}  // namespace
