#include "gamestate.h"

GameState gamestate;
float local_damage_time = 0.0f;
float local_damage_source[3] = {0.0f, 0.0f, 0.0f};
float local_death_time = 0.0f;
uint8_t local_respawn_time = 0;
uint8_t respawn_beep_last = 255;
