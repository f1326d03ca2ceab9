// PNG textures, the generated textures (palette, overview, fog) and the 2D rectangle calls.
// Rectangles are given by their top-left corner in the HUD's orthographic space (y up).
// Main thread only.
#pragma once

#include <cstdint>

struct texture {
    int width;
    int height;
    unsigned id;       // OpenGL texture name, 0 while not loaded
    uint8_t* pixels;   // width x height RGBA pixels given to texture_create, kept after upload;
                       // null for a loaded PNG (freed once uploaded)
    int owns_pixels;   // 1 when pixels were allocated here (a rescale may free them)
    int ink[4];        // a loaded image's texels with any alpha: left, top, right, bottom
                       // (right and bottom exclusive); the whole image for a created one
    int in_atlas;      // 1 when a copy sits in texture_atlas at (atlas_x, atlas_y)
    int atlas_x, atlas_y;
};

extern texture texture_splash, texture_health, texture_block, texture_grenade;
extern texture texture_semiammo, texture_smgammo, texture_shotgunammo;
extern texture texture_semi, texture_smg, texture_shotgun;
extern texture texture_white, texture_target, texture_indicator;
extern texture texture_player, texture_medical, texture_intel, texture_command, texture_tracer;
extern texture texture_ui_wait, texture_ui_join, texture_ui_reload, texture_ui_bg, texture_ui_input;
extern texture texture_ui_box_empty, texture_ui_box_check, texture_ui_arrow, texture_ui_flags;
extern texture texture_ui_alert;
extern texture texture_color_palette, texture_minimap, texture_fog;
// The small sharp images (icons, crosshair, palette, menu parts) side by side in one texture,
// each with a border of one texel that repeats its opposite edge, as the image's own texture
// repeats: the 2D queue draws them all from here in one draw.
extern texture texture_atlas;
static const int TEXTURE_ATLAS_SIZE = 256;
static const int TEXTURE_ATLAS_IMAGE_MAX = 64;  // larger images keep their own texture only

static const int TEXTURE_PALETTE_SIZE = 64;

// Loads the table from png/ (linear filtering for wait, flags and alert) and builds the
// palette, overview, fog and atlas textures.
// Note: map_minimap must exist (the block store is allocated first).
void texture_init();
// Decodes a PNG file into the record and uploads it, keeping no copy of the pixels; logs a
// warning and leaves it empty on failure.
void texture_load(texture* t, const char* path);
// (Re)uploads the given RGBA pixels into the record's texture; the record keeps the pointer.
void texture_create(texture* t, int width, int height, uint8_t* pixels);
// Rescales the record's pixels to what the driver can take.
void texture_resize_pow2(texture* t, int minimum_limit);
// The size texture_resize_pow2 rescales to: with non-power-of-two support the same size
// unless a side is over the limit, else the next powers of two; both capped at the limit.
void texture_pow2_size(int width, int height, int limit, int npot, int* out_width, int* out_height);
// Bilinear rescale of RGBA pixels into a new array of the target size (the caller frees it).
uint8_t* texture_resample(const uint8_t* pixels, int width, int height, int new_width, int new_height);
// Palette colour word (red in the low byte) of the 8 x 8 block palette: row = brightness 0..7,
// column = hue 0..7 (grey, red, orange, yellow, green, cyan, blue, magenta).
uint32_t texture_palette_color(int row, int column);
// The 64 x 64 RGBA palette image: 6 x 6 cells, hue k in pixel rows 8k.., brightness r in pixel
// columns 8r..; transparent between the cells.
void texture_palette_image(uint8_t* pixels);

void texture_draw(const texture* t, float x, float y, float w, float h);
void texture_draw_part(const texture* t, float x, float y, float w, float h, float u, float v,
                       float us, float vs);
// As texture_draw_part in white, without blending (the current colour is not used).
// Note: only for images whose alpha is 255 everywhere.
void texture_draw_part_opaque(const texture* t, float x, float y, float w, float h, float u, float v,
                              float us, float vs);
