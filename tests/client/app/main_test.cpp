#include "main.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "camera.h"
#include "chat.h"
#include "config.h"
#include "gamestate.h"
#include "gl.h"
#include "hud.h"
#include "hud_ingame.h"
#include "kv6.h"
#include "lifecycle.h"
#include "local.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "player.h"
#include "test_support.h"
#include "window.h"

namespace {

struct KeysTest : ::testing::Test {
    void SetUp() override {
        chat_input_mode = 0;
        TempDir empty;
        config_reload();
        for (int& k : window_key_state)
            k = 0;
    }
    void TearDown() override { chat_input_mode = 0; }
};

TEST_F(KeysTest, ToggleKeysFlipOnPressOnlyWhileChatIsOff) {
    keys(nullptr, ACTION_VIEW_MAP, 0, INPUT_PRESSED, 0);
    EXPECT_EQ(window_key_state[ACTION_VIEW_MAP], 1);
    keys(nullptr, ACTION_VIEW_MAP, 0, INPUT_RELEASED, 0);
    EXPECT_EQ(window_key_state[ACTION_VIEW_MAP], 1);
    keys(nullptr, ACTION_VIEW_MAP, 0, INPUT_PRESSED, 0);
    EXPECT_EQ(window_key_state[ACTION_VIEW_MAP], 0);
    chat_input_mode = 1;
    keys(nullptr, ACTION_VIEW_MAP, 0, INPUT_PRESSED, 0);
    EXPECT_EQ(window_key_state[ACTION_VIEW_MAP], 0);

    keys(nullptr, ACTION_JUMP, 0, INPUT_PRESSED, 0);
    EXPECT_EQ(window_key_state[ACTION_JUMP], 1);
    keys(nullptr, ACTION_JUMP, 0, INPUT_REPEATED, 0);
    EXPECT_EQ(window_key_state[ACTION_JUMP], 1);
    keys(nullptr, ACTION_JUMP, 0, INPUT_RELEASED, 0);
    EXPECT_EQ(window_key_state[ACTION_JUMP], 0);
}

TEST_F(KeysTest, ScreenSwitchFromGameToListLeavesTheMapViewOffOnReturn) {
    hud_screen game = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0};
    hud_screen list = {};
    hud_change(&game);
    keys(nullptr, ACTION_VIEW_MAP, 0, INPUT_PRESSED, 0);
    ASSERT_EQ(window_key_state[ACTION_VIEW_MAP], 1);
    hud_change(&list);
    hud_change(&game);
    EXPECT_EQ(window_key_state[ACTION_VIEW_MAP], 0);
}

}  // namespace

namespace {

// The objectives stand where the game state puts them: wire (x, y, z) is drawn at
// (x, 64 - z, y), in the team's colour.
struct ObjectivesTest : ::testing::Test {
    std::string previous;
    uint8_t saved_colors[2][3];
    void SetUp() override {
        memcpy(saved_colors, kv6_team_colors, sizeof saved_colors);
        ASSERT_TRUE(test_gl_window());
        previous = std::filesystem::current_path();
        std::filesystem::current_path(MH_RUN_DIR);  // the generated models
        static bool loaded = false;
        if (!loaded) {
            kv6_init();
            map_init();
            loaded = true;
        }
        kv6_team_colors[0][0] = 255, kv6_team_colors[0][1] = 0, kv6_team_colors[0][2] = 0;
        kv6_team_colors[1][0] = 0, kv6_team_colors[1][1] = 0, kv6_team_colors[1][2] = 255;
        kv6_rebuild_team_models();
    }
    void TearDown() override {
        memcpy(kv6_team_colors, saved_colors, sizeof saved_colors);
        kv6_rebuild_team_models();
        std::filesystem::current_path(previous);
    }

