// The textures: splash picture, HUD icons, gun sights, map markers and menu images.
// HUD icons are light grey so that the colour the HUD draws them in (yellow, red, a team
// colour) shows; every icon has a dark outline so that it reads on any background.
#include <cmath>

#include "assetgen.h"

namespace {

// Paints a fixed set of pictures in code and hands them back from images_build as pairs of file
// path and image. Each painter starts a new image and layers shapes on it from back to front, so a
// later call covers an earlier one and the order of the calls is part of the picture. Coordinates
// are pixels with y growing downward. The painters share constants and small helpers for shading,
// skyline heights and noise, but pass no image on to one another, except that two menu buttons are
// drawn on top of the result of ui_button.
const Rgba OUTLINE = {12, 12, 12, 210};
const Rgba WHITE = {255, 255, 255, 255};

float clamp01(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Grey that is lighter in the middle of a cylinder of half-width hw around cx.
Rgba cylinder_grey(float x, float cx, float hw, float base) {
    // t is 0 on the axis and reaches 1 at the half-width, where it stays for points further out.
    // hw must not be zero.
    float t = clamp01(std::fabs(x - cx) / hw);
    // The last term darkens the right half only, so light seems to come from the left. With base
    // 0.9 the axis gets 0.97, the left edge 0.63 and the right edge 0.53. A base of 1.0 gives 1.08
    // on the axis, which is why the result is clamped.
    float k = base * (1.08f - 0.38f * t * t) - 0.1f * (x > cx ? t : 0);
    return rgba_f(clamp01(k), clamp01(k), clamp01(k));
}

// ---- splash ----

// Deterministic rolling skyline: sum of sines in block steps.
int splash_height(int column, float base, float amp, float phase) {
    float x = column * 0.37f + phase;
    // The weights 0.6, 0.3 and 0.1 add up to 1, so h stays within -1 to 1 and the returned height
    // within base - amp to base + amp.
    float h = std::sin(x) * 0.6f + std::sin(x * 2.3f + 1.7f) * 0.3f + std::sin(x * 5.1f + 0.3f) * 0.1f;
    return (int)(base + amp * h);
}

// A title letter pixel drawn as a bevelled block: shadow, extruded sides, lit face.
void splash_block(Image& img, int x, int y, int s, float shade) {
    // At block size 8 the sides are 4 pixels deep and the shadow reaches 6 pixels to the right and
    // down.
    int depth = s / 2;
    image_fill_rect(img, x + depth + 2, y + depth + 2, x + s + depth + 2, y + s + depth + 2,
                    {0, 0, 0, 90});
    // Copies shifted by one pixel each give the sides a slanted edge. They have to come before the
    // face, which covers all but the part that sticks out to the right and below.
    for (int d = depth; d > 0; d--)
        image_fill_rect(img, x + d, y + d, x + s + d, y + s + d,
                        rgba_f(0.45f * shade, 0.2f * shade, 0.06f * shade));
    Rgba top = rgba_f(1.0f, 0.86f, 0.32f), bottom = rgba_f(0.93f, 0.47f, 0.12f);
    for (int j = 0; j < s; j++)
        image_fill_rect(img, x, y + j, x + s, y + j + 1, rgba_mix(top, bottom, shade + (float)j / s * 0.25f - 0.25f));
    image_fill_rect(img, x, y, x + s, y + 1, {255, 246, 200, 255});
    image_fill_rect(img, x, y, x + 1, y + s, {255, 238, 180, 255});
}

// Each letter takes 5 columns plus an empty one, so at s = 8 letters are 48 pixels apart. Rows go
// downward and columns to the right because the sides and shadow of a block fall only on cells to
// its right and below. Those are drawn later, so no lit face gets covered. shade grows from 0 in
// the top row to 6/7 in the bottom row, which spreads one gradient over the whole letter.
void splash_title(Image& img, const char* text, int x0, int y0, int s) {
    for (int i = 0; text[i]; i++)
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++)
                if (image_glyph_bit(text[i], col, row))
                    splash_block(img, x0 + (i * 6 + col) * s, y0 + row * s, s, (float)row / 7.0f);
}

Image splash() {
    const int w = 512, h = 384, horizon = 270;
    Image img = image_new(w, h, WHITE);
    for (int y = 0; y < h; y++) {
        // t passes 1 below the horizon, but those rows do not show: the far hills are at least 12
        // pixels high, so they cover everything from row 258 down.
        float t = (float)y / horizon;
        Rgba sky = rgba_mix({28, 48, 96, 255}, {236, 150, 86, 255}, t * t);
        image_fill_rect(img, 0, y, w, y + 1, sky);
    }
    // Two translucent discs form the glow and must lie under the opaque sun.
    image_shape(img, shape_circle(388, 226, 60), {255, 200, 120, 50});
    image_shape(img, shape_circle(388, 226, 40), {255, 214, 150, 90});
    image_shape(img, shape_circle(388, 226, 26), {255, 236, 190, 255});
    // Far hills in haze, then nearer hills, in 8 and 16 pixel steps.
    for (int c = 0; c < w / 8; c++) {
        // Dividing and multiplying by 4 in integers rounds the height down to a multiple of 4, for
        // example 37 to 36, which gives the hills their stepped outline.
        int top = horizon - splash_height(c, 34, 22, 0.5f) / 4 * 4;
        image_fill_rect(img, c * 8, top, c * 8 + 8, h, {104, 104, 132, 255});
    }
    for (int c = 0; c < w / 16; c++) {
        int top = horizon + 20 - splash_height(c, 30, 26, 3.1f) / 8 * 8;
        image_fill_rect(img, c * 16, top, c * 16 + 16, h, {62, 82, 78, 255});
    }
    // Foreground blocks: grass tops over earth, each block shaded and edged.
    const int b = 32;
    for (int c = 0; c < w / b; c++) {
        // The height comes out as 0 to 4 and counts half blocks of 16 pixels, so the top lies
        // between row 336 and row 272.
        int top = h - 48 - (splash_height(c, 2, 2.2f, 7.0f) * b / 2);
        // Blocks are stacked from the surface down. The last one can begin less than 32 pixels
        // above the bottom edge, so the loop counts on image_fill_rect to cut off the rest.
        for (int y = top, row = 0; y < h; y += b, row++) {
            float k = 0.92f + 0.08f * std::sin(c * 1.7f + row * 2.1f);
            // Row 0 is grass. Earth loses 8 percent of its brightness per row, on top of k, which
            // varies between 0.84 and 1 from block to block.
            Rgba face = row == 0 ? rgba_scale({86, 150, 62, 255}, k) : rgba_scale({120, 84, 54, 255}, k * (1 - row * 0.08f));
            image_fill_rect(img, c * b, y, c * b + b, y + b, face);
            image_fill_rect(img, c * b, y, c * b + b, y + 2, rgba_scale(face, 1.25f));
            image_fill_rect(img, c * b, y + b - 2, c * b + b, y + b, rgba_scale(face, 0.7f));
            image_fill_rect(img, c * b + b - 2, y, c * b + b, y + b, rgba_scale(face, 0.8f));
            if (row == 0)
                image_fill_rect(img, c * b, y + b - 8, c * b + b, y + b - 6, {104, 72, 44, 255});
        }
    }
    // A flag on the highest block.
    int fc = 11, ftop = h - 48 - (splash_height(fc, 2, 2.2f, 7.0f) * b / 2);
    // ftop repeats the height formula of the foreground loop with the same numbers, so the pole
    // stands on the grass of column 11. Change both together or the flag will float or sink.
    image_fill_rect(img, fc * b + 14, ftop - 70, fc * b + 17, ftop, {50, 40, 34, 255});
    image_shape(img, shape_polygon({fc * b + 17.0f, ftop - 68.0f, fc * b + 50.0f, ftop - 60.0f,
                                    fc * b + 17.0f, ftop - 50.0f}),
                {200, 40, 36, 255});
    const char* title = "MORTARHOLD";
    int s = 8;
    // The sides add 4 pixels on the right of the letters at this size. Moving the title left by
    // half of that keeps the block letters centred.
    splash_title(img, title, (w - image_text_width(title, s)) / 2 - 2, 64, s);
    const char* tag = "DIG  BUILD  HOLD";
    int tx = (w - image_text_width(tag, 3)) / 2;
    image_text(img, tx + 2, 150, tag, 3, {0, 0, 0, 120});
    image_text(img, tx, 148, tag, 3, {255, 244, 220, 255});
    return img;
}

// ---- HUD icons (32 x 32) ----

Image icon_health() {
    Image img = image_new(32, 32);
    // The two bars are joined into one shape so that the shading and the rim below treat the cross
    // as a whole.
    ImageShape cross = shape_union(shape_box(11, 3, 21, 29, 2), shape_box(3, 11, 29, 21, 2));
    image_shape_shaded(img, cross, [](float, float y) { return rgba_f(1 - y / 32 * 0.25f, 1 - y / 32 * 0.25f, 1 - y / 32 * 0.25f); });
    // Taking away the same cross inset by 2 pixels leaves a grey rim 2 pixels wide.
    image_shape(img, shape_subtract(cross, shape_union(shape_box(13, 5, 19, 27, 1), shape_box(5, 13, 27, 19, 1))),
                {200, 200, 200, 255});
    // The outline comes after all the shapes so that it goes round the finished figure and not
    // round its separate parts.
    image_outline(img, 1.5f, OUTLINE);
    return img;
}

Image icon_block() {
    Image img = image_new(32, 32);
    // The three faces share the corner (16, 16). Their greys, 244 on top, 176 on the left and 124
    // on the right, are what makes the flat figure look like a cube.
    image_shape(img, shape_polygon({16, 3, 29, 9.5f, 16, 16, 3, 9.5f}), {244, 244, 244, 255});
    image_shape(img, shape_polygon({3, 9.5f, 16, 16, 16, 29, 3, 22.5f}), {176, 176, 176, 255});
    image_shape(img, shape_polygon({16, 16, 29, 9.5f, 29, 22.5f, 16, 29}), {124, 124, 124, 255});
    image_outline(img, 1.5f, OUTLINE);
    return img;
}

Image icon_grenade() {
    Image img = image_new(32, 32);
    ImageShape body = [](float x, float y) {
        float dx = (x - 15) / 8.5f, dy = (y - 19.5f) / 10;
        // Negative inside, zero on the edge and positive outside. Multiplying by the horizontal
        // radius turns the ratio into roughly pixels: exact to the left and right, but one pixel
        // below the body gives 0.85.
        return (std::sqrt(dx * dx + dy * dy) - 1) * 8.5f;
    };
    // The shading axis lies at x = 14, one pixel left of the middle of the body, which moves the
    // highlight to the lit side.
    image_shape_shaded(img, body, [](float x, float) { return cylinder_grey(x, 14, 9, 0.9f); });
    // The grooves are bands across the full width, cut to the body by the intersection so that
    // they end at its curved edge.
    for (float gy : {15.5f, 20.5f, 25.5f})
        image_shape(img, shape_intersect(body, shape_box(0, gy - 0.6f, 32, gy + 0.6f)), {110, 110, 110, 255});
    image_shape(img, shape_intersect(body, shape_box(14.4f, 0, 15.6f, 32)), {110, 110, 110, 255});
    image_shape(img, shape_box(11.5f, 5, 18.5f, 10.5f, 1), {200, 200, 200, 255});
    image_shape(img, shape_segment(18, 6.5f, 24, 15, 1.4f), {226, 226, 226, 255});
    image_shape(img, shape_ring(8.5f, 6.5f, 2, 3.3f), {226, 226, 226, 255});
    image_outline(img, 1.5f, OUTLINE);
    return img;
}

Image icon_semiammo() {
    Image img = image_new(32, 32);
    ImageShape bullet = shape_union(shape_polygon({16, 1, 18.2f, 5, 18.2f, 9, 13.8f, 9, 13.8f, 5}),
                                    shape_box(13.8f, 5, 18.2f, 10));
    ImageShape neck = shape_polygon({14, 9, 18, 9, 18, 11, 20.5f, 14, 11.5f, 14, 14, 11});
    // The body begins half a pixel above the lower end of the neck, so no gap can show where the
    // two meet.
    ImageShape body = shape_box(11.5f, 13.5f, 20.5f, 28);
    image_shape_shaded(img, bullet, [](float x, float) { return cylinder_grey(x, 16, 2.4f, 0.78f); });
    // Neck and body are shaded as one shape with a common axis and half-width, so the highlight
    // runs through without a break.
    image_shape_shaded(img, shape_union(neck, body), [](float x, float) { return cylinder_grey(x, 16, 4.6f, 1.0f); });
    image_shape(img, shape_box(10.5f, 28, 21.5f, 30.5f, 0.6f), {170, 170, 170, 255});
    image_outline(img, 1.5f, OUTLINE);
    return img;
}

Image icon_smgammo() {
    Image img = image_new(32, 32);
    for (float cx : {8.0f, 16.0f, 24.0f}) {
        // cy is an offset and not a centre: the outer two cartridges sit 3 pixels lower than the
        // middle one.
        float cy = cx == 16.0f ? 0.0f : 3.0f;
        ImageShape tip = shape_intersect(shape_circle(cx, 13 + cy, 3), shape_box(cx - 3, 8 + cy, cx + 3, 16 + cy));
        image_shape_shaded(img, shape_union(tip, shape_box(cx - 3, 13 + cy, cx + 3, 16 + cy)),
                           [cx](float x, float) { return cylinder_grey(x, cx, 3, 0.78f); });
        // The cases are 6.4 pixels wide and 8 apart, which leaves 1.6 pixels between them for the
        // dark outline to separate them.
        image_shape_shaded(img, shape_box(cx - 3.2f, 16 + cy, cx + 3.2f, 26 + cy),
                           [cx](float x, float) { return cylinder_grey(x, cx, 3.2f, 1.0f); });
    }
    image_outline(img, 1.5f, OUTLINE);
    return img;
}

Image icon_shotgunammo() {
    Image img = image_new(32, 32);
    image_shape_shaded(img, shape_box(9.5f, 3, 22.5f, 22, 1.5f), [](float x, float) { return cylinder_grey(x, 16, 6.5f, 0.95f); });
    for (float cx : {12.5f, 16.0f, 19.5f})
        image_shape(img, shape_segment(cx, 3.5f, 16, 6.5f, 0.7f), {140, 140, 140, 255});
    // The band starts one pixel above the end of the tube and hides its lower edge.
    image_shape_shaded(img, shape_box(9.5f, 21, 22.5f, 28), [](float x, float) { return cylinder_grey(x, 16, 6.5f, 0.7f); });
    image_shape(img, shape_box(8, 27.5f, 24, 30, 0.6f), {150, 150, 150, 255});
    image_outline(img, 1.5f, OUTLINE);
    return img;
}

// ---- gun sights (4:3, drawn over the whole screen height) ----

const int SIGHT_W = 1024, SIGHT_H = 768;
// Both sizes are even, so the centre (512, 384) is a corner between pixels, and lines drawn
// symmetrically about it cover the same number of pixels on each side.
const float SIGHT_CX = SIGHT_W / 2.0f, SIGHT_CY = SIGHT_H / 2.0f;

// Telescopic sight: black outside the lens, a soft dark edge, duplex crosshair, red dot.
Image sight_semi() {
    Image img = image_new(SIGHT_W, SIGHT_H);
    const float r = 350;
    for (int y = 0; y < SIGHT_H; y++)
        for (int x = 0; x < SIGHT_W; x++) {
            // Adding 0.5 measures from the middle of the pixel, which keeps the circle
            // symmetrical.
            float d = std::hypot(x + 0.5f - SIGHT_CX, y + 0.5f - SIGHT_CY);
            float a = clamp01((d - (r - 60)) / 60);
            // The darkening starts at 290 pixels from the centre and grows with the square of the
            // distance from there. At 320 the ramp is 0.5, so a = 0.25 * 0.85 = 0.21 and the alpha
            // is 54. The extra 0.15 beyond the radius takes it to full black.
            a = a * a * 0.85f + (d > r ? 1.0f : 0.0f) * 0.15f;
            if (d > r + 1)
                a = 1;
            if (a > 0)
                image_set(img, x, y, {4, 4, 6, (uint8_t)std::lround(a * 255)});
        }
    const Rgba line = {6, 6, 8, 255};
    // The thick bars run from the lens edge inward to 126 pixels from the centre, where the thin
    // lines take over.
    float post = r * 0.36f;
    image_shape(img, shape_box(SIGHT_CX - r, SIGHT_CY - 4, SIGHT_CX - post, SIGHT_CY + 4), line);
    image_shape(img, shape_box(SIGHT_CX + post, SIGHT_CY - 4, SIGHT_CX + r, SIGHT_CY + 4), line);
    image_shape(img, shape_box(SIGHT_CX - 4, SIGHT_CY + post, SIGHT_CX + 4, SIGHT_CY + r), line);
    image_shape(img, shape_box(SIGHT_CX - 4, SIGHT_CY - r, SIGHT_CX + 4, SIGHT_CY - post), line);
    image_shape(img, shape_box(SIGHT_CX - post, SIGHT_CY - 1, SIGHT_CX + post, SIGHT_CY + 1), line);
    image_shape(img, shape_box(SIGHT_CX - 1, SIGHT_CY - post, SIGHT_CX + 1, SIGHT_CY + post), line);
    for (int k = 1; k <= 3; k++) {
        // The marks divide the thin part into quarters, at 31.5, 63 and 94.5 pixels from the
        // centre.
        float o = post * k / 4;
        for (float s : {-1.0f, 1.0f}) {
            image_shape(img, shape_circle(SIGHT_CX + s * o, SIGHT_CY, 3), line);
            image_shape(img, shape_circle(SIGHT_CX, SIGHT_CY + s * o, 3), line);
        }
    }
    // Drawn after the thin lines, which would otherwise cross the dot.
    image_shape(img, shape_circle(SIGHT_CX, SIGHT_CY, 3.5f), {230, 30, 24, 255});
    // Faint reflection on the glass.
    image_shape(img, shape_intersect(shape_ring(SIGHT_CX - 40, SIGHT_CY - 40, 230, 250),
                                     shape_box(0, 0, SIGHT_CX - 60, SIGHT_CY - 60)),
                {200, 220, 255, 22});
    return img;
}

// Rear aperture (a blurred dark ring close to the eye) and the front post with its hood.
Image sight_smg() {
    Image img = image_new(SIGHT_W, SIGHT_H);
    const float inner = 170, outer = 420;
    for (int y = 0; y < SIGHT_H; y++)
        for (int x = 0; x < SIGHT_W; x++) {
            float d = std::hypot(x + 0.5f - SIGHT_CX, y + 0.5f - SIGHT_CY);
            // The first factor fades the ring in from 170 to 220 pixels and the second fades it
            // out from 420 to 540. At 195 or 480 pixels a is 0.5, giving alpha 120. The corners
            // are about 640 pixels away and stay clear.
            float a = clamp01((d - inner) / 50) * (1 - clamp01((d - outer) / 120));
            if (a > 0)
                image_set(img, x, y, {14, 14, 16, (uint8_t)std::lround(a * 240)});
        }
    const Rgba metal = {22, 22, 24, 255};
    // The top of the post is exactly at the centre of the image, which makes it the aiming point.
    // Its foot overlaps the base below.
    image_shape(img, shape_box(SIGHT_CX - 7, SIGHT_CY, SIGHT_CX + 7, SIGHT_H * 0.72f), metal);
    image_shape(img, shape_polygon({SIGHT_CX - 26, SIGHT_H * 0.7f, SIGHT_CX + 26, SIGHT_H * 0.7f,
                                    SIGHT_CX + 90, SIGHT_H + 1.0f, SIGHT_CX - 90, SIGHT_H + 1.0f}),
                metal);
    for (float s : {-1.0f, 1.0f}) {
        float cx = SIGHT_CX + s * 62;
        image_shape(img, shape_box(cx - 9, SIGHT_CY - 30, cx + 9, SIGHT_H * 0.74f, 9), metal);
    }
    // The bar ends 71 pixels from the centre, level with the outer sides of the two uprights (62 +
    // 9), and ties them together.
    image_shape(img, shape_box(SIGHT_CX - 71, SIGHT_H * 0.66f, SIGHT_CX + 71, SIGHT_H * 0.74f, 6), metal);
    return img;
}

// Bead on a ventilated rib running from the receiver to the muzzle.
Image sight_shotgun() {
    Image img = image_new(SIGHT_W, SIGHT_H);
    const float top = SIGHT_CY + 12;
    ImageShape rib = shape_polygon({SIGHT_CX - 13, top, SIGHT_CX + 13, top, SIGHT_CX + 130, (float)SIGHT_H + 1,
                                    SIGHT_CX - 130, (float)SIGHT_H + 1});
    image_shape_shaded(img, rib, [top](float x, float y) {
        float t = (y - top) / (SIGHT_H - top);
        // Follows the widening of the polygon, 13 pixels at the top to 130 at the bottom, so u is
        // the share of the way from the centre line to the edge at any height. Change it together
        // with the corners of rib.
        float half = 13 + 117 * t;
        float u = std::fabs(x - SIGHT_CX) / half;
        float k = u < 0.55f ? 0.32f : 0.16f;
        // Vent slots across the rib, closer together towards the muzzle.
        float slot = std::fmod(std::sqrt(std::max(t, 0.0f)) * 14, 1.0f);
        if (u > 0.55f && slot < 0.35f)
            k = 0.07f;
        return rgba_f(k, k, k * 1.08f);
    });
    // The box reaches 40 pixels below the image, as much as its corner radius, so only the upper
    // corners look round.
    image_shape(img, shape_box(SIGHT_CX - 360, SIGHT_H - 70, SIGHT_CX + 360, SIGHT_H + 40, 40), {28, 28, 32, 255});
    image_shape(img, shape_box(SIGHT_CX - 140, SIGHT_H - 84, SIGHT_CX + 140, SIGHT_H - 60, 10), {40, 40, 46, 255});
    // The dark disc reaches 2 pixels below the start of the rib, so the bead sits on it. The
    // bright disc is smaller and one pixel higher, which leaves a thicker shadow underneath.
    image_shape(img, shape_circle(SIGHT_CX, SIGHT_CY + 4, 10), {60, 50, 30, 255});
    image_shape(img, shape_circle(SIGHT_CX, SIGHT_CY + 3, 8), {240, 214, 140, 255});
    image_shape(img, shape_circle(SIGHT_CX - 2.5f, SIGHT_CY + 0.5f, 2.5f), {255, 250, 230, 255});
    return img;
}

// ---- small HUD images ----

Image white() {
    return image_new(8, 8, WHITE);
}

// Crosshair: four white ticks round a gap, centred between pixels 7 and 8.
Image target() {
    Image img = image_new(16, 16);
    // The end coordinates are exclusive, so 7 to 9 fills pixels 7 and 8. The ticks stop one pixel
    // short of the image edge to leave room for the outline.
    image_fill_rect(img, 7, 1, 9, 6, WHITE);
    image_fill_rect(img, 7, 10, 9, 15, WHITE);
    image_fill_rect(img, 1, 7, 6, 9, WHITE);
    image_fill_rect(img, 10, 7, 15, 9, WHITE);
    image_outline(img, 1.0f, {0, 0, 0, 170});
    return img;
}

// Damage indicator: a red arc at the top of the image with an outward point; the HUD rotates
// it towards the damage source.
Image indicator() {
    const int n = 256;
    Image img = image_new(n, n);
    const float c = n / 2.0f;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float dx = x + 0.5f - c, dy = y + 0.5f - c;
            float d = std::hypot(dx, dy);
            // With the arguments in this order the angle is 0 straight up and grows to both sides,
            // and fabs makes left and right alike. The result is in degrees, so the limit of 40
            // below gives an arc of 80.
            float ang = std::fabs(std::atan2(dx, -dy)) / (float)M_PI * 180;
            if (ang > 40 || d < 78 || d > 118)
                continue;
            float along = 1 - ang / 40;
            float across = 1 - std::fabs(d - 100) / 18;
            // The factors 1.8 and 2.2 push the middle of the arc above 1, where it is clamped, so
            // only the ends and rims fade. At 20 degrees and distance 100 this gives 0.9 * 1 =
            // 0.9, then 0.83 after the final factor.
            float a = clamp01(along * 1.8f) * clamp01(across * 2.2f);
            image_blend(img, x, y, {235, 32, 20, 255}, a * 0.92f);
        }
    // The base of the point is 108 pixels from the centre, where the arc is at full strength, so
    // the two join. The tip is 127 pixels out and stays within the image at every rotation.
    image_shape(img, shape_polygon({c, 1, c + 16, 20, c - 16, 20}), {235, 32, 20, 235});
    return img;
}

