// Text from the two TrueType fonts, baked on demand into one glyph atlas per size and type.
// Positions are in the HUD's orthographic space (y up); a text's top is at the given y.
// Main thread only.
#pragma once

#include <stb/stb_truetype.h>

#include <cstddef>

#include "list.h"

enum {
    FONT_FIXEDSYS = 0,  // "fonts/Fixedsys.ttf"
    FONT_TERMINAL = 1,  // "fonts/Terminal.ttf", baked at 1.5 x the requested size
};

// Glyphs of character codes 31..254 are baked.
static const int FONT_FIRST_CHAR = 31;
static const int FONT_GLYPH_COUNT = 224;
// Glyph buffers of int16 values: 341 glyphs per draw call, each four corners of two values
// (drawn as two triangles through a fixed index list).
static const int FONT_BUFFER_VALUES = 4096;
static const int FONT_BUFFER_GLYPHS = FONT_BUFFER_VALUES / 12;
// Texture coordinates are sent in 1/8192 units.
static constexpr float FONT_COORD_SCALE = 8192.0f;
// The text run cache: texts drawn again at the same place come from one image each, packed
// into one alpha-only texture of this size (4 MB), at most FONT_RUN_SLOTS of them at a time.
static const int FONT_RUN_TEXTURE_SIZE = 2048;
static const int FONT_RUN_SLOTS = 1024;
static const int FONT_RUN_TEXT_MAX = 255;     // longer texts are drawn glyph by glyph
static const int FONT_RUN_HEIGHT_MAX = 256;   // so are runs higher than this (pixels)
static const int FONT_RUN_STAGING = 1 << 20;  // bytes of run images built per frame at most

// One baked atlas.
struct font_entry {
    stbtt_bakedchar* glyphs;  // FONT_GLYPH_COUNT records; zero for glyphs that did not fit
    int type;                 // FONT_*
    unsigned texture;         // alpha-only OpenGL texture
    int width, height;        // atlas size in pixels
    float size;               // pixel height the glyphs were baked at
    unsigned char* bitmap;    // the atlas's pixels, width x height, for the text run cache
};

// What the text calls drew since the caller last zeroed these.
struct font_counters {
    long glyphs;     // glyph rectangles
    long runs;       // texts drawn from the run cache
    long run_rects;  // their rectangles (one per layer of glyphs that share no ink)
    long misses;     // run images built (their texts drawn glyph by glyph meanwhile)
    long fallbacks;  // texts the cache cannot hold: too long or big, too many layers, no room
    long restarts;   // times the full cache was emptied to start over
};

extern list font_cache;  // font_entry, one per (size, type) pair drawn since the last reset
extern int font_current;  // FONT_*, 0 at start
extern int font_run_cache_enabled;  // 1 (the default): draw repeated texts from the run cache
extern font_counters font_stats;

// The atlas size after a bake that did not fit: the smaller side doubles (the width when
// narrower, else the height), capped at max; 0 when the atlas is already max x max.
int font_grow_atlas(int* width, int* height, int max);
// Empty cache, font 0.
void font_init();
// Selects the font used by the calls below.
void font_select(int type);
// The atlas of the current font at this size (1.5 x for the Terminal font), baked when new;
// null for an unknown type, a size that is not a positive number or a font file that cannot
// be parsed.
// Note: the entry's address changes when the cache grows.
font_entry* font_find(float size);
// Width of the text in pixels (bytes outside 31..127 count nothing); 0 without a font.
float font_length(float size, const char* text);
// The text cut to at most width pixels as drawn, ending in "..." where it was cut (spaces
// before the cut dropped), written to out; the whole text when it fits or without a font.
void font_fit(float size, const char* text, float width, char* out, size_t out_size);
// Draws the text with its top at y, starting at x, in the caller's colour. Bytes 1..31 and
// 128..255 leave a gap of 0.49 x size. Texts longer than the glyph buffers are drawn in batches.
void font_render(float x, float y, float size, const char* text);
// Between these two calls texts are collected with their colours and drawn together (when
// the atlas changes, the buffers are full, and at the end): many small texts cost one draw.
// Note: only font calls may come in between (other drawing would land under the texts).
void font_batch_begin();
void font_batch_end();
// Uploads the run images built since the last call, so that their texts come from the cache
// from now on. Call it once a frame where the 2D drawing starts, before the first text.
void font_frame_begin();
// Texts held in the run cache (uploaded or waiting for the next font_frame_begin).
int font_runs_cached();
// Draws the text centred horizontally on x.
void font_render_centered(float x, float y, float size, const char* text);
// Deletes every cached atlas and run (on window resize); they are built again on next use.
void font_reset();
