// Client grenades: the spawn's conversions and limits, the fuse, explosions in the air and
// under water, the render position kept on every step, the throw and the grenade held too long.
#include "grenade.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <limits>

#include "gl.h"
#include "grenade_physics.h"
#include "local.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "particle.h"
#include "player.h"
#include "protocol.h"
#include "sound.h"
#include "test_support.h"
#include "window.h"

namespace {

class GrenadeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test_map_clear(MAP_AIR);
        grenade_clear();
        particle_init();
        sound_enabled = 0;  // no device opened here
    }
    void TearDown() override { sound_enabled = 1; }
};

// Runs the grenades for the seconds at the frame rate.
void run(float seconds, float fps) {
    for (int frame = 0; frame < static_cast<int>(seconds * fps + 0.5f); frame++)
        grenade_tick(1.0f / fps);
}

TEST_F(GrenadeTest, SpawnKeepsThePhysicsFrameAndTheStepsOfItsFuseAndKeepsToItsSlots) {
    const float pos[3] = {10.0f, 20.0f, 30.0f}, vel[3] = {0.5f, 0.25f, -0.75f};
    ASSERT_EQ(grenade_spawn(7, 2.0f, pos, vel), 0);
    const Grenade& g = grenades[0];
    EXPECT_EQ(g.owner, 7);
    EXPECT_FLOAT_EQ(g.fuse, 2.0f);
    EXPECT_EQ(g.steps_left, 60);
    for (int a = 0; a < 3; a++) {
        EXPECT_FLOAT_EQ(g.position[a], pos[a]);
        EXPECT_FLOAT_EQ(g.previous[a], pos[a]);
        EXPECT_FLOAT_EQ(g.velocity[a], vel[a]);
    }
    for (int i = 1; i < GRENADE_SLOTS; i++)
        ASSERT_EQ(grenade_spawn(1, 1.0f, pos, vel), i);
    EXPECT_EQ(grenade_spawn(1, 1.0f, pos, vel), -1) << "all 768 used";
    // Outside values: a NaN or infinite fuse is dropped, 1e30 is clamped to 3 s.
    grenade_clear();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(grenade_spawn(1, nan, pos, vel), -1);
    EXPECT_EQ(grenade_spawn(1, std::numeric_limits<float>::infinity(), pos, vel), -1);
    const float fast[3] = {1e30f, 0.0f, 0.0f};
    ASSERT_EQ(grenade_spawn(1, 1e30f, pos, fast), 0);
    EXPECT_FLOAT_EQ(grenades[0].fuse, 3.0f);
    EXPECT_LE(grenades[0].velocity[0], 10.0f);
    // A short packet spawns nothing; a whole one the same as grenade_spawn.
    uint8_t payload[32];
    PacketGrenade packet = {3, 1.5f, {100.0f, 200.0f, 40.0f}, {0.0f, 0.0f, 0.0f}};
    ProtocolWriter w = protocol_writer(payload, sizeof payload);
    protocol_write_PacketGrenade(&w, &packet);
    EXPECT_EQ(grenade_receive(payload, 10), -1);
    ASSERT_EQ(grenade_receive(payload, static_cast<int>(w.length)), 1);
    EXPECT_EQ(grenades[1].owner, 3);
    EXPECT_FLOAT_EQ(grenades[1].position[2], 40.0f);
}

TEST_F(GrenadeTest, FuseRunsOutIntoAnExplosionInTheAirOrUnderWater) {
    struct Case {
        const char* name;
        float fuse, height;      // render y of the grenade
        float after;             // seconds after the spawn of the update
        bool exploded;
        uint32_t color;
    };
    const Case cases[] = {
        {"fuse 0 at the next step", 0.0f, 30.0f, 0.04f, true, 0x00505050u},
        {"before the fuse", 1.0f, 30.0f, 0.9f, false, 0},
        {"after the fuse", 1.0f, 30.0f, 1.1f, true, 0x00505050u},
        {"clamped long fuse", 1e30f, 30.0f, 2.9f, false, 0},
        {"under water", 0.0f, 0.5f, 0.04f, true, 0x00112233u},
    };
    for (const Case& c : cases) {
        SetUp();
        map_colors[map_index(50, 0, 60)] = 0x00112233u;
        const float pos[3] = {50.5f, 60.5f, 63.0f - c.height}, still[3] = {0.0f, 0.0f, 0.0f};
        int slot = grenade_spawn(0, c.fuse, pos, still);
        ASSERT_EQ(slot, 0) << c.name;
        run(c.after, 100.0f);
        EXPECT_EQ(grenades[0].used, c.exploded ? 0 : 1) << c.name;
        EXPECT_EQ(particle_count(), c.exploded ? 64 : 0) << c.name;
        if (c.exploded) {
            EXPECT_EQ(particles[0].color, c.color) << c.name;
            // Above the blast, which is where the grenade fell to (a fuse of 0 does not move it).
            EXPECT_FLOAT_EQ(particles[0].position[1], grenade_last_blast[1] + 1.5f) << c.name;
            if (c.fuse == 0.0f) {
                EXPECT_FLOAT_EQ(grenade_last_blast[1], c.height) << c.name;
            }
        }
    }
}

