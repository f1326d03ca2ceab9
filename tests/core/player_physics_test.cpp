#include "player_physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "map.h"

namespace {

const uint32_t STONE = 0x00808080u;
// Top solid layer of the test ground (render y).
const int FLOOR = 20;
const float DT = 1.0f / 60.0f;
// A pool over x, z 300..339: only the water layer (y 0) is solid there.
const int POOL_LO = 300, POOL_HI = 340;
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

void set_cell(int x, int y, int z, uint32_t color) {
    map_colors[map_index(x, y, z)] = color;
}

struct PlayerPhysicsTest : ::testing::Test {
    PlayerBody p;
    float now = 100.0f;
    int events = 0, wading_events = 0;
    int footsteps = 0, leg_flips = 0;
    float landing_speed = 0.0f;

    static void SetUpTestSuite() { map_init(); }

    void SetUp() override {
        memset(map_colors, 0xFF, sizeof(uint32_t) * map_size_x * map_size_y * map_size_z);
        for (int y = 0; y <= FLOOR; y++)
            for (int z = 0; z < map_size_z; z++)
                for (int x = 0; x < map_size_x; x++)
                    set_cell(x, y, z, STONE);
        for (int y = 1; y <= FLOOR; y++)
            for (int z = POOL_LO; z < POOL_HI; z++)
                for (int x = POOL_LO; x < POOL_HI; x++)
                    set_cell(x, y, z, MAP_AIR);
        memset(&p, 0, sizeof p);
        p.alive = 1;
        p.team = TEAM_1;
        p.held_tool = TOOL_GUN;
        look(1.0f, 0.0f, 0.0f);
    }

    void look(float x, float y, float z) {
        p.orientation[0] = x;
        p.orientation[1] = y;
        p.orientation[2] = z;
    }

    // Places the player above (x, z) and lets it come to rest on the ground.
    void spawn(float x, float z, float y = FLOOR + 4.0f) {
        p.pos[0] = p.draw_pos[0] = x;
        p.pos[1] = p.draw_pos[1] = y;
        p.pos[2] = p.draw_pos[2] = z;
        run(2.0f);
        ASSERT_EQ(p.airborne, 0);
        reset_counts();
    }

    void reset_counts() {
        events = wading_events = footsteps = leg_flips = 0;
        landing_speed = 0.0f;
    }

    void step(float dt) {
        uint8_t phase = p.leg_phase;
        now += dt;
        PlayerPhysicsEvents e;
        player_physics_step(&p, dt, now, &e);
        events |= e.events;
        wading_events |= e.wading;
        footsteps += (e.events & PLAYER_EVENT_FOOTSTEP) != 0;
        leg_flips += p.leg_phase != phase;
        landing_speed = fmaxf(landing_speed, e.landing_speed);
    }

    void run(float seconds, float dt = DT) {
        int frames = static_cast<int>(lroundf(seconds / dt));
        for (int i = 0; i < frames; i++)
            step(dt);
    }

