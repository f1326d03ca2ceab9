// The generated assets: every file of the client's tables exists and parses with readers
// written here from the file formats (not the generator's code), the models fit the way the
// client assembles a player, and the output is the same on every run.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include <stb/stb_truetype.h>

#include "assetgen.h"
#include "flags.h"
#include "test_support.h"

namespace {

const char* const KV6_FILES[] = {
    "playerdead", "playerhead", "playertorso", "playertorsoc", "playerarms", "playerleg",
    "playerlegc", "intel", "cp", "semi", "smg", "shotgun", "spade", "block", "grenade",
    "semitracer", "smgtracer", "shotguntracer", "semicasing", "smgcasing", "shotguncasing",
};

struct PngSize {
    const char* path;
    unsigned width, height;
};

const PngSize PNG_FILES[] = {
    {"png/splash.png", 512, 384},      {"png/health.png", 32, 32},
    {"png/block.png", 32, 32},         {"png/grenade.png", 32, 32},
    {"png/semiammo.png", 32, 32},      {"png/smgammo.png", 32, 32},
    {"png/shotgunammo.png", 32, 32},   {"png/semi.png", 1024, 768},
    {"png/smg.png", 1024, 768},        {"png/shotgun.png", 1024, 768},
    {"png/white.png", 8, 8},           {"png/target.png", 16, 16},
    {"png/indicator.png", 256, 256},   {"png/player.png", 16, 16},
    {"png/medical.png", 16, 16},       {"png/intel.png", 16, 16},
    {"png/command.png", 16, 16},       {"png/tracer.png", 16, 16},
    {"png/ui/wait.png", 64, 64},       {"png/ui/join.png", 32, 32},
    {"png/ui/reload.png", 32, 32},     {"png/ui/bg.png", 512, 512},
    {"png/ui/input.png", 32, 32},      {"png/ui/box_empty.png", 32, 32},
    {"png/ui/box_check.png", 32, 32},  {"png/ui/arrow.png", 32, 32},
    {"png/ui/flags.png", 256, 256},    {"png/ui/alert.png", 64, 64},
};

const char* const WAV_FILES[] = {
    "footstep1", "footstep2", "footstep3", "footstep4", "wade1", "wade2", "wade3", "wade4",
    "jump", "land", "waterjump", "waterland", "explode", "waterexplode", "grenadebounce", "pin",
    "fallhurt", "pickup", "horn", "semishoot", "semireload", "smgshoot", "smgreload",
    "shotgunshoot", "shotgunreload", "cock", "hitground", "hitplayer", "build", "woosh", "whack",
    "death", "beep1", "beep2", "switch", "empty", "intro", "debris", "bounce", "impact",
};

// One generation shared by the tests (it takes about a second).
const std::map<std::string, std::vector<uint8_t>>& generated() {
    static std::map<std::string, std::vector<uint8_t>> files;
    if (files.empty()) {
        std::vector<AssetFile> list;
        EXPECT_EQ(assetgen_build(list), 1);
        for (AssetFile& f : list)
            files[f.path] = std::move(f.bytes);
    }
    return files;
}

const std::vector<uint8_t>& file(const std::string& path) {
    static const std::vector<uint8_t> none;
    auto it = generated().find(path);
    return it == generated().end() ? none : it->second;
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
    return (uint16_t)(b[at] | b[at + 1] << 8);
}

float f32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = u32(b, at);
    float f;
    memcpy(&f, &v, 4);
    return f;
}

// A KV6 file as the client reads it: heights from the top, voxels column by column.
struct Kv6 {
    int xsiz = 0, ysiz = 0, zsiz = 0;
    float xpiv = 0, ypiv = 0, zpiv_top = 0;
    struct Voxel {
        int x, y, z;  // z from the top
        uint32_t color;
        int fourth, visibility, normal;
    };
    std::vector<Voxel> voxels;
    std::map<std::tuple<int, int, int>, int> at;  // position -> voxel index
};

