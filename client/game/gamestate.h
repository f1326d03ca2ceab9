// The game state as the server last sent it: the teams, the game mode and its objectives,
// and what the handlers record about the local player's damage and death for the HUD.
// Main thread only.
#pragma once

#include <cstdint>

enum {
    GAMEMODE_CTF = 0,
    GAMEMODE_TC = 1,
};

struct gamestate_team {
    char name[11];
    uint8_t red, green, blue;
};

struct gamestate_ctf {
    uint8_t team_1_score, team_2_score, capture_limit;
    uint8_t intels;  // bit 0: team 1's intel is carried; bit 1: team 2's
    uint8_t team_1_intel_location[12];  // carrier id while carried, else three floats
    uint8_t team_2_intel_location[12];
    float team_1_base[3];
    float team_2_base[3];
};

struct gamestate_territory {
    float x, y, z;
    uint8_t team;
};

struct gamestate_tc {
    uint8_t territory_count;
    gamestate_territory territory[16];
};

struct gamestate_progressbar {
    uint8_t team, territory;
    float progress, rate, update_time;
};

// Teams, game mode and objectives as the server last sent them. Positions in wire coordinates.
struct GameState {
    gamestate_team team_1, team_2;
    uint8_t gamemode;
    union {
        gamestate_ctf ctf;
        gamestate_tc tc;
    };
    gamestate_progressbar progressbar;
};

extern GameState gamestate;

// What the handlers record for the in-game screen.
extern float local_damage_time;        // window clock of the last damage shown by the indicator
extern float local_damage_source[3];   // render-coordinate position that damage came from
extern float local_death_time;         // window clock of the local player's last death
extern uint8_t local_respawn_time;     // respawn delay in seconds from the last kill
extern uint8_t respawn_beep_last;      // last countdown second that beeped; 255 none
