// Glyph atlases and text drawing with the two fonts, read back from a real GL context.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "font.h"
#include "test_support.h"

namespace {

const int W = 800, H = 600;

// The fonts of the run directory, else the Debian fonts they are generated from.
void install_fonts() {
    std::filesystem::create_directories("fonts");
    const std::pair<const char*, const char*> fonts[] = {
        {"Fixedsys.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"},
        {"Terminal.ttf", "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"},
    };
    for (auto [name, fallback] : fonts) {
        std::string run = std::string(MH_RUN_DIR) + "/fonts/" + name;
        std::filesystem::copy_file(std::filesystem::exists(run) ? run : fallback, std::string("fonts/") + name);
    }
}

// Bounding box of lit pixels in GL coordinates (y up); empty when none.
struct Lit {
    int count = 0, x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
};

Lit lit_pixels(const std::vector<unsigned char>& rgba) {
    Lit lit;
    for (int row = 0; row < H; row++) {
        for (int x = 0; x < W; x++) {
            const unsigned char* p = &rgba[4 * (row * W + x)];
            if (p[0] + p[1] + p[2] < 60)
                continue;
            int y = H - 1 - row;
            lit.count++;
            lit.x0 = std::min(lit.x0, x);
            lit.x1 = std::max(lit.x1, x);
            lit.y0 = std::min(lit.y0, y);
            lit.y1 = std::max(lit.y1, y);
        }
    }
    return lit;
}

Lit draw_and_read(float x, float y, float size, const char* text, const char* png = nullptr) {
    test_setup_2d(W, H);
    font_render(x, y, size, text);
    std::vector<unsigned char> rgba = test_read_pixels(W, H);
    if (png)
        test_save_png(png, rgba, W, H);
    return lit_pixels(rgba);
}

struct FontTest : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        ASSERT_TRUE(test_gl_window(W, H)) << "no test display";
        install_fonts();
        font_init();
    }
    void TearDown() override { font_reset(); }
};

TEST(FontAtlas, GrowsTheSmallerSideUpToTheDriverMaximum) {
    struct Case {
        int w, h, max, grown, w2, h2;
    } cases[] = {
        {64, 64, 16384, 1, 64, 128},    {64, 128, 16384, 1, 128, 128},  {128, 64, 16384, 1, 128, 128},
        {8192, 16384, 16384, 1, 16384, 16384}, {16384, 16384, 16384, 0, 16384, 16384},
        {64, 64, 100, 1, 64, 100},      {64, 100, 100, 1, 100, 100},    {100, 100, 100, 0, 100, 100},
    };
    for (const Case& c : cases) {
        int w = c.w, h = c.h;
        EXPECT_EQ(font_grow_atlas(&w, &h, c.max), c.grown) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.w2) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.h2) << c.w << "x" << c.h;
    }
}

TEST_F(FontTest, TextLiesWithinItsMeasuredLengthAndBelowItsTop) {
    const float x = 100, y = 400;
    for (int type : {FONT_FIXEDSYS, FONT_TERMINAL}) {
        for (float size : {12.0f, 32.0f}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " size " << size);
            font_select(type);
            const char* text = "Hello, Mortarhold 42!";
            float length = font_length(size, text);
            Lit lit = draw_and_read(x, y, size, text, type ? "font_terminal.png" : "font_fixedsys.png");
            ASSERT_GT(lit.count, 50);
            EXPECT_GE(lit.x0, x - 1);
            EXPECT_LE(lit.x1, x + length);
            // The text fills its measured width (the length adds size / 8 after the last advance).
            EXPECT_GT(lit.x1, x + 0.8f * (length - size / 8));
            // The baseline sits 0.75 x size under the top; descenders stay within the size.
            const float glyph = type == FONT_TERMINAL ? 1.5f * size : size;
            EXPECT_LE(lit.y1, y - 0.75f * size + glyph);
            EXPECT_GE(lit.y0, y - 0.75f * size - 0.4f * glyph);
            EXPECT_LT(lit.y0, y - 0.75f * size + 2);  // something reaches the baseline
        }
    }
}

