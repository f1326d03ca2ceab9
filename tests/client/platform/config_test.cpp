#include "config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "file.h"
#include "log.h"
#include "test_support.h"
#include "window.h"

namespace {

// ---------------------------------------------------------------- INI reader

struct IniLine {
    std::string section, key, value;
    bool operator==(const IniLine& o) const { return section == o.section && key == o.key && value == o.value; }
};

struct IniRun {
    std::vector<IniLine> lines;
    std::string reject_key;  // the handler refuses lines with this key
    int result = 0;
};

int ini_record(void* user, const char* section, const char* key, const char* value) {
    auto* run = static_cast<IniRun*>(user);
    run->lines.push_back({section, key, value});
    return run->reject_key != key;
}

IniRun parse(const std::string& text, const std::string& reject = "") {
    IniRun run;
    run.reject_key = reject;
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    run.result = ini_parse_file(f, ini_record, &run);
    fclose(f);
    return run;
}

TEST(Ini, SectionsKeysCommentsAndBom) {
    IniRun run = parse("\xEF\xBB\xBF[client]\r\n; a comment\n# another\n\n"
                       "name = Hero ; inline comment\nxres: 1024\nurl = a;b\n  \n[other]\nk=v\n");
    EXPECT_EQ(run.result, 0);
    std::vector<IniLine> expected = {{"client", "name", "Hero"},
                                     {"client", "xres", "1024"},
                                     {"client", "url", "a;b"},
                                     {"other", "k", "v"}};
    EXPECT_EQ(run.lines, expected);
}

TEST(Ini, IndentedLineContinuesThePreviousKey) {
    IniRun run = parse("[client]\nname = first\n   second part\n[x]\n  not a continuation = 1\n");
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[1], (IniLine{"client", "name", "second part"}));
    // A section header clears the previous key, so the indented line is an ordinary pair.
    EXPECT_EQ(run.lines[2], (IniLine{"x", "not a continuation", "1"}));
}

TEST(Ini, ErrorsReportTheFirstBadLineAndParsingGoesOn) {
    struct Case {
        const char* text;
        int result;
        size_t lines;
    };
    const Case cases[] = {
        {"[client\nk = v\n", 1, 1},                  // header without "]"
        {"[a ;comment]\nk = v\n", 1, 1},             // comment before the "]"
        {"k = v\nno delimiter here\nx = 1\nbad\n", 2, 2},
        {"a = 1\nreject = 2\nalso bad\n", 2, 2},     // the handler refused line 2
        {"key ;= value\n", 1, 0},                    // the delimiter is inside a comment
    };
    for (const Case& c : cases) {
        IniRun run = parse(c.text, "reject");
        EXPECT_EQ(run.result, c.result) << c.text;
        EXPECT_EQ(run.lines.size(), c.lines) << c.text;
    }
}

TEST(Ini, LinesLongerThanTheBufferAreReadInPieces) {
    std::string value(350, 'v');
    IniRun run = parse("[s]\nk = " + value + "\nnext = 1\n");
    // 299 characters per read: "k = " plus 295 values, then the remaining 55 characters
    // (no delimiter: an error on line 3), then "next".
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0].value, std::string(295, 'v'));
    EXPECT_EQ(run.result, 3);
    EXPECT_EQ(run.lines[1], (IniLine{"s", "next", "1"}));
}

TEST(Ini, MissingFileIsMinusOne) {
    TempDir dir;
    IniRun run;
    EXPECT_EQ(ini_parse("nothing.ini", ini_record, &run), -1);
}

// ---------------------------------------------------------------- config.ini

struct ConfigTest : ::testing::Test {
    TempDir dir;
    Settings saved = settings;
    void SetUp() override {
        memset(&settings, 0, sizeof settings);
        strcpy(settings.name, "DEV_CLIENT");
        settings.xres = 800;
        settings.yres = 600;
        settings.volume = 10;
        settings.show_news = 1;
        settings.mouse_sensitivity = 0.002f;
    }
    void TearDown() override {
        settings = saved;
        config_reload_without_file();
    }
    static void config_reload_without_file() {
        TempDir empty;
        config_reload();
    }
    void load(const std::string& text) {
        test_write_file("config.ini", text);
        config_reload();
    }
};

