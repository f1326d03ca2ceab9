// The scoreboard of the in-game screen (Tab): team scores and the players sorted by score
// in three columns. Main thread only.
#pragma once

#include <cstdint>

#include "player.h"

enum {
    HUD_SCORE_COLUMN_TEAM_1 = 0,     // x = xres / 4
    HUD_SCORE_COLUMN_SPECTATOR = 1,  // x = xres / 2, no score
    HUD_SCORE_COLUMN_TEAM_2 = 2,     // x = 3 xres / 4
};

struct hud_score_row {
    uint8_t id;      // player id
    uint8_t column;  // HUD_SCORE_COLUMN_*
    int row;         // 0 at the top of its column
};

// The rows of every connected player, highest score first (equal scores by player id),
// each counted within its column; rows below max_rows are left out. Returns the row count.
int hud_scoreboard_layout(const PlayerRecord players[PLAYERS_MAX], int max_rows, hud_score_row out[PLAYERS_MAX]);
// How many 18-unit rows from y = 427 down fit above the bottom of the window.
int hud_scoreboard_max_rows();
// Draws the ping, the team scores and the player rows with the scale u = yres / 600.
void hud_scoreboard_render(float u);
