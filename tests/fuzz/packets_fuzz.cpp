// Fuzzes what a client can send: every packet reader of the protocol with whatever bytes, and
// the server's packet handling with a sequence of packets from two players (one in the game,
// one still choosing a team) on a flat map.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game.h"
#include "log.h"
#include "map.h"
#include "protocol.h"
#include "rules.h"

template <typename T>
static void fuzz_read(int (*reader)(const uint8_t*, size_t, T*), const uint8_t* data, size_t size) {
    static T record;
    reader(data, size, &record);
}

static void fuzz_readers(const uint8_t* data, size_t size) {
    fuzz_read(protocol_read_PacketPositionData, data, size);
    fuzz_read(protocol_read_PacketOrientationData, data, size);
    fuzz_read(protocol_read_PacketWorldUpdate, data, size);
    fuzz_read(protocol_read_PacketInputData, data, size);
    fuzz_read(protocol_read_PacketWeaponInput, data, size);
    fuzz_read(protocol_read_PacketHit, data, size);
    fuzz_read(protocol_read_PacketSetHP, data, size);
    fuzz_read(protocol_read_PacketGrenade, data, size);
    fuzz_read(protocol_read_PacketSetTool, data, size);
    fuzz_read(protocol_read_PacketSetColor, data, size);
    fuzz_read(protocol_read_PacketExistingPlayer, data, size);
    fuzz_read(protocol_read_PacketMoveObject, data, size);
    fuzz_read(protocol_read_PacketCreatePlayer, data, size);
    fuzz_read(protocol_read_PacketBlockAction, data, size);
    fuzz_read(protocol_read_PacketBlockLine, data, size);
    fuzz_read(protocol_read_PacketStateData, data, size);
    fuzz_read(protocol_read_PacketKillAction, data, size);
    fuzz_read(protocol_read_PacketChatMessage, data, size);
    fuzz_read(protocol_read_PacketMapStart, data, size);
    fuzz_read(protocol_read_PacketMapChunk, data, size);
    fuzz_read(protocol_read_PacketPlayerLeft, data, size);
    fuzz_read(protocol_read_PacketTerritoryCapture, data, size);
    fuzz_read(protocol_read_PacketProgressBar, data, size);
    fuzz_read(protocol_read_PacketIntelCapture, data, size);
    fuzz_read(protocol_read_PacketIntelPickup, data, size);
    fuzz_read(protocol_read_PacketIntelDrop, data, size);
    fuzz_read(protocol_read_PacketFogColor, data, size);
    fuzz_read(protocol_read_PacketWeaponReload, data, size);
    fuzz_read(protocol_read_PacketChangeTeam, data, size);
    fuzz_read(protocol_read_PacketChangeWeapon, data, size);
    fuzz_read(protocol_read_PacketMapCached, data, size);
    fuzz_read(protocol_read_PacketEchoRequest, data, size);
    fuzz_read(protocol_read_PacketVersionInfo, data, size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        map_init();
        log_set_silent(1);
        // Ground at depth 40 everywhere, so that joins find a spawn at once.
        for (int y = 0; y <= 23; y++)
            for (int z = 0; z < map_size_z; z++)
                for (int x = 0; x < map_size_x; x++)
                    map_colors[map_index(x, y, z)] = 0x00406080;
        return true;
    }();
    (void)ready;
    fuzz_readers(data, size);

    game_init(PROTOCOL_GAMEMODE_CTF, 4, 1);
    GameOutbox out;
    int in_game = game_player_add(3), choosing = game_player_add(4);
    game_player_ready(in_game, &out);
    game_player_ready(choosing, &out);
    const uint8_t join[] = {PACKET_EXISTING_PLAYER, 0, 0, 1, 2, 0, 0, 0, 0, 9, 9, 9, 'f', 0};
    double now = 10.0;
    game_handle_packet(in_game, join, sizeof join, now, &out, nullptr);
    // The input is a sequence of packets, each after a length byte; odd lengths come from the
    // player still choosing. Each packet is an exact-size copy so that overreads show.
    size_t at = 0;
    while (at < size) {
        size_t length = data[at++];
        if (length > size - at)
            length = size - at;
        std::vector<uint8_t> packet(data + at, data + at + length);
        at += length;
        game_handle_packet(length & 1 ? choosing : in_game, packet.data(), packet.size(), now, &out, nullptr);
        // The rules' clock moves on between packets: respawns, captures and rounds happen too.
        now += 0.5;
        rules_update(now, &out);
    }
    uint8_t update[8192];
    for (int form = 0; form < 2; form++) {
        ProtocolWriter w = protocol_writer(update, sizeof update);
        game_world_update(form, &w);
    }
    return 0;
}
