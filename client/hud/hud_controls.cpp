// The controls screen: the labelled key bindings in columns of 11; a click on a key field
// waits for the next key, which is bound and saved at once.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "config.h"
#include "font.h"
#include "hud.h"
#include "hud_menus.h"
#include "log.h"
#include "window.h"

static key_binding* controls_edit = nullptr;
static const int CONTROLS_ROWS = 11;

// The labelled binding number k in list order, or null.
static key_binding* hud_controls_labelled(int k) {
    for (int i = 0; i < list_length(&config_keys); i++) {
        key_binding* b = static_cast<key_binding*>(list_element(&config_keys, i));
        if (b->label[0] && k-- == 0)
            return b;
    }
    return nullptr;
}

// 1 when another labelled binding has the same key.
static int hud_controls_duplicate(const key_binding* binding) {
    key_binding* other;
    for (int k = 0; (other = hud_controls_labelled(k)); k++)
        if (other != binding && other->key == binding->key)
            return 1;
    return 0;
}

static void hud_controls_render_2d(float, float s) {
    hud_menu_frame(s, "Controls", "Server list", 225.0f, "Settings", 340.0f);
    float x0 = hud_menu_x0(s);
    key_binding* b;
    for (int k = 0; (b = hud_controls_labelled(k)); k++) {
        int c = k / CONTROLS_ROWS, r = k % CONTROLS_ROWS;
        float column = x0 + 200.0f * c * s;
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        font_render(column, (460.0f - 40.0f * r) * s, 16.0f * s, b->label);
        hud_menu_input_field(s, column + 110.0f * s, (466.0f - 40.0f * r) * s, 64.0f);
        if (b == controls_edit || hud_controls_duplicate(b))
            glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
        font_render_centered(column + 150.0f * s, (460.0f - 40.0f * r) * s, 20.0f * s,
                             window_key_name(b->key));
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

static void hud_controls_mouse_click(int, int action, int) {
    if (action != INPUT_PRESSED)
        return;
    controls_edit = nullptr;
    double x, y_top;
    hud_menu_mouse(&x, &y_top);
    float s = settings.yres / 600.0f;
    if (hud_menu_tab_hit(s, x, y_top, "Server list", 225.0f)) {
        hud_change(&hud_serverlist);
        return;
    }
    if (hud_menu_tab_hit(s, x, y_top, "Settings", 340.0f)) {
        hud_change(&hud_settings);
        return;
    }
    double y = settings.yres - y_top;
    float x0 = hud_menu_x0(s);
    key_binding* b;
    for (int k = 0; (b = hud_controls_labelled(k)); k++) {
        int c = k / CONTROLS_ROWS, r = k % CONTROLS_ROWS;
        float left = x0 + (200.0f * c + 110.0f) * s, bottom = (434.0f - 40.0f * r) * s;
        if (x >= left && x <= left + 80.0f * s && y >= bottom && y <= bottom + 32.0f * s)
            controls_edit = b;
    }
}

static void hud_controls_keyboard(int, int, int, int key_code) {
    // A key the window system cannot name (GLFW_KEY_UNKNOWN) could never be pressed again.
    if (!controls_edit || key_code == GLFW_KEY_UNKNOWN)
        return;
    controls_edit->key = key_code;
    log_info("Bound %s to key %i", controls_edit->label, key_code);
    controls_edit = nullptr;
    config_save();
}

hud_screen hud_controls = {nullptr,
                           nullptr,
                           hud_controls_render_2d,
                           hud_controls_keyboard,
                           nullptr,
                           hud_controls_mouse_click,
                           nullptr,
                           0,
                           0};
