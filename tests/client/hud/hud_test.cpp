#include "hud.h"

#include <gtest/gtest.h>

#include <cstring>

#include "config.h"
#include "test_support.h"
#include "window.h"

namespace {

struct HudTest : ::testing::Test {
    void SetUp() override {
        TempDir empty;
        config_reload();
    }
};

int screen_inits = 0;
void count_init() {
    screen_inits++;
}

TEST_F(HudTest, ChangingScreenClearsTogglesAndRunsInitWhenPresent) {
    hud_screen with_init = {count_init, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0};
    hud_screen without_init = {};
    screen_inits = 0;
    window_key_state[ACTION_VIEW_MAP] = 1;
    window_key_state[ACTION_SPRINT] = 1;
    hud_change(&with_init);
    EXPECT_EQ(hud_current, &with_init);
    EXPECT_EQ(screen_inits, 1);
    EXPECT_EQ(window_key_state[ACTION_VIEW_MAP], 0);
    EXPECT_EQ(window_key_state[ACTION_SPRINT], 1);
    hud_change(&without_init);
    EXPECT_EQ(hud_current, &without_init);
    EXPECT_EQ(screen_inits, 1);
    window_key_state[ACTION_SPRINT] = 0;
}

}  // namespace
