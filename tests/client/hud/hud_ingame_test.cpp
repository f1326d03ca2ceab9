// The in-game screen's input: completion, chat typing, menus and what they send, tools, colours,
// mouse look, block lines and the wheel. Sends are checked at a recording ENet peer on 127.0.0.1.
#include "hud_ingame.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "camera.h"
#include "chat.h"
#include "config.h"
#include "gamestate.h"
#include "grenade.h"
#include "hud.h"
#include "hud_ingame_draw.h"
#include "local.h"
#include "main.h"
#include "map.h"
#include "network.h"
#include "player.h"
#include "protocol.h"
#include "sound.h"
#include "test_support.h"
#include "texture.h"
#include "weapon.h"
#include "window.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Accepts the client's connection and keeps every packet it sends.
struct RecordingPeer {
    ENetHost* host = nullptr;
    int port = 0;
    std::mutex lock;
    std::vector<Bytes> packets;
    bool stop = false;
    std::thread thread;

    void start() {
        host = test_enet_server(8);
        ASSERT_NE(host, nullptr);
        port = host->address.port;
        thread = std::thread([this] {
            ENetEvent event;
            for (;;) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    if (stop)
                        return;
                }
                if (enet_host_service(host, &event, 5) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
                    std::lock_guard<std::mutex> guard(lock);
                    packets.emplace_back(event.packet->data, event.packet->data + event.packet->dataLength);
                    enet_packet_destroy(event.packet);
                }
            }
        });
    }
    void finish() {
        {
            std::lock_guard<std::mutex> guard(lock);
            stop = true;
        }
        thread.join();
        enet_host_destroy(host);
    }
    std::vector<Bytes> take() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Bytes> out;
        out.swap(packets);
        return out;
    }
};

RecordingPeer peer;

// Lets the client's packets reach the peer and returns those that arrived.
std::vector<Bytes> sent(size_t expected) {
    std::vector<Bytes> all;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (all.size() < expected && std::chrono::steady_clock::now() < end) {
        network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (Bytes& b : peer.take())
            if (b[0] != PACKET_ORIENTATION_DATA && b[0] != PACKET_POSITION_DATA)  // the periodic sends
                all.push_back(b);
    }
    return all;
}

// Nothing but the periodic sends arrives for a while.
bool nothing_sent() {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end) {
        network_update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (Bytes& b : peer.take())
        if (b[0] != PACKET_ORIENTATION_DATA && b[0] != PACKET_POSITION_DATA)
            return false;
    return true;
}

void release(int key_id) {
    hud_ingame_keyboard(key_id, WINDOW_RELEASE, 0, 0);
}

struct HudIngameTest : ::testing::Test {
    static void SetUpTestSuite() {
        test_gl_window();
        map_init();
        network_init();
        peer.start();
        ASSERT_TRUE(network_connect("127.0.0.1", peer.port));
    }
    static void TearDownTestSuite() {
        network_disconnect();
        peer.finish();
    }
    void SetUp() override {
        {
            TempDir empty;
            main_default_settings();
            config_reload();
        }
        if (!network_connected) {
            ASSERT_TRUE(network_connect("127.0.0.1", peer.port));
        }
        sound_enabled = 0;
        for (PlayerRecord& p : player_table)
            p = PlayerRecord{};
        memset(chat_lines, 0, sizeof chat_lines);
        memset(&gamestate, 0, sizeof gamestate);
        gamestate.team_1 = {"Blue", 0, 0, 255};
        gamestate.team_2 = {"Green", 0, 255, 0};
        local_player_id = 4;
        PlayerRecord& me = player_table[4];
        me.connected = me.alive = 1;
        me.team = TEAM_1;
        me.held_tool = TOOL_GUN;
        me.item_use_time = -10.0f;
        network_joined = 0;
        hud_menu = MENU_NONE;
        hud_current = &hud_ingame;
        hud_ingame_init();
        camera_mode = CAMERA_FIRST_PERSON;
        strcpy(settings.name, "Tester");
        nothing_sent();  // what an earlier test left queued
    }
    PlayerRecord& me() { return player_table[4]; }
};

// ---------------------------------------------------------------- completion and chat

