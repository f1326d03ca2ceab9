// Client grenades: the spawn's conversions and limits, the fuse, explosions in the air and
// under water, the render position kept on every step, the throw and the grenade held too long.
#include "grenade.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <limits>
#include <random>

#include "game_rules.h"
#include "gl.h"
#include "grenade_physics.h"
#include "local.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "particle.h"
#include "player.h"
#include "protocol.h"
#include "server/server_support.h"
#include "sound.h"
#include "test_support.h"
#include "window.h"
#include "world.h"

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
            EXPECT_FLOAT_EQ(particles[0].position[1], (63.0f - grenade_last_blast[2]) + 1.5f) << c.name;
            if (c.fuse == 0.0f) {
                EXPECT_FLOAT_EQ(grenade_last_blast[2], pos[2]) << c.name;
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
        for (int a = 0; a < 3; a++)
            EXPECT_EQ(grenade_last_blast[a], p[a]) << a;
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

// ---------------------------------------------------------------- the client and the server

// The same throws flown by the client at 20, 60 and 144 frames a second and by the server on
// its clock, from standing spots on a real map: the client's blast is in the cell of the
// server's, which the server destroys and names in its BlockAction.
struct GrenadeAgreement : ServerRules {
    int thrower = -1;
    void SetUp() override {
        ServerRules::SetUp();
        ASSERT_EQ(world_load_file((std::string(MH_MAPS_DIR) + "/burbs.vxl").c_str()), 1);
        game_init(PROTOCOL_GAMEMODE_CTF, 32, 1);
        thrower = joined(0);
        ASSERT_EQ(send(thrower, Bytes{PACKET_SET_TOOL, 0, TOOL_GRENADE}), 1);
        grenade_clear();
        particle_init();
        sound_enabled = 0;
    }
    void TearDown() override { sound_enabled = 1; }

    // The wire cell of the server's blast of the throw; false when it made none.
    bool server_blast(const Bytes& packet, int cell[3]) {
        game_players[thrower].grenades = GAME_RULES_FULL_GRENADES;
        if (send(thrower, packet) != 1)
            return false;
        std::vector<GameMessage> heard;
        for (double end = now + GRENADE_FUSE_MAX + 0.5; now < end; now += 0.02) {
            rules_update(now, &out);
            heard.insert(heard.end(), out.messages.begin(), out.messages.end());
            out.messages.clear();
        }
        for (const GameMessage& m : heard) {
            PacketBlockAction a;
            if (m.bytes[0] == PACKET_BLOCK_ACTION &&
                protocol_read_PacketBlockAction(m.bytes.data() + 1, m.bytes.size() - 1, &a)) {
                cell[0] = a.x, cell[1] = a.y, cell[2] = a.z;
                return true;
            }
        }
        return false;
    }

    // The wire cell of the client's blast at the frame rate, wrapped as the server names it.
    static bool client_blast(const Bytes& packet, float fps, int cell[3]) {
        grenade_clear();
        int blasts = grenade_blasts;
        if (grenade_receive(packet.data() + 1, static_cast<int>(packet.size()) - 1) < 0)
            return false;
        for (int frame = 0; frame < (GRENADE_FUSE_MAX + 0.5f) * fps && grenade_blasts == blasts; frame++)
            grenade_tick(1.0f / fps);
        if (grenade_blasts == blasts)
            return false;
        cell[0] = (static_cast<int>(floorf(grenade_last_blast[0])) % map_size_x + map_size_x) % map_size_x;
        cell[1] = (static_cast<int>(floorf(grenade_last_blast[1])) % map_size_z + map_size_z) % map_size_z;
        cell[2] = static_cast<int>(floorf(grenade_last_blast[2]));
        return true;
    }
};

TEST_F(GrenadeAgreement, TheClientSeesTheBlastInTheServersCellAtAnyFrameRate) {
    std::mt19937 rng(25);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), fuse(0.3f, GRENADE_FUSE_MAX);
    int throws = 0, moved = 0;
    for (int attempt = 0; attempt < 400 && throws < 40; attempt++) {
        int x = static_cast<int>(rng() % 512), y = static_cast<int>(rng() % 512);
        if (!world_column_standable(x, y))
            continue;
        // From the eye of a player standing there, thrown as a look plus a run.
        float look[3] = {unit(rng), unit(rng), unit(rng) * 0.6f};
        float length = sqrtf(look[0] * look[0] + look[1] * look[1] + look[2] * look[2]);
        if (length < 0.2f)
            continue;
        PacketGrenade g = {static_cast<uint8_t>(thrower), fuse(rng),
                           {x + 0.5f, y + 0.5f, world_ground_top(x, y) - 2.4f},
                           {look[0] / length, look[1] / length, look[2] / length}};
        Bytes packet = protocol_packet(PACKET_GRENADE, protocol_write_PacketGrenade, g);
        SCOPED_TRACE(testing::Message() << "throw " << throws << " from " << x << ", " << y);
        int client[3][3];
        const float rates[3] = {20.0f, 60.0f, 144.0f};
        for (int r = 0; r < 3; r++)
            ASSERT_TRUE(client_blast(packet, rates[r], client[r])) << rates[r];
        int server[3];
        ASSERT_TRUE(server_blast(packet, server)) << reason;
        for (int r = 0; r < 3; r++)
            EXPECT_EQ((std::array<int, 3>{client[r][0], client[r][1], client[r][2]}),
                      (std::array<int, 3>{server[0], server[1], server[2]}))
                << rates[r] << " frames a second";
        moved += abs(server[0] - x) + abs(server[1] - y) > 3;
        throws++;
    }
    EXPECT_EQ(throws, 40);
    EXPECT_GT(moved, 20) << "most throws land away from where they were thrown";
}

}  // namespace
