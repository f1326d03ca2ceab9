// Players on the client: bodies drawn from a fixed camera and read back, the model hit test
// with its part bits (with and without a window), the crosshair pick, dead bodies and
// spectators, the spade's animation.
#include "player.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "camera.h"
#include "chat.h"
#include "config.h"
#include "font.h"
#include "gamestate.h"
#include "gl.h"
#include "hud.h"
#include "hud_ingame.h"
#include "local.h"
#include "main.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "player_draw.h"
#include "sound.h"
#include "test_support.h"
#include "weapon.h"
#include "window.h"

namespace {

const int W = 400, H = 300;
const int FLOOR = 20;
const uint32_t STONE = 0x00707070u;
// A standing player at rest on the test floor (its position is 1.25 above the ground's top).
const float REST_Y = FLOOR + 1 + 1.25f + 0.005f;
const float HALF_PI = 1.5707964f;

struct Counts {
    int lit = 0, blue = 0, green = 0, red = 0;
    int red_y1 = -1;  // lowest row with a red pixel
    int x0 = W, x1 = -1, y0 = H, y1 = -1;  // box of the lit pixels, top-down rows
};

Counts count(const std::vector<unsigned char>& rgba) {
    Counts c;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const unsigned char* p = &rgba[4 * (y * W + x)];
            if (p[0] + p[1] + p[2] == 0)
                continue;
            c.lit++;
            c.x0 = std::min(c.x0, x);
            c.x1 = std::max(c.x1, x);
            c.y0 = std::min(c.y0, y);
            c.y1 = std::max(c.y1, y);
            // The side colours (pure blue and pure green, lit) are the only such pixels.
            if (p[2] > 30 && p[2] > 2 * p[0] && p[2] > 2 * p[1])
                c.blue++;
            if (p[1] > 30 && p[1] > 2 * p[0] && p[1] > 2 * p[2])
                c.green++;
            if (p[0] > 60 && p[0] > 2 * p[1] && p[0] > 2 * p[2]) {
                c.red++;
                c.red_y1 = std::max(c.red_y1, y);
            }
        }
    return c;
}

struct PlayerDraw : ::testing::Test {
    TempDir dir;

    static void SetUpTestSuite() {
        if (!map_colors)
            map_init();
    }

    void SetUp() override {
        const std::string assets = std::string(MH_RUN_DIR) + "/kv6";
        if (!std::filesystem::exists(assets + "/playerhead.kv6"))
            GTEST_SKIP() << "no generated models under " << assets;
        ASSERT_TRUE(test_gl_window(W, H)) << "no test display";
        std::filesystem::create_directory_symlink(assets, "kv6");
        gl_init();
        settings.voxlap_models = 0;
        settings.multisamples = 0;
        settings.render_distance = 128.0f;
        kv6_init();
        memset(map_colors, 0xFF, sizeof(uint32_t) * map_size_x * map_size_y * map_size_z);
        for (int z = 90; z < 130; z++)
            for (int x = 90; x < 110; x++)
                for (int y = 0; y <= FLOOR; y++)
                    map_colors[map_index(x, y, z)] = STONE;
        player_init();
        local_player_id = 0;
        gamestate.gamemode = GAMEMODE_TC;
        gamestate.tc.territory_count = 0;
        camera_mode = CAMERA_OVERVIEW;  // no name tags, no own view
        for (float& v : camera_free_velocity)
            v = 0.0f;
        look_from(100.5f, REST_Y + 1.05f, 100.5f, HALF_PI, 0.0f);
    }

    void TearDown() override {
        player_reset_all();
        camera_player_hit_hook = nullptr;
        kv6_rebuild_all();
    }

    void look_from(float x, float y, float z, float pitch, float yaw) {
        camera_pos[0] = x;
        camera_pos[1] = y;
        camera_pos[2] = z;
        camera_pitch = pitch;
        camera_yaw = yaw;
    }

