#include "weapon.h"

#include <algorithm>

#include "player.h"

// The tables from here on share one index, the weapon number, so a new weapon needs an entry in
// each, the two sound tables included. An index from a player record must pass weapon_valid or
// weapon_index first. Delays are in seconds; damage and spread count per pellet.
const float weapon_delay[WEAPON_COUNT] = {0.5f, 0.1f, 1.0f};
const int weapon_magazine[WEAPON_COUNT] = {10, 30, 6};
const int weapon_reserve_full[WEAPON_COUNT] = {50, 120, 48};
const int weapon_pellets[WEAPON_COUNT] = {1, 1, 8};
const int weapon_block_damage[WEAPON_COUNT] = {50, 34, 20};
const float weapon_spread[WEAPON_COUNT] = {0.006f, 0.012f, 0.024f};
const float weapon_kick[WEAPON_COUNT] = {0.3f, 0.125f, 0.75f};
const float weapon_recoil_vertical[WEAPON_COUNT] = {0.05f, 0.0125f, 0.1f};
const float weapon_recoil_horizontal[WEAPON_COUNT] = {0.0001f, 0.00005f, 0.0002f};

uint8_t local_ammo = 0;
uint8_t local_reserve = 0;
int weapon_reloading = 0;
// For the shotgun this is the start of the current shell, not of the whole reload.
float weapon_reload_start = 0.0f;
float weapon_last_shot = 0.0f;

bool weapon_valid(int weapon) {
    return weapon >= 0 && weapon < WEAPON_COUNT;
}

int weapon_local() {
    int w = player_table[local_player_id].weapon;
    return weapon_valid(w) ? w : WEAPON_RIFLE;
}

void weapon_reset() {
    int w = weapon_local();
    local_ammo = static_cast<uint8_t>(weapon_magazine[w]);
    local_reserve = static_cast<uint8_t>(weapon_reserve_full[w]);
    weapon_reloading = 0;
}

// The smallest of a full magazine, the reserve and the missing rounds. With 12 of 30 loaded, a
// reserve of 40 gives 18 and a reserve of 10 gives 10. The floor of 0 covers a magazine holding
// more than its table size, where the missing count is negative.
int weapon_reload_amount() {
    int w = weapon_local();
    int n = std::min({weapon_magazine[w], static_cast<int>(local_reserve), weapon_magazine[w] - local_ammo});
    return std::max(0, n);
}
