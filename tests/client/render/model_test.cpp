// The model table and its drawing: loading the 21 models, the light level from the sun
// shadow, the box queries and drawing in both modes read back from GL.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <array>
#include <tuple>
#include <string>
#include <vector>

#include "camera.h"
#include "config.h"
#include "file.h"
#include "gl.h"
#include "kv6_test_support.h"
#include "local.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "player.h"
#include "test_support.h"

namespace {

using namespace kv6_test;

TEST(Kv6Light, HalfTheSunShadowAndHalfForNegativeCoordinates) {
    for (auto [x, y, z] : {std::tuple{-1, -1, -1}, {-1, 5, 5}, {5, -1, 5}, {5, 5, -1}})
        EXPECT_EQ(kv6_light_level(x, y, z), 0.5f);
    if (!map_colors)
        map_init();
    EXPECT_FLOAT_EQ(kv6_light_level(100, 20, 100), 0.5f);
    // Nine solid blocks on the sun diagonal (up one, back one in z per step).
    for (int k = 1; k <= 9; k++)
        map_set(100, 20 + k, 100 - k, 0x336699);
    EXPECT_FLOAT_EQ(kv6_light_level(100, 20, 100), 0.5f * 37 / 127);
    ASSERT_TRUE(test_gl_window()) << "no test display";
    kv6_set_light(100, 20, 100);
    GLfloat ambient[4], diffuse[4];
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    for (int c = 0; c < 3; c++) {
        EXPECT_FLOAT_EQ(ambient[c], 0.5f * 37 / 127);
        EXPECT_FLOAT_EQ(diffuse[c], 0.5f * 37 / 127);
    }
    EXPECT_EQ(ambient[3], 1.0f);
    for (int k = 1; k <= 9; k++)
        map_set(100, 20 + k, 100 - k, MAP_AIR);
}

// A directory holding the 21 model files, made from one small image.
void write_model_files(const std::vector<uint8_t>& image) {
    std::filesystem::create_directories("kv6");
    for (const char* name : {"playerdead", "playerhead", "playertorso", "playertorsoc", "playerarms", "playerleg",
                             "playerlegc", "intel", "cp", "semi", "smg", "shotgun", "spade", "block", "grenade",
                             "semitracer", "smgtracer", "shotguntracer", "semicasing", "smgcasing", "shotguncasing"})
        std::ofstream(std::string("kv6/") + name + ".kv6", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

TEST(Kv6Init, LoadsTheTableWithItsScalesAndMarksTheBlockModel) {
    TempDir dir;
    Kv6Image image{3, 2, 4, 1.5f, 1.0f, 4.0f};
    image.voxels = {{0, 0, 0, 1, 2, 3, ALL_FACES, 0}, {2, 1, 3, 4, 5, 6, ALL_FACES, 0}};
    write_model_files(image.bytes());
    std::ofstream("kv6/spade.kv6", std::ios::binary) << "not a model";
    kv6_init();
    EXPECT_EQ(model_playerdead.voxel_count, 2);
    EXPECT_EQ(model_shotguncasing.voxel_count, 2);
    EXPECT_EQ(model_spade.voxel_count, 0);  // no magic: stays empty
    EXPECT_EQ(model_cp.xsiz, 3);
    EXPECT_EQ(model_cp.zpiv, 0.0f);
    struct Case {
        const kv6_model* m;
        float scale;
    } cases[] = {{&model_playerdead, 0.1f}, {&model_playerlegc, 0.1f}, {&model_intel, 0.2f}, {&model_cp, 0.278f},
                 {&model_semi, 0.05f},      {&model_block, 0.05f},     {&model_semicasing, 0.0125f}};
    for (const Case& c : cases)
        EXPECT_EQ(c.m->scale, c.scale);
    EXPECT_EQ(model_block.colorize, 1);
    EXPECT_EQ(model_semi.colorize, 0);
    EXPECT_EQ(model_intel.created, 0);
}

void child_init_without_files(const std::string& dir) {
    test_child_report_failures();
    if (chdir(dir.c_str()) != 0)
        exit(2);
    kv6_init();
    exit(0);
}

TEST(Kv6Init, AMissingModelFileIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SharedTempDir dir("MH_MODEL_TEST_DIR");
    EXPECT_EXIT(child_init_without_files(dir.path), ::testing::ExitedWithCode(1), "kv6/playerdead.kv6");
}

// ---- Drawing under the test display ----

const int W = 400, H = 300;

struct Rgb {
    int r, g, b;
};

// Projection looking down -z from the origin, model placed at (0, 0, -4).
void setup_3d() {
    test_setup_3d(W, H);
    matrix_translate_by(0, 0, -4);
    matrix_send_modelview();
}

struct Screen {
    std::vector<unsigned char> rgba;
    // The model's box on screen in pixels (x right, y down), from kv6_screen_box.
    float x0, y0, x1, y1;
    Rgb at(int x, int y) const {
        const unsigned char* p = &rgba[4 * (y * W + x)];
        return {p[0], p[1], p[2]};
    }
};

// The frame read back (and kept as a picture when png is given) with the model's screen box.
Screen read_screen(const kv6_model* m, const char* png) {
    Screen s;
    s.rgba = test_read_pixels(W, H);
    if (png)
        test_save_png(png, s.rgba, W, H);
    float box[6] = {INFINITY, INFINITY, 0, -INFINITY, -INFINITY, 0};
    kv6_screen_box(m, box);
    s.x0 = (box[0] + 1) / 2 * W;
    s.x1 = (box[3] + 1) / 2 * W;
    s.y0 = (1 - box[4]) / 2 * H;
    s.y1 = (1 - box[1]) / 2 * H;
    return s;
}

Screen draw(kv6_model* m, int team, const char* png) {
    setup_3d();
    kv6_render(m, team);
    if (!m->points)
        kv6_render(m, team);  // cubes are built by the first call and drawn from the second
    return read_screen(m, png);
}

// Whether the pixel is some factor in (0.25, 1] of one of the colours.
bool explained(Rgb p, const std::vector<Rgb>& colours) {
    for (const Rgb& c : colours) {
        double dot = p.r * c.r + p.g * c.g + p.b * c.b, norm = c.r * c.r + c.g * c.g + c.b * c.b;
        if (norm == 0)
            continue;
        double k = dot / norm;
        if (k > 0.25 && k < 1.02 && std::fabs(p.r - k * c.r) < 4 && std::fabs(p.g - k * c.g) < 4 &&
            std::fabs(p.b - k * c.b) < 4)
            return true;
    }
    return false;
}

struct Drawn {
    int lit = 0, outside = 0, unexplained = 0;
    double box_area = 0;
};

// Lit pixels must lie in the screen box (widened by margin) and show the expected colours.
Drawn check(const Screen& s, const std::vector<Rgb>& colours, float margin) {
    Drawn d;
    d.box_area = (s.x1 - s.x0) * (s.y1 - s.y0);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            Rgb p = s.at(x, y);
            if (p.r + p.g + p.b == 0)
                continue;
            d.lit++;
            if (x + 1 < s.x0 - margin || x > s.x1 + margin || y + 1 < s.y0 - margin || y > s.y1 + margin)
                d.outside++;
            if (!explained(p, colours))
                d.unexplained++;
        }
    }
    return d;
}

struct Kv6Draw : ::testing::Test {
    kv6_model m = {};
    void SetUp() override {
        ASSERT_TRUE(test_gl_window(W, H)) << "no test display";
        gl_init();
        settings.voxlap_models = 0;
        settings.multisamples = 0;
        camera_base_fov = 70.0f;
    }
    void TearDown() override {
        kv6_destroy(&m);
        free(m.voxels);
        settings.voxlap_models = 0;
    }
    // A hollow 6 x 6 x 6 box of one colour with a black stripe, exposed faces as a model file has them.
    void make_box(uint8_t r, uint8_t g, uint8_t b, int colorize = 0) {
        const int n = 6;
        Kv6Image image{n, n, n, n / 2.0f, n / 2.0f, n / 2.0f};
        for (int x = 0; x < n; x++)
            for (int y = 0; y < n; y++)
                for (int z = 0; z < n; z++) {
                    uint8_t vis = (x == 0 ? KV6_FACE_NEG_X : 0) | (x == n - 1 ? KV6_FACE_POS_X : 0) |
                                  (y == 0 ? KV6_FACE_NEG_Y : 0) | (y == n - 1 ? KV6_FACE_POS_Y : 0) |
                                  (z == 0 ? KV6_FACE_TOP : 0) | (z == n - 1 ? KV6_FACE_BOTTOM : 0);
                    if (!vis)
                        continue;
                    bool stripe = x == 2 || x == 3;
                    image.voxels.push_back({x, y, z, stripe ? uint8_t(0) : r, stripe ? uint8_t(0) : g,
                                            stripe ? uint8_t(0) : b, vis, 200});
                }
        std::vector<uint8_t> bytes = image.bytes();
        ASSERT_EQ(kv6_load(&m, bytes.data(), bytes.size()), 1);
        m.scale = 0.25f;
        m.colorize = colorize;
    }
};

const std::vector<Rgb> SIDE_1 = {{0, 0, 191}};  // the default side colours x 0.75
const std::vector<Rgb> SIDE_2 = {{0, 191, 0}};

TEST_F(Kv6Draw, CubesAndPointsShowTheModelsColoursInItsScreenBox) {
    make_box(220, 40, 10);
    struct Case {
        int points, buffers, team;
        std::vector<Rgb> colours;
        const char* png;
    } cases[] = {
        {0, gl_has_buffers, 0, {{220, 40, 10}, SIDE_1[0]}, "kv6_cubes_team0.png"},
        {0, gl_has_buffers, 1, {{220, 40, 10}, SIDE_2[0]}, "kv6_cubes_team1.png"},
        {1, 1, 0, {{220, 40, 10}, SIDE_1[0]}, "kv6_points_shader_team0.png"},
        {1, 0, 1, {{220, 40, 10}, SIDE_2[0]}, "kv6_points_fixed_team1.png"},
        {0, gl_has_buffers, 2, {{220, 40, 10}}, "kv6_cubes_team2.png"},
    };
    const int has_buffers = gl_has_buffers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        settings.voxlap_models = c.points;
        gl_has_buffers = c.buffers;
        Screen s = draw(&m, c.team, c.png);
        EXPECT_EQ(m.points, c.points);
        // Point squares are 1.414 voxels wide: they may reach a fifth of a voxel past the box.
        float voxel = (s.x1 - s.x0) / 6;
        Drawn d = check(s, c.colours, c.points ? voxel * 0.25f + 1 : 1);
        EXPECT_GT(d.lit, d.box_area * 0.3) << "too little of the model is drawn";
        EXPECT_EQ(d.outside, 0);
        EXPECT_EQ(d.unexplained, 0);
        // The stripe shows the side colour (or stays black for the neutral variant).
        Rgb stripe = s.at(static_cast<int>((s.x0 + s.x1) / 2), static_cast<int>((s.y0 + s.y1) / 2));
        if (c.team == 2)
            EXPECT_EQ(stripe.r + stripe.g + stripe.b, 0);
        else
            EXPECT_TRUE(explained(stripe, c.team == 0 ? SIDE_1 : SIDE_2))
                << stripe.r << "," << stripe.g << "," << stripe.b;
        kv6_destroy(&m);  // with the mesh path it was built with
        gl_has_buffers = has_buffers;
    }
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A point is sized from the field of view the frame is projected with: points cover about the
// pixels cubes do, with the normal and with the narrower aiming view, on both drawing paths.
TEST_F(Kv6Draw, PointsCoverAboutThePixelsOfCubesAimingOrNot) {
    make_box(220, 40, 10);
    PlayerRecord& me = player_table[local_player_id];
    const PlayerRecord saved = me;
    const uint8_t saved_mode = camera_mode;
    const int has_buffers = gl_has_buffers;
    for (bool aiming : {false, true}) {
        camera_mode = aiming ? CAMERA_FIRST_PERSON : CAMERA_FREE;
        me.held_tool = TOOL_GUN;
        me.input_buttons = aiming ? BUTTON_SECONDARY : 0;
        me.input_keys = 0;
        const float fov = camera_current_fov();
        ASSERT_NEAR(fov, aiming ? 47.1f : 70.0f, 0.1f);
        view_fov = fov;  // as the camera's tick sets it
        int cube_pixels = 0;
        for (int points : {0, 1})
            for (int buffers : {0, 1}) {
                SCOPED_TRACE(testing::Message() << (aiming ? "aiming " : "") << (points ? "points" : "cubes")
                                                << (buffers ? " buffers" : " lists"));
                if (buffers && !has_buffers)
                    continue;
                settings.voxlap_models = points;
                gl_has_buffers = buffers;
                setup_3d();
                matrix_use(projection_matrix);
                matrix_set_identity();
                matrix_apply_perspective(fov, static_cast<float>(W) / H, 0.1f, 100.0f);
                matrix_send_projection();
                matrix_use(model_matrix);
                kv6_render(&m, 0);
                if (!points)
                    kv6_render(&m, 0);
                int lit = check(Screen{test_read_pixels(W, H), 0, 0, W, H}, {{1, 1, 1}}, 0).lit;
                kv6_destroy(&m);
                gl_has_buffers = has_buffers;
                if (!points) {
                    ASSERT_GT(lit, 1000);
                    cube_pixels = lit;
                    continue;
                }
                // Points reach a fifth of a voxel past the faces: a little more than cubes, not much.
                double ratio = static_cast<double>(lit) / cube_pixels;
                EXPECT_GT(ratio, 0.9) << lit << " point pixels, " << cube_pixels << " cube pixels";
                EXPECT_LT(ratio, 1.2) << lit << " point pixels, " << cube_pixels << " cube pixels";
            }
    }
    me = saved;
    camera_mode = saved_mode;
    view_fov = 70.0f;
}

TEST_F(Kv6Draw, TheFirstCubeDrawOnlyBuildsAndTheBlockModelIsTinted) {
    make_box(110, 110, 110, 1);
    setup_3d();
    kv6_render(&m, 0);
    EXPECT_EQ(m.created, 1);
    // Merged into 14 rectangles: each x side whole, the other four in three bands (colour,
    // black stripe, colour).
    EXPECT_EQ(m.cubes[0].vertex_count, 4 * 14);
    Drawn first = check(Screen{test_read_pixels(W, H), 0, 0, W, H}, {{1, 1, 1}}, 0);
    EXPECT_EQ(first.lit, 0);

    for (auto [tint, want] : {std::pair{std::array<float, 3>{1, 1, 1}, Rgb{253, 253, 253}},
                              {std::array<float, 3>{0, 0.5f, 0}, Rgb{0, 126, 0}}}) {
        memcpy(m.tint, tint.data(), sizeof m.tint);
        Screen s = draw(&m, 0, "kv6_block_tint.png");
        Drawn d = check(s, {want, SIDE_1[0]}, 1);
        EXPECT_GT(d.lit, d.box_area * 0.3);
        EXPECT_EQ(d.unexplained, 0);
    }
    // The colours as built stay behind the drawn ones.
    EXPECT_EQ(m.cubes[0].colors[4 * m.cubes[0].vertex_count], 110);
}

TEST_F(Kv6Draw, SavingTheSettingsRebuildsEveryModelInTheNewMode) {
    TempDir dir;
    Kv6Image image{1, 1, 1};
    image.voxels = {{0, 0, 0, 200, 10, 10, ALL_FACES, 0}};
    write_model_files(image.bytes());
    kv6_init();
    setup_3d();
    kv6_model* all[] = {&model_playerdead, &model_intel, &model_cp, &model_block, &model_shotguncasing};
    for (kv6_model* model : all)
        kv6_render(model, 0);
    for (kv6_model* model : all)
        EXPECT_TRUE(model->created && !model->points);

    kv6_rebuild_team_models();
    EXPECT_EQ(model_playerdead.created, 0);
    EXPECT_EQ(model_intel.created, 0);
    EXPECT_EQ(model_cp.created, 0);
    EXPECT_EQ(model_block.created, 1);
    EXPECT_EQ(model_shotguncasing.created, 1);

    settings.voxlap_models = 1;
    config_save();
    for (kv6_model* model : all) {
        EXPECT_EQ(model->created, 0);
        kv6_render(model, 0);
        EXPECT_EQ(model->points, 1);
    }
    kv6_rebuild_all();
}

// Mean brightness (r + g + b) of the lit pixels of m seen from straight above (or below) under
// the world pass's light, which shines along (0, 1, -1): from above and from -z like the sun.
double model_brightness_from(kv6_model* m, bool above) {
    setup_3d();
    matrix_use(view_matrix);
    matrix_set_identity();
    matrix_apply_look_at(0, above ? 5.0f : -5.0f, 0, 0, 0, 0, 0, 0, -1);
    matrix_use(model_matrix);
    matrix_set_identity();
    matrix_translate_by((m->xpiv - m->xsiz / 2.0f) * m->scale, (m->zpiv - m->zsiz / 2.0f) * m->scale,
                        (m->ypiv - m->ysiz / 2.0f) * m->scale);
    matrix_send_modelview();
    static const float light_position[4] = {0.0f, -1.0f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    kv6_render(m, 0);
    if (!m->points)
        kv6_render(m, 0);
    std::vector<unsigned char> px = test_read_pixels(W, H);
    test_save_png(std::string("kv6_block_") + (above ? "top" : "bottom") + (m->points ? "_points" : "_cubes") + ".png",
                  px, W, H);
    double sum = 0;
    int lit = 0;
    for (size_t i = 0; i < px.size(); i += 4)
        if (px[i] + px[i + 1] + px[i + 2] > 0) {
            sum += px[i] + px[i + 1] + px[i + 2];
            lit++;
        }
    EXPECT_GT(lit, 500) << (above ? "top" : "bottom") << " not seen";
    return lit ? sum / lit : 0;
}

// The generated block lit like the terrain: its top, which faces the sun, is brighter than its
// underside, drawn as cubes and as points.
TEST_F(Kv6Draw, TheGeneratedBlockIsLitFromAboveLikeTheTerrain) {
    const std::string path = std::string(MH_RUN_DIR) + "/kv6/block.kv6";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no generated models under " << MH_RUN_DIR;
    size_t size = 0;
    unsigned char* bytes = file_load(path.c_str(), &size);
    ASSERT_EQ(kv6_load(&m, bytes, size), 1);
    free(bytes);
    m.scale = 0.1f;
    for (int points : {0, 1}) {
        SCOPED_TRACE(points ? "points" : "cubes");
        kv6_destroy(&m);
        settings.voxlap_models = points;
        double top = model_brightness_from(&m, true), bottom = model_brightness_from(&m, false);
        EXPECT_GT(top, 1.3 * bottom) << "top " << top << ", underside " << bottom;
    }
}

// The 21 models in the table's order.
kv6_model* const ALL_MODELS[21] = {
    &model_playerdead, &model_playerhead, &model_playertorso, &model_playertorsoc, &model_playerarms,
    &model_playerleg,  &model_playerlegc, &model_intel,       &model_cp,           &model_semi,
    &model_smg,        &model_shotgun,    &model_spade,       &model_block,        &model_grenade,
    &model_semitracer, &model_smgtracer,  &model_shotguntracer, &model_semicasing, &model_smgcasing,
    &model_shotguncasing};

// The generated models loaded into the table from a temporary run directory while it lives.
struct GeneratedModels {
    TempDir dir;
    bool loaded = false;
    GeneratedModels() {
        const std::string assets = std::string(MH_RUN_DIR) + "/kv6";
        if (!std::filesystem::exists(assets + "/playerhead.kv6"))
            return;
        std::filesystem::create_directory_symlink(assets, "kv6");
        kv6_init();
        loaded = true;
    }
};

// The generated models, each drawn in both modes: every lit pixel lies in its screen box and
// shows one of its voxel colours (black ones in side 1's colour) under some light level.
TEST_F(Kv6Draw, EveryGeneratedModelShowsItsColoursInBothModes) {
    GeneratedModels generated;
    if (!generated.loaded)
        GTEST_SKIP() << "no generated models under " << MH_RUN_DIR;
    int index = 0;
    for (kv6_model* model : ALL_MODELS) {
        SCOPED_TRACE(testing::Message() << "model " << index);
        std::vector<Rgb> colours;
        for (int i = 0; i < model->voxel_count; i++) {
            uint32_t c = kv6_side_color(model->voxels[i].color, 0);
            Rgb rgb = {static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)};
            bool known = false;
            for (const Rgb& k : colours)
                known = known || (k.r == rgb.r && k.g == rgb.g && k.b == rgb.b);
            if (!known)
                colours.push_back(rgb);
        }
        for (float& t : model->tint)
            t = 0.4335f;  // the block model drawn in its built colours
        for (int points : {0, 1}) {
            kv6_destroy(model);
            settings.voxlap_models = points;
            // Centred in front of the camera at a distance that fits its largest side.
            const float extent = std::max({model->xsiz, model->ysiz, model->zsiz}) * model->scale;
            setup_3d();
            matrix_use(model_matrix);
            matrix_set_identity();
            matrix_translate_by(0, 0, -2.0f * extent - 0.5f);
            matrix_rotate_axis(30, 1, 0, 0);
            matrix_rotate_axis(35, 0, 1, 0);
            matrix_translate_by((model->xpiv - model->xsiz / 2.0f) * model->scale,
                                (model->zpiv - model->zsiz / 2.0f) * model->scale,
                                (model->ypiv - model->ysiz / 2.0f) * model->scale);
            matrix_send_modelview();
            kv6_render(model, 0);
            if (!points)
                kv6_render(model, 0);
            const char* png = points ? "kv6_asset_points.png" : "kv6_asset_cubes.png";
            Screen s = read_screen(model, index == 2 ? png : nullptr);
            const float voxel = model->scale / (2.0f * extent + 0.5f) * H / (2 * tanf(35 * M_PI / 180));
            Drawn d = check(s, colours, points ? voxel + 1 : 1);
            EXPECT_GT(d.lit, 0) << (points ? "points" : "cubes");
            EXPECT_EQ(d.outside, 0) << (points ? "points" : "cubes");
            EXPECT_LE(d.unexplained, d.lit / 100) << (points ? "points" : "cubes");
        }
        kv6_destroy(model);
        index++;
    }
}

// The geometry as it was drawn before faces were merged: one quad per exposed voxel face from
// kv6_build_vertices, all of them, under the lighting kv6_render uses.
void draw_reference(kv6_model* m, int variant) {
    const int n = kv6_vertex_count(m, 0);
    std::vector<float> pos(3 * n + 3);
    std::vector<uint8_t> col(4 * n + 4);
    std::vector<int8_t> nor(3 * n + 3);
    kv6_build_vertices(m, m->colorize ? KV6_VARIANTS - 1 : variant, 0, pos.data(), col.data(), nor.data());
    if (m->colorize)
        for (int i = 0; i < n; i++)
            for (int c = 0; c < 3; c++)
                col[4 * i + c] = kv6_tint_channel(col[4 * i + c], m->tint[c]);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    for (GLenum state : {GL_LIGHTING, GL_LIGHT0, GL_COLOR_MATERIAL, GL_RESCALE_NORMAL})
        glEnable(state);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, pos.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, col.data());
    glNormalPointer(GL_BYTE, 0, nor.data());
    glDrawArrays(GL_QUADS, 0, n);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    for (GLenum state : {GL_LIGHTING, GL_LIGHT0, GL_COLOR_MATERIAL, GL_RESCALE_NORMAL})
        glDisable(state);
}