    PlayerRecord* spawn(int id, uint8_t team, float x, float z, float facing_z) {
        PlayerRecord* p = &player_table[id];
        player_reset(p);
        p->connected = 1;
        p->alive = 1;
        p->team = team;
        p->weapon = WEAPON_RIFLE;
        p->held_tool = TOOL_GUN;
        const float at[3] = {x, REST_Y, z};
        memcpy(p->pos, at, sizeof at);
        memcpy(p->draw_pos, at, sizeof at);
        const float o[3] = {0.0f, 0.0f, facing_z};
        memcpy(p->orientation, o, sizeof o);
        memcpy(p->smooth_orientation, o, sizeof o);
        snprintf(p->name, sizeof p->name, "P%d", id);
        return p;
    }

    // One world frame for the players as the tick moves them and picks the one under the
    // crosshair and the draw shows them; returns the pixels.
    std::vector<unsigned char> frame(const char* png) {
        glClearColor(0, 0, 0, 1);
        glEnable(GL_DEPTH_TEST);
        glDepthRange(0.0, 1.0);
        for (int pass = 0; pass < 2; pass++) {  // the first draw of a model only builds it
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            matrix_use(projection_matrix);
            matrix_set_identity();
            matrix_apply_perspective(70.0f, static_cast<float>(W) / H, 0.1f, 320.0f);
            matrix_send_projection();
            matrix_use(view_matrix);
            matrix_set_identity();
            float d[3];
            camera_direction(d);
            matrix_apply_look_at(camera_pos[0], camera_pos[1], camera_pos[2], camera_pos[0] + d[0],
                                 camera_pos[1] + d[1], camera_pos[2] + d[2], 0, 1, 0);
            matrix_use(model_matrix);
            matrix_set_identity();
            matrix_send_modelview();
            frustum_update();
            kv6_set_light(-1, -1, -1);
            players_tick(1.0f / 60.0f);
            camera_pick();
            players_draw();
        }
        std::vector<unsigned char> rgba = test_read_pixels(W, H);
        test_save_png(png, rgba, W, H);
        return rgba;
    }

    // Screen row (top-down) of a point straight ahead of the camera at that distance and height.
    float row_of(float y, float distance) {
        float half = distance * tanf(35.0f / 180.0f * 3.1415927f);
        return H / 2.0f - (y - camera_pos[1]) / half * (H / 2.0f);
    }

    int hit(int id, float ox, float oy, float oz, float dx, float dy, float dz) {
        Ray ray = {{ox, oy, oz}, {dx, dy, dz}};
        return camera_player_hit_hook(id, &ray);
    }
};

// A player 6 blocks ahead, facing the camera: its body fills the screen box from the feet
// (2.1 below its body base) to the top of the head, centred, in its team's colour.
TEST_F(PlayerDraw, ABodyShowsItsTeamColourWhereItStands) {
    for (uint8_t team : {TEAM_1, TEAM_2}) {
        SCOPED_TRACE(int(team));
        PlayerRecord* p = spawn(1, team, 100.5f, 106.5f, -1.0f);
        Counts c = count(frame(team == TEAM_1 ? "player_team1.png" : "player_team2.png"));
        float base = p->draw_pos[1] + 0.85f;
        EXPECT_NEAR((c.x0 + c.x1) / 2.0f, W / 2.0f, 10.0f);
        EXPECT_NEAR(c.y0, row_of(base + 0.7f, 6.4f), 10.0f);  // the head's top, its back 6.4 away
        EXPECT_NEAR(c.y1, row_of(base - 2.1f, 6.0f), 10.0f);  // the soles
        EXPECT_LT(c.x1 - c.x0, 120);
        if (team == TEAM_1) {
            EXPECT_GT(c.blue, 200);
            EXPECT_EQ(c.green, 0);
        } else {
            EXPECT_GT(c.green, 200);
            EXPECT_EQ(c.blue, 0);
        }
        // The casing point is at the held gun, in front of the chest, with a unit direction.
        player_casing(p, 1);
        float dx = p->casing_pos[0] - p->pos[0], dz = p->casing_pos[2] - p->pos[2];
        EXPECT_LT(hypotf(dx, dz), 1.5f);
        EXPECT_LT(dz, 0.0f);  // on the side the player faces
        EXPECT_GT(p->casing_pos[1], base - 1.0f);
        EXPECT_LT(p->casing_pos[1], base + 0.3f);
        EXPECT_NEAR(hypotf(hypotf(p->casing_dir[0], p->casing_dir[1]), p->casing_dir[2]), 1.0f, 1e-3f);
        // The crosshair at eye level rests on the head.
        EXPECT_EQ(camera_looked_at_player, 1);
        EXPECT_EQ(camera_looked_at_part, PART_HEAD);
        EXPECT_NEAR(camera_looked_at_distance, 6.0f, 1.2f);
    }
}

