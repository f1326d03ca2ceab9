#include "config.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "log.h"
#include "sound.h"
#include "window.h"

Settings settings;
Settings settings_tmp;
list config_entries;
list config_keys;
list config_settings;

static const char CONFIG_FILE[] = "config.ini";
static const int CONFIG_FIELD_CUT = 31;

static void config_copy(char* dst, const char* src, size_t cut) {
    size_t n = strnlen(src, cut);
    memcpy(dst, src, n);
    dst[n] = 0;
}

// ---------------------------------------------------------------- INI reader

// Room for the longest line config_save writes (a 31-character key, "= ", an address of 255
// characters kept whole, CR LF), so that a saved address is read back whole and not in pieces.
static const int INI_LINE = 300;
static const int INI_NAME = 50;

static char* ini_rstrip(char* s) {
    char* p = s + strlen(s);
    while (p > s && isspace(static_cast<unsigned char>(p[-1])))
        *--p = 0;
    return s;
}

static char* ini_lskip(char* s) {
    while (*s && isspace(static_cast<unsigned char>(*s)))
        s++;
    return s;
}

// First of the given characters (or the end) that comes before an inline comment,
// a ";" preceded by white space; with no characters given, the comment itself.
static char* ini_find_chars_or_comment(char* s, const char* chars) {
    bool was_space = false;
    while (*s && (!chars || !strchr(chars, *s)) && !(was_space && *s == ';')) {
        was_space = isspace(static_cast<unsigned char>(*s));
        s++;
    }
    return s;
}

int ini_parse_file(FILE* file, ini_handler handler, void* user) {
    char line[INI_LINE];
    char section[INI_NAME] = "";
    char prev_name[INI_NAME] = "";
    int lineno = 0;
    int error = 0;

    while (fgets(line, INI_LINE, file)) {
        lineno++;
        char* start = line;
        if (lineno == 1 && static_cast<unsigned char>(start[0]) == 0xEF &&
            static_cast<unsigned char>(start[1]) == 0xBB && static_cast<unsigned char>(start[2]) == 0xBF)
            start += 3;
        start = ini_lskip(ini_rstrip(start));

        if (*start == ';' || *start == '#' || *start == 0)
            continue;
        if (*prev_name && start > line) {
            // An indented line continues the previous key's value; an inline comment ends it
            // as on any key line, or a save would write the comment into a value line.
            char* end = ini_find_chars_or_comment(start, nullptr);
            if (*end)
                *end = 0;
            ini_rstrip(start);
            if (!handler(user, section, prev_name, start) && !error)
                error = lineno;
        } else if (*start == '[') {
            char* end = ini_find_chars_or_comment(start + 1, "]");
            if (*end == ']') {
                *end = 0;
                config_copy(section, start + 1, INI_NAME - 1);
                prev_name[0] = 0;
            } else if (!error) {
                error = lineno;
            }
        } else {
            char* end = ini_find_chars_or_comment(start, "=:");
            if (*end == '=' || *end == ':') {
                *end = 0;
                char* name = ini_rstrip(start);
                char* value = end + 1;
                end = ini_find_chars_or_comment(value, nullptr);
                if (*end)
                    *end = 0;
                value = ini_rstrip(ini_lskip(value));
                config_copy(prev_name, name, INI_NAME - 1);
                if (!handler(user, section, name, value) && !error)
                    error = lineno;
            } else if (!error) {
                error = lineno;
            }
        }
    }
    return error;
}

int ini_parse(const char* path, ini_handler handler, void* user) {
    FILE* file = fopen(path, "r");
    if (!file)
        return -1;
    int result = ini_parse_file(file, handler, user);
    fclose(file);
    return result;
}

// ---------------------------------------------------------------- bindings and registry

struct config_default_binding {
    int action;
    int key;
    int toggle;
    const char* name;
    const char* label;
};

