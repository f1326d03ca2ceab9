#include "lifecycle.h"

#include "camera.h"
#include "chunk.h"
#include "font.h"
#include "gl.h"
#include "grenade.h"
#include "local.h"
#include "map.h"
#include "map_damage.h"
#include "map_falling.h"
#include "model.h"
#include "network.h"
#include "network_handlers.h"
#include "particle.h"
#include "ping.h"
#include "player.h"
#include "sound.h"
#include "texture.h"
#include "tool.h"
#include "tracer.h"
#include "weapon.h"

// The order is the start-up's and the tick's: the players move before the camera follows
// them, the tools act from where the camera looks, the local player's state goes out last.
const ClientModule client_modules[] = {
    {"map", map_init, nullptr, nullptr, nullptr, LIFECYCLE_ALWAYS},
    {"gl", gl_init, nullptr, nullptr, nullptr, LIFECYCLE_ALWAYS},
    {"font", font_init, nullptr, nullptr, nullptr, LIFECYCLE_ALWAYS},
    {"network", network_init, nullptr, nullptr, network_shutdown, LIFECYCLE_ALWAYS},
    {"network_handlers", network_handlers_install, nullptr, nullptr, nullptr, LIFECYCLE_ALWAYS},
    {"model", kv6_init, nullptr, nullptr, nullptr, LIFECYCLE_ALWAYS},
    {"texture", texture_init, nullptr, nullptr, nullptr, LIFECYCLE_ALWAYS},
    {"sound", sound_init, nullptr, [](float) { sound_update(); }, nullptr, LIFECYCLE_ALWAYS},
    {"ping", ping_init, nullptr, nullptr, ping_deinit, LIFECYCLE_ALWAYS},
    {"chunk", chunk_init, nullptr, nullptr, nullptr, LIFECYCLE_ALWAYS},
    {"player", player_init, player_reset_all, players_tick, nullptr, LIFECYCLE_WORLD},
    {"camera", nullptr, camera_map_start, camera_tick, nullptr, LIFECYCLE_WORLD},
    {"tool", nullptr, nullptr, tool_tick, nullptr, LIFECYCLE_PLAY},
    {"weapon", weapon_reset, weapon_map_start, weapon_tick, nullptr, LIFECYCLE_PLAY},
    {"grenade", nullptr, grenade_clear, grenade_tick, nullptr, LIFECYCLE_PLAY},
    {"tracer", tracer_init, tracer_init, tracer_step_all, nullptr, LIFECYCLE_PLAY},
    {"map_damage", nullptr, map_damage_clear, nullptr, nullptr, LIFECYCLE_ALWAYS},
    {"map_falling", map_falling_init, map_falling_clear, map_falling_tick, nullptr, LIFECYCLE_PLAY},
    {"particle", particle_init, particle_clear, particle_update_all, nullptr, LIFECYCLE_ALWAYS},
    {"local", nullptr, nullptr, [](float) { local_send_state(); }, nullptr, LIFECYCLE_ALWAYS},
};
const int client_module_count = static_cast<int>(sizeof client_modules / sizeof client_modules[0]);

void lifecycle_init() {
    for (const ClientModule& m : client_modules)
        if (m.init)
            m.init();
}

void lifecycle_map_start() {
    for (const ClientModule& m : client_modules)
        if (m.map_start)
            m.map_start();
}

void lifecycle_tick(float dt, int world_shown) {
    for (const ClientModule& m : client_modules) {
        if (!m.tick)
            continue;
        if (m.tick_when != LIFECYCLE_ALWAYS && !world_shown)
            continue;
        if (m.tick_when == LIFECYCLE_PLAY && network_map_loading)
            continue;
        m.tick(dt);
    }
}

void lifecycle_shutdown() {
    for (int i = client_module_count - 1; i >= 0; i--)
        if (client_modules[i].shutdown)
            client_modules[i].shutdown();
}
