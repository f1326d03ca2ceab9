// Textures: the block palette, the power-of-two rule, loading the table and the rectangle
// calls, drawn into a real GL context and read back.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <lodepng.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "map.h"
#include "test_support.h"
#include "texture.h"

namespace {

const int W = 800, H = 600;

struct Rgb {
    int r, g, b;
};

Rgb unpack(uint32_t c) {
    return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)};
}

TEST(TexturePalette, ColoursOfTheBlockPalette) {
    struct Case {
        int row, column;
        Rgb rgb;
    } cases[] = {
        {0, 1, {31, 0, 0}},     {7, 1, {255, 223, 223}}, {4, 0, {143, 143, 143}}, {7, 7, {255, 223, 255}},
        {0, 0, {15, 15, 15}},   {3, 0, {111, 111, 111}}, {1, 2, {95, 47, 0}},     {3, 3, {223, 223, 0}},
        {5, 4, {95, 255, 95}},  {6, 6, {159, 159, 255}}, {4, 5, {31, 255, 255}},  {3, 6, {0, 0, 223}},
        {7, 0, {239, 239, 239}}, {2, 7, {159, 0, 159}},
    };
    for (const Case& c : cases) {
        Rgb got = unpack(texture_palette_color(c.row, c.column));
        EXPECT_EQ(got.r, c.rgb.r) << c.row << "," << c.column;
        EXPECT_EQ(got.g, c.rgb.g) << c.row << "," << c.column;
        EXPECT_EQ(got.b, c.rgb.b) << c.row << "," << c.column;
        EXPECT_EQ(texture_palette_color(c.row, c.column) >> 24, 0u);
    }
}

TEST(TexturePalette, ImageHasSixPixelCellsWithTransparentGaps) {
    std::vector<uint8_t> image(4 * TEXTURE_PALETTE_SIZE * TEXTURE_PALETTE_SIZE, 0xAB);
    texture_palette_image(image.data());
    auto at = [&](int column, int row) { return &image[4 * (row * TEXTURE_PALETTE_SIZE + column)]; };
    for (int hue = 0; hue < 8; hue++) {
        for (int brightness = 0; brightness < 8; brightness++) {
            Rgb want = unpack(texture_palette_color(brightness, hue));
            for (int i = 0; i < 8; i++) {
                for (int j = 0; j < 8; j++) {
                    const uint8_t* p = at(8 * brightness + j, 8 * hue + i);
                    if (i < 6 && j < 6) {
                        ASSERT_EQ(p[0], want.r);
                        ASSERT_EQ(p[1], want.g);
                        ASSERT_EQ(p[2], want.b);
                        ASSERT_EQ(p[3], 255);
                    } else {
                        ASSERT_EQ(p[0] | p[1] | p[2] | p[3], 0) << "gap at " << 8 * brightness + j << "," << 8 * hue + i;
                    }
                }
            }
        }
    }
}

TEST(TexturePow2, TargetSizes) {
    struct Case {
        int w, h, limit, npot, w2, h2;
    } cases[] = {
        {100, 50, 16384, 1, 100, 50}, {100, 50, 16384, 0, 128, 64}, {64, 64, 16384, 0, 64, 64},
        {1, 1, 16384, 0, 1, 1},       {3000, 10, 2048, 1, 2048, 10}, {3000, 10, 2048, 0, 2048, 16},
        {513, 512, 512, 0, 512, 512}, {512, 512, 512, 1, 512, 512},
    };
    for (const Case& c : cases) {
        int w, h;
        texture_pow2_size(c.w, c.h, c.limit, c.npot, &w, &h);
        EXPECT_EQ(w, c.w2) << c.w << "x" << c.h << " npot " << c.npot;
        EXPECT_EQ(h, c.h2) << c.w << "x" << c.h << " npot " << c.npot;
    }
}

TEST(TextureResample, BilinearWithTheLastPixelBeyondTheImage) {
    // 2 x 1 image: black, then red 200. Doubled to 4 x 2 the samples sit at x 0, 0.5, 1, 1.5 and
    // y 0, 0.5; every neighbour past the last pixel (the row below included) is that last pixel.
    const uint8_t pixels[8] = {0, 0, 0, 0, 200, 100, 50, 255};
    uint8_t* out = texture_resample(pixels, 2, 1, 4, 2);
    const int want_red[2][4] = {{0, 100, 200, 200}, {100, 150, 200, 200}};
    for (int row = 0; row < 2; row++)
        for (int j = 0; j < 4; j++)
            EXPECT_EQ(out[4 * (row * 4 + j)], want_red[row][j]) << row << "," << j;
    EXPECT_EQ(out[4 * 1 + 3], 127);  // alpha halfway, truncated
    free(out);
}

