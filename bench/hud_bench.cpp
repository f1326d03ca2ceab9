// The in-game HUD's cost per frame: a world frame from the map centre of normandie.vxl, drawn
// alone and then with the whole HUD over it (every element at once), at 800 x 600 and
// 1600 x 1200 in an off-screen frame of that size. Needs a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "camera.h"
#include "chat.h"
#include "chunk.h"
#include "config.h"
#include "font.h"
#include "gamestate.h"
#include "gl.h"
#include "hud.h"
#include "hud_ingame.h"
#include "local.h"
#include "main.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "player.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"

namespace {

// The run directory's images, models and fonts, loaded once.
// Note: the run directory must be the working directory (fonts are baked on first use).
bool bench_hud_assets() {
    static bool loaded = false;
    if (!loaded) {
        texture_init();
        kv6_init();
        font_init();
        loaded = true;
    }
    return true;
}

// Everything the HUD can show at once: the local player in first person raising the block
// (tool icons, palette), 32 players a team on the scoreboard and the maps, six chat and
// six kill-feed lines, the network graph, the damage indicator, a territory being captured,
// the exit prompt, the centre message and the frame-rate block.
void bench_hud_state(bool big_map) {
    player_reset_all();
    for (int i = 0; i < 64; i++) {
        PlayerRecord& p = player_table[i];
        snprintf(p.name, sizeof p.name, "Player%02d", i);
        p.connected = p.alive = 1;
        p.team = i < 32 ? TEAM_1 : TEAM_2;
        p.score = i * 7 % 23;
        p.pos[0] = camera_pos[0] + i % 8 * 6.0f - 24.0f;
        p.pos[1] = camera_pos[1];
        p.pos[2] = camera_pos[2] + i / 8 * 6.0f - 24.0f;
        p.orientation[0] = 1.0f;
    }
    local_player_id = 0;
    PlayerRecord& local = player_table[0];
    local.held_tool = TOOL_BLOCK;
    local.raising = 1;
    local.block_color[0] = 31, local.block_color[1] = local.block_color[2] = 0;
    local.pos[0] = camera_pos[0], local.pos[1] = camera_pos[1], local.pos[2] = camera_pos[2];
    camera_mode = CAMERA_FIRST_PERSON;
    hud_menu = MENU_NONE;
    hud_exit_prompt = 1;
    local_health = 25;
    local_damage_time = 1e9f;
    local_damage_source[0] = camera_pos[0] + 10.0f;

    memset(&gamestate, 0, sizeof gamestate);
    strcpy(gamestate.team_1.name, "Blue");
    gamestate.team_1.blue = 255;
    strcpy(gamestate.team_2.name, "Green");
    gamestate.team_2.green = 255;
    gamestate.gamemode = GAMEMODE_TC;
    gamestate.tc.territory_count = 16;
    for (int i = 0; i < 16; i++) {
        // Wire coordinates: the first territory at the local player (x, 63 - y up, z down).
        gamestate.tc.territory[i] = {camera_pos[0] + 20.0f * i, camera_pos[2], 63.0f - camera_pos[1],
                                     static_cast<uint8_t>(i % 3)};
    }
    gamestate.progressbar = {TEAM_2, 0, 0.2f, 0.0f, 0.0f};

    for (int i = 0; i < 6; i++) {
        chat_add(0, 0xFFFFFF, "Player07: a chat line of the usual length, with some words");
        chat_add(1, 0x00FFFF, "Player12 killed Player40 (Headshot)");
    }
    for (int i = 0; i < CHAT_SLOTS; i++)
        chat_times[0][i] = chat_times[1][i] = 1e9f;
    for (int i = 0; i < NETWORK_STATS_SIZE; i++)
        network_stats[i] = {.outgoing = 1500 + 40 * i, .incoming = 9000 + 100 * i, .avg_ping = 60};
    memset(window_key_state, 0, sizeof window_key_state);
    window_key_state[ACTION_VIEW_SCORE] = 1;
    window_key_state[ACTION_NETWORK_STATS] = 1;
    window_key_state[ACTION_VIEW_MAP] = big_map;
    hud_flash_message("Centre message", 1e9f);
    settings.show_fps = 1;
}

// An off-screen frame of the window's size, bound while the record lives, with the HUD state
// and the view from the map centre.
struct BenchHudFrame {
    bench_frame frame = {};
    std::filesystem::path previous;
    bool ready = false;

    BenchHudFrame(int w, int h, bool big_map) {
        previous = std::filesystem::current_path();
        std::error_code error;
        std::filesystem::current_path(MH_RUN_DIR, error);
        if (error || !bench_gl() || !bench_use_map(BENCH_MAPS[0]) || !bench_hud_assets())
            return;
        static int meshed = 0;
        if (!meshed) {
            bench_pool_run();
            meshed = 1;
        }
        frame = bench_frame_create(w, h, true);
        glViewport(0, 0, w, h);
        settings.xres = w;
        settings.yres = h;
        font_reset();
        bench_view_from_centre();
        bench_hud_state(big_map);
        ready = true;
    }
    ~BenchHudFrame() {
        if (ready) {
            bench_frame_destroy(&frame);
            glViewport(0, 0, 800, 600);
            settings.xres = 800;
            settings.yres = 600;
            font_reset();
        }
        std::error_code error;
        std::filesystem::current_path(previous, error);
    }

    // Processor time of the calling thread spent issuing the last frame's HUD (the renderer
    // transforms, sets up and bins triangles on this thread; it rasterises on its own).
    double hud_issue_seconds = 0.0;

