#include "bench_support.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "chunk.h"
#include "file.h"
#include "config.h"
#include "gl.h"
#include "main.h"
#include "map.h"
#include "rand15.h"
#include "texture.h"
#include "window.h"

void bench_cores(benchmark::State& state) {
    state.counters["cores"] = window_cpu_count();
}

// An 800 x 600 window with the start-up GL state, the fog texture and the overview texture.
bool bench_gl() {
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


bool bench_load_map(const char* name) {
    map_init();
    size_t size = 0;
    unsigned char* data = file_load((std::string(MH_MAPS_DIR) + "/" + name + ".vxl").c_str(), &size);
    if (!data)
        return false;
    rand15_reset();
    int whole = map_vxl_load(data, size);
    free(data);
    return whole == 1;
}