void write_png(const std::string& path, int w, int h, const std::vector<unsigned char>& rgba) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    ASSERT_EQ(lodepng::encode(path, rgba, w, h), 0u);
}

std::vector<unsigned char> solid(int w, int h, Rgb c) {
    std::vector<unsigned char> v;
    for (int i = 0; i < w * h; i++)
        v.insert(v.end(), {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                           static_cast<unsigned char>(c.b), 255});
    return v;
}

// Loading a 100 x 50 image in a fresh process whose driver lacks non-power-of-two textures.
void child_load_without_npot(const std::string& dir) {
    setenv("MESA_EXTENSION_OVERRIDE", "-GL_ARB_texture_non_power_of_two", 1);
    if (!test_gl_window(W, H) || chdir(dir.c_str()) != 0)
        exit(2);
    texture t = {};
    texture_load(&t, "odd.png");
    exit(t.width == 128 && t.height == 64 && t.id != 0 ? 0 : 1);
}

// Nothing here may create the GL context before the child has set the override.
TEST(TextureNpot, A100By50ImageBecomes128By64WithoutNonPowerOfTwoSupport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SharedTempDir dir("MH_TEXTURE_TEST_DIR");
    write_png(dir.path + "/odd.png", 100, 50, solid(100, 50, {10, 200, 30}));
    EXPECT_EXIT(child_load_without_npot(dir.path), ::testing::ExitedWithCode(0),
                "texture original: 100:50 now: 128:64 limit: [0-9]+");
}

// Pixel at GL coordinates (x, y up) of a top-down read-back.
Rgb pixel(const std::vector<unsigned char>& rgba, int x, int y) {
    const unsigned char* p = &rgba[4 * ((H - 1 - y) * W + x)];
    return {p[0], p[1], p[2]};
}