    float horizontal_distance(const float a[3], const float b[3]) {
        return hypotf(a[0] - b[0], a[2] - b[2]);
    }
};

// The resting height over flat ground: the position is 1.25 above the top face of the ground
// (2.1 below the drawn body base of 0.85 above the position).
TEST_F(PlayerPhysicsTest, RestsOnGroundAtItsStanceHeight) {
    spawn(100.5f, 100.5f);
    EXPECT_NEAR(p.pos[1], FLOOR + 1 + 1.25f, 0.02f);
    EXPECT_EQ(p.wading, 0);
    EXPECT_FLOAT_EQ(p.velocity[1], 0.0f);
    // Standing still keeps the position exactly.
    float y = p.pos[1];
    run(1.0f);
    EXPECT_EQ(p.pos[1], y);
    EXPECT_EQ(events, 0);
}

struct SpeedCase {
    const char* name;
    uint8_t keys;
    uint8_t buttons;
    bool pool;
    float blocks_per_second;
};

// Steady ground speeds: acceleration over friction, a / (k dt) blocks per 1/32 s.
TEST_F(PlayerPhysicsTest, StanceSpeedsOnTheGround) {
    const SpeedCase cases[] = {
        {"walk", INPUT_FORWARD, 0, false, 8.0f},
        {"backward", INPUT_BACKWARD, 0, false, 8.0f},
        {"strafe", INPUT_LEFT, 0, false, 8.0f},
        {"diagonal", INPUT_FORWARD | INPUT_RIGHT, 0, false, 8.0f},
        {"forward and backward is forward", INPUT_FORWARD | INPUT_BACKWARD, 0, false, 8.0f},
        {"sprint", INPUT_FORWARD | INPUT_SPRINT, 0, false, 10.4f},
        {"sneak", INPUT_FORWARD | INPUT_SNEAK, 0, false, 4.0f},
        {"aim", INPUT_FORWARD, BUTTON_SECONDARY, false, 4.0f},
        {"crouch", INPUT_FORWARD | INPUT_CROUCH, 0, false, 2.4f},
        {"wade", INPUT_FORWARD, 0, true, 16.0f / 3.0f},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.pool)
            spawn(305.5f, 320.5f);
        else
            spawn(100.5f, 100.5f);
        p.input_keys = c.keys;
        p.input_buttons = c.buttons;
        float ground = p.pos[1];
        run(2.0f);
        float start[3] = {p.pos[0], p.pos[1], p.pos[2]};
        run(0.5f);
        EXPECT_NEAR(horizontal_distance(start, p.pos) / 0.5f, c.blocks_per_second, 0.05f);
        EXPECT_EQ(p.airborne, 0);
        EXPECT_EQ(p.wading, c.pool ? 1 : 0);
        if (!(c.keys & INPUT_CROUCH)) {
            EXPECT_EQ(p.pos[1], ground);
        }
    }
}

TEST_F(PlayerPhysicsTest, DirectionOfWalking) {
    spawn(100.5f, 100.5f);
    p.input_keys = INPUT_FORWARD;
    run(0.5f);
    EXPECT_GT(p.pos[0], 102.0f);
    EXPECT_NEAR(p.pos[2], 100.5f, 1e-4f);
    // Looking along +x, left is -z in render coordinates.
    SetUp();
    spawn(100.5f, 100.5f);
    p.input_keys = INPUT_LEFT;
    run(0.5f);
    EXPECT_LT(p.pos[2], 99.0f);
    EXPECT_NEAR(p.pos[0], 100.5f, 1e-4f);
}

TEST_F(PlayerPhysicsTest, AirSpeedIsATenthOfTheGroundPush) {
    p.pos[0] = 100.5f;
    p.pos[1] = 600.0f;  // far above the map, where nothing is solid
    p.pos[2] = 100.5f;
    p.airborne = 1;
    p.input_keys = INPUT_FORWARD;
    run(6.0f);
    float start[3] = {p.pos[0], p.pos[1], p.pos[2]};
    run(0.5f);
    EXPECT_EQ(p.airborne, 1);
    EXPECT_NEAR(horizontal_distance(start, p.pos) / 0.5f, 3.2f, 0.1f);
    // Falling approaches 32 blocks per second.
    EXPECT_NEAR((start[1] - p.pos[1]) / 0.5f, 32.0f, 0.5f);
}

TEST_F(PlayerPhysicsTest, JumpApexTimeAndLanding) {
    spawn(100.5f, 100.5f);
    float ground = p.pos[1], apex = ground;
    float apex_time = 0.0f, start = now, landed = 0.0f;
    p.jump_request = 1;
    for (int i = 0; i < 120 && !landed; i++) {
        step(DT);
        if (p.pos[1] > apex) {
            apex = p.pos[1];
            apex_time = now - start;
        }
        if (i > 0 && !p.airborne)
            landed = now - start;
    }
    EXPECT_EQ(p.jump_request, 0);
    EXPECT_NEAR(apex - ground, 1.68f, 0.1f);
    EXPECT_NEAR(apex_time, 0.31f, 0.03f);
    EXPECT_NEAR(landed, 0.66f, 0.04f);
    // A landing stops the fall where the step would enter the ground; the rest settles.
    EXPECT_NEAR(p.pos[1], ground, 0.1f);
    run(1.0f);
    EXPECT_NEAR(p.pos[1], ground, 0.01f);
    // A level jump lands at about 0.29: heard, not hurting.
    EXPECT_TRUE(events & PLAYER_EVENT_JUMP);
    EXPECT_TRUE(events & PLAYER_EVENT_LAND);
    EXPECT_FALSE(events & PLAYER_EVENT_FALL_HURT);
    EXPECT_GT(landing_speed, PLAYER_LAND_SPEED);
}

