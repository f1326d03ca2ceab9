#include "hud.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chat.h"
#include "config.h"
#include "log.h"
#include "network.h"

hud_screen* hud_current = nullptr;
int fps_current = 0;

void hud_change(hud_screen* screen) {
    config_key_clear_toggles();
    hud_current = screen;
    if (screen->init)
        screen->init();
}

void hud_start() {
    hud_change(&hud_serverlist);
}

// The connect begun from the command line or the server list, decided while the frames go
// on: a failure ends the program when it came from the command line, and goes back to the
// server list when it came from there.
static char hud_connect_address[256];
static int hud_connect_pending = 0;
static int hud_connect_exits = 0;

void hud_connect_failed() {
    log_error("Error: Connection failed (use --help for instructions)");
    exit(1);
}

void hud_connect_watch(const char* address, int exit_on_failure) {
    snprintf(hud_connect_address, sizeof hud_connect_address, "%s", address);
    hud_connect_pending = 1;
    hud_connect_exits = exit_on_failure;
    // The in-game screen from the start: the packets of the probation second (the map
    // download begins in it) and the keys pressed meanwhile reach it.
    hud_change(&hud_ingame);
    hud_flash_message("Connecting...", 10.0f);
}

void hud_connect_progress() {
    if (!hud_connect_pending || network_connect_result() < 0)
        return;
    hud_connect_pending = 0;
    int connected = network_connect_result();
    if (!connected && hud_connect_exits)
        hud_connect_failed();
    // A refusal or "No response" replaced the message; a connect abandoned did not.
    if (strcmp(hud_flash_text, "Connecting...") == 0)
        hud_flash_duration = 0.0f;
    if (!connected) {
        log_warn("Could not join %s", hud_connect_address);
        if (hud_current != &hud_serverlist)
            hud_change(&hud_serverlist);
        return;
    }
    log_info("Connection to %s successful", hud_connect_address);
    // A refusal of the first version went back to the server list.
    if (hud_current != &hud_ingame)
        hud_change(&hud_ingame);
}
