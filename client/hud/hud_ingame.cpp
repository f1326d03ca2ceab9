// The in-game screen: its record and what it does with keys, the mouse and the wheel.
#include "hud_ingame.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera.h"
#include "chat.h"
#include "config.h"
#include "gamestate.h"
#include "gl.h"
#include "grenade.h"
#include "hud.h"
#include "hud_ingame_draw.h"
#include "local.h"
#include "log.h"
#include "map.h"
#include "map_damage.h"
#include "network.h"
#include "player.h"
#include "protocol.h"
#include "sound.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"

int hud_exit_prompt = 0;
double hud_mouse_last_x = 0.0, hud_mouse_last_y = 0.0;
uint8_t hud_drag_active = 0;
int hud_drag_start[3] = {0, 0, 0};

// The first cursor event after the cursor is captured can lie hundreds of pixels from the
// last one seen: it only sets the reference, so the view does not jump.
static int hud_mouse_reference_stale = 1;

// A spectator who picks a team picks its weapon next, as on a first join: the team change goes
// out with that choice, so the spawn comes with the chosen gun. -1 while no team waits.
static int hud_team_after_weapon = -1;

static PlayerRecord& hud_local() {
    return player_table[local_player_id];
}

static void hud_capture_cursor() {
    window_set_mouse_mode(CURSOR_CAPTURED);
    hud_mouse_reference_stale = 1;
}

// ---------------------------------------------------------------- completion

static const char* const hud_commands[] = {"/help",  "/medkit", "/squad", "/votekick", "/login", "/airstrike",
                                           "/streak", "/ratio", "/intel", "/time",     "/admin", "/ping"};

int hud_complete_score(const char* word, const char* candidate) {
    int score = 0;
    for (size_t k = 0; candidate[k] && word[k]; k++) {
        char w = word[k], c = candidate[k];
        if (w == c)
            score += 2;
        else if (tolower(static_cast<unsigned char>(w)) == tolower(static_cast<unsigned char>(c)) || w == '*')
            score += 1;
        else
            return 0;
    }
    return score;
}

const char* hud_complete_word(const char* word) {
    // The best candidate so far wins ties: players first, then teams, then commands.
    static char numbered[8];
    static char best_text[32];
    int best = 0;
    best_text[0] = 0;
    auto consider = [&](const char* candidate) {
        int score = hud_complete_score(word, candidate);
        if (score > best && candidate[0]) {
            best = score;
            size_t n = strnlen(candidate, sizeof best_text - 1);
            memcpy(best_text, candidate, n);
            best_text[n] = 0;
        }
    };
    for (int id = 0; id < PLAYERS_MAX; id++) {
        if (!player_table[id].connected)
            continue;
        consider(player_table[id].name);
        snprintf(numbered, sizeof numbered, "#%i", id);
        consider(numbered);
    }
    consider(gamestate.team_1.name);
    consider(gamestate.team_2.name);
    for (const char* command : hud_commands)
        consider(command);
    return best > 0 ? best_text : nullptr;
}

// ---------------------------------------------------------------- chat typing

// TAB: the word after the last space becomes its completion when the line has room.
static void hud_chat_complete() {
    if (!chat_input[0])
        return;
    char* space = strrchr(chat_input, ' ');
    char* word = space ? space + 1 : chat_input;
    const char* completion = hud_complete_word(word);
    if (!completion || strlen(completion) + strlen(chat_input) >= CHAT_INPUT_MAX)
        return;
    strcpy(word, completion);
}

static void hud_chat_paste() {
    const char* text = window_clipboard_text();
    if (!text)
        return;
    size_t length = strlen(chat_input);
    while (*text && length < CHAT_INPUT_MAX)
        chat_input[length++] = *text++;
    chat_input[length] = 0;
}

