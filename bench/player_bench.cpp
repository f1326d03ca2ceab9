// The player pass of a frame with 32 players in view: movement, culling, the crosshair pick and
// every body part drawn (software GL under Xvfb), finished with glFinish.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <unistd.h>

#include <cstring>

#include "bench_support.h"
#include "camera.h"
#include "local.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "player.h"
#include "player_draw.h"

static void BM_PlayersTickPickAndDraw(benchmark::State& state) {
    if (!bench_gl() || chdir(MH_RUN_DIR) != 0) {
        state.SkipWithError("no display or run directory");
        return;
    }
    kv6_init();
    player_init();
    memset(map_colors, 0xFF, sizeof(uint32_t) * map_size_x * map_size_y * map_size_z);
    for (int z = 200; z < 312; z++)
        for (int x = 200; x < 312; x++)
            map_colors[map_index(x, 20, z)] = 0x00606060u;
    camera_mode = CAMERA_OVERVIEW;
    camera_pos[0] = 256.0f;
    camera_pos[1] = 26.0f;
    camera_pos[2] = 230.0f;
    camera_pitch = 1.8f;
    camera_yaw = 0.0f;
    local_player_id = 0;
    for (int id = 1; id <= 32; id++) {
        PlayerRecord* p = &player_table[id];
        player_reset(p);
        p->connected = p->alive = 1;
        p->team = id % 2;
        p->held_tool = id % 4;
        p->pos[0] = p->draw_pos[0] = 240.0f + (id % 8) * 4.0f;
        p->pos[1] = p->draw_pos[1] = 22.26f;
        p->pos[2] = p->draw_pos[2] = 245.0f + (id / 8) * 4.0f;
        p->orientation[0] = p->smooth_orientation[0] = 1.0f;
        p->input_keys = INPUT_FORWARD;
    }
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        matrix_use(projection_matrix);
        matrix_set_identity();
        matrix_apply_perspective(70.0f, 800.0f / 600.0f, 0.1f, 320.0f);
        matrix_send_projection();
        matrix_use(view_matrix);
        matrix_set_identity();
        float d[3];
        camera_direction(d);
        matrix_apply_look_at(camera_pos[0], camera_pos[1], camera_pos[2], camera_pos[0] + d[0], camera_pos[1] + d[1],
                             camera_pos[2] + d[2], 0, 1, 0);
        matrix_use(model_matrix);
        matrix_set_identity();
        matrix_send_modelview();
        frustum_update();
        players_tick(1.0f / 60.0f);
        camera_pick();
        players_draw();
        glFinish();
    }
    bench_cores(state);
    player_reset_all();
}
BENCHMARK(BM_PlayersTickPickAndDraw)->Unit(benchmark::kMillisecond);
