#include "camera.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "config.h"
#include "local.h"
#include "map.h"
#include "matrix.h"
#include "player.h"
#include "window.h"

namespace {

const float HALF_PI = 1.5707964f;
const uint32_t STONE = 0x00808080u;

// Body-part bits the test hook reports per player, and the players it was asked about.
int hook_bits[PLAYERS_MAX];
std::vector<int> hook_calls;

int test_player_hit(int player_id, const Ray*) {
    hook_calls.push_back(player_id);
    return hook_bits[player_id];
}

struct CameraTest : ::testing::Test {
    std::vector<std::array<int, 3>> placed;

    static void SetUpTestSuite() {
        map_init();
        // Whatever an earlier test left in the shared store: start from an empty world.
        memset(map_colors, 0xFF, sizeof(uint32_t) * map_size_x * map_size_y * map_size_z);
    }

    void SetUp() override {
        memset(player_table, 0, sizeof player_table);
        local_player_id = 0;
        memset(hook_bits, 0, sizeof hook_bits);
        hook_calls.clear();
        camera_player_hit_hook = nullptr;
        memset(window_key_state, 0, sizeof window_key_state);
        camera_mode = CAMERA_FREE;
        camera_base_fov = 70.0f;
        camera_free_speed = 32.0f;
        for (int i = 0; i < 3; i++) {
            camera_free_box[i] = 0.8f;
            camera_free_velocity[i] = 0.0f;
            camera_listener_velocity[i] = 0.0f;
        }
        camera_follow_id = 0;
        camera_follow_distance = 0.0f;
        look_along_x();
        matrix_stack_top = 0;
        matrix_use(view_matrix);
        matrix_set_identity();
    }

    void TearDown() override {
        for (const auto& c : placed)
            map_set(c[0], c[1], c[2], MAP_AIR);
        camera_player_hit_hook = nullptr;
        memset(window_key_state, 0, sizeof window_key_state);
        memset(player_table, 0, sizeof player_table);
    }

    void solid(int x, int y, int z) {
        map_set(x, y, z, STONE);
        placed.push_back({x, y, z});
    }

    static void look_along_x() {
        camera_pitch = HALF_PI;
        camera_yaw = HALF_PI;
    }

    static PlayerRecord* spawn(int id, float x, float y, float z, uint8_t team = TEAM_1) {
        PlayerRecord* p = &player_table[id];
        p->connected = 1;
        p->alive = 1;
        p->team = team;
        p->pos[0] = p->draw_pos[0] = x;
        p->pos[1] = p->draw_pos[1] = y;
        p->pos[2] = p->draw_pos[2] = z;
        return p;
    }

    static void set_camera(float x, float y, float z) {
        camera_pos[0] = x;
        camera_pos[1] = y;
        camera_pos[2] = z;
    }

    // Runs one camera frame: the move, then its view on a fresh view matrix.
    static void frame(float dt) {
        camera_update(dt);
        matrix_use(view_matrix);
        matrix_set_identity();
        camera_apply_view();
    }

