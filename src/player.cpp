#include "player.h"

PlayerRecord player_table[PLAYERS_MAX];
uint8_t local_player_id = 0;

int local_health = 100;
int local_blocks = 50;
int local_grenades = 3;
int local_last_tool = TOOL_GUN;

void player_reset(PlayerRecord* p) {
    p->velocity[0] = p->velocity[1] = p->velocity[2] = 0.0f;
    p->alive = 0;
    p->connected = 0;
    p->held_tool = TOOL_GUN;
    p->block_color[0] = p->block_color[1] = p->block_color[2] = 111;
    p->jump_request = 0;
    p->airborne = 0;
    p->wading = 0;
    p->input_keys = 0;
    p->input_buttons = 0;
}

void player_reset_all() {
    for (PlayerRecord& p : player_table) {
        player_reset(&p);
        p.score = 0;
    }
}

bool player_can_follow(const PlayerRecord* p) {
    uint8_t local_team = player_table[local_player_id].team;
    return p->connected &&
           (local_team == p->team || (local_team == TEAM_SPECTATOR && p->team != TEAM_SPECTATOR));
}

// Crouching takes just 0.05 off here, because the rest of the drop is in the position itself,
// which player_crouch_start lowers by 0.9.
float player_eye_height(const PlayerRecord* p) {
    return (p->input_keys & INPUT_CROUCH) ? 1.05f : 1.1f;
}

float player_death_lift(const PlayerRecord* p) {
    return p->alive ? 0.0f : 1.0f;
}
