#include "window.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "config.h"
#include "main.h"
#include "test_support.h"

#include <X11/Xlib.h>

// GLFW's native-access header wants the XRandR headers as well; this one call is all we need.
extern "C" Window glfwGetX11Window(GLFWwindow* window);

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

namespace {

struct XEvents {
    bool created = false, placed = false, shown_before_placed = false, shown = false;
};

// Reads what the X server reported about the window (other tests may open windows on the same
// server meanwhile): was it mapped before it was moved to (x, y)?
XEvents read_x_events(Display* x, Window ours, int x_at, int y_at) {
    XEvents seen;
    XSync(x, False);
    while (XPending(x)) {
        XEvent e;
        XNextEvent(x, &e);
        if (e.type == CreateNotify && e.xcreatewindow.window == ours) {
            seen.created = true;
        } else if (e.type == ConfigureNotify && e.xconfigure.window == ours && e.xconfigure.x == x_at &&
                   e.xconfigure.y == y_at) {
            seen.placed = true;
        } else if (e.type == MapNotify && e.xmap.window == ours) {
            seen.shown = true;
            seen.shown_before_placed = seen.shown_before_placed || !seen.placed;
        }
    }
    return seen;
}

// In a process of its own, where the window system starts from nothing as in the client.
void child_WindowOpensHiddenUntilPlacedWithoutErrorsAndErrorsLaterDoNotBlock() {
    test_child_report_failures();
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XSync(x, False);
    const int screen_w = DisplayWidth(x, DefaultScreen(x)), screen_h = DisplayHeight(x, DefaultScreen(x));
    settings.xres = 320;
    settings.yres = 240;
    settings.fullscreen = 0;
    settings.multisamples = 0;
    LogCapture log;
    WindowHandlers handlers = {};
    handlers.error = on_window_error;
    window_open(&handlers);
    EXPECT_EQ(log.text().find("Major error"), std::string::npos) << log.text();
    EXPECT_EQ(glfwGetWindowAttrib(window_record.impl, GLFW_AUTO_ICONIFY), GLFW_FALSE);
    int major = 0;
    sscanf(reinterpret_cast<const char*>(glGetString(GL_VERSION)), "%d", &major);
    EXPECT_GE(major, 1);
    XEvents seen = read_x_events(x, glfwGetX11Window(window_record.impl), (screen_w - 320) / 2, (screen_h - 240) / 2);
    EXPECT_TRUE(seen.created);
    EXPECT_TRUE(seen.placed) << "moved to the middle of the screen";
    EXPECT_TRUE(seen.shown);
    EXPECT_FALSE(seen.shown_before_placed) << "the window must stay hidden until it stands in its place";

    // A key without a scancode (a configured key code such as 162) is a window-system error:
    // it is logged and the call returns, even while the console holds no input.
    int console[2];
    ASSERT_EQ(pipe(console), 0);
    dup2(console[0], 0);
    alarm(20);
    EXPECT_STREQ(window_key_name(GLFW_KEY_WORLD_2), "?");
    alarm(0);
    EXPECT_NE(log.text().find("Major error occured: ["), std::string::npos) << log.text();
    XCloseDisplay(x);
    test_child_exit();
}

TEST(WindowOpenDeathTest, OpensHiddenUntilPlacedWithoutErrorsAndLaterErrorsDoNotBlock) {
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(child_WindowOpensHiddenUntilPlacedWithoutErrorsAndErrorsLaterDoNotBlock(),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
