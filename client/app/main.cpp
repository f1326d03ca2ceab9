#include "main.h"

#include <GL/glew.h>
#include <lodepng.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "camera.h"
#include "chat.h"
#include "chunk.h"
#include "config.h"
#include "file.h"
#include "font.h"
#include "gamestate.h"
#include "gl.h"
#include "grenade.h"
#include "hud.h"
#include "hud_ingame.h"
#include "lifecycle.h"
#include "local.h"
#include "log.h"
#include "map.h"
#include "map_damage.h"
#include "map_falling.h"
#include "matrix.h"
#include "model.h"
#include "network.h"
#include "particle.h"
#include "player.h"
#include "player_draw.h"
#include "protocol.h"
#include "tool.h"
#include "tracer.h"
#include "window.h"

// Set by the screenshot key: the key handler runs after the buffers were swapped, when the
// back buffer no longer holds a defined picture, so the next frame is read before its swap.
static int main_screenshot_requested = 0;
float last_frame_start = 0.0f;
// Set by SIGTERM and SIGINT: the frame loop ends and the program leaves through its exit path.
static volatile sig_atomic_t main_stop_requested = 0;


void main_default_settings() {
    strcpy(settings.name, "DEV_CLIENT");
    settings.render_switch_a = 1;
    settings.smooth_shading = 0;
    settings.render_distance = 128.0f;
    settings.xres = 800;
    settings.yres = 600;
    settings.multisamples = 0;
    settings.fullscreen = 0;
    settings.greedy_meshing = 0;
    settings.mouse_sensitivity = 5.0f;
    settings.show_news = 1;
    settings.show_fps = 0;
    settings.volume = 10;
    settings.voxlap_models = 0;
    settings.master_url[0] = 0;
    settings.update_url[0] = 0;
    strcpy(settings.lan_broadcast, "255.255.255.255");
}

static void main_open_log(time_t now) {
    log_set_min_level(LOG_INFO);
    tm local;
    localtime_r(&now, &local);
    char path[32];
    strftime(path, sizeof path, "logs/%m-%d-%Y.log", &local);
    FILE* f = fopen(path, "a");
    if (f)
        log_set_output_file(f);
}

static void main_swap_interval() {
    window_set_swap_interval(settings.vsync <= 1 ? settings.vsync : 0);
}

void init_gl_state() {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glDisable(GL_FOG);
}

void main_network_event(int event, const char* text) {
    switch (event) {
    case NETWORK_EVENT_MAP_LOADED:
        chunk_rebuild_all();
        break;
    case NETWORK_EVENT_DISCONNECTED:
        hud_change(&hud_serverlist);
        hud_flash_message(text, 10.0f);
        break;
    case NETWORK_EVENT_NO_RESPONSE:
        hud_flash_message(text, 3.0f);
        break;
    case NETWORK_EVENT_MAP_REFUSED:
        log_warn("Could not load the map %s", text);
        if (hud_current != &hud_serverlist)
            hud_change(&hud_serverlist);
        break;
    default:
        break;
    }
}

void init() {
    init_gl_state();
    lifecycle_init();
    network_event_hook = main_network_event;
    hud_start();
}