// The order matters: a key code lookup returns the first match.
static const config_default_binding config_default_bindings[] = {
    {ACTION_MOVE_FORWARD, 87, 0, "move_forward", "Forward"},
    {ACTION_MOVE_BACKWARD, 83, 0, "move_backward", "Backward"},
    {ACTION_MOVE_LEFT, 65, 0, "move_left", "Left"},
    {ACTION_MOVE_RIGHT, 68, 0, "move_right", "Right"},
    {ACTION_JUMP, 32, 0, "jump", "Jump"},
    {ACTION_SPRINT, 340, 0, "sprint", "Sprint"},
    {ACTION_COLOR_UP, 265, 0, "cube_color_up", "Color up"},
    {ACTION_COLOR_DOWN, 264, 0, "cube_color_down", "Color down"},
    {ACTION_COLOR_LEFT, 263, 0, "cube_color_left", "Color left"},
    {ACTION_COLOR_RIGHT, 262, 0, "cube_color_right", "Color right"},
    {ACTION_BACKSPACE, 259, 0, "", ""},
    {ACTION_TOOL_1, 49, 0, "", ""},
    {ACTION_TOOL_2, 50, 0, "", ""},
    {ACTION_TOOL_3, 51, 0, "", ""},
    {ACTION_TOOL_4, 52, 0, "", ""},
    {ACTION_VIEW_SCORE, 258, 0, "view_score", "Score"},
    {ACTION_QUIT_GAME, 256, 0, "quit_game", "Quit"},
    {ACTION_VIEW_MAP, 77, 1, "view_map", "Map"},
    {ACTION_CROUCH, 341, 0, "crouch", "Crouch"},
    {ACTION_SNEAK, 86, 0, "sneak", "Sneak"},
    {ACTION_ENTER, 257, 0, "", ""},
    {ACTION_CAMERA_1, 290, 0, "", ""},
    {ACTION_CAMERA_2, 291, 0, "", ""},
    {ACTION_CAMERA_3, 292, 0, "", ""},
    {ACTION_CAMERA_4, 293, 0, "", ""},
    {ACTION_ANSWER_YES, 89, 0, "", ""},
    {ACTION_ANSWER_YES, 90, 0, "", ""},
    {ACTION_ANSWER_NO, 78, 0, "", ""},
    {ACTION_VOLUME_UP, 334, 0, "volume_up", "Volume up"},
    {ACTION_VOLUME_DOWN, 333, 0, "volume_down", "Volume down"},
    {ACTION_PASTE, 86, 0, "", ""},
    {ACTION_RELOAD, 82, 0, "reload", "Reload"},
    {ACTION_CHAT_GLOBAL, 84, 0, "chat_global", "Chat"},
    {ACTION_FULLSCREEN, 300, 0, "fullscreen", "Fullscreen"},
    {ACTION_SCREENSHOT, 294, 0, "screenshot", "Screenshot"},
    {ACTION_CHANGE_TEAM, 44, 0, "change_team", "Team select"},
    {ACTION_CHANGE_WEAPON, 46, 0, "change_weapon", "Gun select"},
    {ACTION_COLOR_SAMPLE, 69, 0, "cube_color_sample", "Pick color"},
    {ACTION_CHAT_COMMAND, 47, 0, "chat_command", "Command"},
    {ACTION_HIDE_HUD, 295, 1, "hide_hud", "Hide HUD"},
    {ACTION_LAST_TOOL, 81, 0, "last_tool", "Last tool"},
    {ACTION_NETWORK_STATS, 301, 1, "network_stats", "Network stats"},
};

static void config_add_setting(void* value, int kind, int width, int max, const char* label,
                               std::initializer_list<int> suggestions = {}) {
    setting_entry* e = static_cast<setting_entry*>(list_add(&config_settings, nullptr));
    e->value = value;
    e->kind = kind;
    e->width = width;
    e->max = max;
    config_copy(e->label, label, sizeof e->label - 1);
    for (int s : suggestions)
        e->suggestions[e->suggestion_count++] = s;
}

static void config_build_registry() {
    const int UNBOUNDED = 2147483647;
    Settings& t = settings_tmp;
    config_add_setting(t.name, SETTINGS_TYPE_STRING, 0, 15, "Name");
    config_add_setting(&t.mouse_sensitivity, SETTINGS_TYPE_FLOAT, 4, UNBOUNDED, "Mouse sensitivity");
    config_add_setting(&t.volume, SETTINGS_TYPE_INT, 4, 10, "Volume");
    config_add_setting(&t.xres, SETTINGS_TYPE_INT, 4, UNBOUNDED, "Game width", {640, 800, 854, 1024, 1280, 1920});
    config_add_setting(&t.yres, SETTINGS_TYPE_INT, 4, UNBOUNDED, "Game height", {480, 600, 720, 768, 1024, 1080});
    config_add_setting(&t.vsync, SETTINGS_TYPE_INT, 4, UNBOUNDED, "V-Sync", {0, 1, 60, 120, 240});
    config_add_setting(&t.fullscreen, SETTINGS_TYPE_INT, 4, 1, "Fullscreen");
    config_add_setting(&t.multisamples, SETTINGS_TYPE_INT, 1, 16, "Multisamples", {0, 1, 2, 4, 8, 16});
    config_add_setting(&t.voxlap_models, SETTINGS_TYPE_INT, 4, 1, "Voxlap models");
    config_add_setting(&t.greedy_meshing, SETTINGS_TYPE_INT, 4, 1, "Greedy meshing");
    config_add_setting(&t.show_fps, SETTINGS_TYPE_INT, 4, 1, "Show fps");
    config_add_setting(&t.show_news, SETTINGS_TYPE_INT, 4, 1, "Show news");
}

