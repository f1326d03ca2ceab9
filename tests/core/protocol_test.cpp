// Packet layouts against hand-written byte fixtures, in both directions; the wire's
// coordinate and colour conventions; the world update length rules; short packets; texts.
#include "protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Float fixtures as little-endian bytes.
#define F_0 0x00, 0x00, 0x00, 0x00
#define F_1 0x00, 0x00, 0x80, 0x3F      // 1.0
#define F_M1 0x00, 0x00, 0x80, 0xBF     // -1.0
#define F_HALF 0x00, 0x00, 0x00, 0x3F   // 0.5
#define F_2 0x00, 0x00, 0x00, 0x40      // 2.0
#define F_3 0x00, 0x00, 0x40, 0x40      // 3.0
#define F_10_5 0x00, 0x00, 0x28, 0x41   // 10.5
#define F_20_25 0x00, 0x00, 0xA2, 0x41  // 20.25
#define F_60 0x00, 0x00, 0x70, 0x42     // 60.0
#define F_256_5 0x00, 0x40, 0x80, 0x43  // 256.5

template <typename T>
Bytes write_with(int (*writer)(ProtocolWriter*, const T*), const T& p) {
    static uint8_t buffer[16384];
    ProtocolWriter w = protocol_writer(buffer, sizeof buffer);
    EXPECT_EQ(writer(&w, &p), 1);
    return Bytes(buffer, buffer + w.length);
}

template <typename T>
T read_with(int (*reader)(const uint8_t*, size_t, T*), const Bytes& bytes, int expected = 1) {
    static T p;
    EXPECT_EQ(reader(bytes.data(), bytes.size(), &p), expected);
    return p;
}

void expect_vec(const float* got, float x, float y, float z) {
    EXPECT_EQ(got[0], x);
    EXPECT_EQ(got[1], y);
    EXPECT_EQ(got[2], z);
}

TEST(ProtocolLayout, PositionAndOrientationAreThreeFloats) {
    Bytes bytes = {F_10_5, F_20_25, F_60};
    PacketPositionData pos = {10.5f, 20.25f, 60.0f};
    EXPECT_EQ(write_with(protocol_write_PacketPositionData, pos), bytes);
    PacketPositionData rp = read_with(protocol_read_PacketPositionData, bytes);
    EXPECT_EQ(rp.x, 10.5f);
    EXPECT_EQ(rp.y, 20.25f);
    EXPECT_EQ(rp.z, 60.0f);

    Bytes dir = {F_1, F_M1, F_HALF};
    PacketOrientationData o = {1.0f, -1.0f, 0.5f};
    EXPECT_EQ(write_with(protocol_write_PacketOrientationData, o), dir);
    PacketOrientationData ro = read_with(protocol_read_PacketOrientationData, dir);
    EXPECT_EQ(ro.x, 1.0f);
    EXPECT_EQ(ro.y, -1.0f);
    EXPECT_EQ(ro.z, 0.5f);
}

TEST(ProtocolLayout, TwoByteIdAndValuePackets) {
    EXPECT_EQ(write_with(protocol_write_PacketInputData, PacketInputData{7, 0x91}), (Bytes{7, 0x91}));
    PacketInputData in = read_with(protocol_read_PacketInputData, Bytes{9, 0xFF});
    EXPECT_EQ(in.player_id, 9);
    EXPECT_EQ(in.keys, 0xFF);

    // Only the two button bits travel; the rest is cleared both ways.
    EXPECT_EQ(write_with(protocol_write_PacketWeaponInput, PacketWeaponInput{3, 0xFE}), (Bytes{3, 0x02}));
    PacketWeaponInput wi = read_with(protocol_read_PacketWeaponInput, Bytes{4, 0xF5});
    EXPECT_EQ(wi.player_id, 4);
    EXPECT_EQ(wi.buttons, 1);

    EXPECT_EQ(write_with(protocol_write_PacketHit, PacketHit{12, 4}), (Bytes{12, 4}));
    PacketHit hit = read_with(protocol_read_PacketHit, Bytes{200, 1});
    EXPECT_EQ(hit.player_id, 200);
    EXPECT_EQ(hit.hit_type, 1);

    EXPECT_EQ(write_with(protocol_write_PacketSetTool, PacketSetTool{5, 3}), (Bytes{5, 3}));
    PacketSetTool tool = read_with(protocol_read_PacketSetTool, Bytes{5, 9});
    EXPECT_EQ(tool.tool, 9);  // kept as sent; the handler ignores tools above 3

    EXPECT_EQ(write_with(protocol_write_PacketChangeTeam, PacketChangeTeam{2, -1}), (Bytes{2, 0xFF}));
    PacketChangeTeam team = read_with(protocol_read_PacketChangeTeam, Bytes{2, 0xFF});
    EXPECT_EQ(team.team, -1);

    EXPECT_EQ(write_with(protocol_write_PacketChangeWeapon, PacketChangeWeapon{8, 2}), (Bytes{8, 2}));
    EXPECT_EQ(read_with(protocol_read_PacketChangeWeapon, Bytes{8, 1}).weapon, 1);

    EXPECT_EQ(write_with(protocol_write_PacketIntelCapture, PacketIntelCapture{6, 1}), (Bytes{6, 1}));
    PacketIntelCapture cap = read_with(protocol_read_PacketIntelCapture, Bytes{6, 1});
    EXPECT_EQ(cap.player_id, 6);
    EXPECT_EQ(cap.winning, 1);
}