// A player that never stepped up is drawn where it stands, also in the clock's first quarter
// second (when a test or a game draws it right after start-up).
TEST_F(PlayerDraw, AFreshPlayerIsDrawnWhereItStandsFromTheClocksStart) {
    PlayerRecord* p = spawn(1, TEAM_1, 100.5f, 106.5f, -1.0f);
    for (float now : {0.0f, 0.05f, 0.2f, 1.0f}) {
        SCOPED_TRACE(now);
        PlayerPhysicsEvents events;
        player_physics_step(p, 1.0f / 60.0f, now, &events);
        EXPECT_FALSE(events.events & PLAYER_EVENT_CLIMB);
        EXPECT_EQ(p->draw_pos[1], p->pos[1]);
    }
}

// In the free camera a name tag in the team's colour floats above the head.
TEST_F(PlayerDraw, NameTagsShowInTheFreeCamera) {
    const std::string fonts = std::string(MH_RUN_DIR) + "/fonts";
    if (!std::filesystem::exists(fonts))
        GTEST_SKIP() << "no fonts under " << fonts;
    std::filesystem::create_directory_symlink(fonts, "fonts");
    font_init();
    gamestate.team_1 = {"Red", 255, 0, 0};
    spawn(1, TEAM_1, 100.5f, 106.5f, -1.0f);
    Counts plain = count(frame("player_no_tag.png"));
    EXPECT_EQ(plain.red, 0);
    camera_mode = CAMERA_FREE;
    Counts tagged = count(frame("player_name_tag.png"));
    // The fog is suspended for the tag and comes back with the planes it had, so that the
    // players drawn after a tag are fogged by their distance as before.
    matrix_use(model_matrix);
    matrix_set_identity();
    matrix_send_modelview();
    fog_enable();
    GLfloat before[2][4], after[2][4];
    glGetTexGenfv(GL_S, GL_EYE_PLANE, before[0]);
    glGetTexGenfv(GL_T, GL_EYE_PLANE, before[1]);
    players_draw();
    EXPECT_EQ(fog_active, 1);
    glGetTexGenfv(GL_S, GL_EYE_PLANE, after[0]);
    glGetTexGenfv(GL_T, GL_EYE_PLANE, after[1]);
    fog_disable();
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(after[0][i], before[0][i], 1e-5f) << i;
        EXPECT_NEAR(after[1][i], before[1][i], 1e-5f) << i;
    }
    camera_mode = CAMERA_OVERVIEW;
    font_reset();
    EXPECT_GT(tagged.red, 20);
    EXPECT_LT(tagged.red_y1, plain.y0);
    // Centred over the player.
    EXPECT_LT(tagged.y0, plain.y0);
    EXPECT_NEAR((tagged.x0 + tagged.x1) / 2.0f, W / 2.0f, 12.0f);
}

