// The chat store: the chat area's and the kill feed's lines, the shared text-input line, and
// the centre message; written by the game and the packet handlers, shown by the HUD.
// Main thread only.
#pragma once

static const int CHAT_CHANNELS = 2;  // 0 chat area, 1 kill feed
static const int CHAT_SLOTS = 10;    // slot 0 of channel 0 is the input line; 1 is the newest line
static const int CHAT_INPUT_MAX = 128;

extern char chat_lines[CHAT_CHANNELS][CHAT_SLOTS][256];
extern int chat_colors[CHAT_CHANNELS][CHAT_SLOTS];  // 0x00BBGGRR
extern float chat_times[CHAT_CHANNELS][CHAT_SLOTS];
// The shared text-input line (slot 0 of channel 0).
extern char (&chat_input)[256];
extern int chat_input_mode;  // 0 off, 1 global chat or a text field, 2 team chat

// Adds a line to a channel, dropping the oldest; channel 0 lines are also logged.
void chat_add(int channel, int color, const char* text);
// Appends one typed character to chat_input while text input is on (at most 128); only
// printable ASCII (32..126), which the fonts can draw, is taken.
void chat_input_append(unsigned codepoint);

extern char hud_flash_text[256];
extern float hud_flash_duration;
extern float hud_flash_start;

// Shows a centre message for the given seconds.
void hud_flash_message(const char* text, float seconds);
