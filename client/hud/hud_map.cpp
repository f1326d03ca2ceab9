#include "hud_map.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera.h"
#include "config.h"
#include "font.h"
#include "gamestate.h"
#include "hud_ingame_draw.h"
#include "local.h"
#include "map.h"
#include "network.h"
#include "player.h"
#include "texture.h"
#include "tracer.h"

static const float HUD_MARKER = 12.0f;
static const float HUD_TRACER = 15.0f;
static const float HUD_MINIMAP_SPAN = 128.0f;

hud_bigmap hud_bigmap_place(int xres, float u) {
    hud_bigmap m;
    m.x0 = (xres - (map_size_x + 1) * u) / 2.0f;
    m.top = (1.0f + (599.0f - map_size_z) / 2.0f + map_size_z) * u;
    m.u = u;
    return m;
}

hud_point hud_bigmap_point(const hud_bigmap& m, float x, float z) {
    return {m.x0 + x * m.u, m.top - z * m.u};
}

hud_point hud_bigmap_letter_at(const hud_bigmap& m, int k) {
    return {m.x0 + (32.0f + 64.0f * k) * m.u, m.top + 8.0f * m.u};
}

hud_point hud_bigmap_digit_at(const hud_bigmap& m, int k) {
    return {m.x0 - 8.0f * m.u, m.top - (28.0f + 64.0f * k) * m.u};
}

hud_minimap hud_minimap_place(int xres, float u, float camera_x, float camera_z) {
    return {camera_x - 64.0f, camera_z - 64.0f, xres - 143.0f * u, 585.0f, u};
}

hud_point hud_minimap_point(const hud_minimap& m, float x, float z) {
    return {m.left + (x - m.wx) * m.u, (m.top - (z - m.wz)) * m.u};
}

int hud_minimap_inside(const hud_minimap& m, float x, float z) {
    return x - m.wx > 0.0f && x - m.wx < HUD_MINIMAP_SPAN && z - m.wz > 0.0f && z - m.wz < HUD_MINIMAP_SPAN;
}

void hud_minimap_clamp(const hud_minimap& m, float* x, float* z) {
    *x = std::clamp(*x, m.wx, m.wx + HUD_MINIMAP_SPAN);
    *z = std::clamp(*z, m.wz, m.wz + HUD_MINIMAP_SPAN);
}

// The angle a marker of a look direction is drawn at.
static float hud_marker_angle(const float direction[3]) {
    return -atan2f(direction[2], direction[0]) - 1.57075f;
}

static void hud_marker(const texture* t, hud_point p, float size, float angle) {
    texture_draw_rotated(t, p.x, p.y, size, size, angle);
}

// Markers of one texture collected and drawn in one call per TEXTURE_RECTS_MAX, in the order
// added.
struct hud_markers {
    float quads[5 * TEXTURE_RECTS_MAX];
    uint8_t colors[4 * TEXTURE_RECTS_MAX];
    int count;
};

static void hud_markers_draw(hud_markers* m, const texture* t) {
    texture_draw_rotated_many(t, m->quads, m->colors, m->count);
    m->count = 0;
}

static void hud_markers_add(hud_markers* m, const texture* t, hud_point p, float size, float angle,
                            const uint8_t color[4]) {
    if (m->count >= TEXTURE_RECTS_MAX)
        hud_markers_draw(m, t);
    float* q = m->quads + 5 * m->count;
    q[0] = p.x, q[1] = p.y, q[2] = size, q[3] = size, q[4] = angle;
    memcpy(m->colors + 4 * m->count, color, 4);
    m->count++;
}

static hud_markers hud_player_markers, hud_territory_markers, hud_tracer_markers;
static const uint8_t HUD_CYAN[4] = {0, 255, 255, 255};
static const uint8_t HUD_WHITE[4] = {255, 255, 255, 255};

