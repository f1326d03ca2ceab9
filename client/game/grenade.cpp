#include "grenade.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "grenade_physics.h"
#include "local.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "particle.h"
#include "player.h"
#include "protocol.h"
#include "sound.h"
#include "window.h"

Grenade grenades[GRENADE_SLOTS];
float grenade_last_blast[3] = {0.0f, 0.0f, 0.0f};
int grenade_blasts = 0;
// Time since the last step, less than GRENADE_STEP: how far the drawing is between two steps.
static float grenade_step_due = 0.0f;

// A physics-frame position or velocity in render coordinates: (x, 63 - z, y) / (x, -z, y).
static void grenade_render_position(const float p[3], float out[3]) {
    out[0] = p[0];
    out[1] = 63.0f - p[2];
    out[2] = p[1];
}

static void grenade_render_velocity(const float v[3], float out[3]) {
    out[0] = v[0];
    out[1] = -v[2];
    out[2] = v[1];
}

int grenade_spawn(uint8_t owner, float fuse, const float pos[3], const float vel[3]) {
    float p[3] = {pos[0], pos[1], pos[2]}, v[3] = {vel[0], vel[1], vel[2]};
    if (!grenade_sanitize(&fuse, p, v))
        return -1;
    for (int i = 0; i < GRENADE_SLOTS; i++) {
        Grenade& g = grenades[i];
        if (g.used)
            continue;
        g.used = 1;
        g.owner = owner;
        g.fuse = fuse;
        g.steps_left = grenade_fuse_steps(fuse);
        g.spawn_time = window_get_time();
        for (int a = 0; a < 3; a++) {
            g.position[a] = g.previous[a] = p[a];
            g.velocity[a] = v[a];
        }
        return i;
    }
    return -1;
}

int grenade_receive(const uint8_t* data, int length) {
    PacketGrenade packet;
    if (length < 0 || !protocol_read_PacketGrenade(data, static_cast<size_t>(length), &packet))
        return -1;
    return grenade_spawn(packet.player_id, packet.fuse, packet.position, packet.velocity);
}

void grenade_clear() {
    memset(grenades, 0, sizeof grenades);
    grenade_step_due = 0.0f;
}

static void grenade_explode(const Grenade& g) {
    float p[3], v[3];
    grenade_render_position(g.position, p);
    grenade_render_velocity(g.velocity, v);
    bool water = p[1] < 1.0f;
    sound_create_moving(nullptr, SOUND_WORLD, water ? &sound_waterexplode : &sound_explode, p[0], p[1], p[2],
                        v[0] * 32.0f, v[1] * 32.0f, v[2] * 32.0f);
    uint32_t color = 0x00505050u;
    if (water) {
        uint32_t bottom = map_get(static_cast<int>(floorf(p[0])), 0, static_cast<int>(floorf(p[2])));
        if (bottom != MAP_AIR)
            color = bottom;
    }
    particle_spawn(color, p[0], p[1] + 1.5f, p[2], 20.0f, 1.5f, 64, 0.1f, 0.5f);
    memcpy(grenade_last_blast, g.position, sizeof grenade_last_blast);
    grenade_blasts++;
}

// One step of one grenade: the blast once its steps are spent, else a move (the blast comes
// before the move of its last step, as on the server).
static void grenade_step(Grenade& g) {
    if (g.steps_left <= 0) {
        grenade_explode(g);
        g.used = 0;
        return;
    }
    memcpy(g.previous, g.position, sizeof g.previous);
    int kind = grenade_move(g.position, g.velocity, GRENADE_STEP);
    g.steps_left--;
    if (kind != GRENADE_BOUNCE_LOUD)
        return;
    float p[3], v[3];
    grenade_render_position(g.position, p);
    grenade_render_velocity(g.velocity, v);
    sound_create_moving(nullptr, SOUND_WORLD, &sound_grenadebounce, p[0], p[1], p[2], v[0] * 32.0f, v[1] * 32.0f,
                        v[2] * 32.0f);
}

void grenade_tick(float dt) {
    if (!(dt > 0.0f))
        return;
    // A long stall is not made up for with a burst of steps beyond one second.
    grenade_step_due = std::min(grenade_step_due + dt, 1.0f);
    while (grenade_step_due >= GRENADE_STEP) {
        grenade_step_due -= GRENADE_STEP;
        for (Grenade& g : grenades)
            if (g.used)
                grenade_step(g);
    }
}

void grenade_draw_all() {
    const kv6_model& model = model_grenade;
    const float now = window_get_time(), between = grenade_step_due / GRENADE_STEP;
    for (const Grenade& g : grenades) {
        if (!g.used)
            continue;
        float physics[3], p[3], v[3];
        for (int a = 0; a < 3; a++)
            physics[a] = g.previous[a] + (g.position[a] - g.previous[a]) * between;
        grenade_render_position(physics, p);
        grenade_render_velocity(g.velocity, v);
        matrix_stack_push();
        matrix_translate_by(p[0], p[1] + (2.0f * model.zsiz + model.zpiv) * model.scale, p[2]);
        if (fabsf(v[0]) > 0.05f && fabsf(v[1]) > 0.05f && fabsf(v[2]) > 0.05f)
            matrix_rotate_axis(-720.0f * now, -v[2], 0.0f, v[0]);
        matrix_send_modelview();
        kv6_render(&model_grenade, 0);
        matrix_stack_pop();
    }
}

// Sends the local player's grenade and spawns it through the same packet path as remote ones.
static void grenade_send(float fuse, const float velocity[3]) {
    const PlayerRecord& p = player_table[local_player_id];
    PacketGrenade packet;
    packet.player_id = local_player_id;
    packet.fuse = fuse;
    protocol_position_to_wire(p.pos, packet.position);
    memcpy(packet.velocity, velocity, sizeof packet.velocity);
    uint8_t payload[32];
    ProtocolWriter w = protocol_writer(payload, sizeof payload);
    protocol_write_PacketGrenade(&w, &packet);
    network_send(PACKET_GRENADE, payload, static_cast<int>(w.length));
    grenade_receive(payload, static_cast<int>(w.length));
    if (local_grenades > 0)
        local_grenades--;
}

void grenade_throw() {
    PlayerRecord& p = player_table[local_player_id];
    float now = window_get_time();
    float fuse = 3.0f - (now - p.grenade_pin_time);
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    if (fuse > 0.0f) {
        float client[3];
        for (int a = 0; a < 3; a++)
            client[a] = p.orientation[a] + p.velocity[a];
        protocol_direction_to_wire(client, velocity);
    } else {
        fuse = 0.0f;
    }
    grenade_send(fuse, velocity);
    p.item_use_time = now;
}

void grenade_check_held(float now) {
    PlayerRecord& p = player_table[local_player_id];
    if (!(p.input_buttons & BUTTON_PRIMARY) || p.held_tool != TOOL_GRENADE || local_grenades <= 0)
        return;
    if (now - p.grenade_pin_time <= 3.0f)
        return;
    const float still[3] = {0.0f, 0.0f, 0.0f};
    grenade_send(0.0f, still);
    p.grenade_pin_time = now;
}