TEST_F(ConfigTest, ClientKeysSetTheSettings) {
    load("[client]\nname = Alice\nxres = 1280\nyres = 720\nwindowed = 0\nmultisamples = 4\n"
         "greedy_meshing = 1\nvsync = 60\nmouse_sensitivity = 0.5\nshow_news = 0\nshow_fps = 1\n"
         "vol = 7\nvoxlap_models = 1\nnews_url = https://news.example.org/mortarhold/latest-news.html\n");
    EXPECT_STREQ(settings.name, "Alice");
    EXPECT_EQ(settings.xres, 1280);
    EXPECT_EQ(settings.yres, 720);
    EXPECT_EQ(settings.fullscreen, 1);
    EXPECT_EQ(settings.multisamples, 4);
    EXPECT_EQ(settings.greedy_meshing, 1);
    EXPECT_EQ(settings.vsync, 60);
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 0.5f);
    EXPECT_EQ(settings.show_news, 0);
    EXPECT_EQ(settings.show_fps, 1);
    EXPECT_EQ(settings.volume, 7);
    EXPECT_EQ(settings.voxlap_models, 1);
    EXPECT_STREQ(settings.news_url, "https://news.example.org/mortarhold/latest-news.html");
}

TEST_F(ConfigTest, BrowserAddressesAreKeptWholeThroughASave) {
    const std::string master = "http://master.example.org:32886/a/long/path/beyond/31/characters";
    const std::string update = "https://www.example.org/mortarhold/downloads/latest?channel=stable";
    load("[client]\nmaster_url = " + master + "\nupdate_url = " + update + "\nlan_broadcast = 127.255.255.255\n");
    EXPECT_EQ(std::string(settings.master_url), master);
    EXPECT_EQ(std::string(settings.update_url), update);
    EXPECT_STREQ(settings.lan_broadcast, "127.255.255.255");
    config_save();
    std::string saved = test_read_file("config.ini");
    EXPECT_NE(saved.find("= " + master + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("= " + update + "\r\n"), std::string::npos) << saved;
}

// The longest address a line can hold, saved with its key padded, is read back whole (a line
// longer than the reader's buffer came back in pieces, the rest of the address as a line of
// its own, here a key "b" of the client).
TEST_F(ConfigTest, LongestAddressSurvivesSavesWhole) {
    const std::string update = "https://www.example.org/" + std::string(222, 'a') + "?b=stable";
    ASSERT_EQ(update.size(), 255u);
    load("[client]\nupdate_url=" + update + "\n");
    ASSERT_EQ(std::string(settings.update_url), update);
    for (int save = 0; save < 2; save++) {
        config_save();
        memset(settings.update_url, 0, sizeof settings.update_url);
        config_reload();
        EXPECT_EQ(std::string(settings.update_url), update) << save;
        EXPECT_EQ(list_length(&config_entries), 1) << save;
    }
}

TEST_F(ConfigTest, ValuesAreClampedCutAndReadAsNumbersWhereTheyAreNot) {
    struct Case {
        const char* line;
        int volume;
    };
    for (Case c : {Case{"vol = 15", 10}, Case{"vol = -3", 0}, Case{"vol = 7", 7}, Case{"vol = loud", 0}}) {
        load(std::string("[client]\n") + c.line + "\n");
        EXPECT_EQ(settings.volume, c.volume) << c.line;
    }
    load("[client]\nname = ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\nxres = wide\nmouse_sensitivity = fast\n");
    EXPECT_STREQ(settings.name, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(settings.xres, 0);
    EXPECT_EQ(settings.mouse_sensitivity, 0.0f);
    // The kept line holds 31 characters until a save writes the 15-character name over it.
    auto* kept = static_cast<config_entry*>(list_element(&config_entries, 0));
    EXPECT_STREQ(kept->value, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    // Keys of other sections never set the client's settings.
    load("[other]\nxres = 1024\n");
    EXPECT_EQ(settings.xres, 0);
}

TEST_F(ConfigTest, ControlsOverrideBindingsWithBaseDetectionAndLogTheDecimalReading) {
    LogCapture capture;
    log_set_min_level(LOG_TRACE);
    load("[controls]\nreload = 0x46\njump = 040\nmove_forward = 73\nno_such_action = 5\n");
    log_set_min_level(LOG_TRACE);
    EXPECT_EQ(config_key_translate(ACTION_RELOAD, 1), 70);
    EXPECT_EQ(config_key_translate(ACTION_JUMP, 1), 32);  // octal 040
    EXPECT_EQ(config_key_translate(ACTION_MOVE_FORWARD, 1), 73);
    EXPECT_EQ(config_key_translate(70, 0), ACTION_RELOAD);
    EXPECT_NE(capture.text().find("found override for reload, from 82 to 0"), std::string::npos) << capture.text();
    // A controls key that names no binding is kept for the file.
    EXPECT_EQ(list_length(&config_entries), 4);
}

TEST_F(ConfigTest, SaveRewritesTheFileInPlaceByteForByte) {
    const std::string original =
        "\xEF\xBB\xBF# my settings\r\n[client]\r\nname=Bob\r\nwindowed = 1\r\nextra_key = kept\r\n"
        "[mods]\r\nspeed: 3\r\n[controls]\r\nreload = 0x46\r\n";
    load(original);
    settings.fullscreen = 1;
    strcpy(settings.name, "Carol");
    config_save();
    const std::string expected =
        "\r\n[client]\r\n"
        "name                           = Carol\r\n"
        "windowed                       = 0\r\n"
        "extra_key                      = kept\r\n"
        "\r\n[mods]\r\n"
        "speed                          = 3\r\n"
        "\r\n[controls]\r\n"
        "reload                         = 70\r\n";
    EXPECT_EQ(test_read_file("config.ini"), expected);
    // A second load and save changes nothing.
    config_reload();
    EXPECT_EQ(settings.fullscreen, 1);
    config_save();
    EXPECT_EQ(test_read_file("config.ini"), expected);
}

// A file kept by hand: sections of other programs with keys named like ours, a key twice,
// comments and blank lines. A save writes the changed settings into the lines the reader takes
// them from, and only there; a setting with no line in the file is not added; every other
// key line stays as it was, in its place (comments and blank lines are not kept).
TEST_F(ConfigTest, SaveWritesEachKeyIntoItsOwnSectionAndKeepsTheOtherKeyLines) {
    load("; written by hand\n"
         "[server]\n"
         "name = Castle\n"
         "xres = 4\n"
         "\n"
         "[client]\n"
         "# who I am\n"
         "name = Erin\n"
         "xres = 800\n"
         "\n"
         "yres = 600\n"
         "xres = 1024\n"
         "[controls]\n"
         "reload = 82\n"
         "[mods]\n"
         "reload = 9\n");
    EXPECT_STREQ(settings.name, "Erin");
    EXPECT_EQ(settings.xres, 1024);  // the last line of a key wins
    strcpy(settings.name, "Frank");
    settings.xres = 1280;
    settings.vsync = 60;  // no line in the file
    config_key(ACTION_RELOAD)->key = 70;
    config_save();
    const std::string expected =
        "\r\n[server]\r\n"
        "name                           = Castle\r\n"
        "xres                           = 4\r\n"
        "\r\n[client]\r\n"
        "name                           = Frank\r\n"
        "xres                           = 1280\r\n"
        "yres                           = 600\r\n"
        "xres                           = 1280\r\n"
        "\r\n[controls]\r\n"
        "reload                         = 70\r\n"
        "\r\n[mods]\r\n"
        "reload                         = 9\r\n";
    EXPECT_EQ(test_read_file("config.ini"), expected);
    // Read back, the saved values are the ones in force.
    memset(&settings, 0, sizeof settings);
    config_reload();
    EXPECT_STREQ(settings.name, "Frank");
    EXPECT_EQ(settings.xres, 1280);
    EXPECT_EQ(settings.yres, 600);
    EXPECT_EQ(settings.vsync, 0);
    EXPECT_EQ(config_key_translate(ACTION_RELOAD, 1), 70);
    config_save();
    EXPECT_EQ(test_read_file("config.ini"), expected);
}

// An indented line continues the name: saving a new name must not leave the old one to come
// back from the continuation.
TEST_F(ConfigTest, SavedNameWinsOverAContinuationLine) {
    load("[client]\nname = first\n    Second\n");
    EXPECT_STREQ(settings.name, "Second");
    strcpy(settings.name, "Third");
    config_save();
    config_reload();
    EXPECT_STREQ(settings.name, "Third");
}

// A line with an empty key, written padded, would start with spaces and continue the key
// before it (found by the fuzzer: the name came back as "= 67").
TEST_F(ConfigTest, EmptyKeyIsWrittenWithoutPadding) {
    load("[client]\nname = Gina\n[client]\n= 67\n");
    config_save();
    EXPECT_EQ(test_read_file("config.ini"), "\r\n[client]\r\nname                           = Gina\r\n= 67\r\n");
    config_reload();
    EXPECT_STREQ(settings.name, "Gina");
    EXPECT_EQ(list_length(&config_entries), 2);
}

// A value beginning with ";" (after an "=" with no space) is no comment; written back as
// "= ;..." it would be read as one and lost.
TEST_F(ConfigTest, ValueStartingWithASemicolonSurvivesASave) {
    load("[client]\nname=;wink\n");
    EXPECT_STREQ(settings.name, ";wink");
    config_save();
    EXPECT_EQ(test_read_file("config.ini"), "\r\n[client]\r\nname                           =;wink\r\n");
    config_reload();
    EXPECT_STREQ(settings.name, ";wink");
}

TEST_F(ConfigTest, SaveWritesEveryKnownKeyInItsFormat) {
    load("[client]\nname = x\nxres = 1\nyres = 1\nwindowed = 1\nmultisamples = 1\ngreedy_meshing = 0\n"
         "vsync = 0\nmouse_sensitivity = 1\nshow_news = 1\nvol = 1\nshow_fps = 0\nvoxlap_models = 0\n");
    strcpy(settings.name, "Dana");
    settings.xres = 1024;
    settings.yres = 768;
    settings.fullscreen = 0;
    settings.multisamples = 8;
    settings.greedy_meshing = 1;
    settings.vsync = 120;
    settings.mouse_sensitivity = 0.002f;
    settings.show_news = 0;
    settings.volume = 6;
    settings.show_fps = 1;
    settings.voxlap_models = 1;
    config_save();
    EXPECT_EQ(test_read_file("config.ini"),
              "\r\n[client]\r\n"
              "name                           = Dana\r\n"
              "xres                           = 1024\r\n"
              "yres                           = 768\r\n"
              "windowed                       = 1\r\n"
              "multisamples                   = 8\r\n"
              "greedy_meshing                 = 1\r\n"
              "vsync                          = 120\r\n"
              "mouse_sensitivity              = 0.002000\r\n"
              "show_news                      = 0\r\n"
              "vol                            = 6\r\n"
              "show_fps                       = 1\r\n"
              "voxlap_models                  = 1\r\n");
}

TEST_F(ConfigTest, LongKeysAreCutToThirtyOneAndWrittenWithoutPadding) {
    load("[client]\nabcdefghijabcdefghijabcdefghijabcdefghij = 1\n");
    config_save();
    EXPECT_EQ(test_read_file("config.ini"), "\r\n[client]\r\nabcdefghijabcdefghijabcdefghija= 1\r\n");
}

TEST_F(ConfigTest, ContinuationLineReplacesTheName) {
    load("[client]\nname = first\n    Second ; the comment ends it\n");
    EXPECT_STREQ(settings.name, "Second");
}

TEST_F(ConfigTest, NoFileKeepsDefaultsAndASaveWritesAnEmptyFile) {
    config_reload();
    EXPECT_STREQ(settings.name, "DEV_CLIENT");
    EXPECT_EQ(config_key_translate(ACTION_RELOAD, 1), 82);
    config_save();
    EXPECT_TRUE(file_present("config.ini"));
    EXPECT_EQ(test_read_file("config.ini"), "");
}

// ---------------------------------------------------------------- bindings and registry

TEST_F(ConfigTest, KeyTranslationReturnsTheFirstMatchingBinding) {
    config_reload();
    EXPECT_EQ(list_length(&config_keys), 42);
    struct Case {
        int value, direction, result;
    };
    const Case cases[] = {
        {86, 0, ACTION_SNEAK},       // V: the sneak row comes before the paste row
        {89, 0, ACTION_ANSWER_YES},  // Y
        {90, 0, ACTION_ANSWER_YES},  // Z
        {87, 0, ACTION_MOVE_FORWARD},
        {301, 0, ACTION_NETWORK_STATS},
        {999, 0, -1},
        {ACTION_PASTE, 1, 86},
        {ACTION_ANSWER_YES, 1, 89},
        {ACTION_SCREENSHOT, 1, 294},
        {77, 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(config_key_translate(c.value, c.direction), c.result) << c.value << "/" << c.direction;
    ASSERT_NE(config_key(ACTION_VIEW_MAP), nullptr);
    EXPECT_EQ(config_key(ACTION_VIEW_MAP)->toggle, 1);
    EXPECT_STREQ(config_key(ACTION_NETWORK_STATS)->label, "Network stats");
    EXPECT_EQ(config_key(99), nullptr);
}

TEST_F(ConfigTest, RebindingSneakLetsVReachPaste) {
    load("[controls]\nsneak = 67\n");
    EXPECT_EQ(config_key_translate(86, 0), ACTION_PASTE);
    EXPECT_EQ(config_key_translate(67, 0), ACTION_SNEAK);
}

TEST_F(ConfigTest, ClearTogglesResetsOnlyToggleActions) {
    config_reload();
    for (int i = 0; i < WINDOW_KEY_STATE_SIZE; i++)
        window_key_state[i] = 1;
    config_key_clear_toggles();
    EXPECT_EQ(window_key_state[ACTION_VIEW_MAP], 0);
    EXPECT_EQ(window_key_state[ACTION_HIDE_HUD], 0);
    EXPECT_EQ(window_key_state[ACTION_NETWORK_STATS], 0);
    EXPECT_EQ(window_key_state[ACTION_JUMP], 1);
    for (int& k : window_key_state)
        k = 0;
}

TEST_F(ConfigTest, RegistryListsTheTwelveSettingsOfTheWorkingCopy) {
    config_reload();
    ASSERT_EQ(list_length(&config_settings), 12);
    const char* labels[] = {"Name",       "Mouse sensitivity", "Volume",         "Game width",
                            "Game height", "V-Sync",            "Fullscreen",     "Multisamples",
                            "Voxlap models", "Greedy meshing",  "Show fps",       "Show news"};
    for (int i = 0; i < 12; i++)
        EXPECT_STREQ(static_cast<setting_entry*>(list_element(&config_settings, i))->label, labels[i]);
    auto* width = static_cast<setting_entry*>(list_element(&config_settings, 3));
    EXPECT_EQ(width->value, &settings_tmp.xres);
    EXPECT_EQ(width->suggestion_count, 6);
    EXPECT_EQ(width->suggestions[3], 1024);
    auto* fullscreen = static_cast<setting_entry*>(list_element(&config_settings, 6));
    EXPECT_EQ(fullscreen->max, 1);
    // The one-byte multisample field is written without touching its neighbours.
    auto* samples = static_cast<setting_entry*>(list_element(&config_settings, 7));
    settings_tmp.yres = 600;
    settings_tmp.render_switch_c = 77;
    config_setting_set_int(samples, 16);
    EXPECT_EQ(settings_tmp.multisamples, 16);
    EXPECT_EQ(config_setting_get_int(samples), 16);
    EXPECT_EQ(settings_tmp.yres, 600);
    EXPECT_EQ(settings_tmp.render_switch_c, 77);
    // Reloading rebuilds the lists instead of appending to them.
    config_reload();
    EXPECT_EQ(list_length(&config_settings), 12);
    EXPECT_EQ(list_length(&config_keys), 42);
}

}  // namespace