// Parses strictly; any inconsistency is a test failure with the file's name.
Kv6 kv6_parse(const std::string& name) {
    const std::vector<uint8_t>& b = file("kv6/" + name + ".kv6");
    Kv6 m;
    EXPECT_GE(b.size(), 32u) << name;
    if (b.size() < 32)
        return m;
    EXPECT_EQ(memcmp(b.data(), "Kvxl", 4), 0) << name;
    m.xsiz = (int)u32(b, 4);
    m.ysiz = (int)u32(b, 8);
    m.zsiz = (int)u32(b, 12);
    m.xpiv = f32(b, 16);
    m.ypiv = f32(b, 20);
    m.zpiv_top = f32(b, 24);
    uint32_t n = u32(b, 28);
    EXPECT_GT(m.xsiz, 0) << name;
    EXPECT_GT(m.ysiz, 0) << name;
    EXPECT_GT(m.zsiz, 0) << name;
    EXPECT_LT(m.xsiz * m.ysiz * m.zsiz, 65536) << name;
    size_t expected = 32 + 8 * (size_t)n + 4 * (size_t)m.xsiz + 2 * (size_t)m.xsiz * m.ysiz;
    EXPECT_EQ(b.size(), expected) << name << ": numvoxs and sizes do not match the length";
    if (b.size() != expected)
        return m;
    size_t per_x = 32 + 8 * (size_t)n, per_column = per_x + 4 * (size_t)m.xsiz;
    size_t next = 0, total = 0;
    for (int x = 0; x < m.xsiz; x++) {
        size_t in_x = 0;
        for (int y = 0; y < m.ysiz; y++) {
            int count = u16(b, per_column + 2 * ((size_t)x * m.ysiz + y));
            total += count;
            in_x += count;
            int last_z = -1;
            for (int i = 0; i < count && next < n; i++, next++) {
                size_t v = 32 + 8 * next;
                Kv6::Voxel vox{x, y, u16(b, v + 4), u32(b, v) & 0xFFFFFF, b[v + 3], b[v + 6], b[v + 7]};
                EXPECT_LT(vox.z, m.zsiz) << name;
                EXPECT_GT(vox.z, last_z) << name << ": column voxels out of order or repeated";
                last_z = vox.z;
                m.at[{x, y, vox.z}] = (int)m.voxels.size();
                m.voxels.push_back(vox);
            }
        }
        EXPECT_EQ(u32(b, per_x + 4 * (size_t)x), in_x) << name << ": per-x count of column " << x;
    }
    EXPECT_EQ(total, n) << name << ": column counts do not add up to numvoxs";
    return m;
}

// The direction table as the client defines it (file axes).
void normal_entry(int i, float out[3]) {
    if (i == 255) {
        out[0] = out[1] = 0;
        out[2] = 1;
        return;
    }
    double z = (2.0 * i - 254) / 255, r = std::sqrt(1 - z * z), t = i * M_PI * (3 - std::sqrt(5.0));
    out[0] = (float)(r * std::cos(t));
    out[1] = (float)(r * std::sin(t));
    out[2] = (float)z;
}

