#include "font.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file.h"
#include "log.h"
#include "texture.h"

list font_cache;
int font_current = FONT_FIXEDSYS;
int font_run_cache_enabled = 1;
font_counters font_stats;

static int16_t font_positions[FONT_BUFFER_VALUES];
static int16_t font_coords[FONT_BUFFER_VALUES];

static const char* const font_files[2] = {"fonts/Fixedsys.ttf", "fonts/Terminal.ttf"};

static void font_run_clear();
static unsigned font_run_texture = 0;
static unsigned char font_run_staging[FONT_RUN_STAGING];  // run images waiting for the upload

void font_init() {
    if (list_is_ready(&font_cache))
        list_clear(&font_cache);
    else
        list_init(&font_cache, sizeof(font_entry));
    font_current = FONT_FIXEDSYS;
    font_run_clear();
    font_run_texture = 0;
    // Resident from the start, like the cache texture.
    memset(font_run_staging, 0, sizeof font_run_staging);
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
    entry.bitmap = bitmap;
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

// How far a byte moves the pen as drawn: its glyph's advance, or the gap of a byte without one.
static float font_advance(const font_entry* font, float size, unsigned char c) {
    if (c < 32 || c > 127)
        return 0.49f * size;
    return font->glyphs[c - FONT_FIRST_CHAR].xadvance;
}

void font_fit(float size, const char* text, float width, char* out, size_t out_size) {
    if (!out_size)
        return;
    snprintf(out, out_size, "%s", text);
    font_entry* font = font_find(size);
    if (!font)
        return;
    static const char ellipsis[] = "...";
    float ellipsis_width = 0.0f;
    for (const char* c = ellipsis; *c; c++) ellipsis_width += font_advance(font, size, static_cast<unsigned char>(*c));
    // Walks the text once: the last cut where the kept part and the ellipsis still fit.
    float room = width - size / 8.0f, x = 0.0f;
    size_t length = strlen(text), cut = 0;
    for (size_t i = 0; i < length; i++) {
        if (x + ellipsis_width <= room)
            cut = i;
        x += font_advance(font, size, static_cast<unsigned char>(text[i]));
    }
    if (x <= room && length < out_size)
        return;
    if (ellipsis_width > room || out_size < sizeof ellipsis) {
        out[0] = 0;
        return;
    }
    cut = std::min(cut, out_size - sizeof ellipsis);
    while (cut > 0 && text[cut - 1] == ' ')
        cut--;
    snprintf(out, out_size, "%.*s%s", static_cast<int>(cut), text, ellipsis);
}

static int16_t font_short(float v) {
    if (v > 32767.0f)
        return 32767;
    if (v < -32768.0f)
        return -32768;
    return static_cast<int16_t>(v);
}

// One rectangle as drawn: pixels left, bottom, right, top; texture coordinates in
// 1/FONT_COORD_SCALE units, t0 at the top edge and t1 at the bottom.
struct font_quad {
    int16_t x0, y0, x1, y1;
    int16_t s0, t0, s1, t1;
};

// The next glyph of the text that covers pixels, placed for a text with its top at y; 0 at the
// end. The pen starts at the text's first byte, at (x, 0.75 x size).
struct font_pen {
    const unsigned char* c;
    float x, y;
};

static int font_next_quad(const font_entry* font, float y, float size, font_pen* pen, font_quad* out) {
    for (; *pen->c; pen->c++) {
        if (*pen->c < 32 || *pen->c > 127) {
            pen->x += 0.49f * size;
            continue;
        }
        stbtt_aligned_quad q;
        stbtt_GetBakedQuad(font->glyphs, font->width, font->height, *pen->c - FONT_FIRST_CHAR, &pen->x, &pen->y,
                           &q, 1);
        // Blank glyphs (the space) cover no pixel.
        if (q.x0 == q.x1 || q.y0 == q.y1)
            continue;
        *out = {font_short(q.x0),
                font_short(y - q.y1),
                font_short(q.x1),
                font_short(y - q.y0),
                font_short(q.s0 * FONT_COORD_SCALE),
                font_short(q.t0 * FONT_COORD_SCALE),
                font_short(q.s1 * FONT_COORD_SCALE),
                font_short(q.t1 * FONT_COORD_SCALE)};
        pen->c++;
        return 1;
    }
    return 0;
}

// Vertex colours of the batched glyphs: four bytes per vertex, four vertices per glyph.
static uint8_t font_colors[FONT_BUFFER_GLYPHS * 4 * 4];
static int font_batch_open = 0;
static unsigned font_batch_texture = 0;  // the texture of the rectangles waiting in the buffers
static int font_pending = 0;             // rectangles waiting in the buffers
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

// The rectangles that follow come from this texture (the waiting ones are drawn first).
static void font_use_texture(unsigned texture) {
    if (texture == font_batch_texture)
        return;
    font_flush();
    font_batch_texture = texture;
}

// Adds one rectangle to the buffers (drawing them when they are full).
static void font_push(const font_quad& q, const uint8_t color[4]) {
    if (font_pending == FONT_BUFFER_GLYPHS)
        font_flush();
    // Corners: lower left, lower right, upper right, upper left.
    const int16_t pos[8] = {q.x0, q.y0, q.x1, q.y0, q.x1, q.y1, q.x0, q.y1};
    const int16_t tex[8] = {q.s0, q.t1, q.s1, q.t1, q.s1, q.t0, q.s0, q.t0};
    memcpy(font_positions + 8 * font_pending, pos, sizeof pos);
    memcpy(font_coords + 8 * font_pending, tex, sizeof tex);
    uint8_t* col = font_colors + 16 * font_pending;
    for (int v = 0; v < 4; v++)
        memcpy(col + 4 * v, color, 4);
    font_pending++;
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

// Adds the text's glyphs to the buffers.
static void font_append(const font_entry* font, float x, float y, float size, const char* text,
                        const uint8_t color[4]) {
    font_pen pen = {reinterpret_cast<const unsigned char*>(text), x, 0.75f * size};
    font_quad q;
    while (font_next_quad(font, y, size, &pen, &q)) {
        font_push(q, color);
        font_stats.glyphs++;
    }
}

// ---------------------------------------------------------------- text run cache
// Every glyph is a rectangle at whole pixels that copies its atlas texels 1:1 (nearest
// sampling), coloured by the vertex colour and blended. A pixel blended with zero alpha keeps
// its value, so glyphs that put no ink on a common pixel give the very same pixels when their
// texels are copied into one image, zero alpha elsewhere, drawn as one rectangle in the same
// colour. Where two glyphs do ink one pixel (blended twice, in order), the later one goes into
// a later layer: a run is one image per layer, drawn in order. A run is cached for its atlas,
// size, exact place and text.
//
// When the images reach the texture: a renderer that draws later (llvmpipe bins the frame and
// rasterises it at the swap) must finish every queued draw that reads a texture before the
// texture may change, a stall of milliseconds. So a miss only builds the run's images in the
// staging buffer and draws its glyphs; font_frame_begin, at the start of the next frame's 2D
// drawing (before any text of that frame read the cache texture), uploads the waiting images,
// and from then on the runs come from the cache texture. When the texture, the slots or the
// text store are full, the cache starts over empty (runs drawn earlier in the frame have
// already read the texture, and the texture changes only at the next font_frame_begin).

enum { FONT_RUN_WAITING, FONT_RUN_READY, FONT_RUN_GLYPHS };
static_assert(static_cast<int>(FONT_COORD_SCALE) % FONT_RUN_TEXTURE_SIZE == 0,
              "texels must be whole texture coordinate units");
static constexpr int FONT_RUN_UNIT = static_cast<int>(FONT_COORD_SCALE) / FONT_RUN_TEXTURE_SIZE;
static const int FONT_RUN_BUCKETS = 2 * FONT_RUN_SLOTS;  // a power of two
static const int FONT_RUN_SHELF = 8;                     // run heights are rounded up to this
static const int FONT_RUN_TEXT_BYTES = 64 * FONT_RUN_SLOTS;
static const int FONT_RUN_LAYERS = 4;  // texts that need more are drawn glyph by glyph

struct font_run {
    unsigned atlas;  // the texture of the font entry
    float size, x, y;
    uint32_t hash;
    int text, length;  // the text in font_run_text
    int state;         // FONT_RUN_*
    int staged;        // the first layer's image in font_run_staging while waiting, the others after it
    int layers;
    font_quad quads[FONT_RUN_LAYERS];  // each layer's rectangle on screen and in the cache texture
};

static font_run font_runs[FONT_RUN_SLOTS];
static int font_run_count = 0;
static uint16_t font_run_buckets[FONT_RUN_BUCKETS];  // 1 + index into font_runs, 0 free
static char font_run_text[FONT_RUN_TEXT_BYTES];
static int font_run_text_used = 0;
static int font_run_staging_used = 0;
static int font_run_waiting = 0;  // runs with a staged image

// Shelves across the cache texture, each as high as the runs it holds.
struct font_shelf {
    int y, height, x;
};
static font_shelf font_shelves[FONT_RUN_TEXTURE_SIZE / FONT_RUN_SHELF];
static int font_shelf_count = 0;
static int font_shelf_top = 0;  // rows taken by shelves

static void font_run_clear() {
    font_run_count = 0;
    memset(font_run_buckets, 0, sizeof font_run_buckets);
    font_run_text_used = 0;
    font_run_staging_used = 0;
    font_run_waiting = 0;
    font_shelf_count = 0;
    font_shelf_top = 0;
}

int font_runs_cached() {
    return font_run_count;
}

// A place for a w x h image in the cache texture; 0 when it is full.
static int font_shelf_place(int w, int h, int* u, int* v) {
    h = (h + FONT_RUN_SHELF - 1) / FONT_RUN_SHELF * FONT_RUN_SHELF;
    for (int i = 0; i < font_shelf_count; i++) {
        font_shelf* s = &font_shelves[i];
        if (s->height == h && s->x + w <= FONT_RUN_TEXTURE_SIZE) {
            *u = s->x, *v = s->y;
            s->x += w;
            return 1;
        }
    }
    if (font_shelf_top + h > FONT_RUN_TEXTURE_SIZE)
        return 0;
    font_shelves[font_shelf_count++] = {font_shelf_top, h, w};
    *u = 0, *v = font_shelf_top;
    font_shelf_top += h;
    return 1;
}

static uint32_t font_run_mix(uint32_t hash, uint32_t word) {
    for (int i = 0; i < 4; i++, word >>= 8)
        hash = (hash ^ (word & 0xFF)) * 16777619u;
    return hash;
}

static uint32_t font_float_bits(float v) {
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The key's hash; the text's length, counted up to one past FONT_RUN_TEXT_MAX.
static uint32_t font_run_hash(unsigned atlas, float size, float x, float y, const char* text, int* length) {
    uint32_t hash = 2166136261u;
    int n = 0;
    for (; text[n] && n <= FONT_RUN_TEXT_MAX; n++)
        hash = (hash ^ static_cast<unsigned char>(text[n])) * 16777619u;
    *length = n;
    hash = font_run_mix(hash, atlas);
    hash = font_run_mix(hash, font_float_bits(size));
    hash = font_run_mix(hash, font_float_bits(x));
    return font_run_mix(hash, font_float_bits(y));
}

// The bucket of the run with this key, else the free bucket where it goes.
static int font_run_bucket(unsigned atlas, float size, float x, float y, const char* text, int length,
                           uint32_t hash) {
    int b = static_cast<int>(hash & (FONT_RUN_BUCKETS - 1));
    for (; font_run_buckets[b]; b = (b + 1) & (FONT_RUN_BUCKETS - 1)) {
        const font_run* r = &font_runs[font_run_buckets[b] - 1];
        if (r->hash == hash && r->atlas == atlas && r->size == size && r->x == x && r->y == y &&
            r->length == length && memcmp(font_run_text + r->text, text, length) == 0)
            break;
    }
    return b;
}

// The texel of a texture coordinate when it lies exactly on a texel edge, else -1.
static int font_texel(int coord, int side) {
    long scaled = static_cast<long>(coord) * side;
    return scaled >= 0 && scaled % static_cast<long>(FONT_COORD_SCALE) == 0
               ? static_cast<int>(scaled / static_cast<long>(FONT_COORD_SCALE))
               : -1;
}

static font_quad font_run_quads[FONT_RUN_TEXT_MAX + 1];
static int font_run_layer[FONT_RUN_TEXT_MAX + 1];

// The atlas texel that glyph q draws at pixel (px, py).
// Note: q must copy its texels 1:1 and cover the pixel.
static unsigned char font_glyph_texel(const font_entry* font, const font_quad& q, int px, int py) {
    const int s0 = font_texel(q.s0, font->width), t0 = font_texel(q.t0, font->height);
    return font->bitmap[static_cast<size_t>(t0 + q.y1 - 1 - py) * font->width + s0 + px - q.x0];
}

// Whether two glyphs put ink on one pixel.
static int font_glyphs_share_ink(const font_entry* font, const font_quad& a, const font_quad& b) {
    const int x0 = std::max(a.x0, b.x0), x1 = std::min(a.x1, b.x1);
    const int y0 = std::max(a.y0, b.y0), y1 = std::min(a.y1, b.y1);
    for (int py = y0; py < y1; py++)
        for (int px = x0; px < x1; px++)
            if (font_glyph_texel(font, a, px, py) && font_glyph_texel(font, b, px, py))
                return 1;
    return 0;
}

// Lays the text out into font_run_quads, each glyph in the layer after the last layer holding
// a glyph that shares ink with it. The glyph count, or -1 when a glyph's rectangle does not copy
// its atlas texels 1:1 or the text needs more than FONT_RUN_LAYERS layers.
static int font_run_layout(const font_entry* font, float x, float y, float size, const char* text,
                           int* layers) {
    font_pen pen = {reinterpret_cast<const unsigned char*>(text), x, 0.75f * size};
    int n = 0;
    *layers = 0;
    for (; font_next_quad(font, y, size, &pen, &font_run_quads[n]); n++) {
        const font_quad& q = font_run_quads[n];
        const int s0 = font_texel(q.s0, font->width), s1 = font_texel(q.s1, font->width);
        const int t0 = font_texel(q.t0, font->height), t1 = font_texel(q.t1, font->height);
        if (s0 < 0 || s1 < 0 || t0 < 0 || t1 < 0 || s1 > font->width || t1 > font->height ||
            s1 - s0 != q.x1 - q.x0 || t1 - t0 != q.y1 - q.y0)
            return -1;
        font_run_layer[n] = 0;
        for (int i = 0; i < n; i++)
            if (font_run_layer[i] >= font_run_layer[n] && font_glyphs_share_ink(font, font_run_quads[i], q))
                font_run_layer[n] = font_run_layer[i] + 1;
        if (font_run_layer[n] >= FONT_RUN_LAYERS)
            return -1;
        *layers = std::max(*layers, font_run_layer[n] + 1);
    }
    return n;
}

// The rectangle around the glyphs of one layer.
static font_quad font_run_box(int n, int layer) {
    font_quad box = {INT16_MAX, INT16_MAX, INT16_MIN, INT16_MIN, 0, 0, 0, 0};
    for (int g = 0; g < n; g++) {
        if (font_run_layer[g] != layer)
            continue;
        const font_quad& q = font_run_quads[g];
        box.x0 = std::min(box.x0, q.x0), box.y0 = std::min(box.y0, q.y0);
        box.x1 = std::max(box.x1, q.x1), box.y1 = std::max(box.y1, q.y1);
    }
    return box;
}

// Copies the texels of one layer's glyphs into an image of its box, first row at the top.
static void font_run_copy(const font_entry* font, int n, int layer, const font_quad& box, unsigned char* image) {
    const int w = box.x1 - box.x0;
    memset(image, 0, static_cast<size_t>(w) * (box.y1 - box.y0));
    for (int g = 0; g < n; g++) {
        if (font_run_layer[g] != layer)
            continue;
        const font_quad& q = font_run_quads[g];
        const int s0 = font_texel(q.s0, font->width), t0 = font_texel(q.t0, font->height);
        for (int row = 0; row < q.y1 - q.y0; row++) {
            unsigned char* to = image + static_cast<size_t>(box.y1 - q.y1 + row) * w + (q.x0 - box.x0);
            const unsigned char* from = font->bitmap + static_cast<size_t>(t0 + row) * font->width + s0;
            // Rectangles of one layer may overlap where one of them is blank.
            for (int i = 0; i < q.x1 - q.x0; i++)
                if (from[i])
                    to[i] = from[i];
        }
    }
}

// Places every layer's image in the cache texture (its texture coordinates); 0 when full.
static int font_run_place(font_quad* boxes, int layers) {
    for (int l = 0; l < layers; l++) {
        font_quad& q = boxes[l];
        const int w = q.x1 - q.x0, h = q.y1 - q.y0;
        int u, v;
        if (!font_shelf_place(w, h, &u, &v))
            return 0;
        q.s0 = static_cast<int16_t>(u * FONT_RUN_UNIT);
        q.s1 = static_cast<int16_t>((u + w) * FONT_RUN_UNIT);
        q.t0 = static_cast<int16_t>(v * FONT_RUN_UNIT);
        q.t1 = static_cast<int16_t>((v + h) * FONT_RUN_UNIT);
    }
    return 1;
}

// Adds the run for a text that has none at bucket b: its images staged for the next upload, or
// marked to be drawn glyph by glyph when no image can serve it.
static void font_run_add(const font_entry* font, float x, float y, float size, const char* text, int length,
                         uint32_t hash, int b) {
    int layers = 0;
    const int n = font_run_layout(font, x, y, size, text, &layers);
    if (n == 0)
        return;  // nothing to draw
    font_quad boxes[FONT_RUN_LAYERS];
    int fits = n > 0, bytes = 0;
    for (int l = 0; fits && l < layers; l++) {
        boxes[l] = font_run_box(n, l);
        const int w = boxes[l].x1 - boxes[l].x0, h = boxes[l].y1 - boxes[l].y0;
        fits = w <= FONT_RUN_TEXTURE_SIZE && h <= FONT_RUN_HEIGHT_MAX;
        bytes += w * h;
    }
    fits = fits && bytes <= FONT_RUN_STAGING;
    if (fits && bytes > FONT_RUN_STAGING - font_run_staging_used) {
        font_stats.fallbacks++;  // built in a later frame
        return;
    }
    if (font_run_count == FONT_RUN_SLOTS || font_run_text_used + length > FONT_RUN_TEXT_BYTES ||
        (fits && !font_run_place(boxes, layers))) {
        font_run_clear();
        font_stats.restarts++;
        b = font_run_bucket(font->texture, size, x, y, text, length, hash);
        if (fits)
            font_run_place(boxes, layers);
    }
    font_run* r = &font_runs[font_run_count];
    *r = {font->texture, size, x, y, hash, font_run_text_used, length, FONT_RUN_GLYPHS, -1, 0, {}};
    memcpy(font_run_text + font_run_text_used, text, length);
    font_run_text_used += length;
    font_run_buckets[b] = static_cast<uint16_t>(++font_run_count);
    if (!fits) {
        font_stats.fallbacks++;
        return;
    }
    r->state = FONT_RUN_WAITING;
    r->staged = font_run_staging_used;
    r->layers = layers;
    for (int l = 0; l < layers; l++) {
        r->quads[l] = boxes[l];
        font_run_copy(font, n, l, boxes[l], font_run_staging + font_run_staging_used);
        font_run_staging_used += (boxes[l].x1 - boxes[l].x0) * (boxes[l].y1 - boxes[l].y0);
    }
    font_run_waiting++;
    font_stats.misses++;
}

// The text's run when it can be drawn from the cache texture now, else null (the text is drawn
// glyph by glyph, and its run built when it is new).
static const font_run* font_run_get(const font_entry* font, float x, float y, float size, const char* text) {
    if (!std::isfinite(x) || !std::isfinite(y))
        return nullptr;
    int length;
    const uint32_t hash = font_run_hash(font->texture, size, x, y, text, &length);
    if (length > FONT_RUN_TEXT_MAX) {
        font_stats.fallbacks++;
        return nullptr;
    }
    const int b = font_run_bucket(font->texture, size, x, y, text, length, hash);
    if (!font_run_buckets[b]) {
        font_run_add(font, x, y, size, text, length, hash, b);
        return nullptr;
    }
    const font_run* r = &font_runs[font_run_buckets[b] - 1];
    if (r->state == FONT_RUN_GLYPHS)
        font_stats.fallbacks++;
    return r->state == FONT_RUN_READY ? r : nullptr;
}

void font_frame_begin() {
    if (font_run_waiting == 0)
        return;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (!font_run_texture) {
        // Cleared at once, so that the driver's copy is resident from the start and does not
        // creep up as the shelves fill.
        const size_t bytes = static_cast<size_t>(FONT_RUN_TEXTURE_SIZE) * FONT_RUN_TEXTURE_SIZE;
        void* zero = log_alloc(bytes, "font_frame_begin", __LINE__);
        memset(zero, 0, bytes);
        glGenTextures(1, &font_run_texture);
        glBindTexture(GL_TEXTURE_2D, font_run_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, FONT_RUN_TEXTURE_SIZE, FONT_RUN_TEXTURE_SIZE, 0, GL_ALPHA,
                     GL_UNSIGNED_BYTE, zero);
        free(zero);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        glBindTexture(GL_TEXTURE_2D, font_run_texture);
    }
    for (int i = 0; i < font_run_count; i++) {
        font_run* r = &font_runs[i];
        if (r->state != FONT_RUN_WAITING)
            continue;
        const unsigned char* image = font_run_staging + r->staged;
        for (int l = 0; l < r->layers; l++) {
            const font_quad& q = r->quads[l];
            glTexSubImage2D(GL_TEXTURE_2D, 0, q.s0 / FONT_RUN_UNIT, q.t0 / FONT_RUN_UNIT, q.x1 - q.x0, q.y1 - q.y0,
                            GL_ALPHA, GL_UNSIGNED_BYTE, image);
            image += (q.x1 - q.x0) * (q.y1 - q.y0);
        }
        r->state = FONT_RUN_READY;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, 0);
    font_run_waiting = 0;
    font_run_staging_used = 0;
}

// ---------------------------------------------------------------- drawing

static int font_batch_on_grid = 0;  // the open batch's texts are on the pixel grid

static int font_whole(double v) {
    return fabs(v - std::round(v)) < 1e-3;
}

// Whether text space is the window's pixel grid moved by whole pixels, as in the 2D HUD: only
// there is every glyph a rectangle of whole pixels (name tags in the world are not). Without
// the depth test, as there, the blank pixels of a run's rectangle leave no trace.
static int font_on_pixel_grid() {
    if (glIsEnabled(GL_DEPTH_TEST))
        return 0;
    float mv[16], p[16];
    GLint view[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetIntegerv(GL_VIEWPORT, view);
    // Rows x, y and w of projection x modelview, for points (x, y, 0, 1).
    double m[3][3];
    const int rows[3] = {0, 1, 3}, columns[3] = {0, 1, 3};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            double sum = 0.0;
            for (int k = 0; k < 4; k++)
                sum += static_cast<double>(p[4 * k + rows[r]]) * mv[4 * columns[c] + k];
            m[r][c] = sum;
        }
    // Window x = (m[0] . (x, y, 1) + 1) x width / 2 + left, y likewise, and w = 1.
    const double hw = view[2] / 2.0, hh = view[3] / 2.0;
    return fabs(m[2][0]) < 1e-7 && fabs(m[2][1]) < 1e-7 && fabs(m[2][2] - 1.0) < 1e-7 &&
           fabs(m[0][0] * hw - 1.0) < 1e-6 && fabs(m[0][1] * hw) < 1e-6 && fabs(m[1][1] * hh - 1.0) < 1e-6 &&
           fabs(m[1][0] * hh) < 1e-6 && font_whole((m[0][2] + 1.0) * hw + view[0]) &&
           font_whole((m[1][2] + 1.0) * hh + view[1]);
}

// A rectangle of the font's buffers into the 2D queue, with the same corners in the same order.
static void font_queue_quad(unsigned texture, const font_quad& q, const uint8_t color[4]) {
    const float k = 1.0f / FONT_COORD_SCALE;
    const float corners[8] = {float(q.x0), float(q.y0), float(q.x1), float(q.y0),
                              float(q.x1), float(q.y1), float(q.x0), float(q.y1)};
    const float coords[8] = {q.s0 * k, q.t1 * k, q.s1 * k, q.t1 * k, q.s1 * k, q.t0 * k, q.s0 * k, q.t0 * k};
    texture_queue_add(texture, TEXTURE_QUEUE_BLEND, corners, coords, color, nullptr);
}

// font_render inside the 2D queue: the text's rectangles join it; whether text space is on the
// pixel grid is asked once a queue.
static void font_queue_render(const font_entry* font, float x, float y, float size, const char* text) {
    static int serial = -1, on_grid = 0;
    if (serial != texture_queue_serial) {
        serial = texture_queue_serial;
        on_grid = font_on_pixel_grid();
    }
    uint8_t color[4];
    texture_current_color(color);
    const font_run* run = on_grid && font_run_cache_enabled ? font_run_get(font, x, y, size, text) : nullptr;
    if (run) {
        for (int l = 0; l < run->layers; l++)
            font_queue_quad(font_run_texture, run->quads[l], color);
        font_stats.runs++;
        font_stats.run_rects += run->layers;
        return;
    }
    font_pen pen = {reinterpret_cast<const unsigned char*>(text), x, 0.75f * size};
    font_quad q;
    while (font_next_quad(font, y, size, &pen, &q)) {
        font_queue_quad(font->texture, q, color);
        font_stats.glyphs++;
    }
}

void font_render(float x, float y, float size, const char* text) {
    font_entry* font = font_find(size);
    if (!font)
        return;
    if (texture_queue_open()) {
        font_queue_render(font, x, y, size, text);
        return;
    }
    // Outside a batch the current colour applies and the colour array is off.
    uint8_t color[4] = {0, 0, 0, 0};
    if (font_batch_open)
        texture_current_color(color);
    else
        font_state_begin();
    const int on_grid = font_batch_open ? font_batch_on_grid : font_run_cache_enabled && font_on_pixel_grid();
    const font_run* run = on_grid ? font_run_get(font, x, y, size, text) : nullptr;
    if (run) {
        font_use_texture(font_run_texture);
        for (int l = 0; l < run->layers; l++)
            font_push(run->quads[l], color);
        font_stats.runs++;
        font_stats.run_rects += run->layers;
    } else {
        font_use_texture(font->texture);
        font_append(font, x, y, size, text, color);
    }
    if (!font_batch_open) {
        font_flush();
        font_state_end();
    }
}

void font_batch_begin() {
    // The 2D queue already draws its texts together.
    if (font_batch_open || texture_queue_open())
        return;
    font_state_begin();
    glEnableClientState(GL_COLOR_ARRAY);
    font_batch_open = 1;
    font_batch_on_grid = font_run_cache_enabled && font_on_pixel_grid();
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
        free(e->bitmap);
    }
    list_clear(&font_cache);
    font_run_clear();
    if (font_run_texture)
        glDeleteTextures(1, &font_run_texture);
    font_run_texture = 0;
}
