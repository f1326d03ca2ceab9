// The in-game HUD: its layout arithmetic, and the whole flat HUD drawn from a prepared game
// state into an off-screen frame with a margin around the window, read back and checked.
#include "hud_ingame_draw.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "camera.h"
#include "chat.h"
#include "config.h"
#include "font.h"
#include "gamestate.h"
#include "hud.h"
#include "hud_ingame.h"
#include "hud_map.h"
#include "local.h"
#include "main.h"
#include "map.h"
#include "model.h"
#include "network.h"
#include "player.h"
#include "test_support.h"
#include "texture.h"
#include "tracer.h"
#include "weapon.h"
#include "window.h"

namespace {

// ---------------------------------------------------------------- layout arithmetic

TEST(HudLoading, FractionIsClampedIntoTheBar) {
    struct Case {
        int received;
        uint32_t size;
        float p;
    } cases[] = {
        {122880, 491520, 0.25f}, {0, 491520, 0.0f},   {491520, 491520, 1.0f},
        {600000, 491520, 1.0f},  {5000, 0, 0.0f},     {-10, 100, 0.0f},
        {INT32_MAX, 1, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(hud_loading_fraction(c.received, c.size), c.p) << c.received << "/" << c.size;
}

TEST(HudCountdown, FiveSecondsCountDownToZeroAndBeepAtThreeTwoOneAndZero) {
    // A frame every 1/60 s from the death until well after the respawn, beeping as the
    // renderer does.
    std::vector<int> shown, beeps, kinds;
    int last = 255;
    for (int frame = 0; frame < 60 * 8; frame++) {
        int n = hud_countdown_value(frame / 60.0f, 5);
        if (n < 0)
            continue;
        if (shown.empty() || shown.back() != n)
            shown.push_back(n);
        int beep = hud_countdown_beep(n, last);
        if (beep) {
            beeps.push_back(n);
            kinds.push_back(beep);
        }
        last = n;
    }
    EXPECT_EQ(shown, (std::vector<int>{5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(beeps, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(kinds, (std::vector<int>{2, 2, 1, 2})) << "the second beep sound only at 1";
    EXPECT_EQ(hud_countdown_value(-0.1f, 5), -1);
    EXPECT_EQ(hud_countdown_value(6.0f, 5), -1);
    EXPECT_EQ(hud_countdown_value(0.5f, 0), 0);
    EXPECT_EQ(hud_countdown_beep(3, 3), 0) << "one beep per second";
}

TEST(HudPalette, EveryPaletteColourIsFoundAtTheCellTheImageShowsItIn) {
    std::vector<uint8_t> image(TEXTURE_PALETTE_SIZE * TEXTURE_PALETTE_SIZE * 4);
    texture_palette_image(image.data());
    for (int row = 0; row < 8; row++) {
        for (int column = 0; column < 8; column++) {
            const uint8_t* px = &image[4 * ((8 * row + 3) * TEXTURE_PALETTE_SIZE + 8 * column + 3)];
            uint32_t color = px[0] | px[1] << 8 | px[2] << 16;
            int c = -1, r = -1;
            ASSERT_TRUE(hud_palette_find(color, &c, &r));
            // Equal colours in two cells would select the first; the palette has none.
            EXPECT_EQ(c, column);
            EXPECT_EQ(r, row);
        }
    }
    int c = 9, r = 9;
    EXPECT_FALSE(hud_palette_find(0x123456, &c, &r));
    EXPECT_EQ(c, 9);
}

// The team menu's figures stand at -2 where their feet show above the menu texts; feet lower
// than that raise them just enough.
TEST(HudTeamMenu, FiguresRiseOnlyAsFarAsTheirFeetNeed) {
    const float fov = 70.0f, tan_half = tanf(35.0f / 180.0f * 3.14159265f);
    const float text_top = -1.0f + 2.0f * 61.0f / 600.0f;
    struct Case {
        float bottom, radius;
        bool raised;
    } cases[] = {{1.0f, 0.0f, false}, {0.8f, 0.3f, false}, {0.4f, 0.0f, false}, {0.4f, 0.5f, true},
                 {-0.05f, 0.0f, true}, {-1.6f, 0.4f, true}, {-3.0f, 0.4f, true}};
    for (const Case& c : cases) {
        float y = hud_team_figure_y(fov, c.bottom, c.radius);
        // Where the nearest soles project, -1..1 from the bottom to the top of the window.
        float feet = (y + c.bottom) / ((3.0f - c.radius) * tan_half);
        if (c.raised) {
            EXPECT_GT(y, -2.0f) << c.bottom;
            EXPECT_NEAR(feet, text_top, 0.02f) << "raised no further than needed, bottom " << c.bottom;
        } else {
            EXPECT_EQ(y, -2.0f) << c.bottom;
        }
        EXPECT_GT(feet, text_top) << c.bottom << " " << c.radius;
    }
}

TEST(HudGunSight, AShotEnlargesAndLiftsTheSightForTheShotDelay) {
    float w, a;
    hud_gun_sight(0.0f, 0.5f, &w, &a);
    EXPECT_FLOAT_EQ(w, 1.25f);
    EXPECT_FLOAT_EQ(a, 1.125f);
    hud_gun_sight(0.25f, 0.5f, &w, &a);
    EXPECT_FLOAT_EQ(w, 1.125f);
    hud_gun_sight(0.5f, 0.5f, &w, &a);
    EXPECT_FLOAT_EQ(w, 1.0f);
    EXPECT_FLOAT_EQ(a, 1.0f);
    hud_gun_sight(-1.0f, 0.5f, &w, &a);  // a shot time from before a clock reset
    EXPECT_FLOAT_EQ(w, 1.0f);
}

struct HudGameState : ::testing::Test {
    GameState saved;
    void SetUp() override {
        saved = gamestate;
        memset(&gamestate, 0, sizeof gamestate);
    }
    void TearDown() override { gamestate = saved; }
};

TEST_F(HudGameState, CaptureProgressReadsOnlyTerritoriesOfTheTable) {
    gamestate.gamemode = GAMEMODE_TC;
    gamestate.tc.territory_count = 40;  // more than the 16 the state holds
    gamestate.tc.territory[3].team = TEAM_1;
    gamestate.progressbar = {TEAM_2, 3, 0.5f, 2.0f, 10.0f};
    EXPECT_FLOAT_EQ(hud_capture_progress(11.0f), 0.6f);
    EXPECT_FLOAT_EQ(hud_capture_progress(0.0f), 0.0f) << "a negative progress is drawn as empty";
    EXPECT_FLOAT_EQ(hud_capture_progress(16.0f), -1.0f) << "complete";
    gamestate.progressbar.territory = 16;
    EXPECT_EQ(hud_capture_progress(11.0f), -1.0f);
    EXPECT_EQ(hud_territory_count(), 16);
    gamestate.tc.territory_count = 3;
    gamestate.progressbar.territory = 3;
    EXPECT_EQ(hud_capture_progress(11.0f), -1.0f) << "beyond the announced count";
    gamestate.tc.territory_count = 4;
    gamestate.progressbar.team = TEAM_1;
    EXPECT_EQ(hud_capture_progress(11.0f), -1.0f) << "the holder does not capture its own";
}

// ---------------------------------------------------------------- the drawn HUD

const int MARGIN = 24;  // pixels around the window that the HUD must leave untouched
const unsigned char BACKGROUND = 77;

struct Rgb {
    int r, g, b;
};

// An off-screen frame of (w + 2 MARGIN) x (h + 2 MARGIN) pixels whose middle is the window.
struct Frame {
    int w = 0, h = 0;
    unsigned fbo = 0, color = 0, depth = 0;
    std::vector<unsigned char> pixels;  // top-down RGBA of the whole frame

    int fw() const { return w + 2 * MARGIN; }
    int fh() const { return h + 2 * MARGIN; }
    // Pixel at window coordinates (x, y), y up from the window's bottom.
    Rgb at(int x, int y) const {
        int row = fh() - 1 - (y + MARGIN), col = x + MARGIN;
        const unsigned char* p = &pixels[4 * (static_cast<size_t>(row) * fw() + col)];
        return {p[0], p[1], p[2]};
    }
    static bool background(Rgb p) { return p.r == BACKGROUND && p.g == BACKGROUND && p.b == BACKGROUND; }
};

struct HudDraw : ::testing::Test {
    std::string previous;
    GameState saved_gamestate;
    Settings saved_settings;
    Frame frame;

    void SetUp() override {
        ASSERT_TRUE(test_gl_window(800, 600)) << "no test display";
        saved_gamestate = gamestate;
        saved_settings = settings;
        previous = std::filesystem::current_path();
        std::filesystem::current_path(MH_RUN_DIR);  // the generated images and fonts
        static bool loaded = false;
        if (!loaded) {
            map_init();
            // A green overview, so that the maps show where they are.
            for (int i = 0; i < 512 * 512; i++) {
                uint8_t* p = map_minimap + 4 * i;
                p[0] = 0, p[1] = 200, p[2] = 0, p[3] = 255;
            }
            texture_init();
            loaded = true;
        }
        font_init();
        prepare_state();
    }
    void TearDown() override {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (frame.fbo) {
            glDeleteFramebuffers(1, &frame.fbo);
            glDeleteRenderbuffers(1, &frame.color);
            glDeleteRenderbuffers(1, &frame.depth);
        }
        font_reset();
        memset(window_key_state, 0, sizeof window_key_state);
        network_map_loading = 0;
        gamestate = saved_gamestate;
        settings = saved_settings;
        std::filesystem::current_path(previous);
    }

    // The local player 3 on team 1 in first person with the rifle, two team mates, two
    // enemies, chat and kill-feed lines, capture the flag.
    void prepare_state() {
        memset(window_key_state, 0, sizeof window_key_state);
        player_reset_all();
        memset(&gamestate, 0, sizeof gamestate);
        gamestate.gamemode = GAMEMODE_CTF;
        strcpy(gamestate.team_1.name, "Blue");
        gamestate.team_1.blue = 255;
        strcpy(gamestate.team_2.name, "Green");
        gamestate.team_2.green = 255;
        gamestate.ctf = {};
        gamestate.ctf.capture_limit = 10;
        gamestate.ctf.team_1_score = 2;
        gamestate.ctf.team_2_score = 3;
        const float base1[3] = {100, 250, 40}, base2[3] = {400, 250, 40};
        memcpy(gamestate.ctf.team_1_base, base1, sizeof base1);
        memcpy(gamestate.ctf.team_2_base, base2, sizeof base2);
        const char* names[4] = {"Alice", "Bob", "Carol", "Dave"};
        for (int i = 0; i < 4; i++) {
            PlayerRecord& p = player_table[3 + i];
            strcpy(p.name, names[i]);
            p.connected = 1;
            p.alive = 1;
            p.team = i < 2 ? TEAM_1 : TEAM_2;
            p.score = 10 - i;
            p.pos[0] = 250.0f + 5.0f * i, p.pos[1] = 30.0f, p.pos[2] = 250.0f;
            p.orientation[0] = 1.0f;
        }
        local_player_id = 3;
        PlayerRecord& local = player_table[3];
        local.held_tool = TOOL_GUN;
        local.weapon = WEAPON_RIFLE;
        local.block_color[0] = 31;  // palette cell (0, 1)
        local.block_color[1] = local.block_color[2] = 0;
        camera_mode = CAMERA_FIRST_PERSON;
        camera_pos[0] = 250.0f, camera_pos[1] = 31.0f, camera_pos[2] = 250.0f;
        camera_looked_at_part = -1;
        hud_menu = MENU_NONE;
        hud_exit_prompt = 0;
        hud_flash_duration = 0.0f;
        local_health = 100;
        local_blocks = 50;
        local_grenades = 3;
        local_ammo = 10;
        local_reserve = 50;
        weapon_last_shot = -100.0f;
        local_damage_time = -100.0f;
        local_death_time = -100.0f;
        network_map_loading = 0;
        network_connected = 0;
        settings.show_fps = 0;
        memset(chat_lines, 0, sizeof chat_lines);
        memset(chat_times, 0, sizeof chat_times);
        chat_input_mode = 0;
        float now = window_get_time();
        chat_add(0, 0xFFFFFF, "Alice: hello");
        chat_add(1, 0x00FFFF, "Carol killed Dave");
        chat_times[0][1] = chat_times[1][1] = now;
    }

    void begin(int w, int h) {
        frame.w = w, frame.h = h;
        if (!frame.fbo) {
            glGenFramebuffers(1, &frame.fbo);
            glGenRenderbuffers(1, &frame.color);
            glGenRenderbuffers(1, &frame.depth);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, frame.fbo);
        glBindRenderbuffer(GL_RENDERBUFFER, frame.color);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, frame.fw(), frame.fh());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frame.color);
        glBindRenderbuffer(GL_RENDERBUFFER, frame.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, frame.fw(), frame.fh());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, frame.depth);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, frame.fw(), frame.fh());
        test_setup_2d(w, h);
        // The window's projection widened by the margin on every side.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-MARGIN, w + MARGIN, -MARGIN, h + MARGIN, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glClearColor(BACKGROUND / 255.0f, BACKGROUND / 255.0f, BACKGROUND / 255.0f, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
    }

    std::vector<unsigned char> read() {
        std::vector<unsigned char> raw(4 * static_cast<size_t>(frame.fw()) * frame.fh()), out(raw.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, frame.fw(), frame.fh(), GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        size_t row = 4 * static_cast<size_t>(frame.fw());
        for (int y = 0; y < frame.fh(); y++)
            memcpy(&out[row * (frame.fh() - 1 - y)], &raw[row * y], row);
        return out;
    }

    // Draws the HUD at w x h, keeps the PNG and checks the margin stayed untouched.
    void draw(int w, int h, const std::string& name) {
        begin(w, h);
        hud_ingame_render_2d(w / 800.0f, h / 600.0f);
        glDepthFunc(GL_LEQUAL);
        frame.pixels = read();
        test_save_png("hud_" + name + "_" + std::to_string(w) + "x" + std::to_string(h) + ".png", frame.pixels,
                      frame.fw(), frame.fh());
        int outside = 0, first_x = 0, first_y = 0;
        for (int y = -MARGIN; y < h + MARGIN; y++) {
            for (int x = -MARGIN; x < w + MARGIN; x++) {
                if ((x < 0 || y < 0 || x >= w || y >= h) && !Frame::background(frame.at(x, y))) {
                    if (!outside++)
                        first_x = x, first_y = y;
                }
            }
        }
        EXPECT_EQ(outside, 0) << name << ": pixels drawn outside the window, the first at " << first_x << ","
                              << first_y;
    }

    // Renders the text alone with the client's font, as the HUD places it (top-left (x, top)),
    // and counts the text's pixels that the HUD frame does not show alike; lit receives the
    // text's pixel count, so that a missing text cannot pass.
    int text_mismatch(int font, float x, float top, float size, const char* text, Rgb color, int* lit = nullptr) {
        std::vector<unsigned char> hud = frame.pixels;
        begin(frame.w, frame.h);
        font_select(font);
        glColor3ub(color.r, color.g, color.b);
        font_render(x, top, size, text);
        float length = font_length(size, text);
        font_select(FONT_FIXEDSYS);
        Frame reference = frame;
        reference.pixels = read();
        int differ = 0, own = 0;
        for (int y = static_cast<int>(top - size); y <= static_cast<int>(top); y++) {
            for (int px = static_cast<int>(x); px <= static_cast<int>(x + length); px++) {
                if (px < 0 || y < 0 || px >= frame.w || y >= frame.h)
                    continue;
                Rgb a = frame.at(px, y), b = reference.at(px, y);
                // Only the text's own pixels: whatever the HUD draws behind a text may show
                // between its glyphs.
                if (Frame::background(b))
                    continue;
                own++;
                differ += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 24;
            }
        }
        frame.pixels = hud;
        if (lit)
            *lit = own;
        EXPECT_GT(own, 0) << "the reference text \"" << text << "\" drew nothing";
        return differ;
    }
    void expect_text(int font, float x, float top, float size, const char* text, Rgb color) {
        int lit = 0;
        int differ = text_mismatch(font, x, top, size, text, color, &lit);
        EXPECT_LE(differ, lit / 50) << "\"" << text << "\" at " << x << "," << top << " size " << size;
    }
    void expect_text_right(int font, float right, float top, float size, const char* text, Rgb color) {
        font_select(font);
        float length = font_length(size, text);
        font_select(FONT_FIXEDSYS);
        expect_text(font, right - length, top, size, text, color);
    }
    void expect_text_centred(int font, float centre, float top, float size, const char* text, Rgb color) {
        font_select(font);
        float length = font_length(size, text);
        font_select(FONT_FIXEDSYS);
        expect_text(font, centre - length / 2.0f, top, size, text, color);
    }
    // Counts pixels of the window rectangle [x0, x1) x [y0, y1) matching the predicate.
    template <typename F>
    int count(int x0, int y0, int x1, int y1, F f) const {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += f(frame.at(x, y));
        return n;
    }
};

const int SIZES[2][2] = {{800, 600}, {1600, 1200}};
// Also an odd size and one whose width is not 4/3 of its height.
const int ALL_SIZES[4][2] = {{800, 600}, {1600, 1200}, {1280, 1024}, {1000, 700}};

TEST_F(HudDraw, StandingWithTheGunShowsCrosshairHealthAmmoChatKillFeedAndMinimap) {
    for (auto [w, h] : ALL_SIZES) {
        float u = h / 600.0f;
        draw(w, h, "standing");
        // Crosshair: 16 x 16 pixels at the centre at every size.
        int x0 = w, x1 = -1, y0 = h, y1 = -1;
        for (int y = h / 2 - 40; y < h / 2 + 40; y++)
            for (int x = w / 2 - 40; x < w / 2 + 40; x++)
                if (!Frame::background(frame.at(x, y)))
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        ASSERT_GE(x1, x0) << "no crosshair";
        EXPECT_GE(x0, (w - 16) / 2);
        EXPECT_LT(x1, (w + 16) / 2);
        EXPECT_GE(y0, (h - 16) / 2);
        EXPECT_LT(y1, (h + 16) / 2);
        expect_text_right(FONT_FIXEDSYS, w / 2.0f, 53 * u, 53 * u, "100", {255, 255, 255});
        expect_text_right(FONT_FIXEDSYS, w - 44 * u, 53 * u, 53 * u, "10-50", {255, 255, 0});
        expect_text(FONT_TERMINAL, 11 * u, 0.15f * h, 8 * u, "Alice: hello", {255, 255, 255});
        expect_text(FONT_TERMINAL, 11 * u, h - 22 * u, 8 * u, "Carol killed Dave", {255, 255, 0});
        // Minimap: a black frame one unit wide around the green overview in the upper right.
        hud_minimap m = hud_minimap_place(w, u, camera_pos[0], camera_pos[2]);
        int left = static_cast<int>(m.left), top = static_cast<int>(585 * u);
        int side = static_cast<int>(128 * u);
        int green = count(left + 2, top - side + 2, left + side - 2, top - 2,
                          [](Rgb p) { return p.g == 200 && p.r == 0 && p.b == 0; });
        EXPECT_GT(green, side * side * 8 / 10) << "the overview fills the minimap";
        Rgb frame_pixel = frame.at(static_cast<int>(w - 144 * u), static_cast<int>(470 * u));
        EXPECT_EQ(frame_pixel.r + frame_pixel.g + frame_pixel.b, 0) << "its black frame";
        EXPECT_TRUE(Frame::background(frame.at(static_cast<int>(w - 146 * u), static_cast<int>(470 * u))));
        EXPECT_TRUE(Frame::background(frame.at(static_cast<int>(w - 10 * u), static_cast<int>(590 * u))));
        // Team mate Alice stands at the camera's side (5 blocks east), drawn in team 1's blue.
        hud_point mate = hud_minimap_point(m, player_table[4].pos[0], player_table[4].pos[2]);
        int blue = count(static_cast<int>(mate.x - 6 * u), static_cast<int>(mate.y - 6 * u),
                         static_cast<int>(mate.x + 6 * u), static_cast<int>(mate.y + 6 * u),
                         [](Rgb p) { return p.b > 150 && p.r < 60 && p.g < 60; });
        EXPECT_GT(blue, 0) << "the team mate's marker";
    }
}

TEST_F(HudDraw, HealthBelow31AndAnEmptyMagazineTurnRed) {
    local_health = 30;
    local_ammo = 0;
    for (auto [w, h] : SIZES) {
        float u = h / 600.0f;
        draw(w, h, "hurt");
        expect_text_right(FONT_FIXEDSYS, w / 2.0f, 53 * u, 53 * u, "30", {255, 0, 0});
        expect_text_right(FONT_FIXEDSYS, w - 44 * u, 53 * u, 53 * u, "0-50", {255, 0, 0});
        int white = count(static_cast<int>(w / 2 - 80 * u), 0, w / 2, static_cast<int>(53 * u),
                          [](Rgb p) { return p.r > 200 && p.g > 200 && p.b > 200; });
        EXPECT_EQ(white, 0);
    }
    local_health = 31;
    draw(800, 600, "health31");
    expect_text_right(FONT_FIXEDSYS, 400, 53, 53, "31", {255, 255, 255});
}

TEST_F(HudDraw, ScoreboardListsTwoPlayersATeamWithTeamScores) {
    window_key_state[ACTION_VIEW_SCORE] = 1;
    for (auto [w, h] : ALL_SIZES) {
        float u = h / 600.0f;
        draw(w, h, "scoreboard");
        expect_text_centred(FONT_FIXEDSYS, w / 4.0f, 487 * u, 53 * u, "2-10", {0, 0, 255});
        expect_text_centred(FONT_FIXEDSYS, 3 * w / 4.0f, 487 * u, 53 * u, "3-10", {0, 255, 0});
        expect_text_right(FONT_FIXEDSYS, w / 4.0f, 427 * u, 18 * u, "Alice", {255, 255, 0});
        expect_text(FONT_FIXEDSYS, w / 4.0f + 8.82f * u, 427 * u, 18 * u, "#3", {255, 255, 0});
        expect_text_right(FONT_FIXEDSYS, w / 4.0f, 409 * u, 18 * u, "Bob", {255, 255, 255});
        expect_text(FONT_FIXEDSYS, w / 4.0f + 44.1f * u, 409 * u, 18 * u, "9", {255, 255, 255});
        expect_text_right(FONT_FIXEDSYS, 3 * w / 4.0f, 427 * u, 18 * u, "Carol", {255, 255, 255});
        expect_text_right(FONT_FIXEDSYS, 3 * w / 4.0f, 409 * u, 18 * u, "Dave", {255, 255, 255});
    }
}

TEST_F(HudDraw, BigMapShowsTheOverviewWithItsGridLabelsInsteadOfTheMinimap) {
    window_key_state[ACTION_VIEW_MAP] = 1;
    for (auto [w, h] : SIZES) {
        float u = h / 600.0f;
        draw(w, h, "bigmap");
        hud_bigmap m = hud_bigmap_place(w, u);
        const char* letters[8] = {"A", "B", "C", "D", "E", "F", "G", "H"};
        const char* digits[8] = {"1", "2", "3", "4", "5", "6", "7", "8"};
        for (int k = 0; k < 8; k += 7) {
            hud_point a = hud_bigmap_letter_at(m, k), d = hud_bigmap_digit_at(m, k);
            expect_text_centred(FONT_TERMINAL, a.x, a.y, 8 * u, letters[k], {255, 255, 255});
            expect_text_centred(FONT_TERMINAL, d.x, d.y, 8 * u, digits[k], {255, 255, 255});
        }
        hud_point inside = hud_bigmap_point(m, 20.0f, 20.0f);
        Rgb p = frame.at(static_cast<int>(inside.x), static_cast<int>(inside.y));
        EXPECT_EQ(p.g, 200);
        // The own marker in cyan at the camera.
        hud_point own = hud_bigmap_point(m, camera_pos[0], camera_pos[2]);
        int cyan = count(static_cast<int>(own.x - 6 * u), static_cast<int>(own.y - 6 * u),
                         static_cast<int>(own.x + 6 * u), static_cast<int>(own.y + 6 * u),
                         [](Rgb q) { return q.g > 200 && q.b > 200 && q.r < 60; });
        EXPECT_GT(cyan, 0);
        // The enemy Carol is not shown to team 1.
        hud_point enemy = hud_bigmap_point(m, player_table[5].pos[0], player_table[5].pos[2]);
        int green = count(static_cast<int>(enemy.x - 3 * u), static_cast<int>(enemy.y - 3 * u),
                          static_cast<int>(enemy.x + 3 * u), static_cast<int>(enemy.y + 3 * u),
                          [](Rgb q) { return q.g > 240 && q.r < 40 && q.b < 40; });
        EXPECT_EQ(green, 0);
    }
}

// Bounding box of the tracer's warm pixels (the green overview, the blue and cyan markers
// have little red) within r of the point; false when there are none.
struct Box {
    int x0, y0, x1, y1;
};
static bool tracer_box(const Frame& f, hud_point p, float r, Box* b) {
    *b = {1 << 20, 1 << 20, -1, -1};
    for (int y = static_cast<int>(p.y - r); y <= static_cast<int>(p.y + r); y++) {
        for (int x = static_cast<int>(p.x - r); x <= static_cast<int>(p.x + r); x++) {
            Rgb q = f.at(x, y);
            if (q.r > 100 && !Frame::background(q))
                b->x0 = std::min(b->x0, x), b->y0 = std::min(b->y0, y), b->x1 = std::max(b->x1, x),
                b->y1 = std::max(b->y1, y);
        }
    }
    return b->x1 >= 0;
}

TEST_F(HudDraw, TracersFlyOnBothMapsAlongTheirDirectionAndOnlyInsideTheMinimap) {
    tracer_init();
    // One flying east and one flying south near the camera, one far south (off the minimap).
    tracer_spawn(WEAPON_RIFLE, 230.0f, 30.0f, 280.0f, 8.0f, 0.0f, 0.0f);
    tracer_spawn(WEAPON_SMG, 280.0f, 30.0f, 222.0f, 0.0f, 0.0f, 8.0f);
    tracer_spawn(WEAPON_SHOTGUN, 250.0f, 30.0f, 400.0f, 0.0f, 0.0f, -8.0f);
    const hud_point at[3] = {{232.0f, 280.0f}, {280.0f, 224.0f}, {250.0f, 398.0f}};
    for (int big = 0; big < 2; big++) {
        window_key_state[ACTION_VIEW_MAP] = big;
        for (auto [w, h] : SIZES) {
            float u = h / 600.0f;
            draw(w, h, big ? "bigmap_tracers" : "minimap_tracers");
            hud_bigmap bm = hud_bigmap_place(w, u);
            hud_minimap mm = hud_minimap_place(w, u, camera_pos[0], camera_pos[2]);
            Box b[3];
            bool shown[3];
            for (int i = 0; i < 3; i++) {
                hud_point p = big ? hud_bigmap_point(bm, at[i].x, at[i].y) : hud_minimap_point(mm, at[i].x, at[i].y);
                shown[i] = tracer_box(frame, p, 9.0f * u, &b[i]);
            }
            ASSERT_TRUE(shown[0] && shown[1]) << (big ? "big map " : "minimap ") << w;
            EXPECT_EQ(shown[2], big == 1) << "the far tracer shows on the big map only";
            // 15 units long along the flight, a few wide across it.
            EXPECT_GT(b[0].x1 - b[0].x0, 2 * (b[0].y1 - b[0].y0)) << "the eastward tracer lies across";
            EXPECT_GT(b[1].y1 - b[1].y0, 2 * (b[1].x1 - b[1].x0)) << "the southward tracer stands upright";
            EXPECT_LE(b[0].x1 - b[0].x0, static_cast<int>(15 * u) + 1);
            EXPECT_GE(b[0].x1 - b[0].x0, static_cast<int>(9 * u));
        }
    }
    tracer_init();
    window_key_state[ACTION_VIEW_MAP] = 1;
    draw(800, 600, "bigmap_no_tracers");
    Box none;
    hud_bigmap bm = hud_bigmap_place(800, 1.0f);
    EXPECT_FALSE(tracer_box(frame, hud_bigmap_point(bm, 232.0f, 280.0f), 9.0f, &none)) << "freed slots draw nothing";
}

TEST_F(HudDraw, RespawnCountdownShowsTheSecondsLeftAndBeepsOncePerSecond) {
    camera_mode = CAMERA_FOLLOW;
    camera_follow_id = 5;
    local_respawn_time = 5;
    for (auto [w, h] : SIZES) {
        float u = h / 600.0f;
        local_death_time = window_get_time() - 2.5f;
        respawn_beep_last = 255;
        draw(w, h, "countdown");
        expect_text_centred(FONT_FIXEDSYS, w / 2.0f, 53 * u, 53 * u, "INSERT COIN:3", {255, 0, 0});
        expect_text_centred(FONT_FIXEDSYS, w / 2.0f, static_cast<float>(h), 18 * u, "Click to switch players",
                            {255, 255, 0});
        expect_text_centred(FONT_TERMINAL, w / 2.0f, h / 4.0f, 8 * u, "Carol", {0, 255, 0});
        EXPECT_EQ(respawn_beep_last, 3);
    }
}

TEST_F(HudDraw, LoadingScreenFillsItsBarByTheReceivedShareAndNeverPastIt) {
    network_map_loading = 1;
    network_map_size = 491520;
    network_map_received = 122880;
    for (auto [w, h] : SIZES) {
        float u = h / 600.0f;
        draw(w, h, "loading");
        float left = (w - 440 * u) / 2, y = h / 4.0f - 10 * u;
        Rgb done = frame.at(static_cast<int>(left + 100 * u), static_cast<int>(y));
        Rgb rest = frame.at(static_cast<int>(left + 120 * u), static_cast<int>(y));
        EXPECT_EQ(done.r, 255);
        EXPECT_EQ(done.b, 50);
        EXPECT_EQ(rest.r, 68);
        expect_text_centred(FONT_FIXEDSYS, w / 2.0f, 130 * u, 27 * u, "Loading Map 120KB/480KB", {69, 69, 69});
    }
    network_map_size = 1000;
    network_map_received = 5000;
    draw(800, 600, "loading_oversized");
    auto yellow = [](Rgb p) { return p.r == 255 && p.g == 255 && p.b == 50; };
    EXPECT_EQ(count(180, 131, 620, 150, yellow), 440 * 19) << "a full bar";
    EXPECT_EQ(count(620, 131, 800, 150, yellow), 0) << "and not a pixel past it";
}

TEST_F(HudDraw, HiddenHudLeavesOnlyTheNetworkGraph) {
    window_key_state[ACTION_HIDE_HUD] = 1;
    draw(800, 600, "hidden");
    EXPECT_EQ(count(0, 0, 800, 600, [](Rgb p) { return !Frame::background(p); }), 0);
    window_key_state[ACTION_NETWORK_STATS] = 1;
    for (int i = 0; i < NETWORK_STATS_SIZE; i++)
        network_stats[i] = {.outgoing = 1800, .incoming = 900 * (i % 5), .avg_ping = 50};
    for (auto [w, h] : SIZES) {
        float u = h / 600.0f;
        draw(w, h, "netgraph");
        int lit = count(0, 0, w, h, [](Rgb p) { return !Frame::background(p); });
        int graph = count(static_cast<int>(7 * u), static_cast<int>(190 * u), static_cast<int>(170 * u),
                          static_cast<int>(382 * u), [](Rgb p) { return !Frame::background(p); });
        EXPECT_GT(graph, 0);
        EXPECT_EQ(lit, graph) << "only the graph and its texts";
        // Column 0 shows record 39 (incoming 3600: a green bar 40 high, then blue 20, red 2).
        int x = static_cast<int>(9 * u);
        Rgb g = frame.at(x, static_cast<int>(240 * u)), b = frame.at(x, static_cast<int>(270 * u));
        EXPECT_EQ(g.g, 255);
        EXPECT_EQ(b.b, 255);
        expect_text(FONT_TERMINAL, 8 * u, 212 * u, 8 * u, "in: 900 b/s", {0, 255, 0});
        expect_text(FONT_TERMINAL, 8 * u + 80 * u, 212 * u, 8 * u, "out: 1800 b/s", {0, 0, 255});
    }
    memset(network_stats, 0, sizeof network_stats);
}

// The graph draws each bar only where the next one leaves it visible: the three whole bars
// drawn over it, red, blue, green from y = 220 as the graph is defined, change no pixel.
TEST_F(HudDraw, NetworkGraphBarsLookAsTheWholeBarsDrawnInTurn) {
    window_key_state[ACTION_HIDE_HUD] = 1;
    window_key_state[ACTION_NETWORK_STATS] = 1;
    for (int i = 0; i < NETWORK_STATS_SIZE; i++)
        network_stats[i] = {.outgoing = 700 * (i % 7), .incoming = 1100 * (i % 13), .avg_ping = 37 * (i % 11)};
    for (auto [w, h] : ALL_SIZES) {
        const float u = h / 600.0f, ux = w / 800.0f;
        draw(w, h, "netgraph_bars");
        std::vector<unsigned char> graph = frame.pixels;
        for (int i = 0; i < NETWORK_STATS_SIZE; i++) {
            const network_stat& st = network_stats[NETWORK_STATS_SIZE - 1 - i];
            float g = fminf(st.incoming / 90.0f, 160.0f), b = fminf(g + st.outgoing / 90.0f, 160.0f);
            float r = fminf(b + st.avg_ping / 25.0f, 160.0f);
            const float heights[3] = {r, b, g};
            const uint8_t rgb[3][3] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
            for (int k = 0; k < 3; k++) {
                glColor3ub(rgb[k][0], rgb[k][1], rgb[k][2]);
                texture_draw_bare(8.0f * ux + 4.0f * i * u, (220.0f + heights[k]) * u, 4.0f * u, heights[k] * u);
            }
        }
        glColor3f(1, 1, 1);
        frame.pixels = read();
        int differ = 0;
        for (size_t i = 0; i < graph.size(); i++)
            differ += graph[i] != frame.pixels[i];
        EXPECT_EQ(differ, 0) << w << "x" << h;
    }
    memset(network_stats, 0, sizeof network_stats);
}

TEST_F(HudDraw, BlockHeldShowsTheCountShiftedLeftAndThePaletteWithItsSelectedCell) {
    player_table[3].held_tool = TOOL_BLOCK;
    for (auto [w, h] : SIZES) {
        float u = h / 600.0f;
        draw(w, h, "palette");
        int shift = static_cast<int>(64 * u);
        expect_text_right(FONT_FIXEDSYS, w - 44 * u - shift, 53 * u, 53 * u, "50", {255, 255, 0});
        // The colour (31, 0, 0) is the cell of image column 0, row 1: its 8 x 8 square in
        // black or white around the 6 x 6 cell.
        Rgb edge = frame.at(static_cast<int>(w - 64.5f * u), static_cast<int>(53 * u));
        EXPECT_TRUE((edge.r == 0 && edge.g == 0) || (edge.r == 255 && edge.g == 255)) << edge.r;
        Rgb cell = frame.at(static_cast<int>(w - 61 * u), static_cast<int>(53 * u));
        EXPECT_EQ(cell.r, 31);
        Rgb other = frame.at(static_cast<int>(w - 61 * u), static_cast<int>(61 * u));
        EXPECT_NE(other.r, 31);
    }
}

TEST_F(HudDraw, ControlsHelpBeforeJoining) {
    camera_mode = CAMERA_OVERVIEW;
    player_table[3].team = TEAM_SPECTATOR;
    player_table[3].connected = 0;  // not in the game yet: the scoreboard's middle column is empty
    for (auto [w, h] : SIZES) {
        float u = h / 600.0f;
        draw(w, h, "controls");
        expect_text_centred(FONT_FIXEDSYS, w / 2.0f, 420 * u, 27 * u, "CONTROLS", {255, 255, 0});
        expect_text_right(FONT_FIXEDSYS, w / 2.0f, (393 - 18 * 17) * u, 18 * u, "Quit", {255, 255, 0});
        EXPECT_EQ(hud_ingame.render_first_person, 0);
    }
}

TEST_F(HudDraw, TextFromTheServerDrawsOnlyKnownGlyphsInsideTheWindow) {
    char every_byte[256];
    for (int i = 0; i < 255; i++)
        every_byte[i] = static_cast<char>(i + 1);
    every_byte[255] = 0;
    chat_add(0, 0xFFFFFF, every_byte);
    chat_add(1, 0xFFFFFF, every_byte);
    memcpy(player_table[5].name, every_byte + 100, 19);
    player_table[5].name[19] = 0;
    window_key_state[ACTION_VIEW_SCORE] = 1;
    for (auto [w, h] : SIZES)
        draw(w, h, "every_byte");
}

// The 3D overlays: the intel the local player carries turns in the lower left corner, the
// tool icons in a row while a tool is raised.
TEST_F(HudDraw, CarriedIntelTurnsInTheLowerLeftCornerAndToolIconsShowWhileRaising) {
    static bool models = false;
    if (!models) {
        kv6_init();
        models = true;
    }
    init_gl_state();
    auto draw_3d = [this](const std::string& name) {
        std::vector<unsigned char> pixels;
        for (int pass = 0; pass < 2; pass++) {  // the first cube draw only builds
            begin(800, 600);
            glEnable(GL_DEPTH_TEST);
            hud_ingame_render_3d();
            glDisable(GL_DEPTH_TEST);
            glDepthRange(0.0, 1.0);
        }
        frame.pixels = read();
        test_save_png("hud3d_" + name + "_800x600.png", frame.pixels, frame.fw(), frame.fh());
    };
    auto lit = [](Rgb p) { return !Frame::background(p); };

    gamestate.ctf.intels = 2;  // team 2's intel is carried, by the local player
    gamestate.ctf.team_2_intel_location[0] = local_player_id;
    draw_3d("intel");
    int corner = count(0, 0, 400, 300, lit), elsewhere = count(0, 300, 800, 600, lit) + count(400, 0, 800, 300, lit);
    EXPECT_GT(corner, 50) << "the intel model";
    EXPECT_EQ(elsewhere, 0);
    gamestate.ctf.team_2_intel_location[0] = local_player_id + 1;
    draw_3d("intel_other_carrier");
    EXPECT_EQ(count(0, 0, 800, 600, lit), 0) << "another carrier shows nothing";

    player_table[3].raising = 1;
    player_table[3].held_tool = TOOL_SPADE;
    local_ammo = local_reserve = 0;
    local_grenades = 0;
    draw_3d("tools_spade_block");
    int left = count(0, 0, 400, 600, lit), right = count(400, 0, 800, 600, lit);
    EXPECT_GT(left, 50) << "the spade and the block, left of the middle";
    local_grenades = 3;
    draw_3d("tools_with_grenade");
    EXPECT_GT(count(400, 0, 800, 600, lit), right + 50) << "the grenade joins on the right";
    camera_mode = CAMERA_FOLLOW;
    draw_3d("tools_not_first_person");
    EXPECT_EQ(count(0, 0, 800, 600, lit), 0);

    // The team menu's two figures, one each side of the middle; the weapon menu's three guns.
    hud_menu = MENU_TEAM;
    draw_3d("team_menu");
    EXPECT_GT(count(0, 0, 400, 600, lit), 500);
    EXPECT_GT(count(400, 0, 800, 600, lit), 500);
    hud_menu = MENU_WEAPON;
    draw_3d("weapon_menu");
    for (int third = 0; third < 3; third++)
        EXPECT_GT(count(266 * third, 0, 266 * third + 266, 600, lit), 50) << "gun " << third;
}

// The team menu's two figures stand whole inside the window at every size, feet above the
// menu's texts, one each side of the middle.
TEST_F(HudDraw, TeamMenuFiguresStandWholeAboveTheMenuTexts) {
    static bool models = false;
    if (!models) {
        kv6_init();
        models = true;
    }
    init_gl_state();
    hud_menu = MENU_TEAM;
    player_table[3].raising = 0;  // no tool icons
    auto lit = [](Rgb p) { return !Frame::background(p); };
    for (auto [w, h] : {std::pair{800, 600}, {1000, 700}, {1600, 1200}}) {
        settings.xres = w, settings.yres = h;
        for (int pass = 0; pass < 2; pass++) {  // the first cube draw only builds
            begin(w, h);
            glViewport(MARGIN, MARGIN, w, h);
            glEnable(GL_DEPTH_TEST);
            hud_ingame_render_3d();
            glDisable(GL_DEPTH_TEST);
            glDepthRange(0.0, 1.0);
            glViewport(0, 0, frame.fw(), frame.fh());
        }
        frame.pixels = read();
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        test_save_png("hud3d_team_menu_whole_" + size + ".png", frame.pixels, frame.fw(), frame.fh());
        const float u = h / 600.0f;
        const int text_top = static_cast<int>(ceilf(61.0f * u));
        EXPECT_EQ(count(0, 0, w, text_top, lit), 0) << size << ": the feet reach into the menu texts";
        EXPECT_EQ(count(0, h - 2, w, h, lit), 0) << size << ": the heads touch the top";
        EXPECT_GT(count(0, text_top, w / 2, h, lit), 2000 * u * u) << size;
        EXPECT_GT(count(w / 2, text_top, w, h, lit), 2000 * u * u) << size;
        // The feet are just above the texts: the figures were not lifted needlessly.
        EXPECT_GT(count(0, text_top, w, text_top + static_cast<int>(30 * u), lit), 0) << size;
    }
}

// The layout gives texts fixed places; the fonts must fit them at every size a window gives.
TEST_F(HudDraw, FontsFitThePlacesTheLayoutGivesThem) {
    for (float u : {1.0f, 700.0f / 600.0f, 1024.0f / 600.0f, 2.0f}) {
        font_select(FONT_FIXEDSYS);
        // font_length adds size / 8 after the last glyph's advance; the layout counts advances.
        auto advances = [](float size, const char* text) { return font_length(size, text) - font_length(size, ""); };
        EXPECT_LE(advances(18 * u, "#255"), (44.1f - 8.82f) * u) << "the id ends before the score, u " << u;
        EXPECT_GE(advances(18 * u, "#255"), 0.85f * (44.1f - 8.82f) * u) << "and is not needlessly small";
        font_select(FONT_TERMINAL);
        EXPECT_LE(advances(8 * u, "in: 99999 b/s"), 80 * u) << "u " << u;
        font_select(FONT_FIXEDSYS);
        // Nothing above the top, whichever font and size.
        for (int font : {FONT_FIXEDSYS, FONT_TERMINAL}) {
            for (float size : {8.0f, 18.0f, 27.0f}) {
                begin(800, 600);
                font_select(font);
                font_render(20, 300, size * u, "Mbdl|[(Ij`'^");
                font_select(FONT_FIXEDSYS);
                frame.pixels = read();
                int above = count(0, 301, 800, 600, [](Rgb p) { return !Frame::background(p); });
                int below = count(0, static_cast<int>(300 - size * u), 800, 301,
                                  [](Rgb p) { return !Frame::background(p); });
                EXPECT_EQ(above, 0) << "font " << font << " size " << size * u;
                EXPECT_GT(below, 0);
                int under = count(0, 0, 800, static_cast<int>(floorf(300 - size * u)),
                                  [](Rgb p) { return !Frame::background(p); });
                EXPECT_EQ(under, 0) << "font " << font << " size " << size * u << ": a line keeps to its size";
            }
        }
    }
}

// ---------------------------------------------------------------- the same pixels as before

// The network graph as it was drawn before its border and bars shared one draw: the border
// by the depth trick (the inner square fills the depth buffer, the outer one paints where the
// depth differs), then every bar part as its own rectangle. The texts below the graph are
// drawn as they were and are left out here.
void reference_network_graph(float ux, float u) {
    glColor3f(0.0f, 0.0f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    texture_draw_bare(8.0f * ux, 380.0f * u, 160.0f * u, 160.0f * u);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthFunc(GL_NOTEQUAL);
    texture_draw_bare(7.0f * ux, 381.0f * u, 162.0f * u, 162.0f * u);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_DEPTH_TEST);
    for (int i = 0; i < NETWORK_STATS_SIZE; i++) {
        const network_stat& s = network_stats[NETWORK_STATS_SIZE - 1 - i];
        float g = fminf(s.incoming / 90.0f, 160.0f), b = fminf(g + s.outgoing / 90.0f, 160.0f);
        float r = fminf(b + s.avg_ping / 25.0f, 160.0f);
        const float tops[4] = {(220.0f + r) * u, (220.0f + b) * u, (220.0f + g) * u, 220.0f * u};
        const bool stacked = g <= b && b <= r;
        const uint8_t rgb[3][3] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
        for (int k = 0; k < 3; k++) {
            glColor3ub(rgb[k][0], rgb[k][1], rgb[k][2]);
            hud_fill(8.0f * ux + 4.0f * i * u, tops[k], 4.0f * u, tops[k] - tops[stacked ? k + 1 : 3]);
        }
    }
    glColor3f(1.0f, 1.0f, 1.0f);
}

TEST_F(HudDraw, NetworkGraphShowsThePixelsOfTheDepthTrickBorderAndSeparateBars) {
    window_key_state[ACTION_HIDE_HUD] = 1;
    window_key_state[ACTION_NETWORK_STATS] = 1;
    // The usual sizes, and a window wider than 8:3 where the inner square passes the outer.
    const int sizes[6][2] = {{800, 600}, {1600, 1200}, {1280, 1024}, {1000, 700}, {1920, 1080}, {2000, 600}};
    for (int pattern = 0; pattern < 2; pattern++) {
    for (int i = 0; i < NETWORK_STATS_SIZE; i++) {
        // Negative counts too, which leave the bars unstacked; then steady stretches, some
        // over the top, whose equal bars are drawn as one.
        if (pattern == 0)
            network_stats[i] = {.outgoing = 650 * (i % 9) - (i == 5 ? 9000 : 0), .incoming = 1300 * (i % 11),
                                .avg_ping = 41 * (i % 7)};
        else
            network_stats[i] = {.outgoing = 900 * (i / 17 % 3), .incoming = 4000 * (i / 13 % 5),
                                .avg_ping = i / 40 == 1 ? 0 : 90 + 5000 * (i / 90)};
    }
    for (auto [w, h] : sizes) {
        draw(w, h, "netgraph_same");
        const std::vector<unsigned char> now = frame.pixels;
        begin(w, h);
        reference_network_graph(w / 800.0f, h / 600.0f);
        std::vector<unsigned char> before = read();
        int differ = 0, lit = 0;
        // Rows from the top of the frame, margin included, down to just under the graph's
        // bottom at 219 units, above the texts (top at 212 units).
        const size_t rows = frame.fh() - MARGIN - static_cast<int>(217.0f * h / 600.0f);
        for (size_t i = 0; i < 4 * rows * frame.fw(); i += 4) {
            differ += memcmp(&now[i], &before[i], 3) != 0;
            lit += before[i] != BACKGROUND || before[i + 1] != BACKGROUND || before[i + 2] != BACKGROUND;
        }
        EXPECT_GT(lit, 0);
        EXPECT_EQ(differ, 0) << w << "x" << h << " stats " << pattern;
    }
    }
    memset(network_stats, 0, sizeof network_stats);
}

TEST_F(HudDraw, CaptureBarShowsThePixelsOfItsTwoSeparateFills) {
    gamestate.gamemode = GAMEMODE_TC;
    gamestate.tc.territory_count = 1;
    const float* pos = player_table[local_player_id].pos;
    gamestate.team_1.red = 200, gamestate.team_1.green = 30;
    for (float p : {0.0f, 0.2f, 0.37f, 0.9995f}) {
        gamestate.tc.territory[0] = {pos[0], pos[2], 63.0f - pos[1], TEAM_1};
        gamestate.progressbar = {TEAM_2, 0, p, 0.0f, 0.0f};
        for (auto [w, h] : ALL_SIZES) {
            const float u = h / 600.0f, left = (w - 440.0f * u) / 2.0f, y = h / 4.0f;
            draw(w, h, "capture_same");
            const Frame now = frame;
            begin(w, h);
            glColor3ub(200, 30, 255);  // held by team 1
            hud_fill(left + p * 440.0f * u, y, (1.0f - p) * 440.0f * u, 20.0f * u);
            glColor3ub(0, 255, 0);
            hud_fill(left, y, p * 440.0f * u, 20.0f * u);
            glColor3f(1, 1, 1);
            frame.pixels = read();
            int differ = 0, bar = 0;
            for (int py = static_cast<int>(y - 20.0f * u) - 3; py <= static_cast<int>(y) + 3; py++) {
                for (int px = static_cast<int>(left) - 3; px <= static_cast<int>(left + 440.0f * u) + 3; px++) {
                    Rgb a = now.at(px, py), b = frame.at(px, py);
                    differ += a.r != b.r || a.g != b.g || a.b != b.b;
                    bar += !Frame::background(b);
                }
            }
            EXPECT_GT(bar, 0);
            EXPECT_EQ(differ, 0) << w << "x" << h << " at " << p;
        }
    }
}

// Everything at once over the fixture's game: the scoreboard, the network graph, the block
// with the palette, the damage indicator, tracers, the exit prompt, the centre message and
// the frame rate; in either game mode (capture bar and territories, or bases and intel).
void show_everything(int mode) {
    window_key_state[ACTION_VIEW_SCORE] = 1;
    window_key_state[ACTION_NETWORK_STATS] = 1;
    for (int i = 0; i < NETWORK_STATS_SIZE; i++)
        network_stats[i] = {.outgoing = 1500 + 40 * i, .incoming = 9000 + 100 * i, .avg_ping = 60};
    PlayerRecord& local = player_table[local_player_id];
    local.held_tool = TOOL_BLOCK;
    local_health = 25;
    local_damage_time = 1e9f;
    local_damage_source[0] = camera_pos[0] + 10.0f, local_damage_source[2] = camera_pos[2] + 3.0f;
    hud_exit_prompt = 1;
    hud_flash_message("Centre message", 1e9f);
    settings.show_fps = 1;
    for (int i = 1; i < CHAT_SLOTS; i++)
        chat_times[0][i] = chat_times[1][i] = 1e9f;
    tracer_init();
    tracer_spawn(WEAPON_RIFLE, 230.0f, 30.0f, 260.0f, 8.0f, 0.0f, 3.0f);
    if (mode == GAMEMODE_TC) {
        gamestate.gamemode = GAMEMODE_TC;
        gamestate.tc.territory_count = 16;
        for (int i = 0; i < 16; i++)
            gamestate.tc.territory[i] = {camera_pos[0] + 20.0f * i - 100.0f, camera_pos[2] + 7.0f * i,
                                         63.0f - camera_pos[1], static_cast<uint8_t>(i % 3)};
        gamestate.tc.territory[0] = {camera_pos[0], camera_pos[2], 63.0f - camera_pos[1], TEAM_1};
        gamestate.progressbar = {TEAM_2, 0, 0.3f, 0.0f, 0.0f};
    } else {
        gamestate.ctf.intels = 0;
        const float intel1[3] = {240, 245, 40}, intel2[3] = {300, 100, 40};
        memcpy(gamestate.ctf.team_1_intel_location, intel1, sizeof intel1);
        memcpy(gamestate.ctf.team_2_intel_location, intel2, sizeof intel2);
    }
}

TEST_F(HudDraw, TheCollectedHudShowsThePixelsOfTheHudDrawnCallByCallInAFewDraws) {
    const int modes[2] = {GAMEMODE_CTF, GAMEMODE_TC};
    for (int mode : modes) {
        prepare_state();
        show_everything(mode);
        for (int big = 0; big < 2; big++) {
            window_key_state[ACTION_VIEW_MAP] = big;
            for (auto [w, h] : ALL_SIZES) {
                for (int cache = 1; cache >= 0; cache--) {
                    font_run_cache_enabled = cache;
                    auto render = [&](int queued) {
                        texture_queue_enabled = queued;
                        begin(w, h);
                        font_frame_begin();
                        hud_ingame_render_2d(w / 800.0f, h / 600.0f);
                        texture_queue_enabled = 1;
                        return read();
                    };
                    // Two frames fill the run cache: the texts come from it after that.
                    render(0);
                    render(0);
                    // The palette's selection blinks: a pair drawn across a change is drawn again.
                    std::vector<unsigned char> alone, queued, again;
                    texture_queue_counters stats = {};
                    for (int attempt = 0; attempt < 3; attempt++) {
                        alone = render(0);
                        texture_queue_stats = {};
                        queued = render(1);
                        stats = texture_queue_stats;
                        again = render(0);
                        if (alone == again)
                            break;
                    }
                    ASSERT_EQ(alone, again) << "the HUD changes from frame to frame";
                    size_t differ = 0, first = 0;
                    for (size_t i = 0; i < alone.size(); i++)
                        if (alone[i] != queued[i] && !differ++)
                            first = i / 4;
                    const std::string where = std::string(mode == GAMEMODE_TC ? "tc " : "ctf ") +
                                              (big ? "big map " : "minimap ") + std::to_string(w) + "x" +
                                              std::to_string(h) + (cache ? " runs" : " glyphs");
                    if (differ) {
                        test_save_png("hud_call_by_call_differs.png", alone, frame.fw(), frame.fh());
                        test_save_png("hud_collected_differs.png", queued, frame.fw(), frame.fh());
                    }
                    EXPECT_EQ(differ, 0u) << where << ": the first differs at frame pixel " << first % frame.fw()
                                          << "," << first / frame.fw() << " (from the top)";
                    EXPECT_EQ(stats.flushes, 1) << where;
                    EXPECT_GT(stats.quads, 150) << where;
                    // What the big map hides whole (the crosshair, scoreboard rows) is left out.
                    if (big)
                        EXPECT_GT(stats.covered, 5) << where;
                    else
                        EXPECT_EQ(stats.covered, 0) << where;
                    if (cache) {
                        EXPECT_LE(stats.draws, 12) << where << ": " << stats.quads << " rectangles";
                    }
                    if (w == 800 && big == 0 && cache)
                        test_save_png(std::string("hud_everything_") + (mode == GAMEMODE_TC ? "tc" : "ctf") +
                                          "_800x600.png", queued, frame.fw(), frame.fh());
                }
            }
        }
    }
    font_run_cache_enabled = 1;
    tracer_init();
}

// A stand-in for the world: one quad of the colour over the whole frame, halfway deep.
void draw_world(Rgb c) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_TEXTURE_2D);
    glColor3ub(c.r, c.g, c.b);
    glBegin(GL_QUADS);
    glVertex3f(-1000, -1000, 0), glVertex3f(5000, -1000, 0), glVertex3f(5000, 5000, 0), glVertex3f(-1000, 5000, 0);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glColor3f(1, 1, 1);
}

TEST_F(HudDraw, TheWorldIsLeftOutOnlyUnderPixelsTheBigMapCoversWhole) {
    show_everything(GAMEMODE_CTF);
    window_key_state[ACTION_VIEW_MAP] = 1;
    const Rgb red = {250, 10, 10}, blue = {10, 10, 250};
    for (auto [w, h] : ALL_SIZES) {
        const std::string where = std::to_string(w) + "x" + std::to_string(h);
        begin(w, h);
        int r[4] = {};
        ASSERT_TRUE(hud_ingame_bigmap_pixels(r)) << where;
        const float side = 512.0f * h / 600.0f;
        EXPECT_GE(r[2], side - 2.0f) << where;
        EXPECT_GE(r[3], side - 2.0f) << where;
        EXPECT_TRUE(r[0] >= 0 && r[1] >= 0 && r[0] + r[2] <= w && r[1] + r[3] <= h) << where;

        // Whatever the world leaves there, the HUD's pixels in the rectangle are the same.
        auto hud_over = [&](Rgb world) {
            begin(w, h);
            draw_world(world);
            font_frame_begin();
            hud_ingame_render_2d(w / 800.0f, h / 600.0f);
            return read();
        };
        Frame over_red = frame, over_blue = frame;
        over_red.pixels = hud_over(red);
        over_blue.pixels = hud_over(blue);
        int inside_differ = 0, outside_differ = 0;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                Rgb a = over_red.at(x, y), b = over_blue.at(x, y);
                const bool differ = a.r != b.r || a.g != b.g || a.b != b.b;
                const bool inside = x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
                (inside ? inside_differ : outside_differ) += differ;
            }
        }
        EXPECT_EQ(inside_differ, 0) << where << ": the world shows through the map";
        EXPECT_GT(outside_differ, w * h / 8) << where << ": the world hardly shows around the map";

        // The mask: no world fragment lands in those pixels (of the frame, whose window
        // starts MARGIN pixels in), every one lands around them.
        begin(w, h);
        hud_ingame_mask_world();
        draw_world(red);
        frame.pixels = read();
        int masked = 0, drawn = 0;
        for (int y = -MARGIN; y < h + MARGIN; y++) {
            for (int x = -MARGIN; x < w + MARGIN; x++) {
                const int fx = x + MARGIN, fy = y + MARGIN;
                const bool inside = fx >= r[0] && fx < r[0] + r[2] && fy >= r[1] && fy < r[1] + r[3];
                Rgb p = frame.at(x, y);
                (inside ? masked : drawn) += inside ? Frame::background(p) : p.r == red.r && p.b == red.b;
            }
        }
        EXPECT_EQ(masked, r[2] * r[3]) << where;
        EXPECT_EQ(drawn, frame.fw() * frame.fh() - r[2] * r[3]) << where;
        float clear_depth = 0.0f;
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clear_depth);
        EXPECT_EQ(clear_depth, 1.0f) << where;
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST)) << where;
    }
    // No big map, no mask: the minimap, the hidden HUD, the overview camera, a map download.
    auto unmasked = [&](const char* what) {
        int r[4];
        EXPECT_FALSE(hud_ingame_bigmap_pixels(r)) << what;
        begin(800, 600);
        hud_ingame_mask_world();
        draw_world(red);
        frame.pixels = read();
        EXPECT_EQ(count(0, 0, 800, 600, [&](Rgb p) { return p.r == red.r && p.b == red.b; }), 800 * 600) << what;
    };
    window_key_state[ACTION_VIEW_MAP] = 0;
    unmasked("minimap");
    window_key_state[ACTION_VIEW_MAP] = 1;
    window_key_state[ACTION_HIDE_HUD] = 1;
    unmasked("hidden");
    window_key_state[ACTION_HIDE_HUD] = 0;
    camera_mode = CAMERA_OVERVIEW;
    unmasked("overview");
    camera_mode = CAMERA_FIRST_PERSON;
    network_map_loading = 1;
    unmasked("loading");
    network_map_loading = 0;
    tracer_init();
}

}  // namespace
