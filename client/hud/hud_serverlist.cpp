// The server list: the start screen, with the master list, LAN servers, pings, the address
// line, the update notice and the reason of the last disconnect.
#include <GL/glew.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "camera.h"
#include "chat.h"
#include "config.h"
#include "flags.h"
#include "font.h"
#include "http.h"
#include "hud.h"
#include "hud_menus.h"
#include "local.h"
#include "log.h"
#include "map.h"
#include "network.h"
#include "ping.h"
#include "player.h"
#include "serverlist.h"
#include "texture.h"
#include "window.h"

static float serverlist_scroll = 0.0f;

// The rows of the last drawn frame as the user saw them: a click hits one of these, even if
// the ping thread sorted the list since or the cursor moved after the frame was drawn.
struct serverlist_drawn_row {
    float bottom, top;  // pixels from the bottom of the window
    char identifier[32];
};
static const int SERVERLIST_DRAWN_MAX = 24;
static serverlist_drawn_row serverlist_drawn[SERVERLIST_DRAWN_MAX];
static int serverlist_drawn_count = 0;
static float serverlist_drawn_area[4];  // the list area of that frame: left, bottom, right, top
static int serverlist_dragging = 0;
static int serverlist_outdated = 0;
static http_request* version_request = nullptr;

static const float SERVERLIST_AREA = 380.0f;  // height of the list area in units
static const float SERVERLIST_ROW = 20.0f;
// The list's columns and where each starts, in units from the content's left edge.
enum {
    SERVERLIST_COLUMN_PLAYERS,
    SERVERLIST_COLUMN_NAME,
    SERVERLIST_COLUMN_MAP,
    SERVERLIST_COLUMN_MODE,
    SERVERLIST_COLUMN_PING,
    SERVERLIST_COLUMNS,
};
static const float serverlist_column_x[SERVERLIST_COLUMNS] = {0.0f, 75.0f, 335.0f, 490.0f, 560.0f};

// ---------------------------------------------------------------- computing halves

void hud_serverlist_ping_color(int ping, float rgb[3]) {
    if (ping < 0) {
        rgb[0] = rgb[1] = rgb[2] = 1.0f;
    } else if (ping < 110) {
        rgb[0] = 0.0f, rgb[1] = 1.0f, rgb[2] = 0.0f;
    } else if (ping < 200) {
        rgb[0] = 1.0f, rgb[1] = 1.0f, rgb[2] = 0.0f;
    } else {
        rgb[0] = 1.0f, rgb[1] = 0.0f, rgb[2] = 0.0f;
    }
}

float hud_serverlist_clamp_scroll(float scroll, int count) {
    scroll = std::min(scroll, 0.0f);
    return std::max(scroll, SERVERLIST_AREA - SERVERLIST_ROW * count);
}

int hud_serverlist_scrollable(int count) {
    return SERVERLIST_ROW * count > SERVERLIST_AREA;
}

float hud_serverlist_thumb_y(float scroll, int count) {
    // A list that fits has no range to scroll through (and 19 rows would divide by zero).
    if (!hud_serverlist_scrollable(count))
        return 450.0f - SERVERLIST_AREA;
    return 450.0f - SERVERLIST_AREA * (scroll / (SERVERLIST_AREA - SERVERLIST_ROW * count));
}

float hud_serverlist_drag_scroll(float y_units, int count) {
    if (!hud_serverlist_scrollable(count))
        return 0.0f;
    return hud_serverlist_clamp_scroll(
        -(SERVERLIST_ROW * count - SERVERLIST_AREA) * (y_units - 160.0f) / SERVERLIST_AREA, count);
}

// ---------------------------------------------------------------- joining

static void serverlist_leave() {
    serverlist_stop();
    if (version_request)
        http_release(version_request);
    version_request = nullptr;
    serverlist_dragging = 0;
}

