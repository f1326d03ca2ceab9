#include "player.h"

PlayerRecord player_table[PLAYERS_MAX];
uint8_t local_player_id = 0;

int local_health = 100;
int local_blocks = 50;
int local_grenades = 3;
int local_last_tool = TOOL_GUN;

bool player_can_follow(const PlayerRecord* p) {
    uint8_t local_team = player_table[local_player_id].team;
    return p->connected &&
           (local_team == p->team || (local_team == TEAM_SPECTATOR && p->team != TEAM_SPECTATOR));
}

float player_eye_height(const PlayerRecord* p) {
    return (p->input_keys & INPUT_CROUCH) ? 1.05f : 1.1f;
}

float player_death_lift(const PlayerRecord* p) {
    return p->alive ? 0.0f : 1.0f;
}
