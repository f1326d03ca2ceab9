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
texture texture_atlas;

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

// As texture_load; keep leaves the decoded pixels in the record (for the atlas).
static void texture_load_image(texture* t, const char* path, bool keep) {
    t->in_atlas = 0;  // until an atlas built after this load takes the image in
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
    if (!keep) {
        free(t->pixels);
        t->pixels = nullptr;
        t->owns_pixels = 0;
    }
}

void texture_load(texture* t, const char* path) {
    texture_load_image(t, path, false);
}

void texture_create(texture* t, int width, int height, uint8_t* pixels) {
    t->in_atlas = 0;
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

// Whether the image goes into the atlas: small and sampled at the nearest texel.
static bool texture_atlas_candidate(const texture* t, int linear) {
    return !linear && t->pixels && t->width <= TEXTURE_ATLAS_IMAGE_MAX && t->height <= TEXTURE_ATLAS_IMAGE_MAX;
}

// Copies the image and its wrapped one-texel border into the atlas pixels at (x, y), the
// border's top-left corner.
static void texture_atlas_copy(uint8_t* atlas, const texture* t, int x, int y) {
    for (int j = 0; j < t->height + 2; j++) {
        const int sy = (j - 1 + t->height) % t->height;
        for (int i = 0; i < t->width + 2; i++) {
            const int sx = (i - 1 + t->width) % t->width;
            memcpy(atlas + 4 * ((y + j) * TEXTURE_ATLAS_SIZE + x + i), t->pixels + 4 * (sy * t->width + sx), 4);
        }
    }
}

// Packs the candidates, tallest first, on shelves across the atlas; frees the pixels of the
// loaded images (they were kept for this only).
static void texture_atlas_build(texture* const* images, int count) {
    texture* order[64];
    count = std::min(count, 64);
    std::copy(images, images + count, order);
    std::stable_sort(order, order + count, [](const texture* a, const texture* b) { return a->height > b->height; });
    uint8_t* pixels = static_cast<uint8_t*>(
        log_alloc(4 * TEXTURE_ATLAS_SIZE * TEXTURE_ATLAS_SIZE, "texture_atlas_build", __LINE__));
    memset(pixels, 0, 4 * TEXTURE_ATLAS_SIZE * TEXTURE_ATLAS_SIZE);
    int x = 0, y = 0, shelf = 0;
    for (int i = 0; i < count; i++) {
        texture* t = order[i];
        const int w = t->width + 2, h = t->height + 2;
        if (x + w > TEXTURE_ATLAS_SIZE)
            x = 0, y += shelf, shelf = 0;
        if (y + h <= TEXTURE_ATLAS_SIZE && w <= TEXTURE_ATLAS_SIZE) {
            texture_atlas_copy(pixels, t, x, y);
            t->in_atlas = 1, t->atlas_x = x + 1, t->atlas_y = y + 1;
            x += w, shelf = std::max(shelf, h);
        }
    }
    for (int i = 0; i < count; i++) {
        if (order[i]->owns_pixels) {
            free(order[i]->pixels);
            order[i]->pixels = nullptr;
            order[i]->owns_pixels = 0;
        }
    }
    texture_atlas.width = texture_atlas.height = TEXTURE_ATLAS_SIZE;
    texture_atlas.pixels = pixels;
    texture_atlas.ink[2] = texture_atlas.ink[3] = TEXTURE_ATLAS_SIZE;
    if (!texture_atlas.id)
        glGenTextures(1, &texture_atlas.id);
    texture_upload(&texture_atlas);
    texture_atlas.pixels = nullptr;
    free(pixels);
}

void texture_init() {
    texture* atlas_images[64];
    int atlas_count = 0;
    for (const texture_table_row& row : texture_table) {
        texture* t = row.t;
        texture_load_image(t, row.path, !row.linear);
        if (texture_atlas_candidate(t, row.linear) && atlas_count < 63) {
            atlas_images[atlas_count++] = t;
        } else if (t->owns_pixels) {
            free(t->pixels);
            t->pixels = nullptr;
            t->owns_pixels = 0;
        }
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
    if (texture_atlas_candidate(&texture_color_palette, 0))
        atlas_images[atlas_count++] = &texture_color_palette;
    texture_atlas_build(atlas_images, atlas_count);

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

// ---------------------------------------------------------------- the 2D queue

int texture_queue_enabled = 1;
int texture_queue_serial = 0;
texture_queue_counters texture_queue_stats;

// Four corners per rectangle, drawn as the two triangles (0, 1, 2) and (0, 2, 3) through a
// fixed index list, so that the renderer transforms each corner once; shared by the batched
// calls below and the queue.
static uint16_t texture_quad_indices[TEXTURE_QUEUE_QUADS * 6];

static const uint16_t* texture_indices() {
    if (!texture_quad_indices[1]) {
        static const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < TEXTURE_QUEUE_QUADS; i++)
            for (int v = 0; v < 6; v++)
                texture_quad_indices[6 * i + v] = static_cast<uint16_t>(4 * i + order[v]);
    }
    return texture_quad_indices;
}

struct texture_queue_group {
    unsigned id;
    int mode;         // TEXTURE_QUEUE_*
    int scissored;    // 1 with a scissor box
    int scissor[4];
    float box[4];     // left, bottom, right, top around its rectangles
    int first, last;  // its rectangles, linked through texture_queue_next
    int count;
};

static int texture_queue_is_open = 0;
static float texture_queue_corners[TEXTURE_QUEUE_QUADS * 8];
static float texture_queue_coords[TEXTURE_QUEUE_QUADS * 8];
static uint8_t texture_queue_colors[TEXTURE_QUEUE_QUADS * 4];
static float texture_queue_boxes[TEXTURE_QUEUE_QUADS * 4];
static int16_t texture_queue_next[TEXTURE_QUEUE_QUADS];
static int texture_queue_count = 0;
static texture_queue_group texture_queue_groups[TEXTURE_QUEUE_GROUPS];
static int texture_queue_group_count = 0;

// The vertex arrays of one draw: the groups' rectangles one group after the other.
static float texture_draw_positions[TEXTURE_QUEUE_QUADS * 8];
static float texture_draw_coords[TEXTURE_QUEUE_QUADS * 8];
static uint8_t texture_draw_colors[TEXTURE_QUEUE_QUADS * 16];

void texture_current_color(uint8_t color[4]) {
    float c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    for (int i = 0; i < 4; i++)
        color[i] = static_cast<uint8_t>(lroundf(fminf(fmaxf(c[i], 0.0f), 1.0f) * 255.0f));
}

bool texture_queue_open() {
    return texture_queue_is_open;
}

void texture_queue_begin() {
    if (!texture_queue_enabled || texture_queue_is_open)
        return;
    texture_queue_is_open = 1;
    texture_queue_serial++;
    texture_queue_count = texture_queue_group_count = 0;
}

void texture_queue_end() {
    if (!texture_queue_is_open)
        return;
    texture_queue_flush();
    texture_queue_is_open = 0;
}

// Sets what the group's draw needs, from the state of the draw before (null for the first,
// which comes after texturing and blending are on).
static void texture_queue_state(const texture_queue_group& g, const texture_queue_group* before) {
    const int mode = before ? before->mode : TEXTURE_QUEUE_BLEND;
    if (g.id && (!before || before->id != g.id))
        glBindTexture(GL_TEXTURE_2D, g.id);
    if (g.mode != mode) {
        // The opaque images as they stand: no blend, no multiply (see texture_draw_part_opaque).
        if (g.mode == TEXTURE_QUEUE_OPAQUE || mode == TEXTURE_QUEUE_OPAQUE)
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, g.mode == TEXTURE_QUEUE_OPAQUE ? GL_REPLACE : GL_MODULATE);
        if (g.mode == TEXTURE_QUEUE_PLAIN)
            glDisable(GL_TEXTURE_2D);
        else if (mode == TEXTURE_QUEUE_PLAIN)
            glEnable(GL_TEXTURE_2D);
        if (g.mode == TEXTURE_QUEUE_BLEND)
            glEnable(GL_BLEND);
        else if (mode == TEXTURE_QUEUE_BLEND)
            glDisable(GL_BLEND);
    }
    if (g.scissored) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(g.scissor[0], g.scissor[1], g.scissor[2], g.scissor[3]);
    } else if (before && before->scissored) {
        glDisable(GL_SCISSOR_TEST);
    }
}

