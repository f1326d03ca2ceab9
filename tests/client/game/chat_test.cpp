// The chat store: each channel keeps its newest lines, the input line apart, texts cut to
// their room, only printable characters typed.
#include "chat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"

namespace {

struct ChatTest : ::testing::Test {
    void SetUp() override {
        memset(chat_lines, 0, sizeof chat_lines);
        chat_input_mode = 0;
    }
};

TEST_F(ChatTest, ChannelKeepsTheNineNewestLinesNewestFirst) {
    for (int i = 1; i <= 10; i++)
        chat_add(1, i, ("kill " + std::to_string(i)).c_str());
    for (int slot = 1; slot <= 9; slot++) {
        EXPECT_EQ(std::string(chat_lines[1][slot]), "kill " + std::to_string(11 - slot));
        EXPECT_EQ(chat_colors[1][slot], 11 - slot);
    }
}

TEST_F(ChatTest, ChatLinesNeverTouchTheInputLineAndOnlyChannelZeroIsLogged) {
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

TEST_F(ChatTest, LongTextsAreCutTo255) {
    std::string longer(300, 'x');
    chat_add(1, 0, longer.c_str());
    EXPECT_EQ(strlen(chat_lines[1][1]), 255u);
    hud_flash_message(longer.c_str(), 2.0f);
    EXPECT_EQ(strlen(hud_flash_text), 255u);
    EXPECT_EQ(hud_flash_duration, 2.0f);
}

TEST(ChatText, OnlyPrintableCharactersTheFontsDrawAreTyped) {
    chat_input[0] = 0;
    chat_input_mode = 1;
    for (unsigned c : {0x41u, 0x09u, 0x0Au, 0x7Fu, 0xE9u, 0x263Au, 0x1F600u, 0x20u, 0x7Eu, 0x13Bu})
        chat_input_append(c);
    EXPECT_STREQ(chat_input, "A ~");
    chat_input_mode = 0;
    chat_input[0] = 0;
}

}  // namespace