// The flight is the shared physics in steps of 1/30 s, whatever the frame rate: a throw that
// bounces around a room blasts in the same place at 20, 60 and 144 frames a second, after
// exactly the steps of its fuse.
TEST_F(GrenadeTest, AThrowBlastsWhereTheSharedStepsOfItsFuseTakeItAtAnyFrameRate) {
    for (int x = 90; x < 110; x++)
        for (int z = 90; z < 110; z++) {
            map_colors[map_index(x, 20, z)] = 0x00505050u;                          // floor
            if (x == 90 || x == 109 || z == 90 || z == 109)
                for (int y = 21; y < 26; y++)
                    map_colors[map_index(x, y, z)] = 0x00505050u;                   // walls
        }
    const float pos[3] = {100.5f, 100.5f, 63.0f - 23.0f}, vel[3] = {0.9f, 0.4f, -0.3f};
    const float fuse = 2.5f;
    // The reference: the shared step as many times as the fuse gives.
    float p[3] = {pos[0], pos[1], pos[2]}, v[3] = {vel[0], vel[1], vel[2]};
    int bounces = 0;
    for (int i = 0; i < grenade_fuse_steps(fuse); i++)
        bounces += grenade_move(p, v, GRENADE_STEP) != GRENADE_BOUNCE_NONE;
    ASSERT_GT(bounces, 2) << "the throw meets the walls and the floor";
    for (float fps : {20.0f, 60.0f, 144.0f}) {
        SCOPED_TRACE(fps);
        grenade_clear();
        int before = grenade_blasts;
        ASSERT_EQ(grenade_spawn(0, fuse, pos, vel), 0);
        run(fuse - 0.1f, fps);
        EXPECT_EQ(grenade_blasts, before) << "not before the fuse";
        run(0.2f, fps);
        ASSERT_EQ(grenade_blasts, before + 1);
        EXPECT_FLOAT_EQ(grenade_last_blast[0], p[0]);
        EXPECT_FLOAT_EQ(grenade_last_blast[1], 63.0f - p[2]);
        EXPECT_FLOAT_EQ(grenade_last_blast[2], p[1]);
    }
}

TEST_F(GrenadeTest, ModelIsDrawnAtItsPosition) {
    if (!test_gl_window(64, 64))
        GTEST_SKIP() << "no display";
    std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(MH_RUN_DIR);  // the generated models
    gl_init();
    kv6_init();
    std::filesystem::current_path(previous);
    // Seen from above, two blocks wide: a grenade lying still at x, z = (12, 12).
    matrix_use(projection_matrix);
    matrix_set_identity();
    matrix_apply_ortho(11.0f, 13.0f, -13.0f, -11.0f, -100.0f, 100.0f);  // screen up is -z
    matrix_send_projection();
    matrix_use(view_matrix);
    matrix_set_identity();
    matrix_apply_look_at(0, 50, 0, 0, 0, 0, 0, 0, -1);
    matrix_use(model_matrix);
    matrix_set_identity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_TEXTURE_2D);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float pos[3] = {12.0f, 12.0f, 40.0f}, still[3] = {0.0f, 0.0f, 0.0f};
    ASSERT_EQ(grenade_spawn(0, 3.0f, pos, still), 0);
    grenade_draw_all();  // the first draw builds the model
    glClear(GL_COLOR_BUFFER_BIT);
    grenade_draw_all();
    std::vector<unsigned char> pixels = test_read_pixels(64, 64);
    test_save_png("grenade_model.png", pixels, 64, 64);
    int covered = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        covered += pixels[i] != 255 || pixels[i + 1] != 255 || pixels[i + 2] != 255;
    EXPECT_GT(covered, 10) << "the model is drawn";
    const unsigned char* centre = &pixels[4 * (32 * 64 + 32)];
    EXPECT_FALSE(centre[0] == 255 && centre[1] == 255 && centre[2] == 255) << "at the grenade's x and z";
    const unsigned char* corner = &pixels[4 * (2 * 64 + 2)];
    EXPECT_EQ(corner[0], 255);
    glEnable(GL_DEPTH_TEST);
}

