// What one big-map sized rectangle (1024 x 1024 pixels, the 512 x 512 overview at 1600 x 1200)
// costs the software renderer, drawn alone into a 1600 x 1200 off-screen frame and finished:
// the overview as the big map draws it, the same rectangle in a flat colour, a one-pixel
// rectangle (the cost of a draw and a finish alone), and the same pixels copied by a
// framebuffer blit from an image of the frame's format. Needs a display (run under xvfb-run).
#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "bench_support.h"
#include "config.h"
#include "hud_ingame_draw.h"
#include "main.h"
#include "map.h"
#include "texture.h"

namespace {

double bench_process_cpu() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

// Arguments: what is drawn (0 overview, 1 flat colour, 2 one pixel, 3 blit), and the frame's
// depth buffer (1 with, as the game's frames have, 0 without).
void BM_HudOverviewDraw(benchmark::State& state) {
    const int what = static_cast<int>(state.range(0)), with_depth = static_cast<int>(state.range(1));
    if (!bench_gl()) {
        state.SkipWithError("no display");
        return;
    }
    const int w = 1600, h = 1200;
    unsigned source_fbo = 0, source = 0;
    bench_frame frame = bench_frame_create(w, h, with_depth);
    if (what == 3) {
        // The overview scaled to 1024 x 1024 by repeating each texel twice each way.
        std::vector<uint8_t> big(4 * 1024 * 1024);
        for (int y = 0; y < 1024; y++)
            for (int x = 0; x < 1024; x++)
                memcpy(&big[4 * (y * 1024 + x)], map_minimap + 4 * ((y / 2) * 512 + x / 2), 4);
        glGenTextures(1, &source);
        glBindTexture(GL_TEXTURE_2D, source);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, big.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &source_fbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source_fbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
    }
    glViewport(0, 0, w, h);
    settings.xres = w;
    settings.yres = h;
    glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    main_setup_2d();
    // The big map's place at 1600 x 1200.
    const float x0 = 287.0f, top = 1113.0f;
    std::vector<double> cpu, wall;
    for (auto _ : state) {
        glFinish();
        auto w0 = std::chrono::steady_clock::now();
        double c0 = bench_process_cpu();
        if (what == 0) {
            texture_draw_part_opaque(&texture_minimap, x0, top, 1024.0f, 1024.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        } else if (what == 1 || what == 2) {
            glColor3f(0.0f, 0.5f, 0.0f);
            hud_fill(x0, top, what == 1 ? 1024.0f : 1.0f, what == 1 ? 1024.0f : 1.0f);
            glColor3f(1.0f, 1.0f, 1.0f);
        } else {
            glBlitFramebuffer(0, 0, 1024, 1024, 287, 89, 287 + 1024, 89 + 1024, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        glFinish();
        cpu.push_back(bench_process_cpu() - c0);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count());
    }
    auto median_ms = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return 1000.0 * v[v.size() / 2];
    };
    state.counters["cpu_ms"] = median_ms(cpu);
    state.counters["wall_ms"] = median_ms(wall);
    const char* names[4] = {"overview", "flat colour", "one pixel", "blit"};
    state.SetLabel(std::string(names[what]) + (with_depth ? ", frame with depth" : ", frame without depth"));
    bench_frame_destroy(&frame);
    if (source_fbo) {
        glDeleteFramebuffers(1, &source_fbo);
        glDeleteTextures(1, &source);
    }
    glViewport(0, 0, 800, 600);
    settings.xres = 800;
    settings.yres = 600;
    bench_cores(state);
}
BENCHMARK(BM_HudOverviewDraw)->ArgsProduct({{0, 1, 2, 3}, {1, 0}})->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
