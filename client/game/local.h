// The local player: which record it is, its inventory, its buttons and menu as the in-game
// screen sets them, its keys turned into input bits each frame with the automatic tool
// changes and the crouch start, and what the client sends the server about it.
// Main thread only.
#pragma once

#include <cstdint>

extern uint8_t local_player_id;  // selects the local player's record in player_table

// The local player's inventory.
extern int local_health;     // 100 at spawn
extern int local_blocks;     // 0..50, 50 at spawn
extern int local_grenades;   // 3 at spawn
extern int local_last_tool;  // TOOL_* the last-tool key returns to
extern uint8_t local_ammo;     // the gun's magazine
extern uint8_t local_reserve;  // and its reserve
// The local player's eye height, recomputed every 3D frame (the own view is drawn there).
extern float camera_eye_height;

// The mouse buttons as the in-game screen saw them last.
extern uint8_t mouse_left_held, mouse_right_held, mouse_middle_held;

// The menu the local player is choosing in: MENU_NONE, the team menu (opened by the game state
// on joining) or the weapon menu, and the team chosen while joining.
enum {
    MENU_NONE = 0,
    MENU_TEAM = 1,
    MENU_WEAPON = 2,
};
extern int hud_menu;
extern uint8_t hud_join_team;

// The local player's keys, mouse buttons and automatic tool changes (first-person camera):
// the record becomes connected and alive; while chat is typed every input is off.
void local_input();
// Crouch start of the frame: with the crouch key newly held on the ground (chat closed), the
// local player and camera_eye_height drop by 0.9.
void local_crouch_start();

// What the server hears of the local player once it has joined a team: its input keys and
// buttons and held tool when they change (a new connection hears them afresh), its position
// once a second and its orientation every 50 ms.
void local_send_state();
// Sends WeaponInput when the local player's buttons differ from the last ones sent.
void local_send_buttons();
// Sends OrientationData with the local player's orientation.
void local_send_orientation();
// Sends the local player's block colour (SetColor).
void network_update_color();