TEST(ProtocolLayout, OneByteAndSmallFixedPackets) {
    EXPECT_EQ(write_with(protocol_write_PacketPlayerLeft, PacketPlayerLeft{31}), (Bytes{31}));
    EXPECT_EQ(read_with(protocol_read_PacketPlayerLeft, Bytes{31}).player_id, 31);
    EXPECT_EQ(write_with(protocol_write_PacketIntelPickup, PacketIntelPickup{17}), (Bytes{17}));
    EXPECT_EQ(read_with(protocol_read_PacketIntelPickup, Bytes{17}).player_id, 17);
    EXPECT_EQ(write_with(protocol_write_PacketMapCached, PacketMapCached{1}), (Bytes{1}));
    EXPECT_EQ(read_with(protocol_read_PacketMapCached, Bytes{1}).cached, 1);

    Bytes kill = {3, 4, 1, 5};
    EXPECT_EQ(write_with(protocol_write_PacketKillAction, PacketKillAction{3, 4, 1, 5}), kill);
    PacketKillAction k = read_with(protocol_read_PacketKillAction, kill);
    EXPECT_EQ(k.victim_id, 3);
    EXPECT_EQ(k.killer_id, 4);
    EXPECT_EQ(k.kill_type, 1);
    EXPECT_EQ(k.respawn_time, 5);

    Bytes tcap = {2, 1, 0};
    EXPECT_EQ(write_with(protocol_write_PacketTerritoryCapture, PacketTerritoryCapture{2, 1, 0}), tcap);
    PacketTerritoryCapture t = read_with(protocol_read_PacketTerritoryCapture, tcap);
    EXPECT_EQ(t.territory, 2);
    EXPECT_EQ(t.winning, 1);
    EXPECT_EQ(t.team, 0);

    Bytes reload = {9, 10, 50};
    EXPECT_EQ(write_with(protocol_write_PacketWeaponReload, PacketWeaponReload{9, 10, 50}), reload);
    PacketWeaponReload r = read_with(protocol_read_PacketWeaponReload, reload);
    EXPECT_EQ(r.ammo, 10);
    EXPECT_EQ(r.reserve, 50);

    // Colours travel blue, green, red.
    Bytes color = {1, 0x11, 0x22, 0x33};
    PacketSetColor c = {1, 0x11, 0x22, 0x33};
    EXPECT_EQ(write_with(protocol_write_PacketSetColor, c), color);
    PacketSetColor rc = read_with(protocol_read_PacketSetColor, color);
    EXPECT_EQ(rc.blue, 0x11);
    EXPECT_EQ(rc.green, 0x22);
    EXPECT_EQ(rc.red, 0x33);

    Bytes fog = {0, 0xFF, 0xE8, 0x80};
    EXPECT_EQ(write_with(protocol_write_PacketFogColor, PacketFogColor{0, 0xFF, 0xE8, 0x80}), fog);
    PacketFogColor rf = read_with(protocol_read_PacketFogColor, Bytes{0x77, 0xFF, 0xE8, 0x80});
    EXPECT_EQ(rf.blue, 0xFF);
    EXPECT_EQ(rf.green, 0xE8);
    EXPECT_EQ(rf.red, 0x80);
}