TEST_F(HudIngameTest, CompletionPrefersExactCaseAndKnowsPlayersTeamsAndCommands) {
    player_table[1] = PlayerRecord{};
    strcpy(player_table[1].name, "Alice");
    player_table[1].connected = 1;
    strcpy(player_table[12].name, "alex");
    player_table[12].connected = 1;
    strcpy(player_table[13].name, "ghost");  // not connected: no candidate
    EXPECT_EQ(hud_complete_score("/he", "/help"), 6);
    EXPECT_EQ(hud_complete_score("al", "Alice"), 3);
    EXPECT_EQ(hud_complete_score("al", "alex"), 4);
    EXPECT_EQ(hud_complete_score("a*e", "alex"), 5);
    EXPECT_EQ(hud_complete_score("ax", "alex"), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"/he", "/help"}, {"al", "alex"}, {"AL", "Alice"}, {"#1", "#1"}, {"#12", "#12"},
        {"gr", "Green"},  {"/vo", "/votekick"}, {"/PI", "/ping"},
    };
    for (auto& c : cases) {
        const char* got = hud_complete_word(c.first);
        ASSERT_NE(got, nullptr) << c.first;
        EXPECT_STREQ(got, c.second) << c.first;
    }
    EXPECT_EQ(hud_complete_word("zq"), nullptr);
    EXPECT_EQ(hud_complete_word("gho"), nullptr);
}

TEST_F(HudIngameTest, TypingCompletesDeletesCancelsAndSendsBothChats) {
    // The chat key opens the line on release; its press does nothing.
    hud_ingame_keyboard(ACTION_CHAT_GLOBAL, WINDOW_PRESS, 0, 84);
    EXPECT_EQ(chat_input_mode, 0);
    release(ACTION_CHAT_GLOBAL);
    EXPECT_EQ(chat_input_mode, 1);
    EXPECT_STREQ(chat_input, "");
    for (char c : std::string("say /he"))
        chat_input_append(static_cast<unsigned char>(c));
    release(ACTION_VIEW_SCORE);
    EXPECT_STREQ(chat_input, "say /help");
    hud_ingame_keyboard(ACTION_BACKSPACE, WINDOW_PRESS, 0, 259);
    EXPECT_STREQ(chat_input, "say /help") << "a press is ignored";
    hud_ingame_keyboard(ACTION_BACKSPACE, WINDOW_REPEAT, 0, 259);
    hud_ingame_keyboard(ACTION_BACKSPACE, WINDOW_REPEAT, 0, 259);
    EXPECT_STREQ(chat_input, "say /he");
    release(ACTION_ENTER);
    EXPECT_EQ(chat_input_mode, 0);
    auto packets = sent(1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], (Bytes{PACKET_CHAT_MESSAGE, 4, 0, 's', 'a', 'y', ' ', '/', 'h', 'e', 0}));

    // Team chat starts with Y; Escape only cancels the line, the exit prompt stays shut.
    release(ACTION_ANSWER_YES);
    EXPECT_EQ(chat_input_mode, 2);
    chat_input_append('x');
    release(ACTION_QUIT_GAME);
    EXPECT_EQ(chat_input_mode, 0);
    EXPECT_EQ(hud_exit_prompt, 0);
    EXPECT_TRUE(nothing_sent());
    release(ACTION_ANSWER_YES);
    chat_input_append('g');
    chat_input_append('o');
    release(ACTION_ENTER);
    packets = sent(1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], (Bytes{PACKET_CHAT_MESSAGE, 4, 1, 'g', 'o', 0}));

    // The command key starts the line with "/"; an empty line sends nothing.
    release(ACTION_CHAT_COMMAND);
    EXPECT_STREQ(chat_input, "/");
    hud_ingame_keyboard(ACTION_BACKSPACE, WINDOW_RELEASE, 0, 259);
    release(ACTION_ENTER);
    EXPECT_TRUE(nothing_sent());
}

// ---------------------------------------------------------------- menus