static void hud_chat_send() {
    if (!chat_input[0])
        return;
    PacketChatMessage p = {};
    p.player_id = local_player_id;
    p.chat_type = chat_input_mode == 1 ? PROTOCOL_CHAT_ALL : PROTOCOL_CHAT_TEAM;
    snprintf(p.text, sizeof p.text, "%s", chat_input);
    network_send_record(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, p);
}

// Keys while a chat line is typed: they act on release and repeat, a press is ignored (its
// character has already gone through the text input).
static void hud_chat_key(int key_id, int action, int mods) {
    if (action == WINDOW_RELEASE && key_id == ACTION_VIEW_SCORE)
        hud_chat_complete();
    if (action == WINDOW_PRESS)
        return;
    switch (key_id) {
    case ACTION_PASTE:
        if (mods)
            hud_chat_paste();
        break;
    case ACTION_ENTER:
        hud_chat_send();
        chat_input_mode = 0;
        break;
    case ACTION_QUIT_GAME:
        chat_input_mode = 0;
        break;
    case ACTION_BACKSPACE: {
        size_t length = strlen(chat_input);
        if (length)
            chat_input[length - 1] = 0;
        break;
    }
    default:
        break;
    }
}

static void hud_chat_open(int mode, const char* start) {
    chat_input_mode = mode;
    snprintf(chat_input, sizeof chat_input, "%s", start);
}

// ---------------------------------------------------------------- tools and colours

static int hud_first_person_with(int tool) {
    return camera_mode == CAMERA_FIRST_PERSON && hud_local().held_tool == tool;
}

static void hud_play_switch() {
    sound_create(nullptr, SOUND_LOCAL, &sound_switch, 0.0f, 0.0f, 0.0f)->player = local_player_id;
}

// The held item goes down and comes back up.
static void hud_raise_item() {
    PlayerRecord& me = hud_local();
    float now = window_get_time();
    me.lower_time = now;
    me.raise_time = now;
    me.raising = 1;
}

static void hud_select_tool(int tool) {
    PlayerRecord& me = hud_local();
    if (me.held_tool == tool)
        return;
    local_last_tool = me.held_tool;
    me.held_tool = static_cast<uint8_t>(tool);
    hud_play_switch();
    hud_raise_item();
}

static void hud_swap_last_tool() {
    PlayerRecord& me = hud_local();
    int tool = me.held_tool;
    me.held_tool = static_cast<uint8_t>(local_last_tool);
    local_last_tool = tool;
    hud_raise_item();
}

static void hud_set_block_color(uint32_t color) {
    uint8_t* c = hud_local().block_color;
    c[0] = color & 0xFF;
    c[1] = (color >> 8) & 0xFF;
    c[2] = (color >> 16) & 0xFF;
    network_update_color();
}

void hud_palette_step(uint32_t color, int dcolumn, int drow, int* column, int* row) {
    // The cells as the palette is drawn, so that each key moves the highlight its own way.
    int c, r;
    if (!hud_palette_find(color, &c, &r)) {
        *column = 3;
        *row = 0;
        return;
    }
    *column = ((c + dcolumn) % 8 + 8) % 8;
    *row = ((r + drow) % 8 + 8) % 8;
}

static void hud_color_key(int dcolumn, int drow) {
    const uint8_t* c = hud_local().block_color;
    int column, row;
    hud_palette_step(c[0] | c[1] << 8 | c[2] << 16, dcolumn, drow, &column, &row);
    hud_set_block_color(hud_palette_cell_color(column, row));
}

uint32_t hud_sampled_color(uint32_t block, int damage) {
    float f = ((100 - damage) / 100.0f) * 0.75f + 0.25f;
    uint32_t out = 0;
    for (int i = 0; i < 3; i++) {
        int component = (block >> (8 * i)) & 0xFF;
        out |= static_cast<uint32_t>(lroundf(component * f)) << (8 * i);
    }
    return out;
}

