// The settings screen: the registry's rows edit settings_tmp; "Apply" makes them live and saves.
#include <GL/glew.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chat.h"
#include "config.h"
#include "font.h"
#include "hud.h"
#include "hud_menus.h"
#include "log.h"
#include "sound.h"
#include "texture.h"
#include "window.h"

static setting_entry* settings_edit = nullptr;

// ---------------------------------------------------------------- computing halves

// Decimal digits as a number, saturating at limit.
static long long hud_settings_digits(const char* text, long long limit) {
    long long value = 0;
    for (const char* p = text; *p; p++) {
        value = value * 10 + (*p - '0');
        if (value > limit)
            return limit;
    }
    return value;
}

static bool hud_settings_is_decimal(const char* text) {
    int dots = 0;
    for (const char* p = text; *p; p++) {
        if (*p == '.')
            dots++;
        else if (*p < '0' || *p > '9')
            return false;
    }
    return dots <= 1 && strcmp(text, ".") != 0;
}

int hud_settings_commit(setting_entry* e, const char* text) {
    if (e->kind == SETTINGS_TYPE_STRING) {
        char* field = static_cast<char*>(e->value);
        size_t n = strnlen(text, static_cast<size_t>(e->max));
        memcpy(field, text, n);
        field[n] = 0;
        return 1;
    }
    if (!*text)
        return 0;
    if (e->kind == SETTINGS_TYPE_INT) {
        if (strspn(text, "0123456789") != strlen(text))
            return 0;
        config_setting_set_int(e, static_cast<int>(hud_settings_digits(text, e->max)));
        return 1;
    }
    if (!hud_settings_is_decimal(text))
        return 0;
    double value = strtod(text, nullptr);  // digits only: at worst it saturates to infinity
    if (!std::isfinite(value) || value > e->max)
        value = e->max;
    *static_cast<float*>(e->value) = static_cast<float>(value);
    return 1;
}

void hud_settings_step(setting_entry* e, int direction) {
    if (e->kind == SETTINGS_TYPE_FLOAT) {
        float* v = static_cast<float*>(e->value);
        float next = *v + 0.1f * direction;
        *v = direction > 0 ? std::fmin(next, static_cast<float>(e->max)) : std::fmax(next, 0.0f);
        return;
    }
    if (e->kind != SETTINGS_TYPE_INT)
        return;
    long long value = config_setting_get_int(e);
    long long next = value;
    if (e->suggestion_count == 0) {
        next = value + direction;
    } else {
        for (int i = 0; i < e->suggestion_count; i++) {
            long long s = e->suggestions[i];
            if (direction > 0 && s > value && (next == value || s < next))
                next = s;
            if (direction < 0 && s < value && (next == value || s > next))
                next = s;
        }
    }
    if (next > e->max)
        next = e->max;
    if (next < 0)
        next = 0;
    config_setting_set_int(e, static_cast<int>(next));
}

void hud_settings_value_text(const setting_entry* e, char* out, size_t size) {
    if (e->kind == SETTINGS_TYPE_STRING)
        snprintf(out, size, "%s", static_cast<const char*>(e->value));
    else if (e->kind == SETTINGS_TYPE_INT)
        snprintf(out, size, "%i", config_setting_get_int(e));
    else
        snprintf(out, size, "%0.2f", *static_cast<const float*>(e->value));
}

static bool hud_settings_is_switch(const setting_entry* e) {
    return e->kind == SETTINGS_TYPE_INT && e->max == 1;
}

// ---------------------------------------------------------------- screen

static void hud_settings_init() {
    settings_tmp = settings;
    settings_edit = nullptr;
    chat_input_mode = 1;
    chat_input[0] = 0;
}

