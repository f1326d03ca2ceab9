// The look and the input helpers the three menus share.
#include "hud_menus.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstring>

#include "chat.h"
#include "config.h"
#include "font.h"
#include "hud.h"
#include "texture.h"
#include "window.h"

float hud_menu_x0(float s) {
    return (settings.xres - 600.0f * s) / 2.0f;
}

void hud_menu_frame(float s, const char* title, const char* tab_1, float tab_1_offset, const char* tab_2,
                    float tab_2_offset) {
    float t = window_get_time();
    float w = static_cast<float>(settings.xres), h = static_cast<float>(settings.yres);
    glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
    texture_draw_part(&texture_ui_bg, 0.0f, h, w, h, t / 32.0f, t / 32.0f, w / 512.0f, h / 512.0f);
    glColor4f(0.0f, 0.0f, 0.0f, 0.66f);
    texture_draw(&texture_white, w / 2.0f - 320.0f * s, 550.0f * s, 640.0f * s, 600.0f * s);
    float x0 = hud_menu_x0(s);
    glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
    font_render(x0, 535.0f * s, 36.0f * s, title);
    glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
    font_render_centered(x0 + tab_1_offset * s, 523.0f * s, 20.0f * s, tab_1);
    font_render_centered(x0 + tab_2_offset * s, 523.0f * s, 20.0f * s, tab_2);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

int hud_menu_tab_hit(float s, double x, double y_top, const char* label, float offset) {
    float centre = hud_menu_x0(s) + offset * s;
    float half = font_length(20.0f * s, label) / 2.0f;
    return x >= centre - half && x <= centre + half && y_top >= 77.0f * s && y_top <= 97.0f * s;
}

void hud_menu_input_field(float s, float x, float y, float middle_width) {
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    texture_draw_part(&texture_ui_input, x, y, 8.0f * s, 32.0f * s, 0.0f, 0.0f, 0.25f, 1.0f);
    texture_draw_part(&texture_ui_input, x + 8.0f * s, y, middle_width * s, 32.0f * s, 0.25f, 0.0f, 0.5f,
                      1.0f);
    texture_draw_part(&texture_ui_input, x + (8.0f + middle_width) * s, y, 8.0f * s, 32.0f * s, 0.75f, 0.0f,
                      0.25f, 1.0f);
}

void hud_menu_paste(int action, int mods, int key_code) {
    if (action == WINDOW_RELEASE || !(mods & GLFW_MOD_CONTROL) || key_code != GLFW_KEY_V)
        return;
    const char* text = window_clipboard_text();
    // chat_input_append keeps only what the fonts can draw.
    for (const char* p = text; p && *p; p++) chat_input_append(static_cast<unsigned char>(*p));
}

void hud_menu_mouse(double* x, double* y) {
    window_get_mouse_position(x, y);
}
