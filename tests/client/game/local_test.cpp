// The local player's input: keys and buttons into input bits, the automatic tool changes, the
// sprint's lowered gun, the crouch start and standing up under a ceiling.
#include "local.h"

#include <gtest/gtest.h>

#include <cstring>

#include "chat.h"
#include "config.h"
#include "map.h"
#include "player.h"
#include "window.h"

namespace {

const int FLOOR = 20;
const uint32_t STONE = 0x00707070u;
// A standing player at rest on the test floor (its position is 1.25 above the ground's top).
const float REST_Y = FLOOR + 1 + 1.25f + 0.005f;

struct LocalInput : ::testing::Test {
    PlayerRecord* p = &player_table[0];
    void SetUp() override {
        memset(player_table, 0, sizeof player_table);
        player_reset_all();
        local_player_id = 0;
        memset(window_key_state, 0, sizeof window_key_state);
        chat_input_mode = 0;
        mouse_left_held = mouse_right_held = 0;
        p->team = TEAM_1;
        p->weapon = WEAPON_RIFLE;
        local_blocks = 50;
        local_grenades = 3;
        local_ammo = 10;
        local_reserve = 50;
        local_last_tool = TOOL_GUN;
    }
    void TearDown() override {
        memset(window_key_state, 0, sizeof window_key_state);
        player_reset_all();
    }
};

TEST_F(LocalInput, EmptyToolsGiveWayInTurn) {
    struct Case {
        uint8_t tool;
        int grenades, ammo, blocks;
        uint8_t held, last;
    } cases[] = {
        {TOOL_GRENADE, 0, 5, 5, TOOL_GUN, TOOL_GRENADE},
        {TOOL_GRENADE, 0, 0, 5, TOOL_BLOCK, TOOL_GUN},
        {TOOL_GRENADE, 0, 0, 0, TOOL_SPADE, TOOL_BLOCK},
        {TOOL_GUN, 3, 0, 5, TOOL_BLOCK, TOOL_GUN},
        {TOOL_BLOCK, 3, 5, 0, TOOL_SPADE, TOOL_BLOCK},
        {TOOL_GUN, 3, 5, 0, TOOL_GUN, TOOL_GUN},
        {TOOL_SPADE, 0, 0, 0, TOOL_SPADE, TOOL_GUN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.tool) << " " << c.grenades << " " << c.ammo << " " << c.blocks);
        SetUp();
        p->held_tool = c.tool;
        local_grenades = c.grenades;
        local_ammo = static_cast<uint8_t>(c.ammo);
        local_reserve = 0;
        local_blocks = c.blocks;
        p->raising = 0;
        p->lower_time = window_get_time() - 10.0f;  // long since the last sprint
        local_input();
        EXPECT_EQ(p->held_tool, c.held);
        EXPECT_EQ(local_last_tool, c.last);
        EXPECT_EQ(p->raising, c.held != c.tool);
        EXPECT_EQ(p->connected, 1);
        EXPECT_EQ(p->alive, 1);
    }
}

TEST_F(LocalInput, KeysAndButtonsBecomeInputBitsUnlessChatIsOpen) {
    window_key_state[ACTION_MOVE_FORWARD] = 1;
    window_key_state[ACTION_MOVE_LEFT] = 1;
    window_key_state[ACTION_JUMP] = 1;
    window_key_state[ACTION_CROUCH] = 1;
    mouse_left_held = 1;
    mouse_right_held = 1;
    p->held_tool = TOOL_SPADE;
    local_input();
    EXPECT_EQ(p->input_keys, INPUT_FORWARD | INPUT_LEFT | INPUT_JUMP | INPUT_CROUCH);
    EXPECT_EQ(p->input_buttons, BUTTON_PRIMARY | BUTTON_SECONDARY);
    EXPECT_EQ(p->jump_request, 1);
    // With the gun the right button is the screen's aiming toggle, not read here.
    p->held_tool = TOOL_GUN;
    p->input_buttons = 0;
    local_input();
    EXPECT_EQ(p->input_buttons, BUTTON_PRIMARY);
    // Airborne, the jump key requests nothing.
    p->jump_request = 0;
    p->airborne = 1;
    local_input();
    EXPECT_EQ(p->jump_request, 0);
    chat_input_mode = 1;
    local_input();
    EXPECT_EQ(p->input_keys, 0);
    EXPECT_EQ(p->input_buttons, 0);
    chat_input_mode = 0;
}

TEST_F(LocalInput, SprintLowersTheGunAndItRisesAfterwards) {
    window_key_state[ACTION_SPRINT] = 1;
    local_input();
    float lowered = p->lower_time;
    EXPECT_NEAR(lowered, window_get_time(), 0.05f);
    EXPECT_EQ(p->raising, 0);
    window_key_state[ACTION_SPRINT] = 0;
    local_input();
    EXPECT_EQ(p->raising, 1);
    EXPECT_EQ(p->input_keys & INPUT_SPRINT, 0);
}

// The crouch drop lowers the player and the eye by 0.9 once; with the key up the stance
// stays while a ceiling is in the way.
TEST_F(LocalInput, CrouchDropAndStandingUpUnderACeiling) {
    if (!map_colors)
        map_init();
    memset(map_colors, 0xFF, sizeof(uint32_t) * map_size_x * map_size_y * map_size_z);
    for (int z = 95; z < 106; z++)
        for (int x = 95; x < 106; x++)
            map_colors[map_index(x, FLOOR, z)] = STONE;
    p->connected = p->alive = 1;
    p->pos[0] = p->pos[2] = 100.5f;
    p->pos[1] = REST_Y;
    memcpy(p->draw_pos, p->pos, sizeof p->pos);
    camera_eye_height = REST_Y;
    window_key_state[ACTION_CROUCH] = 1;
    local_crouch_start();
    EXPECT_NEAR(p->pos[1], REST_Y - 0.9f, 1e-5f);
    EXPECT_NEAR(camera_eye_height, REST_Y - 0.9f, 1e-5f);
    local_input();
    EXPECT_TRUE(p->input_keys & INPUT_CROUCH);
    local_crouch_start();  // already crouching: no second drop
    EXPECT_NEAR(p->pos[1], REST_Y - 0.9f, 1e-5f);

    map_colors[map_index(100, FLOOR + 3, 100)] = STONE;
    window_key_state[ACTION_CROUCH] = 0;
    local_input();
    EXPECT_TRUE(p->input_keys & INPUT_CROUCH);
    map_colors[map_index(100, FLOOR + 3, 100)] = MAP_AIR;
    local_input();
    EXPECT_FALSE(p->input_keys & INPUT_CROUCH);
    EXPECT_NEAR(p->pos[1], REST_Y, 1e-5f);
    EXPECT_NEAR(camera_eye_height, REST_Y, 1e-5f);
}

}  // namespace