TEST(ProtocolLayout, SetHPGrenadeMoveObjectIntelDropProgressBar) {
    Bytes hp = {75, 1, F_10_5, F_20_25, F_60};
    PacketSetHP h = {75, 1, {10.5f, 20.25f, 60.0f}};
    EXPECT_EQ(write_with(protocol_write_PacketSetHP, h), hp);
    PacketSetHP rh = read_with(protocol_read_PacketSetHP, hp);
    EXPECT_EQ(rh.health, 75);
    EXPECT_EQ(rh.damage_type, 1);
    expect_vec(rh.source, 10.5f, 20.25f, 60.0f);

    Bytes grenade = {4, F_3, F_10_5, F_20_25, F_60, F_1, F_M1, F_HALF};
    PacketGrenade g = {4, 3.0f, {10.5f, 20.25f, 60.0f}, {1.0f, -1.0f, 0.5f}};
    EXPECT_EQ(write_with(protocol_write_PacketGrenade, g), grenade);
    PacketGrenade rg = read_with(protocol_read_PacketGrenade, grenade);
    EXPECT_EQ(rg.player_id, 4);
    EXPECT_EQ(rg.fuse, 3.0f);
    expect_vec(rg.position, 10.5f, 20.25f, 60.0f);
    expect_vec(rg.velocity, 1.0f, -1.0f, 0.5f);

    Bytes move = {3, 1, F_256_5, F_2, F_60};
    PacketMoveObject m = {3, 1, {256.5f, 2.0f, 60.0f}};
    EXPECT_EQ(write_with(protocol_write_PacketMoveObject, m), move);
    PacketMoveObject rm = read_with(protocol_read_PacketMoveObject, move);
    EXPECT_EQ(rm.object_id, 3);
    EXPECT_EQ(rm.team, 1);
    expect_vec(rm.position, 256.5f, 2.0f, 60.0f);

    Bytes drop = {8, F_1, F_2, F_3};
    PacketIntelDrop d = {8, {1.0f, 2.0f, 3.0f}};
    EXPECT_EQ(write_with(protocol_write_PacketIntelDrop, d), drop);
    PacketIntelDrop rd = read_with(protocol_read_PacketIntelDrop, drop);
    EXPECT_EQ(rd.player_id, 8);
    expect_vec(rd.position, 1.0f, 2.0f, 3.0f);

    Bytes bar = {5, 1, 0xFE, F_HALF};
    PacketProgressBar b = {5, 1, -2, 0.5f};
    EXPECT_EQ(write_with(protocol_write_PacketProgressBar, b), bar);
    PacketProgressBar rb = read_with(protocol_read_PacketProgressBar, bar);
    EXPECT_EQ(rb.territory, 5);
    EXPECT_EQ(rb.team, 1);
    EXPECT_EQ(rb.rate, -2);
    EXPECT_EQ(rb.progress, 0.5f);
}

TEST(ProtocolLayout, BlockActionAndBlockLineUseSignedLittleEndianCells) {
    Bytes action = {7, 2, 0x00, 0x01, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x3E, 0x00, 0x00, 0x00};
    PacketBlockAction a = {7, 2, 256, 511, 62};
    EXPECT_EQ(write_with(protocol_write_PacketBlockAction, a), action);
    PacketBlockAction ra = read_with(protocol_read_PacketBlockAction, action);
    EXPECT_EQ(ra.player_id, 7);
    EXPECT_EQ(ra.action, 2);
    EXPECT_EQ(ra.x, 256);
    EXPECT_EQ(ra.y, 511);
    EXPECT_EQ(ra.z, 62);
    Bytes negative = {1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0x05, 0, 0, 0};
    PacketBlockAction rn = read_with(protocol_read_PacketBlockAction, negative);
    EXPECT_EQ(rn.x, -1);
    EXPECT_EQ(rn.y, INT32_MIN);
    EXPECT_EQ(rn.z, 5);

    Bytes line = {3, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0x10, 0, 0, 0, 0x20, 0, 0, 0, 0x30, 0, 0, 0};
    PacketBlockLine l = {3, {1, 2, 3}, {16, 32, 48}};
    EXPECT_EQ(write_with(protocol_write_PacketBlockLine, l), line);
    PacketBlockLine rl = read_with(protocol_read_PacketBlockLine, line);
    EXPECT_EQ(rl.player_id, 3);
    EXPECT_EQ(rl.start[0], 1);
    EXPECT_EQ(rl.start[2], 3);
    EXPECT_EQ(rl.end[0], 16);
    EXPECT_EQ(rl.end[1], 32);
    EXPECT_EQ(rl.end[2], 48);
}