int config_setting_get_int(const setting_entry* entry) {
    if (entry->width == 1)
        return *static_cast<const uint8_t*>(entry->value);
    return *static_cast<const int*>(entry->value);
}

void config_setting_set_int(setting_entry* entry, int value) {
    // multisamples is one byte wide: an int store would overwrite its neighbours.
    if (entry->width == 1)
        *static_cast<uint8_t*>(entry->value) = static_cast<uint8_t>(value);
    else
        *static_cast<int*>(entry->value) = value;
}

// ---------------------------------------------------------------- load and save

static void config_prepare(list* l, int element_size) {
    if (list_is_ready(l))
        list_clear(l);
    else
        list_init(l, element_size);
}

static int config_load_handler(void*, const char* section, const char* key, const char* value) {
    config_entry* e = static_cast<config_entry*>(list_add(&config_entries, nullptr));
    config_copy(e->section, section, CONFIG_FIELD_CUT);
    config_copy(e->key, key, CONFIG_FIELD_CUT);
    // An address rarely fits the fixed field, and cutting it would break it on the next save.
    config_copy(e->value, value, config_kept_whole(key) ? sizeof e->value - 1 : CONFIG_FIELD_CUT);

    if (strcmp(section, "client") == 0) {
        int number = atoi(value);
        if (strcmp(key, "name") == 0)
            config_copy(settings.name, value, sizeof settings.name - 1);
        else if (strcmp(key, "xres") == 0)
            settings.xres = number;
        else if (strcmp(key, "yres") == 0)
            settings.yres = number;
        else if (strcmp(key, "multisamples") == 0)
            settings.multisamples = static_cast<uint8_t>(number);
        else if (strcmp(key, "greedy_meshing") == 0)
            settings.greedy_meshing = number;
        else if (strcmp(key, "vsync") == 0)
            settings.vsync = number;
        else if (strcmp(key, "show_news") == 0)
            settings.show_news = number;
        else if (strcmp(key, "show_fps") == 0)
            settings.show_fps = number;
        else if (strcmp(key, "voxlap_models") == 0)
            settings.voxlap_models = number;
        else if (strcmp(key, "windowed") == 0)
            settings.fullscreen = number == 0;
        else if (strcmp(key, "mouse_sensitivity") == 0)
            settings.mouse_sensitivity = static_cast<float>(atof(value));
        else if (strcmp(key, "vol") == 0) {
            settings.volume = number < 0 ? 0 : number > 10 ? 10 : number;
            sound_volume(settings.volume / 10.0f);
        }
        else if (strcmp(key, "news_url") == 0)
            config_copy(settings.news_url, value, sizeof settings.news_url - 1);
        else if (strcmp(key, "master_url") == 0)
            config_copy(settings.master_url, value, sizeof settings.master_url - 1);
        else if (strcmp(key, "update_url") == 0)
            config_copy(settings.update_url, value, sizeof settings.update_url - 1);
        else if (strcmp(key, "lan_broadcast") == 0)
            config_copy(settings.lan_broadcast, value, sizeof settings.lan_broadcast - 1);
    }

    if (strcmp(section, "controls") == 0) {
        for (int i = 0; i < list_length(&config_keys); i++) {
            key_binding* b = static_cast<key_binding*>(list_element(&config_keys, i));
            if (*b->name && strcmp(b->name, key) == 0) {
                log_debug("found override for %s, from %i to %i", b->name, b->key, atoi(value));
                b->key = static_cast<int>(strtol(value, nullptr, 0));
                break;
            }
        }
    }
    return 1;
}

int config_kept_whole(const char* key) {
    for (const char* k : {"news_url", "master_url", "update_url", "lan_broadcast"})
        if (strcmp(key, k) == 0)
            return 1;
    return 0;
}