TEST_F(FontTest, TabsAndHighBytesLeaveAGapThatTheLengthIgnores) {
    const float size = 20;
    const float plain = font_length(size, "AB");
    Lit ab = draw_and_read(50, 300, size, "AB");
    for (const char* text : {"A\tB", "A\xE9" "B", "A\x01" "B"}) {
        SCOPED_TRACE(testing::Message() << "byte " << static_cast<int>(static_cast<unsigned char>(text[1])));
        EXPECT_FLOAT_EQ(font_length(size, text), plain);
        Lit gap = draw_and_read(50, 300, size, text);
        EXPECT_EQ(gap.x0, ab.x0);
        EXPECT_NEAR(gap.x1 - ab.x1, 0.49f * size, 1.0f);
    }
}

TEST_F(FontTest, AtlasesAreCachedPerExactSizeAndType) {
    LogCapture log;
    font_select(FONT_TERMINAL);
    font_entry* terminal = font_find(20);
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->size, 30.0f);
    EXPECT_EQ(terminal->type, FONT_TERMINAL);
    EXPECT_EQ(font_find(20), terminal);
    EXPECT_NE(log.text().find("font texsize: "), std::string::npos);
    EXPECT_NE(log.text().find("px [size 30.000000] type: 1"), std::string::npos) << log.text();

    font_select(FONT_FIXEDSYS);
    font_entry* a = font_find(12.0f);
    font_entry* b = font_find(12.0001f);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(list_length(&font_cache), 3);
    EXPECT_EQ(font_find(30)->type, FONT_FIXEDSYS);  // the same size in the other type is its own atlas
    EXPECT_EQ(list_length(&font_cache), 4);

    // Every glyph of a normal size fits: the atlas is a power-of-two rectangle within the driver's limit.
    for (int i = 0; i < list_length(&font_cache); i++) {
        font_entry* e = static_cast<font_entry*>(list_element(&font_cache, i));
        EXPECT_EQ(e->width & (e->width - 1), 0);
        EXPECT_EQ(e->height & (e->height - 1), 0);
        EXPECT_GT(e->glyphs['~' - FONT_FIRST_CHAR].xadvance, 0.0f);
        EXPECT_GT(e->glyphs[254 - FONT_FIRST_CHAR].xadvance, 0.0f);
    }

    font_reset();
    EXPECT_EQ(list_length(&font_cache), 0);
    Lit lit = draw_and_read(10, 500, 16, "after reset");
    EXPECT_GT(lit.count, 20);
    EXPECT_EQ(list_length(&font_cache), 1);
}

TEST_F(FontTest, UnknownTypeMeasuresZeroAndDrawsNothing) {
    font_select(2);
    EXPECT_EQ(font_find(16), nullptr);
    EXPECT_EQ(font_length(16, "text"), 0.0f);
    EXPECT_EQ(draw_and_read(10, 500, 16, "text").count, 0);
    font_render_centered(400, 300, 16, "text");
}

TEST_F(FontTest, SizesThatAreNotPositiveDrawNothing) {
    for (float size : {0.0f, -12.0f, NAN, INFINITY}) {
        EXPECT_EQ(font_find(size), nullptr) << size;
        EXPECT_EQ(draw_and_read(10, 500, size, "text").count, 0) << size;
    }
    EXPECT_EQ(list_length(&font_cache), 0);
}

TEST_F(FontTest, CentredTextIsCentredOnX) {
    const float size = 24;
    const char* text = "centre me";
    float length = font_length(size, text);
    test_setup_2d(W, H);
    font_render_centered(400, 300, size, text);
    Lit lit = lit_pixels(test_read_pixels(W, H));
    ASSERT_GT(lit.count, 0);
    EXPECT_GE(lit.x0, 400 - length / 2 - 1);
    EXPECT_LE(lit.x1, 400 + length / 2);
    EXPECT_NEAR((lit.x0 + lit.x1) / 2.0f, 400.0f - size / 16, size / 4);
}