// The base: a square at 94 % of the team colour with the medical sign in white on top.
static void hud_map_base(int team, hud_point p, float u) {
    const float size = HUD_MARKER * u;
    hud_color_team(team, 0.94f);
    texture_draw_bare_rotated(p.x, p.y, size, size, 0.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
    hud_marker(&texture_medical, p, size, 0.0f);
}

static void hud_map_intel(int team, hud_point p, float u) {
    hud_color_team(team, 1.0f);
    hud_marker(&texture_intel, p, HUD_MARKER * u, 0.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
}

// A territory at 94 % of its team's colour, black for other teams.
static void hud_map_territory(int team, hud_point p, float u) {
    uint8_t color[4] = {0, 0, 0, 255};
    if (team == TEAM_1 || team == TEAM_2)
        hud_team_color_bytes(team, 0.94f, color);
    hud_markers_add(&hud_territory_markers, &texture_command, p, HUD_MARKER * u, 0.0f, color);
}

static void hud_map_player(const PlayerRecord& p, hud_point at, float u) {
    uint8_t color[4];
    hud_team_color_bytes(p.team, 1.0f, color);
    hud_markers_add(&hud_player_markers, &texture_player, at, HUD_MARKER * u, hud_marker_angle(p.orientation), color);
}

// Every live tracer along its flight, in white; on the minimap only those strictly inside it.
static void hud_map_tracers(const hud_bigmap* big, const hud_minimap* mini, float u) {
    for (const Tracer& t : tracer_table) {
        if (!t.used || (mini && !hud_minimap_inside(*mini, t.pos[0], t.pos[2])))
            continue;
        hud_point p = mini ? hud_minimap_point(*mini, t.pos[0], t.pos[2]) : hud_bigmap_point(*big, t.pos[0], t.pos[2]);
        hud_markers_add(&hud_tracer_markers, &texture_tracer, p, HUD_TRACER * u, hud_marker_angle(t.velocity), HUD_WHITE);
    }
    hud_markers_draw(&hud_tracer_markers, &texture_tracer);
}

// Whether another player shows on the maps: connected, alive, and on the local player's team,
// or on any team but the spectators' while the camera is free.
static int hud_map_shows(int id) {
    const PlayerRecord& p = player_table[id];
    if (!p.connected || !p.alive || p.team == TEAM_SPECTATOR)
        return 0;
    return camera_mode == CAMERA_FREE || p.team == player_table[local_player_id].team;
}

void hud_bigmap_render(float u) {
    const hud_bigmap m = hud_bigmap_place(settings.xres, u);
    glColor3f(1.0f, 1.0f, 1.0f);
    // The overview is opaque (every alpha 255).
    texture_draw_part_opaque(&texture_minimap, m.x0, m.top, 512.0f * u, 512.0f * u, 0.0f, 0.0f, 1.0f, 1.0f);

    font_select(FONT_TERMINAL);
    font_batch_begin();
    for (int k = 0; k < 8; k++) {
        char letter[2] = {static_cast<char>('A' + k), 0}, digit[2] = {static_cast<char>('1' + k), 0};
        hud_point a = hud_bigmap_letter_at(m, k), d = hud_bigmap_digit_at(m, k);
        font_render_centered(a.x, a.y, 8.0f * u, letter);
        font_render_centered(d.x, d.y, 8.0f * u, digit);
    }
    font_batch_end();
    font_select(FONT_FIXEDSYS);

    hud_map_tracers(&m, nullptr, u);
    if (gamestate.gamemode == GAMEMODE_CTF) {
        for (int team = 0; team < 2; team++) {
            float intel[3];
            if (hud_intel_position(team, intel))
                hud_map_intel(team, hud_bigmap_point(m, intel[0], intel[1]), u);
            const float* base = team == 0 ? gamestate.ctf.team_1_base : gamestate.ctf.team_2_base;
            hud_map_base(team, hud_bigmap_point(m, base[0], base[1]), u);
        }
    } else if (gamestate.gamemode == GAMEMODE_TC) {
        for (int i = 0; i < hud_territory_count(); i++) {
            const gamestate_territory& t = gamestate.tc.territory[i];
            hud_map_territory(t.team, hud_bigmap_point(m, t.x, t.y), u);
        }
        hud_markers_draw(&hud_territory_markers, &texture_command);
    }

    for (int id = 0; id < PLAYERS_MAX; id++) {
        if (id != local_player_id && hud_map_shows(id))
            hud_map_player(player_table[id], hud_bigmap_point(m, player_table[id].pos[0], player_table[id].pos[2]), u);
    }
    hud_markers_add(&hud_player_markers, &texture_player, hud_bigmap_point(m, camera_pos[0], camera_pos[2]), HUD_MARKER * u,
                    camera_yaw + 3.1415f, HUD_CYAN);
    hud_markers_draw(&hud_player_markers, &texture_player);
    glColor3f(1.0f, 1.0f, 1.0f);
}

void hud_minimap_render(float u) {
    const hud_minimap m = hud_minimap_place(settings.xres, u, camera_pos[0], camera_pos[2]);
    glColor3f(0.0f, 0.0f, 0.0f);
    hud_fill(settings.xres - 144.0f * u, 586.0f * u, 130.0f * u, 130.0f * u);
    glColor3f(1.0f, 1.0f, 1.0f);
    texture_draw_part_opaque(&texture_minimap, m.left, m.top * u, HUD_MINIMAP_SPAN * u, HUD_MINIMAP_SPAN * u,
                      m.wx / 512.0f, m.wz / 512.0f, 0.25f, 0.25f);
    hud_map_tracers(nullptr, &m, u);

    if (gamestate.gamemode == GAMEMODE_CTF) {
        for (int team = 0; team < 2; team++) {
            const float* base = team == 0 ? gamestate.ctf.team_1_base : gamestate.ctf.team_2_base;
            float x = base[0], z = base[1];
            hud_minimap_clamp(m, &x, &z);
            hud_map_base(team, hud_minimap_point(m, x, z), u);
            float intel[3];
            if (hud_intel_position(team, intel)) {
                hud_minimap_clamp(m, &intel[0], &intel[1]);
                hud_map_intel(team, hud_minimap_point(m, intel[0], intel[1]), u);
            }
        }
    } else if (gamestate.gamemode == GAMEMODE_TC) {
        for (int i = 0; i < hud_territory_count(); i++) {
            const gamestate_territory& t = gamestate.tc.territory[i];
            float x = t.x, z = t.y;
            hud_minimap_clamp(m, &x, &z);
            hud_map_territory(t.team, hud_minimap_point(m, x, z), u);
        }
        hud_markers_draw(&hud_territory_markers, &texture_command);
    }

    for (int id = 0; id < PLAYERS_MAX; id++) {
        const PlayerRecord& p = player_table[id];
        if (id != local_player_id && hud_map_shows(id) && hud_minimap_inside(m, p.pos[0], p.pos[2]))
            hud_map_player(p, hud_minimap_point(m, p.pos[0], p.pos[2]), u);
    }
    // The local player last, on top of the others.
    const PlayerRecord& local = player_table[local_player_id];
    if (local.connected && local.alive && !(camera_mode == CAMERA_FREE && local.team == TEAM_SPECTATOR) &&
        hud_minimap_inside(m, camera_pos[0], camera_pos[2]))
        hud_markers_add(&hud_player_markers, &texture_player, hud_minimap_point(m, camera_pos[0], camera_pos[2]), HUD_MARKER * u,
                        camera_yaw + 3.1415f, HUD_CYAN);
    hud_markers_draw(&hud_player_markers, &texture_player);
    glColor3f(1.0f, 1.0f, 1.0f);
}