// A jump starts only from the ground: a request in mid-air (the key held through the jump, or
// pressed again at its top) is dropped and adds no upward speed, nor waits for the landing.
TEST_F(PlayerPhysicsTest, JumpsOnlyFromTheGround) {
    spawn(100.5f, 100.5f);
    float ground = p.pos[1];
    p.input_keys = INPUT_JUMP;
    p.jump_request = 1;
    step(DT);
    ASSERT_EQ(p.airborne, 1);
    EXPECT_GT(p.velocity[1], 0.3f);  // render y up: the jump's speed
    EXPECT_TRUE(events & PLAYER_EVENT_JUMP);
    float apex = ground;
    for (int i = 0; i < 80 && p.airborne; i++) {
        reset_counts();
        float rising = p.velocity[1];
        p.jump_request = 1;  // the key held: the request comes again every frame
        step(DT);
        // Slower up each frame; the landing stops the fall at 0.
        EXPECT_LT(p.velocity[1], fmaxf(rising, 0.0f) + 1e-6f) << "frame " << i;
        EXPECT_FALSE(events & PLAYER_EVENT_JUMP) << "frame " << i;
        EXPECT_EQ(p.jump_request, 0);
        apex = fmaxf(apex, p.pos[1]);
    }
    EXPECT_EQ(p.airborne, 0) << "the held key kept the body in the air";
    EXPECT_NEAR(apex - ground, 1.68f, 0.1f);  // no higher than one jump
    // Landed, the next request jumps again.
    run(0.3f);
    p.jump_request = 1;
    reset_counts();
    step(DT);
    EXPECT_TRUE(events & PLAYER_EVENT_JUMP);
    EXPECT_GT(p.velocity[1], 0.3f);
}

struct FallCase {
    float height;
    bool land;
    bool hurt;
};

// A fall lands at v = 1 - exp(-t): heard from about 1.1 blocks, hurting from about 9.2.
TEST_F(PlayerPhysicsTest, LandingAndFallHurtThresholds) {
    const FallCase cases[] = {
        {0.6f, false, false}, {1.6f, true, false}, {8.0f, true, false}, {11.0f, true, true}, {30.0f, true, true},
    };
    for (const FallCase& c : cases) {
        SCOPED_TRACE(c.height);
        SetUp();
        spawn(100.5f, 100.5f);
        float ground = p.pos[1];
        p.pos[1] += c.height;
        p.airborne = 1;
        p.input_keys = INPUT_FORWARD;
        float vx_before = 0.0f;
        for (int i = 0; i < 600 && p.airborne; i++) {
            vx_before = p.velocity[0];
            step(DT);
        }
        EXPECT_NEAR(p.pos[1], ground, 0.5f);
        EXPECT_EQ(p.airborne, 0);
        EXPECT_EQ(bool(events & PLAYER_EVENT_LAND), c.land);
        EXPECT_EQ(bool(events & PLAYER_EVENT_FALL_HURT), c.hurt);
        if (c.land) {
            EXPECT_LT(p.velocity[0], vx_before * 0.6f);  // a landing halves the horizontal speed
        }
        if (c.hurt)
            EXPECT_GT(landing_speed, PLAYER_FALL_HURT_SPEED);
        else
            EXPECT_LE(landing_speed, PLAYER_FALL_HURT_SPEED);
    }
}

struct StepCase {
    const char* name;
    uint8_t keys;
    float look_y;
    int wall_height;
    bool climbs;
};