TEST_F(HudIngameTest, JoiningMenusSendExistingPlayerAndLaterChanges) {
    me().block_color[0] = 0x33, me().block_color[1] = 0x22, me().block_color[2] = 0x11;
    hud_menu = MENU_TEAM;
    release(ACTION_CHANGE_TEAM);
    EXPECT_EQ(hud_menu, MENU_TEAM) << "while joining the menu stays until a choice is made";
    release(ACTION_TOOL_2);
    EXPECT_EQ(hud_menu, MENU_WEAPON);
    EXPECT_EQ(hud_join_team, TEAM_2);
    EXPECT_EQ(me().held_tool, TOOL_GUN) << "a number key in a menu is no tool key";
    release(ACTION_TOOL_3);
    EXPECT_EQ(hud_menu, MENU_NONE);
    auto packets = sent(1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], (Bytes{PACKET_EXISTING_PLAYER, 4, 1, 2, 2, 0, 0, 0, 0, 0x11, 0x22, 0x33, 'T', 'e', 's',
                                 't', 'e', 'r', 0}));

    // A spectator joins at once, with weapon 0.
    hud_menu = MENU_TEAM;
    release(ACTION_TOOL_3);
    EXPECT_EQ(hud_menu, MENU_NONE);
    packets = sent(1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(Bytes(packets[0].begin(), packets[0].begin() + 4), (Bytes{PACKET_EXISTING_PLAYER, 4, 255, 0}));

    // Once in the game: the menu keys open and close the menus, choices are changes.
    network_joined = 1;
    release(ACTION_CHANGE_TEAM);
    EXPECT_EQ(hud_menu, MENU_TEAM);
    release(ACTION_CHANGE_TEAM);
    EXPECT_EQ(hud_menu, MENU_NONE);
    release(ACTION_CHANGE_TEAM);
    release(ACTION_TOOL_1);
    release(ACTION_CHANGE_WEAPON);
    release(ACTION_TOOL_3);
    EXPECT_EQ(hud_menu, MENU_NONE);
    packets = sent(2);
    network_joined = 0;
    ASSERT_GE(packets.size(), 2u);
    EXPECT_EQ(packets[0], (Bytes{PACKET_CHANGE_TEAM, 4, 0}));
    EXPECT_EQ(packets[1], (Bytes{PACKET_CHANGE_WEAPON, 4, 2}));
}

// A spectator who joins a team chooses its weapon first; the team change goes out after the
// weapon, so the spawn it brings carries the chosen gun. Closing the weapon menu drops it.
TEST_F(HudIngameTest, ASpectatorJoiningATeamChoosesItsWeaponFirst) {
    network_joined = 1;
    me().team = TEAM_SPECTATOR;
    release(ACTION_CHANGE_TEAM);
    release(ACTION_TOOL_2);
    EXPECT_EQ(hud_menu, MENU_WEAPON);
    EXPECT_TRUE(nothing_sent()) << "the team change waits for the weapon";
    release(ACTION_TOOL_3);
    EXPECT_EQ(hud_menu, MENU_NONE);
    auto packets = sent(2);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0], (Bytes{PACKET_CHANGE_WEAPON, 4, 2}));
    EXPECT_EQ(packets[1], (Bytes{PACKET_CHANGE_TEAM, 4, 1}));

    release(ACTION_CHANGE_TEAM);
    release(ACTION_TOOL_1);
    release(ACTION_CHANGE_WEAPON);
    EXPECT_EQ(hud_menu, MENU_NONE);
    release(ACTION_CHANGE_WEAPON);
    release(ACTION_TOOL_2);
    packets = sent(1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], (Bytes{PACKET_CHANGE_WEAPON, 4, 1}));
    EXPECT_TRUE(nothing_sent()) << "a later weapon change brings no team change";

    // A spectator staying a spectator changes nothing more.
    release(ACTION_CHANGE_TEAM);
    release(ACTION_TOOL_3);
    EXPECT_EQ(hud_menu, MENU_NONE);
    packets = sent(1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0], (Bytes{PACKET_CHANGE_TEAM, 4, 255}));
    network_joined = 0;
}

TEST_F(HudIngameTest, ExitPromptOpensClosesAndLeavesForTheServerList) {
    release(ACTION_QUIT_GAME);
    EXPECT_EQ(hud_exit_prompt, 1);
    release(ACTION_ANSWER_NO);
    EXPECT_EQ(hud_exit_prompt, 0);
    EXPECT_EQ(chat_input_mode, 0);
    release(ACTION_QUIT_GAME);
    release(ACTION_ANSWER_YES);
    EXPECT_EQ(hud_current, &hud_serverlist);
    // The server list types into its address line (mode 1); team chat would be mode 2.
    EXPECT_NE(chat_input_mode, 2) << "Y answered the prompt and opened no team chat";
    EXPECT_STREQ(chat_input, "");
}