// The block in view gives its colour, darkened as far as it is damaged; the sky gives the fog's.
static void hud_sample_color() {
    hud_raise_item();
    const CameraCell* cell = camera_block_in_view(VOXEL_WALK_SOLID);
    uint32_t color;
    if (!cell) {
        color = 0;
        for (int i = 0; i < 3; i++)
            color |= static_cast<uint32_t>(lroundf(fog_color[i] * 255.0f)) << (8 * i);
    } else {
        color = hud_sampled_color(map_get(cell->x, cell->y, cell->z), map_damage_get(cell->x, cell->y, cell->z));
    }
    hud_set_block_color(color);
}

// ---------------------------------------------------------------- team and weapon menus

static void hud_send_existing_player(uint8_t team, uint8_t weapon) {
    const PlayerRecord& me = hud_local();
    PacketExistingPlayer p = {};
    p.player_id = local_player_id;
    p.team = static_cast<int8_t>(team);
    p.weapon = weapon;
    p.held_tool = TOOL_GUN;
    p.score = 0;
    p.red = me.block_color[0];
    p.green = me.block_color[1];
    p.blue = me.block_color[2];
    snprintf(p.name, sizeof p.name, "%s", settings.name);
    network_send_record(PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer, p);
}

// The number keys 1 to 3 as a menu choice: 0, 1, 2, or -1 for any other key.
static int hud_menu_choice(int key_id) {
    if (key_id >= ACTION_TOOL_1 && key_id <= ACTION_TOOL_3)
        return key_id - ACTION_TOOL_1;
    return -1;
}

// A menu closes by its own key, except while joining: a team and weapon must be chosen first.
// Closing the weapon menu of a spectator's team change drops the change.
static void hud_menu_toggle_closed() {
    if (!(network_connected && !network_joined)) {
        hud_menu = MENU_NONE;
        hud_team_after_weapon = -1;
    }
}

static void hud_send_change_team(int team) {
    network_send_record(PACKET_CHANGE_TEAM, protocol_write_PacketChangeTeam,
                        PacketChangeTeam{local_player_id, static_cast<int8_t>(team)});
}

static void hud_team_menu_key(int key_id) {
    if (key_id == ACTION_CHANGE_TEAM) {
        hud_menu_toggle_closed();
        return;
    }
    int choice = hud_menu_choice(key_id);
    if (choice < 0)
        return;
    uint8_t team = static_cast<uint8_t>(choice == 2 ? static_cast<int>(TEAM_SPECTATOR) : choice);
    if (network_joined && hud_local().team == TEAM_SPECTATOR && team != TEAM_SPECTATOR) {
        hud_team_after_weapon = team;
        hud_menu = MENU_WEAPON;
    } else if (network_joined) {
        hud_send_change_team(team);
        hud_menu = MENU_NONE;
    } else if (team == TEAM_SPECTATOR) {
        hud_join_team = TEAM_SPECTATOR;
        hud_send_existing_player(TEAM_SPECTATOR, WEAPON_RIFLE);
        hud_menu = MENU_NONE;
    } else {
        hud_join_team = team;
        hud_menu = MENU_WEAPON;
    }
}

static void hud_weapon_menu_key(int key_id) {
    if (key_id == ACTION_CHANGE_WEAPON) {
        hud_menu_toggle_closed();
        return;
    }
    int choice = hud_menu_choice(key_id);
    if (choice < 0)
        return;
    if (network_joined) {
        network_send_record(PACKET_CHANGE_WEAPON, protocol_write_PacketChangeWeapon,
                            PacketChangeWeapon{local_player_id, static_cast<uint8_t>(choice)});
        if (hud_team_after_weapon >= 0)
            hud_send_change_team(hud_team_after_weapon);
        hud_team_after_weapon = -1;
    } else
        hud_send_existing_player(hud_join_team, static_cast<uint8_t>(choice));
    hud_menu = MENU_NONE;
}

// ---------------------------------------------------------------- keys