// A text cut to a width: whole when it fits, else the longest start that fits with "...",
// measured as drawn (bytes without a glyph leave their gap), never wider than asked.
TEST_F(FontTest, FitCutsATextToItsWidthWithAnEllipsis) {
    const float size = 16;
    const float w_width = font_length(size, "WWWWWWWWWWWWWWWWWWWW");
    struct Case {
        const char* text;
        float width;
        const char* expect;  // null: only a cut ending in "..." is known
    } cases[] = {
        {"ctf", 65, "ctf"},
        {"WWWWWWWWWWWWWWWWWWWW", w_width, "WWWWWWWWWWWWWWWWWWWW"},
        {"WWWWWWWWWWWWWWWWWWWW", w_width - 1, nullptr},
        {"WWWWWWWWWWWWWWWWWWWW", 150, nullptr},
        {"big map          WWWWWWWWWWWWWWW", font_length(size, "big map...") + 1, "big map..."},
        {"A\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9" "B", 60, nullptr},
        {"WWWW", 1, ""},
        {"", 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" in " << c.width);
        char out[32];
        font_fit(size, c.text, c.width, out, sizeof out);
        if (c.expect) {
            EXPECT_STREQ(out, c.expect);
        } else {
            size_t n = strlen(out);
            ASSERT_GT(n, 3u);
            EXPECT_STREQ(out + n - 3, "...");
            EXPECT_EQ(strncmp(out, c.text, n - 3), 0) << out;
        }
        if (!out[0])
            continue;
        Lit lit = draw_and_read(100, 300, size, out);
        ASSERT_GT(lit.count, 0);
        EXPECT_LE(lit.x1, 100 + c.width) << out;
        // The cut keeps as much as fits: one more byte of the text would not.
        size_t kept = strlen(out) - 3;
        if (!c.expect && kept < strlen(c.text)) {
            std::string longer = std::string(c.text, kept + 1) + "...";
            float gaps = 0.49f * size * std::count_if(longer.begin(), longer.end(), [](char ch) {
                return static_cast<unsigned char>(ch) > 127;
            });
            EXPECT_GT(font_length(size, longer.c_str()) + gaps, c.width) << longer;
        }
    }
    char small[3];
    font_fit(size, "WWWWWWWWWWWWWWWWWWWW", 1000, small, sizeof small);
    EXPECT_STREQ(small, "") << "no room for an ellipsis in the buffer";
}

TEST_F(FontTest, TextLongerThanTheGlyphBuffersIsDrawnWhole) {
    const float size = 16;
    // The spaces fill more than one buffer of glyphs and push the letters off to the left edge.
    const int spaces = FONT_BUFFER_GLYPHS + 9;
    std::string text(spaces, ' ');
    const float lead = font_length(size, text.c_str()) - size / 8;
    text += "HHHHHHHHHH";
    const float x = 20 - lead;
    const float tail = font_length(size, "HHHHHHHHHH") - size / 8;
    Lit lit = draw_and_read(x, 300, size, text.c_str(), "font_long.png");
    ASSERT_GT(lit.count, 50);
    EXPECT_GE(lit.x0, 19);
    EXPECT_LE(lit.x1, 20 + tail + 1);
    EXPECT_GT(lit.x1, 20 + 0.8f * tail);
}

}  // namespace

namespace {

// More glyphs than the buffers hold, across many texts in two colours: one batch draws
// exactly what the texts drawn one by one give, every line of it.
TEST_F(FontTest, ABatchOfMoreGlyphsThanTheBuffersHoldDrawsWhatSingleTextsDraw) {
    const int lines = 30;
    const std::string line(24, 'H');
    ASSERT_GT(lines * static_cast<int>(line.size()), 2 * FONT_BUFFER_GLYPHS);
    auto draw = [&](bool batch) {
        test_setup_2d(W, H);
        if (batch)
            font_batch_begin();
        for (int k = 0; k < lines; k++) {
            glColor3ub(k % 2 ? 255 : 80, 200, k % 2 ? 40 : 255);
            font_render(10.0f + 3 * k, 595.0f - 19.5f * k, 16.0f, line.c_str());
        }
        if (batch)
            font_batch_end();
        return test_read_pixels(W, H);
    };
    std::vector<unsigned char> single = draw(false), batched = draw(true);
    test_save_png("font_batch.png", batched, W, H);
    EXPECT_TRUE(single == batched) << "the batch differs from the texts drawn one by one";
    Lit lit = lit_pixels(batched);
    EXPECT_LT(lit.y0, 595 - 19.5f * (lines - 1)) << "the last line is drawn";
    EXPECT_GT(lit.y1, 595 - 16) << "the first line is drawn";
}

}  // namespace