// ---- map markers (16 x 16) ----

Image marker_player() {
    Image img = image_new(16, 16);
    // The arrowhead points straight up and has a notch in its lower edge, which makes the
    // direction readable at this size.
    image_shape(img, shape_polygon({8, 1, 14, 14, 8, 10.5f, 2, 14}), WHITE);
    image_outline(img, 1.0f, OUTLINE);
    return img;
}

Image marker_medical() {
    Image img = image_new(16, 16);
    image_shape(img, shape_union(shape_box(6, 2, 10, 14), shape_box(2, 6, 14, 10)), WHITE);
    image_outline(img, 1.0f, {0, 0, 0, 150});
    return img;
}

Image marker_intel() {
    Image img = image_new(16, 16);
    // The opening reaches down to y = 6 and the box drawn next starts at 5.5, so the handle has no
    // visible lower edge.
    image_shape(img, shape_subtract(shape_box(5, 2, 11, 6, 1), shape_box(6.5f, 3.5f, 9.5f, 6)), WHITE);
    image_shape(img, shape_box(1.5f, 5.5f, 14.5f, 14, 1.2f), WHITE);
    image_shape(img, shape_box(1.5f, 8.6f, 14.5f, 9.6f), {150, 150, 150, 255});
    image_shape(img, shape_box(7, 8, 9, 10.5f), {200, 200, 200, 255});
    image_outline(img, 1.0f, OUTLINE);
    return img;
}

