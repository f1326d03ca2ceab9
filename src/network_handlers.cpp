// What the client does with each packet the server sends.
#include <cstdlib>
#include <cstring>

#include "camera.h"
#include "gl.h"
#include "hud.h"
#include "kv6.h"
#include "log.h"
#include "model.h"
#include "network.h"
#include "player.h"
#include "protocol.h"
#include "sound.h"
#include "texture.h"

// Each handler in network_handler_table decodes its packet into a local struct, gives up if
// decoding fails, then writes the result into shared state: gamestate, player_table, the local_
// variables, the camera, the map and the HUD. network_handlers_install has to run first to put the
// handlers into the dispatch array. StateData sets local_player_id, and other handlers compare
// against it to tell the local player from the rest. Text goes through network_clean_text, and
// most positions through network_vector_usable, before they are stored.
GameState gamestate;
float local_damage_time = 0.0f;
// Held in client coordinates. SetHP converts it from the wire, while a kill copies it from the
// killer's record, which is already converted.
float local_damage_source[3] = {0.0f, 0.0f, 0.0f};
float local_death_time = 0.0f;
uint8_t local_respawn_time = 0;
uint8_t respawn_beep_last = 255;

void network_handlers_install() {
    memset(network_handlers, 0, sizeof network_handlers);
    network_handlers[PACKET_STATE_DATA] = read_PacketStateData;
    network_handlers[PACKET_MAP_START] = read_PacketMapStart;
    network_handlers[PACKET_MAP_CHUNK] = read_PacketMapChunk;
    network_handlers[PACKET_FOG_COLOR] = read_PacketFogColor;
    network_handlers[PACKET_ECHO_REQUEST] = read_PacketEchoRequest;
    network_handlers[PACKET_VERSION_REQUEST] = read_PacketVersionRequest;
}

// The fog image follows fog_color; the texture keeps its pixels, so they are refilled in place.
static void network_refill_fog() {
    // Allocated on the first fog change only: 512 * 512 pixels of 4 bytes is 1048576 bytes. Later
    // changes reuse the buffer.
    if (!texture_fog.pixels) {
        texture_fog.pixels = static_cast<uint8_t*>(malloc(512 * 512 * 4));
        if (!texture_fog.pixels) {
            log_fatal("Critical error: memory allocation failed (%s:%d)", "read_PacketFogColor", __LINE__);
            exit(1);
        }
        // Marks the buffer as belonging to the texture, since no other pointer to it is kept here.
        texture_fog.owns_pixels = 1;
    }
    fog_texture_fill(reinterpret_cast<uint32_t*>(texture_fog.pixels));
    texture_create(&texture_fog, 512, 512, texture_fog.pixels);
}

static void network_set_fog(uint8_t red, uint8_t green, uint8_t blue) {
    // Bytes 0 to 255 become 0.0 to 1.0. All three have to be set before network_refill_fog, which
    // redraws the image from fog_color.
    fog_color[0] = red / 255.0f;
    fog_color[1] = green / 255.0f;
    fog_color[2] = blue / 255.0f;
    network_refill_fog();
}

static void network_copy_team(gamestate_team* team, const char* name, uint8_t blue, uint8_t green, uint8_t red) {
    memcpy(team->name, name, 10);
    team->name[10] = 0;
    team->red = red;
    team->green = green;
    team->blue = blue;
}

static void network_copy_position(float out[3], const float in[3]) {
    memcpy(out, in, 3 * sizeof(float));
}

static void network_copy_intel(uint8_t out[12], const PacketIntelLocation& in, int carried) {
    memset(out, 0, 12);
    if (carried)
        out[0] = in.holder;
    else
        memcpy(out, in.position, 12);
}