static void hud_toggle_exit_prompt() {
    hud_exit_prompt = !hud_exit_prompt;
    if (hud_exit_prompt)
        window_set_mouse_mode(CURSOR_FREE);
    else
        hud_capture_cursor();
}

static void hud_change_volume(int step) {
    int volume = settings.volume + step;
    settings.volume = volume < 0 ? 0 : volume > 10 ? 10 : volume;
    sound_volume(settings.volume / 10.0f);
    char line[32];
    snprintf(line, sizeof line, "Volume: %i", settings.volume);
    chat_add(0, 0xFF, line);
}

// Camera keys and the jump to the map centre, for looking at a map without a server.
static void hud_offline_key(int key_id) {
    if (key_id >= ACTION_CAMERA_1 && key_id <= ACTION_CAMERA_4)
        camera_mode = static_cast<uint8_t>(key_id - ACTION_CAMERA_1);
    if (key_id == ACTION_SNEAK) {
        log_debug("%f,%f,%f,%f,%f", camera_pos[0], camera_pos[1], camera_pos[2], camera_yaw, camera_pitch);
        PlayerRecord& me = hud_local();
        me.pos[0] = 256.0f;
        me.pos[1] = 63.0f;
        me.pos[2] = 256.0f;
    }
}

// Keys of the game itself, acting on release.
static void hud_game_key(int key_id) {
    switch (key_id) {
    case ACTION_QUIT_GAME:
        hud_toggle_exit_prompt();
        break;
    case ACTION_LAST_TOOL:
        hud_swap_last_tool();
        break;
    case ACTION_VOLUME_UP:
        hud_change_volume(1);
        break;
    case ACTION_VOLUME_DOWN:
        hud_change_volume(-1);
        break;
    case ACTION_CHAT_COMMAND:
        hud_chat_open(1, "/");
        break;
    case ACTION_CHAT_GLOBAL:
        hud_chat_open(1, "");
        break;
    case ACTION_ANSWER_NO:
        if (hud_exit_prompt)
            hud_toggle_exit_prompt();
        break;
    case ACTION_ANSWER_YES:
        if (hud_exit_prompt)
            hud_change(&hud_serverlist);
        else
            hud_chat_open(2, "");
        break;
    case ACTION_COLOR_SAMPLE:
        if (hud_local().held_tool == TOOL_BLOCK)
            hud_sample_color();
        break;
    case ACTION_RELOAD:
        weapon_reload_key();
        break;
    default:
        break;
    }
    if (!network_connected)
        hud_offline_key(key_id);
    if (hud_first_person_with(TOOL_BLOCK)) {
        static const int moves[4][3] = {{ACTION_COLOR_UP, 0, -1},
                                        {ACTION_COLOR_DOWN, 0, 1},
                                        {ACTION_COLOR_LEFT, -1, 0},
                                        {ACTION_COLOR_RIGHT, 1, 0}};
        for (const auto& m : moves)
            if (key_id == m[0])
                hud_color_key(m[1], m[2]);
    }
}

void hud_ingame_init() {
    chat_input_mode = 0;
    hud_team_after_weapon = -1;
    hud_exit_prompt = 0;
    hud_capture_cursor();
}

