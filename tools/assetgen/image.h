// RGBA images for designing the textures: anti-aliased shapes, blending, a pixel font and
// PNG encoding.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct Rgba {
    uint8_t r, g, b, a;
};

// Top-down rows of RGBA pixels (red first), as the PNG files store them.
struct Image {
    int width, height;
    std::vector<uint8_t> pixels;
};

Image image_new(int width, int height, Rgba fill = {0, 0, 0, 0});
Rgba image_get(const Image& img, int x, int y);
void image_set(Image& img, int x, int y, Rgba c);
// Source-over blending of c with an extra coverage factor 0..1.
void image_blend(Image& img, int x, int y, Rgba c, float coverage = 1.0f);
// Rgba from floats 0..1.
Rgba rgba_f(float r, float g, float b, float a = 1.0f);
// c with its colour channels scaled by k (alpha kept).
Rgba rgba_scale(Rgba c, float k);
// Linear mix of a and b by t.
Rgba rgba_mix(Rgba a, Rgba b, float t);

// Signed distance in pixels at a pixel-space point (negative inside).
using ImageShape = std::function<float(float x, float y)>;
// Paints a shape with 4 x 4 supersampled coverage.
void image_shape(Image& img, const ImageShape& shape, Rgba c);
// Paints a shape with a colour that depends on the point (gradients, shading).
void image_shape_shaded(Image& img, const ImageShape& shape,
                        const std::function<Rgba(float x, float y)>& color);

// Shape builders; coordinates in pixels, y down.
ImageShape shape_circle(float cx, float cy, float r);
ImageShape shape_ring(float cx, float cy, float r_inner, float r_outer);
ImageShape shape_box(float x0, float y0, float x1, float y1, float corner = 0.0f);
ImageShape shape_segment(float ax, float ay, float bx, float by, float half_width);
// Polygon from (x, y) pairs, any winding.
ImageShape shape_polygon(std::vector<float> points);
// Five-pointed star with the given outer radius, point up.
ImageShape shape_star(float cx, float cy, float r);
ImageShape shape_union(ImageShape a, ImageShape b);
ImageShape shape_subtract(ImageShape a, ImageShape b);
ImageShape shape_intersect(ImageShape a, ImageShape b);

void image_fill_rect(Image& img, int x0, int y0, int x1, int y1, Rgba c);
// Adds a soft outline of the given radius and colour under the opaque parts (icons that must
// read on any background).
void image_outline(Image& img, float radius, Rgba c);
// Copies src into dst at (x, y) with blending.
void image_draw(Image& dst, const Image& src, int x, int y);
// Nearest-neighbour scaled copy into the rectangle (x, y, w, h), blended.
void image_draw_scaled(Image& dst, const Image& src, int x, int y, int w, int h);

// The built-in 5 x 7 pixel font: upper-case letters, digits and common punctuation; lower
// case is drawn as upper case. Each font pixel becomes a scale x scale square.
int image_text_width(const char* text, int scale);
void image_text(Image& img, int x, int y, const char* text, int scale, Rgba c);
// 1 when the font pixel (column 0..4, row 0..6) of character ch is set.
int image_glyph_bit(char ch, int column, int row);

// PNG bytes of the image (8-bit RGBA).
std::vector<uint8_t> image_encode_png(const Image& img);