void texture_queue_flush() {
    if (!texture_queue_is_open || texture_queue_count == 0)
        return;
    // Each group's rectangles in their order, the groups in theirs.
    int n = 0;
    for (int gi = 0; gi < texture_queue_group_count; gi++) {
        texture_queue_group& g = texture_queue_groups[gi];
        const int first = n;
        for (int q = g.first; q >= 0; q = texture_queue_next[q], n++) {
            memcpy(texture_draw_positions + 8 * n, texture_queue_corners + 8 * q, 8 * sizeof(float));
            memcpy(texture_draw_coords + 8 * n, texture_queue_coords + 8 * q, 8 * sizeof(float));
            for (int v = 0; v < 4; v++)
                memcpy(texture_draw_colors + 16 * n + 4 * v, texture_queue_colors + 4 * q, 4);
        }
        g.first = first;
    }
    float current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, texture_draw_positions);
    glTexCoordPointer(2, GL_FLOAT, 0, texture_draw_coords);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, texture_draw_colors);
    const uint16_t* indices = texture_indices();
    const texture_queue_group* before = nullptr;
    int draws = 0;
    for (int gi = 0; gi < texture_queue_group_count; gi++) {
        const texture_queue_group& g = texture_queue_groups[gi];
        if (g.count == 0)
            continue;
        draws++;
        texture_queue_state(g, before);
        glDrawRangeElements(GL_TRIANGLES, 4 * g.first, 4 * (g.first + g.count) - 1, 6 * g.count, GL_UNSIGNED_SHORT,
                            indices + 6 * g.first);
        before = &g;
    }
    // Rectangles left out under an opaque one can leave every group empty when the group
    // table fills just before that rectangle joins, so there may be no draw to restore after.
    if (before && before->mode == TEXTURE_QUEUE_OPAQUE)
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (before && before->scissored)
        glDisable(GL_SCISSOR_TEST);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    // Drawing from a colour array leaves the current colour undefined.
    glColor4fv(current);
    texture_queue_stats.draws += draws;
    texture_queue_stats.flushes++;
    texture_queue_count = texture_queue_group_count = 0;
}