bool same(Rgb a, Rgb b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

struct TextureGl : ::testing::Test {
    TempDir dir;
    void SetUp() override { ASSERT_TRUE(test_gl_window(W, H)) << "no test display"; }
};

TEST_F(TextureGl, A100By50ImageKeepsItsSizeWithNonPowerOfTwoSupport) {
    write_png("odd.png", 100, 50, solid(100, 50, {10, 200, 30}));
    {
        LogCapture log;
        texture t = {};
        texture_load(&t, "odd.png");
        EXPECT_EQ(t.width, 100);
        EXPECT_EQ(t.height, 50);
        EXPECT_NE(t.id, 0u);
        EXPECT_EQ(log.text().find("texture original"), std::string::npos) << log.text();
        // The decoded copy is gone once uploaded; the texture still draws the image.
        EXPECT_EQ(t.pixels, nullptr);
        EXPECT_EQ(t.owns_pixels, 0);
        test_setup_2d(W, H);
        texture_draw(&t, 100, 500, 200, 100);
        std::vector<unsigned char> rgba = test_read_pixels(W, H);
        EXPECT_TRUE(same(pixel(rgba, 200, 450), (Rgb{10, 200, 30})));
    }
}

TEST_F(TextureGl, AMissingPngWarnsAndLeavesTheRecordEmpty) {
    LogCapture log;
    texture t = {};
    texture_load(&t, "png/none.png");
    EXPECT_EQ(t.id, 0u);
    EXPECT_EQ(t.pixels, nullptr);
    EXPECT_NE(log.text().find("WARN"), std::string::npos);
    EXPECT_NE(log.text().find("Could not load texture (78): failed to open file for reading"), std::string::npos)
        << log.text();
}

// 2 x 2 texture: red top-left, green top-right, blue bottom-left, white bottom-right.
struct Quadrants {
    std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    texture t = {};
    Quadrants() { texture_create(&t, 2, 2, pixels.data()); }
};

const Rgb RED = {255, 0, 0}, GREEN = {0, 255, 0}, BLUE = {0, 0, 255}, WHITE = {255, 255, 255}, BLACK = {0, 0, 0};

TEST_F(TextureGl, RectanglesHangFromTheirTopLeftCornerWithYUp) {
    Quadrants q;
    test_setup_2d(W, H);
    texture_draw(&q.t, 100, 500, 200, 100);  // covers x 100..300, y 400..500
    std::vector<unsigned char> rgba = test_read_pixels(W, H);
    test_save_png("texture_draw.png", rgba, W, H);
    EXPECT_TRUE(same(pixel(rgba, 120, 480), RED));
    EXPECT_TRUE(same(pixel(rgba, 280, 480), GREEN));
    EXPECT_TRUE(same(pixel(rgba, 120, 420), BLUE));
    EXPECT_TRUE(same(pixel(rgba, 280, 420), WHITE));
    for (auto [x, y] : {std::pair{98, 450}, {302, 450}, {200, 398}, {200, 502}})
        EXPECT_TRUE(same(pixel(rgba, x, y), BLACK)) << x << "," << y;
    // Blending leaves texturing and blending off afterwards.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(TextureGl, PartsAndRotationsPickTheRightTexels) {
    Quadrants q;
    test_setup_2d(W, H);
    texture_draw_part(&q.t, 100, 500, 100, 100, 0.5f, 0.0f, 0.5f, 0.5f);  // the green quadrant only
    texture_draw_rotated(&q.t, 500, 300, 100, 100, static_cast<float>(M_PI / 2));
    std::vector<unsigned char> rgba = test_read_pixels(W, H);
    test_save_png("texture_part_rotated.png", rgba, W, H);
    for (auto [x, y] : {std::pair{105, 495}, {195, 405}, {150, 450}})
        EXPECT_TRUE(same(pixel(rgba, x, y), GREEN)) << x << "," << y;
    // A quarter turn counter-clockwise carries the top-left (red) quadrant to the bottom left.
    EXPECT_TRUE(same(pixel(rgba, 470, 270), RED));
    EXPECT_TRUE(same(pixel(rgba, 470, 330), GREEN));
    EXPECT_TRUE(same(pixel(rgba, 530, 270), BLUE));
    EXPECT_TRUE(same(pixel(rgba, 530, 330), WHITE));
}

TEST_F(TextureGl, BareRectanglesUseTheCallersTexture) {
    Quadrants q;
    test_setup_2d(W, H);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, q.t.id);
    glColor4f(1, 0, 0, 1);
    texture_draw_bare(100, 500, 200, 100);
    texture_draw_bare_rotated(500, 300, 100, 100, 0.0f);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    std::vector<unsigned char> rgba = test_read_pixels(W, H);
    EXPECT_TRUE(same(pixel(rgba, 120, 480), RED));
    EXPECT_TRUE(same(pixel(rgba, 280, 480), BLACK));  // green texel times red colour
    EXPECT_TRUE(same(pixel(rgba, 530, 270), RED));    // white texel times red colour
    EXPECT_TRUE(same(pixel(rgba, 530, 330), BLACK));
}

// A frame of noise to draw over: blending shows there wherever a draw touches a pixel.
void noise_background(uint32_t seed) {
    std::vector<uint8_t> noise(4 * 256 * 256);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    texture t = {};
    texture_create(&t, 256, 256, noise.data());
    texture_draw_part_opaque(&t, 0, H, W, H, 0.0f, 0.0f, 1.0f, 1.0f);
    glDeleteTextures(1, &t.id);
}