static void hud_settings_render_2d(float, float s) {
    hud_menu_frame(s, "Settings", "Controls", 210.0f, "Server list", 320.0f);
    float x0 = hud_menu_x0(s);
    glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
    font_render_centered(x0 + 174.0f * s, 70.0f * s, 30.0f * s, "Apply");
    char text[272];
    for (int i = 0; i < list_length(&config_settings); i++) {
        setting_entry* e = static_cast<setting_entry*>(list_element(&config_settings, i));
        float g = 450.0f - 40.0f * i;
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        font_render(x0, (g + 10.0f) * s, 16.0f * s, e->label);
        bool editing = e == settings_edit;
        if (editing)
            snprintf(text, sizeof text, "%s", chat_input);
        else
            hud_settings_value_text(e, text, sizeof text);
        if (hud_settings_is_switch(e)) {
            texture_draw(config_setting_get_int(e) ? &texture_ui_box_check : &texture_ui_box_empty,
                         x0 + 224.0f * s, (g + 16.0f) * s, 32.0f * s, 32.0f * s);
        } else if (e->kind != SETTINGS_TYPE_STRING) {
            texture_draw_rotated(&texture_ui_arrow, x0 + 290.0f * s, g * s, 32.0f * s, 32.0f * s, 0.0f);
            texture_draw_rotated(&texture_ui_arrow, x0 + 190.0f * s, g * s, 32.0f * s, 32.0f * s, 3.1415f);
            if (editing)
                glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
            font_render_centered(x0 + 240.0f * s, (g + 10.0f) * s, 20.0f * s, text);
        } else {
            hud_menu_input_field(s, x0 + 174.0f * s, (g + 16.0f) * s, 200.0f);
            if (editing)
                glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
            font_render(x0 + 182.0f * s, (g + 10.0f) * s, 16.0f * s, text);
        }
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

static void hud_settings_apply() {
    if (settings_tmp.xres < HUD_MIN_WIDTH || settings_tmp.yres < HUD_MIN_HEIGHT) {
        log_warn("Window size %ix%i refused: at least %ix%i", settings_tmp.xres, settings_tmp.yres,
                 HUD_MIN_WIDTH, HUD_MIN_HEIGHT);
        settings_tmp.xres = settings.xres;
        settings_tmp.yres = settings.yres;
    }
    settings = settings_tmp;
    window_apply_settings();
    sound_volume(settings.volume / 10.0f);
    config_save();
    log_info("Settings applied: %ix%i", settings.xres, settings.yres);
}

static void hud_settings_mouse_click(int button, int action, int) {
    (void)button;
    if (action != INPUT_PRESSED)
        return;
    if (settings_edit && chat_input[0])
        hud_settings_commit(settings_edit, chat_input);
    settings_edit = nullptr;

    double x, y_top;
    hud_menu_mouse(&x, &y_top);
    float s = settings.yres / 600.0f;
    float x0 = hud_menu_x0(s);
    double y = settings.yres - y_top;
    if (hud_menu_tab_hit(s, x, y_top, "Server list", 320.0f)) {
        hud_change(&hud_serverlist);
        return;
    }
    if (hud_menu_tab_hit(s, x, y_top, "Controls", 210.0f)) {
        hud_change(&hud_controls);
        return;
    }
    float apply_half = font_length(30.0f * s, "Apply") / 2.0f;
    if (std::fabs(x - (x0 + 174.0f * s)) <= apply_half && y >= 40.0f * s && y <= 70.0f * s) {
        hud_settings_apply();
        return;
    }
    for (int i = 0; i < list_length(&config_settings); i++) {
        setting_entry* e = static_cast<setting_entry*>(list_element(&config_settings, i));
        float centre = (450.0f - 40.0f * i) * s;
        if (std::fabs(y - centre) > 16.0f * s)
            continue;
        if (std::fabs(x - (x0 + 240.0f * s)) <= 34.0f * s) {
            if (hud_settings_is_switch(e)) {
                config_setting_set_int(e, !config_setting_get_int(e));
            } else {
                settings_edit = e;
                hud_settings_value_text(e, chat_input, sizeof chat_input);
                chat_input[CHAT_INPUT_MAX] = 0;
            }
        } else if (!hud_settings_is_switch(e) && e->kind != SETTINGS_TYPE_STRING) {
            if (std::fabs(x - (x0 + 290.0f * s)) <= 16.0f * s)
                hud_settings_step(e, 1);
            else if (std::fabs(x - (x0 + 190.0f * s)) <= 16.0f * s)
                hud_settings_step(e, -1);
        }
    }
}

static void hud_settings_keyboard(int key_id, int action, int mods, int key_code) {
    if (!settings_edit)
        return;
    hud_menu_paste(action, mods, key_code);
    size_t length = strlen(chat_input);
    if (key_id == ACTION_BACKSPACE && action != WINDOW_PRESS && length > 0)
        chat_input[length - 1] = 0;
}

hud_screen hud_settings = {hud_settings_init,
                           nullptr,
                           hud_settings_render_2d,
                           hud_settings_keyboard,
                           nullptr,
                           hud_settings_mouse_click,
                           nullptr,
                           0,
                           0};
