#include "texture.h"

#include <GL/glew.h>

#include <lodepng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gl.h"
#include "log.h"
#include "map.h"

texture texture_splash, texture_health, texture_block, texture_grenade;
texture texture_semiammo, texture_smgammo, texture_shotgunammo;
texture texture_semi, texture_smg, texture_shotgun;
texture texture_white, texture_target, texture_indicator;
texture texture_player, texture_medical, texture_intel, texture_command, texture_tracer;
texture texture_ui_wait, texture_ui_join, texture_ui_reload, texture_ui_bg, texture_ui_input;
texture texture_ui_box_empty, texture_ui_box_check, texture_ui_arrow, texture_ui_flags;
texture texture_ui_alert;
texture texture_color_palette, texture_minimap, texture_fog;

static int texture_max_size() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

static int texture_has_npot() {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return extensions && strstr(extensions, "ARB_texture_non_power_of_two") != nullptr;
}

static int texture_next_pow2(int n) {
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

void texture_pow2_size(int width, int height, int limit, int npot, int* out_width, int* out_height) {
    int w = npot ? width : texture_next_pow2(width);
    int h = npot ? height : texture_next_pow2(height);
    *out_width = w > limit ? limit : w;
    *out_height = h > limit ? limit : h;
}

uint8_t* texture_resample(const uint8_t* pixels, int width, int height, int new_width, int new_height) {
    uint8_t* out = static_cast<uint8_t*>(
        log_alloc(4 * static_cast<size_t>(new_width) * new_height, "texture_resize_pow2", __LINE__));
    const int last = width * height - 1;
    auto sample = [&](int index, int channel) {
        return pixels[4 * (index > last ? last : index) + channel];
    };
    for (int i = 0; i < new_height; i++) {
        for (int j = 0; j < new_width; j++) {
            float sx = static_cast<float>(j) / new_width * width;
            float sy = static_cast<float>(i) / new_height * height;
            int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
            float fx = sx - x0, fy = sy - y0;
            int p00 = x0 + y0 * width;
            int p10 = p00 + 1, p01 = p00 + width, p11 = p10 + width;
            for (int c = 0; c < 4; c++) {
                float v = (1 - fy) * (1 - fx) * sample(p00, c) + (1 - fy) * fx * sample(p10, c) +
                          fy * (1 - fx) * sample(p01, c) + fy * fx * sample(p11, c);
                out[4 * (j + i * new_width) + c] = static_cast<uint8_t>(v);
            }
        }
    }
    return out;
}

void texture_resize_pow2(texture* t, int minimum_limit) {
    int limit = texture_max_size();
    if (minimum_limit > limit)
        limit = minimum_limit;
    int w, h;
    texture_pow2_size(t->width, t->height, limit, texture_has_npot(), &w, &h);
    if (w == t->width && h == t->height)
        return;
    log_info("texture original: %i:%i now: %i:%i limit: %i", t->width, t->height, w, h, limit);
    uint8_t* resized = texture_resample(t->pixels, t->width, t->height, w, h);
    if (t->owns_pixels)
        free(t->pixels);
    t->pixels = resized;
    t->owns_pixels = 1;
    t->width = w;
    t->height = h;
}

static void texture_upload(texture* t) {
    glBindTexture(GL_TEXTURE_2D, t->id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t->pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
}

static void texture_find_ink(texture* t) {
    int x0 = t->width, y0 = t->height, x1 = 0, y1 = 0;
    for (int y = 0; y < t->height; y++) {
        for (int x = 0; x < t->width; x++) {
            if (t->pixels[4 * (x + y * t->width) + 3]) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
            }
        }
    }
    if (x0 >= x1)
        x0 = y0 = x1 = y1 = 0;
    t->ink[0] = x0, t->ink[1] = y0, t->ink[2] = x1, t->ink[3] = y1;
}

void texture_load(texture* t, const char* path) {
    unsigned char* pixels = nullptr;
    unsigned width = 0, height = 0;
    unsigned error = lodepng_decode32_file(&pixels, &width, &height, path);
    if (error) {
        log_warn("Could not load texture (%u): %s", error, lodepng_error_text(error));
        free(pixels);
        return;
    }
    t->pixels = pixels;
    t->owns_pixels = 1;
    t->width = static_cast<int>(width);
    t->height = static_cast<int>(height);
    texture_resize_pow2(t, 0);
    texture_find_ink(t);
    glGenTextures(1, &t->id);
    texture_upload(t);
    // Nothing reads a loaded image back (the driver holds its own copy): the decoded pixels
    // would only double the images' memory, 12 MB for the table.
    free(t->pixels);
    t->pixels = nullptr;
    t->owns_pixels = 0;
}

void texture_create(texture* t, int width, int height, uint8_t* pixels) {
    if (!t->id)
        glGenTextures(1, &t->id);
    if (t->pixels != pixels) {
        if (t->owns_pixels)
            free(t->pixels);
        t->owns_pixels = 0;
    }
    t->width = width;
    t->height = height;
    t->pixels = pixels;
    texture_resize_pow2(t, width > height ? width : height);
    t->ink[0] = t->ink[1] = 0, t->ink[2] = t->width, t->ink[3] = t->height;
    texture_upload(t);
}

// Base values of the block palette per hue column: grey, red, orange, yellow, green, cyan,
// blue, magenta.
static const int texture_palette_base[3][8] = {
    {15, 31, 31, 31, 0, 0, 0, 31},
    {15, 0, 15, 31, 31, 31, 0, 0},
    {15, 0, 0, 0, 0, 31, 31, 31},
};

uint32_t texture_palette_color(int row, int column) {
    uint32_t color = 0;
    for (int c = 0; c < 3; c++) {
        int b = texture_palette_base[c][column & 7];
        int value;
        if (b > 0)
            value = b + (2 * b + 2) * row;
        else
            value = row < 4 ? b : 64 * row - 225;
        value = value < 0 ? 0 : value > 255 ? 255 : value;
        color |= static_cast<uint32_t>(value) << (8 * c);
    }
    return color;
}

void texture_palette_image(uint8_t* pixels) {
    memset(pixels, 0, 4 * TEXTURE_PALETTE_SIZE * TEXTURE_PALETTE_SIZE);
    for (int hue = 0; hue < 8; hue++) {
        for (int row = 0; row < 8; row++) {
            uint32_t color = texture_palette_color(row, hue);
            for (int i = 0; i < 6; i++) {
                for (int j = 0; j < 6; j++) {
                    uint8_t* p = pixels + 4 * ((8 * hue + i) * TEXTURE_PALETTE_SIZE + 8 * row + j);
                    p[0] = color & 0xFF;
                    p[1] = (color >> 8) & 0xFF;
                    p[2] = (color >> 16) & 0xFF;
                    p[3] = 255;
                }
            }
        }
    }
}

struct texture_table_row {
    texture* t;
    const char* path;
    int linear;
};

static const texture_table_row texture_table[] = {
    {&texture_splash, "png/splash.png", 0},
    {&texture_health, "png/health.png", 0},
    {&texture_block, "png/block.png", 0},
    {&texture_grenade, "png/grenade.png", 0},
    {&texture_semiammo, "png/semiammo.png", 0},
    {&texture_smgammo, "png/smgammo.png", 0},
    {&texture_shotgunammo, "png/shotgunammo.png", 0},
    {&texture_semi, "png/semi.png", 0},
    {&texture_smg, "png/smg.png", 0},
    {&texture_shotgun, "png/shotgun.png", 0},
    {&texture_white, "png/white.png", 0},
    {&texture_target, "png/target.png", 0},
    {&texture_indicator, "png/indicator.png", 0},
    {&texture_player, "png/player.png", 0},
    {&texture_medical, "png/medical.png", 0},
    {&texture_intel, "png/intel.png", 0},
    {&texture_command, "png/command.png", 0},
    {&texture_tracer, "png/tracer.png", 0},
    {&texture_ui_wait, "png/ui/wait.png", 1},
    {&texture_ui_join, "png/ui/join.png", 0},
    {&texture_ui_reload, "png/ui/reload.png", 0},
    {&texture_ui_bg, "png/ui/bg.png", 0},
    {&texture_ui_input, "png/ui/input.png", 0},
    {&texture_ui_box_empty, "png/ui/box_empty.png", 0},
    {&texture_ui_box_check, "png/ui/box_check.png", 0},
    {&texture_ui_arrow, "png/ui/arrow.png", 0},
    {&texture_ui_flags, "png/ui/flags.png", 1},
    {&texture_ui_alert, "png/ui/alert.png", 1},
};

void texture_init() {
    for (const texture_table_row& row : texture_table) {
        texture_load(row.t, row.path);
        if (row.linear && row.t->id) {
            glBindTexture(GL_TEXTURE_2D, row.t->id);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }

    uint8_t* palette = static_cast<uint8_t*>(
        log_alloc(4 * TEXTURE_PALETTE_SIZE * TEXTURE_PALETTE_SIZE, "texture_init", __LINE__));
    texture_palette_image(palette);
    texture_create(&texture_color_palette, TEXTURE_PALETTE_SIZE, TEXTURE_PALETTE_SIZE, palette);

    texture_create(&texture_minimap, map_size_x, map_size_z, map_minimap);

    uint32_t* fog = static_cast<uint32_t*>(log_alloc(4 * 512 * 512, "texture_init", __LINE__));
    fog_texture_fill(fog);
    texture_create(&texture_fog, 512, 512, reinterpret_cast<uint8_t*>(fog));
}

// Two triangles from client arrays; corners in the order of the rectangle calls.
static void texture_emit(const float corners[8], float u0, float v0, float u1, float v1) {
    // corners: top-left, bottom-left, bottom-right, top-right as (x, y) pairs
    const float positions[12] = {corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                                 corners[0], corners[1], corners[4], corners[5], corners[6], corners[7]};
    const float coords[12] = {u0, v0, u0, v1, u1, v1, u0, v0, u1, v1, u1, v0};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, positions);
    glTexCoordPointer(2, GL_FLOAT, 0, coords);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

static void texture_rect_corners(float corners[8], float x, float y, float w, float h) {
    const float c[8] = {x, y, x, y - h, x + w, y - h, x + w, y};
    for (int i = 0; i < 8; i++)
        corners[i] = c[i];
}

static void texture_rotated_corners(float corners[8], float x, float y, float w, float h, float angle) {
    const float local[8] = {-w / 2, h / 2, -w / 2, -h / 2, w / 2, -h / 2, w / 2, h / 2};
    float cs = cosf(angle), sn = sinf(angle);
    for (int i = 0; i < 8; i += 2) {
        corners[i] = x + cs * local[i] - sn * local[i + 1];
        corners[i + 1] = y + sn * local[i] + cs * local[i + 1];
    }
}

static void texture_begin(const texture* t) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, t->id);
}