TEST_F(TextureGl, InkedRotatedDrawsShowThePixelsOfTheWholeImage) {
    // The real damage indicator, and an image whose ink of every strength ends a few texels
    // short of its edges on each side.
    std::vector<unsigned char> blob(4 * 64 * 64, 0);
    for (int y = 3; y < 58; y++)
        for (int x = 5; x < 61; x++)
            if ((x * 7 + y * 3) % 11 < 6)
                blob[4 * (x + 64 * y)] = 200, blob[4 * (x + 64 * y) + 3] = static_cast<unsigned char>(x * 4 + y);
    write_png("blob.png", 64, 64, blob);
    texture images[2] = {};
    texture_load(&images[0], (std::string(MH_RUN_DIR) + "/png/indicator.png").c_str());
    texture_load(&images[1], "blob.png");
    ASSERT_NE(images[0].id, 0u) << "no generated images under " << MH_RUN_DIR;
    EXPECT_EQ(images[1].ink[0], 5);
    EXPECT_EQ(images[1].ink[1], 3);
    EXPECT_EQ(images[1].ink[2], 61);
    EXPECT_EQ(images[1].ink[3], 58);

    const float angles[] = {0.0f, 0.3f, 1.5708f, 2.0f, -1.1f, 3.1415f, 4.7f};
    const float places[][3] = {{400.0f, 300.0f, 200.0f}, {123.25f, 456.5f, 137.5f}, {700.7f, 80.3f, 300.0f}};
    test_setup_2d(W, H);
    int cases = 0;
    for (const texture& image : images) {
        for (float angle : angles) {
            for (const auto& p : places) {
                noise_background(cases);
                texture_draw_rotated(&image, p[0], p[1], p[2], p[2], angle);
                std::vector<unsigned char> whole = test_read_pixels(W, H);
                noise_background(cases);
                texture_draw_rotated_inked(&image, p[0], p[1], p[2], p[2], angle);
                std::vector<unsigned char> inked = test_read_pixels(W, H);
                ASSERT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
                int differ = 0;
                for (size_t i = 0; i < whole.size(); i++)
                    differ += whole[i] != inked[i];
                EXPECT_EQ(differ, 0) << "image " << &image - images << " angle " << angle << " at " << p[0];
                if (differ && !cases++)
                    test_save_png("texture_inked_whole.png", whole, W, H), test_save_png("texture_inked.png", inked, W, H);
            }
        }
    }
    // Only the indicator's band is shaded: unturned, a quarter of the 200 x 200 square.
    int box[4];
    ASSERT_TRUE(texture_ink_window(&images[0], 400.0f, 300.0f, 200.0f, 200.0f, 0.0f, box));
    EXPECT_LT(box[2] * box[3], 200 * 200 / 4);
    // Ink against an edge would repeat at the far side: no window then.
    texture edge = images[1];
    edge.ink[0] = 0;
    EXPECT_FALSE(texture_ink_window(&edge, 400.0f, 300.0f, 200.0f, 200.0f, 0.0f, box));
    for (texture& image : images)
        glDeleteTextures(1, &image.id);
}

const char* const TABLE_FILES[] = {
    "png/splash.png", "png/health.png", "png/block.png", "png/grenade.png", "png/semiammo.png",
    "png/smgammo.png", "png/shotgunammo.png", "png/semi.png", "png/smg.png", "png/shotgun.png",
    "png/white.png", "png/target.png", "png/indicator.png", "png/player.png", "png/medical.png",
    "png/intel.png", "png/command.png", "png/tracer.png", "png/ui/wait.png", "png/ui/join.png",
    "png/ui/reload.png", "png/ui/bg.png", "png/ui/input.png", "png/ui/box_empty.png", "png/ui/box_check.png",
    "png/ui/arrow.png", "png/ui/flags.png", "png/ui/alert.png",
};

GLint filter_of(const texture& t) {
    GLint mag = -1;
    glBindTexture(GL_TEXTURE_2D, t.id);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    glBindTexture(GL_TEXTURE_2D, 0);
    return mag;
}