// Boxes that share an edge cover no common pixel; the margin keeps anything closer apart.
static bool texture_boxes_overlap(const float* a, const float* b) {
    const float e = 1.0f / 64.0f;
    return a[0] < b[2] + e && b[0] < a[2] + e && a[1] < b[3] + e && b[1] < a[3] + e;
}

static bool texture_group_overlaps(const texture_queue_group& g, const float* box) {
    if (!texture_boxes_overlap(g.box, box))
        return false;
    for (int q = g.first; q >= 0; q = texture_queue_next[q])
        if (texture_boxes_overlap(texture_queue_boxes + 4 * q, box))
            return true;
    return false;
}

// Whether a rectangle of this texture and state may join the group.
static bool texture_group_takes(const texture_queue_group& g, unsigned id, int mode, const int* scissor) {
    if (g.id != id || g.mode != mode || g.scissored != (scissor != nullptr))
        return false;
    return !scissor || memcmp(g.scissor, scissor, sizeof g.scissor) == 0;
}

// The group the rectangle goes into: the last that takes it with no later group overlapping
// it, else a new one at the end; null when the queue has no room (it is drawn then).
static texture_queue_group* texture_queue_group_for(unsigned id, int mode, const int* scissor, const float* box) {
    for (int gi = texture_queue_group_count - 1; gi >= 0; gi--) {
        texture_queue_group& g = texture_queue_groups[gi];
        if (texture_group_takes(g, id, mode, scissor))
            return &g;
        if (texture_group_overlaps(g, box))
            break;
    }
    if (texture_queue_group_count == TEXTURE_QUEUE_GROUPS)
        return nullptr;
    texture_queue_group& g = texture_queue_groups[texture_queue_group_count++];
    g = {};
    g.id = id;
    g.mode = mode;
    g.scissored = scissor != nullptr;
    if (scissor)
        memcpy(g.scissor, scissor, sizeof g.scissor);
    g.box[0] = g.box[1] = INFINITY, g.box[2] = g.box[3] = -INFINITY;
    g.first = g.last = -1;
    return &g;
}

