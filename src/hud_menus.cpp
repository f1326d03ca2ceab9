// The menu screens shown instead of the game: server list, settings and controls.
#include <GL/glew.h>

#include "config.h"
#include "hud.h"
#include "texture.h"
#include "window.h"

// The look the three menus share: a slowly scrolling background and a dark panel.
static void hud_menu_frame(float scale) {
    float t = window_get_time();
    float w = static_cast<float>(settings.xres), h = static_cast<float>(settings.yres);
    glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
    texture_draw_part(&texture_ui_bg, 0.0f, h, w, h, t / 32.0f, t / 32.0f, w / 512.0f, h / 512.0f);
    glColor4f(0.0f, 0.0f, 0.0f, 0.66f);
    texture_draw(&texture_white, w / 2.0f - 320.0f * scale, 550.0f * scale, 640.0f * scale,
                 600.0f * scale);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

static void hud_serverlist_render_2d(float, float scale_y) {
    hud_menu_frame(scale_y);
}

static void hud_settings_render_2d(float, float scale_y) {
    hud_menu_frame(scale_y);
}

static void hud_controls_render_2d(float, float scale_y) {
    hud_menu_frame(scale_y);
}

hud_screen hud_serverlist = {nullptr, nullptr, hud_serverlist_render_2d, nullptr, nullptr, nullptr, nullptr, 0, 0};
hud_screen hud_settings = {nullptr, nullptr, hud_settings_render_2d, nullptr, nullptr, nullptr, nullptr, 0, 0};
hud_screen hud_controls = {nullptr, nullptr, hud_controls_render_2d, nullptr, nullptr, nullptr, nullptr, 0, 0};