namespace {

// A backdrop that is not one colour, so that every blended pixel shows what it was blended with.
void draw_backdrop() {
    glDisable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glBegin(GL_QUADS);
    glColor3ub(20, 90, 160), glVertex2i(0, 0);
    glColor3ub(230, 40, 10), glVertex2i(W, 0);
    glColor3ub(250, 250, 90), glVertex2i(W, H);
    glColor3ub(0, 0, 0), glVertex2i(0, H);
    for (int x = 0; x < W; x += 14) {
        glColor4ub(static_cast<GLubyte>(x % 256), 255, 128, 255);
        glVertex2i(x, 0), glVertex2i(x + 5, 0), glVertex2i(x + 5, H), glVertex2i(x, H);
    }
    glEnd();
    glColor4f(1, 1, 1, 1);
}

int differing_pixels(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    int n = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4)
        n += memcmp(&a[i], &b[i], 4) != 0;
    return n;
}

// Texts drawn from the run cache (the frame after their runs were built and uploaded) cover
// every pixel exactly as their glyphs do: all sizes and both fonts, fractional places, colours
// with and without alpha, singly and in batches, long chat lines whose glyphs share ink (more
// than one layer) and bytes outside 32..127. The frame that builds the runs draws glyphs.
TEST_F(FontTest, TextsFromTheRunCacheDrawExactlyWhatTheirGlyphsDraw) {
    struct Row {
        int type;
        float size, x, y;
        unsigned rgba;  // 0xRRGGBBAA
        bool batch;
        const char* text;
        bool cached = true;
    } rows[] = {
        {FONT_FIXEDSYS, 8, 3.25f, 597.5f, 0xFFFFFFFF, false, "Score 10 - 3  #17 Player05"},
        {FONT_FIXEDSYS, 18, 10.6f, 580.1f, 0x00FF00FF, false, "#8 Player12 ~ {}|[]_@W"},
        {FONT_FIXEDSYS, 27, 20.0f, 550.0f, 0xFF40C080, false, "CONTROLS 27 / %$&"},
        {FONT_FIXEDSYS, 53, 0.5f, 510.75f, 0xFFFF00FF, false, "EXIT GAME? Y/N"},
        {FONT_FIXEDSYS, 53, -30.3f, 440.2f, 0x2080FFC0, false, "gjpqy MWmw"},
        {FONT_TERMINAL, 8, 11.3f, 380.9f, 0xFFFFFFFF, true, "Player07: a chat line of the usual length, with some words"},
        {FONT_TERMINAL, 8, 11.3f, 370.9f, 0x00FFFFFF, true, "Player12 killed Player40 (Headshot)"},
        {FONT_FIXEDSYS, 18, 400.4f, 370.0f, 0xFF8000FF, true, "batched between chat lines"},
        {FONT_TERMINAL, 8, 11.3f, 350.9f, 0xFF00FFA0,  true,
         "Player63: a long line of chat that goes on and on, quite a lot longer than the others, to the end"},
        {FONT_TERMINAL, 18, 5.5f, 330.5f, 0xC0C0FFFF, true, "Terminal 27 px: ping 60 in 9100 b/s"},
        {FONT_TERMINAL, 12, 30.0f, 280.0f, 0xFFFFFFFF, false, "caf\xE9 \x01tab\there \x7F\xFF end"},
        {FONT_FIXEDSYS, 27, 100.8f, 250.3f, 0x80FF80FF, true, "caf\xE9 \x01tab\there \x7F\xFF end"},
        {FONT_FIXEDSYS, 18, 790.0f, 200.0f, 0xFFFFFFFF, false, "off the right edge"},
        // Glyphs across the bottom edge lose a row (places are cut towards zero): no run.
        {FONT_FIXEDSYS, 18, 300.0f, 8.4f, 0xFFFFFFFF, false, "below the bottom edge", false},
    };
    const std::string too_long(FONT_RUN_TEXT_MAX + 1, 'x');
    auto frame = [&] {
        test_setup_2d(W, H);
        draw_backdrop();
        bool open = false;
        for (const Row& r : rows) {
            if (r.batch != open) {
                r.batch ? font_batch_begin() : font_batch_end();
                open = r.batch;
            }
            font_select(r.type);
            glColor4ub(r.rgba >> 24, r.rgba >> 16 & 255, r.rgba >> 8 & 255, r.rgba & 255);
            font_render(r.x, r.y, r.size, r.text);
        }
        font_batch_end();
        font_select(FONT_FIXEDSYS);
        font_render(0.3f, 150.0f, 8, too_long.c_str());
        return test_read_pixels(W, H);
    };
    font_run_cache_enabled = 0;
    const std::vector<unsigned char> glyphs = frame();
    font_run_cache_enabled = 1;
    font_stats = {};
    const std::vector<unsigned char> building = frame();
    const long runs = std::count_if(std::begin(rows), std::end(rows), [](const Row& r) { return r.cached; });
    EXPECT_EQ(font_stats.misses, runs);
    EXPECT_EQ(font_stats.runs, 0);
    font_stats = {};
    const std::vector<unsigned char> cached = frame();
    test_save_png("font_runs.png", cached, W, H);
    EXPECT_EQ(font_stats.runs, runs);
    EXPECT_GT(font_stats.run_rects, font_stats.runs) << "some glyphs share ink";
    EXPECT_EQ(font_stats.fallbacks, static_cast<long>(std::size(rows)) - runs + 1) << "and the text longer than a run";
    EXPECT_EQ(differing_pixels(glyphs, building), 0);
    EXPECT_EQ(differing_pixels(glyphs, cached), 0);
    EXPECT_GT(differing_pixels(glyphs, [] {
                  test_setup_2d(W, H);
                  draw_backdrop();
                  return test_read_pixels(W, H);
              }()),
              5000)
        << "the texts are drawn";
}