TEST(ProtocolLayout, ExistingAndCreatePlayerEndInANulTerminatedName) {
    Bytes existing = {5, 0xFF, 2, 3, 0x0A, 0x00, 0x00, 0x01, 0x11, 0x22, 0x33, 'A', 'n', 'n', 0};
    PacketExistingPlayer e = {};
    e.player_id = 5;
    e.team = -1;
    e.weapon = 2;
    e.held_tool = 3;
    e.score = 0x0100000A;
    e.blue = 0x11;
    e.green = 0x22;
    e.red = 0x33;
    strcpy(e.name, "Ann");
    EXPECT_EQ(write_with(protocol_write_PacketExistingPlayer, e), existing);
    PacketExistingPlayer re = read_with(protocol_read_PacketExistingPlayer, existing);
    EXPECT_EQ(re.player_id, 5);
    EXPECT_EQ(re.team, -1);
    EXPECT_EQ(re.weapon, 2);
    EXPECT_EQ(re.held_tool, 3);
    EXPECT_EQ(re.score, 0x0100000Au);
    EXPECT_EQ(re.blue, 0x11);
    EXPECT_EQ(re.red, 0x33);
    EXPECT_STREQ(re.name, "Ann");

    Bytes create = {9, 1, 1, F_10_5, F_20_25, F_60, 'B', 'o', 0};
    PacketCreatePlayer c = {};
    c.player_id = 9;
    c.weapon = 1;
    c.team = 1;
    c.position[0] = 10.5f;
    c.position[1] = 20.25f;
    c.position[2] = 60.0f;
    strcpy(c.name, "Bo");
    EXPECT_EQ(write_with(protocol_write_PacketCreatePlayer, c), create);
    PacketCreatePlayer rc = read_with(protocol_read_PacketCreatePlayer, create);
    EXPECT_EQ(rc.player_id, 9);
    EXPECT_EQ(rc.weapon, 1);
    EXPECT_EQ(rc.team, 1);
    expect_vec(rc.position, 10.5f, 20.25f, 60.0f);
    EXPECT_STREQ(rc.name, "Bo");
}

TEST(ProtocolLayout, ChatMessageTextWithAndWithoutNul) {
    Bytes chat = {2, 1, 'h', 'i', 0};
    PacketChatMessage c = {};
    c.player_id = 2;
    c.chat_type = 1;
    strcpy(c.text, "hi");
    EXPECT_EQ(write_with(protocol_write_PacketChatMessage, c), chat);  // text length + 3 with the id
    EXPECT_STREQ(read_with(protocol_read_PacketChatMessage, chat).text, "hi");
    // Without a NUL the text ends with the packet; a NUL ends it earlier.
    EXPECT_STREQ(read_with(protocol_read_PacketChatMessage, Bytes{2, 0, 'a', 'b', 'c'}).text, "abc");
    EXPECT_STREQ(read_with(protocol_read_PacketChatMessage, Bytes{2, 0, 'a', 0, 'c'}).text, "a");
    EXPECT_STREQ(read_with(protocol_read_PacketChatMessage, Bytes{2, 0}).text, "");
    // A text longer than the record holds is cut, and stays terminated.
    Bytes lng = {2, 0};
    lng.insert(lng.end(), 600, 'x');
    std::string got = read_with(protocol_read_PacketChatMessage, lng).text;
    EXPECT_EQ(got, std::string(PROTOCOL_TEXT_SIZE - 1, 'x'));
}

TEST(ProtocolLayout, VersionInfoTextHasNoTerminatorAndRequestTakesAnyPayload) {
    PacketVersionInfo v = protocol_client_version();
    Bytes expected = {'M', 0, 1, 3};
    for (char ch : std::string("Mortarhold (Linux)"))
        expected.push_back(static_cast<uint8_t>(ch));
    EXPECT_EQ(write_with(protocol_write_PacketVersionInfo, v), expected);
    PacketVersionInfo r = read_with(protocol_read_PacketVersionInfo, Bytes{'X', 2, 7, 9, 'L', 'i', 'n'});
    EXPECT_EQ(r.client, 'X');
    EXPECT_EQ(r.major, 2);
    EXPECT_EQ(r.minor, 7);
    EXPECT_EQ(r.revision, 9);
    EXPECT_STREQ(r.os, "Lin");

    uint8_t buffer[8];
    ProtocolWriter w = protocol_writer(buffer, sizeof buffer);
    EXPECT_EQ(protocol_write_PacketVersionRequest(&w), 1);
    EXPECT_EQ(w.length, 0u);
    EXPECT_EQ(protocol_read_PacketVersionRequest(buffer, 0), 1);
    EXPECT_EQ(protocol_write_PacketRestock(&w), 1);
    EXPECT_EQ(w.length, 0u);
    Bytes junk = {1, 2, 3};
    EXPECT_EQ(protocol_read_PacketRestock(junk.data(), junk.size()), 1);
}

