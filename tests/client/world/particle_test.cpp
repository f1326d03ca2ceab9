// The particle pool: bursts and their limits, collision and damping, shrinking and expiry,
// casings, and the batched draw on screen.
#include "particle.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "map.h"
#include "matrix.h"
#include "player.h"
#include "test_support.h"
#include "window.h"

namespace {

class ParticleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test_map_clear(MAP_AIR);
        particle_init();
    }
    static void solid(int x, int y, int z) { map_colors[map_index(x, y, z)] = 0x00808080u; }
    // One particle of edge 0.2 placed by hand, first updated at now.
    static Particle& place(float x, float y, float z, float vx, float vy, float vz) {
        particle_spawn(0x000000FFu, x, y, z, 1.0f, 1.0f, 1, 0.2f, 0.2f);
        Particle& p = particles[0];
        p.velocity[0] = vx;
        p.velocity[1] = vy;
        p.velocity[2] = vz;
        return p;
    }
};

TEST_F(ParticleTest, BurstsFillFreeSlotsInOrderAndNeverMore) {
    EXPECT_EQ(particle_spawn(0x123456u, 10, 20, 30, 20.0f, 1.5f, 64, 0.1f, 0.5f), 64);
    for (int i = 0; i < 64; i++) {
        const Particle& p = particles[i];
        ASSERT_TRUE(p.used);
        EXPECT_EQ(p.type, PARTICLE_CUBE);
        EXPECT_EQ(p.color, 0x123456u);
        EXPECT_GE(p.size, 0.1f);
        EXPECT_LE(p.size, 0.5f);
        // A direction of length one, its vertical part scaled: never zero, never NaN.
        float h = p.velocity[0] * p.velocity[0] + p.velocity[2] * p.velocity[2];
        float v = p.velocity[1] / 1.5f;
        EXPECT_NEAR(sqrtf(h + v * v), 20.0f, 1e-3f);
    }
    EXPECT_FALSE(particles[64].used);
    // With 10 free slots a burst of 64 makes 10; with none it makes none.
    EXPECT_EQ(particle_spawn(1, 0, 0, 0, 1, 1, PARTICLE_SLOTS - 64 - 10, 0.1f, 0.1f), PARTICLE_SLOTS - 74);
    EXPECT_EQ(particle_spawn(1, 0, 0, 0, 1, 1, 64, 0.1f, 0.1f), 10);
    EXPECT_EQ(particle_spawn(1, 0, 0, 0, 1, 1, 64, 0.1f, 0.1f), 0);
    EXPECT_EQ(particle_count(), PARTICLE_SLOTS);
    // A freed slot in the middle is the next one taken.
    particle_init();
    particle_spawn(1, 0, 0, 0, 1, 1, 3, 0.1f, 0.1f);
    particles[1].used = 0;
    particle_update_at(window_get_time(), 0.0f);  // the pass notes the first free slot
    EXPECT_EQ(particle_spawn(2, 0, 0, 0, 1, 1, 1, 0.1f, 0.1f), 1);
    EXPECT_EQ(particles[1].color, 2u);
    // Outside values make nothing.
    EXPECT_EQ(particle_spawn(1, NAN, 0, 0, 1, 1, 8, 0.1f, 0.1f), 0);
    EXPECT_EQ(particle_spawn(1, 0, 0, 0, INFINITY, 1, 8, 0.1f, 0.1f), 0);
    EXPECT_EQ(particle_spawn(1, 0, 0, 0, 1, 1, -5, 0.1f, 0.1f), 0);
    // A burst of absurd speed flies at the pool's top speed.
    particle_init();
    EXPECT_EQ(particle_spawn(1, 10, 10, 10, 1e30f, 1e30f, 8, 0.1f, 0.1f), 8);
    for (int a = 0; a < 3; a++)
        EXPECT_LE(fabsf(particles[0].velocity[a]), PARTICLE_SPEED_MAX);
}

TEST_F(ParticleTest, ShrinkFromTheFirstUpdateAndVanishWithinTwoSeconds) {
    Particle& p = place(100.5f, 40.5f, 100.5f, 0, 0, 0);
    p.size = 0.4f;
    const float t0 = 50.0f;
    particle_update_at(t0, 0.0f);
    EXPECT_FLOAT_EQ(p.shrink_start, t0);
    particle_update_at(t0 + 1.9f, 0.0f);  // 0.4 * 0.05 = 0.02 left
    EXPECT_TRUE(p.used);
    particle_update_at(t0 + 1.99f, 0.0f);  // 0.002 left
    EXPECT_FALSE(p.used);
}

