// The served map: ground queries and spawns on small built worlds, the map as it travels
// (compressed once per version, encoded again after a change) and a generated map's sides.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "map.h"
#include "server_support.h"
#include "test_support.h"
#include "world.h"

namespace {

TEST(ServerWorld, GroundTopAndStandableColumns) {
    clear_to_water();
    ground(10, 10, 10, 10, 2);   // too high: no room for a head below the top of the map
    ground(11, 11, 10, 10, 3);
    ground(12, 12, 10, 10, 61);
    ground(13, 13, 10, 10, 62);  // the water level
    map_colors[map_index(14, 30, 10)] = 1;  // a lone floating block over water
    struct {
        int x, top, standable;
    } cases[] = {{10, 2, 0}, {11, 3, 1}, {12, 61, 1}, {13, 62, 0}, {14, 33, 1}, {15, 63, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(world_ground_top(c.x, 10), c.top) << c.x;
        EXPECT_EQ(world_column_standable(c.x, 10), c.standable) << c.x;
    }
    EXPECT_EQ(world_ground_top(-1, 10), -1);
    EXPECT_EQ(world_ground_top(0, 512), -1);

    int cell[3];
    ASSERT_EQ(world_ground_near(20, 10, 0, 511, 10, cell), 1);
    EXPECT_EQ(cell[0], 14);  // the nearest standable column
    EXPECT_EQ(cell[2], 33);
    EXPECT_EQ(world_ground_near(20, 10, 16, 511, 10, cell), 0);  // outside the allowed X range
}

TEST(ServerWorld, SpawnsStandOnTheTopmostGroundOfTheTeamsSide) {
    clear_to_water();
    ground(40, 70, 200, 230, 50);      // west island
    ground(50, 52, 210, 212, 30);      // a tower on it: standing on its roof, not inside it
    ground(400, 430, 300, 330, 40);    // east island
    std::mt19937 rng(5);
    for (int team = 0; team < 2; team++) {
        for (int i = 0; i < 50; i++) {
            float p[3];
            ASSERT_EQ(world_spawn_position(team, &rng, p), 1);
            int x = static_cast<int>(p[0]), y = static_cast<int>(p[1]);
            if (team == 0) {
                EXPECT_TRUE(x >= 40 && x <= 70 && y >= 200 && y <= 230) << x << "," << y;
            } else {
                EXPECT_TRUE(x >= 400 && x <= 430 && y >= 300 && y <= 330) << x << "," << y;
            }
            int top = world_ground_top(x, y);
            EXPECT_FLOAT_EQ(p[2], top - 2.4f);
            EXPECT_FLOAT_EQ(p[0], x + 0.5f);
            // Nothing solid from the top of the map down to the ground.
            for (int z = 0; z < top; z++)
                EXPECT_TRUE(map_isair(x, 63 - z, y));
        }
    }
    // A side without land still yields a position, and says so.
    clear_to_water();
    ground(40, 70, 200, 230, 50);
    float p[3];
    EXPECT_EQ(world_spawn_position(1, &rng, p), 0);
    EXPECT_GE(p[0], 256.0f);
    EXPECT_TRUE(std::isfinite(p[2]));
}

TEST(ServerWorld, AChangedMapIsEncodedAndCompressedAgainOnce) {
    Bytes vxl = test_flat_vxl(40);
    ASSERT_EQ(world_load_data(vxl.data(), vxl.size(), "flat"), 1);
    std::shared_ptr<const WorldMapBlob> first = world_map_blob();
    // Until it changes, the file's own bytes are served.
    EXPECT_EQ(first->crc, libdeflate_crc32(0, vxl.data(), vxl.size()));
    map_set(5, 63 - 39, 7, 0x00ABCDEF);
    world_map_changed();
    std::shared_ptr<const WorldMapBlob> second = world_map_blob();
    EXPECT_NE(second->crc, first->crc);
    EXPECT_EQ(world_map_blob(), second);
    std::vector<uint8_t> raw(second->raw_size);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t got = 0;
    ASSERT_EQ(libdeflate_zlib_decompress(d, second->compressed.data(), second->compressed.size(), raw.data(),
                                         raw.size(), &got),
              LIBDEFLATE_SUCCESS);
    libdeflate_free_decompressor(d);
    EXPECT_EQ(libdeflate_crc32(0, raw.data(), got), second->crc);
    // Decoded again, the change is there.
    ASSERT_EQ(map_vxl_load(raw.data(), got), 1);
    EXPECT_EQ(map_get(5, 63 - 39, 7), 0x00ABCDEFu);
    EXPECT_EQ(map_get(6, 63 - 40, 7), 0x00102030u);  // file bytes blue, green, red
}

TEST(ServerWorld, AGeneratedMapHasGroundOnBothSidesAndBasesAtTheGeneratorsPlaces) {
    world_generate(1234);
    EXPECT_STREQ(world_map_name(), "generated-1234");
    int x, y;
    world_team_anchor(0, &x, &y);
    EXPECT_LT(x, 256);
    world_team_anchor(1, &x, &y);
    EXPECT_GE(x, 256);
    std::mt19937 rng(3);
    for (int team = 0; team < 2; team++) {
        float p[3];
        EXPECT_EQ(world_spawn_position(team, &rng, p), 1);
        EXPECT_EQ(p[0] >= 256.0f, team == 1);
    }
    std::shared_ptr<const WorldMapBlob> blob = world_map_blob();
    EXPECT_GT(blob->compressed.size(), 1000u);
    EXPECT_LT(blob->compressed.size(), blob->raw_size);
}

}  // namespace