// An opaque rectangle replaces every pixel under it: the queued rectangles wholly inside it,
// a unit in from its edges (pixel centres on an edge may go either way), would draw nothing
// that stays, so they leave the queue. Every such rectangle is drawn before it (its group is
// earlier, or the same), so no pixel changes.
static void texture_queue_cover(const float* box) {
    const float inner[4] = {box[0] + 1.0f, box[1] + 1.0f, box[2] - 1.0f, box[3] - 1.0f};
    for (int gi = 0; gi < texture_queue_group_count; gi++) {
        texture_queue_group& g = texture_queue_groups[gi];
        if (!texture_boxes_overlap(g.box, inner))
            continue;
        int kept_last = -1;
        for (int q = g.first; q >= 0; q = texture_queue_next[q]) {
            const float* b = texture_queue_boxes + 4 * q;
            if (b[0] >= inner[0] && b[1] >= inner[1] && b[2] <= inner[2] && b[3] <= inner[3]) {
                g.count--;
                texture_queue_stats.covered++;
                continue;
            }
            if (kept_last >= 0)
                texture_queue_next[kept_last] = static_cast<int16_t>(q);
            else
                g.first = q;
            kept_last = q;
        }
        if (kept_last >= 0)
            texture_queue_next[kept_last] = -1;
        else
            g.first = -1;
        g.last = kept_last;
    }
}

// Whether a rectangle is worth the search for what it covers: opaque, unclipped, square to
// the axes and large.
static bool texture_queue_covers(int mode, const float corners[8], const int* scissor, const float* box) {
    if (mode == TEXTURE_QUEUE_BLEND || scissor || box[2] - box[0] < 32.0f || box[3] - box[1] < 32.0f)
        return false;
    return corners[0] == corners[2] && corners[4] == corners[6] && corners[1] == corners[7] && corners[3] == corners[5];
}

// Adds the rectangle (drawing the queue first when it has no room).
static void texture_queue_push(unsigned id, int mode, const float corners[8], const float coords[8],
                               const uint8_t color[4], const int* scissor) {
    float box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int i = 0; i < 8; i += 2) {
        box[0] = fminf(box[0], corners[i]), box[2] = fmaxf(box[2], corners[i]);
        box[1] = fminf(box[1], corners[i + 1]), box[3] = fmaxf(box[3], corners[i + 1]);
    }
    if (texture_queue_count == TEXTURE_QUEUE_QUADS)
        texture_queue_flush();
    if (texture_queue_covers(mode, corners, scissor, box))
        texture_queue_cover(box);
    texture_queue_group* g = texture_queue_group_for(id, mode, scissor, box);
    if (!g) {
        texture_queue_flush();
        g = texture_queue_group_for(id, mode, scissor, box);
    }
    const int q = texture_queue_count++;
    memcpy(texture_queue_corners + 8 * q, corners, 8 * sizeof(float));
    if (coords)
        memcpy(texture_queue_coords + 8 * q, coords, 8 * sizeof(float));
    else
        memset(texture_queue_coords + 8 * q, 0, 8 * sizeof(float));
    memcpy(texture_queue_colors + 4 * q, color, 4);
    memcpy(texture_queue_boxes + 4 * q, box, sizeof box);
    texture_queue_next[q] = -1;
    if (g->last >= 0)
        texture_queue_next[g->last] = static_cast<int16_t>(q);
    else
        g->first = q;
    g->last = q;
    g->count++;
    g->box[0] = fminf(g->box[0], box[0]), g->box[1] = fminf(g->box[1], box[1]);
    g->box[2] = fmaxf(g->box[2], box[2]), g->box[3] = fmaxf(g->box[3], box[3]);
    texture_queue_stats.quads++;
}

void texture_queue_add(unsigned id, int mode, const float corners[8], const float coords[8], const uint8_t color[4],
                       const int* scissor) {
    if (id)
        texture_queue_push(id, mode, corners, coords, color, scissor);
}