static void texture_end() {
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void texture_draw(const texture* t, float x, float y, float w, float h) {
    texture_draw_part(t, x, y, w, h, 0.0f, 0.0f, 1.0f, 1.0f);
}

void texture_draw_part(const texture* t, float x, float y, float w, float h, float u, float v,
                       float us, float vs) {
    float corners[8];
    texture_rect_corners(corners, x, y, w, h);
    texture_begin(t);
    texture_emit(corners, u, v, u + us, v + vs);
    texture_end();
}

void texture_draw_part_opaque(const texture* t, float x, float y, float w, float h, float u, float v,
                              float us, float vs) {
    float corners[8];
    texture_rect_corners(corners, x, y, w, h);
    texture_begin(t);
    // Blending an opaque image changes no pixel but makes the renderer read every one back;
    // the image as it stands is what white light would give, and the renderer copies it
    // without the per-pixel multiply.
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    texture_emit(corners, u, v, u + us, v + vs);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    texture_end();
}

void texture_draw_bare(float x, float y, float w, float h) {
    float corners[8];
    texture_rect_corners(corners, x, y, w, h);
    texture_emit(corners, 0.0f, 0.0f, 1.0f, 1.0f);
}

void texture_draw_rotated(const texture* t, float x, float y, float w, float h, float angle) {
    float corners[8];
    texture_rotated_corners(corners, x, y, w, h, angle);
    texture_begin(t);
    texture_emit(corners, 0.0f, 0.0f, 1.0f, 1.0f);
    texture_end();
}

bool texture_ink_window(const texture* t, float x, float y, float w, float h, float angle, int box[4]) {
    const int* ink = t->ink;
    if (ink[0] <= 0 || ink[1] <= 0 || ink[2] >= t->width || ink[3] >= t->height || ink[0] >= ink[2])
        return false;
    // One texel more all round: a pixel outside samples only clear texels whatever the rounding.
    const float s0 = (ink[0] - 1.0f) / t->width, s1 = (ink[2] + 1.0f) / t->width;
    const float t0 = (ink[1] - 1.0f) / t->height, t1 = (ink[3] + 1.0f) / t->height;
    // Texture s runs left to right over the image and t top to bottom (y up in the HUD).
    const float local[8] = {s0 * w - w / 2, h / 2 - t0 * h, s0 * w - w / 2, h / 2 - t1 * h,
                            s1 * w - w / 2, h / 2 - t1 * h, s1 * w - w / 2, h / 2 - t0 * h};
    const float cs = cosf(angle), sn = sinf(angle);
    float left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
    for (int i = 0; i < 8; i += 2) {
        const float px = x + cs * local[i] - sn * local[i + 1], py = y + sn * local[i] + cs * local[i + 1];
        left = fminf(left, px), right = fmaxf(right, px);
        bottom = fminf(bottom, py), top = fmaxf(top, py);
    }
    box[0] = static_cast<int>(floorf(left)) - 1;
    box[1] = static_cast<int>(floorf(bottom)) - 1;
    box[2] = static_cast<int>(ceilf(right)) + 1 - box[0];
    box[3] = static_cast<int>(ceilf(top)) + 1 - box[1];
    return true;
}

void texture_draw_rotated_inked(const texture* t, float x, float y, float w, float h, float angle) {
    int box[4];
    if (!texture_ink_window(t, x, y, w, h, angle, box)) {
        texture_draw_rotated(t, x, y, w, h, angle);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor(box[0], box[1], box[2], box[3]);
    texture_draw_rotated(t, x, y, w, h, angle);
    glDisable(GL_SCISSOR_TEST);
}

void texture_draw_bare_rotated(float x, float y, float w, float h, float angle) {
    float corners[8];
    texture_rotated_corners(corners, x, y, w, h, angle);
    texture_emit(corners, 0.0f, 0.0f, 1.0f, 1.0f);
}

// The shared vertex arrays of the batched calls: four corners per rectangle, drawn as the
// two triangles (0, 1, 2) and (0, 2, 3) through a fixed index list, so that the renderer
// transforms each corner once.
static float texture_batch_positions[TEXTURE_RECTS_MAX * 8];
static float texture_batch_coords[TEXTURE_RECTS_MAX * 8];
static uint8_t texture_batch_colors[TEXTURE_RECTS_MAX * 16];
static uint16_t texture_batch_indices[TEXTURE_RECTS_MAX * 6];

static void texture_batch_add(int i, const float corners[8], const uint8_t color[4]) {
    static const float coords[8] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    memcpy(texture_batch_positions + 8 * i, corners, 8 * sizeof(float));
    memcpy(texture_batch_coords + 8 * i, coords, sizeof coords);
    for (int v = 0; v < 4; v++)
        memcpy(texture_batch_colors + 16 * i + 4 * v, color, 4);
}

static void texture_batch_draw(int count, int textured) {
    if (!texture_batch_indices[1]) {
        static const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < TEXTURE_RECTS_MAX; i++)
            for (int v = 0; v < 6; v++)
                texture_batch_indices[6 * i + v] = static_cast<uint16_t>(4 * i + order[v]);
    }
    float current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, texture_batch_positions);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, texture_batch_colors);
    if (textured) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, texture_batch_coords);
    }
    glDrawRangeElements(GL_TRIANGLES, 0, 4 * count - 1, 6 * count, GL_UNSIGNED_SHORT, texture_batch_indices);
    if (textured)
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // Drawing from a colour array leaves the current colour undefined.
    glColor4fv(current);
}

void texture_draw_boxes(const float* boxes, const uint8_t* colors, int count) {
    if (count > TEXTURE_RECTS_MAX)
        count = TEXTURE_RECTS_MAX;
    if (count <= 0)
        return;
    for (int i = 0; i < count; i++) {
        const float* b = boxes + 4 * i;
        const float corners[8] = {b[0], b[1], b[0], b[3], b[2], b[3], b[2], b[1]};
        texture_batch_add(i, corners, colors + 4 * i);
    }
    texture_batch_draw(count, 0);
}

void texture_draw_rotated_many(const texture* t, const float* quads, const uint8_t* colors, int count) {
    if (count > TEXTURE_RECTS_MAX)
        count = TEXTURE_RECTS_MAX;
    if (count <= 0)
        return;
    for (int i = 0; i < count; i++) {
        float corners[8];
        const float* q = quads + 5 * i;
        texture_rotated_corners(corners, q[0], q[1], q[2], q[3], q[4]);
        texture_batch_add(i, corners, colors + 4 * i);
    }
    texture_begin(t);
    texture_batch_draw(count, 1);
    texture_end();
}
