#include "chat.h"

#include <cstring>

#include "log.h"
#include "window.h"

char chat_lines[CHAT_CHANNELS][CHAT_SLOTS][256];
int chat_colors[CHAT_CHANNELS][CHAT_SLOTS];
float chat_times[CHAT_CHANNELS][CHAT_SLOTS];
char (&chat_input)[256] = chat_lines[0][0];
int chat_input_mode = 0;

char hud_flash_text[256];
float hud_flash_duration = 0.0f;
float hud_flash_start = 0.0f;

static void chat_copy_line(char* dst, const char* src) {
    size_t n = strnlen(src, 255);
    memcpy(dst, src, n);
    dst[n] = 0;
}

void chat_add(int channel, int color, const char* text) {
    for (int i = CHAT_SLOTS - 1; i >= 2; i--) {
        memcpy(chat_lines[channel][i], chat_lines[channel][i - 1], sizeof chat_lines[channel][i]);
        chat_colors[channel][i] = chat_colors[channel][i - 1];
        chat_times[channel][i] = chat_times[channel][i - 1];
    }
    chat_copy_line(chat_lines[channel][1], text);
    chat_colors[channel][1] = color;
    chat_times[channel][1] = window_get_time();
    if (channel == 0)
        log_info("%s", text);
}

void chat_input_append(unsigned codepoint) {
    // The fonts draw printable ASCII only; anything else (control codes, other scripts, which
    // a cut to one byte would turn into a different character) is not taken.
    if (chat_input_mode == 0 || codepoint < 32 || codepoint > 126)
        return;
    size_t length = strlen(chat_input);
    if (length < CHAT_INPUT_MAX) {
        chat_input[length] = static_cast<char>(codepoint & 0xFF);
        chat_input[length + 1] = 0;
    }
}

void hud_flash_message(const char* text, float seconds) {
    chat_copy_line(hud_flash_text, text);
    hud_flash_start = window_get_time();
    hud_flash_duration = seconds;
}