TEST(ProtocolLayout, MapStartShortAndLongForms) {
    Bytes shortform = {0x10, 0x27, 0x00, 0x00};
    PacketMapStart s = {};
    s.map_size = 10000;
    EXPECT_EQ(write_with(protocol_write_PacketMapStart, s), shortform);
    PacketMapStart rs = read_with(protocol_read_PacketMapStart, shortform);
    EXPECT_EQ(rs.map_size, 10000u);
    EXPECT_EQ(rs.has_crc, 0);

    Bytes longform = {0x10, 0x27, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78, 'i', 's', 'l', 'e', 0};
    PacketMapStart l = {};
    l.map_size = 10000;
    l.has_crc = 1;
    l.crc = protocol_map_crc_to_wire(0x12345678u);
    strcpy(l.name, "isle");
    EXPECT_EQ(write_with(protocol_write_PacketMapStart, l), longform);
    PacketMapStart rl = read_with(protocol_read_PacketMapStart, longform);
    EXPECT_EQ(rl.has_crc, 1);
    EXPECT_EQ(rl.crc, 0x78563412u);  // the field as read, little-endian
    EXPECT_EQ(protocol_map_crc_from_wire(rl.crc), 0x12345678u);
    EXPECT_STREQ(rl.name, "isle");

    // That the two cache names agree is shown by the network test that finds a downloaded map
    // in the cache when the server announces it again.

    // The CRC without a name is allowed; a partial CRC is a short packet.
    EXPECT_EQ(read_with(protocol_read_PacketMapStart, Bytes{1, 0, 0, 0, 1, 2, 3, 4}).has_crc, 1);
    PacketMapStart partial = read_with(protocol_read_PacketMapStart, Bytes{1, 0, 0, 0, 1, 2}, 0);
    EXPECT_EQ(partial.map_size, 0u);
}

TEST(ProtocolLayout, MapChunkAndEchoCarryTheirBytesUnchanged) {
    Bytes data = {0x78, 0x9C, 0x00, 0xFF, 0x42};
    PacketMapChunk c = {data.data(), data.size()};
    EXPECT_EQ(write_with(protocol_write_PacketMapChunk, c), data);
    PacketMapChunk rc = read_with(protocol_read_PacketMapChunk, data);
    EXPECT_EQ(rc.data, data.data());
    EXPECT_EQ(rc.length, data.size());
    PacketEchoRequest req = read_with(protocol_read_PacketEchoRequest, data);
    PacketEchoReply reply = {req.data, req.length};
    EXPECT_EQ(write_with(protocol_write_PacketEchoReply, reply), data);
    EXPECT_EQ(write_with(protocol_write_PacketEchoRequest, PacketEchoRequest{data.data(), 2}),
              (Bytes{0x78, 0x9C}));
}

Bytes state_header(uint8_t mode) {
    return {4,    0xFF, 0xE8, 0x80, 0xFF, 0, 0, 0, 0xFF, 0,   'B', 'l', 'u', 'e', 0, 0, 0,
            0,    0,    0,    'G',  'r',  'e', 'e', 'n', 'i', 's', 'h', 'e', 's', mode};
}

// The record that state_header's bytes stand for.
PacketStateData state_record(uint8_t mode) {
    PacketStateData s = {};
    s.player_id = 4;
    s.fog_blue = 0xFF;
    s.fog_green = 0xE8;
    s.fog_red = 0x80;
    s.team_1_blue = 0xFF;
    s.team_2_green = 0xFF;
    strcpy(s.team_1_name, "Blue");
    strcpy(s.team_2_name, "Greenishes");  // exactly 10 characters: no NUL on the wire
    s.gamemode = mode;
    return s;
}

