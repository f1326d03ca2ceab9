// What the in-game screen draws over the world: 3D overlays and the flat HUD.
#include "hud_ingame_draw.h"

#include <GL/glew.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera.h"
#include "chat.h"
#include "config.h"
#include "font.h"
#include "gamestate.h"
#include "hud.h"
#include "hud_ingame.h"
#include "hud_map.h"
#include "hud_scoreboard.h"
#include "local.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "player.h"
#include "player_draw.h"
#include "sound.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"

// ---------------------------------------------------------------- layout arithmetic

float hud_loading_fraction(int received, uint32_t size) {
    if (size == 0 || received <= 0)
        return 0.0f;
    float p = static_cast<float>(received) / static_cast<float>(size);
    return p > 1.0f ? 1.0f : p;
}

int hud_countdown_value(float since_death, int respawn_time) {
    // Past the respawn time the 0 stays for a second (until the server spawns the player),
    // so that its beep is heard; the bare comparison would show it for one instant only.
    if (!(since_death >= 0.0f) || since_death >= respawn_time + 1.0f)
        return -1;
    int n = respawn_time - static_cast<int>(since_death);
    return n < 0 ? 0 : n;
}

int hud_countdown_beep(int n, int last_beeped) {
    if (n == last_beeped || n < 0 || n >= 4)
        return 0;
    return n == 1 ? 1 : 2;
}

uint32_t hud_palette_cell_color(int column, int row) {
    // The image lays the brightness out from left to right and the hues from top to bottom.
    return texture_palette_color(column, row);
}

int hud_palette_find(uint32_t color, int* column, int* row) {
    for (int r = 0; r < 8; r++) {
        for (int c = 0; c < 8; c++) {
            if (hud_palette_cell_color(c, r) == color) {
                *column = c;
                *row = r;
                return 1;
            }
        }
    }
    return 0;
}

void hud_gun_sight(float t, float d, float* w, float* a) {
    if (t >= 0.0f && t < d) {
        *w = (1.0f - t / d) * 0.25f + 1.0f;
        *a = *w * 0.5f + 0.5f;
    } else {
        *w = 1.0f;
        *a = 1.0f;
    }
}

float hud_team_figure_y(float fov, float bottom, float radius) {
    // The figures stand 3 deep; their feet keep above the top edge of the menu texts (61 of
    // 600 units up the window), whatever the window's size: raised only as far as needed.
    // The soles nearest to the eye, up to radius nearer, lie lowest on the screen.
    const float text_top = -1.0f + 2.0f * 61.0f / 600.0f + 0.01f;
    const float nearest = 3.0f - radius;
    const float lowest = text_top * nearest * tanf(fov * 0.5f / 180.0f * 3.14159265f);
    return fmaxf(-2.0f, lowest - bottom);
}

int hud_territory_count() {
    if (gamestate.gamemode != GAMEMODE_TC)
        return 0;
    return gamestate.tc.territory_count < 16 ? gamestate.tc.territory_count : 16;
}

float hud_capture_progress(float now) {
    const gamestate_progressbar& bar = gamestate.progressbar;
    if (bar.territory >= hud_territory_count() || bar.team == gamestate.tc.territory[bar.territory].team)
        return -1.0f;
    float p = bar.progress + (now - bar.update_time) * bar.rate * 0.05f;
    if (!(p < 1.0f))
        return -1.0f;
    return p < 0.0f ? 0.0f : p;
}

// ---------------------------------------------------------------- shared helpers

void hud_team_color_bytes(int team, float factor, uint8_t out[4]) {
    const gamestate_team* t = team == TEAM_1 ? &gamestate.team_1 : team == TEAM_2 ? &gamestate.team_2 : nullptr;
    const uint8_t rgb[3] = {t ? t->red : uint8_t(255), t ? t->green : uint8_t(255), t ? t->blue : uint8_t(255)};
    for (int i = 0; i < 3; i++)
        out[i] = static_cast<uint8_t>(rgb[i] * factor);
    out[3] = 255;
}

void hud_color_team(int team, float factor) {
    uint8_t c[4];
    hud_team_color_bytes(team, factor, c);
    glColor3ub(c[0], c[1], c[2]);
}

int hud_intel_position(int team, float out[3]) {
    const gamestate_ctf& ctf = gamestate.ctf;
    if (ctf.intels & (team == 0 ? 1 : 2))
        return 0;
    memcpy(out, team == 0 ? ctf.team_1_intel_location : ctf.team_2_intel_location, 3 * sizeof(float));
    return 1;
}

