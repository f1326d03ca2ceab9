#include "grenade.h"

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

// Render position or velocity to the physics frame and back: (x, z, 63 - y) / (x, z, -y).
static void grenade_to_physics(const Grenade& g, float pos[3], float vel[3]) {
    pos[0] = g.position[0];
    pos[1] = g.position[2];
    pos[2] = 63.0f - g.position[1];
    vel[0] = g.velocity[0];
    vel[1] = g.velocity[2];
    vel[2] = -g.velocity[1];
}

static void grenade_from_physics(Grenade& g, const float pos[3], const float vel[3]) {
    g.position[0] = pos[0];
    g.position[1] = 63.0f - pos[2];
    g.position[2] = pos[1];
    g.velocity[0] = vel[0];
    g.velocity[1] = -vel[2];
    g.velocity[2] = vel[1];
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
        g.spawn_time = window_get_time();
        grenade_from_physics(g, p, v);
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
}

static void grenade_explode(const Grenade& g) {
    const float* p = g.position;
    bool water = p[1] < 1.0f;
    const float* v = g.velocity;
    sound_create_moving(nullptr, SOUND_WORLD, water ? &sound_waterexplode : &sound_explode, p[0], p[1], p[2],
                        v[0] * 32.0f, v[1] * 32.0f, v[2] * 32.0f);
    uint32_t color = 0x00505050u;
    if (water) {
        uint32_t bottom = map_get(static_cast<int>(floorf(p[0])), 0, static_cast<int>(floorf(p[2])));
        if (bottom != MAP_AIR)
            color = bottom;
    }
    particle_spawn(color, p[0], p[1] + 1.5f, p[2], 20.0f, 1.5f, 64, 0.1f, 0.5f);
}

static void grenade_draw(const Grenade& g, float now) {
    const kv6_model& model = model_grenade;
    const float* v = g.velocity;
    matrix_stack_push();
    matrix_translate_by(g.position[0], g.position[1] + (2.0f * model.zsiz + model.zpiv) * model.scale,
                        g.position[2]);
    if (fabsf(v[0]) > 0.05f && fabsf(v[1]) > 0.05f && fabsf(v[2]) > 0.05f)
        matrix_rotate_axis(-720.0f * now, -v[2], 0.0f, v[0]);
    matrix_send_modelview();
    kv6_render(&model_grenade, 0);
    matrix_stack_pop();
}

void grenade_update_at(float now, float dt, int draw) {
    for (Grenade& g : grenades) {
        if (!g.used)
            continue;
        if (now - g.spawn_time > g.fuse) {
            grenade_explode(g);
            g.used = 0;
            continue;
        }
        float pos[3], vel[3];
        grenade_to_physics(g, pos, vel);
        int kind = grenade_move(pos, vel, dt);
        grenade_from_physics(g, pos, vel);
        if (kind == GRENADE_BOUNCE_LOUD)
            sound_create_moving(nullptr, SOUND_WORLD, &sound_grenadebounce, g.position[0], g.position[1],
                                g.position[2], g.velocity[0] * 32.0f, g.velocity[1] * 32.0f,
                                g.velocity[2] * 32.0f);
        if (draw)
            grenade_draw(g, now);
    }
}

void grenade_update_all(float dt) {
    grenade_update_at(window_get_time(), dt, 1);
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
