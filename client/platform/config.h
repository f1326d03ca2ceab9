// User settings, key bindings, the settings registry and config.ini.
#pragma once

#include <cstdint>
#include <cstdio>

#include "list.h"

struct Settings {
    char name[16];
    int render_switch_a;
    int smooth_shading;
    float render_distance;
    int xres;
    int yres;
    uint8_t multisamples;
    int render_switch_c;
    int fullscreen;
    int greedy_meshing;
    int vsync;  // 0 off, 1 swap interval 1, above 1 a frame cap in frames per second
    float mouse_sensitivity;
    int show_news;
    int show_fps;
    int volume;  // master volume in tenths, 0..10
    int voxlap_models;
    char news_url[256];  // page opened at exit when show_news is set; empty: none
    char master_url[256];     // master list service, e.g. http://127.0.0.1:32886; empty: none
    char update_url[256];     // page opened from the update notice
    char lan_broadcast[256];  // address of the LAN discovery broadcasts
};

// The live settings every module reads, and the copy the settings screen edits.
extern Settings settings;
extern Settings settings_tmp;

enum {
    ACTION_MOVE_FORWARD = 1,
    ACTION_MOVE_BACKWARD = 2,
    ACTION_MOVE_LEFT = 3,
    ACTION_MOVE_RIGHT = 4,
    ACTION_SNEAK = 5,
    ACTION_CROUCH = 6,
    ACTION_SPRINT = 7,
    ACTION_JUMP = 8,
    ACTION_COLOR_UP = 9,
    ACTION_COLOR_DOWN = 10,
    ACTION_COLOR_LEFT = 11,
    ACTION_COLOR_RIGHT = 12,
    ACTION_VIEW_SCORE = 13,
    ACTION_QUIT_GAME = 14,
    ACTION_ANSWER_YES = 15,
    ACTION_ANSWER_NO = 16,
    ACTION_RELOAD = 17,
    ACTION_TOOL_1 = 18,
    ACTION_TOOL_2 = 19,
    ACTION_TOOL_3 = 20,
    ACTION_TOOL_4 = 21,
    ACTION_COLOR_SAMPLE = 22,
    ACTION_CHAT_GLOBAL = 23,
    ACTION_CAMERA_1 = 24,
    ACTION_CAMERA_2 = 25,
    ACTION_CAMERA_3 = 26,
    ACTION_CAMERA_4 = 27,
    ACTION_CHANGE_TEAM = 28,
    ACTION_CHANGE_WEAPON = 29,
    ACTION_ENTER = 30,
    ACTION_BACKSPACE = 31,
    ACTION_VIEW_MAP = 32,
    ACTION_VOLUME_UP = 33,
    ACTION_VOLUME_DOWN = 34,
    ACTION_PASTE = 35,
    ACTION_FULLSCREEN = 36,
    ACTION_SCREENSHOT = 37,
    ACTION_CHAT_COMMAND = 38,
    ACTION_HIDE_HUD = 39,
    ACTION_LAST_TOOL = 40,
    ACTION_NETWORK_STATS = 41,
    ACTION_COUNT = 42,  // ids run 1..41
};

// One key-value line of config.ini, kept so that a save rewrites the file in place.
struct config_entry {
    char section[32];
    char key[32];
    char value[256];  // cut to 31 characters, except the addresses (news_url, master_url, ...)
};

struct key_binding {
    int action;     // ACTION_*
    int key;        // GLFW key code
    int toggle;     // 1: each press flips the action's state
    char name[24];  // key in section "controls"; empty when not configurable
    char label[16]; // shown on the controls screen
};

enum {
    SETTINGS_TYPE_STRING = 0,
    SETTINGS_TYPE_INT = 1,
    SETTINGS_TYPE_FLOAT = 2,
};

struct setting_entry {
    void* value;     // field in settings_tmp
    int kind;        // SETTINGS_TYPE_*
    int width;       // bytes of an integer field (1 or 4); read and write it with the helpers below
    int max;         // text: maximum length; numbers: inclusive upper bound
    char label[32];
    int suggestions[8];
    int suggestion_count;
};

extern list config_entries;   // config_entry, in file order
extern list config_keys;      // key_binding, in the order of the default table
extern list config_settings;  // setting_entry, top to bottom

// 1 for the keys whose values are addresses, kept whole rather than cut to 31 characters.
int config_kept_whole(const char* key);
// Builds the bindings and the registry and reads config.ini into settings.
void config_reload();
// Writes settings and bindings into the kept lines and rewrites config.ini. The settings
// changed hook runs first.
void config_save();
// Called by config_save before it writes: what is drawn with the settings starts over (the
// model module installs it; null for nothing).
extern void (*config_settings_changed_hook)();
// Direction 0: key code -> action id of the first binding; 1: action id -> key code; -1 if none.
int config_key_translate(int value, int direction);
// The first binding of the action, or null.
key_binding* config_key(int action);
// Clears window_key_state of every toggle action (on every screen change).
void config_key_clear_toggles();

// Integer value of a SETTINGS_TYPE_INT entry, and its assignment.
int config_setting_get_int(const setting_entry* entry);
void config_setting_set_int(setting_entry* entry, int value);

// INI reader: the handler gets (user, section, key, value) and returns nonzero to accept.
typedef int (*ini_handler)(void* user, const char* section, const char* key, const char* value);
// 0 when every line was accepted, else the number of the first failing line.
int ini_parse_file(FILE* file, ini_handler handler, void* user);
// -1 if the file cannot be opened, else the result of ini_parse_file.
int ini_parse(const char* path, ini_handler handler, void* user);