// The frame of one model drawn in a pose, by the reference or by kv6_render.
struct Kv6Pose {
    float yaw, pitch;
    float distance;  // in model extents
    float mirror;    // -1 mirrors x
    float lift;      // shifts the projection as the first-person view does
};

std::vector<unsigned char> draw_posed(kv6_model* model, int variant, const Kv6Pose& pose, GLenum shading,
                                      bool merged) {
    static const float light_position[4] = {0.0f, -1.0f, 1.0f, 0.0f};
    const float extent = std::max({model->xsiz, model->ysiz, model->zsiz}) * model->scale;
    setup_3d();
    glShadeModel(shading);
    matrix_use(projection_matrix);
    matrix_translate_by(0, pose.lift, 0);
    matrix_send_projection();
    matrix_use(model_matrix);
    matrix_set_identity();
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    matrix_translate_by(0, 0, -pose.distance * extent - 0.3f);
    matrix_rotate_axis(pose.pitch, 1, 0, 0);
    matrix_rotate_axis(pose.yaw, 0, 1, 0);
    matrix_scale_axes(pose.mirror, 1, 1);
    matrix_translate_by((model->xpiv - model->xsiz / 2.0f) * model->scale,
                        (model->zpiv - model->zsiz / 2.0f) * model->scale,
                        (model->ypiv - model->ysiz / 2.0f) * model->scale);
    matrix_send_modelview();
    if (!merged) {
        draw_reference(model, variant);
    } else {
        if (!model->created)
            kv6_render(model, variant);
        kv6_render(model, variant);
    }
    glShadeModel(GL_SMOOTH);
    return test_read_pixels(W, H);
}

