// Drawing the voxel models: the calling thread's processor time per frame (the software
// renderer shades, clips, sets up and bins every triangle on the calling thread) for
// 0: the HUD's four spinning tool icons and the territory icon, as the HUD draws them;
// 1: 32 players (head, torso, arms, legs, rifle) in the world in front of the camera.
// Counter issue_us: the median of that time per frame.
// Needs a display (run under xvfb-run from the build directory).
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "camera.h"
#include "config.h"
#include "gamestate.h"
#include "gl.h"
#include "hud.h"
#include "hud_ingame.h"
#include "local.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "player.h"
#include "player_draw.h"
#include "weapon.h"

namespace {

double bench_thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

// The HUD state that shows the four tool icons and the territory icon.
void bench_icon_state() {
    player_reset_all();
    local_player_id = 0;
    PlayerRecord& local = player_table[0];
    local.connected = local.alive = 1;
    local.team = TEAM_1;
    local.held_tool = TOOL_BLOCK;
    local.raising = 1;
    local.block_color[0] = 31;
    local_blocks = 50;
    local_grenades = 3;
    local_ammo = 10;
    local_reserve = 50;
    camera_mode = CAMERA_FIRST_PERSON;
    hud_menu = MENU_NONE;
    network_map_loading = 0;
    memset(&gamestate, 0, sizeof gamestate);
    gamestate.gamemode = GAMEMODE_TC;
    gamestate.tc.territory_count = 1;
    // Wire coordinates of the local player's position (x, z, 63 - y).
    gamestate.tc.territory[0] = {local.pos[0], local.pos[2], 63.0f - local.pos[1], 1};
}

// 32 standing players in a 8 x 4 grid 6..24 blocks ahead of the camera, facing it.
void bench_player_state() {
    player_reset_all();
    local_player_id = 40;
    player_table[40].connected = 1;
    player_table[40].team = TEAM_SPECTATOR;
    camera_mode = CAMERA_FIRST_PERSON;
    for (int i = 0; i < 32; i++) {
        PlayerRecord& p = player_table[i];
        p.connected = p.alive = 1;
        p.team = i % 2 ? TEAM_2 : TEAM_1;
        p.held_tool = TOOL_GUN;
        p.pos[0] = p.draw_pos[0] = 6.0f + (i / 8) * 6.0f;
        p.pos[1] = p.draw_pos[1] = 0.0f;
        p.pos[2] = p.draw_pos[2] = (i % 8) * 1.5f - 5.25f;
        p.orientation[0] = p.smooth_orientation[0] = -1.0f;
        p.spade_time = 1e9f;
    }
}

void BM_ModelDraw(benchmark::State& state) {
    std::filesystem::path previous = std::filesystem::current_path();
    std::error_code error;
    std::filesystem::current_path(MH_RUN_DIR, error);
    if (error || !bench_gl()) {
        state.SkipWithError("no display or run directory");
        return;
    }
    static bool loaded = false;
    if (!loaded) {
        kv6_init();
        loaded = true;
    }
    const bool icons = state.range(0) == 0;
    icons ? bench_icon_state() : bench_player_state();
    glViewport(0, 0, 800, 600);
    std::vector<double> issue;
    for (auto _ : state) {
        glEnable(GL_DEPTH_TEST);
        glDepthRange(0.0, 1.0);
        glClearColor(0.5f, 0.7f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The renderer starts a frame's scene at its first draw; in a game frame the world
        // pays for that, so one point does here, untimed.
        glBegin(GL_POINTS);
        glVertex3f(0.0f, 0.0f, -1.0f);
        glEnd();
        double t0;
        if (icons) {
            t0 = bench_thread_seconds();
            hud_ingame_render_3d();
        } else {
            bench_view(0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f);
            kv6_set_light(-1, -1, -1);
            t0 = bench_thread_seconds();
            for (int i = 0; i < 32; i++)
                player_render(&player_table[i], i);
        }
        issue.push_back(bench_thread_seconds() - t0);
        glFinish();
    }
    glDepthRange(0.0, 1.0);
    std::sort(issue.begin(), issue.end());
    state.counters["issue_us"] = 1e6 * issue[issue.size() / 2];
    state.SetLabel(icons ? "4 tool icons + territory icon" : "32 players");
    bench_cores(state);
    std::filesystem::current_path(previous, error);
}
BENCHMARK(BM_ModelDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