void hud_ingame_keyboard(int key_id, int action, int mods, int) {
    if (chat_input_mode) {
        hud_chat_key(key_id, action, mods);
        return;
    }
    if (action != WINDOW_RELEASE)
        return;
    hud_game_key(key_id);
    // The menu as it was before this key: a key that opens a menu does not also choose in it.
    switch (hud_menu) {
    case MENU_NONE:
        if (camera_mode == CAMERA_FIRST_PERSON && key_id >= ACTION_TOOL_1 && key_id <= ACTION_TOOL_4)
            hud_select_tool(TOOL_SPADE + (key_id - ACTION_TOOL_1));
        if (key_id == ACTION_CHANGE_TEAM)
            hud_menu = MENU_TEAM;
        else if (key_id == ACTION_CHANGE_WEAPON)
            hud_menu = MENU_WEAPON;
        hud_team_after_weapon = -1;
        break;
    case MENU_TEAM:
        hud_team_menu_key(key_id);
        break;
    case MENU_WEAPON:
        hud_weapon_menu_key(key_id);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- mouse

float hud_mouse_turn(double delta, int aiming, float sensitivity) {
    float k = aiming ? 0.5f : 1.0f;
    return k * sensitivity * static_cast<float>(static_cast<int>(delta)) / 5.0f * 0.002f;
}

void hud_ingame_mouse_location(double x, double y) {
    if (hud_exit_prompt)
        return;
    double dx = x - hud_mouse_last_x, dy = y - hud_mouse_last_y;
    hud_mouse_last_x = x;
    hud_mouse_last_y = y;
    if (hud_mouse_reference_stale) {
        hud_mouse_reference_stale = 0;
        return;
    }
    int aiming = hud_first_person_with(TOOL_GUN) && (hud_local().input_buttons & BUTTON_SECONDARY);
    camera_yaw -= hud_mouse_turn(dx, aiming, settings.mouse_sensitivity);
    camera_pitch += hud_mouse_turn(dy, aiming, settings.mouse_sensitivity);
    camera_clamp_angles();
}

static int hud_item_ready() {
    return window_get_time() - hud_local().item_use_time >= 0.5f;
}

// The next player the camera may follow, stepping by step through the ids; the current one
// when nobody else qualifies.
static int hud_follow_step(int step) {
    int id = camera_follow_id;
    for (int tries = 0; tries < PLAYERS_MAX; tries++) {
        id = (id + step + PLAYERS_MAX) % PLAYERS_MAX;
        if (player_can_follow(&player_table[id]))
            return id;
    }
    return camera_follow_id;
}

static int hud_follow_nearest() {
    int best = camera_follow_id;
    float best_distance = 0.0f;
    for (int id = 0; id < PLAYERS_MAX; id++) {
        const PlayerRecord& p = player_table[id];
        if (id == camera_follow_id || !p.alive || !player_can_follow(&p))
            continue;
        float dx = p.pos[0] - camera_pos[0], dy = p.pos[1] - camera_pos[1], dz = p.pos[2] - camera_pos[2];
        float d = dx * dx + dy * dy + dz * dz;
        if (best == camera_follow_id || d < best_distance) {
            best = id;
            best_distance = d;
        }
    }
    return best;
}

static void hud_left_click(int action) {
    PlayerRecord& me = hud_local();
    mouse_left_held = action == INPUT_PRESSED;
    if (hud_first_person_with(TOOL_GRENADE) && hud_item_ready() && local_grenades > 0) {
        // Releasing throws the grenade, which the grenade code sends and spawns.
        if (action == INPUT_RELEASED)
            grenade_throw();
        if (action != INPUT_PRESSED)
            return;
        sound_create(nullptr, SOUND_LOCAL, &sound_pin, 0.0f, 0.0f, 0.0f)->player = local_player_id;
    }
    if (action != INPUT_PRESSED)
        return;
    me.grenade_pin_time = window_get_time();
    weapon_primary_press();
    if (camera_mode == CAMERA_FOLLOW)
        camera_follow_id = hud_follow_step(-1);
}

// The cell a block line may end at: in front of the first solid block in view, above the
// two bottom layers and within five blocks.
static const CameraCell* hud_line_target() {
    const CameraCell* cell = camera_block_in_view(VOXEL_WALK_PLACE);
    if (!cell || cell->y <= 1)
        return nullptr;
    float dx = cell->x - camera_pos[0], dy = cell->y - camera_pos[1], dz = cell->z - camera_pos[2];
    return dx * dx + dy * dy + dz * dz < GAME_RULES_BUILD_REACH * GAME_RULES_BUILD_REACH ? cell : nullptr;
}

static void hud_send_block_line(const int start[3], const int end[3]) {
    PacketBlockLine p = {};
    p.player_id = local_player_id;
    protocol_block_to_wire(start, p.start);
    protocol_block_to_wire(end, p.end);
    int n = map_block_line(p.start[0], p.start[1], p.start[2], p.end[0], p.end[1], p.end[2], nullptr);
    if (n > local_blocks)
        return;
    network_send_record(PACKET_BLOCK_LINE, protocol_write_PacketBlockLine, p);
    local_blocks -= n;
}

static void hud_right_click(int action) {
    PlayerRecord& me = hud_local();
    int holding_block = me.held_tool == TOOL_BLOCK;
    if (action == INPUT_PRESSED) {
        weapon_aim_press();
        hud_drag_active = 0;
        const CameraCell* cell = holding_block && hud_item_ready() ? hud_line_target() : nullptr;
        if (cell) {
            hud_drag_active = 1;
            hud_drag_start[0] = cell->x;
            hud_drag_start[1] = cell->y;
            hud_drag_start[2] = cell->z;
        }
    } else if (action == INPUT_RELEASED) {
        const CameraCell* cell = hud_drag_active && holding_block ? hud_line_target() : nullptr;
        if (cell) {
            const int end[3] = {cell->x, cell->y, cell->z};
            hud_send_block_line(hud_drag_start, end);
            me.item_use_time = window_get_time();
        }
        hud_drag_active = 0;
    }
    mouse_right_held = action == INPUT_PRESSED;
    if (action == INPUT_PRESSED && camera_mode == CAMERA_FOLLOW)
        camera_follow_id = hud_follow_step(1);
}

void hud_ingame_mouse_click(int button, int action, int) {
    if (button == MOUSE_LEFT) {
        hud_left_click(action);
    } else if (button == MOUSE_RIGHT) {
        hud_right_click(action);
    } else if (button == MOUSE_MIDDLE) {
        mouse_middle_held = action == INPUT_PRESSED;
        if (action == INPUT_PRESSED && camera_mode == CAMERA_FOLLOW)
            camera_follow_id = hud_follow_nearest();
    }
}

// ---------------------------------------------------------------- wheel

int hud_wheel_tool(int held, int up, int blocks, int ammo, int grenades) {
    switch (held) {
    case TOOL_SPADE:
        if (up)
            return grenades ? TOOL_GRENADE : TOOL_GUN;
        return blocks ? TOOL_BLOCK : ammo ? TOOL_GUN : grenades ? TOOL_GRENADE : TOOL_SPADE;
    case TOOL_BLOCK:
        if (up)
            return TOOL_SPADE;
        return ammo ? TOOL_GUN : grenades ? TOOL_GRENADE : TOOL_SPADE;
    case TOOL_GUN:
        if (up)
            return blocks ? TOOL_BLOCK : TOOL_SPADE;
        return grenades ? TOOL_GRENADE : TOOL_SPADE;
    case TOOL_GRENADE:
        if (up)
            return ammo ? TOOL_GUN : TOOL_BLOCK;
        return TOOL_SPADE;
    default:
        return TOOL_GUN;
    }
}

void hud_ingame_mouse_scroll(double y) {
    if (camera_mode != CAMERA_FIRST_PERSON || y == 0.0)
        return;
    PlayerRecord& me = hud_local();
    if (!me.raising)
        local_last_tool = me.held_tool;
    me.held_tool = static_cast<uint8_t>(hud_wheel_tool(me.held_tool, y > 0.0, local_blocks > 0,
                                                       local_ammo + local_reserve > 0, local_grenades > 0));
    hud_play_switch();
    hud_raise_item();
}

hud_screen hud_ingame = {hud_ingame_init,           hud_ingame_render_3d,      hud_ingame_render_2d,
                         hud_ingame_keyboard,       hud_ingame_mouse_location, hud_ingame_mouse_click,
                         hud_ingame_mouse_scroll,   1,                         0};
