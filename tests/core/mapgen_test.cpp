// The map generator: the same map for a seed, and what the generated map holds.
#include "mapgen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "map.h"
#include "mapgen_test_support.h"
#include "rand15.h"

namespace {

using namespace mapgen_test;

int top_solid(int x, int z) {
    for (int y = 63; y >= 0; y--)
        if (!map_isair(x, y, z))
            return y;
    return -1;
}

bool is_water(uint32_t c) {
    int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return b > r + 60 && b > g + 30;
}

TEST_F(MapgenTest, SameSeedGivesTheSameBytesAndOtherSeedsOthers) {
    MapgenLayout first, again, other;
    mapgen_generate(1, &first);
    std::vector<uint8_t> a = map_vxl_encode();
    mapgen_generate(2, &other);
    std::vector<uint8_t> c = map_vxl_encode();
    mapgen_generate(1, &again);
    std::vector<uint8_t> b = map_vxl_encode();
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(memcmp(&first, &again, sizeof first), 0);
    // About as large as the maps players make.
    for (size_t size : {a.size(), c.size()}) {
        EXPECT_GT(size, 1500000u);
        EXPECT_LT(size, 4500000u);
    }
}

TEST_F(MapgenTest, GeneratedMapHasWaterLandTeamSidesAndStructures) {
    MapgenLayout layout;
    mapgen_generate(3, &layout);

    // Water is the bottom layer everywhere; low ground floods, and there is land above it.
    int water = 0, land = 0;
    for (int z = 0; z < 512; z++) {
        for (int x = 0; x < 512; x++) {
            ASSERT_FALSE(map_isair(x, 0, z)) << x << "," << z;
            int top = top_solid(x, z);
            if (top == 0) {
                ASSERT_TRUE(is_water(map_get(x, 0, z))) << x << "," << z;
                water++;
            } else {
                land++;
            }
        }
    }
    EXPECT_GT(water, 512 * 512 / 20);
    EXPECT_GT(land, 512 * 512 / 2);
    // The rim is sea, so the wrapped-around copies of the map meet water.
    EXPECT_EQ(top_solid(0, 0), 0);
    EXPECT_EQ(top_solid(511, 256), 0);

    // Team 1 holds the west, team 2 the east, each on a flat plateau with room to stand.
    EXPECT_LT(layout.base_x[0], 256);
    EXPECT_GE(layout.base_x[1], 256);
    for (int team = 0; team < 2; team++) {
        SCOPED_TRACE(team);
        int bx = layout.base_x[team], bz = layout.base_z[team], by = layout.base_y[team];
        int flat = 0, total = 0;
        for (int dz = -20; dz <= 20; dz++) {
            for (int dx = -20; dx <= 20; dx++) {
                if (dx * dx + dz * dz < 100 || dx * dx + dz * dz > 400)
                    continue;
                total++;
                flat += top_solid(bx + dx, bz + dz) == by;
            }
        }
        EXPECT_GT(flat, total * 95 / 100);
        // The tower: hollow inside under a roof, a door toward the river, battlements.
        int roof = layout.tower_top_y[team];
        EXPECT_GT(roof, by + 10);
        EXPECT_FALSE(map_isair(bx, roof, bz));
        for (int y = by + 1; y < roof; y++)
            EXPECT_TRUE(map_isair(bx, y, bz)) << y;
        EXPECT_FALSE(map_isair(bx + 4, by + 8, bz + 2));
        int door_x = team == 0 ? bx + 4 : bx - 4;
        for (int y = by + 1; y <= by + 3; y++)
            EXPECT_TRUE(map_isair(door_x, y, bz)) << y;
        EXPECT_FALSE(map_isair(bx + 4, roof + 1, bz + 4));
        // The wall in front of the base, open at its gate.
        int wx = layout.wall_x[team], gz = layout.gate_z[team];
        EXPECT_LT(abs(wx - 256), abs(bx - 256));
        EXPECT_TRUE(map_isair(wx, top_solid(wx, gz) + 1, gz));
        int blocked = 0;
        for (int dz = 10; dz <= 50; dz += 10) {
            int ground = top_solid(wx - 1, gz + dz);
            blocked += !map_isair(wx, ground + 3, gz + dz);
        }
        EXPECT_GE(blocked, 4);
    }

    // The bridge: a deck over the river's water with open air under its middle.
    int rx = layout.river_x_at_bridge, y = layout.bridge_y, z = layout.bridge_z;
    EXPECT_GT(rx, layout.base_x[0]);
    EXPECT_LT(rx, layout.base_x[1]);
    EXPECT_FALSE(map_isair(rx, y, z));
    EXPECT_TRUE(is_water(map_get(rx, 0, z)));
    for (int below = 1; below < y; below++)
        EXPECT_TRUE(map_isair(rx, below, z)) << below;
    for (int x = layout.bridge_x0; x <= layout.bridge_x1; x++)
        EXPECT_FALSE(map_isair(x, y, z)) << x;
    // Both ends meet ground at the deck's height, so players walk on and off it.
    EXPECT_EQ(top_solid(layout.bridge_x0 - 1, z), y);
    EXPECT_EQ(top_solid(layout.bridge_x1 + 1, z), y);
    // The island towers stand in the river.
    for (int i = 0; i < 2; i++) {
        int ox = layout.outpost_x[i], oz = layout.outpost_z[i];
        EXPECT_GT(top_solid(ox, oz), 10);
        EXPECT_TRUE(map_isair(ox, 8, oz));
        EXPECT_EQ(top_solid(ox + 12, oz), 0);
    }

    // Buried voxels carry the decoder's own ground colour, so the file can leave them out.
    std::vector<uint64_t> masks(512 * 512);
    map_solid_masks(masks.data());
    size_t hidden = 0;
    for (int z = 0; z < 512; z++) {
        for (int x = 0; x < 512; x++) {
            for (uint64_t bits = map_hidden_bits(masks.data(), x, z); bits; bits &= bits - 1) {
                int y = __builtin_ctzll(bits);
                ASSERT_EQ(map_colors[map_index(x, y, z)], map_dirt_color(x, y, z));
                hidden++;
            }
        }
    }
    EXPECT_GT(hidden, 1000000u);

    // Encoding and decoding in a fresh client gives the same map.
    std::vector<uint32_t> original(map_colors, map_colors + STORE_WORDS);
    std::vector<uint8_t> encoded = map_vxl_encode();
    rand15_reset();
    ASSERT_EQ(map_vxl_load(encoded.data(), encoded.size()), 1);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), map_colors));
}

}  // namespace