void config_reload() {
    config_prepare(&config_entries, sizeof(config_entry));
    config_prepare(&config_keys, sizeof(key_binding));
    for (const config_default_binding& d : config_default_bindings) {
        key_binding* b = static_cast<key_binding*>(list_add(&config_keys, nullptr));
        b->action = d.action;
        b->key = d.key;
        b->toggle = d.toggle;
        config_copy(b->name, d.name, sizeof b->name - 1);
        config_copy(b->label, d.label, sizeof b->label - 1);
    }
    ini_parse(CONFIG_FILE, config_load_handler, nullptr);
    config_prepare(&config_settings, sizeof(setting_entry));
    config_build_registry();
}

// Stores the value into the kept lines of that section with that key. Only the section the
// reader takes the key from, so that a same-named key of another section is left as it was;
// and every such line, since the reader takes the last of them and the first one alone would
// make the saved value come back as the old one.
static void config_store(const char* section, const char* key, const char* value) {
    for (int i = 0; i < list_length(&config_entries); i++) {
        config_entry* e = static_cast<config_entry*>(list_element(&config_entries, i));
        if (strcmp(e->section, section) == 0 && strcmp(e->key, key) == 0)
            config_copy(e->value, value, CONFIG_FIELD_CUT);
    }
}

static void config_store_int(const char* section, const char* key, int value) {
    char text[16];
    snprintf(text, sizeof text, "%i", value);
    config_store(section, key, text);
}

void (*config_settings_changed_hook)() = nullptr;

void config_save() {
    char text[64];
    if (config_settings_changed_hook)
        config_settings_changed_hook();
    const char* client = "client";
    config_store(client, "name", settings.name);
    config_store_int(client, "xres", settings.xres);
    config_store_int(client, "yres", settings.yres);
    config_store_int(client, "windowed", 1 - settings.fullscreen);
    config_store_int(client, "multisamples", settings.multisamples);
    config_store_int(client, "greedy_meshing", settings.greedy_meshing);
    config_store_int(client, "vsync", settings.vsync);
    snprintf(text, sizeof text, "%0.6f", settings.mouse_sensitivity);
    config_store(client, "mouse_sensitivity", text);
    config_store_int(client, "show_news", settings.show_news);
    config_store_int(client, "vol", settings.volume);
    config_store_int(client, "show_fps", settings.show_fps);
    config_store_int(client, "voxlap_models", settings.voxlap_models);
    for (int i = 0; i < list_length(&config_keys); i++) {
        key_binding* b = static_cast<key_binding*>(list_element(&config_keys, i));
        if (*b->name)
            config_store_int("controls", b->name, b->key);
    }

    FILE* f = fopen(CONFIG_FILE, "wb");
    if (!f)
        return;
    const char* last_section = nullptr;
    for (int i = 0; i < list_length(&config_entries); i++) {
        config_entry* e = static_cast<config_entry*>(list_element(&config_entries, i));
        if (!last_section || strcmp(last_section, e->section) != 0)
            fprintf(f, "\r\n[%s]\r\n", e->section);
        last_section = e->section;
        // An empty key is not padded: a line starting with spaces continues the previous key.
        // A value starting with ";" goes right after the "=": behind the space it would be
        // read back as a comment.
        fprintf(f, "%-*s=%s%s\r\n", e->key[0] ? CONFIG_FIELD_CUT : 0, e->key, e->value[0] == ';' ? "" : " ",
                e->value);
    }
    fclose(f);
}

// ---------------------------------------------------------------- translation

int config_key_translate(int value, int direction) {
    for (int i = 0; i < list_length(&config_keys); i++) {
        key_binding* b = static_cast<key_binding*>(list_element(&config_keys, i));
        if (direction == 0 && b->key == value)
            return b->action;
        if (direction == 1 && b->action == value)
            return b->key;
    }
    return -1;
}

key_binding* config_key(int action) {
    for (int i = 0; i < list_length(&config_keys); i++) {
        key_binding* b = static_cast<key_binding*>(list_element(&config_keys, i));
        if (b->action == action)
            return b;
    }
    return nullptr;
}

void config_key_clear_toggles() {
    for (int i = 0; i < list_length(&config_keys); i++) {
        key_binding* b = static_cast<key_binding*>(list_element(&config_keys, i));
        if (b->toggle && b->action > 0 && b->action < WINDOW_KEY_STATE_SIZE)
            window_key_state[b->action] = 0;
    }
}