float hud_distance_sq_to_local(float x, float y, float z) {
    const float* pos = player_table[local_player_id].pos;
    float dx = x - pos[0], dy = 63.0f - z - pos[1], dz = y - pos[2];
    return dx * dx + dy * dy + dz * dz;
}

void hud_fill(float x, float y, float w, float h) {
    // The same pixels as the white image in the current colour, without the texture fetch
    // and the blend.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    texture_draw_bare(x, y, w, h);
}

static void hud_color_packed(int color) {
    glColor3ub(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

static void hud_text_right(float x, float y, float size, const char* text) {
    font_render(x - font_length(size, text), y, size, text);
}

static PlayerRecord& hud_local() {
    return player_table[local_player_id];
}

// ---------------------------------------------------------------- render_3d

// Model matrix := identity translated so that the model's pivot sits at the origin after the
// given placement; the tool icons halve the sizes as integers, the menu models do not.
static void hud_model_centre(const kv6_model* m, float scale, bool integer_halves) {
    float hx = integer_halves ? static_cast<float>(m->xsiz / 2) : m->xsiz * 0.5f;
    float hy = integer_halves ? static_cast<float>(m->ysiz / 2) : m->ysiz * 0.5f;
    float hz = integer_halves ? static_cast<float>(m->zsiz / 2) : m->zsiz * 0.5f;
    matrix_translate_by((m->xpiv - hx) * scale, (m->zpiv - hz) * scale, (m->ypiv - hy) * scale);
}

static void hud_render_tool_icons(float now) {
    PlayerRecord& local = hud_local();
    local.input_buttons &= ~BUTTON_SECONDARY;
    model_block.tint[0] = local.block_color[0] / 255.0f;
    model_block.tint[1] = local.block_color[1] / 255.0f;
    model_block.tint[2] = local.block_color[2] / 255.0f;
    kv6_model* gun = local.weapon == WEAPON_SMG ? &model_smg : local.weapon == WEAPON_SHOTGUN ? &model_shotgun : &model_semi;
    struct {
        int tool;
        kv6_model* model;
        bool shown;
    } icons[4] = {
        {TOOL_SPADE, &model_spade, true},
        {TOOL_BLOCK, &model_block, local_blocks > 0},
        {TOOL_GUN, gun, local_ammo + local_reserve > 0},
        {TOOL_GRENADE, &model_grenade, local_grenades > 0},
    };
    for (int i = 0; i < 4; i++) {
        if (!icons[i].shown)
            continue;
        bool held = local.held_tool == icons[i].tool;
        matrix_set_identity();
        matrix_translate_by(-2.25f, held ? -2.0f : -1.5f, -6.0f);
        matrix_translate_by(1.5f * i, 0.0f, 0.0f);
        matrix_rotate_axis(now * 57.4f, 0.0f, 1.0f, 0.0f);
        hud_model_centre(icons[i].model, 0.05f, true);
        if (held)
            matrix_scale_axes(1.5f, 1.5f, 1.5f);
        matrix_send_modelview();
        kv6_render(icons[i].model, local.team);
    }
}

// Two standing figures from one scratch record: team 0's colours left, team 1's right.
static void hud_render_team_menu() {
    static PlayerRecord figure;
    memset(&figure, 0, sizeof figure);
    figure.orientation[0] = 1.0f;
    figure.smooth_orientation[0] = 1.0f;
    figure.spade_time = FLT_MAX;
    figure.alive = 1;
    float bottom, radius;
    player_standing_feet(&bottom, &radius);
    const float y = hud_team_figure_y(camera_base_fov, bottom, radius);
    matrix_set_identity();
    matrix_translate_by(-1.4f, y, -3.0f);
    matrix_rotate_axis(-67.5f, 0.0f, 1.0f, 0.0f);
    matrix_send_modelview();
    player_render(&figure, PLAYERS_MAX);
    figure.team = TEAM_2;
    matrix_set_identity();
    matrix_translate_by(1.4f, y, -3.0f);
    matrix_rotate_axis(-112.5f, 0.0f, 1.0f, 0.0f);
    matrix_send_modelview();
    player_render(&figure, PLAYERS_MAX);
}

static void hud_render_weapon_menu(float now) {
    kv6_model* guns[3] = {&model_semi, &model_smg, &model_shotgun};
    for (int i = 0; i < 3; i++) {
        matrix_set_identity();
        matrix_translate_by(-1.5f + 1.5f * i, -1.25f, -3.25f);
        matrix_rotate_axis(now * 90.0f, 0.0f, 1.0f, 0.0f);
        hud_model_centre(guns[i], guns[i]->scale, false);
        matrix_send_modelview();
        kv6_render(guns[i], TEAM_SPECTATOR);
    }
}

// The objective the local player carries or stands by, and its team; null for none.
static kv6_model* hud_objective_icon(int* team) {
    const PlayerRecord& local = hud_local();
    if (gamestate.gamemode == GAMEMODE_CTF) {
        const gamestate_ctf& ctf = gamestate.ctf;
        if (local.team == TEAM_1 && (ctf.intels & 2) && ctf.team_2_intel_location[0] == local_player_id) {
            *team = TEAM_2;
            return &model_intel;
        }
        if (local.team == TEAM_2 && (ctf.intels & 1) && ctf.team_1_intel_location[0] == local_player_id) {
            *team = TEAM_1;
            return &model_intel;
        }
    } else if (gamestate.gamemode == GAMEMODE_TC) {
        for (int i = 0; i < hud_territory_count(); i++) {
            const gamestate_territory& t = gamestate.tc.territory[i];
            if (hud_distance_sq_to_local(t.x, t.y, t.z) <= 400.0f) {
                *team = t.team;
                return &model_cp;
            }
        }
    }
    return nullptr;
}

static void hud_render_objective_icon(float now) {
    int team = 0;
    kv6_model* model = hud_objective_icon(&team);
    if (!model)
        return;
    matrix_set_identity();
    matrix_translate_by(0.0f, -(model->zsiz * 0.5f + model->zpiv) * model->scale, -10.0f);
    matrix_rotate_axis(now * 90.0f, 0.0f, 1.0f, 0.0f);
    matrix_send_modelview();
    // The lower left corner: the viewport moves left and down by the same share of the window.
    glViewport(static_cast<int>(lroundf(-0.4f * settings.xres)), static_cast<int>(lroundf(-0.2f * settings.yres)),
               settings.xres, settings.yres);
    kv6_render(model, team);
    glViewport(0, 0, settings.xres, settings.yres);
}

void hud_ingame_render_3d() {
    const float now = window_get_time();
    glDepthRange(0.0, 0.05);
    matrix_use(projection_matrix);
    matrix_set_identity();
    matrix_apply_perspective(camera_base_fov, static_cast<float>(settings.xres) / settings.yres, 0.1f,
                             settings.render_distance + 64.0f + 128.0f);
    matrix_send_projection();
    matrix_use(view_matrix);
    matrix_set_identity();
    matrix_use(model_matrix);
    if (network_map_loading)
        return;

    if (camera_mode == CAMERA_FIRST_PERSON && hud_local().raising)
        hud_render_tool_icons(now);
    if (hud_menu == MENU_TEAM)
        hud_render_team_menu();
    if (hud_menu == MENU_WEAPON)
        hud_render_weapon_menu(now);
    hud_render_objective_icon(now);
}

// ---------------------------------------------------------------- render_2d steps

// The graph's border: the 162-unit square less the 160-unit one inside it, as the strips
// around the inner square. The strips take their edges from the two squares as the square
// rectangles would (top - height, left + width), so they cover the same pixels.
static int hud_network_border(float ux, float u, float* boxes) {
    const float il = 8.0f * ux, it = 380.0f * u, ir = il + 160.0f * u, ib = it - 160.0f * u;
    const float ol = 7.0f * ux, ot = 381.0f * u, orr = ol + 162.0f * u, ob = ot - 162.0f * u;
    const float strips[4][4] = {
        {ol, ot, orr, it}, {ol, ib, orr, ob}, {ol, it, il, ib}, {ir, it, orr, ib},
    };
    int n = 0;
    for (const auto& s : strips) {
        // A window much wider than 8:3 pushes the inner square past the outer one's right.
        if (s[0] < s[2] && s[3] < s[1])
            memcpy(boxes + 4 * n++, s, sizeof s);
    }
    return n;
}

static void hud_render_network_stats(float ux, float u) {
    static float boxes[(4 + NETWORK_STATS_SIZE * 3) * 4];
    static uint8_t colors[(4 + NETWORK_STATS_SIZE * 3) * 4];
    const int border = hud_network_border(ux, u, boxes);
    const uint8_t shade = network_map_loading ? 255 : 0;
    for (int k = 0; k < border; k++) {
        const uint8_t c[4] = {shade, shade, shade, 255};
        memcpy(colors + 4 * k, c, 4);
    }
    // A bar that starts where the same colour's bar of the column before ends, as high and as
    // low, widens that one: the bars do not overlap across columns, so no pixel changes.
    int count = border, previous[3] = {-1, -1, -1};
    for (int i = 0; i < NETWORK_STATS_SIZE; i++) {
        const network_stat& s = network_stats[NETWORK_STATS_SIZE - 1 - i];
        float g = fminf(s.incoming / 90.0f, 160.0f);
        float b = fminf(g + s.outgoing / 90.0f, 160.0f);
        float r = fminf(b + s.avg_ping / 25.0f, 160.0f);
        float x = 8.0f * ux + 4.0f * i * u;
        // Red, then blue, then green on top, each standing on y = 220 (g <= b <= r): each
        // bar is drawn only where the next does not cover it. Its bottom edge, top - height,
        // comes out exactly as the next bar's top (both within a factor of two of each other).
        const float tops[4] = {(220.0f + r) * u, (220.0f + b) * u, (220.0f + g) * u, 220.0f * u};
        const bool stacked = g <= b && b <= r;  // not with negative counts
        const uint8_t rgb[3][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}};
        int placed[3];
        for (int k = 0; k < 3; k++) {
            const float height = tops[k] - tops[stacked ? k + 1 : 3];
            const float box[4] = {x, tops[k], x + 4.0f * u, tops[k] - height};
            placed[k] = -1;
            if (box[1] == box[3])
                continue;  // covers no pixel
            float* before = previous[k] >= 0 ? boxes + 4 * previous[k] : nullptr;
            if (before && before[2] == box[0] && before[1] == box[1] && before[3] == box[3]) {
                before[2] = box[2];
                placed[k] = previous[k];
                continue;
            }
            memcpy(boxes + 4 * count, box, sizeof box);
            memcpy(colors + 4 * count, rgb[k], 4);
            placed[k] = count++;
        }
        memcpy(previous, placed, sizeof previous);
    }
    // The border and the bars in one draw, the border first.
    glDisable(GL_TEXTURE_2D);
    texture_draw_boxes(boxes, colors, count);
    const network_stat& last = network_stats[1];
    char text[48];
    font_select(FONT_TERMINAL);
    font_batch_begin();
    glColor3f(1.0f, 0.0f, 0.0f);
    snprintf(text, sizeof text, "ping: %i", last.avg_ping);
    font_render(8.0f * ux, 202.0f * u, 8.0f * u, text);
    glColor3f(0.0f, 0.0f, 1.0f);
    snprintf(text, sizeof text, "out: %i b/s", last.outgoing);
    font_render(8.0f * ux + 80.0f * u, 212.0f * u, 8.0f * u, text);
    glColor3f(0.0f, 1.0f, 0.0f);
    snprintf(text, sizeof text, "in: %i b/s", last.incoming);
    font_render(8.0f * ux, 212.0f * u, 8.0f * u, text);
    font_batch_end();
    font_select(FONT_FIXEDSYS);
    glColor3f(1.0f, 1.0f, 1.0f);
}

static void hud_render_fps(float u) {
    char text[32];
    glColor3f(1.0f, 1.0f, 1.0f);
    font_select(FONT_FIXEDSYS);
    snprintf(text, sizeof text, "PING: %ims", network_ping());
    font_render(11.0f * u, 0.33f * settings.yres, 20.0f * u, text);
    snprintf(text, sizeof text, "FPS: %i", fps_current);
    font_render(11.0f * u, 0.33f * settings.yres - 20.0f * u, 20.0f * u, text);
}

// Two parts of the 440-unit bar at y: up to p in one colour, the rest in the other.
static void hud_render_bar(float u, float p, const float done[3], const float rest[3]) {
    const float left = (settings.xres - 440.0f * u) / 2.0f, y = settings.yres / 4.0f;
    const float split = left + p * 440.0f * u, bottom = y - 20.0f * u;
    const float boxes[2][4] = {{split, y, split + (1.0f - p) * 440.0f * u, bottom}, {left, y, left + p * 440.0f * u, bottom}};
    uint8_t colors[2][4];
    for (int c = 0; c < 3; c++) {
        colors[0][c] = static_cast<uint8_t>(lroundf(rest[c] * 255.0f));
        colors[1][c] = static_cast<uint8_t>(lroundf(done[c] * 255.0f));
    }
    colors[0][3] = colors[1][3] = 255;
    // Both parts in one draw, the rest first as before.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    texture_draw_boxes(&boxes[0][0], &colors[0][0], 2);
}

static void hud_render_loading(float u) {
    const float xres = static_cast<float>(settings.xres), yres = static_cast<float>(settings.yres);
    glColor3f(1.0f, 1.0f, 1.0f);
    float h = 0.7f * yres, w = h * 4.0f / 3.0f;
    texture_draw(&texture_splash, (xres - w) / 2.0f, 560.0f * u, w, h);

    float p = hud_loading_fraction(network_map_received, network_map_size);
    const float done[3] = {1.0f, 1.0f, 50.0f / 255.0f}, rest[3] = {68.0f / 255.0f, 68.0f / 255.0f, 68.0f / 255.0f};
    hud_render_bar(u, p, done, rest);

    char text[64];
    glColor3ub(69, 69, 69);
    snprintf(text, sizeof text, "Loading Map %iKB/%iKB", network_map_received > 0 ? network_map_received / 1024 : 0,
             static_cast<int>(network_map_size / 1024));
    font_render_centered(xres / 2.0f, 130.0f * u, 27.0f * u, text);

    font_select(FONT_TERMINAL);
    glColor3f(1.0f - p, 1.0f - p, 0.0f);
    font_render(0.0f, 8.0f * u, 8.0f * u, "Fonts: DejaVu Sans Mono, Liberation Mono");
    font_select(FONT_FIXEDSYS);
    if (settings.show_fps)
        hud_render_fps(u);
}

static void hud_render_menus(float u) {
    const float xres = static_cast<float>(settings.xres), size = 18.0f * u, y = 61.0f * u;
    char text[48];
    glColor3f(1.0f, 0.0f, 0.0f);
    if (hud_menu == MENU_TEAM) {
        snprintf(text, sizeof text, "Press 1 to join %s", gamestate.team_1.name);
        font_render_centered(xres / 4.0f, y, size, text);
        snprintf(text, sizeof text, "Press 2 to join %s", gamestate.team_2.name);
        font_render_centered(3.0f * xres / 4.0f, y, size, text);
        font_render_centered(xres / 2.0f, y, size, "Press 3 to spectate");
    } else if (hud_menu == MENU_WEAPON) {
        font_render_centered(xres / 4.0f, y, size, "Press 1 to select");
        font_render_centered(xres / 2.0f, y, size, "Press 2 to select");
        font_render_centered(3.0f * xres / 4.0f, y, size, "Press 3 to select");
    }
    glColor3f(1.0f, 1.0f, 1.0f);
}

static void hud_render_follow(float u, float now) {
    const float xres = static_cast<float>(settings.xres), yres = static_cast<float>(settings.yres);
    int id = ((camera_follow_id % PLAYERS_MAX) + PLAYERS_MAX) % PLAYERS_MAX;
    if (id != local_player_id) {
        const PlayerRecord& p = player_table[id];
        font_select(FONT_TERMINAL);
        if (p.team == TEAM_1 || p.team == TEAM_2)
            hud_color_team(p.team, 1.0f);
        font_render_centered(xres / 2.0f, yres / 4.0f, 8.0f * u, p.name);
        font_select(FONT_FIXEDSYS);
    }
    glColor3f(1.0f, 1.0f, 0.0f);
    font_render_centered(xres / 2.0f, yres, 18.0f * u, "Click to switch players");

    int n = hud_countdown_value(now - local_death_time, local_respawn_time);
    if (n >= 0) {
        char text[32];
        glColor3f(1.0f, 0.0f, 0.0f);
        snprintf(text, sizeof text, "INSERT COIN:%i", n);
        font_render_centered(xres / 2.0f, 53.0f * u, 53.0f * u, text);
        int beep = hud_countdown_beep(n, respawn_beep_last);
        if (beep)
            sound_create(nullptr, SOUND_LOCAL, beep == 1 ? &sound_beep1 : &sound_beep2, 0.0f, 0.0f, 0.0f);
        respawn_beep_last = static_cast<uint8_t>(n);
    }
    glColor3f(1.0f, 1.0f, 1.0f);
}

static const texture* const hud_sights[3] = {&texture_semi, &texture_smg, &texture_shotgun};
static const texture* const hud_ammo_icons[3] = {&texture_semiammo, &texture_smgammo, &texture_shotgunammo};

static void hud_render_sight(float now) {
    const PlayerRecord& local = hud_local();
    const float xres = static_cast<float>(settings.xres), yres = static_cast<float>(settings.yres);
    glColor3f(1.0f, 1.0f, 1.0f);
    if (local.held_tool == TOOL_GUN && (local.input_buttons & BUTTON_SECONDARY)) {
        int weapon = weapon_local();
        float w, a;
        hud_gun_sight(now - weapon_last_shot, game_rules_guns[weapon].delay, &w, &a);
        float h = w * yres, width = h * 4.0f / 3.0f;
        texture_draw(hud_sights[weapon], (xres - width) / 2.0f, a * yres, width, h);
    } else {
        texture_draw(&texture_target, (xres - 16.0f) / 2.0f, (yres + 16.0f) / 2.0f, 16.0f, 16.0f);
    }
}

static void hud_render_damage(float now) {
    if (!(now - local_damage_time <= 0.5f))
        return;
    const float* o = hud_local().orientation;
    const float* s = local_damage_source;
    float angle = atan2f(o[2], o[0]) - atan2f(camera_pos[2] - s[2], camera_pos[0] - s[0]) + 3.1415f;
    glColor3f(1.0f, 1.0f, 1.0f);
    texture_draw_rotated_inked(&texture_indicator, settings.xres / 2.0f, settings.yres / 2.0f, 200.0f, 200.0f, angle);
}

static void hud_render_inventory(float u) {
    const PlayerRecord& local = hud_local();
    const float xres = static_cast<float>(settings.xres);
    char text[32];
    if (local_health >= 31)
        glColor3f(1.0f, 1.0f, 1.0f);
    else
        glColor3f(1.0f, 0.0f, 0.0f);
    snprintf(text, sizeof text, "%i", local_health);
    hud_text_right(xres / 2.0f, 53.0f * u, 53.0f * u, text);
    texture_draw(&texture_health, xres / 2.0f, 44.0f * u, 32.0f * u, 32.0f * u);

    const texture* icon;
    float shift = 0.0f;
    glColor3f(1.0f, 1.0f, 0.0f);
    if (local.held_tool == TOOL_GUN) {
        int weapon = weapon_local();
        if (local_ammo == 0)
            glColor3f(1.0f, 0.0f, 0.0f);
        snprintf(text, sizeof text, "%i-%i", local_ammo, local_reserve);
        icon = hud_ammo_icons[weapon];
    } else if (local.held_tool == TOOL_GRENADE) {
        snprintf(text, sizeof text, "%i", local_grenades);
        icon = &texture_grenade;
    } else {
        snprintf(text, sizeof text, "%i", local_blocks);
        icon = &texture_block;
        if (local.held_tool == TOOL_BLOCK)
            shift = floorf(64.0f * u);
    }
    texture_draw(icon, xres - 44.0f * u - shift, 44.0f * u, 32.0f * u, 32.0f * u);
    hud_text_right(xres - 44.0f * u - shift, 53.0f * u, 53.0f * u, text);
}

static void hud_render_palette(float u, float now) {
    const PlayerRecord& local = hud_local();
    const float xres = static_cast<float>(settings.xres);
    uint32_t color = local.block_color[0] | local.block_color[1] << 8 | local.block_color[2] << 16;
    int c, r;
    if (hud_palette_find(color, &c, &r)) {
        float shade = static_cast<int>(now * 4.0f) % 2 ? 1.0f : 0.0f;
        glColor3f(shade, shade, shade);
        hud_fill(xres + (8.0f * c - 65.0f) * u, (65.0f - 8.0f * r) * u, 8.0f * u, 8.0f * u);
    }
    glColor3f(1.0f, 1.0f, 1.0f);
    texture_draw(&texture_color_palette, xres - 64.0f * u, 64.0f * u, 64.0f * u, 64.0f * u);
}

static void hud_render_first_person(float u, float now) {
    hud_render_sight(now);
    hud_render_damage(now);
    hud_render_inventory(u);
    if (hud_local().held_tool == TOOL_BLOCK)
        hud_render_palette(u, now);
    glColor3f(1.0f, 1.0f, 1.0f);
}

static void hud_render_chat(float u, float now) {
    const float yres = static_cast<float>(settings.yres), size = 8.0f * u;
    font_select(FONT_TERMINAL);
    glColor3f(1.0f, 1.0f, 1.0f);
    if (chat_input_mode == 1)
        font_render(11.0f * u, 0.15f * yres + 20.0f * u, size, "Global:");
    else if (chat_input_mode == 2)
        font_render(11.0f * u, 0.15f * yres + 20.0f * u, size, "Team:");
    if (chat_input_mode != 0) {
        char line[CHAT_INPUT_MAX + 8];
        snprintf(line, sizeof line, "%.*s_", CHAT_INPUT_MAX, chat_input);
        font_render(11.0f * u, 0.15f * yres + 10.0f * u, size, line);
    }
    font_batch_begin();
    for (int i = 1; i <= 6; i++) {
        if (now - chat_times[0][i] < 10.0f || chat_input_mode != 0) {
            hud_color_packed(chat_colors[0][i]);
            font_render(11.0f * u, 0.15f * yres - 10.0f * (i - 1) * u, size, chat_lines[0][i]);
        }
        if (now - chat_times[1][i] < 10.0f) {
            hud_color_packed(chat_colors[1][i]);
            font_render(11.0f * u, yres - (22.0f + 10.0f * (i - 1)) * u, size, chat_lines[1][i]);
        }
    }
    font_batch_end();
    font_select(FONT_FIXEDSYS);
    glColor3f(1.0f, 1.0f, 1.0f);
}

// Rows of the controls help: what a key does | the key.
static const char* const hud_controls_help[18][2] = {
    {"Movement", "W S A D"},   {"Fire", "L. Mouse"},     {"Gunsight", "R. Mouse"},
    {"Weapons", "1-4/Wheel"},  {"Reload", "R"},          {"Jump", "Space"},
    {"Crouch", "CTRL"},        {"Sneak", "V"},           {"Sprint", "SHIFT"},
    {"View Score", "TAB"},     {"Map", "M"},             {"Change Team", ","},
    {"Change Weapon", "."},    {"Global Chat", "T"},     {"Team Chat", "Y"},
    {"Color Select", "Arrow Keys"}, {"Grab Color", "E"}, {"Quit", "ESC"},
};

static void hud_render_controls(float u) {
    const float xres = static_cast<float>(settings.xres), size = 18.0f * u;
    glColor3f(1.0f, 1.0f, 1.0f);
    texture_draw(&texture_splash, (xres - 240.0f * u) / 2.0f, 599.0f * u, 240.0f * u, 180.0f * u);
    glColor3f(1.0f, 1.0f, 0.0f);
    font_render_centered(xres / 2.0f, 420.0f * u, 27.0f * u, "CONTROLS");
    const float space = font_length(size, " ");
    font_batch_begin();
    for (int k = 0; k < 18; k++) {
        float y = (393.0f - 18.0f * k) * u;
        hud_text_right(xres / 2.0f, y, size, hud_controls_help[k][0]);
        font_render(xres / 2.0f + space, y, size, hud_controls_help[k][1]);
    }
    font_batch_end();
    glColor3f(1.0f, 1.0f, 1.0f);
}

static void hud_render_capture_bar(float u, float now) {
    if (gamestate.gamemode != GAMEMODE_TC)
        return;
    float p = hud_capture_progress(now);
    if (p < 0.0f)
        return;
    const gamestate_progressbar& bar = gamestate.progressbar;
    const gamestate_territory& t = gamestate.tc.territory[bar.territory];
    if (!(hud_distance_sq_to_local(t.x, t.y, t.z) < 400.0f))
        return;
    float held[3] = {0.0f, 0.0f, 0.0f}, capturing[3] = {0.0f, 0.0f, 0.0f};
    const gamestate_team* teams[2] = {&gamestate.team_1, &gamestate.team_2};
    if (t.team < 2)
        held[0] = teams[t.team]->red / 255.0f, held[1] = teams[t.team]->green / 255.0f,
        held[2] = teams[t.team]->blue / 255.0f;
    if (bar.team < 2)
        capturing[0] = teams[bar.team]->red / 255.0f, capturing[1] = teams[bar.team]->green / 255.0f,
        capturing[2] = teams[bar.team]->blue / 255.0f;
    hud_render_bar(u, p, capturing, held);
    glColor3f(1.0f, 1.0f, 1.0f);
}

static const char* const hud_part_names[4] = {"torso", "head", "arms", "legs"};

static void hud_render_looked_at(float u) {
    if (camera_looked_at_part < 0 || camera_looked_at_part > 3 || camera_looked_at_player < 0 ||
        camera_looked_at_player >= PLAYERS_MAX)
        return;
    const PlayerRecord& p = player_table[camera_looked_at_player];
    uint8_t team = hud_local().team;
    if (team != TEAM_SPECTATOR && team != p.team)
        return;
    char text[64];
    font_select(FONT_TERMINAL);
    hud_color_team(p.team, 1.0f);
    snprintf(text, sizeof text, "%s's %s", p.name, hud_part_names[camera_looked_at_part]);
    font_render_centered(settings.xres / 2.0f, 0.2f * settings.yres, 8.0f * u, text);
    font_select(FONT_FIXEDSYS);
    glColor3f(1.0f, 1.0f, 1.0f);
}

static void hud_render_exit_prompt(float u) {
    const float xres = static_cast<float>(settings.xres), yres = static_cast<float>(settings.yres);
    char text[48];
    glColor3f(1.0f, 0.0f, 0.0f);
    font_render_centered(xres / 2.0f, yres / 2.0f + 53.0f * u, 53.0f * u, "EXIT GAME? Y/N");
    int t = static_cast<int>(window_get_time());
    snprintf(text, sizeof text, "Playing for %im%is", t / 60, t % 60);
    hud_text_right(xres, yres, 27.0f * u, text);
    glColor3f(1.0f, 1.0f, 1.0f);
}

static void hud_render_2d_steps(float ux, float u) {
    const float now = window_get_time();
    const PlayerRecord& local = hud_local();
    hud_ingame.render_first_person =
        local.team != TEAM_SPECTATOR && (hud_menu == MENU_NONE || camera_mode != CAMERA_FIRST_PERSON);
    font_select(FONT_FIXEDSYS);
    glColor3f(1.0f, 1.0f, 1.0f);

    if (window_key_down(ACTION_NETWORK_STATS))
        hud_render_network_stats(ux, u);
    if (network_map_loading) {
        hud_render_loading(u);
        return;
    }
    if (window_key_down(ACTION_HIDE_HUD))
        return;

    hud_render_menus(u);
    if (window_key_down(ACTION_VIEW_SCORE) || camera_mode == CAMERA_OVERVIEW)
        hud_scoreboard_render(u);
    if (camera_mode == CAMERA_FOLLOW)
        hud_render_follow(u, now);
    if (camera_mode == CAMERA_FIRST_PERSON)
        hud_render_first_person(u, now);
    if (camera_mode != CAMERA_OVERVIEW)
        hud_render_chat(u, now);
    else
        hud_render_controls(u);
    hud_render_capture_bar(u, now);
    const int map = hud_ingame_map_shown();
    if (map == HUD_MAP_BIG)
        hud_bigmap_render(u);
    else if (map == HUD_MAP_MINI)
        hud_minimap_render(u);
    // The texts from here on are drawn as one batch.
    font_batch_begin();
    hud_render_looked_at(u);
    if (hud_exit_prompt)
        hud_render_exit_prompt(u);
    if (now - hud_flash_start < hud_flash_duration) {
        glColor3f(1.0f, 0.0f, 0.0f);
        font_render_centered(settings.xres / 2.0f, settings.yres / 2.0f, 53.0f * u, hud_flash_text);
    }
    glColor3f(1.0f, 1.0f, 1.0f);
    if (settings.show_fps)
        hud_render_fps(u);
    font_batch_end();
}

int hud_ingame_map_shown() {
    if (network_map_loading || window_key_down(ACTION_HIDE_HUD) || camera_mode == CAMERA_OVERVIEW)
        return HUD_MAP_NONE;
    return window_key_down(ACTION_VIEW_MAP) ? HUD_MAP_BIG : HUD_MAP_MINI;
}

int hud_ingame_bigmap_pixels(int out[4]) {
    if (hud_ingame_map_shown() != HUD_MAP_BIG)
        return 0;
    const float u = settings.yres / 600.0f, side = 512.0f * u;
    const hud_bigmap m = hud_bigmap_place(settings.xres, u);
    // The whole pixels inside the overview's square (its top at m.top, y up from the bottom).
    const int x0 = std::max(0, static_cast<int>(std::ceil(m.x0)));
    const int y0 = std::max(0, static_cast<int>(std::ceil(m.top - side)));
    const int x1 = std::min(settings.xres, static_cast<int>(std::floor(m.x0 + side)));
    const int y1 = std::min(settings.yres, static_cast<int>(std::floor(m.top)));
    out[0] = x0;
    out[1] = y0;
    out[2] = std::max(0, x1 - x0);
    out[3] = std::max(0, y1 - y0);
    return out[2] > 0 && out[3] > 0;
}

void hud_ingame_mask_world() {
    int r[4];
    if (!hud_ingame_bigmap_pixels(r))
        return;
    // Nearest depth there: every world fragment fails the depth test before it is shaded.
    glClearDepth(0.0);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r[0], r[1], r[2], r[3]);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearDepth(1.0);
}

void hud_ingame_render_2d(float ux, float u) {
    // Every step's rectangles and texts are collected and drawn together at the end.
    texture_queue_begin();
    hud_render_2d_steps(ux, u);
    texture_queue_end();
}