static int serverlist_is_file(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The map is read and decoded on the decode thread: the game's loading screen shows meanwhile,
// and a file that is no map leads back to this list.
static void serverlist_play_offline(const char* path) {
    serverlist_leave();
    network_map_open_file(path);
    camera_mode = CAMERA_FIRST_PERSON;
    PlayerRecord& p = player_table[local_player_id];
    p.pos[0] = map_size_x / 2.0f;
    p.pos[1] = map_size_y - 1.0f;
    p.pos[2] = map_size_z / 2.0f;
    log_info("Playing offline on %s", path);
    hud_change(&hud_ingame);
}

void serverlist_join(const char* address) {
    char copy[256];
    snprintf(copy, sizeof copy, "%s", address);
    if (serverlist_is_file(copy)) {
        serverlist_play_offline(copy);
        return;
    }
    serverlist_leave();
    log_info("Joining %s", copy);
    // The window goes on drawing while the connect is decided.
    if (network_connect_address_begin(copy)) {
        hud_connect_watch(copy, 0);
    } else {
        log_warn("Could not join %s", copy);
        hud_change(&hud_serverlist);
    }
}

// ---------------------------------------------------------------- screen

static void hud_serverlist_init() {
    float now = window_get_time();
    ping_clear();
    network_disconnect();
    if (window_record.impl)
        window_set_mouse_mode(CURSOR_FREE);
    serverlist_dragging = 0;
    serverlist_reset();
    serverlist_scroll = 0.0f;
    serverlist_drawn_count = 0;
    serverlist_fetch(now);
    if (version_request)
        http_release(version_request);
    version_request = nullptr;
    if (settings.master_url[0])
        version_request =
            http_get((std::string(settings.master_url) + "/mh/version/").c_str(), HTTP_LIMIT_VERSION);
    chat_input_mode = 1;
    chat_input[0] = 0;
    serverlist_outdated = 0;
}

static int serverlist_listed() {
    int count, players;
    serverlist_counts(&count, &players);
    return count;
}

static void hud_serverlist_header(float s, int count, int players) {
    float right = settings.xres / 2.0f + 300.0f * s;
    char text[64];
    glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
    snprintf(text, sizeof text, "%i players", players);
    font_render(right - font_length(36.0f * s, text), 535.0f * s, 36.0f * s, text);
    snprintf(text, sizeof text, "on %i servers", count);
    font_render(right - font_length(18.0f * s, text), 499.0f * s, 18.0f * s, text);

    float left = settings.xres / 2.0f - 300.0f * s;
    hud_menu_input_field(s, left, 485.0f * s, 368.0f);
    texture_draw(&texture_ui_join, settings.xres / 2.0f + 105.0f * s, 485.0f * s, 32.0f * s, 32.0f * s);
    float x0 = hud_menu_x0(s);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    char typed[sizeof chat_input + 1];
    snprintf(typed, sizeof typed, "%s_", chat_input);
    font_render(x0 + font_length(24.0f * s, " "), 481.0f * s, 24.0f * s, typed);
    static const char* const headings[SERVERLIST_COLUMNS] = {"Players", "Name", "Map", "Mode", "Ping"};
    for (int c = 0; c < SERVERLIST_COLUMNS; c++)
        font_render(x0 + serverlist_column_x[c] * s, 450.0f * s, 18.0f * s, headings[c]);
}

static void hud_serverlist_row(float s, float x0, float y, const serverlist_entry& e, bool hovered) {
    float bright = hovered || (e.current > 0 && e.current < e.max) || e.current < 0 ? 1.0f : 0.5f;
    char text[32];
    if (e.current < 0)
        snprintf(text, sizeof text, "-");
    else
        snprintf(text, sizeof text, "%i/%i", e.current, e.max);
    glColor4f(bright, bright, bright, 1.0f);
    font_render(x0, y, 16.0f * s, text);
    float u, v, us, vs;
    flags_cell_uv(flags_cell(e.country), &u, &v, &us, &vs);
    texture_draw_part(&texture_ui_flags, x0 + 55.0f * s, y - 4.0f * s, 16.0f * s, 8.0f * s, u, v, us, vs);
    glColor4f(bright, bright, bright, 1.0f);
    // Each text column ends a letter's width before the next one starts: a long text is cut
    // to it, so that neighbouring texts never run together.
    const char* const texts[SERVERLIST_COLUMNS] = {nullptr, e.name, e.map, e.gamemode, nullptr};
    for (int c = SERVERLIST_COLUMN_NAME; c <= SERVERLIST_COLUMN_MODE; c++) {
        float x = serverlist_column_x[c], next = serverlist_column_x[c + 1];
        char fitted[sizeof e.name];
        font_fit(16.0f * s, texts[c], (next - x - 10.0f) * s, fitted, sizeof fitted);
        font_render(x0 + x * s, y, 16.0f * s, fitted);
    }
    float rgb[3];
    hud_serverlist_ping_color(e.ping, rgb);
    glColor4f(rgb[0] * bright, rgb[1] * bright, rgb[2] * bright, 1.0f);
    if (e.ping < 0)
        snprintf(text, sizeof text, "?");
    else
        snprintf(text, sizeof text, "%ims", e.ping);
    font_render(x0 + serverlist_column_x[SERVERLIST_COLUMN_PING] * s, y, 16.0f * s, text);
}

static void hud_serverlist_rows(float s, int count) {
    float x0 = hud_menu_x0(s);
    serverlist_scroll = hud_serverlist_clamp_scroll(serverlist_scroll, count);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    texture_draw(&texture_white, x0 - 20.0f * s, hud_serverlist_thumb_y(serverlist_scroll, count) * s,
                 10.0f * s, 20.0f * s);

    double mx, my_top;
    hud_menu_mouse(&mx, &my_top);
    double my = settings.yres - my_top;
    bool in_area = mx >= x0 && mx <= x0 + 600.0f * s && my >= 50.0f * s && my <= 430.0f * s;
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<int>(x0), static_cast<int>(50.0f * s), static_cast<int>(600.0f * s),
              static_cast<int>(SERVERLIST_AREA * s));
    serverlist_drawn_count = 0;
    serverlist_drawn_area[0] = x0, serverlist_drawn_area[1] = 50.0f * s;
    serverlist_drawn_area[2] = x0 + 600.0f * s, serverlist_drawn_area[3] = 430.0f * s;
    {
        std::lock_guard<std::mutex> hold(serverlist_lock);
        for (int i = 0; i < static_cast<int>(serverlist.size()); i++) {
            float y = (450.0f - SERVERLIST_ROW * (i + 1) - serverlist_scroll) * s;
            float top = (450.0f - SERVERLIST_ROW * (i + 0.9f) - serverlist_scroll) * s;
            float bottom = (450.0f - SERVERLIST_ROW * (i + 1.9f) - serverlist_scroll) * s;
            if (top < 40.0f * s || bottom > 440.0f * s)
                continue;
            if (serverlist_drawn_count < SERVERLIST_DRAWN_MAX) {
                serverlist_drawn_row& row = serverlist_drawn[serverlist_drawn_count++];
                row.bottom = bottom;
                row.top = top;
                memcpy(row.identifier, serverlist[i].identifier, sizeof row.identifier);
            }
            bool hovered = in_area && my >= bottom && my <= top;
            if (hovered) {
                glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
                texture_draw(&texture_white, x0, top, 600.0f * s, top - bottom);
            }
            hud_serverlist_row(s, x0, y, serverlist[i], hovered);
        }
    }
    glDisable(GL_SCISSOR_TEST);
}