TEST_F(TextureGl, InitLoadsTheTableAndBuildsTheGeneratedTextures) {
    int i = 0;
    for (const char* file : TABLE_FILES)
        if (std::string(file) != "png/target.png")
            write_png(file, 4 + i, 2 + i % 3, solid(4 + i, 2 + i % 3, {i * 9, 255 - i * 9, 7})), i++;
    static std::vector<uint8_t> overview(4 * 512 * 512, 0x7F);
    if (!map_minimap)
        map_minimap = overview.data();

    texture_target = {};  // a test before may have loaded the real one
    LogCapture log;
    texture_init();
    EXPECT_NE(log.text().find("Could not load texture (78)"), std::string::npos) << "png/target.png is missing";
    EXPECT_EQ(texture_target.id, 0u);

    EXPECT_EQ(texture_splash.width, 4);
    EXPECT_EQ(texture_splash.height, 2);
    EXPECT_EQ(texture_health.width, 5);
    EXPECT_EQ(texture_ui_alert.width, 4 + 26);
    for (const texture* t : {&texture_splash, &texture_white, &texture_ui_bg, &texture_ui_arrow})
        EXPECT_EQ(filter_of(*t), GL_NEAREST);
    for (const texture* t : {&texture_ui_wait, &texture_ui_flags, &texture_ui_alert})
        EXPECT_EQ(filter_of(*t), GL_LINEAR);

    EXPECT_EQ(texture_color_palette.width, 64);
    EXPECT_EQ(texture_color_palette.height, 64);
    ASSERT_NE(texture_color_palette.pixels, nullptr);
    EXPECT_EQ(texture_color_palette.pixels[4 * (8 * 1 * 64 + 8 * 7) + 1], 223);  // hue 1, brightness 7
    EXPECT_EQ(texture_minimap.width, 512);
    EXPECT_EQ(texture_minimap.pixels, map_minimap);
    EXPECT_EQ(texture_fog.width, 512);
    EXPECT_EQ(texture_fog.height, 512);
    EXPECT_NE(texture_fog.id, 0u);

    // The palette as drawn: cell (brightness 4, hue 0) is (143, 143, 143).
    test_setup_2d(W, H);
    texture_draw(&texture_color_palette, 0, 512, 512, 512);
    std::vector<unsigned char> rgba = test_read_pixels(W, H);
    Rgb cell = pixel(rgba, 8 * 4 * 8 + 20, 512 - 20);
    EXPECT_EQ(cell.r, 143);
    EXPECT_EQ(cell.g, 143);
    EXPECT_EQ(cell.b, 143);
}

// The real table from the run directory, with an overview to build the generated ones from.
struct TextureTable : TextureGl {
    std::filesystem::path previous;
    void SetUp() override {
        TextureGl::SetUp();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(MH_RUN_DIR);
        static std::vector<uint8_t> overview(4 * 512 * 512, 0x7F);
        if (!map_minimap)
            map_minimap = overview.data();
        texture_init();
        test_setup_2d(W, H);
    }
    void TearDown() override { std::filesystem::current_path(previous); }
};

int differing_bytes(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); i++)
        n += a[i] != b[i];
    return n;
}

TEST_F(TextureTable, AtlasImagesShowTheTexelsOfTheirOwnTexturesWhole) {
    const texture* images[] = {
        &texture_health,  &texture_block,   &texture_grenade,    &texture_semiammo,     &texture_smgammo,
        &texture_shotgunammo, &texture_white, &texture_target,   &texture_player,       &texture_medical,
        &texture_intel,   &texture_command, &texture_tracer,     &texture_ui_join,      &texture_ui_reload,
        &texture_ui_input, &texture_ui_box_empty, &texture_ui_box_check, &texture_ui_arrow, &texture_color_palette,
    };
    ASSERT_NE(texture_atlas.id, 0u);
    EXPECT_FALSE(texture_splash.in_atlas) << "too big";
    EXPECT_FALSE(texture_ui_wait.in_atlas) << "drawn smooth";
    int seed = 0;
    for (const texture* t : images) {
        ASSERT_TRUE(t->in_atlas) << t - &texture_splash;
        for (int scale : {1, 2, 3}) {
            for (float angle : {0.0f, static_cast<float>(M_PI / 2), static_cast<float>(M_PI)}) {
                const float w = static_cast<float>(t->width * scale), h = static_cast<float>(t->height * scale);
                noise_background(++seed);
                glEnable(GL_TEXTURE_2D);
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                glBindTexture(GL_TEXTURE_2D, t->id);
                texture_draw_bare_rotated(400.0f, 300.0f, w, h, angle);
                glBindTexture(GL_TEXTURE_2D, 0);
                glDisable(GL_BLEND);
                glDisable(GL_TEXTURE_2D);
                std::vector<unsigned char> own = test_read_pixels(W, H);
                noise_background(seed);
                texture_draw_rotated(t, 400.0f, 300.0f, w, h, angle);
                std::vector<unsigned char> atlas = test_read_pixels(W, H);
                EXPECT_EQ(differing_bytes(own, atlas), 0) << "image " << t->width << "x" << t->height << " (table "
                                                          << t - &texture_splash << ") x" << scale << " turned " << angle;
            }
        }
    }
}