    // Draws the world twice (the first cube draw only builds) looking from eye at target.
    std::vector<unsigned char> draw(const float eye[3], const float target[3]) {
        std::vector<unsigned char> pixels;
        for (int pass = 0; pass < 2; pass++) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glEnable(GL_DEPTH_TEST);
            matrix_use(projection_matrix);
            matrix_set_identity();
            matrix_apply_perspective(70.0f, 800.0f / 600.0f, 0.1f, 320.0f);
            matrix_send_projection();
            matrix_use(view_matrix);
            matrix_set_identity();
            matrix_apply_look_at(eye[0], eye[1], eye[2], target[0], target[1], target[2], 0, 1, 0);
            matrix_use(model_matrix);
            matrix_set_identity();
            matrix_send_modelview();
            frustum_update();
            world_render();
            pixels = test_read_pixels(800, 600);
        }
        return pixels;
    }

    // Pixels of the middle third in a pure team colour (the tent's wooden poles are not).
    static int count(const std::vector<unsigned char>& px, int channel) {
        int n = 0;
        for (int y = 200; y < 400; y++)
            for (int x = 266; x < 533; x++) {
                const unsigned char* p = &px[4 * (y * 800 + x)];
                n += p[channel] > 80 && p[(channel + 1) % 3] < 30 && p[(channel + 2) % 3] < 30;
            }
        return n;
    }
};

TEST_F(ObjectivesTest, CaptureTheFlagBasesAndTerritoriesAreDrawnInTeamColours) {
    gamestate.gamemode = GAMEMODE_CTF;
    gamestate.ctf.intels = 3;  // both intels carried: only the two bases stand
    const float base_1[3] = {100.0f, 200.0f, 60.0f}, base_2[3] = {400.0f, 200.0f, 60.0f};
    memcpy(gamestate.ctf.team_1_base, base_1, sizeof base_1);
    memcpy(gamestate.ctf.team_2_base, base_2, sizeof base_2);
    const float eye[3] = {100.0f, 8.0f, 193.0f}, at_1[3] = {100.0f, 5.0f, 200.0f};
    std::vector<unsigned char> px = draw(eye, at_1);
    test_save_png("objectives_ctf_base.png", px, 800, 600);
    EXPECT_GT(count(px, 0), 200) << "team 1's tent in red at (100, 4, 200)";
    EXPECT_EQ(count(px, 2), 0);

    const float eye_2[3] = {400.0f, 8.0f, 193.0f}, at_2[3] = {400.0f, 5.0f, 200.0f};
    px = draw(eye_2, at_2);
    EXPECT_GT(count(px, 2), 200) << "team 2's tent in blue at (400, 4, 200)";
    EXPECT_EQ(count(px, 0), 0);

    // A territory of team 1 (the second team) in territorial control.
    gamestate.gamemode = GAMEMODE_TC;
    gamestate.tc.territory_count = 1;
    gamestate.tc.territory[0] = {100.0f, 200.0f, 60.0f, 1};
    px = draw(eye, at_1);
    test_save_png("objectives_tc_territory.png", px, 800, 600);
    EXPECT_GT(count(px, 2), 200);
    EXPECT_EQ(count(px, 0), 0);
    gamestate.tc.territory_count = 0;
}