// The identifier of the drawn row under the cursor (y from the bottom); 0 when there is none.
static int hud_serverlist_drawn_at(double x, double y, char* identifier) {
    if (x < serverlist_drawn_area[0] || x > serverlist_drawn_area[2] || y < serverlist_drawn_area[1] ||
        y > serverlist_drawn_area[3])
        return 0;
    for (int i = 0; i < serverlist_drawn_count; i++)
        if (y >= serverlist_drawn[i].bottom && y <= serverlist_drawn[i].top &&
            serverlist_drawn[i].identifier[0]) {
            memcpy(identifier, serverlist_drawn[i].identifier, sizeof serverlist_drawn[i].identifier);
            return 1;
        }
    return 0;
}

static void hud_serverlist_boxes(float s) {
    float cx = settings.xres / 2.0f, cy = settings.yres / 2.0f;
    if (serverlist_outdated) {
        glColor4f(0.0f, 0.0f, 0.0f, 0.9f);
        texture_draw(&texture_white, cx - 175.0f * s, cy + 100.0f * s, 350.0f * s, 200.0f * s);
        glColor4f(1.0f, 1.0f, 0.0f, 1.0f);
        font_render_centered(cx, cy + 80.0f * s, 22.0f * s, "NEW CLIENT VERSION AVAILABLE!");
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        font_render_centered(cx, cy + 30.0f * s, 16.0f * s, "Your game is outdated and should be");
        font_render_centered(cx, cy + 10.0f * s, 16.0f * s, "updated immediately.");
        font_render_centered(cx, cy - 30.0f * s, 16.0f * s, "Click here to open the download page.");
    }
    float elapsed = window_get_time() - hud_flash_start;
    if (hud_flash_duration > 0.0f && elapsed < hud_flash_duration) {
        float f = 1.0f - elapsed / hud_flash_duration;
        float fade = f <= 0.25f ? 4.0f * f : 1.0f;
        glColor4f(1.0f, 0.0f, 0.0f, 0.9f * fade);
        texture_draw(&texture_white, cx - 175.0f * s, cy + 50.0f * s, 350.0f * s, 100.0f * s);
        glColor4f(1.0f, 1.0f, 1.0f, fade);
        font_render_centered(cx, cy + 30.0f * s, 22.0f * s, "Disconnected from server");
        char reason[300];
        snprintf(reason, sizeof reason, "Reason: %s.", hud_flash_text);
        font_render_centered(cx, cy - 0.0f * s, 22.0f * s, reason);
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

static void hud_serverlist_poll_version() {
    if (!version_request)
        return;
    int status = http_process(version_request);
    if (status == HTTP_STATUS_COMPLETED) {
        log_info("newest game version: %s", version_request->response_data);
        log_info("current game version: %s", HUD_GAME_VERSION);
        serverlist_outdated = strcmp(version_request->response_data, HUD_GAME_VERSION) != 0 ||
                              version_request->response_size != strlen(HUD_GAME_VERSION);
    }
    if (status != HTTP_STATUS_PENDING) {
        http_release(version_request);
        version_request = nullptr;
    }
}

static void hud_serverlist_state(float s) {
    float cx = settings.xres / 2.0f, cy = settings.yres / 2.0f;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (serverlist_state == SERVERLIST_LOADING) {
        texture_draw_rotated(&texture_ui_wait, cx, cy, 48.0f * s, 48.0f * s, -5.0f * window_get_time());
        font_render_centered(cx, cy - 30.0f * s, 16.0f * s, "Please wait...");
    } else if (serverlist_state == SERVERLIST_FAILED) {
        texture_draw_rotated(&texture_ui_alert, cx, cy, 48.0f * s, 48.0f * s, 0.0f);
        font_render_centered(cx, cy - 30.0f * s, 16.0f * s, "No connection");
    }
}

static void hud_serverlist_render_2d(float, float s) {
    hud_menu_frame(s, "Server list", "Settings", 250.0f, "Controls", 340.0f);
    int count, players;
    serverlist_counts(&count, &players);
    hud_serverlist_header(s, count, players);
    hud_serverlist_rows(s, count);
    hud_serverlist_boxes(s);
    hud_serverlist_poll_version();
    serverlist_poll(window_get_time());
    hud_serverlist_state(s);
}

static void hud_serverlist_keyboard(int key_id, int action, int mods, int key_code) {
    hud_menu_paste(action, mods, key_code);
    if (action == WINDOW_PRESS)
        return;
    if (!serverlist_dragging) {
        if (key_id == ACTION_MOVE_FORWARD || key_id == ACTION_COLOR_UP)
            serverlist_scroll += SERVERLIST_ROW;
        if (key_id == ACTION_MOVE_BACKWARD || key_id == ACTION_COLOR_DOWN)
            serverlist_scroll -= SERVERLIST_ROW;
    }
    size_t length = strlen(chat_input);
    if (key_id == ACTION_BACKSPACE && length > 0)
        chat_input[length - 1] = 0;
    if (key_id == ACTION_ENTER && length > 0) {
        char address[256];
        snprintf(address, sizeof address, "%s", chat_input);
        serverlist_join(address);
    }
}

static void hud_serverlist_mouse_scroll(double y) {
    if (!serverlist_dragging)
        serverlist_scroll += SERVERLIST_ROW * static_cast<float>(y);
}

static void hud_serverlist_mouse_location(double, double y) {
    if (!serverlist_dragging)
        return;
    float s = settings.yres / 600.0f;
    serverlist_scroll = hud_serverlist_drag_scroll(static_cast<float>(y / s), serverlist_listed());
}

static void hud_serverlist_mouse_click(int, int action, int) {
    if (action == INPUT_RELEASED) {
        serverlist_dragging = 0;
        return;
    }
    if (action != INPUT_PRESSED)
        return;
    if (serverlist_outdated) {
        serverlist_outdated = 0;
        window_open_url(settings.update_url);
        return;
    }
    double x, y_top;
    hud_menu_mouse(&x, &y_top);
    float s = settings.yres / 600.0f;
    char identifier[32];
    if (hud_serverlist_drawn_at(x, settings.yres - y_top, identifier)) {
        // Joining must not hold the list's lock: the identifier is a copy.
        serverlist_join(identifier);
        return;
    }
    if (hud_menu_tab_hit(s, x, y_top, "Settings", 250.0f)) {
        serverlist_leave();
        hud_change(&hud_settings);
        return;
    }
    if (hud_menu_tab_hit(s, x, y_top, "Controls", 340.0f)) {
        serverlist_leave();
        hud_change(&hud_controls);
        return;
    }
    float x0 = hud_menu_x0(s);
    int count = serverlist_listed();
    float thumb = hud_serverlist_thumb_y(serverlist_scroll, count) * s;
    double y = settings.yres - y_top;
    if (hud_serverlist_scrollable(count) && x >= x0 - 20.0f * s && x <= x0 - 10.0f * s && y <= thumb &&
        y >= thumb - 20.0f * s)
        serverlist_dragging = 1;
}

hud_screen hud_serverlist = {hud_serverlist_init,
                             nullptr,
                             hud_serverlist_render_2d,
                             hud_serverlist_keyboard,
                             hud_serverlist_mouse_location,
                             hud_serverlist_mouse_click,
                             hud_serverlist_mouse_scroll,
                             0,
                             0};
