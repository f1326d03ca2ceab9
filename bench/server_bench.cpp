// The companion server's clock on a real map, without sockets: one service tick (5 ms of play)
// of the game rules with 32 players moving on normandie.vxl, the respawns, objective checks
// and restocks, and 100 grenades in flight that blast the map as their fuses run out.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_support.h"
#include "combat.h"
#include "file.h"
#include "game.h"
#include "grenade_physics.h"
#include "rules.h"
#include "world.h"

namespace {

bool server_bench_world() {
    static int loaded = -1;
    if (loaded < 0)
        loaded = world_load_file((std::string(MH_MAPS_DIR) + "/normandie.vxl").c_str());
    return loaded;
}

// 32 players in both teams, walking with their guns; returns the clock.
double server_bench_players(GameOutbox* out) {
    game_init(PROTOCOL_GAMEMODE_CTF, 32, 1);
    double now = 1000.0;
    for (int i = 0; i < 32; i++) {
        int id = game_player_add(3);
        game_player_ready(id, out);
        PacketExistingPlayer e = {};
        e.team = static_cast<int8_t>(i % 2);
        e.weapon = static_cast<uint8_t>(i % 3);
        strcpy(e.name, "bench");
        std::vector<uint8_t> join = protocol_packet(PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer, e);
        game_handle_packet(id, join.data(), join.size(), now, out, nullptr);
        const uint8_t keys[] = {PACKET_INPUT_DATA, 0, 1};
        game_handle_packet(id, keys, sizeof keys, now, out, nullptr);
    }
    out->messages.clear();
    return now;
}

void BM_ServerTick(benchmark::State& state) {
    if (!server_bench_world()) {
        state.SkipWithError("no normandie.vxl");
        return;
    }
    GameOutbox out;
    double now = server_bench_players(&out);
    const int grenades = static_cast<int>(state.range(0));
    int thrown = 0;
    for (auto _ : state) {
        // Keep the grenades in flight topped up: each lives 3 seconds.
        for (CombatGrenade& g : combat_grenades) {
            if (g.used || thrown >= grenades)
                continue;
            const GamePlayer& p = game_players[thrown % 32];
            g = {1, thrown % 32, p.team, grenade_fuse_steps(GRENADE_FUSE_MAX),
                 {p.position[0], p.position[1], p.position[2]}, {0.3f, 0.1f, -0.2f}};
            thrown++;
        }
        now += 0.005;
        rules_update(now, &out);
        int live = 0;
        for (const CombatGrenade& g : combat_grenades)
            live += g.used;
        thrown = live;
        out.messages.clear();
    }
    world_restore();  // the blasts leave the map as the other benchmarks expect it
    bench_cores(state);
}
BENCHMARK(BM_ServerTick)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