// A frame drawn by the frame loop's own pass with the free camera at the eye, looking at
// team 1's tent: from the air the tent shows, from inside a block only the fog colour.
TEST_F(ObjectivesTest, FromInsideABlockTheFrameShowsOnlyTheFogColour) {
    gamestate.gamemode = GAMEMODE_CTF;
    gamestate.ctf.intels = 3;
    const float base_1[3] = {100.0f, 200.0f, 60.0f}, base_2[3] = {400.0f, 200.0f, 60.0f};
    memcpy(gamestate.ctf.team_1_base, base_1, sizeof base_1);
    memcpy(gamestate.ctf.team_2_base, base_2, sizeof base_2);
    hud_screen world = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0};
    hud_screen* previous_screen = hud_current;
    hud_current = &world;
    const float saved_fog[4] = {fog_color[0], fog_color[1], fog_color[2], fog_color[3]};
    fog_color[0] = 0.2f, fog_color[1] = 0.4f, fog_color[2] = 0.6f, fog_color[3] = 1.0f;
    for (int& k : window_key_state)
        k = 0;
    network_map_loading = 0;

    auto frame = [](float x, float y, float z) {
        std::vector<unsigned char> px;
        for (int pass = 0; pass < 2; pass++) {
            camera_mode = CAMERA_FREE;
            camera_pos[0] = x, camera_pos[1] = y, camera_pos[2] = z;
            for (float& v : camera_free_velocity)
                v = 0.0f;
            camera_pitch = acosf(-3.0f / sqrtf(58.0f));  // towards (100, 5, 200)
            camera_yaw = 0.0f;
            lifecycle_tick(0.0f, 1);
            frame_draw();
            px = test_read_pixels(800, 600);
        }
        return px;
    };
    auto fog_only = [](const std::vector<unsigned char>& px) {
        for (size_t i = 0; i < px.size(); i += 4)
            if (abs(px[i] - 51) > 1 || abs(px[i + 1] - 102) > 1 || abs(px[i + 2] - 153) > 1)
                return false;
        return true;
    };

    std::vector<unsigned char> air = frame(100.5f, 8.5f, 193.5f);
    EXPECT_GT(count(air, 0), 200) << "the tent is seen from the air";
    EXPECT_FALSE(fog_only(air));
    map_set(100, 8, 193, 0xFF808080u);
    std::vector<unsigned char> solid = frame(100.5f, 8.5f, 193.5f);
    map_set(100, 8, 193, MAP_AIR);
    test_save_png("frame_inside_a_block.png", solid, 800, 600);
    EXPECT_TRUE(fog_only(solid)) << "nothing of the world shows from inside a block";

    hud_current = previous_screen;
    memcpy(fog_color, saved_fog, sizeof saved_fog);
    camera_mode = CAMERA_FREE;
}

// The local player's block building in the frame: in reach, not into the camera's own cells,
// at most every 0.5 s, never without blocks; the outline white with blocks in hand, else red.
struct ToolActionsTest : ObjectivesTest {
    hud_screen world = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0};
    hud_screen* previous_screen = nullptr;
    PlayerRecord* p = &player_table[0];

    void SetUp() override {
        ObjectivesTest::SetUp();
        previous_screen = hud_current;
        hud_current = &world;
        gamestate.gamemode = GAMEMODE_TC;
        gamestate.tc.territory_count = 0;
        for (int& k : window_key_state)
            k = 0;
        network_map_loading = 0;
        memset(map_colors, 0xFF, sizeof(uint32_t) * map_size_x * map_size_y * map_size_z);
        for (int z = 90; z < 110; z++)
            for (int x = 90; x < 110; x++)
                map_colors[map_index(x, 20, z)] = 0x00505050u;
        player_reset_all();
        local_player_id = 0;
        p->connected = p->alive = 1;
        p->team = TEAM_1;
        p->held_tool = TOOL_BLOCK;
        const float at[3] = {100.5f, 22.26f, 100.5f};
        memcpy(p->pos, at, sizeof at);
        memcpy(p->draw_pos, at, sizeof at);
        camera_mode = CAMERA_FIRST_PERSON;
        camera_yaw = 0.0f;  // along +z
        local_blocks = 10;
        mouse_left_held = 1;
    }
    void TearDown() override {
        mouse_left_held = 0;
        hud_current = previous_screen;
        camera_mode = CAMERA_FREE;
        player_reset_all();
        ObjectivesTest::TearDown();
    }
    std::vector<unsigned char> frame() {
        p->lower_time = p->item_use_time - 10.0f;  // no tool change just now
        lifecycle_tick(1.0f / 60.0f, 1);
        frame_draw();
        return test_read_pixels(800, 600);
    }
    static int pixels(const std::vector<unsigned char>& px, bool white) {
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 4)
            n += white ? (px[i] > 200 && px[i + 1] > 200 && px[i + 2] > 200)
                       : (px[i] > 200 && px[i + 1] < 60 && px[i + 2] < 60);
        return n;
    }
};