TEST_F(TextureTable, TheQueueDrawsThePixelsOfTheCallsInAsFewDrawsAsTheirOverlapsAllow) {
    enum { ATLAS, OWN, BOX, HALF_BOX, MAP };
    struct Step {
        int kind;
        float x, y, w, h;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        long draws;        // by the queue
        long covered = 0;  // rectangles left out under an opaque one
    } cases[] = {
        {"one texture apart from another", {{ATLAS, 100, 500, 64, 64}, {OWN, 300, 500, 100, 80}, {ATLAS, 100, 300, 64, 64}}, 2},
        {"each over the one before",
         {{ATLAS, 100, 500, 64, 64}, {OWN, 120, 480, 100, 80}, {ATLAS, 150, 450, 64, 64}},
         3},
        {"over an earlier one of its texture only",
         {{ATLAS, 100, 500, 64, 64}, {OWN, 300, 500, 100, 80}, {ATLAS, 120, 480, 64, 64}},
         2},
        {"boxes apart from an image", {{BOX, 400, 500, 80, 80}, {ATLAS, 100, 490, 64, 64}, {BOX, 420, 300, 20, 90}}, 2},
        {"boxes over an image and under it", {{BOX, 400, 500, 80, 80}, {ATLAS, 410, 490, 64, 64}, {BOX, 420, 480, 20, 90}}, 3},
        {"a translucent box is drawn in turn",
         {{ATLAS, 100, 500, 64, 64}, {HALF_BOX, 90, 510, 60, 60}, {ATLAS, 110, 490, 64, 64}},
         2},
        {"an opaque image leaves out what it hides whole",
         {{ATLAS, 120, 480, 40, 40}, {OWN, 320, 500, 100, 80}, {MAP, 100, 500, 200, 200}, {ATLAS, 110, 490, 30, 30}},
         3, 1},
        {"but not what shows at its edges or beside it",
         {{ATLAS, 100, 500, 40, 40}, {BOX, 90, 300, 40, 40}, {OWN, 250, 400, 100, 80}, {MAP, 100, 500, 200, 200}},
         4},
        {"an opaque box leaves it out as well", {{ATLAS, 120, 480, 40, 40}, {OWN, 140, 400, 50, 50}, {BOX, 100, 500, 200, 200}}, 1, 2},
    };
    auto run = [](const std::vector<Step>& steps) {
        int k = 0;
        for (const Step& s : steps) {
            // The queue takes colours as bytes, as the frame stores them.
            glColor4ub(k % 2 ? 255 : 128, 255, k % 3 ? 64 : 255, 255);
            k++;
            if (s.kind == ATLAS) {
                texture_draw(&texture_color_palette, s.x, s.y, s.w, s.h);
            } else if (s.kind == MAP) {
                texture_draw_part_opaque(&texture_minimap, s.x, s.y, s.w, s.h, 0.0f, 0.0f, 1.0f, 1.0f);
            } else if (s.kind == OWN) {
                texture_draw(&texture_splash, s.x, s.y, s.w, s.h);
            } else if (s.kind == BOX) {
                glDisable(GL_TEXTURE_2D);
                glDisable(GL_BLEND);
                texture_draw_bare(s.x, s.y, s.w, s.h);
            } else {
                const float box[4] = {s.x, s.y, s.x + s.w, s.y - s.h};
                const uint8_t color[4] = {255, 0, 0, 128};
                glDisable(GL_TEXTURE_2D);
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                texture_draw_boxes(box, color, 1);
                glDisable(GL_BLEND);
            }
        }
        glColor4f(1, 1, 1, 1);
    };
    int seed = 0;
    for (const Case& c : cases) {
        noise_background(++seed);
        run(c.steps);
        std::vector<unsigned char> alone = test_read_pixels(W, H);
        noise_background(seed);
        texture_queue_stats = {};
        texture_queue_begin();
        ASSERT_TRUE(texture_queue_open());
        run(c.steps);
        texture_queue_end();
        EXPECT_FALSE(texture_queue_open());
        std::vector<unsigned char> queued = test_read_pixels(W, H);
        EXPECT_EQ(differing_bytes(alone, queued), 0) << c.name;
        EXPECT_EQ(texture_queue_stats.draws, c.draws) << c.name;
        EXPECT_EQ(texture_queue_stats.covered, c.covered) << c.name;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << c.name;
        EXPECT_FALSE(glIsEnabled(GL_BLEND)) << c.name;
        if (differing_bytes(alone, queued))
            test_save_png("texture_queue_alone.png", alone, W, H), test_save_png("texture_queue.png", queued, W, H);
    }
}

}  // namespace