class GrenadeThrow : public GrenadeTest {
  protected:
    PlayerRecord* p = nullptr;
    void SetUp() override {
        GrenadeTest::SetUp();
        local_player_id = 4;
        p = &player_table[4];
        player_reset(p);
        p->pos[0] = 100, p->pos[1] = 30, p->pos[2] = 200;
        p->orientation[0] = 0, p->orientation[1] = 0.6f, p->orientation[2] = 0.8f;
        p->velocity[0] = 0.1f, p->velocity[1] = 0, p->velocity[2] = 0;
        p->held_tool = TOOL_GRENADE;
        local_grenades = 3;
    }
};

TEST_F(GrenadeThrow, ReleaseThrowsWithTheFuseLeftAndTheLook) {
    float now = window_get_time();
    p->grenade_pin_time = now - 1.0f;
    grenade_throw();
    const Grenade& g = grenades[0];
    ASSERT_TRUE(g.used);
    EXPECT_EQ(g.owner, 4);
    EXPECT_NEAR(g.fuse, 2.0f, 0.05f);
    // In the physics frame: the eye's height 30 is z 33, the look's rise 0.6 is vz -0.6.
    EXPECT_FLOAT_EQ(g.position[2], 33.0f);
    EXPECT_FLOAT_EQ(g.velocity[0], 0.1f);
    EXPECT_FLOAT_EQ(g.velocity[1], 0.8f);
    EXPECT_FLOAT_EQ(g.velocity[2], -0.6f);
    EXPECT_EQ(local_grenades, 2);
    EXPECT_GE(p->item_use_time, now);
    // Pulled more than 3 s ago: fuse 0 and no velocity.
    p->grenade_pin_time = window_get_time() - 5.0f;
    grenade_throw();
    EXPECT_FLOAT_EQ(grenades[1].fuse, 0.0f);
    EXPECT_FLOAT_EQ(grenades[1].velocity[2], 0.0f);
    local_grenades = 0;
    grenade_throw();
    EXPECT_EQ(local_grenades, 0) << "never below 0";
}

TEST_F(GrenadeThrow, HeldTooLongGoesOffInTheHand) {
    float now = 100.0f;
    p->input_buttons = BUTTON_PRIMARY;
    p->grenade_pin_time = now - 2.9f;
    grenade_check_held(now);
    EXPECT_FALSE(grenades[0].used) << "not yet 3 s";
    p->grenade_pin_time = now - 3.1f;
    grenade_check_held(now);
    ASSERT_TRUE(grenades[0].used);
    EXPECT_FLOAT_EQ(grenades[0].fuse, 0.0f);
    EXPECT_FLOAT_EQ(grenades[0].velocity[0], 0.0f);
    EXPECT_FLOAT_EQ(p->grenade_pin_time, now);
    EXPECT_EQ(local_grenades, 2);
    // Without a grenade left, another tool, or the button up: nothing.
    struct Case {
        int grenades, tool, buttons;
    };
    for (Case c : {Case{0, TOOL_GRENADE, BUTTON_PRIMARY}, Case{3, TOOL_GUN, BUTTON_PRIMARY}, Case{3, TOOL_GRENADE, 0}}) {
        grenade_clear();
        local_grenades = c.grenades;
        p->held_tool = static_cast<uint8_t>(c.tool);
        p->input_buttons = static_cast<uint8_t>(c.buttons);
        p->grenade_pin_time = now - 10.0f;
        grenade_check_held(now);
        EXPECT_FALSE(grenades[0].used) << c.grenades << " " << c.tool << " " << c.buttons;
    }
}

}  // namespace