TEST_F(ParticleTest, CollisionPerAxis) {
    struct Case {
        const char* name;
        int bx, by, bz;          // the block in the way
        float pos[3], vel[3];
        float dt;
        float vel_after[3];      // expected, after the 0.1^dt damping of a collision step
        float moved[3];          // expected displacement
    };
    const float dt = 0.05f, k = powf(0.1f, dt);
    const Case cases[] = {
        // Toward a wall in +x: x reverses at 60 %, the other axes move on (y under gravity).
        {"wall", 11, 10, 10, {10.85f, 10.5f, 10.5f}, {4.0f, 0.0f, 3.0f}, dt,
         {-0.6f * 4.0f * k, 0.0f, 3.0f * k}, {0.0f, -32.0f * dt * dt, 3.0f * dt}},
        // Onto a floor: y reverses, a slow sideways motion stops at once.
        {"floor", 10, 9, 10, {10.5f, 10.12f, 10.5f}, {0.5f, -6.0f, 0.0f}, dt,
         {0.0f, 0.0f, 0.0f}, {0.5f * dt, 0.0f, 0.0f}},
        // Toward a wall in +z.
        {"wall z", 10, 10, 11, {10.5f, 10.5f, 10.85f}, {0.0f, 0.0f, 5.0f}, dt,
         {0.0f, 0.0f, -0.6f * 5.0f * k}, {0.0f, -32.0f * dt * dt, 0.0f}},
    };
    for (const Case& c : cases) {
        SetUp();
        solid(c.bx, c.by, c.bz);
        Particle& p = place(c.pos[0], c.pos[1], c.pos[2], c.vel[0], c.vel[1], c.vel[2]);
        float start[3] = {p.position[0], p.position[1], p.position[2]};
        particle_update_at(1.0f, c.dt);
        ASSERT_TRUE(p.used) << c.name;
        for (int a = 0; a < 3; a++) {
            EXPECT_NEAR(p.position[a] - start[a], c.moved[a], 1e-4f) << c.name << " axis " << a;
        }
        EXPECT_NEAR(p.velocity[0], c.vel_after[0], 1e-3f) << c.name;
        EXPECT_NEAR(p.velocity[2], c.vel_after[2], 1e-3f) << c.name;
        if (!strcmp(c.name, "floor")) {
            EXPECT_GT(p.velocity[1], 0.0f) << "bounced up";
        }
    }
}

TEST_F(ParticleTest, FreeFlightFallsAndDamps) {
    Particle& p = place(200.5f, 50.5f, 200.5f, 2.0f, 0.0f, 0.0f);
    particle_update_at(1.0f, 0.1f);
    EXPECT_NEAR(p.velocity[1], -3.2f * powf(0.4f, 0.1f), 1e-4f);
    EXPECT_NEAR(p.velocity[0], 2.0f * powf(0.4f, 0.1f), 1e-4f);
    EXPECT_NEAR(p.position[1], 50.5f - 0.32f, 1e-4f);
    EXPECT_NEAR(p.position[0], 200.7f, 1e-4f);
    // The bottom layer is water for particles: they fall through it.
    solid(300, 0, 300);
    Particle& q = place(300.5f, 0.5f, 300.5f, 0.0f, 0.0f, 0.0f);
    particle_update_at(1.0f, 0.1f);
    EXPECT_LT(q.velocity[1], 0.0f);
}

TEST_F(ParticleTest, CasingsTakeTheWeaponAndTheEjection) {
    const float pos[3] = {5, 6, 7}, dir[3] = {1, 0, 0}, orientation[3] = {0, 0, 1};
    particle_spawn_casing(WEAPON_SMG, pos, dir, orientation);
    const Particle& c = particles[0];
    ASSERT_TRUE(c.used);
    EXPECT_EQ(c.type, WEAPON_SMG);
    EXPECT_FLOAT_EQ(c.velocity[0], 3.5f);
    EXPECT_FLOAT_EQ(c.position[1], 6.0f);
    EXPECT_FLOAT_EQ(c.size, 0.1f);
    EXPECT_FLOAT_EQ(c.orientation[2], 1.0f);
    // A weapon byte from the wire beyond the table draws as the rifle's.
    particle_spawn_casing(200, pos, dir, orientation);
    EXPECT_EQ(particles[1].type, 0);
}

TEST_F(ParticleTest, OneBatchShowsEveryCubeInItsColour) {
    if (!test_gl_window(64, 64))
        GTEST_SKIP() << "no display";
    // Looking down -z on x, y 8..16: two cubes of edge 1 at (10, 10) and (14, 14).
    test_view_down_z(8.0f, 16.0f, 8.0f, 16.0f);
    particle_spawn(0x00FF0000u, 10.0f, 10.0f, 10.0f, 0.0f, 1.0f, 1, 1.0f, 1.0f);  // blue
    particle_spawn(0x0000FF00u, 14.0f, 14.0f, 10.0f, 0.0f, 1.0f, 1, 1.0f, 1.0f);  // green
    particle_draw_all();
    std::vector<unsigned char> pixels = test_read_pixels(64, 64);
    test_save_png("particles_batch.png", pixels, 64, 64);
    auto at = [&](float x, float y) {  // pixel of world (x, y); rows are top-down
        int px = static_cast<int>((x - 8.0f) * 8), py = 63 - static_cast<int>((y - 8.0f) * 8);
        return &pixels[4 * (py * 64 + px)];
    };
    const unsigned char* blue = at(10.0f, 10.0f);
    const unsigned char* green = at(14.0f, 14.0f);
    const unsigned char* empty = at(12.0f, 12.0f);
    EXPECT_EQ(blue[0], 0);
    EXPECT_EQ(blue[2], 255);
    EXPECT_EQ(green[1], 255);
    EXPECT_EQ(green[0], 0);
    EXPECT_EQ(empty[0], 255);
    EXPECT_EQ(empty[1], 255);
    glEnable(GL_DEPTH_TEST);
}

}  // namespace
