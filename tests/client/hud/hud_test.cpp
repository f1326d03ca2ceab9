#include "hud.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config.h"
#include "main.h"
#include "test_support.h"
#include "window.h"

namespace {

struct HudTest : ::testing::Test {
    void SetUp() override {
        memset(chat_lines, 0, sizeof chat_lines);
        chat_input_mode = 0;
        TempDir empty;
        config_reload();
    }
};

TEST_F(HudTest, ChannelKeepsTheNineNewestLinesNewestFirst) {
    for (int i = 1; i <= 10; i++)
        chat_add(1, i, ("kill " + std::to_string(i)).c_str());
    for (int slot = 1; slot <= 9; slot++) {
        EXPECT_EQ(std::string(chat_lines[1][slot]), "kill " + std::to_string(11 - slot));
        EXPECT_EQ(chat_colors[1][slot], 11 - slot);
    }
}

TEST_F(HudTest, ChatLinesNeverTouchTheInputLineAndOnlyChannelZeroIsLogged) {
    strcpy(chat_input, "half typed");
    LogCapture log;
    chat_add(0, 0xFF, "hello %s %d");
    chat_add(1, 0xFF, "killfeed line");
    EXPECT_STREQ(chat_input, "half typed");
    EXPECT_STREQ(chat_lines[0][1], "hello %s %d");
    std::string text = log.text();
    EXPECT_NE(text.find("hello %s %d"), std::string::npos) << "the text is data, not a format";
    EXPECT_EQ(text.find("killfeed line"), std::string::npos);
}

TEST_F(HudTest, LongTextsAreCutTo255) {
    std::string longer(300, 'x');
    chat_add(1, 0, longer.c_str());
    EXPECT_EQ(strlen(chat_lines[1][1]), 255u);
    hud_flash_message(longer.c_str(), 2.0f);
    EXPECT_EQ(strlen(hud_flash_text), 255u);
    EXPECT_EQ(hud_flash_duration, 2.0f);
}

TEST_F(HudTest, TypingStopsAt128CharactersAndOnlyWhileTextInputIsOn) {
    for (int i = 0; i < 10; i++)
        on_text_input(nullptr, 'a');
    EXPECT_STREQ(chat_input, "");
    chat_input_mode = 1;
    for (int i = 0; i < 200; i++)
        on_text_input(nullptr, 'a' + i % 26);
    EXPECT_EQ(strlen(chat_input), 128u);
    EXPECT_EQ(chat_input[127], 'a' + 127 % 26);
}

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

TEST(HudText, OnlyPrintableCharactersTheFontsDrawAreTyped) {
    chat_input[0] = 0;
    chat_input_mode = 1;
    for (unsigned c : {0x41u, 0x09u, 0x0Au, 0x7Fu, 0xE9u, 0x263Au, 0x1F600u, 0x20u, 0x7Eu, 0x13Bu})
        chat_input_append(c);
    EXPECT_STREQ(chat_input, "A ~");
    chat_input_mode = 0;
    chat_input[0] = 0;
}

}  // namespace
