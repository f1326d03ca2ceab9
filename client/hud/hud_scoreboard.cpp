#include "hud_scoreboard.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>

#include "config.h"
#include "font.h"
#include "gamestate.h"
#include "hud_ingame_draw.h"
#include "local.h"
#include "network.h"

int hud_scoreboard_max_rows() {
    // Row n covers 427 - 18n down to 409 - 18n.
    return 409 / 18 + 1;
}

int hud_scoreboard_layout(const PlayerRecord players[PLAYERS_MAX], int max_rows, hud_score_row out[PLAYERS_MAX]) {
    uint8_t order[PLAYERS_MAX];
    int count = 0;
    for (int i = 0; i < PLAYERS_MAX; i++) {
        if (players[i].connected)
            order[count++] = static_cast<uint8_t>(i);
    }
    std::stable_sort(order, order + count, [players](uint8_t a, uint8_t b) { return players[a].score > players[b].score; });
    int rows[3] = {0, 0, 0}, n = 0;
    for (int i = 0; i < count; i++) {
        uint8_t team = players[order[i]].team;
        uint8_t column = team == TEAM_1   ? HUD_SCORE_COLUMN_TEAM_1
                         : team == TEAM_2 ? HUD_SCORE_COLUMN_TEAM_2
                                          : HUD_SCORE_COLUMN_SPECTATOR;
        if (rows[column] >= max_rows)
            continue;
        out[n++] = {order[i], column, rows[column]++};
    }
    return n;
}

static int hud_scoreboard_territories(int team) {
    int n = 0;
    for (int i = 0; i < hud_territory_count(); i++)
        n += gamestate.tc.territory[i].team == team;
    return n;
}

void hud_scoreboard_render(float u) {
    const float xres = static_cast<float>(settings.xres), yres = static_cast<float>(settings.yres);
    char text[64];
    // One batch for every text of the board: nothing else is drawn in between.
    font_batch_begin();
    if (network_connected && network_joined) {
        font_select(FONT_TERMINAL);
        glColor3f(1.0f, 0.0f, 0.0f);
        snprintf(text, sizeof text, "PING: %ims", network_ping());
        font_render_centered(xres / 2.0f, 0.92f * yres, 8.0f * u, text);
        font_select(FONT_FIXEDSYS);
    }

    for (int team = 0; team < 2; team++) {
        int score, limit;
        if (gamestate.gamemode == GAMEMODE_CTF) {
            score = team == 0 ? gamestate.ctf.team_1_score : gamestate.ctf.team_2_score;
            limit = gamestate.ctf.capture_limit;
        } else {
            score = hud_scoreboard_territories(team);
            limit = hud_territory_count();
        }
        hud_color_team(team, 1.0f);
        snprintf(text, sizeof text, "%i-%i", score, limit);
        font_render_centered(team == 0 ? xres / 4.0f : 3.0f * xres / 4.0f, 487.0f * u, 53.0f * u, text);
    }

    static hud_score_row rows[PLAYERS_MAX];
    int n = hud_scoreboard_layout(player_table, hud_scoreboard_max_rows(), rows);
    const float column_x[3] = {xres / 4.0f, xres / 2.0f, 3.0f * xres / 4.0f};
    const float size = 18.0f * u;
    for (int i = 0; i < n; i++) {
        const PlayerRecord& p = player_table[rows[i].id];
        float x = column_x[rows[i].column], y = (427.0f - 18.0f * rows[i].row) * u;
        if (rows[i].id == local_player_id)
            glColor3f(1.0f, 1.0f, 0.0f);
        else
            glColor3f(1.0f, 1.0f, 1.0f);
        font_render(x - font_length(size, p.name), y, size, p.name);
        snprintf(text, sizeof text, "#%i", rows[i].id);
        font_render(x + 8.82f * u, y, size, text);
        if (rows[i].column != HUD_SCORE_COLUMN_SPECTATOR) {
            snprintf(text, sizeof text, "%i", p.score);
            font_render(x + 44.1f * u, y, size, text);
        }
    }
    font_batch_end();
    glColor3f(1.0f, 1.0f, 1.0f);
}
