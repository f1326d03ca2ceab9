// The scoreboard's rows: every connected player in its team's column, by score and then id, as
// far down as the window reaches.
#include "hud_scoreboard.h"

#include <gtest/gtest.h>

#include <cstring>

#include "player.h"

namespace {


void clear_players(PlayerRecord players[PLAYERS_MAX]) {
    memset(players, 0, sizeof(PlayerRecord) * PLAYERS_MAX);
}

TEST(HudScoreboard, NoPlayersGiveNoRows) {
    static PlayerRecord players[PLAYERS_MAX];
    clear_players(players);
    hud_score_row rows[PLAYERS_MAX];
    EXPECT_EQ(hud_scoreboard_layout(players, hud_scoreboard_max_rows(), rows), 0);
}

TEST(HudScoreboard, ThirtyTwoPlayersATeamFillTheirColumnsByScoreAsFarAsTheWindowReaches) {
    static PlayerRecord players[PLAYERS_MAX];
    clear_players(players);
    // Ids 0..31 team 1, 32..63 team 2, 64..65 spectators; scores rise with the id within a
    // team, two ties (ids 10 and 11, 40 and 41) and one disconnected record in between.
    for (int i = 0; i < 66; i++) {
        players[i].connected = 1;
        players[i].team = i < 32 ? TEAM_1 : i < 64 ? TEAM_2 : TEAM_SPECTATOR;
        players[i].score = i % 32;
    }
    players[11].score = players[10].score;
    players[41].score = players[40].score;
    players[100].score = 1000;  // not connected
    const int max_rows = hud_scoreboard_max_rows();
    EXPECT_EQ(max_rows, 23) << "row 22 ends at 427 - 18 * 22 - 18 = 13, row 23 would cross the bottom";
    hud_score_row rows[PLAYERS_MAX];
    int n = hud_scoreboard_layout(players, max_rows, rows);
    ASSERT_EQ(n, 23 + 23 + 2);
    int next_row[3] = {0, 0, 0}, last_score[3] = {1 << 30, 1 << 30, 1 << 30}, last_id[3] = {-1, -1, -1};
    for (int i = 0; i < n; i++) {
        const hud_score_row& r = rows[i];
        const PlayerRecord& p = players[r.id];
        int expected_column = p.team == TEAM_1 ? HUD_SCORE_COLUMN_TEAM_1
                              : p.team == TEAM_2 ? HUD_SCORE_COLUMN_TEAM_2
                                                 : HUD_SCORE_COLUMN_SPECTATOR;
        ASSERT_EQ(r.column, expected_column) << "id " << int(r.id);
        EXPECT_EQ(r.row, next_row[r.column]++);
        EXPECT_LE(p.score, last_score[r.column]);
        if (p.score == last_score[r.column]) {
            EXPECT_GT(r.id, last_id[r.column]) << "equal scores keep the id order";
        }
        last_score[r.column] = p.score;
        last_id[r.column] = r.id;
        EXPECT_NE(r.id, 100);
    }
    // The 23 best of team 1 are ids 31 down to 9 (10 and 11 share a score).
    EXPECT_EQ(rows[0].id, 31);
    EXPECT_EQ(last_score[HUD_SCORE_COLUMN_TEAM_1], 9);
    EXPECT_EQ(last_score[HUD_SCORE_COLUMN_TEAM_2], 8) << "31 down to 10, then the first of the two 8s";
}

}  // namespace