// A one-block step ahead at x 110: climbed by a standing walker looking level, never by a
// crouching or sprinting one or one looking steeply down; two blocks stop everyone.
TEST_F(PlayerPhysicsTest, OneBlockStepsAreClimbedTwoBlocksStop) {
    const StepCase cases[] = {
        {"walk", INPUT_FORWARD, 0.0f, 1, true},
        {"walk looking a little down", INPUT_FORWARD, -0.4f, 1, true},
        {"crouch", INPUT_FORWARD | INPUT_CROUCH, 0.0f, 1, false},
        {"sprint", INPUT_FORWARD | INPUT_SPRINT, 0.0f, 1, false},
        {"looking steeply down", INPUT_FORWARD, -0.6f, 1, false},
        {"two blocks", INPUT_FORWARD, 0.0f, 2, false},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (int z = 0; z < map_size_z; z++)
            for (int x = 110; x < 130; x++)
                for (int h = 1; h <= c.wall_height; h++)
                    set_cell(x, FLOOR + h, z, STONE);
        float len = sqrtf(1.0f + c.look_y * c.look_y);
        look(1.0f / len, c.look_y / len, 0.0f);
        spawn(106.5f, 100.5f);
        if (c.keys & INPUT_CROUCH) {
            p.pos[1] -= 0.9f;  // the crouch drop of the client
            p.input_keys = INPUT_CROUCH;
            run(0.5f);
        }
        float ground = p.pos[1];
        p.input_keys = c.keys;
        bool lagged = false;
        for (int i = 0; i < 180; i++) {
            step(DT);
            if (events & PLAYER_EVENT_CLIMB && !lagged) {
                // At the step-up the drawn player is still one block lower.
                EXPECT_NEAR(p.pos[1] - p.draw_pos[1], 1.0f, 0.01f);
                lagged = true;
            }
        }
        if (c.climbs) {
            EXPECT_TRUE(lagged);
            EXPECT_NEAR(p.pos[1], ground + 1.0f, 0.02f);
            EXPECT_GT(p.pos[0], 111.0f);
            EXPECT_EQ(p.draw_pos[1], p.pos[1]);  // the smoothing is over after 0.25 s
        } else {
            EXPECT_FALSE(events & PLAYER_EVENT_CLIMB);
            EXPECT_EQ(p.pos[1], ground);
            EXPECT_LT(p.pos[0], 110.0f - 0.45f + 1e-3f);
            EXPECT_GT(p.pos[0], 109.0f);
        }
    }
}

TEST_F(PlayerPhysicsTest, CeilingKeepsACrouchingPlayerDown) {
    spawn(100.0f, 100.0f);  // on the corner of four columns
    p.pos[1] -= 0.9f;
    p.input_keys = INPUT_CROUCH;
    run(0.5f);
    float crouched = p.pos[1];
    // Crouched, the player fills the two cells above the ground; a ceiling in the third
    // leaves no room to stand.
    for (int z = 98; z < 103; z++)
        for (int x = 98; x < 103; x++)
            set_cell(x, FLOOR + 3, z, STONE);
    EXPECT_EQ(player_physics_uncrouch(&p), PLAYER_UNCROUCH_FAILED);
    EXPECT_EQ(p.pos[1], crouched);
    set_cell(100, FLOOR + 3, 100, MAP_AIR);
    set_cell(101, FLOOR + 3, 100, MAP_AIR);
    EXPECT_EQ(player_physics_uncrouch(&p), PLAYER_UNCROUCH_FAILED);  // every corner counts

    for (int z = 98; z < 103; z++)
        for (int x = 98; x < 103; x++)
            set_cell(x, FLOOR + 3, z, MAP_AIR);
    EXPECT_EQ(player_physics_uncrouch(&p), PLAYER_UNCROUCH_RAISED);
    EXPECT_NEAR(p.pos[1], crouched + 0.9f, 1e-5f);
    EXPECT_NEAR(p.draw_pos[1], p.pos[1], 1e-5f);

    // In the air the legs extend downwards instead.
    p.pos[1] += 5.0f;
    p.airborne = 1;
    float y = p.pos[1];
    EXPECT_EQ(player_physics_uncrouch(&p), PLAYER_UNCROUCH_IN_PLACE);
    EXPECT_EQ(p.pos[1], y);
}

