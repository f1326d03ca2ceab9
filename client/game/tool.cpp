#include "tool.h"

#include "camera.h"
#include "game_rules.h"
#include "grenade.h"
#include "local.h"
#include "network.h"
#include "player.h"
#include "protocol.h"
#include "weapon.h"
#include "window.h"

static const float TOOL_RAISING_TIME = 0.5f;  // the gun-raise animation

bool tool_in_reach(const CameraCell* cell) {
    if (!cell || cell->y <= 1)
        return false;
    float dx = cell->x - camera_pos[0], dy = cell->y - camera_pos[1], dz = cell->z - camera_pos[2];
    return dx * dx + dy * dy + dz * dz < GAME_RULES_BUILD_REACH * GAME_RULES_BUILD_REACH;
}

int tool_switching(float now) {
    return now - player_table[local_player_id].lower_time < TOOL_SWITCH_GUARD;
}

// Builds at the target cell; the map itself changes when the server's BlockAction comes back.
static void tool_place_block(PlayerRecord* p, const CameraCell* target, float now) {
    if (!(p->input_buttons & BUTTON_PRIMARY) || p->held_tool != TOOL_BLOCK)
        return;
    if (now - p->item_use_time < GAME_RULES_BUILD_DELAY || local_blocks == 0 || !tool_in_reach(target))
        return;
    // Never into the two cells the camera (the player's head and body) occupies.
    int cx = static_cast<int>(camera_pos[0]), cy = static_cast<int>(camera_pos[1]), cz = static_cast<int>(camera_pos[2]);
    if (target->x == cx && target->z == cz && (target->y == cy || target->y == cy - 1))
        return;
    p->item_use_time = now;
    local_blocks = local_blocks > 0 ? local_blocks - 1 : 0;
    const int cell[3] = {target->x, target->y, target->z};
    int32_t wire[3];
    protocol_block_to_wire(cell, wire);
    network_send_record(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction,
                        PacketBlockAction{local_player_id, PROTOCOL_BLOCK_BUILD, wire[0], wire[1], wire[2]});
}

void tool_tick(float) {
    PlayerRecord* local = &player_table[local_player_id];
    float now = window_get_time();
    if (local->raising && now - local->raise_time >= TOOL_RAISING_TIME)
        local->raising = 0;
    if (camera_mode == CAMERA_FIRST_PERSON) {
        weapon_update();
        tool_place_block(local, camera_block_in_view(VOXEL_WALK_PLACE), now);
        grenade_check_held(now);
    }
    if (tool_switching(now)) {
        local->item_use_time = now;
        if (local->input_buttons & BUTTON_PRIMARY)
            local->grenade_pin_time = now;
        local->input_buttons &= ~BUTTON_SECONDARY;
    }
}