// ---------------------------------------------------------------- tools, colours, volume

TEST_F(HudIngameTest, ToolKeysLastToolAndVolume) {
    release(ACTION_TOOL_1);
    EXPECT_EQ(me().held_tool, TOOL_SPADE);
    EXPECT_EQ(local_last_tool, TOOL_GUN);
    EXPECT_EQ(me().raising, 1);
    me().raising = 0;
    release(ACTION_TOOL_1);
    EXPECT_EQ(me().raising, 0) << "the tool already held changes nothing";
    release(ACTION_TOOL_4);
    EXPECT_EQ(me().held_tool, TOOL_GRENADE);
    release(ACTION_LAST_TOOL);
    EXPECT_EQ(me().held_tool, TOOL_SPADE);
    EXPECT_EQ(local_last_tool, TOOL_GRENADE);
    camera_mode = CAMERA_FOLLOW;
    release(ACTION_TOOL_2);
    EXPECT_EQ(me().held_tool, TOOL_SPADE) << "tool keys act in first person only";

    settings.volume = 9;
    release(ACTION_VOLUME_UP);
    release(ACTION_VOLUME_UP);
    EXPECT_EQ(settings.volume, 10);
    EXPECT_STREQ(chat_lines[0][1], "Volume: 10");
    EXPECT_STREQ(chat_lines[0][2], "Volume: 10");
    EXPECT_EQ(chat_colors[0][1], 0xFF);
    settings.volume = 0;
    release(ACTION_VOLUME_DOWN);
    EXPECT_STREQ(chat_lines[0][1], "Volume: 0");
}

// Each arrow key moves the selection one cell its own way across the palette as it is drawn
// (columns left to right, rows top to bottom), wrapping at the edges; the highlight then sits
// on the cell whose pixels show the new colour.
TEST_F(HudIngameTest, ColourKeysMoveTheSelectionAcrossTheDrawnPaletteTheirOwnWay) {
    std::vector<uint8_t> image(TEXTURE_PALETTE_SIZE * TEXTURE_PALETTE_SIZE * 4);
    texture_palette_image(image.data());
    auto set_color = [this](uint32_t c) {
        me().block_color[0] = c & 0xFF, me().block_color[1] = (c >> 8) & 0xFF, me().block_color[2] = c >> 16;
    };
    me().held_tool = TOOL_BLOCK;
    struct Case {
        int column, row, key, to_column, to_row;
    } cases[] = {
        {2, 4, ACTION_COLOR_RIGHT, 3, 4}, {2, 4, ACTION_COLOR_LEFT, 1, 4}, {2, 4, ACTION_COLOR_UP, 2, 3},
        {2, 4, ACTION_COLOR_DOWN, 2, 5}, {0, 0, ACTION_COLOR_LEFT, 7, 0},  {0, 5, ACTION_COLOR_UP, 0, 4},
        {5, 0, ACTION_COLOR_UP, 5, 7},   {7, 7, ACTION_COLOR_RIGHT, 0, 7}, {7, 7, ACTION_COLOR_DOWN, 7, 0},
        {6, 1, ACTION_COLOR_LEFT, 5, 1},
    };
    for (const Case& c : cases) {
        set_color(hud_palette_cell_color(c.column, c.row));
        release(c.key);
        uint32_t now = me().block_color[0] | me().block_color[1] << 8 | me().block_color[2] << 16;
        int column = -1, row = -1;
        ASSERT_TRUE(hud_palette_find(now, &column, &row));
        EXPECT_EQ(column, c.to_column) << "from " << c.column << "," << c.row << " key " << c.key;
        EXPECT_EQ(row, c.to_row) << "from " << c.column << "," << c.row << " key " << c.key;
        // The drawn cell there (image rows from the top) shows the new colour.
        const uint8_t* px = &image[4 * ((8 * c.to_row + 3) * TEXTURE_PALETTE_SIZE + 8 * c.to_column + 3)];
        EXPECT_EQ(now, static_cast<uint32_t>(px[0] | px[1] << 8 | px[2] << 16));
    }
    // A colour off the palette restarts at cell (3, 0): the grey a player starts with.
    set_color(0x00010203);
    release(ACTION_COLOR_RIGHT);
    EXPECT_EQ(me().block_color[0], 111);
    EXPECT_EQ(me().block_color[1], 111);
    EXPECT_EQ(me().block_color[2], 111);
}

