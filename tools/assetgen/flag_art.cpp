// Country flags for the server list, simplified so that they read at 30 x 14 pixels.
#include <cmath>
#include <cstring>

#include "assetgen.h"
#include "flags.h"

namespace {

// Floats, so that halves and thirds of the canvas keep their fractions; calls that want whole
// pixels cast back to int. Many coordinates in flag_draw are plain numbers for a 30 x 14 canvas
// and don't follow these constants if the size changes.
const float W = FLAGS_IMAGE_WIDTH, H = FLAGS_IMAGE_HEIGHT;

// The shared colours all have alpha 255, so shapes painted over a filled field mix with it at
// their edges but leave the pixel opaque.
const Rgba WHITE = {255, 255, 255, 255};
const Rgba RED = {206, 17, 38, 255};
const Rgba BLUE = {0, 56, 147, 255};
const Rgba NAVY = {1, 33, 105, 255};
const Rgba YELLOW = {255, 206, 0, 255};
const Rgba GREEN = {0, 140, 69, 255};
const Rgba BLACK = {16, 16, 16, 255};

// Stripes from top to bottom (or left to right) with relative widths.
void flag_stripes(Image& f, bool vertical, std::initializer_list<Rgba> colors,
                  std::initializer_list<float> weights = {}) {
    // Copied into vectors because an initializer_list has no indexing and the weights may need
    // filling in. At least one colour is required, since c[0] is read below, and weights, when
    // given, must match the colours one to one.
    std::vector<Rgba> c(colors);
    std::vector<float> w(weights);
    if (w.empty())
        w.assign(c.size(), 1.0f);
    float total = 0;
    for (float v : w)
        total += v;
    // The first colour underneath, so that blended stripe edges stay opaque.
    image_fill_rect(f, 0, 0, (int)W, (int)H, c[0]);
    // Offsets are kept in weight units and scaled to pixels for each stripe. Weights 1, 2, 1
    // across 30 pixels total 4 and give 0 to 7.5, 7.5 to 22.5 and 22.5 to 30. Column 7 is then
    // half covered by each neighbour; without the base fill its alpha would end near 0.75.
    float at = 0, length = vertical ? W : H;
    for (size_t i = 0; i < c.size(); i++) {
        float a = at / total * length, b = (at + w[i]) / total * length;
        at += w[i];
        // The boxes run a pixel past the canvas along the stripe, so their ends fall outside the
        // image and only the borders between stripes show.
        if (vertical)
            image_shape(f, shape_box(a, -1, b, H + 1), c[i]);
        else
            image_shape(f, shape_box(-1, a, W + 1, b), c[i]);
    }
}

// Scandinavian cross with the upright off-centre towards the hoist, optionally with a narrower
// cross of another colour inside.
void flag_nordic(Image& f, Rgba field, Rgba cross, const Rgba* inner) {
    image_fill_rect(f, 0, 0, (int)W, (int)H, field);
    // At 30 x 14 the bars cross at (10.8, 7).
    float cx = W * 0.36f, cy = H / 2;
    // With an inner cross the outer bars are 4.8 pixels wide and the inner ones 2.4, which leaves
    // a 1.2 pixel border on each side. A plain cross is 3.2 wide.
    float half = inner ? 2.4f : 1.6f;
    image_shape(f, shape_box(cx - half, -1, cx + half, H + 1), cross);
    image_shape(f, shape_box(-1, cy - half, W + 1, cy + half), cross);
    // Drawn after both outer bars; otherwise the second outer bar would cut through the inner
    // upright. A null inner leaves the plain cross.
    if (inner) {
        image_shape(f, shape_box(cx - 1.2f, -1, cx + 1.2f, H + 1), *inner);
        image_shape(f, shape_box(-1, cy - 1.2f, W + 1, cy + 1.2f), *inner);
    }
}

// Union flag in the rectangle (0, 0, w, h).
void flag_union(Image& f, float w, float h) {
    // Painted in an image of its own, because the round ends of the diagonals and the overrunning
    // boxes would otherwise spill past the rectangle when it is only a corner of f. A fractional
    // size is rounded up to whole pixels.
    Image u = image_new((int)std::ceil(w), (int)std::ceil(h), NAVY);
    // The painting order makes the layers: white diagonals, narrower red ones on top, then the
    // upright cross in white and red, which hides the diagonals where they meet. Widths scale with
    // h; at h = 14 the white diagonal has a half width of 1.68 and the red one 0.7.
    image_shape(u, shape_segment(0, 0, w, h, h * 0.12f), WHITE);
    image_shape(u, shape_segment(0, h, w, 0, h * 0.12f), WHITE);
    image_shape(u, shape_segment(0, 0, w, h, h * 0.05f), RED);
    image_shape(u, shape_segment(0, h, w, 0, h * 0.05f), RED);
    image_shape(u, shape_box(w / 2 - h * 0.18f, -1, w / 2 + h * 0.18f, h + 1), WHITE);
    image_shape(u, shape_box(-1, h / 2 - h * 0.18f, w + 1, h / 2 + h * 0.18f), WHITE);
    image_shape(u, shape_box(w / 2 - h * 0.1f, -1, w / 2 + h * 0.1f, h + 1), RED);
    image_shape(u, shape_box(-1, h / 2 - h * 0.1f, w + 1, h / 2 + h * 0.1f), RED);
    image_draw(f, u, 0, 0);
}

// Centres one line of text at scale 1; the 7 is the glyph height. "LAN" is 17 pixels wide, so it
// starts at x = 6, y = 3.
void flag_text(Image& f, const char* text, Rgba c) {
    int w = image_text_width(text, 1);
    image_text(f, ((int)W - w) / 2, ((int)H - 7) / 2, text, 1, c);
}

// Scales an outline given in a unit square, y down, about its middle (0.5, 0.5), so cx and cy are
// the centre of that square. With size 11.5 at cy = 7 the top point lands at y = 1.48 and the foot
// of the stem at 12.29.
ImageShape maple_leaf(float cx, float cy, float size) {
    // Flat x, y pairs, mirrored about x = 0.5. The loop below steps by two, so the count must stay
    // even.
    static const float pts[] = {
        0.50f, 0.02f, 0.42f, 0.20f, 0.34f, 0.16f, 0.37f, 0.40f, 0.22f, 0.26f, 0.19f, 0.34f,
        0.06f, 0.30f, 0.13f, 0.46f, 0.08f, 0.51f, 0.30f, 0.66f, 0.26f, 0.74f, 0.47f, 0.71f,
        0.47f, 0.96f, 0.53f, 0.96f, 0.53f, 0.71f, 0.74f, 0.74f, 0.70f, 0.66f, 0.92f, 0.51f,
        0.87f, 0.46f, 0.94f, 0.30f, 0.81f, 0.34f, 0.78f, 0.26f, 0.63f, 0.40f, 0.66f, 0.16f,
        0.58f, 0.20f,
    };
    std::vector<float> p;
    for (size_t i = 0; i < sizeof pts / sizeof pts[0]; i += 2) {
        p.push_back(cx + (pts[i] - 0.5f) * size);
        p.push_back(cy + (pts[i + 1] - 0.5f) * size);
    }
    return shape_polygon(p);
}

// Paints the flag for one code over f, which should be a W x H image. Codes are compared exactly,
// including case, and a code that no branch knows leaves f as it was. Within a branch later shapes
// cover earlier ones, so the order of calls matters.
void flag_draw(Image& f, const char* code) {
    auto is = [code](const char* c) { return strcmp(code, c) == 0; };
    if (is("")) {
        image_fill_rect(f, 0, 0, (int)W, (int)H, {96, 98, 104, 255});
        // Taking a box one pixel smaller on each side out of the full one leaves a one pixel
        // frame.
        image_shape(f, shape_subtract(shape_box(0, 0, W, H), shape_box(1, 1, W - 1, H - 1)),
                    {70, 72, 78, 255});
        flag_text(f, "?", {230, 230, 230, 255});
    } else if (is("LAN")) {
        image_fill_rect(f, 0, 0, (int)W, (int)H, {34, 52, 70, 255});
        image_shape(f, shape_subtract(shape_box(0, 0, W, H), shape_box(1, 1, W - 1, H - 1)),
                    {70, 110, 140, 255});
        flag_text(f, "LAN", {130, 236, 150, 255});
    } else if (is("US")) {
        // Seven stripes of exactly two rows each, so that no edge is blended; the even ones are
        // red, which puts red at top and bottom.
        for (int i = 0; i < 7; i++)
            image_shape(f, shape_box(-1, i * H / 7, W + 1, (i + 1) * H / 7), i % 2 ? WHITE : RED);
        image_fill_rect(f, 0, 0, 13, 8, {10, 49, 97, 255});
        // Stars are single pixels, with the middle row shifted by one: x = 1, 3, 5, 7, 9 on rows 1
        // and 5, and x = 2, 4, 6, 8, 10 on row 3. They stay inside the 13 x 8 canton.
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 5; c++)
                image_set(f, 1 + c * 2 + (r % 2), 1 + r * 2, WHITE);
    } else if (is("GB")) {
        flag_union(f, W, H);
    } else if (is("AU") || is("NZ")) {
        image_fill_rect(f, 0, 0, (int)W, (int)H, NAVY);
        // The canton takes the upper left quarter, 15 x 7 pixels.
        flag_union(f, W / 2, H / 2);
        // Star centres in the fly half, shared by both flags. For NZ a red star over a larger
        // white one leaves a white rim.
        const float stars[4][2] = {{22, 2.5f}, {19, 6.5f}, {25, 6}, {22, 11.5f}};
        for (auto& s : stars) {
            if (is("NZ")) {
                image_shape(f, shape_star(s[0], s[1], 2.0f), WHITE);
                image_shape(f, shape_star(s[0], s[1], 1.3f), RED);
            } else {
                image_shape(f, shape_star(s[0], s[1], 1.5f), WHITE);
            }
        }
        // The large star belongs to AU alone and sits centred below the canton: its tip is at y =
        // 7.9, just under the canton's lower edge at 7.
        if (is("AU"))
            image_shape(f, shape_star(7.5f, 10.5f, 2.6f), WHITE);
    } else if (is("DE")) {
        flag_stripes(f, false, {BLACK, {221, 0, 0, 255}, YELLOW});
    } else if (is("FR")) {
        flag_stripes(f, true, {{0, 35, 149, 255}, WHITE, {237, 41, 57, 255}});
    } else if (is("NL")) {
        flag_stripes(f, false, {{174, 28, 40, 255}, WHITE, {33, 70, 139, 255}});
    } else if (is("BE")) {
        flag_stripes(f, true, {BLACK, {253, 218, 36, 255}, {239, 51, 64, 255}});
    } else if (is("PL")) {
        flag_stripes(f, false, {WHITE, {220, 20, 60, 255}});
    } else if (is("RU")) {
        flag_stripes(f, false, {WHITE, {0, 57, 166, 255}, {213, 43, 30, 255}});
    } else if (is("SE")) {
        flag_nordic(f, {0, 106, 167, 255}, {254, 204, 0, 255}, nullptr);
    } else if (is("FI")) {
        flag_nordic(f, WHITE, {0, 47, 108, 255}, nullptr);
    } else if (is("NO")) {
        const Rgba inner = {0, 32, 91, 255};
        flag_nordic(f, {186, 12, 47, 255}, WHITE, &inner);
    } else if (is("DK")) {
        flag_nordic(f, {200, 16, 46, 255}, WHITE, nullptr);
    } else if (is("IS")) {
        const Rgba inner = {220, 30, 53, 255};
        flag_nordic(f, {2, 82, 156, 255}, WHITE, &inner);
    } else if (is("CA")) {
        flag_stripes(f, true, {{216, 6, 33, 255}, WHITE, {216, 6, 33, 255}}, {1, 2, 1});
        image_shape(f, maple_leaf(W / 2, H / 2, 11.5f), {216, 6, 33, 255});
    } else if (is("BR")) {
        image_fill_rect(f, 0, 0, (int)W, (int)H, {0, 151, 57, 255});
        // The corners run top, right, bottom, left, with a margin of 1.5 pixels above and below
        // and 2.5 at the sides.
        image_shape(f, shape_polygon({W / 2, 1.5f, W - 2.5f, H / 2, W / 2, H - 1.5f, 2.5f, H / 2}),
                    {254, 221, 0, 255});
        image_shape(f, shape_circle(W / 2, H / 2, 3.6f), {0, 39, 118, 255});
        // The curved band is part of a larger ring centred below the disc at (16, 12).
        // Intersecting it with the disc cuts off what would run into the rhombus.
        image_shape(f, shape_intersect(shape_ring(W / 2 + 1, H / 2 + 5, 5.3f, 6.1f),
                                       shape_circle(W / 2, H / 2, 3.6f)),
                    WHITE);
    } else if (is("JP")) {
        image_fill_rect(f, 0, 0, (int)W, (int)H, WHITE);
        image_shape(f, shape_circle(W / 2, H / 2, 4.2f), {188, 0, 45, 255});
    } else if (is("IT")) {
        flag_stripes(f, true, {{0, 146, 70, 255}, WHITE, {206, 43, 55, 255}});
    } else if (is("ES")) {
        flag_stripes(f, false, {{170, 21, 27, 255}, {241, 191, 0, 255}, {170, 21, 27, 255}},
                     {1, 2, 1});
        image_shape(f, shape_box(7, 5, 10, 9.5f, 0.8f), {170, 21, 27, 255});
        image_shape(f, shape_box(8, 6, 9, 8.5f), {241, 191, 0, 255});
    } else if (is("PT")) {
        // Weights 2 and 3 put the border at x = 12, which is why the ring below is centred there.
        flag_stripes(f, true, {{0, 102, 0, 255}, {255, 0, 0, 255}}, {2, 3});
        image_shape(f, shape_ring(12, H / 2, 2.6f, 3.6f), {255, 225, 0, 255});
        image_shape(f, shape_box(10.8f, 5.4f, 13.2f, 8.8f, 0.4f), WHITE);
        image_shape(f, shape_box(11.4f, 6.0f, 12.6f, 8.2f), {200, 0, 0, 255});
    } else if (is("CZ")) {
        flag_stripes(f, false, {WHITE, {215, 20, 26, 255}});
        // The triangle's tip reaches the centre of the flag, and it must follow the stripes to
        // cover their hoist ends.
        image_shape(f, shape_polygon({0, 0, W / 2, H / 2, 0, H}), {17, 69, 126, 255});
    } else if (is("AT")) {
        flag_stripes(f, false, {{200, 16, 46, 255}, WHITE, {200, 16, 46, 255}});
    } else if (is("CH")) {
        image_fill_rect(f, 0, 0, (int)W, (int)H, {218, 41, 28, 255});
        image_shape(f, shape_box(W / 2 - 1.6f, 2.2f, W / 2 + 1.6f, H - 2.2f), WHITE);
        image_shape(f, shape_box(W / 2 - 4.8f, H / 2 - 1.6f, W / 2 + 4.8f, H / 2 + 1.6f), WHITE);
    } else if (is("UA")) {
        flag_stripes(f, false, {{0, 87, 183, 255}, {255, 215, 0, 255}});
    } else if (is("IE")) {
        flag_stripes(f, true, {{22, 155, 98, 255}, WHITE, {255, 136, 62, 255}});
    } else if (is("HU")) {
        flag_stripes(f, false, {{206, 41, 57, 255}, WHITE, {71, 112, 80, 255}});
    } else if (is("RO")) {
        flag_stripes(f, true, {{0, 43, 127, 255}, {252, 209, 22, 255}, {206, 17, 38, 255}});
    } else if (is("BG")) {
        flag_stripes(f, false, {WHITE, {0, 150, 110, 255}, {214, 38, 18, 255}});
    } else if (is("EE")) {
        flag_stripes(f, false, {{0, 114, 206, 255}, BLACK, WHITE});
    } else if (is("LT")) {
        flag_stripes(f, false, {{253, 185, 19, 255}, {0, 106, 68, 255}, {193, 39, 45, 255}});
    } else if (is("LU")) {
        flag_stripes(f, false, {{237, 41, 57, 255}, WHITE, {0, 161, 222, 255}});
    } else if (is("GR")) {
        const Rgba gr = {13, 94, 175, 255};
        flag_stripes(f, false, {gr, WHITE, gr, WHITE, gr, WHITE, gr});
        image_fill_rect(f, 0, 0, 10, 8, gr);
        // The cross boxes end at y = 8 and x = 10, the canton's edges, because image_shape clips
        // only to the image and would carry them on over the stripes.
        image_shape(f, shape_box(4, -1, 6, 8), WHITE);
        image_shape(f, shape_box(-1, 3, 10, 5), WHITE);
    } else if (is("TR")) {
        image_fill_rect(f, 0, 0, (int)W, (int)H, {227, 10, 23, 255});
        // The cut-out disc is smaller and shifted right. It leaves 2.2 pixels at the left (6.6 to
        // 8.8) and reaches past the outer disc at the right (15.8 against 15.4), so the crescent
        // is open there.
        image_shape(f, shape_subtract(shape_circle(11, H / 2, 4.4f), shape_circle(12.3f, H / 2, 3.5f)),
                    WHITE);
        image_shape(f, shape_star(17.3f, H / 2, 2.2f), WHITE);
    } else if (is("CN")) {
        const Rgba gold = {255, 222, 0, 255};
        image_fill_rect(f, 0, 0, (int)W, (int)H, {238, 28, 37, 255});
        image_shape(f, shape_star(5.5f, 4.5f, 3.2f), gold);
        const float small[4][2] = {{10.5f, 1.8f}, {12.5f, 3.8f}, {12.5f, 6.6f}, {10.5f, 8.6f}};
        for (auto& s : small)
            image_shape(f, shape_star(s[0], s[1], 1.2f), gold);
    } else if (is("KR")) {
        image_fill_rect(f, 0, 0, (int)W, (int)H, WHITE);
        float cx = W / 2, cy = H / 2, r = 3.6f;
        image_shape(f, shape_circle(cx, cy, r), {0, 71, 160, 255});
        // The box limits the red disc to the upper half. The two half-radius discs below then bend
        // the straight border into an S: blue rises on the right, red dips on the left. They must
        // come after both halves.
        image_shape(f, shape_intersect(shape_circle(cx, cy, r), shape_box(cx - r, cy - r, cx + r, cy)),
                    {205, 46, 58, 255});
        image_shape(f, shape_circle(cx + r / 2, cy, r / 2), {0, 71, 160, 255});
        image_shape(f, shape_circle(cx - r / 2, cy, r / 2), {205, 46, 58, 255});
        const float bars[4][2] = {{8, 3}, {22, 3}, {8, 11}, {22, 11}};
        for (auto& b : bars)
            for (int k = -1; k <= 1; k++) {
                // The slope of the strokes: 1 for the upper left and lower right groups, -1 for
                // the other two.
                float dx = (b[0] < cx) == (b[1] < cy) ? 1.0f : -1.0f;
                // Shifts each stroke at right angles to its direction, about 1.41 pixels apart.
                // For the group at (8, 3) with k = 1 the stroke runs from (7.9, 0.9) to (10.1,
                // 3.1).
                float ox = k * 1.0f, oy = k * 1.0f * dx;
                image_shape(f,
                            shape_segment(b[0] + ox - 1.1f, b[1] - oy - 1.1f * dx, b[0] + ox + 1.1f,
                                          b[1] - oy + 1.1f * dx, 0.35f),
                            BLACK);
            }
    } else if (is("IN")) {
        flag_stripes(f, false, {{255, 153, 51, 255}, WHITE, {19, 136, 8, 255}});
        // The outer radius of 2.2 keeps the ring, y = 4.8 to 9.2, within the white stripe, 4.67 to
        // 9.33.
        image_shape(f, shape_ring(W / 2, H / 2, 1.4f, 2.2f), {0, 0, 128, 255});
    } else if (is("AR")) {
        const Rgba sky = {116, 172, 223, 255};
        flag_stripes(f, false, {sky, WHITE, sky});
        image_shape(f, shape_circle(W / 2, H / 2, 1.9f), {246, 180, 14, 255});
    } else if (is("MX")) {
        flag_stripes(f, true, {{0, 104, 71, 255}, WHITE, {206, 17, 38, 255}});
        image_shape(f, shape_circle(W / 2, H / 2, 2.4f), {140, 90, 40, 255});
        image_shape(f, shape_ring(W / 2, H / 2 + 0.4f, 2.3f, 3.0f), {0, 104, 71, 255});
    } else if (is("CL")) {
        flag_stripes(f, false, {WHITE, {213, 43, 30, 255}});
        image_fill_rect(f, 0, 0, 7, 7, {0, 57, 166, 255});
        image_shape(f, shape_star(3.5f, 3.7f, 2.2f), WHITE);
    } else if (is("VN")) {
        image_fill_rect(f, 0, 0, (int)W, (int)H, {218, 37, 29, 255});
        // Moved down by 0.4 because a star with its point up reaches less far below its centre
        // than above: here it spans y = 2.8 to about 11.1, which looks centred on 7.
        image_shape(f, shape_star(W / 2, H / 2 + 0.4f, 4.6f), {255, 255, 0, 255});
    }
}

}  // namespace

// Draws each flag in a fresh transparent image and then blends it into its cell. The separate
// image clips the shapes that overrun the canvas, so they can't reach neighbouring cells.
Image flag_atlas_build() {
    Image atlas = image_new(FLAGS_ATLAS_WIDTH, FLAGS_ATLAS_HEIGHT);
    for (int i = 0; i < flags_count; i++) {
        Image f = image_new(FLAGS_IMAGE_WIDTH, FLAGS_IMAGE_HEIGHT);
        flag_draw(f, flags_codes[i]);
        int x, y;
        // The index in flags_codes decides the cell, so the order of that table is the layout of
        // the atlas. x and y hold no value until this call sets them.
        flags_cell_origin(i, &x, &y);
        image_draw(atlas, f, x, y);
    }
    return atlas;
}