TEST_F(PlayerDraw, HitBitsFollowThePartsAndThePickPrefersHeadsAndTheNearest) {
    PlayerRecord* p = spawn(1, TEAM_1, 100.5f, 106.5f, -1.0f);
    float base = p->draw_pos[1] + 0.85f;
    // Horizontal rays toward the player at the height of each part.
    struct Case {
        float y;
        int bits_wanted, bits_unwanted;
    } cases[] = {
        {base + 0.35f, HIT_BIT_HEAD, HIT_BIT_LEGS},
        {base - 0.5f, HIT_BIT_TORSO, HIT_BIT_HEAD | HIT_BIT_LEGS},
        {base - 1.7f, HIT_BIT_LEGS, HIT_BIT_HEAD | HIT_BIT_TORSO},
        {base + 1.5f, 0, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y - base);
        // Off the middle line, which is the seam between the legs.
        int bits = hit(1, 100.6f, c.y, 100.5f, 0, 0, 1);
        if (c.bits_wanted) {
            EXPECT_EQ(bits & c.bits_wanted, c.bits_wanted);
        }
        EXPECT_EQ(bits & c.bits_unwanted, 0);
    }
    // Straight down through the hands in front of the body: the arms alone.
    int arms = hit(1, 100.5f, base + 3.0f, 106.5f - 0.75f, 0, -1, 0);
    EXPECT_EQ(arms, HIT_BIT_ARMS);
    EXPECT_EQ(hit_part_from_bits(arms), PART_ARMS);
    // A ray passing the player by.
    EXPECT_EQ(hit(1, 103.0f, base, 100.5f, 0, 0, 1), 0);
    // The hook leaves the caller's current matrix and its contents alone.
    matrix_use(view_matrix);
    matrix_set_identity();
    matrix_translate_by(1, 2, 3);
    float before[16];
    memcpy(before, view_matrix, sizeof before);
    hit(1, 100.5f, base, 100.5f, 0, 0, 1);
    EXPECT_EQ(current_matrix, view_matrix);
    EXPECT_EQ(memcmp(before, view_matrix, sizeof before), 0);

    // Through the real hit test: of two players in line the nearer one is reported, with its
    // head bit; the farther one is hidden behind it.
    spawn(2, TEAM_2, 100.5f, 110.5f, -1.0f);
    HitResult r;
    hit_test_ray_all(&r, 0, 100.5f, base + 0.35f, 100.5f, 0, 0, 1, 128.0f);
    EXPECT_EQ(r.type, HIT_PLAYER);
    EXPECT_EQ(r.player_id, 1);
    EXPECT_TRUE(r.parts & HIT_BIT_HEAD);
    frame("player_two_in_line.png");
    EXPECT_EQ(camera_looked_at_player, 1);
}

// The hit test needs no window: the body's parts are posed from the models' boxes alone, the
// same poses the drawing uses.
TEST(PlayerHitTestWithoutAWindow, PartsAreFoundFromTheModelBoxesAlone) {
    test_map_clear(MAP_AIR);
    std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(MH_RUN_DIR);  // the generated models
    kv6_init();
    std::filesystem::current_path(previous);
    player_init();  // also the shots' hit test hook
    local_player_id = 0;
    PlayerRecord* p = &player_table[1];
    p->connected = p->alive = 1;
    p->team = TEAM_2;
    p->held_tool = TOOL_GUN;
    const float at[3] = {100.5f, REST_Y, 106.5f}, facing[3] = {0.0f, 0.0f, -1.0f};
    memcpy(p->pos, at, sizeof at);
    memcpy(p->draw_pos, at, sizeof at);
    memcpy(p->orientation, facing, sizeof facing);
    memcpy(p->smooth_orientation, facing, sizeof facing);
    const float base = REST_Y + 0.85f;
    struct Case {
        float y;
        int part;
    } cases[] = {{base + 0.35f, PART_HEAD}, {base - 0.5f, PART_TORSO}, {base - 1.7f, PART_LEGS}, {base + 1.5f, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y - base);
        const Ray ray = {{100.6f, c.y, 100.5f}, {0.0f, 0.0f, 1.0f}};
        EXPECT_EQ(hit_part_from_bits(player_hit_test(p, &ray)), c.part);
    }
    // Through the shots' hit test.
    HitResult r;
    hit_test_ray_all(&r, 0, 100.6f, base + 0.35f, 100.5f, 0, 0, 1, GAME_RULES_GUN_REACH);
    EXPECT_EQ(r.type, HIT_PLAYER);
    EXPECT_EQ(r.player_id, 1);
    EXPECT_EQ(hit_part_from_bits(r.parts), PART_HEAD);
    camera_player_hit_hook = nullptr;
    player_reset_all();
}