// The rectangle with texture coordinates 0..1 and the caller's texture and colour state.
// Note: inside the 2D queue it is a plain box in the current colour (texturing and blending
// off), the only way the HUD draws it.
void texture_draw_bare(float x, float y, float w, float h);
// A w x h rectangle centred on (x, y), rotated by angle radians.
void texture_draw_rotated(const texture* t, float x, float y, float w, float h, float angle);
// As texture_draw_rotated, with the renderer kept to the window rectangle around the image's
// inked texels: the same pixels, fewer of them shaded. For the 2D HUD, whose units are the
// window's pixels; the scissor test must be off.
void texture_draw_rotated_inked(const texture* t, float x, float y, float w, float h, float angle);
// The window rectangle (left, bottom, width, height) outside which that draw leaves every
// pixel as it was; false when the ink fills the image or touches its edges (the repeating
// edge texels may then show at the far side).
bool texture_ink_window(const texture* t, float x, float y, float w, float h, float angle, int box[4]);
// As texture_draw_bare, rotated about its centre (x, y); the same note holds.
void texture_draw_bare_rotated(float x, float y, float w, float h, float angle);
static const int TEXTURE_RECTS_MAX = 256;
// Untextured boxes (left, top, right, bottom edges each) in their own colours (red, green,
// blue, alpha each) in one draw, in the order given, at most TEXTURE_RECTS_MAX; the current
// colour is kept. Boxes that share an edge value split its pixels without gap or overlap.
// Note: texturing must be off; blending is as the caller left it.
void texture_draw_boxes(const float* boxes, const uint8_t* colors, int count);
// Rotated images of one texture (centre x, y, w, h, angle each) in their own colours in one
// draw, at most TEXTURE_RECTS_MAX; the current colour is kept.
void texture_draw_rotated_many(const texture* t, const float* quads, const uint8_t* colors, int count);

// ---------------------------------------------------------------- the 2D queue
// Between texture_queue_begin and texture_queue_end the drawing calls above and font_render
// only collect their rectangles, and the end draws them: one draw per group of rectangles of
// one texture and state, where the renderer takes 15-20 us for a draw after any change of
// state. A rectangle joins the last group of its texture and state unless a rectangle of a
// later group overlaps it, so every pixel is blended in the order the calls came and comes
// out as if drawn call by call. Plain boxes (texturing and blending off) with an opaque colour
// form groups of their own; others are drawn at once, after what is queued. Colours are taken
// as bytes, as the frame stores them. A large opaque rectangle (a map image, a plain box)
// takes out the queued rectangles it hides whole. Drawing of any other kind in between needs
// texture_queue_flush first.
static const int TEXTURE_QUEUE_QUADS = 2048;  // a full queue is drawn and starts again
static const int TEXTURE_QUEUE_GROUPS = 64;
enum {
    TEXTURE_QUEUE_BLEND = 0,   // texture x colour, blended by its alpha
    TEXTURE_QUEUE_OPAQUE = 1,  // the texture as it stands, not blended
    TEXTURE_QUEUE_PLAIN = 2,   // the colour alone (no texture), not blended
};

// What the queue drew since the caller last zeroed these.
struct texture_queue_counters {
    long quads;   // rectangles collected
    long draws;   // draw calls made for them
    long flushes; // times the queue was drawn
    long covered; // rectangles left out under a later opaque one
};

extern int texture_queue_enabled;  // 1 (the default): texture_queue_begin opens the queue
extern int texture_queue_serial;   // counts the queues opened, for callers that cache per queue
extern texture_queue_counters texture_queue_stats;

// Opens the queue (when enabled); the HUD's projection maps its units to the window's pixels
// or to any axis-aligned scale of them.
void texture_queue_begin();
// Draws what was collected and closes the queue.
void texture_queue_end();
bool texture_queue_open();
// Draws what was collected; the queue stays open.
void texture_queue_flush();
// Adds one rectangle: corners in drawing order (two triangles 0 1 2 and 0 2 3), texture
// coordinates per corner, one colour; scissor is a window box (left, bottom, width, height)
// or null. A texture that is not loaded (id 0) adds nothing.
void texture_queue_add(unsigned id, int mode, const float corners[8], const float coords[8], const uint8_t color[4],
                       const int* scissor);
// The current colour as bytes.
void texture_current_color(uint8_t color[4]);
