#include "window.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "test_support.h"

TEST(Window, ActionsAndButtonsTranslate) {
    EXPECT_EQ(window_translate_action(GLFW_PRESS), INPUT_PRESSED);
    EXPECT_EQ(window_translate_action(GLFW_RELEASE), INPUT_RELEASED);
    EXPECT_EQ(window_translate_action(GLFW_REPEAT), INPUT_REPEATED);
    const int buttons[][2] = {{GLFW_MOUSE_BUTTON_LEFT, MOUSE_LEFT},   {GLFW_MOUSE_BUTTON_RIGHT, MOUSE_RIGHT},
                              {GLFW_MOUSE_BUTTON_MIDDLE, MOUSE_MIDDLE}, {GLFW_MOUSE_BUTTON_4, MOUSE_LEFT},
                              {GLFW_MOUSE_BUTTON_5, MOUSE_LEFT}};
    for (auto& b : buttons)
        EXPECT_EQ(window_translate_button(b[0]), b[1]) << b[0];
}

TEST(Window, KeyStateAndNamesStayInRange) {
    EXPECT_EQ(window_key_down(-1), 0);
    EXPECT_EQ(window_key_down(WINDOW_KEY_STATE_SIZE), 0);
    window_key_state[5] = 1;
    EXPECT_EQ(window_key_down(5), 1);
    window_key_state[5] = 0;
    EXPECT_STREQ(window_key_name(-1), "?");
    EXPECT_GE(window_cpu_count(), 1);
}

TEST(Window, CursorModeSwitchesOnlyBetweenFreeAndCaptured) {
    ASSERT_TRUE(test_gl_window());
    window_set_mouse_mode(CURSOR_CAPTURED);
    EXPECT_EQ(glfwGetInputMode(window_record.impl, GLFW_CURSOR), GLFW_CURSOR_DISABLED);
    window_set_mouse_mode(CURSOR_CAPTURED);
    EXPECT_EQ(glfwGetInputMode(window_record.impl, GLFW_CURSOR), GLFW_CURSOR_DISABLED);
    window_set_mouse_mode(CURSOR_FREE);
    EXPECT_EQ(glfwGetInputMode(window_record.impl, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    // A third state (hidden) is left alone.
    glfwSetInputMode(window_record.impl, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    window_set_mouse_mode(CURSOR_CAPTURED);
    EXPECT_EQ(glfwGetInputMode(window_record.impl, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    glfwSetInputMode(window_record.impl, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    // Names: letters have printable layout names, function keys have none.
    EXPECT_STREQ(window_key_name(GLFW_KEY_A), "a");
    EXPECT_STREQ(window_key_name(GLFW_KEY_F5), "?");
}