TEST_F(HudIngameTest, ColourKeysWalkThePaletteWrappingAndSendTheColour) {
    me().held_tool = TOOL_BLOCK;
    uint32_t start = texture_palette_color(2, 4);
    me().block_color[0] = start & 0xFF, me().block_color[1] = (start >> 8) & 0xFF, me().block_color[2] = start >> 16;
    release(ACTION_COLOR_RIGHT);
    release(ACTION_COLOR_DOWN);
    uint32_t now = me().block_color[0] | me().block_color[1] << 8 | me().block_color[2] << 16;
    EXPECT_EQ(now, texture_palette_color(3, 5));
    auto packets = sent(2);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1], (Bytes{PACKET_SET_COLOR, 4, me().block_color[2], me().block_color[1], me().block_color[0]}));

    // The colour pick darkens a damaged block: half damage keeps 62.5 %.
    EXPECT_EQ(hud_sampled_color(0x00C86440, 0), 0x00C86440u);
    EXPECT_EQ(hud_sampled_color(0x00C86440, 50), static_cast<uint32_t>(40 | 63 << 8 | 125 << 16));
    EXPECT_EQ(hud_sampled_color(0x00FFFFFF, 100), static_cast<uint32_t>(64 | 64 << 8 | 64 << 16));
}

// ---------------------------------------------------------------- mouse

TEST_F(HudIngameTest, MouseLookTurnsAboutOneRadianPerFiveHundredPixelsAtTheDefault) {
    EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 5.0f) << "the default without a config.ini";
    {
        TempDir run;
        test_write_file("config.ini", test_read_file(std::string(MH_SOURCE_DIR) + "/tools/run_config.ini"));
        settings.mouse_sensitivity = 0.0f;
        config_reload();
        EXPECT_FLOAT_EQ(settings.mouse_sensitivity, 5.0f) << "the run directory's config.ini";
    }
    camera_yaw = 3.0f;
    camera_pitch = 1.5f;
    hud_ingame_mouse_location(900.0, 300.0);  // the first event after capture only sets the reference
    EXPECT_FLOAT_EQ(camera_yaw, 3.0f);
    for (int step = 1; step <= 20; step++)
        hud_ingame_mouse_location(900.0 - 25.0 * step, 300.0);
    EXPECT_NEAR(camera_yaw, 4.0f, 0.01f);
    EXPECT_FLOAT_EQ(camera_pitch, 1.5f);
    hud_ingame_mouse_location(400.0, 550.0);
    EXPECT_NEAR(camera_pitch, 2.0f, 0.01f) << "down by 250 pixels";

    // Aiming the gun halves the turn; the exit prompt stops it.
    me().input_buttons = BUTTON_SECONDARY;
    hud_ingame_mouse_location(400.0, 300.0);
    EXPECT_NEAR(camera_pitch, 1.75f, 0.01f);
    release(ACTION_QUIT_GAME);
    hud_ingame_mouse_location(0.0, 0.0);
    EXPECT_NEAR(camera_pitch, 1.75f, 0.01f);
    EXPECT_FLOAT_EQ(hud_mouse_turn(-500.0, 0, 5.0f), -1.0f);
    EXPECT_FLOAT_EQ(hud_mouse_turn(0.7, 0, 5.0f), 0.0f) << "deltas are whole pixels";
}

