#include "network_handlers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "camera.h"
#include "chat.h"
#include "gamestate.h"
#include "gl.h"
#include "grenade.h"
#include "kv6.h"
#include "lifecycle.h"
#include "local.h"
#include "log.h"
#include "map.h"
#include "map_physics.h"
#include "model.h"
#include "network.h"
#include "particle.h"
#include "player.h"
#include "protocol.h"
#include "sound.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"


static const int NETWORK_RED = 0x0000FF;
static const int NETWORK_WHITE = 0xFFFFFF;
static const int NETWORK_LINE_MAX = 255;

struct network_handler_row {
    int id;
    network_handler handler;
};

// Every identifier the client reads.
static const network_handler_row network_handler_table[] = {
    {PACKET_POSITION_DATA, read_PacketPositionData},
    {PACKET_ORIENTATION_DATA, read_PacketOrientationData},
    {PACKET_WORLD_UPDATE, read_PacketWorldUpdate},
    {PACKET_INPUT_DATA, read_PacketInputData},
    {PACKET_WEAPON_INPUT, read_PacketWeaponInput},
    {PACKET_SET_HP, read_PacketSetHP},
    {PACKET_GRENADE, read_PacketGrenade},
    {PACKET_SET_TOOL, read_PacketSetTool},
    {PACKET_SET_COLOR, read_PacketSetColor},
    {PACKET_EXISTING_PLAYER, read_PacketExistingPlayer},
    {PACKET_SHORT_PLAYER_DATA, read_PacketShortPlayerData},
    {PACKET_MOVE_OBJECT, read_PacketMoveObject},
    {PACKET_CREATE_PLAYER, read_PacketCreatePlayer},
    {PACKET_BLOCK_ACTION, read_PacketBlockAction},
    {PACKET_BLOCK_LINE, read_PacketBlockLine},
    {PACKET_STATE_DATA, read_PacketStateData},
    {PACKET_KILL_ACTION, read_PacketKillAction},
    {PACKET_CHAT_MESSAGE, read_PacketChatMessage},
    {PACKET_MAP_START, read_PacketMapStart},
    {PACKET_MAP_CHUNK, read_PacketMapChunk},
    {PACKET_PLAYER_LEFT, read_PacketPlayerLeft},
    {PACKET_TERRITORY_CAPTURE, read_PacketTerritoryCapture},
    {PACKET_PROGRESS_BAR, read_PacketProgressBar},
    {PACKET_INTEL_CAPTURE, read_PacketIntelCapture},
    {PACKET_INTEL_PICKUP, read_PacketIntelPickup},
    {PACKET_INTEL_DROP, read_PacketIntelDrop},
    {PACKET_RESTOCK, read_PacketRestock},
    {PACKET_FOG_COLOR, read_PacketFogColor},
    {PACKET_WEAPON_RELOAD, read_PacketWeaponReload},
    {PACKET_CHANGE_WEAPON, read_PacketChangeWeapon},
    {PACKET_ECHO_REQUEST, read_PacketEchoRequest},
    {PACKET_VERSION_REQUEST, read_PacketVersionRequest},
};

void network_handlers_install() {
    memset(network_handlers, 0, sizeof network_handlers);
    for (const network_handler_row& row : network_handler_table)
        network_handlers[row.id] = row.handler;
}

// ---------------------------------------------------------------- values from the wire

int network_vector_usable(const float v[3]) {
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(v[i]) || fabsf(v[i]) > NETWORK_FLOAT_LIMIT)
            return 0;
    return 1;
}