Image marker_command() {
    Image img = image_new(16, 16);
    image_shape(img, shape_box(2.5f, 1, 4.5f, 15), WHITE);
    image_shape(img, shape_polygon({4.5f, 1.5f, 14, 2.5f, 12, 5.5f, 14, 8.5f, 4.5f, 9.5f}), WHITE);
    image_outline(img, 1.0f, OUTLINE);
    return img;
}

// Tracer on the map: a hot head at the top fading down its trail.
Image marker_tracer() {
    Image img = image_new(16, 16);
    image_shape_shaded(img, shape_segment(8, 2.5f, 8, 15, 1.6f), [](float, float y) {
        // t runs from 0 at y = 2 to 1 at y = 15. Squaring it keeps the head bright for longer:
        // halfway down only a quarter of the change in colour and alpha has happened.
        float t = clamp01((y - 2) / 13);
        return rgba_mix({255, 255, 230, 255}, {255, 150, 40, 60}, t * t);
    });
    image_shape(img, shape_circle(8, 3, 2.2f), {255, 255, 240, 255});
    return img;
}

// ---- menu images ----

// Spinner: twelve dots with a fading tail; the menu turns it clockwise, head first.
Image ui_wait() {
    Image img = image_new(64, 64);
    for (int i = 0; i < 12; i++) {
        // Dot 0 is at the top. y grows downward, so a falling angle places each next dot further
        // anticlockwise, behind a head that moves clockwise: dot 1 is at the upper left.
        float a = -(float)M_PI / 2 - i * (float)M_PI / 6;
        // k falls from 1 to 1/12, which takes the radius from 4.6 to about 3.1 and the alpha from
        // 255 to 57, so the last dot stays visible.
        float k = 1 - i / 12.0f;
        image_shape(img, shape_circle(32 + 22 * std::cos(a), 32 + 22 * std::sin(a), 3 + 1.6f * k),
                    {255, 255, 255, (uint8_t)(40 + 215 * k)});
    }
    return img;
}