TEST_F(HudIngameTest, BlockLineNeedsBlocksForEveryCellAndResetsTheItemTime) {
    for (int x = 95; x < 110; x++)
        for (int y = 2; y < 20; y++)
            for (int z = 96; z <= 104; z++)
                map_set(x, y, z, z == 104 ? 0x00808080 : MAP_AIR);
    me().held_tool = TOOL_BLOCK;
    camera_pitch = 1.5707964f;
    camera_yaw = 0.0f;  // looking along +z at the wall
    for (int blocks : {3, 4}) {
        local_blocks = blocks;
        me().item_use_time = -10.0f;
        camera_pos[0] = 100.5f, camera_pos[1] = 10.5f, camera_pos[2] = 100.5f;
        hud_ingame_mouse_click(MOUSE_RIGHT, INPUT_PRESSED, 0);
        EXPECT_EQ(hud_drag_active, 1);
        EXPECT_EQ(hud_drag_start[2], 103);
        camera_pos[0] = 103.5f;
        hud_ingame_mouse_click(MOUSE_RIGHT, INPUT_RELEASED, 0);
        EXPECT_EQ(hud_drag_active, 0);
        EXPECT_GT(me().item_use_time, -10.0f) << blocks;
        if (blocks == 3) {
            EXPECT_EQ(local_blocks, 3) << "four cells need four blocks";
            EXPECT_TRUE(nothing_sent());
        }
    }
    EXPECT_EQ(local_blocks, 0);
    auto packets = sent(1);
    ASSERT_EQ(packets.size(), 1u);
    PacketBlockLine line;
    ASSERT_TRUE(protocol_read_PacketBlockLine(packets[0].data() + 1, packets[0].size() - 1, &line));
    EXPECT_EQ(packets[0][0], PACKET_BLOCK_LINE);
    EXPECT_EQ(line.start[0], 100);
    EXPECT_EQ(line.start[1], 103);
    EXPECT_EQ(line.start[2], 53);
    EXPECT_EQ(line.end[0], 103);
}

TEST_F(HudIngameTest, GrenadePinOnPressThrowOnReleaseSentAndSpawned) {
    grenade_clear();
    me().held_tool = TOOL_GRENADE;
    me().pos[0] = 100.0f, me().pos[1] = 30.0f, me().pos[2] = 200.0f;
    me().orientation[0] = 0.0f, me().orientation[1] = 0.0f, me().orientation[2] = 1.0f;
    local_grenades = 2;
    float before = window_get_time();
    hud_ingame_mouse_click(MOUSE_LEFT, INPUT_PRESSED, 0);
    EXPECT_GE(me().grenade_pin_time, before);
    EXPECT_FALSE(grenades[0].used);
    hud_ingame_mouse_click(MOUSE_LEFT, INPUT_RELEASED, 0);
    EXPECT_EQ(local_grenades, 1);
    ASSERT_TRUE(grenades[0].used) << "spawned locally through the packet path";
    EXPECT_FLOAT_EQ(grenades[0].position[2], 63.0f - 30.0f);
    auto packets = sent(1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0][0], PACKET_GRENADE);
    PacketGrenade g;
    ASSERT_TRUE(protocol_read_PacketGrenade(packets[0].data() + 1, packets[0].size() - 1, &g));
    EXPECT_EQ(g.player_id, 4);
    EXPECT_GT(g.fuse, 2.5f);
    EXPECT_FLOAT_EQ(g.position[2], 33.0f);
    EXPECT_FLOAT_EQ(g.velocity[1], 1.0f) << "the look direction in wire axes";
    // Just thrown, the next release is not ready: nothing more is thrown.
    hud_ingame_mouse_click(MOUSE_LEFT, INPUT_PRESSED, 0);
    hud_ingame_mouse_click(MOUSE_LEFT, INPUT_RELEASED, 0);
    EXPECT_EQ(local_grenades, 1);
    EXPECT_TRUE(nothing_sent());
    grenade_clear();
}