// Cells reachable from outside the box through cells with no stored voxel: the space a
// visibility bit may face.
std::set<std::tuple<int, int, int>> outside_air(const Kv6& m) {
    std::set<std::tuple<int, int, int>> air;
    std::vector<std::tuple<int, int, int>> todo = {{-1, -1, -1}};
    air.insert(todo[0]);
    while (!todo.empty()) {
        auto [x, y, z] = todo.back();
        todo.pop_back();
        const int d[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
        for (auto& s : d) {
            std::tuple<int, int, int> c{x + s[0], y + s[1], z + s[2]};
            auto [cx, cy, cz] = c;
            if (cx < -1 || cy < -1 || cz < -1 || cx > m.xsiz || cy > m.ysiz || cz > m.zsiz)
                continue;
            if (air.count(c) || m.at.count(c))
                continue;
            air.insert(c);
            todo.push_back(c);
        }
    }
    return air;
}

TEST(AssetgenTest, WritesEveryFileOfTheClientTablesAndNothingElse) {
    std::set<std::string> expected;
    for (const char* n : KV6_FILES)
        expected.insert(std::string("kv6/") + n + ".kv6");
    for (const PngSize& p : PNG_FILES)
        expected.insert(p.path);
    for (const char* n : WAV_FILES)
        expected.insert(std::string("wav/") + n + ".wav");
    expected.insert("fonts/Fixedsys.ttf");
    expected.insert("fonts/Terminal.ttf");
    std::set<std::string> got;
    for (auto& [path, bytes] : generated())
        got.insert(path);
    EXPECT_EQ(got, expected);
}

TEST(AssetgenTest, ModelsParseWithConsistentColumnsVisibilityAndNormals) {
    for (const char* name : KV6_FILES) {
        Kv6 m = kv6_parse(name);
        ASSERT_FALSE(m.voxels.empty()) << name;
        EXPECT_GE(m.xpiv, 0) << name;
        EXPECT_LE(m.xpiv, m.xsiz) << name;
        EXPECT_GE(m.ypiv, 0) << name;
        EXPECT_LE(m.ypiv, m.ysiz) << name;
        EXPECT_GE(m.zpiv_top, 0) << name;
        EXPECT_LE(m.zpiv_top, m.zsiz) << name;
        std::set<std::tuple<int, int, int>> air = outside_air(m);
        // Face bits in file axes: -x, +x, -y, +y, top (z - 1), bottom (z + 1).
        const int dirs[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
        for (const Kv6::Voxel& v : m.voxels) {
            EXPECT_EQ(v.fourth, 0) << name;
            EXPECT_NE(v.visibility, 0) << name << ": a hidden voxel was stored";
            float open[3] = {0, 0, 0};
            for (int f = 0; f < 6; f++) {
                std::tuple<int, int, int> c{v.x + dirs[f][0], v.y + dirs[f][1], v.z + dirs[f][2]};
                bool exposed = air.count(c) > 0;
                EXPECT_EQ((v.visibility >> f & 1) != 0, exposed)
                    << name << " voxel " << v.x << "," << v.y << "," << v.z << " face " << f;
                if (exposed)
                    for (int k = 0; k < 3; k++)
                        open[k] += dirs[f][k];
            }
            // The normal leans into the model, away from its open faces, as the client's light
            // wants it (catches a flipped z or swapped axes).
            float n[3];
            normal_entry(v.normal, n);
            float len = std::sqrt(open[0] * open[0] + open[1] * open[1] + open[2] * open[2]);
            if (len > 0) {
                EXPECT_LT(n[0] * open[0] + n[1] * open[1] + n[2] * open[2], 0.2f * len)
                    << name << " voxel " << v.x << "," << v.y << "," << v.z;
            }
        }
    }
}

TEST(AssetgenTest, TeamColourOnlyWhereTheTeamTintsIt) {
    const std::set<std::string> team = {"playerdead", "playertorso", "playertorsoc", "playerarms",
                                        "playerleg", "playerlegc", "intel", "cp"};
    for (const char* name : KV6_FILES) {
        Kv6 m = kv6_parse(name);
        int black = 0;
        for (const Kv6::Voxel& v : m.voxels)
            black += v.color == 0;
        if (team.count(name))
            EXPECT_GT(black, (int)m.voxels.size() / 5) << name << " shows too little team colour";
        else
            EXPECT_EQ(black, 0) << name << " would be tinted";
    }
}

TEST(AssetgenTest, BlockIsAllGrey110SoTintingGivesTheChosenColour) {
    Kv6 m = kv6_parse("block");
    ASSERT_FALSE(m.voxels.empty());
    for (const Kv6::Voxel& v : m.voxels)
        ASSERT_EQ(v.color, 0x6E6E6Eu);
}

// Heights in blocks of a model's bottom and top relative to its pivot.
void model_extent(const Kv6& m, float scale, float* bottom, float* top) {
    float zpiv = m.zsiz - m.zpiv_top;  // from the bottom, as the client flips it
    *bottom = -zpiv * scale;
    *top = (m.zsiz - zpiv) * scale;
}

TEST(AssetgenTest, BodyPartsMeetAtTheirJointsWhenAssembled) {
    // A remote player's body base is 0.85 above its position standing and 0.8 crouching;
    // its feet are 1.25 and 0.35 below the position. The legs hang from the torso's bottom
    // (the crouched ones from 0.6 of its height), the head sits on the base.
    Kv6 head = kv6_parse("playerhead"), torso = kv6_parse("playertorso"), leg = kv6_parse("playerleg");
    Kv6 torsoc = kv6_parse("playertorsoc"), legc = kv6_parse("playerlegc");
    float bottom, top;
    model_extent(head, 0.1f, &bottom, &top);
    EXPECT_NEAR(bottom, 0.0f, 1e-4f);
    EXPECT_NEAR(0.85f + top, 1.45f + 0.1f, 0.11f) << "head top should match the body's height";
    model_extent(torso, 0.1f, &bottom, &top);
    EXPECT_NEAR(top, 0.0f, 1e-4f) << "torso hangs from the base";
    model_extent(leg, 0.1f, &bottom, &top);
    EXPECT_NEAR(top, 0.0f, 1e-4f) << "leg hangs from the hip";
    float feet = 0.85f - torso.zsiz * 0.1f + bottom;
    EXPECT_NEAR(feet, -1.25f, 0.051f) << "standing feet should touch the floor";
    model_extent(legc, 0.1f, &bottom, &top);
    EXPECT_NEAR(top, 0.0f, 1e-4f);
    float feetc = 0.8f - torsoc.zsiz * 0.1f * 0.6f + bottom;
    EXPECT_NEAR(feetc, -0.35f, 0.051f) << "crouched feet should touch the floor";
    // Legs are placed at +-(torso width - leg width) / 2 from the middle: the leg pivot must be
    // the leg's middle and the torso's the torso's middle, so the legs end flush with the sides.
    EXPECT_FLOAT_EQ(leg.xpiv, leg.xsiz / 2.0f);
    EXPECT_FLOAT_EQ(legc.xpiv, legc.xsiz / 2.0f);
    EXPECT_FLOAT_EQ(torso.xpiv, torso.xsiz / 2.0f);
    EXPECT_EQ(leg.xsiz * 2, torso.xsiz);
}

TEST(AssetgenTest, GunsGripWhereTheArmsHandsAre) {
    // The item pivot is 1.0 in front of the shoulders; the right hand is 0.46 in front. Every
    // gun has voxels at the hand (0.54 behind its pivot, within the grip's height).
    for (const char* name : {"semi", "smg", "shotgun", "spade"}) {
        Kv6 m = kv6_parse(name);
        int grip_y = (int)std::floor(m.ypiv - 0.54f / 0.05f);
        bool found = false;
        for (const Kv6::Voxel& v : m.voxels)
            found |= v.y == grip_y && std::fabs(v.x + 0.5f - m.xpiv) < 1.0f;
        EXPECT_TRUE(found) << name << " has nothing in the right hand";
    }
}

TEST(AssetgenTest, ImagesDecodeWithTheirSizes) {
    for (const PngSize& p : PNG_FILES) {
        const std::vector<uint8_t>& b = file(p.path);
        std::vector<unsigned char> rgba;
        unsigned w = 0, h = 0;
        ASSERT_EQ(lodepng::decode(rgba, w, h, b), 0u) << p.path;
        EXPECT_EQ(w, p.width) << p.path;
        EXPECT_EQ(h, p.height) << p.path;
        size_t opaque = 0;
        for (size_t i = 3; i < rgba.size(); i += 4)
            opaque += rgba[i] > 0;
        EXPECT_GT(opaque, 0u) << p.path << " is empty";
    }
}

std::vector<unsigned char> decode(const std::string& path, unsigned* w, unsigned* h) {
    std::vector<unsigned char> rgba;
    EXPECT_EQ(lodepng::decode(rgba, *w, *h, file(path)), 0u) << path;
    return rgba;
}

TEST(AssetgenTest, TintedIconsAreGreySoTheHudColourShows) {
    for (const char* path : {"png/health.png", "png/block.png", "png/grenade.png", "png/semiammo.png",
                             "png/smgammo.png", "png/shotgunammo.png", "png/player.png", "png/intel.png",
                             "png/command.png", "png/medical.png"}) {
        unsigned w, h;
        std::vector<unsigned char> p = decode(path, &w, &h);
        int bright = 0;
        for (size_t i = 0; i < p.size(); i += 4) {
            if (p[i + 3] == 0)
                continue;
            ASSERT_TRUE(p[i] == p[i + 1] && p[i + 1] == p[i + 2]) << path << " has a coloured pixel";
            bright += p[i] > 200 && p[i + 3] == 255;
        }
        EXPECT_GT(bright, 10) << path << " has no light body to tint";
    }
}

TEST(AssetgenTest, InputFieldMiddleStretchesAndBackgroundTiles) {
    unsigned w, h;
    std::vector<unsigned char> in = decode("png/ui/input.png", &w, &h);
    // The middle part (u 0.25..0.75) is drawn stretched: all its columns must be the same.
    for (unsigned y = 0; y < h; y++)
        for (unsigned x = w / 4 + 1; x < w * 3 / 4; x++)
            ASSERT_EQ(memcmp(&in[(y * w + x) * 4], &in[(y * w + w / 4) * 4], 4), 0) << x << "," << y;
    // The background repeats: the seam across the image edge may differ no more than the
    // seams between its own 16-pixel blocks do.
    std::vector<unsigned char> bg = decode("png/ui/bg.png", &w, &h);
    auto column_diff = [&](unsigned a, unsigned b) {
        long d = 0;
        for (unsigned y = 0; y < h; y++)
            for (int c = 0; c < 3; c++)
                d += std::labs((long)bg[(y * w + a) * 4 + c] - bg[(y * w + b) * 4 + c]);
        return d;
    };
    auto row_diff = [&](unsigned a, unsigned b) {
        long d = 0;
        for (unsigned x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                d += std::labs((long)bg[(a * w + x) * 4 + c] - bg[(b * w + x) * 4 + c]);
        return d;
    };
    long worst_column = 0, worst_row = 0;
    for (unsigned k = 16; k < w; k += 16) {
        worst_column = std::max(worst_column, column_diff(k - 1, k));
        worst_row = std::max(worst_row, row_diff(k - 1, k));
    }
    EXPECT_LE(column_diff(w - 1, 0), worst_column);
    EXPECT_LE(row_diff(h - 1, 0), worst_row);
}

TEST(AssetgenTest, FlagAtlasHasAFlagInEveryListedCellAndMarginsClear) {
    unsigned w, h;
    std::vector<unsigned char> atlas = decode("png/ui/flags.png", &w, &h);
    ASSERT_EQ(w, (unsigned)FLAGS_ATLAS_WIDTH);
    ASSERT_EQ(h, (unsigned)FLAGS_ATLAS_HEIGHT);
    std::set<std::vector<unsigned char>> seen;
    for (int cell = 0; cell < FLAGS_COLUMNS * FLAGS_ROWS; cell++) {
        int cx = (cell % FLAGS_COLUMNS) * FLAGS_CELL_WIDTH, cy = (cell / FLAGS_COLUMNS) * FLAGS_CELL_HEIGHT;
        std::vector<unsigned char> pixels;
        int opaque = 0, margin = 0;
        for (int y = 0; y < FLAGS_CELL_HEIGHT; y++)
            for (int x = 0; x < FLAGS_CELL_WIDTH; x++) {
                const unsigned char* p = &atlas[((cy + y) * w + cx + x) * 4];
                bool inside = x >= 1 && y >= 1 && x <= FLAGS_IMAGE_WIDTH && y <= FLAGS_IMAGE_HEIGHT;
                if (inside) {
                    opaque += p[3] == 255;
                    pixels.insert(pixels.end(), p, p + 4);
                } else {
                    margin += p[3] != 0;
                }
            }
        EXPECT_EQ(margin, 0) << "cell " << cell;
        if (cell < flags_count) {
            EXPECT_EQ(opaque, FLAGS_IMAGE_WIDTH * FLAGS_IMAGE_HEIGHT) << "cell " << cell << " " << flags_codes[cell];
            EXPECT_TRUE(seen.insert(pixels).second) << flags_codes[cell] << " looks like another flag";
        } else {
            EXPECT_EQ(opaque, 0) << "cell " << cell;
        }
    }
    EXPECT_GE(flags_count, 22);
}

TEST(AssetgenTest, SoundsAreMono16BitAudibleAndUnclipped) {
    for (const char* name : WAV_FILES) {
        const std::vector<uint8_t>& b = file(std::string("wav/") + name + ".wav");
        ASSERT_GE(b.size(), 44u) << name;
        EXPECT_EQ(memcmp(&b[0], "RIFF", 4), 0) << name;
        EXPECT_EQ(u32(b, 4), b.size() - 8) << name;
        EXPECT_EQ(memcmp(&b[8], "WAVEfmt ", 8), 0) << name;
        EXPECT_EQ(u32(b, 16), 16u) << name;
        EXPECT_EQ(u16(b, 20), 1) << name << ": not PCM";
        EXPECT_EQ(u16(b, 22), 1) << name << ": world sounds must be mono";
        uint32_t rate = u32(b, 24);
        EXPECT_TRUE(rate == 22050 || rate == 44100) << name;
        EXPECT_EQ(u32(b, 28), rate * 2) << name;
        EXPECT_EQ(u16(b, 32), 2) << name;
        EXPECT_EQ(u16(b, 34), 16) << name;
        EXPECT_EQ(memcmp(&b[36], "data", 4), 0) << name;
        ASSERT_EQ(u32(b, 40), b.size() - 44) << name;
        size_t n = (b.size() - 44) / 2;
        double seconds = (double)n / rate;
        EXPECT_GT(seconds, 0.05) << name;
        EXPECT_LT(seconds, 3.0) << name;
        int peak = 0, at_peak_run = 0, longest_run = 0;
        double energy = 0;
        for (size_t i = 0; i < n; i++) {
            int s = (int16_t)u16(b, 44 + 2 * i);
            peak = std::max(peak, std::abs(s));
            energy += (double)s * s;
            at_peak_run = std::abs(s) >= 32767 ? at_peak_run + 1 : 0;
            longest_run = std::max(longest_run, at_peak_run);
        }
        EXPECT_GT(peak, 32767 * 3 / 10) << name << " is nearly silent";
        EXPECT_LT(peak, 32767) << name << " clips";
        EXPECT_EQ(longest_run, 0) << name;
        EXPECT_GT(std::sqrt(energy / n), 300.0) << name << " has almost no energy";
        // No click at the ends.
        EXPECT_LT(std::abs((int16_t)u16(b, 44)), 2000) << name;
        EXPECT_LT(std::abs((int16_t)u16(b, 44 + 2 * (n - 1))), 2000) << name;
    }
}

TEST(AssetgenTest, ShotsDifferByWeapon) {
    // The rifle's crack, the SMG's short snap and the shotgun's long boom.
    auto seconds = [](const char* name) { return (file(std::string("wav/") + name + ".wav").size() - 44) / 2 / 22050.0; };
    EXPECT_LT(seconds("smgshoot"), seconds("semishoot"));
    EXPECT_LT(seconds("semishoot"), seconds("shotgunshoot"));
    EXPECT_NE(file("wav/footstep1.wav"), file("wav/footstep2.wav"));
    EXPECT_NE(file("wav/wade3.wav"), file("wav/wade4.wav"));
}

uint32_t font_u32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// The byte offset of a table's directory entry.
size_t font_table(const std::vector<uint8_t>& b, const char* tag) {
    for (int i = 0; i < (b[4] << 8 | b[5]); i++)
        if (memcmp(&b[12 + 16 * i], tag, 4) == 0)
            return 12 + 16 * i;
    return 0;
}

TEST(AssetgenTest, FontsAreTheSystemFilesWithVerticalMetricsThatFitTheHud) {
    for (const FontSource& f : assetgen_fonts) {
        const std::vector<uint8_t>& b = file(f.path);
        ASSERT_GE(b.size(), 12u) << f.path;
        bool truetype = (b[0] == 0 && b[1] == 1 && b[2] == 0 && b[3] == 0) || memcmp(b.data(), "true", 4) == 0;
        EXPECT_TRUE(truetype) << f.path;
        std::string text = test_read_file(f.system_path);
        std::vector<uint8_t> system(text.begin(), text.end());
        ASSERT_EQ(b.size(), system.size()) << f.path;
        // Only the hhea ascender and descender change, with the checksums that cover them.
        size_t hhea = font_table(b, "hhea"), head = font_table(b, "head");
        ASSERT_TRUE(hhea && head);
        size_t hhea_at = font_u32(b, hhea + 8), head_at = font_u32(b, head + 8);
        std::set<size_t> allowed;
        for (size_t k = 0; k < 4; k++)
            allowed.insert({hhea_at + 4 + k, hhea + 4 + k, head + 4 + k, head_at + 8 + k});
        int changed = 0;
        for (size_t i = 0; i < b.size(); i++) {
            if (b[i] != system[i]) {
                changed++;
                ASSERT_TRUE(allowed.count(i)) << f.path << " byte " << i;
            }
        }
        EXPECT_GT(changed, 0) << f.path;
        uint32_t sum = 0;
        for (size_t i = 0; i < b.size(); i += 4)
            sum += font_u32(b, i) * (i + 4 <= b.size());
        EXPECT_EQ(sum, 0xB1B0AFBAu) << f.path << ": the whole-file checksum holds";

        // Baked as the client bakes it, every printable glyph fits the box and the advance.
        stbtt_fontinfo info;
        ASSERT_TRUE(stbtt_InitFont(&info, b.data(), 0));
        float size = 100.0f, scale = stbtt_ScaleForPixelHeight(&info, size * f.fit.bake);
        for (int c = 32; c < 127; c++) {
            int x0, y0, x1, y1, advance, bearing;
            stbtt_GetCodepointHMetrics(&info, c, &advance, &bearing);
            EXPECT_LE(advance * scale, f.fit.advance * size + 0.01f) << f.path << " '" << char(c) << "'";
            if (!stbtt_GetCodepointBox(&info, c, &x0, &y0, &x1, &y1))
                continue;
            EXPECT_LE(y1 * scale, f.fit.ascent * size + 0.01f) << f.path << " '" << char(c) << "'";
            EXPECT_LE(-y0 * scale, f.fit.descent * size + 0.01f) << f.path << " '" << char(c) << "'";
        }
        EXPECT_LE(f.fit.ascent, 0.75f) << "the baseline is 0.75 x size below the top";
        EXPECT_LE(f.fit.descent, 0.25f);
    }
    EXPECT_NE(file("fonts/Fixedsys.ttf"), file("fonts/Terminal.ttf"));
}

TEST(AssetgenTest, SameBytesOnEveryRunAndWrittenAsBuilt) {
    std::vector<AssetFile> second;
    ASSERT_EQ(assetgen_build(second), 1);
    ASSERT_EQ(second.size(), generated().size());
    for (const AssetFile& f : second)
        EXPECT_TRUE(f.bytes == file(f.path)) << f.path << " differs between runs";
    TempDir dir;
    ASSERT_EQ(assetgen_write(dir.path + "/run", second), 1);
    for (const AssetFile& f : second)
        EXPECT_EQ(test_read_file(dir.path + "/run/" + f.path), std::string(f.bytes.begin(), f.bytes.end()))
            << f.path;
    LogCapture log;
    EXPECT_EQ(assetgen_write("/proc/no/such/dir", second), 0);
    EXPECT_NE(log.text().find("Could not"), std::string::npos);
}

}  // namespace