// Every text at each place is its own run; thousands of texts keep the cache within its slots
// and texture, which start over when full, and a text evicted so is built again and drawn right.
TEST_F(FontTest, TheRunCacheKeepsARunPerTextAndPlaceAndStartsOverWhenFull) {
    test_setup_2d(W, H);
    font_stats = {};
    font_render(10, 300, 18, "Score");
    font_render(10, 300, 18, "Score");  // still waiting for the upload: glyphs
    EXPECT_EQ(font_stats.misses, 1);
    EXPECT_EQ(font_runs_cached(), 1);
    test_setup_2d(W, H);
    font_render(10, 300, 18, "Score");
    glColor3ub(255, 0, 0);
    font_render(10, 300, 18, "Score");
    EXPECT_EQ(font_stats.runs, 2) << "the colour is no part of the key";
    font_render(10.5f, 300, 18, "Score");
    font_render(10, 300.5f, 18, "Score");
    font_render(10, 300, 18.5f, "Score");
    font_render(10, 300, 18, "Scores");
    EXPECT_EQ(font_stats.misses, 5);
    EXPECT_EQ(font_runs_cached(), 5);
    // Moved by whole pixels the glyphs stay on the pixel grid; scaled (a name tag in the world) not.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(3, -4, 0);
    font_render(10, 300, 18, "Score");
    EXPECT_EQ(font_stats.runs, 3);
    glScalef(2, 2, 1);
    font_stats.glyphs = 0;
    font_render(10, 300, 18, "Score");
    font_render(10, 300, 18, "Other");
    glPopMatrix();
    EXPECT_EQ(font_stats.runs, 3);
    EXPECT_EQ(font_stats.misses, 5);
    EXPECT_EQ(font_stats.glyphs, 10);

    // Small texts fill the slots, big ones the texture.
    char text[64];
    int most = 0;
    for (int i = 0; i < 6000; i++) {
        if (i % (i < 3000 ? 100 : 10) == 0)
            test_setup_2d(W, H);
        snprintf(text, sizeof text, i < 3000 ? "text %d" : "a big text number %d", i);
        font_render(0, 200, i < 3000 ? 12.0f : 53.0f, text);
        most = std::max(most, font_runs_cached());
    }
    EXPECT_LE(most, FONT_RUN_SLOTS);
    EXPECT_GE(font_stats.restarts, 4);
    EXPECT_EQ(font_stats.fallbacks, 0);

    auto draw = [&](int cache) {
        font_run_cache_enabled = cache;
        test_setup_2d(W, H);
        draw_backdrop();
        font_render(10, 300, 18, "Score");
        font_render(0, 200, 53.0f, "a big text number 5999");
        return test_read_pixels(W, H);
    };
    font_stats = {};
    draw(1);
    EXPECT_EQ(font_stats.misses, 1) << "the first text, evicted by a start over";
    EXPECT_EQ(font_stats.runs, 1) << "the last text, cached since";
    font_stats = {};
    std::vector<unsigned char> cached = draw(1);
    EXPECT_EQ(font_stats.runs, 2);
    EXPECT_EQ(differing_pixels(draw(0), cached), 0);
    font_run_cache_enabled = 1;
}

}  // namespace