TEST_F(HudIngameTest, SpectatorFollowsTheNextPreviousAndNearestPlayer) {
    me().team = TEAM_SPECTATOR;
    camera_mode = CAMERA_FOLLOW;
    for (int id : {10, 20, 30}) {
        PlayerRecord& p = player_table[id];
        p.connected = p.alive = 1;
        p.team = id == 20 ? TEAM_2 : TEAM_1;
        p.pos[0] = static_cast<float>(id);
    }
    player_table[30].alive = 0;
    camera_follow_id = 10;
    hud_ingame_mouse_click(MOUSE_RIGHT, INPUT_PRESSED, 0);
    EXPECT_EQ(camera_follow_id, 20);
    hud_ingame_mouse_click(MOUSE_RIGHT, INPUT_PRESSED, 0);
    EXPECT_EQ(camera_follow_id, 30);
    hud_ingame_mouse_click(MOUSE_RIGHT, INPUT_PRESSED, 0);
    EXPECT_EQ(camera_follow_id, 4) << "past 255 the search ends at the local spectator itself";
    hud_ingame_mouse_click(MOUSE_RIGHT, INPUT_PRESSED, 0);
    EXPECT_EQ(camera_follow_id, 10);
    hud_ingame_mouse_click(MOUSE_LEFT, INPUT_PRESSED, 0);
    EXPECT_EQ(camera_follow_id, 4);
    hud_ingame_mouse_click(MOUSE_LEFT, INPUT_PRESSED, 0);
    EXPECT_EQ(camera_follow_id, 30);
    camera_pos[0] = 29.0f, camera_pos[1] = 0.0f, camera_pos[2] = 0.0f;
    camera_follow_id = 10;
    hud_ingame_mouse_click(MOUSE_MIDDLE, INPUT_PRESSED, 0);
    EXPECT_EQ(camera_follow_id, 20) << "the nearest living player";
    hud_ingame_mouse_click(MOUSE_LEFT, INPUT_RELEASED, 0);
    EXPECT_EQ(camera_follow_id, 20) << "releases do not switch";
}

// ---------------------------------------------------------------- wheel

TEST_F(HudIngameTest, WheelTable) {
    struct Case {
        int held, up, blocks, ammo, grenades, expected;
    };
    const Case cases[] = {
        {TOOL_SPADE, 1, 1, 1, 1, TOOL_GRENADE},   {TOOL_SPADE, 1, 1, 1, 0, TOOL_GUN},
        {TOOL_SPADE, 0, 1, 1, 1, TOOL_BLOCK},     {TOOL_SPADE, 0, 0, 1, 1, TOOL_GUN},
        {TOOL_SPADE, 0, 0, 0, 1, TOOL_GRENADE},   {TOOL_SPADE, 0, 0, 0, 0, TOOL_SPADE},
        {TOOL_BLOCK, 1, 0, 0, 0, TOOL_SPADE},     {TOOL_BLOCK, 0, 1, 1, 1, TOOL_GUN},
        {TOOL_BLOCK, 0, 1, 0, 1, TOOL_GRENADE},   {TOOL_BLOCK, 0, 1, 0, 0, TOOL_SPADE},
        {TOOL_GUN, 1, 1, 1, 1, TOOL_BLOCK},       {TOOL_GUN, 1, 0, 1, 1, TOOL_SPADE},
        {TOOL_GUN, 0, 1, 1, 1, TOOL_GRENADE},     {TOOL_GUN, 0, 1, 1, 0, TOOL_SPADE},
        {TOOL_GRENADE, 1, 1, 1, 1, TOOL_GUN},     {TOOL_GRENADE, 1, 1, 0, 1, TOOL_BLOCK},
        {TOOL_GRENADE, 0, 1, 1, 1, TOOL_SPADE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hud_wheel_tool(c.held, c.up, c.blocks, c.ammo, c.grenades), c.expected)
            << c.held << " up " << c.up << " " << c.blocks << c.ammo << c.grenades;

    // The wheel itself: down from the spade with nothing left keeps the spade but still raises it.
    me().held_tool = TOOL_SPADE;
    local_blocks = 0, local_ammo = 0, local_reserve = 0, local_grenades = 0;
    me().raising = 0;
    local_last_tool = TOOL_GUN;
    hud_ingame_mouse_scroll(-1.0);
    EXPECT_EQ(me().held_tool, TOOL_SPADE);
    EXPECT_EQ(me().raising, 1);
    EXPECT_EQ(local_last_tool, TOOL_SPADE);
    local_grenades = 2;
    hud_ingame_mouse_scroll(1.0);
    EXPECT_EQ(me().held_tool, TOOL_GRENADE);
    EXPECT_EQ(local_last_tool, TOOL_SPADE) << "while the item rises the last tool stays";
}

}  // namespace