TEST(ProtocolLayout, StateDataCaptureTheFlag) {
    Bytes bytes = state_header(0);
    Bytes ctf = {1, 2, 10, 0x02,                                     // scores, limit, team 2 intel held
                 F_10_5, F_20_25, F_60,                              // team 1 intel on the ground
                 7,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,            // team 2 intel held by player 7
                 F_1,  F_2, F_3, F_256_5, F_HALF, F_60};             // bases
    bytes.insert(bytes.end(), ctf.begin(), ctf.end());
    ASSERT_EQ(bytes.size(), 31u + 52u);

    PacketStateData s = state_record(PROTOCOL_GAMEMODE_CTF);
    s.ctf.team_1_score = 1;
    s.ctf.team_2_score = 2;
    s.ctf.capture_limit = 10;
    s.ctf.intels = 2;
    s.ctf.team_1_intel.position[0] = 10.5f;
    s.ctf.team_1_intel.position[1] = 20.25f;
    s.ctf.team_1_intel.position[2] = 60.0f;
    s.ctf.team_2_intel.holder = 7;
    s.ctf.team_1_base[0] = 1.0f;
    s.ctf.team_1_base[1] = 2.0f;
    s.ctf.team_1_base[2] = 3.0f;
    s.ctf.team_2_base[0] = 256.5f;
    s.ctf.team_2_base[1] = 0.5f;
    s.ctf.team_2_base[2] = 60.0f;
    EXPECT_EQ(write_with(protocol_write_PacketStateData, s), bytes);

    PacketStateData r = read_with(protocol_read_PacketStateData, bytes);
    EXPECT_EQ(r.player_id, 4);
    EXPECT_EQ(r.fog_red, 0x80);
    EXPECT_EQ(r.fog_blue, 0xFF);
    EXPECT_EQ(r.team_1_blue, 0xFF);
    EXPECT_EQ(r.team_2_green, 0xFF);
    EXPECT_STREQ(r.team_1_name, "Blue");
    EXPECT_STREQ(r.team_2_name, "Greenishes");
    EXPECT_EQ(r.gamemode, PROTOCOL_GAMEMODE_CTF);
    EXPECT_EQ(r.ctf.team_2_score, 2);
    EXPECT_EQ(r.ctf.capture_limit, 10);
    EXPECT_EQ(r.ctf.intels, 2);
    expect_vec(r.ctf.team_1_intel.position, 10.5f, 20.25f, 60.0f);
    EXPECT_EQ(r.ctf.team_2_intel.holder, 7);
    expect_vec(r.ctf.team_1_base, 1.0f, 2.0f, 3.0f);
    expect_vec(r.ctf.team_2_base, 256.5f, 0.5f, 60.0f);

    // One byte short of the block: dropped.
    bytes.pop_back();
    read_with(protocol_read_PacketStateData, bytes, 0);
}

TEST(ProtocolLayout, StateDataTerritorialControlAlwaysHasSixteenSlots) {
    Bytes bytes = state_header(1);
    bytes.push_back(2);
    Bytes t0 = {F_10_5, F_20_25, F_60, 0}, t1 = {F_256_5, F_1, F_2, 2};
    bytes.insert(bytes.end(), t0.begin(), t0.end());
    bytes.insert(bytes.end(), t1.begin(), t1.end());
    bytes.insert(bytes.end(), 14 * 13, 0);
    ASSERT_EQ(bytes.size(), 31u + 209u);

    PacketStateData s = state_record(PROTOCOL_GAMEMODE_TC);
    s.tc.territory_count = 2;
    s.tc.territory[0] = {10.5f, 20.25f, 60.0f, 0};
    s.tc.territory[1] = {256.5f, 1.0f, 2.0f, 2};
    EXPECT_EQ(write_with(protocol_write_PacketStateData, s), bytes);

    PacketStateData r = read_with(protocol_read_PacketStateData, bytes);
    EXPECT_EQ(r.gamemode, PROTOCOL_GAMEMODE_TC);
    EXPECT_EQ(r.tc.territory_count, 2);
    EXPECT_EQ(r.tc.territory[0].x, 10.5f);
    EXPECT_EQ(r.tc.territory[0].z, 60.0f);
    EXPECT_EQ(r.tc.territory[1].x, 256.5f);
    EXPECT_EQ(r.tc.territory[1].team, 2);

    // A count above 16 cannot index past the table.
    bytes[31] = 200;
    EXPECT_EQ(read_with(protocol_read_PacketStateData, bytes).tc.territory_count, 16);
    // An unknown game mode reads the common part only, for the caller to report.
    Bytes unknown = state_header(7);
    PacketStateData u = read_with(protocol_read_PacketStateData, unknown);
    EXPECT_EQ(u.gamemode, 7);
    EXPECT_STREQ(u.team_2_name, "Greenishes");
}

// ---- World update length rules ----