// Plain boxes only go to the queue opaque; false when the caller must draw the box itself.
static bool texture_queue_try_box(const float corners[8], const uint8_t color[4]) {
    if (!texture_queue_is_open || color[3] != 255)
        return false;
    texture_queue_push(0, TEXTURE_QUEUE_PLAIN, corners, nullptr, color, nullptr);
    return true;
}

// Texture coordinates per corner, in the order of the rectangle calls, for (u0, v0, u1, v1).
static void texture_corner_coords(float coords[8], const float c[4]) {
    const float out[8] = {c[0], c[1], c[0], c[3], c[2], c[3], c[2], c[1]};
    memcpy(coords, out, sizeof out);
}

// The texture an image is drawn from, and its coordinates there: the image's place in the
// atlas when it has one and the coordinates stay inside the image, else its own texture.
static unsigned texture_source(const texture* t, float* u0, float* v0, float* u1, float* v1) {
    if (!t->in_atlas || !(*u0 >= 0.0f && *u1 <= 1.0f && *v0 >= 0.0f && *v1 <= 1.0f && *u0 <= *u1 && *v0 <= *v1))
        return t->id;
    const float scale = 1.0f / TEXTURE_ATLAS_SIZE;
    *u0 = (t->atlas_x + *u0 * t->width) * scale, *u1 = (t->atlas_x + *u1 * t->width) * scale;
    *v0 = (t->atlas_y + *v0 * t->height) * scale, *v1 = (t->atlas_y + *v1 * t->height) * scale;
    return texture_atlas.id;
}

// ---------------------------------------------------------------- drawing

static void texture_begin(unsigned id) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, id);
}

static void texture_end() {
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// The image over the corners, texture coordinates (u0, v0) at the first corner to (u1, v1) at
// the third, in the current colour; into the queue when it is open, else drawn at once.
static void texture_image(const texture* t, const float corners[8], float u0, float v0, float u1, float v1, int mode,
                          const int* scissor) {
    const unsigned id = texture_source(t, &u0, &v0, &u1, &v1);
    if (texture_queue_is_open) {
        // An opaque image ignores the colour.
        uint8_t color[4] = {255, 255, 255, 255};
        if (mode != TEXTURE_QUEUE_OPAQUE)
            texture_current_color(color);
        const float c[4] = {u0, v0, u1, v1};
        float coords[8];
        texture_corner_coords(coords, c);
        texture_queue_add(id, mode, corners, coords, color, scissor);
        return;
    }
    texture_begin(id);
    if (scissor) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    }
    if (mode == TEXTURE_QUEUE_OPAQUE) {
        // Blending an opaque image changes no pixel but makes the renderer read every one back;
        // the image as it stands is what white light would give, and the renderer copies it
        // without the per-pixel multiply.
        glDisable(GL_BLEND);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }
    texture_emit(corners, u0, v0, u1, v1);
    if (mode == TEXTURE_QUEUE_OPAQUE)
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (scissor)
        glDisable(GL_SCISSOR_TEST);
    texture_end();
}

void texture_draw(const texture* t, float x, float y, float w, float h) {
    texture_draw_part(t, x, y, w, h, 0.0f, 0.0f, 1.0f, 1.0f);
}

void texture_draw_part(const texture* t, float x, float y, float w, float h, float u, float v,
                       float us, float vs) {
    float corners[8];
    texture_rect_corners(corners, x, y, w, h);
    texture_image(t, corners, u, v, u + us, v + vs, TEXTURE_QUEUE_BLEND, nullptr);
}

void texture_draw_part_opaque(const texture* t, float x, float y, float w, float h, float u, float v,
                              float us, float vs) {
    float corners[8];
    texture_rect_corners(corners, x, y, w, h);
    texture_image(t, corners, u, v, u + us, v + vs, TEXTURE_QUEUE_OPAQUE, nullptr);
}

// A bare rectangle inside the queue: a plain box in the current colour.
static bool texture_queue_try_bare(const float corners[8]) {
    if (!texture_queue_is_open)
        return false;
    uint8_t color[4];
    texture_current_color(color);
    if (texture_queue_try_box(corners, color))
        return true;
    texture_queue_flush();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    return false;
}