Image ui_button(Rgba top, Rgba bottom) {
    Image img = image_new(32, 32);
    // The larger, darker box drawn first remains visible as a border 1.5 pixels wide.
    image_shape(img, shape_box(1, 1, 31, 31, 6), rgba_scale(bottom, 0.6f));
    image_shape_shaded(img, shape_box(2.5f, 2.5f, 29.5f, 29.5f, 5),
                       [=](float, float y) { return rgba_mix(top, bottom, y / 32); });
    return img;
}

Image ui_join() {
    Image img = ui_button({120, 214, 110, 255}, {40, 136, 50, 255});
    // The same triangle half a pixel further right and down serves as a shadow, so it has to come
    // before the white one.
    image_shape(img, shape_polygon({12, 8.5f, 23.5f, 16, 12, 23.5f}), {0, 40, 0, 90});
    image_shape(img, shape_polygon({11.5f, 8, 23, 15.5f, 11.5f, 23}), WHITE);
    return img;
}

Image ui_reload() {
    Image img = ui_button({110, 170, 240, 255}, {40, 90, 180, 255});
    // The wedge opens the ring at the upper right, next to the arrowhead that is added below.
    ImageShape ring = shape_subtract(shape_ring(16, 16, 6.5f, 10),
                                     shape_polygon({16, 16, 32, 0, 32, 12}));
    image_shape(img, ring, WHITE);
    image_shape(img, shape_polygon({19, 2.5f, 27.5f, 9.5f, 18.5f, 12}), WHITE);
    return img;
}