TEST_F(PlayerPhysicsTest, WaterLayerAndMapTop) {
    // Physics z 63..64 (the water layer) collides like render y 1; z >= 64 is solid.
    set_cell(5, 1, 5, STONE);
    set_cell(6, 1, 5, MAP_AIR);
    set_cell(6, 0, 5, STONE);
    EXPECT_EQ(player_clip_solid(5.5f, 5.5f, 63.5f), 1);
    EXPECT_EQ(player_clip_solid(6.5f, 5.5f, 63.5f), 0);
    EXPECT_EQ(player_clip_solid(6.5f, 5.5f, 62.5f), 0);
    EXPECT_EQ(player_clip_solid(6.5f, 5.5f, 64.0f), 1);
    // The ground itself: render y 20 is physics 43..44.
    EXPECT_EQ(player_clip_solid(5.5f, 5.5f, 43.5f), 1);
    EXPECT_EQ(player_clip_solid(5.5f, 5.5f, 42.5f), 0);
    // Above the map top nothing is solid, even over a column that reaches it.
    set_cell(7, 63, 7, STONE);
    EXPECT_EQ(player_clip_solid(7.5f, 7.5f, 0.5f), 1);
    EXPECT_EQ(player_clip_solid(7.5f, 7.5f, -0.5f), 0);
    EXPECT_EQ(player_clip_solid(7.5f, 7.5f, -1e30f), 0);
}

TEST_F(PlayerPhysicsTest, NonFiniteAndHugeCoordinatesAreSolid) {
    const float bad[] = {NaN, INF, -INF, 1e30f, -1e30f, -0.001f, 512.0f, 1e9f};
    for (float v : bad) {
        SCOPED_TRACE(v);
        EXPECT_EQ(player_clip_solid(v, 100.5f, 30.0f), 1);
        EXPECT_EQ(player_clip_solid(100.5f, v, 30.0f), 1);
    }
    for (float v : {NaN, INF, -INF, 1e30f, 64.0f})
        EXPECT_EQ(player_clip_solid(100.5f, 100.5f, v), 1) << v;
    const float lo[3] = {NaN, 1.0f, 1.0f}, hi[3] = {2.0f, 2.0f, 2.0f};
    EXPECT_TRUE(player_physics_box_hits_map(lo, hi, 0));
    const float far_lo[3] = {1e30f, 40.0f, 1e30f}, far_hi[3] = {1e30f, 41.0f, 1e30f};
    EXPECT_FALSE(player_physics_box_hits_map(far_lo, far_hi, 0));
}

TEST_F(PlayerPhysicsTest, MapEdgesStopThePlayer) {
    look(-1.0f, 0.0f, 0.0f);
    spawn(2.0f, 100.5f);
    p.input_keys = INPUT_FORWARD;
    run(2.0f);
    EXPECT_GE(p.pos[0], 0.45f);
    EXPECT_LT(p.pos[0], 0.6f);
    SetUp();
    look(0.0f, 0.0f, 1.0f);
    spawn(100.5f, 509.0f);
    p.input_keys = INPUT_FORWARD;
    run(2.0f);
    EXPECT_LT(p.pos[2], 512.0f - 0.45f);
    EXPECT_GT(p.pos[2], 511.3f);
    EXPECT_EQ(p.airborne, 0);
}

TEST_F(PlayerPhysicsTest, VerticalAndBrokenInputsStayFinite) {
    const float looks[][3] = {{0, 1, 0}, {0, -1, 0}, {0, 0, 0}, {NaN, 0, 0}, {INF, -INF, NaN}, {1e30f, 0, 1e30f}};
    for (const auto& o : looks) {
        SCOPED_TRACE(testing::Message() << o[0] << " " << o[1] << " " << o[2]);
        SetUp();
        spawn(100.5f, 100.5f);
        look(o[0], o[1], o[2]);
        p.input_keys = INPUT_FORWARD | INPUT_LEFT;
        p.jump_request = 1;
        run(1.0f);
        for (int i = 0; i < 3; i++) {
            EXPECT_TRUE(std::isfinite(p.pos[i]));
            EXPECT_TRUE(std::isfinite(p.velocity[i]));
            EXPECT_TRUE(std::isfinite(p.draw_pos[i]));
        }
        EXPECT_GE(p.pos[1], FLOOR + 2.0f);
    }
    // A position that is not a number is all solid: the player stops, nothing is undefined.
    SetUp();
    p.pos[0] = NaN;
    p.pos[1] = INF;
    p.input_keys = INPUT_FORWARD;
    run(0.5f);
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(std::isfinite(p.velocity[i]));
    // Broken frame times do nothing.
    SetUp();
    spawn(100.5f, 100.5f);
    PlayerBody before = p;
    for (float dt : {NaN, -1.0f, 0.0f, -INF})
        player_physics_step(&p, dt, now, nullptr);
    EXPECT_EQ(memcmp(&before, &p, sizeof p), 0);
}