    // The point in view coordinates.
    static std::array<float, 3> to_view(float x, float y, float z) {
        matrix_use(view_matrix);
        float v[4] = {x, y, z, 1.0f};
        matrix_project_point(v);
        return {v[0], v[1], v[2]};
    }
};

void expect_cell(const CameraCell* cell, std::array<int, 3> at, std::array<int, 3> prev) {
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ((std::array<int, 3>{cell->x, cell->y, cell->z}), at);
    EXPECT_EQ((std::array<int, 3>{cell->prev_x, cell->prev_y, cell->prev_z}), prev);
}

void expect_vec(const float* v, float x, float y, float z, float tolerance = 1e-4f) {
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

void expect_vec(std::array<float, 3> v, float x, float y, float z, float tolerance = 1e-4f) {
    expect_vec(v.data(), x, y, z, tolerance);
}

// ---- boxes ----

TEST_F(CameraTest, BoxAgainstMapCountsTouchingAndHonoursTheLowestLayer) {
    solid(10, 10, 10);
    struct Case {
        Aabb box;
        int lowest_y;
        bool hits;
        const char* what;
    };
    const Case cases[] = {
        {{{10.2f, 10.2f, 10.2f}, {10.8f, 10.8f, 10.8f}}, 0, true, "inside the block"},
        {{{11.0f, 10.2f, 10.2f}, {12.0f, 10.8f, 10.8f}}, 0, true, "touching the +x face"},
        {{{11.01f, 10.2f, 10.2f}, {12.0f, 10.8f, 10.8f}}, 0, false, "just clear of the +x face"},
        {{{9.0f, 10.2f, 10.2f}, {10.0f, 10.8f, 10.8f}}, 0, true, "touching the -x face"},
        {{{9.0f, 10.2f, 10.2f}, {9.99f, 10.8f, 10.8f}}, 0, false, "just clear of the -x face"},
        {{{10.2f, 10.2f, 8.0f}, {10.8f, 10.8f, 10.0f}}, 0, true, "touching the -z face"},
        {{{11.0f, 11.0f, 11.0f}, {12.0f, 12.0f, 12.0f}}, 0, true, "touching the top corner"},
        {{{10.2f, 11.0f, 10.2f}, {10.8f, 12.0f, 10.8f}}, 0, true, "resting on the top"},
        {{{10.2f, 11.0f, 10.2f}, {10.8f, 12.0f, 10.8f}}, 10, true, "lowest layer is the block's"},
        {{{10.2f, 11.0f, 10.2f}, {10.8f, 12.0f, 10.8f}}, 11, false, "lowest layer above the block"},
        {{{10.2f, 11.01f, 10.2f}, {10.8f, 12.0f, 10.8f}}, 0, false, "hovering above"},
        {{{-5.0f, 10.0f, 10.0f}, {-4.0f, 11.0f, 11.0f}}, 0, false, "outside the map"},
        {{{-1e30f, -1e30f, -1e30f}, {-1e29f, -1e29f, -1e29f}}, 0, false, "far outside the map"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(aabb_hits_map(&c.box, c.lowest_y), c.hits) << c.what;
}

TEST_F(CameraTest, PartBitsConvertByPriorityHeadTorsoLegsArms) {
    const int cases[][2] = {
        {0, -1},
        {HIT_BIT_ARMS, PART_ARMS},
        {HIT_BIT_LEGS | HIT_BIT_ARMS, PART_LEGS},
        {HIT_BIT_TORSO | HIT_BIT_LEGS | HIT_BIT_ARMS, PART_TORSO},
        {HIT_BIT_HEAD | HIT_BIT_TORSO | HIT_BIT_LEGS | HIT_BIT_ARMS, PART_HEAD},
        {HIT_BIT_HEAD | HIT_BIT_ARMS, PART_HEAD},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hit_part_from_bits(c[0]), c[1]) << "bits " << c[0];
}

// ---- grid walk ----

TEST_F(CameraTest, WalkStartingOutsideTheMapSidewaysOrBelowFindsNothing) {
    struct Case {
        float outside[3], inside[3], dir[3];
        std::array<int, 3> block;
        const char* what;
    };
    const Case cases[] = {
        {{-0.5f, 20.5f, 100.5f}, {0.5f, 20.5f, 100.5f}, {1, 0, 0}, {3, 20, 100}, "x below 0"},
        {{512.5f, 20.5f, 100.5f}, {511.5f, 20.5f, 100.5f}, {-1, 0, 0}, {508, 20, 100}, "x beyond 511"},
        {{100.5f, 20.5f, -0.5f}, {100.5f, 20.5f, 0.5f}, {0, 0, 1}, {100, 20, 3}, "z below 0"},
        {{100.5f, 20.5f, 512.5f}, {100.5f, 20.5f, 511.5f}, {0, 0, -1}, {100, 20, 508}, "z beyond 511"},
        {{100.5f, -0.5f, 100.5f}, {100.5f, 0.5f, 100.5f}, {0, 1, 0}, {100, 3, 100}, "y below 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        solid(c.block[0], c.block[1], c.block[2]);
        EXPECT_EQ(camera_voxel_walk(VOXEL_WALK_SOLID, c.outside[0], c.outside[1], c.outside[2], c.dir[0],
                                    c.dir[1], c.dir[2]),
                  nullptr);
        const CameraCell* from_inside = camera_voxel_walk(VOXEL_WALK_SOLID, c.inside[0], c.inside[1],
                                                          c.inside[2], c.dir[0], c.dir[1], c.dir[2]);
        ASSERT_NE(from_inside, nullptr);
        EXPECT_EQ((std::array<int, 3>{from_inside->x, from_inside->y, from_inside->z}), c.block);
    }
}

TEST_F(CameraTest, WalkFromAboveTheMapComesDownIntoIt) {
    solid(10, 40, 10);
    expect_cell(camera_voxel_walk(VOXEL_WALK_SOLID, 10.5f, 70.5f, 10.5f, 0, -1, 0), {10, 40, 10},
                {10, 41, 10});
    expect_cell(camera_voxel_walk(VOXEL_WALK_PLACE, 10.5f, 70.5f, 10.5f, 0, -1, 0), {10, 41, 10},
                {10, 41, 10});
}

TEST_F(CameraTest, WalkBreaksBoundaryTiesTowardsYThenZ) {
    const float d = 0.70710677f;
    solid(21, 30, 20);  // x neighbour
    solid(20, 31, 20);  // y neighbour
    solid(20, 30, 21);  // z neighbour
    // Exact diagonals: equal boundary terms.
    expect_cell(camera_voxel_walk(VOXEL_WALK_SOLID, 20.5f, 30.5f, 20.5f, d, d, 0), {20, 31, 20},
                {20, 30, 20});
    expect_cell(camera_voxel_walk(VOXEL_WALK_SOLID, 20.5f, 30.5f, 20.5f, 0, d, d), {20, 30, 21},
                {20, 30, 20});
    expect_cell(camera_voxel_walk(VOXEL_WALK_SOLID, 20.5f, 30.5f, 20.5f, d, 0, d), {20, 30, 21},
                {20, 30, 20});
    // Off the diagonal the nearer boundary is crossed first.
    expect_cell(camera_voxel_walk(VOXEL_WALK_SOLID, 20.9f, 30.5f, 20.5f, d, d, 0), {21, 30, 20},
                {20, 30, 20});
    expect_cell(camera_voxel_walk(VOXEL_WALK_SOLID, 20.5f, 30.9f, 20.5f, 0, d, d), {20, 31, 20},
                {20, 30, 20});
}

TEST_F(CameraTest, PlaceModeReturnsTheFreeCellAndSolidModeTheBlock) {
    solid(35, 20, 30);
    expect_cell(camera_voxel_walk(VOXEL_WALK_PLACE, 30.5f, 20.5f, 30.5f, 1, 0, 0), {34, 20, 30},
                {34, 20, 30});
    expect_cell(camera_voxel_walk(VOXEL_WALK_SOLID, 30.5f, 20.5f, 30.5f, 1, 0, 0), {35, 20, 30},
                {34, 20, 30});

    // From inside a block: solid mode finds that block, place mode the free cell in front of the next.
    solid(30, 20, 30);
    expect_cell(camera_voxel_walk(VOXEL_WALK_SOLID, 30.5f, 20.5f, 30.5f, 1, 0, 0), {30, 20, 30},
                {30, 20, 30});
    expect_cell(camera_voxel_walk(VOXEL_WALK_PLACE, 30.5f, 20.5f, 30.5f, 1, 0, 0), {34, 20, 30},
                {34, 20, 30});
}

TEST_F(CameraTest, WalkEndsAfter128BlocksAndRejectsNonFiniteInput) {
    solid(150, 20, 40);
    EXPECT_EQ(camera_voxel_walk(VOXEL_WALK_SOLID, 20.5f, 20.5f, 40.5f, 1, 0, 0), nullptr);
    expect_cell(camera_voxel_walk(VOXEL_WALK_SOLID, 22.6f, 20.5f, 40.5f, 1, 0, 0), {150, 20, 40},
                {149, 20, 40});
    EXPECT_EQ(camera_voxel_walk(VOXEL_WALK_SOLID, NAN, 20.5f, 40.5f, 1, 0, 0), nullptr);
    EXPECT_EQ(camera_voxel_walk(VOXEL_WALK_SOLID, 100.5f, 20.5f, 40.5f, INFINITY, 0, 0), nullptr);
}

TEST_F(CameraTest, BlockInViewWalksFromTheCameraAlongItsDirection) {
    solid(60, 20, 40);
    set_camera(50.5f, 20.5f, 40.5f);
    expect_cell(camera_block_in_view(VOXEL_WALK_PLACE), {59, 20, 40}, {59, 20, 40});
    camera_yaw = -HALF_PI;  // looking along -x
    EXPECT_EQ(camera_block_in_view(VOXEL_WALK_SOLID), nullptr);
}

// ---- combined hit test: blocks ----

TEST_F(CameraTest, HitTestIgnoresTheTwoBottomLayers) {
    for (int y : {0, 1, 2}) {
        SCOPED_TRACE(y);
        solid(100, y, 100);
        HitResult hit;
        hit_test_ray_all(&hit, -1, 100.5f, 5.5f, 100.5f, 0, -1, 0, 128);
        if (y < 2) {
            EXPECT_EQ(hit.type, HIT_NONE);
            EXPECT_EQ(hit.distance_sq, FLT_MAX);
        } else {
            EXPECT_EQ(hit.type, HIT_BLOCK);
            expect_vec(&hit.x, 100, 2, 100, 0);
            EXPECT_EQ((std::array<int, 3>{hit.prev_x, hit.prev_y, hit.prev_z}),
                      (std::array<int, 3>{100, 3, 100}));
            // To the cell's integer corner: 0.5² + 3.5² + 0.5².
            EXPECT_FLOAT_EQ(hit.distance_sq, 12.75f);
        }
        map_set(100, y, 100, MAP_AIR);
    }
}

TEST_F(CameraTest, HitTestRangeIsHorizontalToTheCellCorner) {
    solid(110, 20, 100);
    struct Case {
        float origin[3], dir[3], range;
        int type;
    };
    const Case cases[] = {
        // Corner (110, 100) is 9.5² + 0.5² = 90.5 away horizontally.
        {{100.5f, 20.5f, 100.5f}, {1, 0, 0}, 9.5f, HIT_NONE},
        {{100.5f, 20.5f, 100.5f}, {1, 0, 0}, 9.52f, HIT_BLOCK},
        // Straight down 40 blocks: only the 0.5² + 0.5² sideways counts.
        {{110.5f, 60.5f, 100.5f}, {0, -1, 0}, 1.0f, HIT_BLOCK},
        {{110.5f, 60.5f, 100.5f}, {0, -1, 0}, 0.7f, HIT_NONE},
    };
    for (const Case& c : cases) {
        HitResult hit;
        hit_test_ray_all(&hit, -1, c.origin[0], c.origin[1], c.origin[2], c.dir[0], c.dir[1], c.dir[2],
                         c.range);
        EXPECT_EQ(hit.type, c.type) << "from y " << c.origin[1] << " range " << c.range;
    }
    HitResult hit;
    hit_test_ray_all(&hit, -1, 100.5f, 20.5f, 100.5f, 1, 0, 0, 128);
    EXPECT_FLOAT_EQ(hit.distance_sq, 90.75f);
    EXPECT_EQ((std::array<int, 3>{hit.prev_x, hit.prev_y, hit.prev_z}), (std::array<int, 3>{109, 20, 100}));
}

// ---- combined hit test: players ----

struct PlayerHitTest : CameraTest {
    void SetUp() override {
        CameraTest::SetUp();
        camera_player_hit_hook = test_player_hit;
    }
    // A shot along +x from (100.5, 30.5, 100.5).
    HitResult shoot(int exclude = -1, int mask = 255, float range = 128) {
        HitResult hit;
        hit_test_ray(&hit, exclude, 100.5f, 30.5f, 100.5f, 1, 0, 0, range, mask);
        return hit;
    }
};

TEST_F(PlayerHitTest, OnlyPlayersWithin45DegreesOfTheShotAreTested) {
    struct Case {
        float degrees;
        bool tested;
    };
    for (Case c : {Case{0, true}, Case{30, true}, Case{44.9f, true}, Case{45.1f, false}, Case{60, false},
                   Case{180, false}}) {
        SCOPED_TRACE(c.degrees);
        hook_calls.clear();
        float a = c.degrees * 3.14159265f / 180.0f;
        spawn(5, 100.5f + 10 * cosf(a), 30.5f + 10 * sinf(a), 100.5f);
        hook_bits[5] = HIT_BIT_TORSO;
        HitResult hit = shoot();
        EXPECT_EQ(hit.type, c.tested ? HIT_PLAYER : HIT_NONE);
        EXPECT_EQ(hook_calls.size(), c.tested ? 1u : 0u);
    }
}

TEST_F(PlayerHitTest, ReportsThePlayerWithItsPositionDistanceAndParts) {
    spawn(7, 110.5f, 31.5f, 100.5f);
    hook_bits[7] = HIT_BIT_HEAD | HIT_BIT_TORSO;
    HitResult hit = shoot();
    ASSERT_EQ(hit.type, HIT_PLAYER);
    EXPECT_EQ(hit.player_id, 7);
    EXPECT_EQ(hit.parts, HIT_BIT_HEAD | HIT_BIT_TORSO);
    expect_vec(&hit.x, 110.5f, 31.5f, 100.5f, 0);
    EXPECT_FLOAT_EQ(hit.distance_sq, 101.0f);
}

TEST_F(PlayerHitTest, ExcludedDeadDisconnectedAndMissedPlayersAreNotHit) {
    struct Case {
        int exclude, mask, bits;
        uint8_t alive, connected;
        bool hit;
        const char* what;
    };
    const Case cases[] = {
        {-1, 255, HIT_BIT_LEGS, 1, 1, true, "plain hit"},
        {3, 255, HIT_BIT_LEGS, 1, 1, false, "excluded"},
        {4, 255, HIT_BIT_LEGS, 1, 1, true, "another one excluded"},
        {-1, HIT_BIT_HEAD | HIT_BIT_TORSO, HIT_BIT_LEGS, 1, 1, false, "part outside the mask"},
        {-1, HIT_BIT_LEGS, HIT_BIT_LEGS | HIT_BIT_ARMS, 1, 1, true, "part inside the mask"},
        {-1, 255, 0, 1, 1, false, "model missed"},
        {-1, 255, HIT_BIT_LEGS, 0, 1, false, "dead"},
        {-1, 255, HIT_BIT_LEGS, 1, 0, false, "disconnected"},
    };
    for (const Case& c : cases) {
        PlayerRecord* p = spawn(3, 108.5f, 30.5f, 100.5f);
        p->alive = c.alive;
        p->connected = c.connected;
        hook_bits[3] = c.bits;
        HitResult hit = shoot(c.exclude, c.mask);
        EXPECT_EQ(hit.type, c.hit ? HIT_PLAYER : HIT_NONE) << c.what;
    }
}

TEST_F(PlayerHitTest, RangeLimitsPlayersHorizontallyAndByFullDistance) {
    spawn(2, 108.5f, 30.5f, 100.5f);
    hook_bits[2] = HIT_BIT_TORSO;
    EXPECT_EQ(shoot(-1, 255, 8.01f).type, HIT_PLAYER);
    EXPECT_EQ(shoot(-1, 255, 8.0f).type, HIT_NONE) << "horizontal distance must be below the range";
    spawn(2, 106.5f, 34.5f, 100.5f);  // 6 across, 4 up: within 6.5 horizontally, 7.2 in full
    EXPECT_EQ(shoot(-1, 255, 6.5f).type, HIT_NONE);
    EXPECT_EQ(shoot(-1, 255, 7.3f).type, HIT_PLAYER);
}

TEST_F(PlayerHitTest, TheNearestPlayerWinsWhateverTheIdOrder) {
    // Ahead: 8 blocks level, and 7.5 across with 7 up (nearer horizontally, farther in full).
    for (auto ids : {std::array<int, 2>{1, 2}, std::array<int, 2>{2, 1}}) {
        SCOPED_TRACE(ids[0]);
        memset(player_table, 0, sizeof player_table);
        spawn(ids[0], 108.5f, 30.5f, 100.5f);
        spawn(ids[1], 108.0f, 37.5f, 100.5f);
        hook_bits[1] = hook_bits[2] = HIT_BIT_TORSO;
        HitResult hit = shoot();
        ASSERT_EQ(hit.type, HIT_PLAYER);
        EXPECT_EQ(hit.player_id, ids[0]);
        EXPECT_FLOAT_EQ(hit.distance_sq, 64.0f);
    }
}

TEST_F(PlayerHitTest, TheNearerOfBlockAndPlayerWins) {
    spawn(9, 108.5f, 30.5f, 100.5f);
    hook_bits[9] = HIT_BIT_TORSO;
    solid(104, 30, 100);
    EXPECT_EQ(shoot().type, HIT_BLOCK) << "block in front of the player";
    map_set(104, 30, 100, MAP_AIR);
    solid(112, 30, 100);
    HitResult hit = shoot();
    EXPECT_EQ(hit.type, HIT_PLAYER) << "block behind the player";
    EXPECT_EQ(hit.player_id, 9);
}

TEST_F(PlayerHitTest, ShotsAtWaterLevelPassTheBottomLayersToThePlayer) {
    spawn(4, 108.5f, 1.5f, 100.5f);
    hook_bits[4] = HIT_BIT_LEGS;
    solid(104, 1, 100);
    HitResult hit;
    hit_test_ray_all(&hit, -1, 100.5f, 1.5f, 100.5f, 1, 0, 0, 128);
    EXPECT_EQ(hit.type, HIT_PLAYER);
    EXPECT_EQ(hit.player_id, 4);
}

TEST_F(PlayerHitTest, WithoutTheModelTestNoPlayerIsHit) {
    camera_player_hit_hook = nullptr;
    spawn(4, 108.5f, 30.5f, 100.5f);
    hook_bits[4] = HIT_BIT_TORSO;
    EXPECT_EQ(shoot().type, HIT_NONE);
}

TEST_F(PlayerHitTest, FromAPlayerTheShotStartsAtTheEyeAndSkipsTheShooter) {
    solid(100, 10, 100);
    struct Case {
        int id;
        uint8_t keys;
        float eye;
    };
    for (Case c :
         {Case{0, 0, 1.1f}, Case{0, INPUT_CROUCH, 1.05f}, Case{6, 0, 1.1f}, Case{6, INPUT_CROUCH, 1.05f}}) {
        SCOPED_TRACE(testing::Message() << "player " << c.id << " keys " << int(c.keys));
        memset(player_table, 0, sizeof player_table);
        hook_calls.clear();
        PlayerRecord* p = spawn(c.id, 100.5f, 20.0f, 100.5f);
        p->pos[1] = 15.0f;  // the shot starts from the drawn position; pos lies on the shot's line
        p->input_keys = c.keys;
        hook_bits[c.id] = HIT_BIT_TORSO;
        spawn(9, 100.5f, 16.0f, 100.5f);  // a bystander on the line whose model the shot misses
        // The local player aims with the camera, the others with their orientation.
        if (c.id == local_player_id) {
            camera_pitch = 3.14159f;
            camera_yaw = 0.0f;
            p->orientation[0] = 1.0f;
        } else {
            look_along_x();
            p->orientation[1] = -1.0f;
        }
        HitResult hit;
        hit_test_from_player(&hit, c.id, 128);
        ASSERT_EQ(hit.type, HIT_BLOCK);
        EXPECT_FLOAT_EQ(hit.y, 10.0f);
        float dy = 20.0f + c.eye - 10.0f;
        EXPECT_NEAR(hit.distance_sq, 0.5f + dy * dy, 1e-3f);
        EXPECT_EQ(hook_calls, std::vector<int>{9}) << "only the bystander is tested, never the shooter";
    }
}

// ---- angles and field of view ----

TEST_F(CameraTest, AnglesAreClampedAndWrapped) {
    struct Case {
        float pitch, yaw, want_pitch, want_yaw;
    };
    for (Case c :
         {Case{3.2f, -0.1f, 3.14f, 6.183f}, Case{-0.1f, 7.0f, 0.005f, 0.717f}, Case{0.0f, 3.0f, 0.005f, 3.0f},
          Case{1.0f, 6.283f + 6.283f + 1.0f, 1.0f, 1.0f}, Case{3.14f, 0.0f, 3.14f, 0.0f}}) {
        camera_pitch = c.pitch;
        camera_yaw = c.yaw;
        camera_clamp_angles();
        EXPECT_NEAR(camera_pitch, c.want_pitch, 1e-5f) << "pitch " << c.pitch;
        EXPECT_NEAR(camera_yaw, c.want_yaw, 1e-4f) << "yaw " << c.yaw;
    }
}

TEST_F(CameraTest, FieldOfViewNarrowsOnlyWhileAimingTheGunInFirstPerson) {
    double f = 70.0;
    double aiming = f * std::atan(0.5 * std::tan(f / 180.0 * 3.1415 * 0.5)) * 2.0;
    EXPECT_NEAR(aiming, 47.1, 0.1);
    struct Case {
        int mode, tool, buttons, keys;
        bool narrow;
    };
    const Case cases[] = {
        {CAMERA_FIRST_PERSON, TOOL_GUN, BUTTON_SECONDARY, 0, true},
        {CAMERA_FIRST_PERSON, TOOL_GUN, BUTTON_SECONDARY | BUTTON_PRIMARY, INPUT_FORWARD, true},
        {CAMERA_FIRST_PERSON, TOOL_GUN, BUTTON_SECONDARY, INPUT_SPRINT, false},
        {CAMERA_FIRST_PERSON, TOOL_GUN, BUTTON_PRIMARY, 0, false},
        {CAMERA_FIRST_PERSON, TOOL_BLOCK, BUTTON_SECONDARY, 0, false},
        {CAMERA_FREE, TOOL_GUN, BUTTON_SECONDARY, 0, false},
        {CAMERA_FOLLOW, TOOL_GUN, BUTTON_SECONDARY, 0, false},
    };
    for (const Case& c : cases) {
        camera_mode = static_cast<uint8_t>(c.mode);
        PlayerRecord* p = &player_table[local_player_id];
        p->held_tool = static_cast<uint8_t>(c.tool);
        p->input_buttons = static_cast<uint8_t>(c.buttons);
        p->input_keys = static_cast<uint8_t>(c.keys);
        EXPECT_NEAR(camera_current_fov(), c.narrow ? aiming : 70.0, 1e-3)
            << "mode " << c.mode << " tool " << c.tool << " buttons " << c.buttons << " keys " << c.keys;
    }
}

// ---- camera modes ----

TEST_F(CameraTest, OverviewLooksStraightDownOnTheMapCentre) {
    camera_mode = CAMERA_OVERVIEW;
    camera_listener_velocity[0] = 3.0f;
    frame(0.016f);
    expect_vec(camera_pos, 256, 79, 256, 0);
    expect_vec(camera_listener_velocity, 0, 0, 0, 0);
    expect_vec(to_view(256, 0, 256), 0, 0, -79);
    expect_vec(to_view(300, 0, 256), 44, 0, -79);
    expect_vec(to_view(256, 0, 300), 0, -44, -79);
    expect_vec(to_view(256, 79, 256), 0, 0, 0);
}

TEST_F(CameraTest, FirstPersonSitsAtTheEyeAndBlendsTheBodyOrientation) {
    camera_mode = CAMERA_FIRST_PERSON;
    camera_pitch = HALF_PI;
    camera_yaw = 0.0f;  // looking along +z
    struct Case {
        float dt;
        uint8_t keys;
        float eye, keep, take;
    };
    for (Case c :
         {Case{1.0f / 60, 0, 1.1f, 0.7f, 0.3f}, Case{1.0f / 30, INPUT_CROUCH, 1.05f, 0.49f, 0.09f}}) {
        SCOPED_TRACE(c.dt);
        PlayerRecord* p = spawn(0, 100.5f, 20.0f, 100.5f);
        p->input_keys = c.keys;
        // The local input keeps the crouch only while its key is held.
        window_key_state[ACTION_CROUCH] = (c.keys & INPUT_CROUCH) != 0;
        p->smooth_orientation[0] = 1.0f;
        p->smooth_orientation[1] = p->smooth_orientation[2] = 0.0f;
        p->velocity[0] = 0.1f;
        p->velocity[1] = 0.2f;
        p->velocity[2] = 0.3f;
        frame(c.dt);
        expect_vec(camera_pos, 100.5f, 20.0f + c.eye, 100.5f, 1e-5f);
        expect_vec(p->smooth_orientation, c.keep, 0, c.take, 1e-4f);
        float len = std::sqrt(c.keep * c.keep + c.take * c.take);
        expect_vec(p->orientation, c.keep / len, 0, c.take / len, 1e-4f);
        expect_vec(camera_listener_velocity, 0.1f, 0.2f, 0.3f, 0);
        expect_vec(to_view(camera_pos[0], camera_pos[1], camera_pos[2]), 0, 0, 0);
        expect_vec(to_view(100.5f, 20.0f + c.eye, 101.5f), 0, 0, -1);
        // Looking along +z, world -x is on the right.
        expect_vec(to_view(99.5f, 20.0f + c.eye, 100.5f), 1, 0, 0);
    }
}

TEST_F(CameraTest, FreeCameraFliesWithTheKeysAndStopsAtBlocksAndMapEdges) {
    struct Case {
        int key;
        float start[3];
        std::array<int, 3> block;  // y -1: none
        float end[3];
        const char* what;
    };
    // 32 blocks/s for 0.05 s is 1.6 blocks, decayed by 0.0025 ^ 0.05 in the same frame.
    const float step = 1.6f * powf(0.0025f, 0.05f);
    const Case cases[] = {
        {ACTION_MOVE_FORWARD,
         {50.5f, 30.5f, 50.5f},
         {0, -1, 0},
         {50.5f + step, 30.5f, 50.5f},
         "forward in the open"},
        {ACTION_MOVE_FORWARD,
         {50.5f, 30.5f, 50.5f},
         {52, 30, 50},
         {50.5f, 30.5f, 50.5f},
         "forward into a block"},
        {ACTION_MOVE_BACKWARD, {50.5f, 30.5f, 50.5f}, {0, -1, 0}, {50.5f - step, 30.5f, 50.5f}, "backward"},
        {ACTION_MOVE_LEFT, {50.5f, 30.5f, 50.5f}, {0, -1, 0}, {50.5f, 30.5f, 50.5f - step}, "left looking along +x"},
        {ACTION_MOVE_RIGHT, {50.5f, 30.5f, 50.5f}, {50, 30, 52}, {50.5f, 30.5f, 50.5f}, "right into a block"},
        {ACTION_JUMP, {50.5f, 30.5f, 50.5f}, {0, -1, 0}, {50.5f, 30.5f + step, 50.5f}, "up"},
        {ACTION_JUMP, {50.5f, 30.5f, 50.5f}, {50, 32, 50}, {50.5f, 30.5f, 50.5f}, "up under a block"},
        {ACTION_CROUCH, {50.5f, 30.5f, 50.5f}, {0, -1, 0}, {50.5f, 30.5f - step, 50.5f}, "down"},
        {ACTION_CROUCH, {50.5f, 1.0f, 50.5f}, {0, -1, 0}, {50.5f, 1.0f, 50.5f}, "down below y 0"},
        {ACTION_MOVE_FORWARD, {511.0f, 30.5f, 50.5f}, {0, -1, 0}, {511.0f, 30.5f, 50.5f}, "past x 512"},
        {ACTION_MOVE_BACKWARD, {1.0f, 30.5f, 50.5f}, {0, -1, 0}, {1.0f, 30.5f, 50.5f}, "below x 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.block[1] >= 0)
            solid(c.block[0], c.block[1], c.block[2]);
        memset(window_key_state, 0, sizeof window_key_state);
        window_key_state[c.key] = 1;
        set_camera(c.start[0], c.start[1], c.start[2]);
        for (float& v : camera_free_velocity)
            v = 0.0f;
        frame(0.05f);
        expect_vec(camera_pos, c.end[0], c.end[1], c.end[2], 2e-3f);
        expect_vec(camera_listener_velocity, c.end[0] - c.start[0], c.end[1] - c.start[1],
                   c.end[2] - c.start[2], 2e-3f);
        if (c.block[1] >= 0)
            map_set(c.block[0], c.block[1], c.block[2], MAP_AIR);
    }
    // The view looks along the camera direction from the new position.
    expect_vec(to_view(camera_pos[0] + 1, camera_pos[1], camera_pos[2]), 0, 0, -1);
}

TEST_F(CameraTest, FreeCameraDriftDecaysByTheFactorPerSecondOnEveryAxis) {
    set_camera(256.5f, 40.5f, 256.5f);
    camera_free_velocity[0] = 0.5f;
    camera_free_velocity[1] = 2.0f;
    camera_free_velocity[2] = -0.99f;
    frame(0.5f);  // 0.0025 ^ 0.5 = 0.05, a fast component as well as a slow one
    expect_vec(camera_free_velocity, 0.025f, 0.1f, -0.0495f, 1e-5f);
    expect_vec(camera_pos, 256.525f, 40.6f, 256.4505f, 1e-4f);
}

// Released after flying at full speed, the camera comes to rest within a few seconds at a
// software renderer's 10 frames per second as at 60.
TEST_F(CameraTest, FreeCameraComesToRestAfterTheKeysAreReleasedAtAnyFrameRate) {
    for (float fps : {10.0f, 60.0f}) {
        SCOPED_TRACE(fps);
        set_camera(256.5f, 40.5f, 256.5f);
        for (float& v : camera_free_velocity)
            v = 0.0f;
        window_key_state[ACTION_MOVE_FORWARD] = 1;
        for (int i = 0; i < fps / 2; i++)
            frame(1.0f / fps);
        EXPECT_GT(camera_pos[0] - 256.5f, 5.0f) << "it flew for half a second";
        window_key_state[ACTION_MOVE_FORWARD] = 0;
        for (int i = 0; i < 3 * fps; i++)
            frame(1.0f / fps);
        float rested = camera_pos[0];
        for (int i = 0; i < fps; i++)
            frame(1.0f / fps);
        EXPECT_LT(camera_pos[0] - rested, 0.01f) << "still drifting three seconds after the release";
        EXPECT_LT(fabsf(camera_free_velocity[0]) * fps, 0.01f);
    }
}

struct FollowTest : CameraTest {
    void SetUp() override {
        CameraTest::SetUp();
        camera_mode = CAMERA_FOLLOW;
    }
};

TEST_F(FollowTest, InTheOpenTheCameraBacksAwayAt8BlocksPerSecondToFive) {
    PlayerRecord* p = spawn(0, 300.52f, 40.5f, 300.5f);
    p->velocity[2] = 0.25f;
    for (float want : {2.0f, 4.0f, 5.0f, 5.0f}) {
        frame(0.25f);
        EXPECT_NEAR(camera_follow_distance, want, 1e-5f);
        expect_vec(camera_pos, 300.52f - want, 40.5f, 300.5f);
    }
    expect_vec(camera_listener_velocity, 0, 0, 0.25f, 0);
    expect_vec(to_view(300.52f, 40.5f, 300.5f), 0, 0, -5);

    // A wall appearing behind pulls the camera in at once.
    for (int y = 39; y <= 41; y++)
        for (int z = 299; z <= 301; z++)
            solid(297, y, z);
    frame(0.25f);
    // The probe box's back face 300.52 - d - 0.2 first reaches x = 298 at the probe d = 2.35.
    EXPECT_NEAR(camera_follow_distance, 2.25f, 1e-4f);
}

TEST_F(FollowTest, WithAWallBehindItSettlesJustShortOfTheFirstTouch) {
    spawn(0, 100.52f, 30.5f, 100.5f);
    for (int y = 29; y <= 31; y++)
        for (int z = 99; z <= 101; z++)
            solid(97, y, z);
    // The box's back face 100.52 - d - 0.2 reaches x = 98 at d = 2.32, so the first touching
    // probe is d = 2.35 and the camera stays 0.1 short of it.
    for (float want : {0.8f, 1.6f, 2.25f, 2.25f}) {
        frame(0.1f);
        EXPECT_NEAR(camera_follow_distance, want, 1e-4f);
    }
    EXPECT_NEAR(camera_pos[0], 100.52f - 2.25f, 1e-4f);
}

TEST_F(FollowTest, ATargetInsideBlocksPutsTheCameraInFrontOfIt) {
    spawn(0, 200.52f, 30.5f, 200.5f);
    solid(200, 30, 200);
    // Ahead probes leave the block once 200.52 + d - 0.2 > 201: first at d = 0.7.
    frame(0.1f);
    EXPECT_NEAR(camera_follow_distance, -0.6f, 1e-4f);
    EXPECT_NEAR(camera_pos[0], 201.12f, 1e-4f);
    // The camera turns round to face it.
    expect_vec(to_view(200.52f, 30.5f, 200.5f), 0, 0, -0.6f);

    // Buried deep, with no free probe within 5 blocks: 5 in front.
    for (int x = 201; x <= 206; x++)
        solid(x, 30, 200);
    camera_follow_distance = 0.0f;
    frame(0.1f);
    EXPECT_NEAR(camera_follow_distance, -5.0f, 1e-5f);
}

TEST_F(FollowTest, ADeadTargetIsViewedOneBlockHigher) {
    PlayerRecord* p = spawn(0, 300.5f, 40.5f, 300.5f);
    p->alive = 0;
    camera_follow_distance = 5.0f;
    frame(0.1f);
    expect_vec(camera_pos, 295.5f, 41.5f, 300.5f);
}

TEST_F(FollowTest, TheFollowedIdSkipsPlayersThatMayNotBeFollowed) {
    struct Player {
        int id;
        uint8_t team, connected;
    };
    struct Case {
        uint8_t local_team;
        std::vector<Player> others;
        int start, want;
        const char* what;
    };
    const Case cases[] = {
        {TEAM_1,
         {{1, TEAM_2, 1}, {2, TEAM_1, 0}, {3, TEAM_1, 1}},
         1,
         3,
         "other team and disconnected skipped"},
        {TEAM_2, {{255, TEAM_1, 1}, {3, TEAM_2, 1}}, 255, 0, "wraps past 255 to the local player"},
        {TEAM_SPECTATOR, {{1, TEAM_2, 1}}, 1, 1, "a spectator follows either team"},
        {TEAM_SPECTATOR, {{1, TEAM_2, 0}, {5, TEAM_1, 1}}, 1, 5, "a spectator skips the disconnected"},
        {TEAM_1, {{50, TEAM_1, 1}}, 300, 50, "an id beyond the table wraps into it (300 is 44)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memset(player_table, 0, sizeof player_table);
        spawn(0, 300.5f, 40.5f, 300.5f, c.local_team);
        for (const Player& o : c.others) {
            PlayerRecord* p = spawn(o.id, 100.5f + o.id, 40.5f, 100.5f, o.team);
            p->connected = o.connected;
        }
        camera_follow_id = c.start;
        frame(0.1f);
        EXPECT_EQ(camera_follow_id, c.want);
    }

    // Nobody to follow: the id goes all the way round and stays.
    memset(player_table, 0, sizeof player_table);
    camera_follow_id = 7;
    frame(0.1f);
    EXPECT_EQ(camera_follow_id, 7);
}

}  // namespace
