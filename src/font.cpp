#include "font.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "file.h"
#include "log.h"

list font_cache;
int font_current = FONT_FIXEDSYS;

static int16_t font_positions[FONT_BUFFER_VALUES];
static int16_t font_coords[FONT_BUFFER_VALUES];

static const char* const font_files[2] = {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf"};

void font_init() {
    if (list_is_ready(&font_cache))
        list_clear(&font_cache);
    else
        list_init(&font_cache, sizeof(font_entry));
    font_current = FONT_FIXEDSYS;
}

void font_select(int type) {
    font_current = type;
}

int font_grow_atlas(int* width, int* height, int max) {
    if (*width >= max && *height >= max)
        return 0;
    int* side = *width < *height ? width : height;
    *side = *side * 2 > max ? max : *side * 2;
    return 1;
}

static int font_max_texture_size() {
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size < 64 ? 64 : size;
}

static font_entry* font_bake(int type, float size) {
    size_t file_size = 0;
    unsigned char* data = file_load(font_files[type], &file_size);
    stbtt_fontinfo info;
    int offset = stbtt_GetFontOffsetForIndex(data, 0);
    if (offset < 0 || !stbtt_InitFont(&info, data, offset)) {
        log_warn("Could not read font %s", font_files[type]);
        free(data);
        return nullptr;
    }

    const int max = font_max_texture_size();
    stbtt_bakedchar* glyphs = static_cast<stbtt_bakedchar*>(
        log_alloc(sizeof(stbtt_bakedchar) * FONT_GLYPH_COUNT, "font_find", __LINE__));
    int width = 64, height = 64;
    unsigned char* bitmap = nullptr;
    for (;;) {
        free(bitmap);
        bitmap = static_cast<unsigned char*>(
            log_alloc(static_cast<size_t>(width) * height, "font_find", __LINE__));
        // Glyphs that do not fit keep zero records: they draw nothing and advance nothing.
        memset(glyphs, 0, sizeof(stbtt_bakedchar) * FONT_GLYPH_COUNT);
        int result = stbtt_BakeFontBitmap(data, offset, size, bitmap, width, height, FONT_FIRST_CHAR,
                                          FONT_GLYPH_COUNT, glyphs);
        if (result > 0 || !font_grow_atlas(&width, &height, max))
            break;
    }
    log_info("font texsize: %i:%ipx [size %f] type: %i", width, height, size, type);

    font_entry entry;
    entry.glyphs = glyphs;
    entry.type = type;
    entry.width = width;
    entry.height = height;
    entry.size = size;
    glGenTextures(1, &entry.texture);
    glBindTexture(GL_TEXTURE_2D, entry.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, bitmap);
    // Glyphs are drawn at whole pixels at their baked size, each pixel centre on a texel
    // centre: nearest sampling gives the linear filter's picture for less work per pixel.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    free(bitmap);
    free(data);
    return static_cast<font_entry*>(list_add(&font_cache, &entry));
}

font_entry* font_find(float size) {
    if (font_current == FONT_TERMINAL)
        size *= 1.5f;
    for (int i = 0; i < list_length(&font_cache); i++) {
        font_entry* e = static_cast<font_entry*>(list_element(&font_cache, i));
        if (e->size == size && e->type == font_current)
            return e;
    }
    // The baker cannot rasterise at a size that is not a positive number.
    if ((font_current != FONT_FIXEDSYS && font_current != FONT_TERMINAL) || !(size > 0.0f) || std::isinf(size))
        return nullptr;
    return font_bake(font_current, size);
}

float font_length(float size, const char* text) {
    font_entry* font = font_find(size);
    if (!font)
        return 0.0f;
    float x = 0.0f, y = 0.75f * size;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; c++) {
        if (*c < 31 || *c > 127)
            continue;
        stbtt_aligned_quad q;
        stbtt_GetBakedQuad(font->glyphs, font->width, font->height, *c - FONT_FIRST_CHAR, &x, &y, &q, 1);
    }
    return size / 8.0f + x;
}

static int16_t font_short(float v) {
    if (v > 32767.0f)
        return 32767;
    if (v < -32768.0f)
        return -32768;
    return static_cast<int16_t>(v);
}

// Vertex colours of the batched glyphs: four bytes per vertex, four vertices per glyph.
static uint8_t font_colors[FONT_BUFFER_GLYPHS * 4 * 4];
static int font_batch_open = 0;
static unsigned font_batch_texture = 0;  // the atlas of the glyphs waiting in the buffers
static int font_pending = 0;             // glyphs waiting in the buffers
static GLint font_saved_matrix_mode = GL_MODELVIEW;

// Four corners per glyph; every glyph is the two triangles of font_glyph_indices.
static uint16_t font_glyph_indices[FONT_BUFFER_GLYPHS * 6];