TEST(ProtocolWorldUpdate, LengthSelectsTheEntryForm) {
    struct Case {
        size_t length;
        int accepted;
        int long_form;
        int count;
    } cases[] = {
        {48, 1, 0, 2}, {50, 1, 1, 2}, {49, 0, 0, 0}, {600, 1, 0, 25}, {0, 1, 0, 0}, {25, 1, 1, 1}, {1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes bytes(c.length, 0);
        static PacketWorldUpdate p;
        EXPECT_EQ(protocol_read_PacketWorldUpdate(bytes.data(), bytes.size(), &p), c.accepted) << c.length;
        EXPECT_EQ(p.long_form, c.long_form) << c.length;
        EXPECT_EQ(p.count, c.count) << c.length;
    }
}

TEST(ProtocolWorldUpdate, EntryLayoutsInBothForms) {
    Bytes shortform = {F_10_5, F_20_25, F_60, F_1, F_0, F_M1, F_1, F_2, F_3, F_0, F_1, F_0};
    static PacketWorldUpdate p;
    ASSERT_EQ(protocol_read_PacketWorldUpdate(shortform.data(), shortform.size(), &p), 1);
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.entries[0].player_id, 0);
    EXPECT_EQ(p.entries[1].player_id, 1);
    expect_vec(p.entries[0].position, 10.5f, 20.25f, 60.0f);
    expect_vec(p.entries[0].orientation, 1.0f, 0.0f, -1.0f);
    expect_vec(p.entries[1].position, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(write_with(protocol_write_PacketWorldUpdate, p), shortform);

    Bytes longform = {9, F_10_5, F_20_25, F_60, F_1, F_0, F_M1, 30, F_1, F_2, F_3, F_0, F_1, F_0};
    ASSERT_EQ(protocol_read_PacketWorldUpdate(longform.data(), longform.size(), &p), 1);
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.long_form, 1);
    EXPECT_EQ(p.entries[0].player_id, 9);
    EXPECT_EQ(p.entries[1].player_id, 30);
    expect_vec(p.entries[1].orientation, 0.0f, 1.0f, 0.0f);
    EXPECT_EQ(write_with(protocol_write_PacketWorldUpdate, p), longform);
}

TEST(ProtocolWorldUpdate, LongFormWithAMultipleOf24EntriesRepeatsOneAndReadsBackAsLongForm) {
    static PacketWorldUpdate p;
    memset(&p, 0, sizeof p);
    p.long_form = 1;
    p.count = 24;
    for (int i = 0; i < 24; i++) {
        p.entries[i].player_id = static_cast<uint8_t>(100 + i);
        p.entries[i].position[0] = static_cast<float>(i);
    }
    Bytes bytes = write_with(protocol_write_PacketWorldUpdate, p);
    EXPECT_EQ(bytes.size(), 25u * 25u);
    static PacketWorldUpdate r;
    ASSERT_EQ(protocol_read_PacketWorldUpdate(bytes.data(), bytes.size(), &r), 1);
    EXPECT_EQ(r.long_form, 1);
    ASSERT_EQ(r.count, 25);
    EXPECT_EQ(r.entries[0].player_id, 100);
    EXPECT_EQ(r.entries[24].player_id, 123);
    EXPECT_EQ(r.entries[24].position[0], 23.0f);
}

// ---- Short packets: one rule for every fixed layout ----

TEST(ProtocolShortPackets, EveryFixedLayoutDropsAPayloadOneByteShortAndIgnoresExtraBytes) {
    using Reader = std::function<int(const uint8_t*, size_t)>;
    struct Case {
        const char* name;
        size_t size;
        Reader read;
    };
#define CASE(T, SIZE)                                                                         \
    Case {                                                                                    \
        #T, SIZE, [](const uint8_t* d, size_t n) {                                           \
            static T p;                                                                       \
            memset(&p, 0x5A, sizeof p);                                                       \
            int ok = protocol_read_##T(d, n, &p);                                             \
            /* A dropped packet leaves a zeroed record, never stale or partial fields. */    \
            static const T zero = {};                                                         \
            if (!ok && memcmp(&p, &zero, sizeof p) != 0)                                      \
                return -1;                                                                    \
            return ok;                                                                        \
        }                                                                                     \
    }
    Case cases[] = {
        CASE(PacketPositionData, 12),   CASE(PacketOrientationData, 12), CASE(PacketInputData, 2),
        CASE(PacketWeaponInput, 2),     CASE(PacketHit, 2),              CASE(PacketSetHP, 14),
        CASE(PacketGrenade, 29),        CASE(PacketSetTool, 2),          CASE(PacketSetColor, 4),
        CASE(PacketExistingPlayer, 11), CASE(PacketMoveObject, 14),      CASE(PacketCreatePlayer, 15),
        CASE(PacketBlockAction, 14),    CASE(PacketBlockLine, 25),       CASE(PacketKillAction, 4),
        CASE(PacketChatMessage, 2),     CASE(PacketPlayerLeft, 1),
        CASE(PacketTerritoryCapture, 3), CASE(PacketProgressBar, 7),     CASE(PacketIntelCapture, 2),
        CASE(PacketIntelPickup, 1),     CASE(PacketIntelDrop, 13),       CASE(PacketFogColor, 4),
        CASE(PacketWeaponReload, 3),    CASE(PacketChangeTeam, 2),       CASE(PacketChangeWeapon, 2),
        CASE(PacketMapCached, 1),       CASE(PacketVersionInfo, 4),
    };