void texture_draw_bare(float x, float y, float w, float h) {
    float corners[8];
    texture_rect_corners(corners, x, y, w, h);
    if (!texture_queue_try_bare(corners))
        texture_emit(corners, 0.0f, 0.0f, 1.0f, 1.0f);
}

void texture_draw_rotated(const texture* t, float x, float y, float w, float h, float angle) {
    float corners[8];
    texture_rotated_corners(corners, x, y, w, h, angle);
    texture_image(t, corners, 0.0f, 0.0f, 1.0f, 1.0f, TEXTURE_QUEUE_BLEND, nullptr);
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
    float corners[8];
    texture_rotated_corners(corners, x, y, w, h, angle);
    const bool inked = texture_ink_window(t, x, y, w, h, angle, box);
    texture_image(t, corners, 0.0f, 0.0f, 1.0f, 1.0f, TEXTURE_QUEUE_BLEND, inked ? box : nullptr);
}

void texture_draw_bare_rotated(float x, float y, float w, float h, float angle) {
    float corners[8];
    texture_rotated_corners(corners, x, y, w, h, angle);
    if (!texture_queue_try_bare(corners))
        texture_emit(corners, 0.0f, 0.0f, 1.0f, 1.0f);
}

// The shared vertex arrays of the batched calls.
static float texture_batch_positions[TEXTURE_RECTS_MAX * 8];
static float texture_batch_coords[TEXTURE_RECTS_MAX * 8];
static uint8_t texture_batch_colors[TEXTURE_RECTS_MAX * 16];

static void texture_batch_add(int i, const float corners[8], const float coords[8], const uint8_t color[4]) {
    memcpy(texture_batch_positions + 8 * i, corners, 8 * sizeof(float));
    memcpy(texture_batch_coords + 8 * i, coords, 8 * sizeof(float));
    for (int v = 0; v < 4; v++)
        memcpy(texture_batch_colors + 16 * i + 4 * v, color, 4);
}

static void texture_batch_draw(int count, int textured) {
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
    glDrawRangeElements(GL_TRIANGLES, 0, 4 * count - 1, 6 * count, GL_UNSIGNED_SHORT, texture_indices());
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
    int queued = 0;
    for (int i = 0; i < count; i++) {
        const float* b = boxes + 4 * i;
        const float corners[8] = {b[0], b[1], b[0], b[3], b[2], b[3], b[2], b[1]};
        // In the queue, up to the first box it cannot take (not opaque): the rest are drawn
        // here in their order, after what is queued.
        if (queued == i && texture_queue_try_box(corners, colors + 4 * i)) {
            queued++;
            continue;
        }
        static const float untextured[8] = {};
        texture_batch_add(i - queued, corners, untextured, colors + 4 * i);
    }
    if (queued == count)
        return;
    const GLboolean blend = glIsEnabled(GL_BLEND);
    texture_queue_flush();
    if (blend)
        glEnable(GL_BLEND);
    texture_batch_draw(count - queued, 0);
}

void texture_draw_rotated_many(const texture* t, const float* quads, const uint8_t* colors, int count) {
    if (count > TEXTURE_RECTS_MAX)
        count = TEXTURE_RECTS_MAX;
    if (count <= 0)
        return;
    float c[4] = {0.0f, 0.0f, 1.0f, 1.0f}, coords[8];
    const unsigned id = texture_source(t, &c[0], &c[1], &c[2], &c[3]);
    texture_corner_coords(coords, c);
    for (int i = 0; i < count; i++) {
        float corners[8];
        const float* q = quads + 5 * i;
        texture_rotated_corners(corners, q[0], q[1], q[2], q[3], q[4]);
        if (texture_queue_is_open) {
            texture_queue_add(id, TEXTURE_QUEUE_BLEND, corners, coords, colors + 4 * i, nullptr);
        } else {
            texture_batch_add(i, corners, coords, colors + 4 * i);
        }
    }
    if (texture_queue_is_open)
        return;
    texture_begin(id);
    texture_batch_draw(count, 1);
    texture_end();
}
