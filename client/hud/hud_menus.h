// What the three menu screens (server list, settings, controls) share: the frame, the tabs,
// the input field, pasting; and the computing halves of the settings and server list
// screens, which take and return plain values. Main thread only.
#pragma once

#include <cstddef>

struct setting_entry;

// The version this client is; the master's version answer is compared with it.
static const char HUD_GAME_VERSION[] = "v0.1.3";
static const int HUD_MIN_WIDTH = 320;  // smallest window the settings screen applies
static const int HUD_MIN_HEIGHT = 240;

// Left edge of the 600-unit content column for the scale s.
float hud_menu_x0(float s);
// Background, panel, title and the two tab labels centred at X0 + the offsets.
void hud_menu_frame(float s, const char* title, const char* tab_1, float tab_1_offset, const char* tab_2,
                    float tab_2_offset);
// 1 when the cursor (y from the top) is on the tab label centred at X0 + offset.
int hud_menu_tab_hit(float s, double x, double y_top, const char* label, float offset);
// The input-field image in three pieces (caps of 8, the given middle width), 32 high, top at y.
void hud_menu_input_field(float s, float x, float y, float middle_width);
// Pastes the clipboard into chat_input on Control+V (a press or repeat).
void hud_menu_paste(int action, int mods, int key_code);
// The cursor position in window pixels, y from the top.
void hud_menu_mouse(double* x, double* y);

// Settings: commits typed text into the entry (digits for integers, digits with at most one
// "." for decimals, clamped to 0..max, saturating; text cut to max). 0 when the text is refused.
int hud_settings_commit(setting_entry* entry, const char* text);
// Settings: the right (+1) or left (-1) arrow: decimals by 0.1, integers by 1 or to the next
// suggestion, kept within 0..max.
void hud_settings_step(setting_entry* entry, int direction);
// Settings: the value as the field shows it ("%i", "%0.2f" or the text).
void hud_settings_value_text(const setting_entry* entry, char* out, size_t size);

// Server list: the ping colour (RGB 0..1) for a ping in ms: green below 110, yellow below
// 200, red from 200; white for an unmeasured ping.
void hud_serverlist_ping_color(int ping, float rgb[3]);
// Server list: the scroll offset clamped for count entries.
float hud_serverlist_clamp_scroll(float scroll, int count);
// Server list: the scroll bar thumb's top (units from the bottom); a list that fits keeps it
// at the bottom of the bar and cannot be dragged.
float hud_serverlist_thumb_y(float scroll, int count);
// Server list: the scroll offset for a drag to the cursor height y_units (from the top).
float hud_serverlist_drag_scroll(float y_units, int count);
// Server list: 1 when the list is longer than its area (the bar can be dragged).
int hud_serverlist_scrollable(int count);
// Server list: opens a local map file or joins a tbk:// address.
void serverlist_join(const char* address);
