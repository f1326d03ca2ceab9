#include "bench_support.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "camera.h"
#include "chunk.h"
#include "config.h"
#include "file.h"
#include "gl.h"
#include "camera.h"
#include "main.h"
#include "matrix.h"
#include "map.h"
#include "mapgen.h"
#include "matrix.h"
#include "rand15.h"
#include "texture.h"
#include "window.h"

void bench_cores(benchmark::State& state) {
    state.counters["cores"] = window_cpu_count();
}

// An 800 x 600 window with the start-up GL state, the fog texture and the overview texture.
bool bench_gl() {
    // -1 means not tried yet, 0 failed, 1 ready. It drops to 0 before the first attempt, so an
    // early return is remembered and later calls fail at once without trying again.
    static int ready = -1;
    if (ready >= 0)
        return ready;
    ready = 0;
    if (!getenv("DISPLAY") || !glfwInit())
        return false;
    GLFWwindow* window = glfwCreateWindow(800, 600, "mh_bench", nullptr, nullptr);
    if (!window)
        return false;
    glfwMakeContextCurrent(window);
    // With vertical sync on, buffer swaps would wait for the display and frame times would include
    // that wait.
    glfwSwapInterval(0);
    glewInit();
    window_record.impl = window;
    settings.xres = 800;
    settings.yres = 600;
    settings.render_distance = 128.0f;
    glViewport(0, 0, 800, 600);
    init_gl_state();
    gl_init();
    map_init();
    static std::vector<uint32_t> fog(512 * 512);
    fog_texture_fill(fog.data());
    texture_create(&texture_fog, 512, 512, reinterpret_cast<uint8_t*>(fog.data()));
    texture_create(&texture_minimap, 512, 512, map_minimap);
    chunk_init();
    ready = 1;
    return true;
}


// The map bench_use_map loaded last; any other load replaces it.
static const char* bench_loaded = nullptr;

void bench_view(float x, float y, float z, float tx, float ty, float tz) {
    camera_pos[0] = view_eye[0] = x;
    camera_pos[1] = view_eye[1] = y;
    camera_pos[2] = view_eye[2] = z;
    matrix_use(projection_matrix);
    matrix_set_identity();
    matrix_apply_perspective(70.0f, 800.0f / 600.0f, 0.1f, settings.render_distance + 64 + 128);
    matrix_send_projection();
    matrix_use(view_matrix);
    matrix_set_identity();
    matrix_apply_look_at(x, y, z, tx, ty, tz, 0, 1, 0);
    matrix_use(model_matrix);
    matrix_set_identity();
    matrix_send_modelview();
    frustum_update();
}

// Forgets the cached name before reading, so a later bench_use_map loads its map again even if
// this load fails.
bool bench_load_map(const char* name) {
    map_init();
    bench_loaded = nullptr;
    size_t size = 0;
    unsigned char* data = file_load((std::string(MH_MAPS_DIR) + "/" + name + ".vxl").c_str(), &size);
    if (!data)
        return false;
    rand15_reset();
    int whole = map_vxl_load(data, size);
    free(data);
    return whole == 1;
}

// Benchmarks pick a map by its index here, and BENCH_MAP_COUNT must match the length. Entry 2 is
// not a file: bench_use_map generates it.
const char* const BENCH_MAPS[] = {"normandie.vxl", "burbs.vxl", "generated seed 1"};

bool bench_use_map(const char* name) {
    map_init();
    // Compares addresses, not text, so callers must pass an entry of BENCH_MAPS itself.
    if (bench_loaded == name)
        return true;
    if (name == BENCH_MAPS[2]) {
        bench_loaded = nullptr;
        mapgen_generate(1, nullptr);
        std::vector<uint8_t> data = map_vxl_encode();
        bench_loaded = map_vxl_load(data.data(), data.size()) ? name : nullptr;
        return bench_loaded != nullptr;
    }
    std::string stem(name);
    // "burbs.vxl" becomes "burbs", and bench_load_map adds the extension again. A name shorter
    // than four characters would wrap the size around.
    stem.resize(stem.size() - 4);  // without ".vxl"
    bench_loaded = bench_load_map(stem.c_str()) ? name : nullptr;
    return bench_loaded != nullptr;
}

// Yields between pumps so that the main thread does not hold the workers' mutexes all the time.
double bench_pool_run() {
    // Workers get their jobs from chunk_update_all, so the wait has to keep calling it.
    auto t0 = std::chrono::steady_clock::now();
    chunk_rebuild_all();
    while (chunk_meshing_pending()) {
        chunk_update_all();
        std::this_thread::yield();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void bench_view_from_centre() {
    int ground = 63;
    while (ground > 0 && map_isair(256, ground, 256))
        ground--;
    float x = 256.5f, y = ground + 2.5f, z = 256.5f;
    camera_pos[0] = view_eye[0] = x;
    camera_pos[1] = view_eye[1] = y;
    camera_pos[2] = view_eye[2] = z;
    matrix_use(projection_matrix);
    matrix_set_identity();
    matrix_apply_perspective(70.0f, static_cast<float>(settings.xres) / settings.yres, 0.1f,
                             settings.render_distance + 64 + 128);
    matrix_send_projection();
    matrix_use(view_matrix);
    matrix_set_identity();
    matrix_apply_look_at(x, y, z, x + 1, y, z, 0, 1, 0);
    matrix_use(model_matrix);
    matrix_set_identity();
    matrix_send_modelview();
    frustum_update();
}

bench_frame bench_frame_create(int w, int h, bool with_depth) {
    bench_frame f = {};
    glGenFramebuffers(1, &f.fbo);
    glGenRenderbuffers(1, &f.color);
    // The depth name is made even when no depth buffer is asked for; it then gets no storage and
    // is not attached.
    glGenRenderbuffers(1, &f.depth);
    glBindFramebuffer(GL_FRAMEBUFFER, f.fbo);
    glBindRenderbuffer(GL_RENDERBUFFER, f.color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, f.color);
    if (with_depth) {
        glBindRenderbuffer(GL_RENDERBUFFER, f.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, f.depth);
    }
    return f;
}

// Needs the same GL context current. Zeroing the record makes a second call harmless, since GL
// ignores name 0 when deleting.
void bench_frame_destroy(bench_frame* frame) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &frame->fbo);
    glDeleteRenderbuffers(1, &frame->color);
    glDeleteRenderbuffers(1, &frame->depth);
    *frame = {};
}
