#include "local.h"

#include "chat.h"
#include "config.h"
#include "network.h"
#include "player.h"
#include "protocol.h"
#include "window.h"

uint8_t local_player_id = 0;

int local_health = GAME_RULES_FULL_HEALTH;
int local_blocks = GAME_RULES_FULL_BLOCKS;
int local_grenades = GAME_RULES_FULL_GRENADES;
int local_last_tool = TOOL_GUN;
uint8_t local_ammo = 0;
uint8_t local_reserve = 0;
float camera_eye_height = 0.0f;

uint8_t mouse_left_held = 0, mouse_right_held = 0, mouse_middle_held = 0;
int hud_menu = MENU_NONE;
uint8_t hud_join_team = 0;

// Sprinting lowers the gun; it rises again within this long of the key's release.
static const float LOCAL_LOWER_RAISE = 0.4f;

// ---------------------------------------------------------------- input

static int local_gun_empty() {
    return local_ammo + local_reserve == 0;
}

// Empty tools give way: grenades to the gun, an empty gun to blocks, no blocks to the spade.
static void local_auto_tool(PlayerRecord* p, float now) {
    bool switched = false;
    if (p->held_tool == TOOL_GRENADE && local_grenades == 0) {
        p->held_tool = TOOL_GUN;
        local_last_tool = TOOL_GRENADE;
        switched = true;
    }
    if (p->held_tool == TOOL_GUN && local_gun_empty()) {
        p->held_tool = TOOL_BLOCK;
        local_last_tool = TOOL_GUN;
        switched = true;
    }
    if (p->held_tool == TOOL_BLOCK && local_blocks == 0) {
        p->held_tool = TOOL_SPADE;
        local_last_tool = TOOL_BLOCK;
        switched = true;
    }
    if (switched) {
        p->lower_time = now;
        p->raise_time = now;
        p->raising = 1;
    }
}

static uint8_t local_key_bit(int action, uint8_t bit) {
    return window_key_down(action) ? bit : 0;
}

void local_input() {
    PlayerRecord* p = &player_table[local_player_id];
    float now = window_get_time();
    p->connected = 1;
    p->alive = 1;
    local_auto_tool(p, now);
    if (chat_input_mode != 0) {
        p->input_keys = 0;
        p->input_buttons = 0;
        return;
    }
    uint8_t keys = p->input_keys & INPUT_CROUCH;
    bool crouch_key = window_key_down(ACTION_CROUCH);
    if (keys && !crouch_key && player_try_uncrouch(p))
        keys = 0;
    if (crouch_key)
        keys = INPUT_CROUCH;
    keys |= local_key_bit(ACTION_MOVE_FORWARD, INPUT_FORWARD) | local_key_bit(ACTION_MOVE_BACKWARD, INPUT_BACKWARD) |
            local_key_bit(ACTION_MOVE_LEFT, INPUT_LEFT) | local_key_bit(ACTION_MOVE_RIGHT, INPUT_RIGHT) |
            local_key_bit(ACTION_SPRINT, INPUT_SPRINT) | local_key_bit(ACTION_JUMP, INPUT_JUMP) |
            local_key_bit(ACTION_SNEAK, INPUT_SNEAK);
    p->input_keys = keys;
    if (window_key_down(ACTION_JUMP) && !p->airborne)
        p->jump_request = 1;

    if (window_key_down(ACTION_SPRINT)) {
        p->lower_time = now;
    } else if (now - p->lower_time < LOCAL_LOWER_RAISE && !p->raising) {
        p->raise_time = now;
        p->raising = 1;
    }

    uint8_t buttons = mouse_left_held ? BUTTON_PRIMARY : 0;
    if (p->held_tool == TOOL_GUN)
        buttons |= p->input_buttons & BUTTON_SECONDARY;  // the screen toggles aiming itself
    else if (mouse_right_held)
        buttons |= BUTTON_SECONDARY;
    p->input_buttons = buttons;
}

void local_crouch_start() {
    PlayerRecord* p = &player_table[local_player_id];
    if (chat_input_mode != 0 || (p->input_keys & INPUT_CROUCH) || !window_key_down(ACTION_CROUCH) || p->airborne)
        return;
    p->pos[1] -= 0.9f;
    p->draw_pos[1] -= 0.9f;
    camera_eye_height -= 0.9f;
}

// ---------------------------------------------------------------- what the server hears

// What was last sent of the local player's state, so that only changes go out.
static uint8_t local_sent_keys = 0;
static uint8_t local_sent_buttons = 0;
static uint8_t local_sent_tool = 255;
static float local_sent_position_time = 0.0f;
static float local_sent_orientation_time = 0.0f;
static int local_sent_connection = -1;

// Position and orientation packets hold one vector of three floats in wire coordinates.
static void local_send_vector(int id, const float client[3], void (*to_wire)(const float*, float*)) {
    float wire[3];
    to_wire(client, wire);
    uint8_t payload[12];
    ProtocolWriter w = protocol_writer(payload, sizeof payload);
    protocol_put_f32x3(&w, wire);
    network_send(id, payload, static_cast<int>(w.length));
}

void local_send_buttons() {
    const PlayerRecord& p = player_table[local_player_id];
    uint8_t buttons = p.input_buttons & (BUTTON_PRIMARY | BUTTON_SECONDARY);
    if (buttons == local_sent_buttons)
        return;
    local_sent_buttons = buttons;
    network_send_record(PACKET_WEAPON_INPUT, protocol_write_PacketWeaponInput,
                        PacketWeaponInput{local_player_id, buttons});
}

void local_send_orientation() {
    local_send_vector(PACKET_ORIENTATION_DATA, player_table[local_player_id].orientation, protocol_direction_to_wire);
}

static void local_forget_sent() {
    local_sent_keys = 0;
    local_sent_buttons = 0;
    local_sent_tool = 255;
    local_sent_position_time = 0.0f;
    local_sent_orientation_time = 0.0f;
}

void local_send_state() {
    const PlayerRecord& p = player_table[local_player_id];
    if (!network_connected || !network_joined || p.team == TEAM_SPECTATOR)
        return;
    if (local_sent_connection != network_connection_serial) {
        local_sent_connection = network_connection_serial;
        local_forget_sent();
    }
    uint8_t id = local_player_id;
    float now = window_get_time();
    if (p.input_keys != local_sent_keys) {
        local_sent_keys = p.input_keys;
        network_send_record(PACKET_INPUT_DATA, protocol_write_PacketInputData, PacketInputData{id, p.input_keys});
    }
    local_send_buttons();
    if (p.held_tool != local_sent_tool) {
        local_sent_tool = p.held_tool;
        network_send_record(PACKET_SET_TOOL, protocol_write_PacketSetTool, PacketSetTool{id, p.held_tool});
    }
    if (now - local_sent_position_time > 1.0f) {
        local_sent_position_time = now;
        local_send_vector(PACKET_POSITION_DATA, p.pos, protocol_position_to_wire);
    }
    if (now - local_sent_orientation_time > 0.05f) {
        local_sent_orientation_time = now;
        local_send_orientation();
    }
}

void network_update_color() {
    const uint8_t* c = player_table[local_player_id].block_color;
    network_send_record(PACKET_SET_COLOR, protocol_write_PacketSetColor,
                        PacketSetColor{local_player_id, c[2], c[1], c[0]});
}