void network_clean_text(char* out, size_t size, const char* in) {
    if (!size)
        return;
    size_t n = 0;
    for (; in[n] && n + 1 < size; n++) {
        unsigned char c = static_cast<unsigned char>(in[n]);
        out[n] = (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    out[n] = 0;
}

// A wire position converted into dst; a non-finite or huge one is dropped and dst kept.
static int network_take_position(float dst[3], const float wire[3]) {
    if (!network_vector_usable(wire))
        return 0;
    protocol_position_to_client(wire, dst);
    return 1;
}

static int network_take_direction(float dst[3], const float wire[3]) {
    if (!network_vector_usable(wire))
        return 0;
    protocol_direction_to_client(wire, dst);
    return 1;
}

// Objective positions stay in wire coordinates.
static void network_take_wire(float dst[3], const float wire[3]) {
    if (network_vector_usable(wire))
        memcpy(dst, wire, 3 * sizeof(float));
}

// A weapon byte outside the table becomes the rifle, so that it never indexes past a table.
static uint8_t network_safe_weapon(uint8_t weapon, int player) {
    if (game_rules_gun_valid(weapon))
        return weapon;
    log_warn("Player %i has unknown weapon %i; using the rifle", player, weapon);
    return WEAPON_RIFLE;
}

static uint8_t network_safe_tool(uint8_t tool, int player) {
    if (tool <= TOOL_GRENADE)
        return tool;
    log_warn("Player %i holds unknown tool %i; using the gun", player, tool);
    return TOOL_GUN;
}

static int network_team_color(const gamestate_team* team) {
    return team->red | team->green << 8 | team->blue << 16;
}

// The team record of team 0 or 1; null for any other team.
static const gamestate_team* network_team(int team) {
    if (team == TEAM_1)
        return &gamestate.team_1;
    if (team == TEAM_2)
        return &gamestate.team_2;
    return nullptr;
}

static const char* network_team_name(int team) {
    const gamestate_team* t = network_team(team);
    return t ? t->name : "Spectator";
}

static const char* network_weapon_name(int weapon) {
    return game_rules_gun_valid(weapon) ? game_rules_guns[weapon].name : "Gun";
}

static void network_play_local(const sound_record* sound) {
    sound_create(nullptr, SOUND_LOCAL, sound, 0.0f, 0.0f, 0.0f);
}

static void network_red_line(const char* text) {
    chat_add(0, NETWORK_RED, text);
}

// ---------------------------------------------------------------- movement and input

void read_PacketPositionData(const uint8_t* data, int length) {
    PacketPositionData p;
    if (!protocol_read_PacketPositionData(data, length, &p))
        return;
    const float wire[3] = {p.x, p.y, p.z};
    network_take_position(player_table[local_player_id].pos, wire);
}

void read_PacketOrientationData(const uint8_t* data, int length) {
    PacketOrientationData p;
    if (!protocol_read_PacketOrientationData(data, length, &p))
        return;
    const float wire[3] = {p.x, p.y, p.z};
    network_take_direction(player_table[local_player_id].orientation, wire);
}

// Moves closer than 0.1 blocks are left to the local simulation, which would only jitter.
static void network_world_entry(const PacketWorldUpdateEntry& e) {
    PlayerRecord& player = player_table[e.player_id];
    if (!player.connected || !player.alive || e.player_id == local_player_id || player.team == TEAM_SPECTATOR)
        return;
    float pos[3];
    if (network_take_position(pos, e.position)) {
        float dx = pos[0] - player.pos[0], dy = pos[1] - player.pos[1], dz = pos[2] - player.pos[2];
        if (dx * dx + dy * dy + dz * dz > 0.01f)
            memcpy(player.pos, pos, sizeof pos);
    }
    network_take_direction(player.orientation, e.orientation);
}

void read_PacketWorldUpdate(const uint8_t* data, int length) {
    static PacketWorldUpdate p;  // 7 KiB: kept out of the stack of every frame
    if (!protocol_read_PacketWorldUpdate(data, length, &p))
        return;
    for (int i = 0; i < p.count; i++)
        network_world_entry(p.entries[i]);
}

void read_PacketInputData(const uint8_t* data, int length) {
    PacketInputData p;
    if (!protocol_read_PacketInputData(data, length, &p))
        return;
    PlayerRecord& player = player_table[p.player_id];
    if (p.player_id != local_player_id)
        player.input_keys = p.keys;
    player.jump_request = (p.keys & INPUT_JUMP) ? 1 : 0;
}

void read_PacketWeaponInput(const uint8_t* data, int length) {
    PacketWeaponInput p;
    if (!protocol_read_PacketWeaponInput(data, length, &p) || p.player_id == local_player_id)
        return;
    PlayerRecord& player = player_table[p.player_id];
    const uint8_t bits = BUTTON_PRIMARY | BUTTON_SECONDARY;
    player.input_buttons = (player.input_buttons & ~bits) | (p.buttons & bits);
    if (p.buttons & BUTTON_PRIMARY)
        player.grenade_pin_time = window_get_time();
}

void read_PacketSetTool(const uint8_t* data, int length) {
    PacketSetTool p;
    if (!protocol_read_PacketSetTool(data, length, &p))
        return;
    if (p.tool > TOOL_GRENADE) {
        log_warn("Ignoring unknown tool %i of player %i", p.tool, p.player_id);
        return;
    }
    player_table[p.player_id].held_tool = p.tool;
}

void read_PacketSetColor(const uint8_t* data, int length) {
    PacketSetColor p;
    if (!protocol_read_PacketSetColor(data, length, &p))
        return;
    uint8_t* color = player_table[p.player_id].block_color;
    color[0] = p.red;
    color[1] = p.green;
    color[2] = p.blue;
}

void read_PacketChangeWeapon(const uint8_t* data, int length) {
    PacketChangeWeapon p;
    if (!protocol_read_PacketChangeWeapon(data, length, &p))
        return;
    if (p.player_id == local_player_id) {
        log_warn("Unexpected ChangeWeaponPacket");
        return;
    }
    if (!game_rules_gun_valid(p.weapon)) {
        log_warn("Ignoring unknown weapon %i of player %i", p.weapon, p.player_id);
        return;
    }
    player_table[p.player_id].weapon = p.weapon;
}

void read_PacketShortPlayerData(const uint8_t*, int) {
    log_warn("Unexpected ShortPlayerDataPacket");
}

// ---------------------------------------------------------------- joining, spawning, leaving

// Shared by ExistingPlayer and CreatePlayer: the join line for a newcomer, then a fresh
// record in use with the packet's team, weapon and name.
static PlayerRecord& network_join(uint8_t id, int8_t wire_team, uint8_t weapon, const char* wire_name) {
    PlayerRecord& player = player_table[id];
    char name[sizeof player.name];
    network_clean_text(name, sizeof name, wire_name);
    uint8_t team = static_cast<uint8_t>(wire_team);
    if (!player.connected) {
        char line[NETWORK_LINE_MAX + 1];
        snprintf(line, sizeof line, "%s joined the %s team", name, network_team_name(team));
        network_red_line(line);
    }
    player_reset(&player);
    player.connected = 1;
    player.alive = 1;
    player.team = team;
    player.weapon = network_safe_weapon(weapon, id);
    player.ammo = game_rules_guns[player.weapon].magazine;
    memcpy(player.name, name, sizeof name);
    return player;
}

void read_PacketExistingPlayer(const uint8_t* data, int length) {
    PacketExistingPlayer p;
    if (!protocol_read_PacketExistingPlayer(data, length, &p))
        return;
    PlayerRecord& player = network_join(p.player_id, p.team, p.weapon, p.name);
    player.held_tool = network_safe_tool(p.held_tool, p.player_id);
    player.score = static_cast<int>(p.score);
    player.block_color[0] = p.red;
    player.block_color[1] = p.green;
    player.block_color[2] = p.blue;
}

// Health, blocks, grenades and ammunition full (a spawn, a new game, a restock).
static void network_refill_local() {
    local_health = GAME_RULES_FULL_HEALTH;
    local_blocks = GAME_RULES_FULL_BLOCKS;
    local_grenades = GAME_RULES_FULL_GRENADES;
    weapon_reset();
}

// The camera and inventory of the local player at its spawn.
static void network_local_spawn(const PlayerRecord& player) {
    if (player.team == TEAM_SPECTATOR) {
        camera_mode = CAMERA_FREE;
        memcpy(camera_pos, player.pos, sizeof camera_pos);
        camera_yaw = 4.71225f;
    } else {
        camera_mode = CAMERA_FIRST_PERSON;
        camera_yaw = player.team == TEAM_1 ? 1.57075f : 4.71225f;
    }
    camera_pitch = 1.57075f;
    network_joined = 1;
    local_last_tool = TOOL_GUN;
    network_refill_local();
}

void read_PacketCreatePlayer(const uint8_t* data, int length) {
    PacketCreatePlayer p;
    if (!protocol_read_PacketCreatePlayer(data, length, &p))
        return;
    PlayerRecord& player = network_join(p.player_id, p.team, p.weapon, p.name);
    player.held_tool = TOOL_GUN;
    network_take_position(player.pos, p.position);  // a bad position keeps the old one
    memcpy(player.draw_pos, player.pos, sizeof player.pos);
    float facing = player.team == TEAM_1 ? 1.0f : -1.0f;
    player.orientation[0] = player.smooth_orientation[0] = facing;
    player.orientation[1] = player.smooth_orientation[1] = 0.0f;
    player.orientation[2] = player.smooth_orientation[2] = 0.0f;
    player.block_color[0] = player.block_color[1] = player.block_color[2] = 111;
    if (p.player_id == local_player_id)
        network_local_spawn(player);
}

void read_PacketPlayerLeft(const uint8_t* data, int length) {
    PacketPlayerLeft p;
    if (!protocol_read_PacketPlayerLeft(data, length, &p))
        return;
    PlayerRecord& player = player_table[p.player_id];
    if (!player.connected)
        return;
    player.connected = 0;
    player.alive = 0;
    char line[NETWORK_LINE_MAX + 1];
    snprintf(line, sizeof line, "%s disconnected", player.name);
    network_red_line(line);
}

// ---------------------------------------------------------------- blocks

static uint32_t network_block_color(const PlayerRecord& player) {
    return protocol_color_pack(player.block_color[2], player.block_color[1], player.block_color[0]);
}

static void network_play_build(float x, float y, float z) {
    sound_create(nullptr, SOUND_WORLD, &sound_build, x, y, z);
}

// Cells a block action may name: inside the map, or one cell beside it (a cube reaches in).
static int network_cell_reasonable(const int32_t wire[3]) {
    return wire[0] >= -1 && wire[0] <= map_size_x && wire[1] >= -1 && wire[1] <= map_size_z && wire[2] >= -1 &&
           wire[2] <= map_size_y;
}

void read_PacketBlockAction(const uint8_t* data, int length) {
    PacketBlockAction p;
    if (!protocol_read_PacketBlockAction(data, length, &p))
        return;
    const int32_t wire[3] = {p.x, p.y, p.z};
    if (!network_cell_reasonable(wire))
        return;
    int cell[3];
    protocol_block_to_client(wire, cell);
    int x = cell[0], y = cell[1], z = cell[2];
    switch (p.action) {
    case PROTOCOL_BLOCK_BUILD:
        map_set(x, y, z, network_block_color(player_table[p.player_id]));
        network_play_build(x + 0.5f, y + 0.5f, z + 0.5f);
        break;
    case PROTOCOL_BLOCK_DESTROY:
    case PROTOCOL_BLOCK_DESTROY_COLUMN:
    case PROTOCOL_BLOCK_DESTROY_CUBE:
        // The bottom layers stay, blocks left hanging fall, destroyed and dug cells burst.
        map_apply_removal(p.action, x, y, z, particle_block_removed);
        break;
    default:
        break;
    }
}

void read_PacketBlockLine(const uint8_t* data, int length) {
    PacketBlockLine p;
    if (!protocol_read_PacketBlockLine(data, length, &p))
        return;
    if (!network_cell_reasonable(p.start) || !network_cell_reasonable(p.end))
        return;
    map_build_line(p.start, p.end, network_block_color(player_table[p.player_id]));
    network_play_build((p.start[0] + p.end[0]) / 2.0f + 0.5f, (126 - p.start[2] - p.end[2]) / 2.0f + 0.5f,
                       (p.start[1] + p.end[1]) / 2.0f + 0.5f);
}

// ---------------------------------------------------------------- combat

// Also the local player's own throw, with the payload it has just sent.
void read_PacketGrenade(const uint8_t* data, int length) {
    grenade_receive(data, length);
}

void read_PacketSetHP(const uint8_t* data, int length) {
    PacketSetHP p;
    if (!protocol_read_PacketSetHP(data, length, &p))
        return;
    local_health = p.health;
    if (p.damage_type == 1) {
        local_damage_time = window_get_time();
        network_play_local(&sound_hitplayer);
    }
    network_take_position(local_damage_source, p.source);
}

// The kill feed line of a kill type 0..6; empty for others.
static void network_kill_text(char* out, size_t size, int type, const PlayerRecord& killer,
                              const PlayerRecord& victim) {
    switch (type) {
    case 0:
        snprintf(out, size, "%s killed %s (%s)", killer.name, victim.name, network_weapon_name(killer.weapon));
        break;
    case 1:
        snprintf(out, size, "%s killed %s (Headshot)", killer.name, victim.name);
        break;
    case 2:
        snprintf(out, size, "%s killed %s (Spade)", killer.name, victim.name);
        break;
    case 3:
        snprintf(out, size, "%s killed %s (Grenade)", killer.name, victim.name);
        break;
    case 4:
        snprintf(out, size, "%s fell to far", victim.name);
        break;
    case 5:
        snprintf(out, size, "%s changed teams", victim.name);
        break;
    case 6:
        snprintf(out, size, "%s changed weapons", victim.name);
        break;
    default:
        out[0] = 0;
        break;
    }
}

static const int NETWORK_KILL_TYPE_MAX = 6;

void read_PacketKillAction(const uint8_t* data, int length) {
    PacketKillAction p;
    if (!protocol_read_PacketKillAction(data, length, &p) || p.kill_type > NETWORK_KILL_TYPE_MAX)
        return;
    PlayerRecord& victim = player_table[p.victim_id];
    PlayerRecord& killer = player_table[p.killer_id];
    if (p.victim_id == local_player_id) {
        camera_mode = CAMERA_FOLLOW;
        camera_follow_distance = 0.0f;
        camera_follow_id = p.victim_id;
        local_death_time = window_get_time();
        local_respawn_time = p.respawn_time;
        respawn_beep_last = 255;
        network_play_local(&sound_death);
        if (p.killer_id != p.victim_id) {
            local_damage_time = local_death_time;
            memcpy(local_damage_source, killer.pos, sizeof local_damage_source);
        }
    }
    victim.alive = 0;
    victim.input_keys = 0;
    victim.input_buttons = 0;
    if (p.killer_id != p.victim_id)
        killer.score++;

    char line[NETWORK_LINE_MAX + 1];
    network_kill_text(line, sizeof line, p.kill_type, killer, victim);
    if (p.killer_id == local_player_id || p.victim_id == local_player_id) {
        chat_add(1, NETWORK_RED, line);
    } else if (const gamestate_team* team = network_team(killer.team)) {
        chat_add(1, network_team_color(team), line);
    }
}

static const sound_record* network_reload_sound(int weapon) {
    if (weapon == WEAPON_SMG)
        return &sound_smgreload;
    if (weapon == WEAPON_SHOTGUN)
        return &sound_shotgunreload;
    return &sound_semireload;
}

void read_PacketWeaponReload(const uint8_t* data, int length) {
    PacketWeaponReload p;
    if (!protocol_read_PacketWeaponReload(data, length, &p))
        return;
    if (p.player_id == local_player_id) {
        local_ammo = p.ammo;
        local_reserve = p.reserve;
        return;
    }
    PlayerRecord& player = player_table[p.player_id];
    sound_channel* channel =
        sound_create(nullptr, SOUND_WORLD, network_reload_sound(player.weapon), player.pos[0], player.pos[1],
                     player.pos[2]);
    channel->player = p.player_id;
    player.ammo = p.ammo;
}

void read_PacketRestock(const uint8_t*, int) {
    network_refill_local();
    network_play_local(&sound_switch);
}

// ---------------------------------------------------------------- chat

// "name (team): " for a connected sender, ": " otherwise.
static void network_chat_prefix(char* out, size_t size, int sender) {
    const PlayerRecord& player = player_table[sender];
    out[0] = 0;
    if (!player.connected) {
        snprintf(out, size, ": ");
        return;
    }
    char who[64] = "";
    if (network_team(player.team) || player.team == TEAM_SPECTATOR)
        snprintf(who, sizeof who, "%s (%s)", player.name, network_team_name(player.team));
    snprintf(out, size, "%s: ", who);
}

// Team chat shows in the sender's team colour (the local player's when the sender is unknown).
static int network_chat_color(int type, int sender) {
    if (type == PROTOCOL_CHAT_SYSTEM)
        return NETWORK_RED;
    if (type != PROTOCOL_CHAT_TEAM)
        return NETWORK_WHITE;
    const PlayerRecord& player = player_table[sender];
    int team = player.connected ? player.team : player_table[local_player_id].team;
    const gamestate_team* t = network_team(team);
    return t ? network_team_color(t) : 0;
}

void read_PacketChatMessage(const uint8_t* data, int length) {
    PacketChatMessage p;
    if (!protocol_read_PacketChatMessage(data, length, &p))
        return;
    char line[NETWORK_LINE_MAX + 1] = "";
    if (p.chat_type != PROTOCOL_CHAT_SYSTEM)
        network_chat_prefix(line, sizeof line, p.player_id);
    size_t used = strlen(line);
    network_clean_text(line + used, sizeof line - used, p.text);
    chat_add(0, network_chat_color(p.chat_type, p.player_id), line);
}

// ---------------------------------------------------------------- game state and map

// The fog image follows fog_color; the texture keeps its pixels, so they are refilled in place.
static void network_refill_fog() {
    if (!texture_fog.pixels) {
        texture_fog.pixels = static_cast<uint8_t*>(malloc(512 * 512 * 4));
        if (!texture_fog.pixels) {
            log_fatal("Critical error: memory allocation failed (%s:%d)", "read_PacketFogColor", __LINE__);
            exit(1);
        }
        texture_fog.owns_pixels = 1;
    }
    fog_texture_fill(reinterpret_cast<uint32_t*>(texture_fog.pixels));
    texture_create(&texture_fog, 512, 512, texture_fog.pixels);
}

static void network_set_fog(uint8_t red, uint8_t green, uint8_t blue) {
    fog_color[0] = red / 255.0f;
    fog_color[1] = green / 255.0f;
    fog_color[2] = blue / 255.0f;
    network_refill_fog();
}

static void network_copy_team(gamestate_team* team, const char* name, uint8_t blue, uint8_t green, uint8_t red) {
    network_clean_text(team->name, sizeof team->name, name);
    team->red = red;
    team->green = green;
    team->blue = blue;
}

// While carried the location holds the carrier's id, else the position on the ground.
static void network_copy_intel(uint8_t out[12], const PacketIntelLocation& in, int carried) {
    if (carried) {
        memset(out, 0, 12);
        out[0] = in.holder;
    } else if (network_vector_usable(in.position)) {
        memcpy(out, in.position, 12);
    }
}

static void network_copy_ctf(const PacketStateCTF& in) {
    gamestate_ctf& ctf = gamestate.ctf;
    ctf.team_1_score = in.team_1_score;
    ctf.team_2_score = in.team_2_score;
    ctf.capture_limit = in.capture_limit;
    ctf.intels = in.intels;
    network_copy_intel(ctf.team_1_intel_location, in.team_1_intel, in.intels & 1);
    network_copy_intel(ctf.team_2_intel_location, in.team_2_intel, in.intels & 2);
    network_take_wire(ctf.team_1_base, in.team_1_base);
    network_take_wire(ctf.team_2_base, in.team_2_base);
}

static void network_copy_tc(const PacketStateTC& in) {
    int count = in.territory_count;
    gamestate.tc.territory_count = static_cast<uint8_t>(count > PROTOCOL_MAX_TERRITORIES ? PROTOCOL_MAX_TERRITORIES : count);
    for (int i = 0; i < PROTOCOL_MAX_TERRITORIES; i++) {
        const PacketTerritory& t = in.territory[i];
        gamestate_territory& mine = gamestate.tc.territory[i];
        const float wire[3] = {t.x, t.y, t.z};
        if (network_vector_usable(wire)) {
            mine.x = t.x;
            mine.y = t.y;
            mine.z = t.z;
        }
        mine.team = t.team;
    }
}

void read_PacketStateData(const uint8_t* data, int length) {
    PacketStateData p;
    if (!protocol_read_PacketStateData(data, length, &p))
        return;
    network_copy_team(&gamestate.team_1, p.team_1_name, p.team_1_blue, p.team_1_green, p.team_1_red);
    network_copy_team(&gamestate.team_2, p.team_2_name, p.team_2_blue, p.team_2_green, p.team_2_red);
    gamestate.gamemode = p.gamemode;
    if (p.gamemode == GAMEMODE_CTF)
        network_copy_ctf(p.ctf);
    else if (p.gamemode == GAMEMODE_TC)
        network_copy_tc(p.tc);
    else
        log_error("Unknown gamemode!");

    network_play_local(&sound_intro);
    network_set_fog(p.fog_red, p.fog_green, p.fog_blue);

    local_player_id = p.player_id;
    network_refill_local();

    hud_flash_duration = 0.0f;
    camera_mode = CAMERA_OVERVIEW;
    hud_menu = MENU_TEAM;
    network_map_loading = 0;
    PlayerRecord& local = player_table[local_player_id];
    local.block_color[0] = local.block_color[1] = local.block_color[2] = 111;

    network_map_finish();

    // The team-coloured models take the new colours on their next draw.
    const gamestate_team* teams[2] = {&gamestate.team_1, &gamestate.team_2};
    for (int t = 0; t < 2; t++) {
        kv6_team_colors[t][0] = teams[t]->red;
        kv6_team_colors[t][1] = teams[t]->green;
        kv6_team_colors[t][2] = teams[t]->blue;
    }
    kv6_rebuild_team_models();
}

void read_PacketMapStart(const uint8_t* data, int length) {
    PacketMapStart p;
    if (!protocol_read_PacketMapStart(data, length, &p))
        return;
    // The CRC's bytes in the order they arrived name the cache file.
    const uint8_t crc[4] = {static_cast<uint8_t>(p.crc), static_cast<uint8_t>(p.crc >> 8),
                            static_cast<uint8_t>(p.crc >> 16), static_cast<uint8_t>(p.crc >> 24)};
    char name[PROTOCOL_TEXT_SIZE];
    network_clean_text(name, sizeof name, p.name);
    network_map_start(p.map_size, p.has_crc ? crc : nullptr, name);
    // Nothing of the last round lives on: every module clears its own state.
    lifecycle_map_start();
}

void read_PacketMapChunk(const uint8_t* data, int length) {
    network_map_chunk(data, length);
}

void read_PacketFogColor(const uint8_t* data, int length) {
    PacketFogColor p;
    if (!protocol_read_PacketFogColor(data, length, &p))
        return;
    network_set_fog(p.red, p.green, p.blue);
}

// ---------------------------------------------------------------- capture the flag

void read_PacketMoveObject(const uint8_t* data, int length) {
    PacketMoveObject p;
    if (!protocol_read_PacketMoveObject(data, length, &p) || !network_vector_usable(p.position))
        return;
    if (gamestate.gamemode == GAMEMODE_TC) {
        if (p.object_id < gamestate.tc.territory_count) {
            gamestate_territory& t = gamestate.tc.territory[p.object_id];
            t.x = p.position[0];
            t.y = p.position[1];
            t.z = p.position[2];
            t.team = p.team;
        }
        return;
    }
    if (gamestate.gamemode != GAMEMODE_CTF)
        return;
    gamestate_ctf& ctf = gamestate.ctf;
    switch (p.object_id) {
    case 0:
        ctf.intels &= ~1;
        memcpy(ctf.team_1_intel_location, p.position, 12);
        break;
    case 1:
        ctf.intels &= ~2;
        memcpy(ctf.team_2_intel_location, p.position, 12);
        break;
    case 2:
        memcpy(ctf.team_1_base, p.position, 12);
        break;
    case 3:
        memcpy(ctf.team_2_base, p.position, 12);
        break;
    default:
        break;
    }
}

// The enemy intel of a player's team: its carried bit, location and owning team; null for
// a player in neither team.
struct network_enemy_intel {
    uint8_t bit;
    uint8_t* location;
    const gamestate_team* owner;
};

static int network_enemy_intel_of(int team, network_enemy_intel* out) {
    gamestate_ctf& ctf = gamestate.ctf;
    if (team == TEAM_1)
        *out = {2, ctf.team_2_intel_location, &gamestate.team_2};
    else if (team == TEAM_2)
        *out = {1, ctf.team_1_intel_location, &gamestate.team_1};
    else
        return 0;
    return 1;
}

void read_PacketIntelPickup(const uint8_t* data, int length) {
    PacketIntelPickup p;
    if (!protocol_read_PacketIntelPickup(data, length, &p) || gamestate.gamemode != GAMEMODE_CTF)
        return;
    const PlayerRecord& player = player_table[p.player_id];
    network_enemy_intel intel;
    if (network_enemy_intel_of(player.team, &intel)) {
        gamestate.ctf.intels |= intel.bit;
        memset(intel.location, 0, 12);
        intel.location[0] = p.player_id;
        char line[NETWORK_LINE_MAX + 1];
        snprintf(line, sizeof line, "%s has the %s Intel", player.name, intel.owner->name);
        network_red_line(line);
    }
    network_play_local(&sound_pickup);
}

void read_PacketIntelDrop(const uint8_t* data, int length) {
    PacketIntelDrop p;
    if (!protocol_read_PacketIntelDrop(data, length, &p) || gamestate.gamemode != GAMEMODE_CTF ||
        !network_vector_usable(p.position))
        return;
    const PlayerRecord& player = player_table[p.player_id];
    network_enemy_intel intel;
    if (!network_enemy_intel_of(player.team, &intel))
        return;
    gamestate.ctf.intels &= ~intel.bit;
    memcpy(intel.location, p.position, 12);
    char line[NETWORK_LINE_MAX + 1];
    snprintf(line, sizeof line, "%s has dropped the %s Intel", player.name, intel.owner->name);
    network_red_line(line);
}

static void network_win_message(int team) {
    char line[NETWORK_LINE_MAX + 1];
    snprintf(line, sizeof line, "%s Team Wins!", network_team_name(team));
    hud_flash_message(line, 5.0f);
}

void read_PacketIntelCapture(const uint8_t* data, int length) {
    PacketIntelCapture p;
    if (!protocol_read_PacketIntelCapture(data, length, &p) || gamestate.gamemode != GAMEMODE_CTF)
        return;
    PlayerRecord& player = player_table[p.player_id];
    network_play_local(p.winning ? &sound_horn : &sound_pickup);
    player.score += 10;
    network_enemy_intel intel;
    if (!network_enemy_intel_of(player.team, &intel))
        return;
    if (player.team == TEAM_1)
        gamestate.ctf.team_1_score++;
    else
        gamestate.ctf.team_2_score++;
    char line[NETWORK_LINE_MAX + 1];
    snprintf(line, sizeof line, "%s has captured the %s Intel", player.name, intel.owner->name);
    network_red_line(line);
    if (p.winning)
        network_win_message(player.team);
}

// ---------------------------------------------------------------- territorial control

// The map square of a wire position: a letter per 64 blocks of X, a digit per 64 of Y.
void network_grid_square(float x, float y, char out[3]) {
    int column = static_cast<int>(x / 64.0f), row = static_cast<int>(y / 64.0f);
    column = column < 0 ? 0 : column > 7 ? 7 : column;
    row = row < 0 ? 0 : row > 7 ? 7 : row;
    out[0] = static_cast<char>('A' + column);
    out[1] = static_cast<char>('1' + row);
    out[2] = 0;
}

void read_PacketTerritoryCapture(const uint8_t* data, int length) {
    PacketTerritoryCapture p;
    if (!protocol_read_PacketTerritoryCapture(data, length, &p) || gamestate.gamemode != GAMEMODE_TC ||
        p.territory >= gamestate.tc.territory_count)
        return;
    gamestate_territory& t = gamestate.tc.territory[p.territory];
    t.team = p.team;
    network_play_local(p.winning ? &sound_horn : &sound_pickup);
    int team = p.team == TEAM_2 ? TEAM_2 : TEAM_1;
    char square[3];
    network_grid_square(t.x, t.y, square);
    char line[NETWORK_LINE_MAX + 1];
    snprintf(line, sizeof line, "%s have captured %s", network_team_name(team), square);
    network_red_line(line);
    if (p.winning)
        network_win_message(team);
}

void read_PacketProgressBar(const uint8_t* data, int length) {
    PacketProgressBar p;
    if (!protocol_read_PacketProgressBar(data, length, &p) || gamestate.gamemode != GAMEMODE_TC ||
        p.territory >= gamestate.tc.territory_count)
        return;
    gamestate_progressbar& bar = gamestate.progressbar;
    if (std::isfinite(p.progress))
        bar.progress = p.progress < 0.0f ? 0.0f : p.progress > 1.0f ? 1.0f : p.progress;
    bar.territory = p.territory;
    bar.team = p.team;
    bar.rate = p.rate;
    bar.update_time = window_get_time();
}

// ---------------------------------------------------------------- protocol requests

void read_PacketEchoRequest(const uint8_t* data, int length) {
    if (network_connected)
        network_send(PACKET_ECHO_REPLY, data, length);
}

void read_PacketVersionRequest(const uint8_t*, int) {
    if (!network_connected)
        return;
    uint8_t payload[64];
    ProtocolWriter w = protocol_writer(payload, sizeof payload);
    PacketVersionInfo info = protocol_client_version();
    protocol_write_PacketVersionInfo(&w, &info);
    network_send(PACKET_VERSION_INFO, payload, static_cast<int>(w.length));
}