// A stall is stepped in pieces of at most 1/30 s: a second-long frame neither walks through
// a one-block wall nor falls through a one-layer floor, and ends where 1/30 s frames end.
TEST_F(PlayerPhysicsTest, LongFramesRunInSubSteps) {
    for (int z = 0; z < map_size_z; z++)
        for (int h = 1; h <= 3; h++)
            set_cell(112, FLOOR + h, z, STONE);
    spawn(106.5f, 100.5f);
    p.input_keys = INPUT_FORWARD;
    PlayerBody twin = p;
    step(1.5f);
    EXPECT_LT(p.pos[0], 112.0f - 0.45f + 1e-3f);
    EXPECT_GT(p.pos[0], 111.0f);
    std::swap(p, twin);
    now -= 1.5f;
    run(1.5f, 1.0f / 30.0f);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(p.pos[i], twin.pos[i], 1e-3f);

    SetUp();
    for (int z = 90; z < 110; z++)
        for (int x = 90; x < 110; x++)
            set_cell(x, 50, z, STONE);
    p.pos[0] = p.pos[2] = 100.5f;
    p.pos[1] = 62.0f;
    step(1.0f);
    EXPECT_TRUE(events & PLAYER_EVENT_LAND);
    run(1.0f);
    EXPECT_EQ(p.airborne, 0);
    EXPECT_NEAR(p.pos[1], 51 + 1.25f, 0.02f);
}

TEST_F(PlayerPhysicsTest, FootstepsAndLegClock) {
    struct {
        uint8_t keys;
        bool pool;
        int min_steps, max_steps;
    } cases[] = {
        {INPUT_FORWARD, false, 3, 4},
        {INPUT_FORWARD | INPUT_SPRINT, false, 4, 6},
        {INPUT_FORWARD, true, 3, 4},
        {0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.keys) << " pool " << c.pool);
        SetUp();
        spawn(c.pool ? 305.5f : 100.5f, c.pool ? 320.5f : 100.5f);
        p.input_keys = c.keys;
        run(2.0f);
        EXPECT_GE(footsteps, c.min_steps);
        EXPECT_LE(footsteps, c.max_steps);
        // The legs swing with the same period, and freeze without movement keys.
        EXPECT_GE(leg_flips, c.min_steps);
        EXPECT_LE(leg_flips, c.max_steps + 1);
        EXPECT_EQ(bool(wading_events & PLAYER_EVENT_FOOTSTEP), c.pool && c.keys);
    }
}

TEST_F(PlayerPhysicsTest, DeadBodiesFallBounceAndSlide) {
    p.alive = 0;
    p.pos[0] = p.pos[2] = 100.5f;
    p.pos[1] = FLOOR + 4.0f;
    p.velocity[0] = 0.2f;
    float last_vy = 0.0f;
    int bounces = 0;
    for (int i = 0; i < 240; i++) {
        last_vy = p.velocity[1];
        step(DT);
        if (last_vy < 0.0f && p.velocity[1] > 0.0f) {
            bounces++;
            EXPECT_NEAR(p.velocity[1], -0.36f * (last_vy - DT), 1e-5f);
        }
    }
    EXPECT_GE(bounces, 1);
    EXPECT_GT(p.pos[1], FLOOR + 1.0f);
    EXPECT_LT(p.pos[1], FLOOR + 1.2f);
    EXPECT_LT(fabsf(p.velocity[0]), 0.2f * 0.36f);
    EXPECT_GT(p.pos[0], 101.0f);  // it slid on before the bounces ate its speed
}

TEST_F(PlayerPhysicsTest, SpectatorsAreNeverMoved) {
    p.team = TEAM_SPECTATOR;
    p.pos[0] = p.pos[2] = 100.5f;
    p.pos[1] = 40.0f;
    p.input_keys = INPUT_FORWARD;
    p.jump_request = 1;
    run(1.0f);
    EXPECT_EQ(p.pos[1], 40.0f);
    EXPECT_EQ(p.pos[0], 100.5f);
    EXPECT_EQ(events, 0);
}

}  // namespace