// Seamless tile: a voxel landscape seen from above in 16-pixel blocks, from periodic noise so
// that the edges meet.
float bg_lattice(int x, int y, int period, uint32_t seed) {
    // The % operator keeps the sign of a negative number, so the period is added and the remainder
    // taken again: with period 32, -1 becomes 31.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    // Unsigned arithmetic wraps on overflow by definition, so the same cell and seed give the same
    // value on every build.
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float)((h ^ (h >> 16)) & 0xffff) / 65535.0f;
}

float bg_noise(float x, float y, int period, uint32_t seed) {
    // floor and not a plain cast, which would round negative coordinates towards zero and make fx
    // negative.
    int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
    float fx = x - x0, fy = y - y0;
    // Smooths the fraction so that the slope is zero at the lattice points and no creases show
    // there; 0.25 becomes 0.156.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = bg_lattice(x0, y0, period, seed), b = bg_lattice(x0 + 1, y0, period, seed);
    float c = bg_lattice(x0, y0 + 1, period, seed), d = bg_lattice(x0 + 1, y0 + 1, period, seed);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

float bg_height(int cx, int cy) {
    const int cells = 32;
    cx = ((cx % cells) + cells) % cells;
    cy = ((cy % cells) + cells) % cells;
    float h = 0;
    // In each layer the divisor times the period is 32, the number of cells across the tile (8 *
    // 4, 4 * 8, 2 * 16). Any other pairing would leave a seam at the edge. The weights add up to
    // 1, so the height stays between 0 and 1.
    h += 0.55f * bg_noise(cx / 8.0f, cy / 8.0f, 4, 1);
    h += 0.30f * bg_noise(cx / 4.0f, cy / 4.0f, 8, 2);
    h += 0.15f * bg_noise(cx / 2.0f, cy / 2.0f, 16, 3);
    return h;
}

Image ui_bg() {
    // cells comes out as 32 and must equal the constant of the same name in bg_height, or the
    // heights no longer repeat with the tile.
    const int n = 512, b = 16, cells = n / b;
    Image img = image_new(n, n, WHITE);
    for (int cy = 0; cy < cells; cy++)
        for (int cx = 0; cx < cells; cx++) {
            float h = bg_height(cx, cy);
            // Heights are compared in whole tenths, so small differences between neighbours give
            // neither light nor shade.
            int level = (int)(h * 10);
            Rgba c;
            if (h < 0.36f)
                c = {46, 92, 150, 255};
            else if (h < 0.42f)
                c = {196, 180, 120, 255};
            else if (h < 0.62f)
                c = {92, 148, 66, 255};
            else if (h < 0.74f)
                c = {60, 112, 52, 255};
            else
                c = {128, 124, 118, 255};
            float jitter = 0.94f + 0.12f * bg_lattice(cx, cy, cells, 9);
            // Higher than the block to the upper left: lit; lower: in shade.
            int up = (int)(bg_height(cx - 1, cy - 1) * 10);
            // Water is left flat. On land a block at 0.45 has level 4: next to a level 3 it is
            // brightened by 1.12, next to a level 5 darkened to 0.78. In the first row and column
            // the neighbour comes from the opposite edge, so the shading also continues across
            // tiles.
            float light = h < 0.36f ? 1.0f : level > up ? 1.12f : level < up ? 0.78f : 1.0f;
            c = rgba_scale(c, jitter * light);
            image_fill_rect(img, cx * b, cy * b, cx * b + b, cy * b + b, c);
            image_fill_rect(img, cx * b, cy * b, cx * b + b, cy * b + 1, rgba_scale(c, 1.15f));
            image_fill_rect(img, cx * b, cy * b, cx * b + 1, cy * b + b, rgba_scale(c, 1.1f));
            image_fill_rect(img, cx * b, cy * b + b - 1, cx * b + b, cy * b + b, rgba_scale(c, 0.8f));
            image_fill_rect(img, cx * b + b - 1, cy * b, cx * b + b, cy * b + b, rgba_scale(c, 0.85f));
            if (h < 0.36f) {
                float phase = bg_lattice(cx, cy, cells, 5) * 8;
                // The cast applies before the %, so the shift is 0 to 5 pixels and the 6 pixel
                // ripple stays inside its 16 pixel block.
                image_fill_rect(img, cx * b + 3 + (int)phase % 6, cy * b + 6, cx * b + 9 + (int)phase % 6, cy * b + 7,
                                {120, 170, 220, 255});
            }
        }
    return img;
}

// Text field in three parts: left cap (u 0..0.25), stretchable middle (0.25..0.75, uniform
// columns), right cap (0.75..1).
Image ui_input() {
    Image img = image_new(32, 32);
    // The corners are round only up to x = 6.5, inside the 8 pixels of the left cap, and likewise
    // on the right. A radius above 7.5 would bend the columns that get stretched.
    image_shape(img, shape_box(0.5f, 2.5f, 31.5f, 29.5f, 6), {176, 182, 194, 255});
    image_shape(img, shape_box(2, 4, 30, 28, 4.5f), {14, 16, 20, 230});
    // Darkens the top 3 pixels of the field so that it looks sunken. The intersection with the
    // same rounded box keeps the shade off the border.
    image_shape(img, shape_intersect(shape_box(2, 4, 30, 28, 4.5f), shape_box(0, 4, 32, 7)), {0, 0, 0, 120});
    return img;
}

Image ui_box(bool checked) {
    Image img = image_new(32, 32);
    image_shape(img, shape_box(4, 4, 28, 28, 4), {186, 190, 200, 255});
    image_shape(img, shape_box(6, 6, 26, 26, 2.5f), {20, 22, 26, 235});
    if (checked) {
        // A thicker dark tick half a pixel lower goes first and shows as an edge around the green
        // one.
        image_shape(img, shape_union(shape_segment(9.5f, 16.5f, 14, 21.5f, 3.2f), shape_segment(14, 21.5f, 24, 9.5f, 3.2f)),
                    {0, 30, 0, 200});
        image_shape(img, shape_union(shape_segment(9.5f, 16, 14, 21, 2.2f), shape_segment(14, 21, 24, 9, 2.2f)),
                    {120, 230, 110, 255});
    }
    return img;
}

Image ui_arrow() {
    Image img = image_new(32, 32);
    image_shape(img, shape_polygon({10, 6, 25, 16, 10, 26}), {238, 238, 238, 255});
    image_outline(img, 1.5f, OUTLINE);
    return img;
}

Image ui_alert() {
    Image img = image_new(64, 64);
    ImageShape tri = shape_polygon({32, 5, 60, 56, 4, 56});
    // The dark triangle stays visible as a border around the smaller yellow one drawn over it.
    image_shape(img, tri, {70, 44, 0, 255});
    image_shape_shaded(img, shape_polygon({32, 11, 54, 52.5f, 10, 52.5f}),
                       [](float, float y) { return rgba_mix({255, 226, 80, 255}, {240, 168, 20, 255}, y / 64); });
    image_shape(img, shape_polygon({29.4f, 21, 34.6f, 21, 33.6f, 41, 30.4f, 41}), {24, 16, 0, 255});
    image_shape(img, shape_circle(32, 46.5f, 3), {24, 16, 0, 255});
    return img;
}

}  // namespace