static void font_flush() {
    if (font_pending == 0)
        return;
    if (font_glyph_indices[1] == 0) {
        static const uint16_t corners[6] = {0, 1, 2, 0, 2, 3};
        for (int g = 0; g < FONT_BUFFER_GLYPHS; g++)
            for (int v = 0; v < 6; v++)
                font_glyph_indices[6 * g + v] = static_cast<uint16_t>(4 * g + corners[v]);
    }
    // A bake since the glyphs were added leaves another texture bound.
    glBindTexture(GL_TEXTURE_2D, font_batch_texture);
    glVertexPointer(2, GL_SHORT, 0, font_positions);
    glTexCoordPointer(2, GL_SHORT, 0, font_coords);
    if (font_batch_open)
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, font_colors);
    glDrawRangeElements(GL_TRIANGLES, 0, 4 * font_pending - 1, 6 * font_pending, GL_UNSIGNED_SHORT,
                        font_glyph_indices);
    font_pending = 0;
}

static void font_state_begin() {
    glGetIntegerv(GL_MATRIX_MODE, &font_saved_matrix_mode);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(1.0f / FONT_COORD_SCALE, 1.0f / FONT_COORD_SCALE, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

static void font_state_end() {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glLoadIdentity();
    glMatrixMode(font_saved_matrix_mode);
}

// Adds the text's glyphs to the buffers (drawing them whenever the buffers are full).
static void font_append(const font_entry* font, float x, float y, float size, const char* text,
                        const uint8_t color[4]) {
    float pen_x = x, pen_y = 0.75f * size;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; c++) {
        if (*c < 32 || *c > 127) {
            pen_x += 0.49f * size;
            continue;
        }
        stbtt_aligned_quad q;
        stbtt_GetBakedQuad(font->glyphs, font->width, font->height, *c - FONT_FIRST_CHAR, &pen_x, &pen_y,
                           &q, 1);
        // Blank glyphs (the space) cover no pixel.
        if (q.x0 == q.x1 || q.y0 == q.y1)
            continue;
        if (font_pending == FONT_BUFFER_GLYPHS)
            font_flush();
        // Corners: lower left, lower right, upper right, upper left.
        const float px[4] = {q.x0, q.x1, q.x1, q.x0};
        const float py[4] = {y - q.y1, y - q.y1, y - q.y0, y - q.y0};
        const float ps[4] = {q.s0, q.s1, q.s1, q.s0};
        const float pt[4] = {q.t1, q.t1, q.t0, q.t0};
        int16_t* pos = font_positions + 8 * font_pending;
        int16_t* tex = font_coords + 8 * font_pending;
        uint8_t* col = font_colors + 16 * font_pending;
        for (int v = 0; v < 4; v++) {
            pos[2 * v] = font_short(px[v]);
            pos[2 * v + 1] = font_short(py[v]);
            tex[2 * v] = font_short(ps[v] * FONT_COORD_SCALE);
            tex[2 * v + 1] = font_short(pt[v] * FONT_COORD_SCALE);
            memcpy(col + 4 * v, color, 4);
        }
        font_pending++;
    }
}

void font_render(float x, float y, float size, const char* text) {
    font_entry* font = font_find(size);
    if (!font)
        return;
    if (font_batch_open) {
        if (font->texture != font_batch_texture) {
            font_flush();
            font_batch_texture = font->texture;
        }
        float c[4];
        glGetFloatv(GL_CURRENT_COLOR, c);
        uint8_t color[4];
        for (int i = 0; i < 4; i++)
            color[i] = static_cast<uint8_t>(lroundf(fminf(fmaxf(c[i], 0.0f), 1.0f) * 255.0f));
        font_append(font, x, y, size, text, color);
        return;
    }
    font_state_begin();
    font_batch_texture = font->texture;
    static const uint8_t unused[4] = {0, 0, 0, 0};
    font_append(font, x, y, size, text, unused);
    font_flush();
    font_state_end();
}

void font_batch_begin() {
    if (font_batch_open)
        return;
    font_state_begin();
    glEnableClientState(GL_COLOR_ARRAY);
    font_batch_open = 1;
    font_pending = 0;
}

void font_batch_end() {
    if (!font_batch_open)
        return;
    float c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    font_flush();
    font_batch_open = 0;
    glDisableClientState(GL_COLOR_ARRAY);
    font_state_end();
    // Drawing from a colour array leaves the current colour undefined.
    glColor4fv(c);
}

void font_render_centered(float x, float y, float size, const char* text) {
    float w = font_length(size, text);
    font_render(x - w / 2.0f, y, size, text);
}

void font_reset() {
    for (int i = 0; i < list_length(&font_cache); i++) {
        font_entry* e = static_cast<font_entry*>(list_element(&font_cache, i));
        glDeleteTextures(1, &e->texture);
        free(e->glyphs);
    }
    list_clear(&font_cache);
}