TEST_F(ToolActionsTest, BlocksArePlacedInReachWithACooldownAndOutlined) {
    camera_pitch = 2.5f;  // down at the floor about two blocks ahead
    float start = window_get_time();
    p->item_use_time = start - 5.0f;
    std::vector<unsigned char> px = frame();
    test_save_png("tool_block_outline.png", px, 800, 600);
    EXPECT_EQ(local_blocks, 9);
    EXPECT_GE(p->item_use_time, start);
    EXPECT_GT(pixels(px, true), 20) << "a white outline with blocks in hand";
    frame();
    EXPECT_EQ(local_blocks, 9) << "half a second between two blocks";

    // The last block: the count goes to 0 and the spade comes into the hand, without an outline.
    p->item_use_time -= 1.0f;
    local_blocks = 1;
    frame();
    EXPECT_EQ(local_blocks, 0);
    px = frame();
    EXPECT_EQ(p->held_tool, TOOL_SPADE);
    EXPECT_EQ(pixels(px, true) + pixels(px, false), 0);
    p->held_tool = TOOL_BLOCK;

    // Looking level over the floor: nothing within reach, no outline, nothing placed.
    local_blocks = 5;
    camera_pitch = 1.5708f;
    p->item_use_time -= 1.0f;
    px = frame();
    EXPECT_EQ(local_blocks, 5);
    EXPECT_EQ(pixels(px, true) + pixels(px, false), 0);
}

TEST_F(ToolActionsTest, NoBlockIntoTheCameraCellOrWithoutTheButton) {
    // A wall right in front of the eye: the free cell before it is the camera's own.
    for (int y = 21; y < 25; y++)
        map_colors[map_index(100, y, 101)] = 0x00505050u;
    camera_pitch = 1.5708f;
    p->item_use_time = window_get_time() - 5.0f;
    frame();
    EXPECT_EQ(local_blocks, 10);
    // Lower down, on the floor in front of the feet, is allowed; but only with the button held.
    map_colors[map_index(100, 21, 101)] = MAP_AIR;
    map_colors[map_index(100, 22, 101)] = MAP_AIR;
    camera_pitch = 2.6f;
    mouse_left_held = 0;
    frame();
    EXPECT_EQ(local_blocks, 10);
    mouse_left_held = 1;
    frame();
    EXPECT_EQ(local_blocks, 9);
}

TEST_F(ToolActionsTest, ADraggedLineIsWhiteForTheBlocksInHandAndRedBeyond) {
    camera_pitch = 2.5f;
    mouse_left_held = 0;
    frame();
    const CameraCell* target = camera_block_in_view(VOXEL_WALK_PLACE);
    ASSERT_NE(target, nullptr);
    // Six cells on the floor straight ahead, from five cells beyond the target to the target:
    // the far ones are the first.
    hud_drag_active = 1;
    hud_drag_start[0] = target->x;
    hud_drag_start[1] = target->y;
    hud_drag_start[2] = target->z + 5;
    mouse_right_held = 1;
    for (int blocks : {6, 3}) {
        SCOPED_TRACE(blocks);
        local_blocks = blocks;
        std::vector<unsigned char> px = frame();
        if (blocks == 3)
            test_save_png("tool_block_line.png", px, 800, 600);
        EXPECT_GT(pixels(px, true), 50);
        if (blocks == 6) {
            EXPECT_EQ(pixels(px, false), 0);
        } else {
            EXPECT_GT(pixels(px, false), 50);
        }
        EXPECT_EQ(local_blocks, blocks) << "dragging builds nothing by itself";
    }
    mouse_right_held = 0;
    hud_drag_active = 0;
}

TEST(MainText, TypingStopsAt128CharactersAndOnlyWhileTextInputIsOn) {
    memset(chat_lines, 0, sizeof chat_lines);
    chat_input_mode = 0;
    for (int i = 0; i < 10; i++)
        on_text_input(nullptr, 'a');
    EXPECT_STREQ(chat_input, "");
    chat_input_mode = 1;
    for (int i = 0; i < 200; i++)
        on_text_input(nullptr, 'a' + i % 26);
    EXPECT_EQ(strlen(chat_input), 128u);
    EXPECT_EQ(chat_input[127], 'a' + 127 % 26);
}

}  // namespace
