#include "hud_menus.h"

#include <gtest/gtest.h>

#include <cstring>

#include "chat.h"
#include "config.h"
#include "test_support.h"

namespace {

struct HudMenusTest : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        memset(&settings, 0, sizeof settings);
        config_reload();
        settings_tmp = settings;
    }
    setting_entry* entry(const char* label) {
        for (int i = 0; i < list_length(&config_settings); i++) {
            setting_entry* e = static_cast<setting_entry*>(list_element(&config_settings, i));
            if (!strcmp(e->label, label))
                return e;
        }
        ADD_FAILURE() << "no setting " << label;
        return nullptr;
    }
};

TEST_F(HudMenusTest, ArrowsStepThroughSuggestionsAndStayWithinBounds) {
    setting_entry* width = entry("Game width");
    struct Case {
        int start, direction, expected;
    };
    const Case width_cases[] = {{1000, 1, 1024}, {1920, 1, 1920}, {2000, 1, 2000}, {640, -1, 640},
                                {700, -1, 640},  {1024, -1, 854}, {300, -1, 300}};
    for (const Case& c : width_cases) {
        settings_tmp.xres = c.start;
        hud_settings_step(width, c.direction);
        EXPECT_EQ(settings_tmp.xres, c.expected) << c.start << " " << c.direction;
    }
    setting_entry* volume = entry("Volume");
    settings_tmp.volume = 10;
    hud_settings_step(volume, 1);
    EXPECT_EQ(settings_tmp.volume, 10);
    settings_tmp.volume = 0;
    hud_settings_step(volume, -1);
    EXPECT_EQ(settings_tmp.volume, 0);
    setting_entry* sensitivity = entry("Mouse sensitivity");
    settings_tmp.mouse_sensitivity = 0.002f;
    hud_settings_step(sensitivity, 1);
    EXPECT_NEAR(settings_tmp.mouse_sensitivity, 0.102f, 1e-6);
    settings_tmp.mouse_sensitivity = 0.05f;
    hud_settings_step(sensitivity, -1);
    EXPECT_EQ(settings_tmp.mouse_sensitivity, 0.0f);
    // The one-byte field is written as one byte.
    setting_entry* samples = entry("Multisamples");
    settings_tmp.multisamples = 4;
    int after = settings_tmp.render_switch_c;
    hud_settings_step(samples, 1);
    EXPECT_EQ(settings_tmp.multisamples, 8);
    EXPECT_EQ(settings_tmp.render_switch_c, after);
}

TEST_F(HudMenusTest, TypedValuesAreCheckedClampedAndSaturate) {
    setting_entry* volume = entry("Volume");
    setting_entry* width = entry("Game width");
    setting_entry* sensitivity = entry("Mouse sensitivity");
    setting_entry* name = entry("Name");
    settings_tmp.volume = 3;
    EXPECT_EQ(hud_settings_commit(volume, "15"), 1);
    EXPECT_EQ(settings_tmp.volume, 10);
    for (const char* refused : {"", "-1", "1.5", "7a", " 7"}) {
        settings_tmp.volume = 3;
        EXPECT_EQ(hud_settings_commit(volume, refused), 0) << refused;
        EXPECT_EQ(settings_tmp.volume, 3) << refused;
    }
    EXPECT_EQ(hud_settings_commit(width, "99999999999999999999999999"), 1);
    EXPECT_EQ(settings_tmp.xres, 2147483647) << "saturates instead of overflowing";
    EXPECT_EQ(hud_settings_commit(width, "1280"), 1);
    EXPECT_EQ(settings_tmp.xres, 1280);
    struct Decimal {
        const char* text;
        int ok;
        float value;
    };
    const Decimal decimals[] = {{"0.5", 1, 0.5f}, {".25", 1, 0.25f}, {"3.", 1, 3.0f}, {"1.2.3", 0, 0.0f},
                                {".", 0, 0.0f},   {"-1", 0, 0.0f},   {"1e3", 0, 0.0f}};
    for (const Decimal& d : decimals) {
        settings_tmp.mouse_sensitivity = 0.0f;
        EXPECT_EQ(hud_settings_commit(sensitivity, d.text), d.ok) << d.text;
        EXPECT_FLOAT_EQ(settings_tmp.mouse_sensitivity, d.value) << d.text;
    }
    EXPECT_EQ(hud_settings_commit(sensitivity, std::string(400, '9').c_str()), 1);
    EXPECT_FLOAT_EQ(settings_tmp.mouse_sensitivity, 2147483647.0f);
    EXPECT_EQ(hud_settings_commit(name, "A name far longer than fifteen"), 1);
    EXPECT_STREQ(settings_tmp.name, "A name far long");
    char text[32];
    hud_settings_value_text(sensitivity, text, sizeof text);
    EXPECT_STREQ(text, "2147483648.00");
}

TEST(HudServerlist, PingColoursAtTheirBounds) {
    struct Case {
        int ping;
        float r, g, b;
    };
    const Case cases[] = {{0, 0, 1, 0},   {109, 0, 1, 0}, {110, 1, 1, 0},
                          {199, 1, 1, 0}, {200, 1, 0, 0}, {-1, 1, 1, 1}};
    for (const Case& c : cases) {
        float rgb[3];
        hud_serverlist_ping_color(c.ping, rgb);
        EXPECT_EQ(rgb[0], c.r) << c.ping;
        EXPECT_EQ(rgb[1], c.g) << c.ping;
        EXPECT_EQ(rgb[2], c.b) << c.ping;
    }
}

TEST(HudServerlist, ScrollClampThumbAndDragNeverDivideByZero) {
    EXPECT_EQ(hud_serverlist_clamp_scroll(0.0f, 3), 320.0f) << "a short list sits at the bottom";
    EXPECT_EQ(hud_serverlist_clamp_scroll(-1000.0f, 30), -220.0f);
    EXPECT_EQ(hud_serverlist_clamp_scroll(50.0f, 30), 0.0f);
    for (int count : {0, 3, 18, 19}) {
        EXPECT_EQ(hud_serverlist_scrollable(count), 0) << count;
        EXPECT_EQ(hud_serverlist_thumb_y(hud_serverlist_clamp_scroll(0.0f, count), count), 70.0f) << count;
        EXPECT_EQ(hud_serverlist_drag_scroll(300.0f, count), 0.0f) << count;
    }
    EXPECT_EQ(hud_serverlist_scrollable(20), 1);
    EXPECT_EQ(hud_serverlist_thumb_y(0.0f, 30), 450.0f);
    EXPECT_EQ(hud_serverlist_thumb_y(-220.0f, 30), 70.0f);
    EXPECT_EQ(hud_serverlist_drag_scroll(160.0f, 30), 0.0f) << "the top of the drag range shows the start";
    EXPECT_EQ(hud_serverlist_drag_scroll(540.0f, 30), -220.0f);
    EXPECT_EQ(hud_serverlist_drag_scroll(5000.0f, 30), -220.0f);
}

}  // namespace
