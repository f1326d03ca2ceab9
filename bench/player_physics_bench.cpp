// Movement steps of the shared player physics on a real map: 32 players walking, turning and
// jumping over the terrain of normandie.vxl at 60 steps per second, the load of a full server.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file.h"
#include "map.h"
#include "player_physics.h"

static bool player_bench_map() {
    static int loaded = -1;
    if (loaded >= 0)
        return loaded;
    map_init();
    size_t size = 0;
    unsigned char* data = file_load((std::string(MH_MAPS_DIR) + "/normandie.vxl").c_str(), &size);
    loaded = data && map_vxl_load(data, size);
    free(data);
    return loaded;
}

static void BM_PlayerPhysicsStep(benchmark::State& state) {
    if (!player_bench_map()) {
        state.SkipWithError("no normandie.vxl");
        return;
    }
    const int players = 32;
    PlayerBody p[players];
    memset(p, 0, sizeof p);
    for (int i = 0; i < players; i++) {
        p[i].alive = 1;
        p[i].pos[0] = 150.0f + 7.0f * i;
        p[i].pos[1] = 62.0f;
        p[i].pos[2] = 256.0f;
        p[i].input_keys = INPUT_FORWARD | (i % 3 == 0 ? INPUT_SPRINT : 0);
    }
    float now = 0.0f;
    long steps = 0;
    for (auto _ : state) {
        now += 1.0f / 60.0f;
        for (int i = 0; i < players; i++) {
            float angle = now * 0.5f + i;
            p[i].orientation[0] = cosf(angle);
            p[i].orientation[2] = sinf(angle);
            p[i].jump_request = (steps / players) % 90 == static_cast<long>(i);
            player_physics_step(&p[i], 1.0f / 60.0f, now, nullptr);
            steps++;
        }
    }
    state.SetItemsProcessed(steps);
}
BENCHMARK(BM_PlayerPhysicsStep);
