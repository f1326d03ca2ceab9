#include "main.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config.h"
#include "hud.h"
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
