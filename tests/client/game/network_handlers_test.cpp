// The packet handlers against payloads built with the protocol writers, hostile values included.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "camera.h"
#include "chat.h"
#include "game_rules.h"
#include "gamestate.h"
#include "grenade.h"
#include "hud.h"
#include "hud_ingame.h"
#include "local.h"
#include "map.h"
#include "map_damage.h"
#include "map_falling.h"
#include "map_physics.h"
#include "network.h"
#include "network_handlers.h"
#include "particle.h"
#include "player.h"
#include "protocol.h"
#include "sound.h"
#include "test_support.h"
#include "tracer.h"
#include "weapon.h"
#include "window.h"

namespace {

const float NaN = std::nanf("");
const int RED = 0xFF;

// Hands a record to the client's handler of its identifier, as network_update would.
template <typename T>
void feed(int id, int (*writer)(ProtocolWriter*, const T*), const T& record) {
    std::vector<uint8_t> bytes = protocol_packet(id, writer, record);
    ASSERT_FALSE(bytes.empty());
    ASSERT_NE(network_handlers[id], nullptr) << id;
    network_handlers[id](bytes.data() + 1, static_cast<int>(bytes.size()) - 1);
}

std::string line(int channel, int slot = 1) {
    return chat_lines[channel][slot];
}

struct HandlersTest : ::testing::Test {
    void SetUp() override {
        static bool ready = false;
        if (!ready) {
            map_init();
            ready = true;
        }
        network_handlers_install();
        sound_enabled = 0;
        player_reset_all();
        for (PlayerRecord& p : player_table)
            p = PlayerRecord{};
        memset(chat_lines, 0, sizeof chat_lines);
        memset(chat_colors, 0, sizeof chat_colors);
        memset(&gamestate, 0, sizeof gamestate);
        gamestate.team_1 = {"Blue", 10, 20, 200};
        gamestate.team_2 = {"Green", 30, 220, 40};
        gamestate.gamemode = GAMEMODE_CTF;
        local_player_id = 0;
        network_joined = 0;
        hud_flash_duration = 0.0f;
        camera_mode = CAMERA_OVERVIEW;
    }
    // A connected, living player on a team holding a weapon.
    PlayerRecord& add(int id, const char* name, int team, int weapon = WEAPON_RIFLE) {
        PlayerRecord& p = player_table[id];
        strcpy(p.name, name);
        p.team = static_cast<uint8_t>(team);
        p.weapon = static_cast<uint8_t>(weapon);
        p.connected = 1;
        p.alive = 1;
        return p;
    }
    static int blue_color() { return 10 | 20 << 8 | 200 << 16; }
};

// ---------------------------------------------------------------- blocks

TEST_F(HandlersTest, BlockActionsKeepTheBottomLayersAndBuildInThePlayersColour) {
    PlayerRecord& builder = add(4, "Builder", TEAM_1);
    builder.block_color[0] = 0x33, builder.block_color[1] = 0x22, builder.block_color[2] = 0x11;
    const uint32_t ground = 0x00445566;
    // A 3 x 3 pillar: its middle column stays held by the others when a dig cuts it.
    test_map_clear(MAP_AIR);
    test_map_box(99, 0, 199, 101, 5, 201, ground);

    // Wire (X, Y, Z) is client (X, 63 - Z, Y).
    feed(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, PacketBlockAction{4, 0, 100, 200, 57});
    EXPECT_EQ(map_get(100, 6, 200), 0x00112233u) << "built in the builder's colour";

    feed(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, PacketBlockAction{4, 1, 100, 200, 63});
    EXPECT_EQ(map_get(100, 0, 200), ground) << "layer 0 is indestructible";
    feed(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, PacketBlockAction{4, 2, 100, 200, 62});
    EXPECT_EQ(map_get(100, 1, 200), ground) << "a dig never reaches layer 1";
    EXPECT_EQ(map_get(100, 0, 200), ground);
    EXPECT_EQ(map_get(100, 2, 200), MAP_AIR) << "only the layer above the dug cell goes";
    EXPECT_EQ(map_get(100, 3, 200), ground);

    feed(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, PacketBlockAction{4, 1, 100, 200, 58});
    EXPECT_EQ(map_get(100, 5, 200), MAP_AIR);

    // A grenade cube around (100, 3, 200) clears layers 2..4 of the 3 x 3 columns, nothing below.
    for (int x = 99; x <= 101; x++)
        for (int z = 199; z <= 201; z++)
            for (int y = 0; y < 5; y++)
                map_set(x, y, z, ground);
    feed(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, PacketBlockAction{4, 3, 100, 200, 60});
    for (int x = 99; x <= 101; x++)
        for (int z = 199; z <= 201; z++) {
            EXPECT_EQ(map_get(x, 1, z), ground);
            for (int y = 2; y < 5; y++)
                EXPECT_EQ(map_get(x, y, z), MAP_AIR) << x << "," << y << "," << z;
        }

    // Cells far outside the map, and unknown actions, change nothing and read nothing outside it.
    map_set(100, 4, 200, ground);
    const int32_t hostile[] = {INT_MIN, INT_MAX, -2, 513};
    for (int32_t v : hostile) {
        feed(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, PacketBlockAction{4, 0, v, v, v});
        feed(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, PacketBlockAction{4, 3, 100, 200, v});
    }
    feed(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, PacketBlockAction{4, 9, 100, 200, 59});
    EXPECT_EQ(map_get(100, 4, 200), ground);
}

TEST_F(HandlersTest, DestroysLetHangingBlocksFallAndGrenadesArriveSane) {
    add(4, "Digger", TEAM_1);
    test_map_clear(0x00204020u);
    particle_init();
    map_falling_init();
    for (MapFallingSlot& slot : falling_blocks)
        slot.active = 0;
    test_map_box(50, 1, 50, 50, 9, 50, 0x00808080u);
    test_map_box(50, 10, 50, 52, 10, 50, 0x000000FFu);
    // Destroying the bar's support (client (50, 9, 50), wire Z 54): the bar leaves the map.
    feed(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, PacketBlockAction{4, 1, 50, 50, 54});
    for (int x = 50; x <= 52; x++)
        EXPECT_EQ(map_get(x, 10, 50), MAP_AIR) << x;
    EXPECT_EQ(map_falling_count(), 1);
    EXPECT_EQ(particle_count(), 8) << "the destroyed block's burst";
    EXPECT_EQ(particles[0].color, 0x00808080u);
    // A hostile destroy at layer 1 takes that block only; the floor below holds.
    test_map_box(60, 1, 60, 60, 1, 60, 0x00808080u);
    feed(PACKET_BLOCK_ACTION, protocol_write_PacketBlockAction, PacketBlockAction{4, 1, 60, 60, 62});
    EXPECT_EQ(map_get(60, 1, 60), MAP_AIR);
    for (int i = 0; i < map_size_x * map_size_z; i++)
        ASSERT_NE(map_colors[i], MAP_AIR) << i;
    map_falling_hook = nullptr;
    // Grenades: a NaN fuse is dropped, a sane one spawns for its thrower.
    grenade_clear();
    feed(PACKET_GRENADE, protocol_write_PacketGrenade, PacketGrenade{4, NaN, {10, 20, 30}, {0, 0, 0}});
    EXPECT_FALSE(grenades[0].used);
    feed(PACKET_GRENADE, protocol_write_PacketGrenade, PacketGrenade{4, 2.0f, {10, 20, 30}, {0, 0, 0}});
    ASSERT_TRUE(grenades[0].used);
    EXPECT_EQ(grenades[0].owner, 4);
    EXPECT_FLOAT_EQ(grenades[0].position[2], 30.0f);  // kept in the wire's frame
    grenade_clear();
}

// A new map leaves nothing of the last round: a block hit once needs all its hits again, a
// grenade in flight never goes off on the new map, no debris falls and no tracer flies on.
TEST_F(HandlersTest, ANewMapStartsWithoutTheLastRoundsDamageGrenadesDebrisAndTracers) {
    test_map_clear(MAP_AIR);
    test_map_box(100, 0, 100, 100, 10, 100, 0x00808080u);
    const float now = window_get_time();
    const int rifle = game_rules_guns[WEAPON_RIFLE].block_damage;
    ASSERT_EQ(map_damage_at(100, 10, 100, rifle, now), rifle);
    grenade_clear();
    map_falling_clear();
    tracer_init();
    const float pos[3] = {50.5f, 50.5f, 20.0f}, still[3] = {0.0f, 0.0f, 0.0f};
    ASSERT_GE(grenade_spawn(3, 2.0f, pos, still), 0);
    const uint32_t block = static_cast<uint32_t>(map_index(100, 10, 100)), color = 0x00808080u;
    const MapFallingGroup group = {&block, &color, 1, {100.5f, 10.5f, 100.5f}};
    map_falling_start(&group);
    ASSERT_EQ(map_falling_count(), 1);
    tracer_spawn(WEAPON_RIFLE, 100.0f, 30.0f, 100.0f, 8.0f, 0.0f, 0.0f);
    ASSERT_EQ(tracer_count(), 1);

    feed(PACKET_MAP_START, protocol_write_PacketMapStart, PacketMapStart{1000, 0, 0, ""});

    EXPECT_EQ(map_damage_get_at(100, 10, 100, now), 0);
    EXPECT_LT(map_damage_at(100, 10, 100, rifle, now), 100) << "one hit no longer breaks it";
    EXPECT_EQ(map_damage_at(100, 10, 100, rifle, now), 100) << "the second does";
    int blasts = grenade_blasts;
    for (int frame = 0; frame < 300; frame++)
        grenade_tick(1.0f / 60.0f);
    EXPECT_EQ(grenade_blasts, blasts);
    EXPECT_EQ(map_falling_count(), 0);
    EXPECT_EQ(tracer_count(), 0);
    EXPECT_EQ(camera_mode, CAMERA_OVERVIEW);
    network_map_loading = 0;
}

TEST_F(HandlersTest, BlockLinesFillEveryCellAndIgnoreEndsOutsideTheMap) {
    PlayerRecord& builder = add(7, "Builder", TEAM_2);
    builder.block_color[0] = 0x10, builder.block_color[1] = 0x20, builder.block_color[2] = 0x30;
    for (int x = 300; x <= 306; x++)
        map_set(x, 10, 50, MAP_AIR);
    PacketBlockLine p = {7, {300, 50, 53}, {306, 50, 53}};
    feed(PACKET_BLOCK_LINE, protocol_write_PacketBlockLine, p);
    for (int x = 300; x <= 306; x++)
        EXPECT_EQ(map_get(x, 10, 50), 0x00302010u) << x;

    map_set(10, 20, 30, MAP_AIR);
    feed(PACKET_BLOCK_LINE, protocol_write_PacketBlockLine, PacketBlockLine{7, {10, 30, 43}, {10, 30, 43}});
    EXPECT_EQ(map_get(10, 20, 30), 0x00302010u) << "a line to itself is one block";

    map_set(0, 10, 0, MAP_AIR);
    feed(PACKET_BLOCK_LINE, protocol_write_PacketBlockLine, PacketBlockLine{7, {0, 0, 53}, {INT_MIN, INT_MAX, INT_MIN}});
    EXPECT_EQ(map_get(0, 10, 0), MAP_AIR);
}

// ---------------------------------------------------------------- players

TEST_F(HandlersTest, ExistingPlayerJoinsOnceAndMendsHostileFields) {
    PacketExistingPlayer p = {};
    p.player_id = 9;
    p.team = 1;
    p.weapon = 1;
    p.held_tool = 1;
    p.score = 12;
    p.blue = 1, p.green = 2, p.red = 3;
    strcpy(p.name, "Alice");
    feed(PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer, p);
    const PlayerRecord& alice = player_table[9];
    EXPECT_EQ(line(0), "Alice joined the Green team");
    EXPECT_EQ(chat_colors[0][1], RED);
    EXPECT_TRUE(alice.connected && alice.alive);
    EXPECT_EQ(alice.team, TEAM_2);
    EXPECT_EQ(alice.weapon, WEAPON_SMG);
    EXPECT_EQ(alice.ammo, 30);
    EXPECT_EQ(alice.held_tool, TOOL_BLOCK);
    EXPECT_EQ(alice.score, 12);
    EXPECT_EQ(alice.block_color[0], 3);
    EXPECT_EQ(alice.block_color[2], 1);

    // The second one for a connected player says nothing; unknown weapons and tools never index.
    p.weapon = 200;
    p.held_tool = 77;
    feed(PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer, p);
    EXPECT_EQ(line(0, 2), "") << "no second join line";
    EXPECT_EQ(alice.weapon, WEAPON_RIFLE);
    EXPECT_EQ(alice.ammo, 10);
    EXPECT_EQ(alice.held_tool, TOOL_GUN);

    // A long name with control characters is cut to the record's field and shown with '?'.
    p.player_id = 10;
    p.team = -1;
    strcpy(p.name, "Evil\x1b[2J\nname-that-goes-on-and-on");
    feed(PACKET_EXISTING_PLAYER, protocol_write_PacketExistingPlayer, p);
    EXPECT_STREQ(player_table[10].name, "Evil?[2J?name-that-");
    EXPECT_EQ(line(0), "Evil?[2J?name-that- joined the Spectator team");
}

TEST_F(HandlersTest, CreatePlayerSpawnsTheLocalPlayerByTeam) {
    struct Case {
        int8_t team;
        uint8_t camera;
        float yaw;
        float facing;
    };
    const Case cases[] = {{0, CAMERA_FIRST_PERSON, 1.57075f, 1.0f},
                          {1, CAMERA_FIRST_PERSON, 4.71225f, -1.0f},
                          {-1, CAMERA_FREE, 4.71225f, -1.0f}};
    for (const Case& c : cases) {
        player_table[3] = PlayerRecord{};
        local_player_id = 3;
        network_joined = 0;
        local_blocks = 7;
        local_ammo = 0;
        PacketCreatePlayer p = {3, WEAPON_SHOTGUN, c.team, {10.5f, 20.25f, 60.0f}, "Me"};
        feed(PACKET_CREATE_PLAYER, protocol_write_PacketCreatePlayer, p);
        const PlayerRecord& me = player_table[3];
        EXPECT_EQ(camera_mode, c.camera) << int(c.team);
        EXPECT_FLOAT_EQ(camera_yaw, c.yaw);
        EXPECT_FLOAT_EQ(camera_pitch, 1.57075f);
        EXPECT_FLOAT_EQ(me.orientation[0], c.facing);
        EXPECT_FLOAT_EQ(me.pos[1], 3.0f);
        EXPECT_FLOAT_EQ(me.pos[2], 20.25f);
        EXPECT_EQ(network_joined, 1);
        EXPECT_EQ(local_blocks, 50);
        EXPECT_EQ(local_last_tool, TOOL_GUN);
        EXPECT_EQ(local_ammo, 6) << "a full shotgun magazine";
        EXPECT_EQ(me.held_tool, TOOL_GUN);
        EXPECT_EQ(me.block_color[1], 111);
    }
    EXPECT_FLOAT_EQ(camera_pos[1], 3.0f) << "the spectator's free camera starts at the spawn";

    // A respawn at a NaN or huge position keeps the last one.
    PacketCreatePlayer bad = {3, WEAPON_RIFLE, 0, {NaN, 1.0f, 1.0f}, "Me"};
    feed(PACKET_CREATE_PLAYER, protocol_write_PacketCreatePlayer, bad);
    bad.position[0] = 1e30f;
    feed(PACKET_CREATE_PLAYER, protocol_write_PacketCreatePlayer, bad);
    EXPECT_FLOAT_EQ(player_table[3].pos[0], 10.5f);
    EXPECT_TRUE(player_table[3].alive);
}

TEST_F(HandlersTest, PlayerLeftSpeaksOnlyForConnectedPlayers) {
    feed(PACKET_PLAYER_LEFT, protocol_write_PacketPlayerLeft, PacketPlayerLeft{40});
    EXPECT_EQ(line(0), "");
    add(41, "Bob", TEAM_1);
    feed(PACKET_PLAYER_LEFT, protocol_write_PacketPlayerLeft, PacketPlayerLeft{41});
    EXPECT_EQ(line(0), "Bob disconnected");
    EXPECT_FALSE(player_table[41].connected || player_table[41].alive);
    feed(PACKET_PLAYER_LEFT, protocol_write_PacketPlayerLeft, PacketPlayerLeft{41});
    EXPECT_EQ(line(0, 2), "") << "a second PlayerLeft is silent";
}

TEST_F(HandlersTest, WorldUpdateMovesOnlyBeyondTheThresholdAndNeverSpectators) {
    PlayerRecord& a = add(1, "A", TEAM_1);
    PlayerRecord& spectator = add(2, "S", TEAM_SPECTATOR);
    add(0, "Me", TEAM_1);
    for (PlayerRecord* p : {&a, &spectator, &player_table[0]})
        p->pos[0] = 100.0f, p->pos[1] = 30.0f, p->pos[2] = 100.0f;

    static PacketWorldUpdate u;
    u = {};
    u.count = 3;
    for (int i = 0; i < 3; i++)
        u.entries[i] = {static_cast<uint8_t>(i), {100.05f, 100.0f, 33.0f}, {0.0f, 1.0f, 0.0f}};
    feed(PACKET_WORLD_UPDATE, protocol_write_PacketWorldUpdate, u);
    EXPECT_FLOAT_EQ(a.pos[0], 100.0f) << "0.05 blocks stay with the local simulation";
    EXPECT_FLOAT_EQ(a.orientation[2], 1.0f) << "the orientation is always taken";

    u.entries[1].position[0] = 101.0f;
    u.entries[0].position[0] = 101.0f;
    u.entries[2].position[0] = 101.0f;
    feed(PACKET_WORLD_UPDATE, protocol_write_PacketWorldUpdate, u);
    EXPECT_FLOAT_EQ(a.pos[0], 101.0f);
    EXPECT_FLOAT_EQ(player_table[0].pos[0], 100.0f) << "the local player is its own";
    EXPECT_FLOAT_EQ(spectator.pos[0], 100.0f) << "spectators are never moved";

    // The 25-byte form, with NaN and huge values that are dropped.
    u.long_form = 1;
    u.count = 2;
    u.entries[0] = {1, {NaN, 100.0f, 33.0f}, {INFINITY, 0.0f, 0.0f}};
    u.entries[1] = {1, {1e9f, 100.0f, 33.0f}, {0.0f, -1e9f, 0.0f}};
    feed(PACKET_WORLD_UPDATE, protocol_write_PacketWorldUpdate, u);
    EXPECT_FLOAT_EQ(a.pos[0], 101.0f);
    EXPECT_FLOAT_EQ(a.orientation[2], 1.0f);
}

TEST_F(HandlersTest, InputToolColourAndWeaponPackets) {
    PlayerRecord& a = add(5, "A", TEAM_1);
    PlayerRecord& me = add(0, "Me", TEAM_1);
    me.input_keys = INPUT_SNEAK;
    feed(PACKET_INPUT_DATA, protocol_write_PacketInputData, PacketInputData{5, INPUT_FORWARD | INPUT_JUMP});
    feed(PACKET_INPUT_DATA, protocol_write_PacketInputData, PacketInputData{0, INPUT_JUMP});
    EXPECT_EQ(a.input_keys, INPUT_FORWARD | INPUT_JUMP);
    EXPECT_EQ(a.jump_request, 1);
    EXPECT_EQ(me.input_keys, INPUT_SNEAK) << "the local keys are the local player's own";
    EXPECT_EQ(me.jump_request, 1);

    feed(PACKET_WEAPON_INPUT, protocol_write_PacketWeaponInput, PacketWeaponInput{5, BUTTON_SECONDARY});
    feed(PACKET_WEAPON_INPUT, protocol_write_PacketWeaponInput, PacketWeaponInput{0, BUTTON_PRIMARY});
    EXPECT_EQ(a.input_buttons, BUTTON_SECONDARY);
    EXPECT_EQ(me.input_buttons, 0);

    feed(PACKET_SET_TOOL, protocol_write_PacketSetTool, PacketSetTool{5, TOOL_GRENADE});
    feed(PACKET_SET_TOOL, protocol_write_PacketSetTool, PacketSetTool{5, 4});
    EXPECT_EQ(a.held_tool, TOOL_GRENADE) << "a tool above 3 is ignored";

    feed(PACKET_SET_COLOR, protocol_write_PacketSetColor, PacketSetColor{5, 0x11, 0x22, 0x33});
    EXPECT_EQ(a.block_color[0], 0x33);
    EXPECT_EQ(a.block_color[2], 0x11);

    feed(PACKET_CHANGE_WEAPON, protocol_write_PacketChangeWeapon, PacketChangeWeapon{5, WEAPON_SHOTGUN});
    feed(PACKET_CHANGE_WEAPON, protocol_write_PacketChangeWeapon, PacketChangeWeapon{5, 3});
    EXPECT_EQ(a.weapon, WEAPON_SHOTGUN);
    LogCapture log;
    feed(PACKET_CHANGE_WEAPON, protocol_write_PacketChangeWeapon, PacketChangeWeapon{0, WEAPON_SMG});
    EXPECT_EQ(me.weapon, WEAPON_RIFLE);
    EXPECT_NE(log.text().find("Unexpected ChangeWeaponPacket"), std::string::npos);
}

// ---------------------------------------------------------------- combat

TEST_F(HandlersTest, KillFeedTextsAndColours) {
    add(0, "Me", TEAM_1);
    add(1, "A", TEAM_1, WEAPON_SMG);
    add(2, "B", TEAM_2);
    add(3, "S1", TEAM_SPECTATOR);
    add(4, "S2", TEAM_SPECTATOR);
    struct Case {
        uint8_t victim, killer, type;
        const char* text;  // null: no line
        int color;
    };
    const Case cases[] = {
        {2, 1, 0, "A killed B (SMG)", blue_color()},
        {2, 1, 1, "A killed B (Headshot)", blue_color()},
        {1, 2, 2, "B killed A (Spade)", 30 | 220 << 8 | 40 << 16},
        {2, 1, 3, "A killed B (Grenade)", blue_color()},
        {1, 1, 4, "A fell to far", blue_color()},
        {1, 1, 5, "A changed teams", blue_color()},
        {2, 2, 6, "B changed weapons", 30 | 220 << 8 | 40 << 16},
        {2, 0, 0, "Me killed B (Rifle)", RED},
        {0, 2, 1, "B killed Me (Headshot)", RED},
        {3, 4, 0, nullptr, 0},
        {2, 1, 7, nullptr, 0},
    };
    for (const Case& c : cases) {
        memset(chat_lines, 0, sizeof chat_lines);
        player_table[c.victim].alive = 1;
        feed(PACKET_KILL_ACTION, protocol_write_PacketKillAction, PacketKillAction{c.victim, c.killer, c.type, 5});
        EXPECT_EQ(line(1), c.text ? c.text : "") << int(c.type);
        if (c.text) {
            EXPECT_EQ(chat_colors[1][1], c.color) << c.text;
        }
        EXPECT_EQ(player_table[c.victim].alive, c.type > 6 ? 1 : 0) << "a kill type above 6 is ignored";
    }
    EXPECT_EQ(player_table[1].score, 3) << "the killer scores, a death of one's own does not";
    EXPECT_EQ(camera_mode, CAMERA_FOLLOW) << "the local player's death follows its body";
    EXPECT_EQ(camera_follow_id, 0);
    EXPECT_EQ(local_respawn_time, 5);
    EXPECT_EQ(respawn_beep_last, 255);
}

TEST_F(HandlersTest, HealthReloadAndRestock) {
    add(0, "Me", TEAM_1, WEAPON_SMG);
    local_damage_source[0] = 7.0f;
    feed(PACKET_SET_HP, protocol_write_PacketSetHP, PacketSetHP{60, 1, {10.5f, 20.25f, 60.0f}});
    EXPECT_EQ(local_health, 60);
    EXPECT_FLOAT_EQ(local_damage_source[0], 10.5f);
    EXPECT_FLOAT_EQ(local_damage_source[1], 3.0f);
    feed(PACKET_SET_HP, protocol_write_PacketSetHP, PacketSetHP{40, 0, {NaN, 0.0f, 0.0f}});
    EXPECT_EQ(local_health, 40);
    EXPECT_FLOAT_EQ(local_damage_source[0], 10.5f) << "a NaN source keeps the last one";

    feed(PACKET_WEAPON_RELOAD, protocol_write_PacketWeaponReload, PacketWeaponReload{0, 30, 90});
    EXPECT_EQ(local_ammo, 30);
    EXPECT_EQ(local_reserve, 90);
    PlayerRecord& other = add(6, "O", TEAM_2, WEAPON_SHOTGUN);
    feed(PACKET_WEAPON_RELOAD, protocol_write_PacketWeaponReload, PacketWeaponReload{6, 4, 20});
    EXPECT_EQ(other.ammo, 4);
    EXPECT_EQ(local_ammo, 30);

    local_health = 5, local_blocks = 0, local_grenades = 0, local_ammo = 0, local_reserve = 0;
    network_handlers[PACKET_RESTOCK](nullptr, 0);
    EXPECT_EQ(local_health, 100);
    EXPECT_EQ(local_blocks, 50);
    EXPECT_EQ(local_grenades, 3);
    EXPECT_EQ(local_ammo, 30);
    EXPECT_EQ(local_reserve, 120);
}

// ---------------------------------------------------------------- chat

TEST_F(HandlersTest, ChatPrefixesColoursAndHostileText) {
    add(0, "Me", TEAM_2);
    add(1, "Alice", TEAM_1);
    add(2, "Sam", TEAM_SPECTATOR);
    add(3, "Odd", 7);
    struct Case {
        uint8_t sender, type;
        const char* text;
        const char* shown;
        int color;
    };
    const Case cases[] = {
        {1, 0, "hi", "Alice (Blue): hi", 0xFFFFFF},
        {1, 1, "go", "Alice (Blue): go", blue_color()},
        {2, 0, "look", "Sam (Spectator): look", 0xFFFFFF},
        {2, 1, "psst", "Sam (Spectator): psst", 0},
        {3, 0, "?", ": ?", 0xFFFFFF},
        {99, 0, "ghost", ": ghost", 0xFFFFFF},
        {99, 1, "ghost", ": ghost", 30 | 220 << 8 | 40 << 16},  // the local player's team decides
        {1, 2, "Server restarts", "Server restarts", RED},
        {1, 0, "bell\a\r\nnext", "Alice (Blue): bell???next", 0xFFFFFF},
    };
    for (const Case& c : cases) {
        PacketChatMessage p = {c.sender, c.type, {}};
        strcpy(p.text, c.text);
        feed(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, p);
        EXPECT_EQ(line(0), c.shown);
        EXPECT_EQ(chat_colors[0][1], c.color) << c.shown;
    }
    // A long message is cut so that the line keeps 255 characters.
    PacketChatMessage p = {1, 0, {}};
    memset(p.text, 'x', 254);
    feed(PACKET_CHAT_MESSAGE, protocol_write_PacketChatMessage, p);
    EXPECT_EQ(line(0).size(), 255u);
    EXPECT_EQ(line(0).substr(0, 16), "Alice (Blue): xx");
}

// ---------------------------------------------------------------- game state and objectives

PacketStateData state(int gamemode) {
    PacketStateData s = {};
    s.player_id = 6;
    s.fog_blue = 30, s.fog_green = 20, s.fog_red = 10;
    s.team_1_blue = 255, s.team_1_red = 1;
    s.team_2_green = 255;
    strcpy(s.team_1_name, "Blue\x07");
    strcpy(s.team_2_name, "Greenteam1");
    s.gamemode = static_cast<uint8_t>(gamemode);
    return s;
}

TEST_F(HandlersTest, StateDataStartsTheJoinAndClampsTerritories) {
    player_table[6].weapon = WEAPON_SMG;
    local_ammo = 0;
    hud_menu = MENU_NONE;
    PacketStateData s = state(GAMEMODE_TC);
    s.tc.territory_count = 200;
    for (int i = 0; i < 16; i++)
        s.tc.territory[i] = {64.0f * (i % 8), 100.0f, 40.0f, 2};
    s.tc.territory[3].x = NaN;
    gamestate.tc.territory[3].x = 77.0f;
    feed(PACKET_STATE_DATA, protocol_write_PacketStateData, s);
    EXPECT_EQ(local_player_id, 6);
    EXPECT_EQ(hud_menu, MENU_TEAM);
    EXPECT_EQ(camera_mode, CAMERA_OVERVIEW);
    EXPECT_EQ(local_ammo, 30) << "weapon_reset fills the magazine";
    EXPECT_STREQ(gamestate.team_1.name, "Blue?");
    EXPECT_STREQ(gamestate.team_2.name, "Greenteam1");
    EXPECT_EQ(gamestate.team_1.blue, 255);
    EXPECT_EQ(gamestate.team_1.red, 1);
    EXPECT_EQ(gamestate.tc.territory_count, 16);
    EXPECT_FLOAT_EQ(gamestate.tc.territory[3].x, 77.0f) << "a NaN coordinate keeps the old one";
    EXPECT_FLOAT_EQ(gamestate.tc.territory[5].x, 320.0f);
    EXPECT_EQ(player_table[6].block_color[0], 111);

    // An unknown game mode keeps the old objectives.
    feed(PACKET_STATE_DATA, protocol_write_PacketStateData, state(9));
    EXPECT_EQ(gamestate.tc.territory_count, 16);
}

TEST_F(HandlersTest, TerritoriesAreCapturedByIndexAndNamedByMapSquare) {
    gamestate.gamemode = GAMEMODE_TC;
    gamestate.tc.territory_count = 2;
    gamestate.tc.territory[1] = {200.0f, 300.0f, 40.0f, 0};
    feed(PACKET_TERRITORY_CAPTURE, protocol_write_PacketTerritoryCapture, PacketTerritoryCapture{1, 0, 1});
    EXPECT_EQ(line(0), "Green have captured D5");
    EXPECT_EQ(gamestate.tc.territory[1].team, 1);
    EXPECT_EQ(hud_flash_duration, 0.0f);
    feed(PACKET_TERRITORY_CAPTURE, protocol_write_PacketTerritoryCapture, PacketTerritoryCapture{1, 1, 0});
    EXPECT_EQ(line(0), "Blue have captured D5");
    EXPECT_STREQ(hud_flash_text, "Blue Team Wins!");
    EXPECT_EQ(hud_flash_duration, 5.0f);

    memset(chat_lines, 0, sizeof chat_lines);
    feed(PACKET_TERRITORY_CAPTURE, protocol_write_PacketTerritoryCapture, PacketTerritoryCapture{2, 0, 1});
    feed(PACKET_MOVE_OBJECT, protocol_write_PacketMoveObject, PacketMoveObject{5, 1, {1, 2, 3}});
    EXPECT_EQ(line(0), "") << "an index beyond the count is ignored";

    feed(PACKET_MOVE_OBJECT, protocol_write_PacketMoveObject, PacketMoveObject{0, 1, {1.0f, 2.0f, 3.0f}});
    EXPECT_FLOAT_EQ(gamestate.tc.territory[0].y, 2.0f);
    EXPECT_EQ(gamestate.tc.territory[0].team, 1);

    feed(PACKET_PROGRESS_BAR, protocol_write_PacketProgressBar, PacketProgressBar{1, 1, -2, 1.5f});
    EXPECT_FLOAT_EQ(gamestate.progressbar.progress, 1.0f);
    EXPECT_FLOAT_EQ(gamestate.progressbar.rate, -2.0f);
    feed(PACKET_PROGRESS_BAR, protocol_write_PacketProgressBar, PacketProgressBar{1, 1, 1, NaN});
    EXPECT_FLOAT_EQ(gamestate.progressbar.progress, 1.0f);
    EXPECT_FLOAT_EQ(gamestate.progressbar.rate, 1.0f);

    // Objectives of the other game mode change nothing.
    gamestate.gamemode = GAMEMODE_CTF;
    add(1, "A", TEAM_1);
    feed(PACKET_TERRITORY_CAPTURE, protocol_write_PacketTerritoryCapture, PacketTerritoryCapture{0, 0, 0});
    EXPECT_EQ(line(0), "");
    gamestate.gamemode = GAMEMODE_TC;
    feed(PACKET_INTEL_PICKUP, protocol_write_PacketIntelPickup, PacketIntelPickup{1});
    EXPECT_EQ(line(0), "");

    char square[3];
    network_grid_square(511.9f, 0.0f, square);
    EXPECT_STREQ(square, "H1");
    network_grid_square(-5.0f, 4000.0f, square);
    EXPECT_STREQ(square, "A8") << "squares stay on the board";
}

TEST_F(HandlersTest, IntelPickedUpDroppedAndCaptured) {
    add(1, "A", TEAM_1);
    add(2, "B", TEAM_2);
    add(3, "S", TEAM_SPECTATOR);
    gamestate.ctf.capture_limit = 2;
    feed(PACKET_INTEL_PICKUP, protocol_write_PacketIntelPickup, PacketIntelPickup{1});
    EXPECT_EQ(line(0), "A has the Green Intel");
    EXPECT_EQ(gamestate.ctf.intels, 2);
    EXPECT_EQ(gamestate.ctf.team_2_intel_location[0], 1);

    feed(PACKET_INTEL_DROP, protocol_write_PacketIntelDrop, PacketIntelDrop{1, {300.0f, 200.0f, 50.0f}});
    EXPECT_EQ(line(0), "A has dropped the Green Intel");
    EXPECT_EQ(gamestate.ctf.intels, 0);
    float where[3];
    memcpy(where, gamestate.ctf.team_2_intel_location, sizeof where);
    EXPECT_FLOAT_EQ(where[0], 300.0f);
    feed(PACKET_INTEL_DROP, protocol_write_PacketIntelDrop, PacketIntelDrop{1, {NaN, 200.0f, 50.0f}});
    memcpy(where, gamestate.ctf.team_2_intel_location, sizeof where);
    EXPECT_FLOAT_EQ(where[0], 300.0f);

    feed(PACKET_INTEL_PICKUP, protocol_write_PacketIntelPickup, PacketIntelPickup{2});
    EXPECT_EQ(line(0), "B has the Blue Intel");
    EXPECT_EQ(gamestate.ctf.intels, 1);
    feed(PACKET_INTEL_CAPTURE, protocol_write_PacketIntelCapture, PacketIntelCapture{2, 0});
    EXPECT_EQ(line(0), "B has captured the Blue Intel");
    EXPECT_EQ(gamestate.ctf.team_2_score, 1);
    EXPECT_EQ(player_table[2].score, 10);
    EXPECT_EQ(hud_flash_duration, 0.0f);
    feed(PACKET_INTEL_CAPTURE, protocol_write_PacketIntelCapture, PacketIntelCapture{1, 1});
    EXPECT_EQ(gamestate.ctf.team_1_score, 1);
    EXPECT_STREQ(hud_flash_text, "Blue Team Wins!");

    // A player in neither team adds no line and no team score, but keeps the personal score.
    memset(chat_lines, 0, sizeof chat_lines);
    feed(PACKET_INTEL_PICKUP, protocol_write_PacketIntelPickup, PacketIntelPickup{3});
    feed(PACKET_INTEL_CAPTURE, protocol_write_PacketIntelCapture, PacketIntelCapture{3, 0});
    EXPECT_EQ(line(0), "");
    EXPECT_EQ(gamestate.ctf.team_1_score + gamestate.ctf.team_2_score, 2);
    EXPECT_EQ(player_table[3].score, 10);

    feed(PACKET_MOVE_OBJECT, protocol_write_PacketMoveObject, PacketMoveObject{0, 0, {5.0f, 6.0f, 7.0f}});
    feed(PACKET_MOVE_OBJECT, protocol_write_PacketMoveObject, PacketMoveObject{3, 0, {8.0f, 9.0f, 10.0f}});
    EXPECT_EQ(gamestate.ctf.intels, 0);
    EXPECT_FLOAT_EQ(gamestate.ctf.team_2_base[1], 9.0f);
}

TEST(NetworkHandlersTable, EveryIdentifierTheClientReads) {
    network_handlers_install();
    for (int id = 0; id < 256; id++) {
        bool expected = id <= 28 || id == 30 || id == 31 || id == 33;
        EXPECT_EQ(network_handlers[id] != nullptr, expected) << id;
    }
}

}  // namespace