// One objective model at a position in wire coordinates (z down).
static void main_render_objective(kv6_model* model, const float wire[3], int team) {
    float x = wire[0], y = 64.0f - wire[2], z = wire[1];
    matrix_stack_push();
    matrix_translate_by(x, y, z);
    kv6_set_light(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
    matrix_send_modelview();
    kv6_render(model, team);
    matrix_stack_pop();
}

static void main_render_objectives() {
    if (gamestate.gamemode == GAMEMODE_CTF) {
        const gamestate_ctf& ctf = gamestate.ctf;
        float position[3];
        if (!(ctf.intels & 1)) {
            memcpy(position, ctf.team_1_intel_location, sizeof position);
            main_render_objective(&model_intel, position, 0);
        }
        if (!(ctf.intels & 2)) {
            memcpy(position, ctf.team_2_intel_location, sizeof position);
            main_render_objective(&model_intel, position, 1);
        }
        main_render_objective(&model_cp, ctf.team_1_base, 0);
        main_render_objective(&model_cp, ctf.team_2_base, 1);
    } else if (gamestate.gamemode == GAMEMODE_TC) {
        for (int i = 0; i < gamestate.tc.territory_count && i < 16; i++) {
            const gamestate_territory& t = gamestate.tc.territory[i];
            const float position[3] = {t.x, t.y, t.z};
            main_render_objective(&model_cp, position, t.team > 2 ? 2 : t.team);
        }
    }
}

void world_render() {
    glShadeModel(settings.smooth_shading ? GL_SMOOTH : GL_FLAT);
    matrix_send_modelview();
    chunk_draw_visible();
    glShadeModel(GL_FLAT);
    kv6_set_light(-1, -1, -1);
    matrix_send_modelview();
    particle_draw_all();
    tracer_draw_all();
    map_damage_render();
    matrix_send_modelview();
    main_render_objectives();
}

// The 12 edges of the unit cube at a map cell.
static void main_outline_cell(int x, int y, int z) {
    static const int16_t edges[24][3] = {
        {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 0},
        {0, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 1}, {1, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 0},
        {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}, {0, 0, 1}, {0, 1, 1},
    };
    int16_t vertices[24 * 3];
    for (int i = 0; i < 24; i++) {
        vertices[3 * i] = static_cast<int16_t>(x + edges[i][0]);
        vertices[3 * i + 1] = static_cast<int16_t>(y + edges[i][1]);
        vertices[3 * i + 2] = static_cast<int16_t>(z + edges[i][2]);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_SHORT, 0, vertices);
    glDrawArrays(GL_LINES, 0, 24);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Outlines where a block (or a dragged line of blocks) would go: white for the cells the
// blocks in hand cover, red beyond.
static void main_block_outline(const PlayerRecord* p, const CameraCell* target) {
    if (camera_mode != CAMERA_FIRST_PERSON || p->held_tool != TOOL_BLOCK || (p->input_keys & INPUT_SPRINT) ||
        !tool_in_reach(target))
        return;
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glLineWidth(1.0f);
    glColor3f(1.0f, 0.0f, 0.0f);
    if (hud_drag_active && (p->input_buttons & BUTTON_SECONDARY)) {
        int32_t from[3], to[3];
        const int end[3] = {target->x, target->y, target->z};
        protocol_block_to_wire(hud_drag_start, from);
        protocol_block_to_wire(end, to);
        MapBlockCoord cells[MAP_BLOCK_LINE_MAX];
        int count = map_block_line(from[0], from[1], from[2], to[0], to[1], to[2], cells);
        for (int i = count; i >= 1; i--) {
            if (i <= local_blocks)
                glColor3f(1.0f, 1.0f, 1.0f);
            const int32_t wire[3] = {cells[i - 1].x, cells[i - 1].y, cells[i - 1].z};
            int cell[3];
            protocol_block_to_client(wire, cell);
            main_outline_cell(cell[0], cell[1], cell[2]);
        }
    } else {
        if (local_blocks >= 1)
            glColor3f(1.0f, 1.0f, 1.0f);
        main_outline_cell(target->x, target->y, target->z);
    }
    glColor3f(1.0f, 1.0f, 1.0f);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

// The world as the tick left it: chunks, objects, grenades, the block outline, the own view,
// the other players and the falling debris, in the fog.
static void main_world_pass() {
    glEnable(GL_DEPTH_TEST);
    glDepthRange(0.0, 1.0);
    chunk_update_all();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The tick placed the projection and the view.
    matrix_send_projection();
    matrix_use(model_matrix);
    matrix_send_modelview();
    static const float light_position[4] = {0.0f, -1.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    if (network_map_loading)
        return;

    if (hud_current == &hud_ingame)
        hud_ingame_mask_world();
    fog_enable();
    world_render();
    grenade_draw_all();
    const PlayerRecord* local = &player_table[local_player_id];
    main_block_outline(local, camera_block_in_view(VOXEL_WALK_PLACE));
    if (!tool_switching(window_get_time()) && hud_current->render_first_person)
        player_render_own_view();
    matrix_send_projection();
    matrix_send_modelview();
    players_draw();
    matrix_send_modelview();
    map_falling_draw_all();
    matrix_send_modelview();
    // From inside a block only the clear colour (the fog) is seen.
    if (!map_isair(static_cast<int>(camera_pos[0]), static_cast<int>(camera_pos[1]),
                   static_cast<int>(camera_pos[2])))
        glClear(GL_COLOR_BUFFER_BIT);
    fog_disable();
}

void main_setup_2d() {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    matrix_use(projection_matrix);
    matrix_set_identity();
    matrix_apply_ortho(0.0f, static_cast<float>(settings.xres), 0.0f,
                       static_cast<float>(settings.yres), -1.0f, 1.0f);
    matrix_use(view_matrix);
    matrix_set_identity();
    matrix_use(model_matrix);
    matrix_set_identity();
    matrix_send_modelview();
    matrix_send_projection();
    // Before the frame's first text: the text run images built last frame reach their texture.
    font_frame_begin();
}

void frame_draw() {
    if (network_map_loading)
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    else
        glClearColor(fog_color[0], fog_color[1], fog_color[2], fog_color[3]);
    if (hud_current->render_world)
        main_world_pass();
    if (hud_current->render_3d)
        hud_current->render_3d();
    main_setup_2d();
    if (hud_current->render_2d)
        hud_current->render_2d(settings.xres / 800.0f, settings.yres / 600.0f);
    if (settings.multisamples)
        glEnable(GL_MULTISAMPLE);
}

long main_screenshot() {
    long t = static_cast<long>(time(nullptr));
    char path[64];
    snprintf(path, sizeof path, "screenshots/%ld.png", t);
    int w = settings.xres, h = settings.yres;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(8 * static_cast<size_t>(w) * h));
    if (!buffer) {
        log_fatal("Critical error: memory allocation failed (%s:%d)", "keys", __LINE__);
        exit(1);
    }
    unsigned char* image = buffer + 4 * static_cast<size_t>(w) * h;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
    size_t row = 4 * static_cast<size_t>(w);
    for (int y = 0; y < h; y++) {
        unsigned char* src = buffer + row * y;
        for (int x = 0; x < w; x++)
            src[4 * x + 3] = 255;
        memcpy(image + row * (h - 1 - y), src, row);
    }
    lodepng_encode32_file(path, image, w, h);
    free(buffer);

    char message[96];
    snprintf(message, sizeof message, "Saved screenshot as screenshots/%ld.png", t);
    chat_add(0, 0xFF, message);
    return t;
}

void keys(WindowRecord*, int key_id, int, int action, int) {
    key_binding* binding = config_key(key_id);
    if (key_id <= 0 || key_id >= WINDOW_KEY_STATE_SIZE)
        return;
    if (action == INPUT_PRESSED) {
        if (!binding || !binding->toggle)
            window_key_state[key_id] = 1;
        else if (chat_input_mode == 0)
            window_key_state[key_id] = !window_key_state[key_id];

        if (key_id == ACTION_FULLSCREEN) {
            settings.fullscreen = !settings.fullscreen;
            window_set_fullscreen(settings.fullscreen);
        }
        if (key_id == ACTION_SCREENSHOT)
            main_screenshot_requested = 1;
    } else if (action == INPUT_RELEASED) {
        if (!binding || !binding->toggle)
            window_key_state[key_id] = 0;
    }
}

void on_framebuffer_resize(WindowRecord*, int width, int height) {
    font_reset();
    glViewport(0, 0, width, height);
    settings.xres = width;
    settings.yres = height;
    main_swap_interval();
}

void on_text_input(WindowRecord*, unsigned codepoint) {
    chat_input_append(codepoint);
}

void on_mouse_button(WindowRecord*, int button, int action, int mods) {
    if (hud_current && hud_current->mouse_click)
        hud_current->mouse_click(button, action, mods);
}

void on_cursor_move(WindowRecord*, double x, double y) {
    if (hud_current && hud_current->mouse_location)
        hud_current->mouse_location(x, y);
}

void on_scroll(WindowRecord*, double y) {
    if (hud_current && hud_current->mouse_scroll)
        hud_current->mouse_scroll(y);
}

// Keys with their raw action go to the active screen.
static void main_screen_keyboard(int key_id, int action, int mods, int key_code) {
    if (hud_current && hud_current->keyboard)
        hud_current->keyboard(key_id, action, mods, key_code);
}

// Window-system errors are reported and play goes on: the ones that end the program (no window
// system, no window) are handled where they happen.
void on_window_error(int code, const char* text) {
    log_error("Major error occured: [%i] %s", code, text);
}

static void main_open_news() {
    if (settings.show_news)
        window_open_url(settings.news_url);
}

void on_program_exit() {
    main_open_news();
    lifecycle_shutdown();
    if (window_record.impl)
        window_close();
}

static void main_frame_cap() {
    if (settings.vsync <= 1)
        return;
    float t = window_get_time();
    if (1.0f / settings.vsync > t - last_frame_start) {
        float wait = 1.0f / settings.vsync - (window_get_time() - last_frame_start);
        if (wait <= 0.0f)
            return;
        timespec ts;
        ts.tv_sec = static_cast<time_t>(wait);
        ts.tv_nsec = static_cast<long>((wait - ts.tv_sec) * 1e9f);
        nanosleep(&ts, nullptr);
    }
}

static void main_stop_signal(int) {
    main_stop_requested = 1;
}

static void main_catch_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = main_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

static void main_frame_loop() {
    while (!window_should_close() && !main_stop_requested) {
        float dt = window_get_time() - last_frame_start;
        last_frame_start = window_get_time();
        network_update();
        hud_connect_progress();
        lifecycle_tick(dt, hud_current->render_world);
        frame_draw();
        if (main_screenshot_requested) {
            main_screenshot_requested = 0;
            main_screenshot();
        }
        window_present();
        main_frame_cap();
        float interval = window_get_time() - last_frame_start;
        // A zero interval (a clock too coarse to see the frame) keeps the last reading.
        if (interval > 0.0f)
            fps_current = static_cast<int>(1.0f / interval);
    }
}

int main_run(int argc, char** argv) {
    // The usage needs nothing else: it works in a terminal without a display.
    if (argc > 1 && strcmp(argv[1], "--help") == 0) {
        log_info("Usage: client                     [server browser]");
        log_info("       client -tbk://<ip>:<port>  [custom address]");
        return 0;
    }
    main_catch_stop_signals();
    main_default_settings();
    for (const char* dir : {"logs", "cache", "screenshots"})
        if (!file_directory_present(dir))
            file_make_directory(dir);
    time_t now = time(nullptr);
    main_open_log(now);
    srand(static_cast<unsigned>(now));
    log_info("Game started!");

    config_reload();
    static const WindowHandlers handlers = {on_window_error, on_framebuffer_resize, keys, main_screen_keyboard,
                                            on_text_input, on_mouse_button, on_cursor_move, on_scroll};
    window_open(&handlers);
    if (glewInit() != GLEW_OK)
        log_error("Could not load extended OpenGL functions!");
    log_info("Vendor: %s", reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    log_info("Renderer: %s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    log_info("Version: %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    if (settings.multisamples) {
        glEnable(GL_MULTISAMPLE);
        log_info("MSAAx%i on", settings.multisamples);
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    init();
    atexit(on_program_exit);
    main_swap_interval();

    if (argc > 1) {
        // The leading "-" is dropped; an empty argument is no address.
        const char* address = argv[1][0] ? argv[1] + 1 : argv[1];
        if (!network_connect_address_begin(address))
            hud_connect_failed();
        hud_connect_watch(address, 1);
    }

    main_frame_loop();
    return 0;
}