// The path is the only link between a picture and its use, and similar names mean different
// things: png/semi.png is the full-screen sight, while png/semiammo.png is the 32 pixel icon.
std::vector<ImageAsset> images_build() {
    std::vector<ImageAsset> out;
    out.push_back({"png/splash.png", splash()});
    out.push_back({"png/health.png", icon_health()});
    out.push_back({"png/block.png", icon_block()});
    out.push_back({"png/grenade.png", icon_grenade()});
    out.push_back({"png/semiammo.png", icon_semiammo()});
    out.push_back({"png/smgammo.png", icon_smgammo()});
    out.push_back({"png/shotgunammo.png", icon_shotgunammo()});
    out.push_back({"png/semi.png", sight_semi()});
    out.push_back({"png/smg.png", sight_smg()});
    out.push_back({"png/shotgun.png", sight_shotgun()});
    out.push_back({"png/white.png", white()});
    out.push_back({"png/target.png", target()});
    out.push_back({"png/indicator.png", indicator()});
    out.push_back({"png/player.png", marker_player()});
    out.push_back({"png/medical.png", marker_medical()});
    out.push_back({"png/intel.png", marker_intel()});
    out.push_back({"png/command.png", marker_command()});
    out.push_back({"png/tracer.png", marker_tracer()});
    out.push_back({"png/ui/wait.png", ui_wait()});
    out.push_back({"png/ui/join.png", ui_join()});
    out.push_back({"png/ui/reload.png", ui_reload()});
    out.push_back({"png/ui/bg.png", ui_bg()});
    out.push_back({"png/ui/input.png", ui_input()});
    out.push_back({"png/ui/box_empty.png", ui_box(false)});
    out.push_back({"png/ui/box_check.png", ui_box(true)});
    out.push_back({"png/ui/arrow.png", ui_arrow()});
    out.push_back({"png/ui/flags.png", flag_atlas_build()});
    out.push_back({"png/ui/alert.png", ui_alert()});
    return out;
}