// Every generated model, every team variant and the block under two tints, from many sides,
// near and far, mirrored and under the first-person view's shifted projection: the merged
// geometry, with the planes turned away from the eye left out, draws the pixels that one quad
// per face drew. Under flat shading (what the world pass leaves on for the models) colours
// match exactly; under smooth shading the renderer interpolates the constant colour of a
// face with rounding that depends on the triangle's shape, so a channel may differ by 1.
// Beyond that, a merged rectangle's long edge passes corners of its neighbours (T-junctions)
// and is rasterised from other end points than the short edges it replaces: a pixel whose
// centre lies on such an edge can flip between the face and what lies behind it. Measured:
// 28 such pixels in 558 flat frames (2.3 million lit pixels), at most 4 in one frame (those
// looked at sat on the corners of silhouette steps); the bounds below leave room for a
// renderer that rounds a little differently.
TEST_F(Kv6Draw, MergedFacesDrawThePixelsOfOneQuadPerFace) {
    GeneratedModels generated;
    if (!generated.loaded)
        GTEST_SKIP() << "no generated models under " << MH_RUN_DIR;
    const Kv6Pose poses[] = {
        {0, 0, 2, 1, 0},      {35, 30, 2, 1, 0},    {100, -25, 2, 1, 0}, {190, 60, 2, 1, 0}, {275, -80, 2, 1, 0},
        {45, 45, 0.9f, 1, 0}, {130, 10, 12, 1, 0}, {60, 20, 2, -1, 0},  {20, -10, 1.2f, 1, -0.25f},
    };
    const float tints[2][3] = {{31 / 255.0f, 0, 0}, {0.4335f, 0.9f, 1.0f}};
    for (GLenum shading : {GL_FLAT, GL_SMOOTH}) {
        SCOPED_TRACE(shading == GL_FLAT ? "flat" : "smooth");
        const int tolerance = shading == GL_FLAT ? 0 : 1;
        long frames = 0, lit = 0, differing = 0;
        int worst = 0;
        for (size_t index = 0; index < std::size(ALL_MODELS); index++) {
            kv6_model* model = ALL_MODELS[index];
            const int variants = model->colorize ? 2 : KV6_VARIANTS;
            for (int variant = 0; variant < variants; variant++) {
                if (model->colorize)
                    memcpy(model->tint, tints[variant], sizeof model->tint);
                for (const Kv6Pose& pose : poses) {
                    SCOPED_TRACE(testing::Message() << "model " << index << " variant " << variant << " yaw "
                                                    << pose.yaw << " pitch " << pose.pitch);
                    const std::vector<unsigned char> before = draw_posed(model, variant, pose, shading, false);
                    const std::vector<unsigned char> after = draw_posed(model, variant, pose, shading, true);
                    int diff = 0;
                    for (size_t i = 0; i < before.size(); i += 4) {
                        lit += before[i] + before[i + 1] + before[i + 2] > 0;
                        int most = 0;
                        for (int c = 0; c < 3; c++)
                            most = std::max(most, std::abs(before[i + c] - after[i + c]));
                        diff += most > tolerance;
                    }
                    if (diff > worst) {
                        test_save_png("kv6_merged_worst_before.png", before, W, H);
                        test_save_png("kv6_merged_worst_after.png", after, W, H);
                    }
                    worst = std::max(worst, diff);
                    differing += diff;
                    frames++;
                    EXPECT_LE(diff, 12);
                }
            }
            if (shading == GL_FLAT)
                printf("model %2zu: %5d vertices as one quad per face, %5d merged\n", index,
                       kv6_vertex_count(model, 0), model->cubes[0].vertex_count);
            kv6_destroy(model);
        }
        printf("%s: %ld frames, %ld lit pixels, %ld differ, at most %d in a frame\n",
               shading == GL_FLAT ? "flat" : "smooth", frames, lit, differing, worst);
        EXPECT_GT(lit, frames * 500) << "the models were not in view";
        EXPECT_LE(differing, lit / 20000);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Kv6Box, ScreenBoxAndRayQueriesUseTheTransformedCorners) {
    kv6_model m = {};
    m.xsiz = 2;
    m.ysiz = 3;
    m.zsiz = 4;
    m.scale = 0.5f;
    m.xpiv = 1;
    m.ypiv = 0;
    m.zpiv = 0;
    for (float* matrix : {projection_matrix, view_matrix, model_matrix}) {
        matrix_use(matrix);
        matrix_set_identity();
    }
    // Identity matrices: x -0.5..0.5, height 0..2.
    float box[6] = {0.25f, 0.25f, 7, 0.3f, 0.3f, 7};
    kv6_screen_box(&m, box);
    EXPECT_FLOAT_EQ(box[0], -0.5f);
    EXPECT_FLOAT_EQ(box[1], 0.0f);
    EXPECT_FLOAT_EQ(box[3], 0.5f);
    EXPECT_FLOAT_EQ(box[4], 2.0f);
    EXPECT_EQ(box[2], 7.0f);
    EXPECT_EQ(box[5], 7.0f);

    // The three matrices multiply: view shifts x by 1, the model doubles its size.
    matrix_use(view_matrix);
    matrix_translate_by(1, 0, 0);
    matrix_use(model_matrix);
    matrix_scale_all(2);
    float box2[6] = {INFINITY, INFINITY, 0, -INFINITY, -INFINITY, 0};
    kv6_screen_box(&m, box2);
    EXPECT_FLOAT_EQ(box2[0], 0.0f);
    EXPECT_FLOAT_EQ(box2[3], 2.0f);
    EXPECT_FLOAT_EQ(box2[4], 4.0f);
    EXPECT_EQ(model_matrix[0], 2.0f);  // restored after the query
    EXPECT_EQ(current_matrix, model_matrix);

    // The ray test: the current (model) matrix doubles the box to x -1..1, y 0..4, z 0..3.
    struct Case {
        Ray ray;
        int hit;
    } cases[] = {
        {{{-5, 1, 1}, {1, 0, 0}}, 1},    {{{-5, 1, 1}, {-1, 0, 0}}, 0}, {{{-5, 4.5f, 1}, {1, 0, 0}}, 0},
        {{{0, 10, 2.9f}, {0, -1, 0}}, 1}, {{{0, 10, 3.1f}, {0, -1, 0}}, 0}, {{{0, 1, 1}, {0, 0, 1}}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kv6_hits_ray(&m, &c.ray), c.hit) << c.ray.origin[0] << "," << c.ray.origin[1] << "," << c.ray.origin[2];
    matrix_set_identity();
}

}  // namespace
