#include "game_rules.h"

#include <algorithm>

// The columns are GunRules' fields in order: name, delay, magazine, reserve, pellets, spread,
// block damage, damage to torso, head, arms and legs, reload time, reload by shell.
const GunRules game_rules_guns[WEAPON_COUNT] = {
    {"Rifle",   0.5f, 10, 50,  1, 0.006f, 50, {50, 100, 35, 35}, 2.5f, 0},
    {"SMG",     0.1f, 30, 120, 1, 0.012f, 34, {25, 60, 15, 15},  2.5f, 0},
    {"Shotgun", 1.0f, 6,  48,  8, 0.024f, 20, {15, 30, 10, 10},  0.5f, 1},
};

bool game_rules_gun_valid(int weapon) {
    return weapon >= 0 && weapon < WEAPON_COUNT;
}

const GunRules& game_rules_gun(int weapon) {
    return game_rules_guns[game_rules_gun_valid(weapon) ? weapon : WEAPON_RIFLE];
}

int game_rules_reload_amount(int weapon, int ammo, int reserve) {
    int magazine = game_rules_gun(weapon).magazine;
    return std::max(0, std::min({magazine, reserve, magazine - ammo}));
}