TEST_F(PlayerDraw, DeadBodiesAreDrawnButNeverHit) {
    PlayerRecord* p = spawn(1, TEAM_2, 100.5f, 106.5f, -1.0f);
    look_from(100.5f, FLOOR + 3.0f, 100.5f, HALF_PI + 0.3f, 0.0f);
    Counts standing = count(frame("player_alive.png"));
    p->alive = 0;
    p->pos[1] = FLOOR + 1.1f;
    Counts c = count(frame("player_dead.png"));
    EXPECT_GT(c.green, 50);
    // The body lies on the ground, well below where the standing player's head was.
    EXPECT_GT(c.y0, standing.y0 + 30);
    EXPECT_EQ(camera_looked_at_part, -1);
    EXPECT_EQ(hit(1, 100.5f, FLOOR + 1.2f, 100.5f, 0, 0, 1), 0);
    HitResult r;
    hit_test_ray_all(&r, 0, 100.5f, FLOOR + 1.2f, 100.5f, 0, 0, 1, 128.0f);
    EXPECT_NE(r.type, HIT_PLAYER);
}

TEST_F(PlayerDraw, SpectatorsAndTheLocalPlayerAreNotDrawnByThePass) {
    PlayerRecord* s = spawn(1, TEAM_SPECTATOR, 100.5f, 106.5f, -1.0f);
    s->pos[1] = s->draw_pos[1] = 40.0f;  // in the air: a moved spectator would fall
    s->input_keys = INPUT_FORWARD;
    spawn(0, TEAM_1, 100.5f, 108.5f, -1.0f);  // the local player
    look_from(100.5f, 30.0f, 100.5f, HALF_PI + 0.5f, 0.0f);
    Counts c = count(frame("player_spectator.png"));
    EXPECT_EQ(c.blue, 0);
    EXPECT_EQ(c.green, 0);
    EXPECT_EQ(s->pos[1], 40.0f);
    EXPECT_EQ(s->pos[2], 106.5f);
    EXPECT_EQ(hit(1, 100.5f, 40.5f, 100.5f, 0, 0, 1), 0);
    EXPECT_EQ(camera_looked_at_part, -1);
}

TEST_F(PlayerDraw, PlayersOutsideTheViewAreNeitherDrawnNorPicked) {
    spawn(1, TEAM_1, 100.5f, 96.5f, 1.0f);  // behind the camera
    Counts c = count(frame("player_behind.png"));
    EXPECT_EQ(c.lit, 0);
    EXPECT_EQ(camera_looked_at_part, -1);
    EXPECT_FLOAT_EQ(camera_looked_at_distance, 1024.0f);
}

// Legs and bodies stay drawable whatever the look and velocity: a heading along z (no x
// component), straight up, zero, or not a number.
TEST_F(PlayerDraw, BrokenOrientationsKeepTheBodyBounded) {
    const float looks[][3] = {{0, 0, -1}, {0, 1, 0}, {0, 0, 0}, {NAN, 0, 0}};
    for (const auto& o : looks) {
        SCOPED_TRACE(testing::Message() << o[0] << " " << o[1] << " " << o[2]);
        PlayerRecord* p = spawn(1, TEAM_1, 100.5f, 106.5f, -1.0f);
        memcpy(p->orientation, o, sizeof p->orientation);
        memcpy(p->smooth_orientation, o, sizeof p->smooth_orientation);
        p->velocity[0] = 0.3f;
        p->velocity[2] = 0.2f;
        p->input_keys = INPUT_FORWARD;
        Counts c = count(frame("player_broken_look.png"));
        EXPECT_GT(c.blue, 100);
        EXPECT_NEAR((c.x0 + c.x1) / 2.0f, W / 2.0f, 40.0f);
        EXPECT_LT(c.x1 - c.x0, 160);
        EXPECT_GT(c.y1, H / 2);
    }
}