void read_PacketStateData(const uint8_t* data, int length) {
    PacketStateData p;
    if (!protocol_read_PacketStateData(data, length, &p))
        return;
    network_copy_team(&gamestate.team_1, p.team_1_name, p.team_1_blue, p.team_1_green, p.team_1_red);
    network_copy_team(&gamestate.team_2, p.team_2_name, p.team_2_blue, p.team_2_green, p.team_2_red);
    gamestate.gamemode = p.gamemode;
    if (p.gamemode == GAMEMODE_CTF) {
        gamestate_ctf& ctf = gamestate.ctf;
        ctf.team_1_score = p.ctf.team_1_score;
        ctf.team_2_score = p.ctf.team_2_score;
        ctf.capture_limit = p.ctf.capture_limit;
        ctf.intels = p.ctf.intels;
        network_copy_intel(ctf.team_1_intel_location, p.ctf.team_1_intel, p.ctf.intels & 1);
        network_copy_intel(ctf.team_2_intel_location, p.ctf.team_2_intel, p.ctf.intels & 2);
        network_copy_position(ctf.team_1_base, p.ctf.team_1_base);
        network_copy_position(ctf.team_2_base, p.ctf.team_2_base);
    } else if (p.gamemode == GAMEMODE_TC) {
        gamestate.tc.territory_count = p.tc.territory_count;
        for (int i = 0; i < 16; i++) {
            gamestate.tc.territory[i] = {p.tc.territory[i].x, p.tc.territory[i].y, p.tc.territory[i].z,
                                         p.tc.territory[i].team};
        }
    } else {
        log_error("Unknown gamemode!");
    }

    sound_create(nullptr, SOUND_LOCAL, &sound_intro, 0.0f, 0.0f, 0.0f);
    network_set_fog(p.fog_red, p.fog_green, p.fog_blue);

    local_player_id = p.player_id;
    local_health = 100;
    local_blocks = 50;
    local_grenades = 3;

    hud_flash_duration = 0.0f;
    camera_mode = CAMERA_OVERVIEW;
    network_map_loading = 0;
    PlayerRecord& local = player_table[local_player_id];
    local.block_color[0] = local.block_color[1] = local.block_color[2] = 111;

    network_map_finish();

    // The team-coloured models take the new colours on their next draw.
    const gamestate_team* teams[2] = {&gamestate.team_1, &gamestate.team_2};
    for (int t = 0; t < 2; t++) {
        kv6_team_colors[t][0] = teams[t]->red;
        kv6_team_colors[t][1] = teams[t]->green;
        kv6_team_colors[t][2] = teams[t]->blue;
    }
    kv6_rebuild_team_models();
}

void read_PacketMapStart(const uint8_t* data, int length) {
    PacketMapStart p;
    if (!protocol_read_PacketMapStart(data, length, &p))
        return;
    // The CRC's bytes in the order they arrived name the cache file.
    const uint8_t crc[4] = {static_cast<uint8_t>(p.crc), static_cast<uint8_t>(p.crc >> 8),
                            static_cast<uint8_t>(p.crc >> 16), static_cast<uint8_t>(p.crc >> 24)};
    network_map_start(p.map_size, p.has_crc ? crc : nullptr, p.name);
}

void read_PacketMapChunk(const uint8_t* data, int length) {
    // Passed on undecoded; network_map_chunk receives the packet data and length as they came.
    network_map_chunk(data, length);
}

void read_PacketFogColor(const uint8_t* data, int length) {
    PacketFogColor p;
    if (!protocol_read_PacketFogColor(data, length, &p))
        return;
    network_set_fog(p.red, p.green, p.blue);
}

void read_PacketEchoRequest(const uint8_t* data, int length) {
    // The payload goes back unchanged and at the same length; it is not decoded at all.
    if (network_connected)
        network_send(PACKET_ECHO_REPLY, data, length);
}

void read_PacketVersionRequest(const uint8_t*, int) {
    if (!network_connected)
        return;
    uint8_t payload[64];
    ProtocolWriter w = protocol_writer(payload, sizeof payload);
    PacketVersionInfo info = protocol_client_version();
    protocol_write_PacketVersionInfo(&w, &info);
    // Sends only the bytes the writer has filled, not the whole 64 byte buffer.
    network_send(PACKET_VERSION_INFO, payload, static_cast<int>(w.length));
}
