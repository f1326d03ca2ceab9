#include "hud.h"

#include "config.h"

hud_screen* hud_current = nullptr;

void hud_change(hud_screen* screen) {
    config_key_clear_toggles();
    hud_current = screen;
    if (screen->init)
        screen->init();
}

void hud_start() {
    hud_change(&hud_serverlist);
}