// A carrier seen from behind wears the carried intel, in the intel's team colour, on its back.
TEST_F(PlayerDraw, TheCarriedIntelShowsOnTheCarriersBack) {
    spawn(1, TEAM_1, 100.5f, 106.5f, 1.0f);  // facing away from the camera
    Counts plain = count(frame("player_back.png"));
    EXPECT_EQ(plain.green, 0);
    gamestate.gamemode = GAMEMODE_CTF;
    memset(&gamestate.ctf, 0, sizeof gamestate.ctf);
    gamestate.ctf.intels = 2;  // the second team's intel is carried, by player 1
    gamestate.ctf.team_2_intel_location[0] = 1;
    Counts carrying = count(frame("player_carrier.png"));
    gamestate.gamemode = GAMEMODE_TC;
    EXPECT_GT(carrying.green, 30);
    EXPECT_LT(carrying.blue, plain.blue);  // it covers part of the torso
    EXPECT_NEAR((carrying.x0 + carrying.x1) / 2.0f, W / 2.0f, 10.0f);
}

// The own view shows the held gun low in the picture, nothing of the body, and no gun while
// aiming.
TEST_F(PlayerDraw, TheOwnViewShowsTheHeldItemOnly) {
    PlayerRecord* p = spawn(0, TEAM_1, 100.5f, 100.5f, 1.0f);
    camera_mode = CAMERA_FIRST_PERSON;
    camera_eye_height = p->draw_pos[1];
    look_from(100.5f, p->draw_pos[1] + 1.1f, 100.5f, HALF_PI, 0.0f);
    p->item_use_time = window_get_time() - 5.0f;
    auto own_view = [&](const char* png) {
        glClearColor(0, 0, 0, 1);
        for (int pass = 0; pass < 2; pass++) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glEnable(GL_DEPTH_TEST);
            matrix_use(projection_matrix);
            matrix_set_identity();
            matrix_apply_perspective(70.0f, static_cast<float>(W) / H, 0.1f, 320.0f);
            matrix_send_projection();
            matrix_use(view_matrix);
            matrix_set_identity();
            matrix_apply_look_at(camera_pos[0], camera_pos[1], camera_pos[2], camera_pos[0], camera_pos[1],
                                 camera_pos[2] + 1, 0, 1, 0);
            matrix_use(model_matrix);
            matrix_set_identity();
            kv6_set_light(-1, -1, -1);
            player_render_own_view();
        }
        std::vector<unsigned char> rgba = test_read_pixels(W, H);
        test_save_png(png, rgba, W, H);
        return count(rgba);
    };
    Counts gun = own_view("player_own_view.png");
    EXPECT_GT(gun.lit, 300);
    EXPECT_GT(gun.y1, H / 2);  // low in the picture
    EXPECT_EQ(gun.blue, 0);    // no body in the team colour
    EXPECT_FLOAT_EQ(p->draw_pos[1], camera_eye_height);  // restored (it was equal)
    p->input_buttons = BUTTON_SECONDARY;
    Counts aiming = own_view("player_own_view_aiming.png");
    EXPECT_EQ(aiming.lit, 0);
    p->input_buttons = 0;
    p->held_tool = TOOL_BLOCK;
    p->block_color[0] = 255;
    p->block_color[1] = p->block_color[2] = 0;
    Counts block = own_view("player_own_view_block.png");
    EXPECT_GT(block.red, 100);
    camera_mode = CAMERA_OVERVIEW;
}