    // One frame: the world, then the HUD over it when asked, finished before returning.
    void draw(bool hud) {
        glEnable(GL_DEPTH_TEST);
        glDepthRange(0.0, 1.0);
        glClearColor(fog_color[0], fog_color[1], fog_color[2], fog_color[3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        bench_view_from_centre();
        // As the client's world pass does before the world.
        if (hud)
            hud_ingame_mask_world();
        fog_enable();
        glShadeModel(GL_FLAT);
        chunk_draw_visible();
        fog_disable();
        if (hud) {
            timespec t0, t1;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
            hud_ingame_render_3d();
            main_setup_2d();
            hud_ingame_render_2d(settings.xres / 800.0f, settings.yres / 600.0f);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
            hud_issue_seconds = (t1.tv_sec - t0.tv_sec) + 1e-9 * (t1.tv_nsec - t0.tv_nsec);
        }
        glFinish();
    }
};

// Arguments: size (0: 800 x 600, 1: 1600 x 1200), HUD (0 none, 1 with the minimap, 2 with
// the big map).
void BM_HudFrame(benchmark::State& state) {
    const int w = state.range(0) ? 1600 : 800, h = state.range(0) ? 1200 : 600;
    BenchHudFrame frame(w, h, state.range(1) == 2);
    if (!frame.ready) {
        state.SkipWithError("no display, map or assets");
        return;
    }
    const bool hud = state.range(1) != 0;
    for (auto _ : state)
        frame.draw(hud);
    state.SetLabel(std::string(BENCH_MAPS[0]) + " " + std::to_string(w) + "x" + std::to_string(h) +
                   (hud ? state.range(1) == 2 ? " world + HUD (big map)" : " world + HUD (minimap)" : " world"));
    bench_cores(state);
}
BENCHMARK(BM_HudFrame)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(3);

}  // namespace

namespace {

// The same two frames alternating, world alone then world and HUD, so that a machine busy
// with other work slows both alike: the time is the median of the HUD's extra time per pair.
// Arguments: size (0: 800 x 600, 1: 1600 x 1200), big map (0 minimap, 1 big map).
void BM_HudCost(benchmark::State& state) {
    const int w = state.range(0) ? 1600 : 800, h = state.range(0) ? 1200 : 600;
    BenchHudFrame frame(w, h, state.range(1) == 1);
    if (!frame.ready) {
        state.SkipWithError("no display, map or assets");
        return;
    }
    // Beside the wall-clock times, the processor time of the whole process (the renderer's
    // threads included), which a busy machine disturbs far less.
    auto cpu_now = [] {
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec + 1e-9 * t.tv_nsec;
    };
    std::vector<double> world, extra, extra_cpu, issue;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        double c0 = cpu_now();
        frame.draw(false);
        auto t1 = std::chrono::steady_clock::now();
        double c1 = cpu_now();
        frame.draw(true);
        auto t2 = std::chrono::steady_clock::now();
        double c2 = cpu_now();
        double a = std::chrono::duration<double>(t1 - t0).count(), b = std::chrono::duration<double>(t2 - t1).count();
        world.push_back(a);
        extra.push_back(b - a);
        extra_cpu.push_back((c2 - c1) - (c1 - c0));
        issue.push_back(frame.hud_issue_seconds);
        state.SetIterationTime(std::max(b - a, 0.0));
    }
    auto median_ms = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return 1000.0 * v[v.size() / 2];
    };
    state.counters["world_ms"] = median_ms(world);
    state.counters["hud_extra_median_ms"] = median_ms(extra);
    state.counters["hud_extra_cpu_ms"] = median_ms(extra_cpu);
    // The calling thread's share alone: the serial part that more renderer threads cannot hide.
    state.counters["hud_issue_ms"] = median_ms(issue);
    state.SetLabel(std::string(BENCH_MAPS[0]) + " " + std::to_string(w) + "x" + std::to_string(h) +
                   (state.range(1) ? " big map" : " minimap"));
    bench_cores(state);
}
BENCHMARK(BM_HudCost)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

namespace {

// What the texts of one whole-HUD frame cost in rectangles: glyph quads with the text run cache
// off, then with it on in the steady state (after the frames that build and upload the runs).
// Arguments as BM_HudCost.
void BM_HudTextRuns(benchmark::State& state) {
    const int w = state.range(0) ? 1600 : 800, h = state.range(0) ? 1200 : 600;
    BenchHudFrame frame(w, h, state.range(1) == 1);
    if (!frame.ready) {
        state.SkipWithError("no display, map or assets");
        return;
    }
    auto counted_frame = [&frame] {
        font_stats = {};
        frame.draw(true);
        return font_stats;
    };
    font_run_cache_enabled = 0;
    const font_counters off = counted_frame();
    font_run_cache_enabled = 1;
    const font_counters first = counted_frame();
    font_counters on = counted_frame();
    for (auto _ : state)
        on = counted_frame();
    state.counters["glyphs_uncached"] = off.glyphs;
    state.counters["glyphs"] = on.glyphs;
    state.counters["runs"] = on.runs;
    state.counters["run_rects"] = on.run_rects;
    state.counters["fallbacks"] = on.fallbacks;
    state.counters["misses"] = on.misses;
    state.counters["restarts"] = on.restarts;
    state.counters["first_frame_misses"] = first.misses;
    state.counters["runs_cached"] = font_runs_cached();
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + (state.range(1) ? " big map" : " minimap"));
}
BENCHMARK(BM_HudTextRuns)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
