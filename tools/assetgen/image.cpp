/*
 * Paints into RGBA byte buffers and encodes them as PNG. Shapes are closures that return a
 * distance; the builders make and combine them, image_shape_shaded samples them for coverage, and
 * image_blend mixes the colour in. Rectangles, text, outlines and image copies end in image_blend
 * too, so clipping and alpha arithmetic live in one place, while image_set overwrites a pixel
 * outright. Alpha is straight, not premultiplied. The pixel accessors trust width and height, so
 * the buffer must hold width * height * 4 bytes.
 */
#include "image.h"

#include <lodepng.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

Image image_new(int width, int height, Rgba fill) {
    Image img{width, height, {}};
    // The cast makes the whole product size_t, so a large image doesn't overflow int. Neither
    // dimension may be negative.
    img.pixels.resize((size_t)width * height * 4);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = fill.r;
        img.pixels[i + 1] = fill.g;
        img.pixels[i + 2] = fill.b;
        img.pixels[i + 3] = fill.a;
    }
    return img;
}

// Points outside the image read as transparent, which lets image_outline look past the borders
// without checks of its own.
Rgba image_get(const Image& img, int x, int y) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height)
        return {0, 0, 0, 0};
    const uint8_t* p = &img.pixels[((size_t)y * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Replaces all four channels, alpha included, without blending. Points outside are ignored.
void image_set(Image& img, int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height)
        return;
    uint8_t* p = &img.pixels[((size_t)y * img.width + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

// Clamps before the cast, because converting a float that is out of range for uint8_t is
// undefined.
static uint8_t image_byte(float v) {
    v = std::round(v);
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

void image_blend(Image& img, int x, int y, Rgba c, float coverage) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height || coverage <= 0)
        return;
    uint8_t* p = &img.pixels[((size_t)y * img.width + x) * 4];
    // Half coverage of an opaque 200 over an opaque 100 gives sa = 0.5, oa = 1 and a result of
    // 150. Over a transparent pixel oa is 0.5 and the colour stays 200 with alpha 128.
    float sa = c.a / 255.0f * std::min(coverage, 1.0f);
    float da = p[3] / 255.0f;
    float oa = sa + da * (1 - sa);
    // Source and destination are both fully transparent here; returning avoids a division by zero
    // below.
    if (oa <= 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
        return;
    }
    const uint8_t src[3] = {c.r, c.g, c.b};
    // Dividing by oa takes the alpha weighting out again, since colours are stored straight.
    for (int i = 0; i < 3; i++)
        p[i] = image_byte((src[i] * sa + p[i] * da * (1 - sa)) / oa);
    p[3] = image_byte(oa * 255.0f);
}

Rgba rgba_f(float r, float g, float b, float a) {
    return {image_byte(r * 255), image_byte(g * 255), image_byte(b * 255), image_byte(a * 255)};
}

// Channels saturate instead of wrapping: 200 scaled by 1.5 gives 255.
Rgba rgba_scale(Rgba c, float k) {
    return {image_byte(c.r * k), image_byte(c.g * k), image_byte(c.b * k), c.a};
}

// t outside 0..1 yields one of the end colours. The differences are taken as int, so falling
// channels work: 200 to 100 at t = 0.25 is 175.
Rgba rgba_mix(Rgba a, Rgba b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {image_byte(a.r + (b.r - a.r) * t), image_byte(a.g + (b.g - a.g) * t),
            image_byte(a.b + (b.b - a.b) * t), image_byte(a.a + (b.a - a.a) * t)};
}

// One pixel's 4 x 4 supersampled coverage.
static void image_shape_pixel(Image& img, const ImageShape& shape,
                              const std::function<Rgba(float x, float y)>& color, int x, int y) {
    // The samples lie within 0.54 of the pixel's centre, and the distance changes by no more than
    // the distance moved, so beyond 1.5 either way they all agree and sampling can be skipped.
    float centre = shape(x + 0.5f, y + 0.5f);
    if (centre > 1.5f)
        return;  // no sample can hit
    int hits = 16;
    if (centre > -1.5f) {
        hits = 0;
        // Samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel on each axis. An upright edge through
        // its middle hits 8 of 16, a coverage of 0.5. A distance of exactly 0 counts as inside.
        for (int sy = 0; sy < 4; sy++)
            for (int sx = 0; sx < 4; sx++)
                hits += shape(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4) <= 0;
    }
    // The colour is asked for once, at the pixel's centre, and only when something was hit.
    if (hits)
        image_blend(img, x, y, color(x + 0.5f, y + 0.5f), hits / 16.0f);
}

void image_shape_shaded(Image& img, const ImageShape& shape,
                        const std::function<Rgba(float x, float y)>& color) {
    // The shapes give distance bounds, so an 8 x 8 block whose centre is further away than
    // its half-diagonal lies wholly outside.
    for (int by = 0; by < img.height; by += 8)
        for (int bx = 0; bx < img.width; bx += 8) {
            // The half-diagonal is about 5.66, so 7 leaves some margin. A shape function that
            // overstates its distance would lose whole blocks here.
            if (shape(bx + 4.0f, by + 4.0f) > 7.0f)
                continue;
            // The limits cut the last blocks when the size isn't a multiple of 8; at height 14 the
            // second row of blocks covers rows 8 to 13.
            for (int y = by; y < std::min(by + 8, img.height); y++)
                for (int x = bx; x < std::min(bx + 8, img.width); x++)
                    image_shape_pixel(img, shape, color, x, y);
        }
}

void image_shape(Image& img, const ImageShape& shape, Rgba c) {
    image_shape_shaded(img, shape, [c](float, float) { return c; });
}

ImageShape shape_circle(float cx, float cy, float r) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

ImageShape shape_ring(float cx, float cy, float r_inner, float r_outer) {
    return [=](float x, float y) {
        float d = std::hypot(x - cx, y - cy);
        // The larger value wins, so a point must be within the outer radius and beyond the inner
        // one. For radii 2.6 and 3.6, d = 3 gives -0.4 and d = 1 gives 1.6.
        return std::max(d - r_outer, r_inner - d);
    };
}

// Rounds corners by shrinking the box by corner and then growing the distance field by the same
// amount, which leaves the sides in place. corner should not exceed half the shorter side.
ImageShape shape_box(float x0, float y0, float x1, float y1, float corner) {
    float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    float hx = (x1 - x0) / 2 - corner, hy = (y1 - y0) / 2 - corner;
    return [=](float x, float y) {
        float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
        // This part is non-zero only outside the shrunken box; the min term on the next line
        // supplies the negative depth inside it.
        float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        return outside + std::min(std::max(qx, qy), 0.0f) - corner;
    };
}

ImageShape shape_segment(float ax, float ay, float bx, float by, float half_width) {
    return [=](float x, float y) {
        float ux = bx - ax, uy = by - ay;
        float len2 = ux * ux + uy * uy;
        // Position of the nearest point along the segment, 0 at a and 1 at b. Clamping it gives
        // round ends, and a segment of zero length becomes a disc around a.
        float t = len2 > 0 ? ((x - ax) * ux + (y - ay) * uy) / len2 : 0;
        t = std::clamp(t, 0.0f, 1.0f);
        return std::hypot(x - (ax + ux * t), y - (ay + uy * t)) - half_width;
    };
}

// Takes the distance to the nearest edge and gets its sign from the parity of edge crossings, so
// winding doesn't matter. The closure keeps its own copy of the points. With no points it returns
// 1e9 and nothing is painted.
ImageShape shape_polygon(std::vector<float> pts) {
    return [pts](float x, float y) {
        size_t n = pts.size() / 2;
        float best = 1e9f;
        bool inside = false;
        // j trails i and starts at the last point, so the closing edge is included.
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            float xi = pts[2 * i], yi = pts[2 * i + 1], xj = pts[2 * j], yj = pts[2 * j + 1];
            float ux = xj - xi, uy = yj - yi;
            float len2 = ux * ux + uy * uy;
            float t = len2 > 0 ? std::clamp(((x - xi) * ux + (y - yi) * uy) / len2, 0.0f, 1.0f) : 0;
            best = std::min(best, std::hypot(x - (xi + ux * t), y - (yi + uy * t)));
            // Comparing both ends with the same strict test counts a vertex at height y once and
            // rules out level edges, so yj - yi is never zero in the division.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                inside = !inside;
        }
        return inside ? -best : best;
    };
}

ImageShape shape_star(float cx, float cy, float r) {
    std::vector<float> pts;
    for (int i = 0; i < 10; i++) {
        // Starts at -90 degrees, which is up because y points down, and steps by 36 degrees,
        // alternating between the outer radius and 0.4 of it.
        float a = (float)M_PI * i / 5 - (float)M_PI / 2;
        float rr = i % 2 ? r * 0.4f : r;
        pts.push_back(cx + rr * std::cos(a));
        pts.push_back(cy + rr * std::sin(a));
    }
    return shape_polygon(pts);
}

ImageShape shape_union(ImageShape a, ImageShape b) {
    return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

// Negating b turns it inside out, so the result is negative only inside a and outside b. The
// maximum may understate the true distance but doesn't overstate it, as the block test in
// image_shape_shaded needs.
ImageShape shape_subtract(ImageShape a, ImageShape b) {
    return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

ImageShape shape_intersect(ImageShape a, ImageShape b) {
    return [=](float x, float y) { return std::max(a(x, y), b(x, y)); };
}

// x1 and y1 are exclusive, and the rectangle is clipped to the image. A translucent colour mixes
// with what is there instead of replacing it.
void image_fill_rect(Image& img, int x0, int y0, int x1, int y1, Rgba c) {
    for (int y = std::max(y0, 0); y < std::min(y1, img.height); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, img.width); x++)
            image_blend(img, x, y, c);
}

void image_outline(Image& img, float radius, Rgba c) {
    // A separate image, so that the neighbour search reads the original alpha and not outline
    // already painted.
    Image out = image_new(img.width, img.height);
    int r = (int)std::ceil(radius);
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            float cover = 0;
            for (int dy = -r; dy <= r; dy++)
                for (int dx = -r; dx <= r; dx++) {
                    float d = std::hypot((float)dx, (float)dy);
                    if (d > radius + 0.5f)
                        continue;
                    // Full weight up to radius - 0.5, then a fall to zero over one pixel. With
                    // radius 1.5 a neighbour at distance 1 counts fully, a diagonal one about 0.59
                    // and one at distance 2 not at all. The strongest neighbour is used, not the
                    // sum.
                    float w = std::clamp(radius + 0.5f - d, 0.0f, 1.0f);
                    cover = std::max(cover, w * image_get(img, x + dx, y + dy).a / 255.0f);
                }
            image_blend(out, x, y, c, cover);
        }
    image_draw(out, img, 0, 0);
    img = out;
}

// Any part that falls outside dst is dropped by image_blend, so x and y may be negative.
void image_draw(Image& dst, const Image& src, int x, int y) {
    for (int j = 0; j < src.height; j++)
        for (int i = 0; i < src.width; i++) {
            Rgba c = image_get(src, i, j);
            if (c.a)
                image_blend(dst, x + i, y + j, c);
        }
}

void image_draw_scaled(Image& dst, const Image& src, int x, int y, int w, int h) {
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            // Integer division picks the source pixel: 4 columns stretched to 8 are read as 0, 0,
            // 1, 1, 2, 2, 3, 3, and shrinking skips columns. With w or h at zero the loops don't
            // run, so nothing is divided by zero.
            Rgba c = image_get(src, i * src.width / w, j * src.height / h);
            if (c.a)
                image_blend(dst, x + i, y + j, c);
        }
}

// 5 x 7 glyphs, one string of 35 characters per glyph, rows top to bottom.
struct Glyph {
    char ch;
    const char* rows;
};

// image_glyph_bit indexes the strings as row * 5 + column without a length check, so a new entry
// must have exactly 35 characters. Letters are needed in upper case only.
static const Glyph image_glyphs[] = {
    {'A', ".###.#...##...#######...##...##...#"},
    {'B', "####.#...##...#####.#...##...#####."},
    {'C', ".###.#...##....#....#....#...#.###."},
    {'D', "####.#...##...##...##...##...#####."},
    {'E', "######....#....####.#....#....#####"},
    {'F', "######....#....####.#....#....#...."},
    {'G', ".###.#...##....#.####...##...#.####"},
    {'H', "#...##...##...#######...##...##...#"},
    {'I', ".###...#....#....#....#....#...###."},
    {'J', "..###...#....#....#....##..#..##..."},
    {'K', "#...##..#.#.#..##...#.#..#..#.#...#"},
    {'L', "#....#....#....#....#....#....#####"},
    {'M', "#...###.###.#.##.#.##...##...##...#"},
    {'N', "#...##...###..##.#.##..###...##...#"},
    {'O', ".###.#...##...##...##...##...#.###."},
    {'P', "####.#...##...#####.#....#....#...."},
    {'Q', ".###.#...##...##...##.#.##..#..##.#"},
    {'R', "####.#...##...#####.#.#..#..#.#...#"},
    {'S', ".#####....#.....###.....#....#####."},
    {'T', "#####..#....#....#....#....#....#.."},
    {'U', "#...##...##...##...##...##...#.###."},
    {'V', "#...##...##...##...##...#.#.#...#.."},
    {'W', "#...##...##...##.#.##.#.##.#.#.#.#."},
    {'X', "#...##...#.#.#...#...#.#.#...##...#"},
    {'Y', "#...##...#.#.#...#....#....#....#.."},
    {'Z', "#####....#...#...#...#...#....#####"},
    {'0', ".###.#...##..###.#.###..##...#.###."},
    {'1', "..#...##....#....#....#....#...###."},
    {'2', ".###.#...#....#...#...#...#...#####"},
    {'3', "####.....#....#.###.....#....#####."},
    {'4', "...#...##..#.#.#..#.#####...#....#."},
    {'5', "######....####.....#....##...#.###."},
    {'6', "..##..#...#....####.#...##...#.###."},
    {'7', "#####....#...#...#...#....#....#..."},
    {'8', ".###.#...##...#.###.#...##...#.###."},
    {'9', ".###.#...##...#.####....#...#..##.."},
    {'.', "..............................##..."},
    {',', "...........................##..#..."},
    {':', ".....##...##.........##...##......."},
    {'-', "...............###................."},
    {'+', ".......#....#..#####..#....#......."},
    {'/', "....#....#...#...#...#...#....#...."},
    {'?', ".###.#...#....#...#...#.........#.."},
    {'!', "..#....#....#....#....#.........#.."},
    {'(', "...#...#...#....#....#.....#.....#."},
    {')', ".#.....#.....#....#....#...#...#..."},
    {'_', "..............................#####"},
    {'%', "##...##..#...#...#...#...#..##...##"},
    {'#', ".#.#.#####.#.#..#.#.#####.#.#......"},
    {'\'', "..#....#...#......................."},
    {'=', "..........#####.....#####.........."},
    {'*', "..#..#.#.#.###.#.#.#..#............"},
    {'<', "...#...#...#...#.....#.....#.....#."},
    {'>', ".#.....#.....#.....#...#...#...#..."},
};

int image_glyph_bit(char ch, int column, int row) {
    // toupper is undefined for negative values, which a plain char can hold, hence the cast.
    char c = (char)std::toupper((unsigned char)ch);
    for (const Glyph& g : image_glyphs)
        if (g.ch == c)
            return g.rows[row * 5 + column] == '#';
    // Characters without a glyph, the space among them, come out blank but still take up their
    // width in image_text.
    return 0;
}

int image_text_width(const char* text, int scale) {
    int n = (int)strlen(text);
    // Each character is 5 columns plus a gap of 1, and the last gap is dropped: three characters
    // at scale 1 are 17 wide. The empty string is handled apart, as it would give a negative
    // width.
    return n ? (n * 6 - 1) * scale : 0;
}

// At scale 2, column 1 of the third character fills x + 26 up to x + 28. There is no line
// wrapping; pixels beyond the image are clipped.
void image_text(Image& img, int x, int y, const char* text, int scale, Rgba c) {
    for (int i = 0; text[i]; i++)
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++)
                if (image_glyph_bit(text[i], col, row))
                    image_fill_rect(img, x + (i * 6 + col) * scale, y + row * scale,
                                    x + (i * 6 + col + 1) * scale, y + (row + 1) * scale, c);
}

std::vector<uint8_t> image_encode_png(const Image& img) {
    std::vector<unsigned char> out;
    lodepng::State state;
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGBA;
    state.info_png.color.bitdepth = 8;
    // Without this the encoder may choose a smaller colour type that fits the pixels; the output
    // is to stay 8-bit RGBA.
    state.encoder.auto_convert = 0;
    lodepng::encode(out, img.pixels, (unsigned)img.width, (unsigned)img.height, state);
    return std::vector<uint8_t>(out.begin(), out.end());
}