TEST(PlayerSounds, EventsChooseTheirSoundsInWaterAndOnLand) {
    const sound_record* out[3];
    struct Case {
        uint8_t events, wading;
        std::vector<const sound_record*> first;  // the sounds before any footstep
        int footstep;                            // 0 none, 1 on land, 2 in water
    } cases[] = {
        {PLAYER_EVENT_JUMP, 0, {&sound_jump}, 0},
        {PLAYER_EVENT_JUMP, PLAYER_EVENT_JUMP, {&sound_waterjump}, 0},
        {PLAYER_EVENT_LAND, 0, {&sound_land}, 0},
        {PLAYER_EVENT_LAND, PLAYER_EVENT_LAND, {&sound_waterland}, 0},
        {PLAYER_EVENT_LAND | PLAYER_EVENT_FALL_HURT, PLAYER_EVENT_LAND | PLAYER_EVENT_FALL_HURT, {&sound_fallhurt}, 0},
        {PLAYER_EVENT_FOOTSTEP, 0, {}, 1},
        {PLAYER_EVENT_FOOTSTEP | PLAYER_EVENT_LAND, PLAYER_EVENT_FOOTSTEP | PLAYER_EVENT_LAND, {&sound_waterland}, 2},
        {PLAYER_EVENT_CLIMB, 0, {}, 0},
    };
    const sound_record* steps[] = {&sound_footstep1, &sound_footstep2, &sound_footstep3, &sound_footstep4};
    const sound_record* wades[] = {&sound_wade1, &sound_wade2, &sound_wade3, &sound_wade4};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.events) << " " << int(c.wading));
        PlayerPhysicsEvents e = {c.events, c.wading, 0.0f};
        int n = player_event_sounds(e, out);
        ASSERT_EQ(n, static_cast<int>(c.first.size()) + (c.footstep ? 1 : 0));
        for (size_t i = 0; i < c.first.size(); i++)
            EXPECT_EQ(out[i], c.first[i]);
        if (c.footstep) {
            const sound_record* const* set = c.footstep == 2 ? wades : steps;
            EXPECT_TRUE(std::find(set, set + 4, out[n - 1]) != set + 4);
        }
    }
}

TEST(PlayerSpade, SpadeAnglesAndViewOffsets) {
    player_reset_all();
    local_player_id = 0;
    PlayerRecord* p = &player_table[0];
    camera_mode = CAMERA_FIRST_PERSON;
    float now = window_get_time();
    p->connected = p->alive = 1;
    p->held_tool = TOOL_SPADE;
    p->item_use_time = now - 5.0f;
    p->spade_action = 2;
    p->spade_time = now - 0.55f;  // in the middle of a dig
    float pitch, yaw, off[3];
    player_spade_angles(p, &pitch, &yaw);
    EXPECT_FLOAT_EQ(pitch, 60.0f);
    EXPECT_FLOAT_EQ(yaw, -22.5f);
    player_view_offsets(p, off);
    EXPECT_NEAR(off[2], 0.15f / 0.3f * 0.8f, 0.02f);
    // While the item rises the offsets stay zero; other players have none.
    p->item_use_time = now;
    player_view_offsets(p, off);
    EXPECT_EQ(off[2], 0.0f);
    camera_mode = CAMERA_FREE;
    p->item_use_time = now - 5.0f;
    player_view_offsets(p, off);
    EXPECT_EQ(off[2], 0.0f);
    // Seen from outside a dig with the secondary button held swings at the slow rate.
    p->input_buttons = BUTTON_SECONDARY;
    player_spade_angles(p, &pitch, &yaw);
    EXPECT_GT(pitch, 0.0f);
    EXPECT_LE(pitch, 60.0f);
    EXPECT_EQ(yaw, 0.0f);
    p->spade_time = now - 2.0f;  // over
    player_spade_angles(p, &pitch, &yaw);
    EXPECT_EQ(pitch, 0.0f);
}

}  // namespace