#undef CASE
    // The payload sits at the end of a guarded buffer so that a read past it would show under
    // the sanitizers; the bytes are 0x01 so that a dropped record differs from a read one.
    std::vector<uint8_t> buffer(64, 0x01);
    for (const Case& c : cases) {
        const uint8_t* end = buffer.data() + buffer.size();
        EXPECT_EQ(c.read(end - (c.size - 1), c.size - 1), 0) << c.name << " one byte short";
        EXPECT_EQ(c.read(end, 0), 0) << c.name << " empty";
        EXPECT_EQ(c.read(end - c.size, c.size), 1) << c.name << " exact";
        EXPECT_EQ(c.read(end - (c.size + 3), c.size + 3), 1) << c.name << " longer";
    }
}

TEST(ProtocolShortPackets, ByteHelpersStopAtTheEndAndWritersRefuseWhatDoesNotFit) {
    Bytes two = {0x34, 0x12};
    ProtocolReader r = protocol_reader(two.data(), two.size());
    EXPECT_EQ(protocol_get_u32(&r), 0x1234u);  // missing bytes read as zero
    EXPECT_EQ(r.short_read, 1);
    EXPECT_EQ(protocol_remaining(&r), 0u);
    EXPECT_EQ(protocol_get_u8(&r), 0);

    uint8_t small[13];
    ProtocolWriter w = protocol_writer(small, sizeof small);
    PacketBlockLine line = {1, {1, 2, 3}, {4, 5, 6}};
    EXPECT_EQ(protocol_write_PacketBlockLine(&w, &line), 0);
    EXPECT_EQ(w.overflow, 1);
    EXPECT_LE(w.length, sizeof small);
}

TEST(ProtocolByteHelpers, LittleEndianScalarsAndFixedTexts) {
    uint8_t buffer[32];
    ProtocolWriter w = protocol_writer(buffer, sizeof buffer);
    protocol_put_u32(&w, 0x11223344u);
    protocol_put_s32(&w, -2);
    protocol_put_f32(&w, -1.0f);
    protocol_put_fixed_text(&w, "abcdefghijkl", 4);
    protocol_put_fixed_text(&w, "ab", 4);
    Bytes expected = {0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 0xFF, 0xFF, F_M1, 'a', 'b', 'c', 'd', 'a', 'b', 0, 0};
    EXPECT_EQ(Bytes(buffer, buffer + w.length), expected);

    ProtocolReader r = protocol_reader(buffer, w.length);
    EXPECT_EQ(protocol_get_u32(&r), 0x11223344u);
    EXPECT_EQ(protocol_get_s32(&r), -2);
    EXPECT_EQ(protocol_get_f32(&r), -1.0f);
    char text[5];
    protocol_get_fixed_text(&r, text, 4);
    EXPECT_STREQ(text, "abcd");
    protocol_get_fixed_text(&r, text, 4);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(r.short_read, 0);
}

// ---- Conventions ----

TEST(ProtocolConventions, PositionsDirectionsAndCells) {
    float wire[3] = {10.5f, 20.25f, 60.0f}, client[3], back[3];
    protocol_position_to_client(wire, client);
    expect_vec(client, 10.5f, 3.0f, 20.25f);
    protocol_position_to_wire(client, back);
    expect_vec(back, 10.5f, 20.25f, 60.0f);

    float wdir[3] = {0.5f, -1.0f, 1.0f}, cdir[3], bdir[3];
    protocol_direction_to_client(wdir, cdir);
    expect_vec(cdir, 0.5f, -1.0f, -1.0f);
    protocol_direction_to_wire(cdir, bdir);
    expect_vec(bdir, 0.5f, -1.0f, 1.0f);

    int32_t cell[3] = {7, 300, 63};
    int map[3];
    protocol_block_to_client(cell, map);
    EXPECT_EQ(map[0], 7);
    EXPECT_EQ(map[1], 0);  // wire Z 63 is the bottom layer
    EXPECT_EQ(map[2], 300);
    int32_t wcell[3];
    int top[3] = {1, 63, 2};
    protocol_block_to_wire(top, wcell);
    EXPECT_EQ(wcell[0], 1);
    EXPECT_EQ(wcell[1], 2);
    EXPECT_EQ(wcell[2], 0);
}

TEST(ProtocolConventions, ColoursTravelBlueGreenRedAndPackRedLow) {
    EXPECT_EQ(protocol_color_pack(0x11, 0x22, 0x33), 0x00112233u);
    uint8_t b, g, r;
    protocol_color_unpack(0x00112233u, &b, &g, &r);
    EXPECT_EQ(b, 0x11);
    EXPECT_EQ(g, 0x22);
    EXPECT_EQ(r, 0x33);
}

}  // namespace
