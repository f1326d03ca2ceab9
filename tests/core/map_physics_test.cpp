// The detachment search: which removals let a group fall, what leaves the map, what the hook
// and the re-mesh queue see, and the bottom layer that always holds.
#include "map_physics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <array>
#include <vector>

#include "map.h"
#include "test_support.h"

namespace {

const uint32_t STONE = 0x00406080u;

struct Seen {
    std::vector<std::vector<uint32_t>> groups;
    std::vector<std::vector<uint32_t>> colors;
    std::vector<std::array<float, 3>> centers;
    std::set<std::pair<int, int>> remeshed;  // chunk column (x / 16, z / 16)
};
Seen* seen = nullptr;

void record_group(const MapFallingGroup* g) {
    seen->groups.emplace_back(g->blocks, g->blocks + g->count);
    seen->colors.emplace_back(g->colors, g->colors + g->count);
    seen->centers.push_back({g->center[0], g->center[1], g->center[2]});
}

void record_remesh(int x, int, int z) {
    seen->remeshed.insert({x / 16, z / 16});
}

// An empty map on a solid bottom layer, with the hooks recording what they see.
class MapPhysics : public ::testing::Test {
  protected:
    Seen record;
    void SetUp() override {
        test_map_clear(0x00204020u);
        record = Seen();
        seen = &record;
        map_falling_hook = record_group;
        map_remesh_hook = record_remesh;
    }
    void TearDown() override {
        map_falling_hook = nullptr;
        map_remesh_hook = nullptr;
        seen = nullptr;
    }
    static void box(int x0, int y0, int z0, int x1, int y1, int z1, uint32_t color = STONE) {
        test_map_box(x0, y0, z0, x1, y1, z1, color);
    }
    // Removes a block the way the packet handlers do: map_set, then the search.
    static int destroy(int x, int y, int z) {
        map_set(x, y, z, MAP_AIR);
        return map_update_physics(x, y, z);
    }
};

TEST_F(MapPhysics, BarOnItsOnlySupportFallsAndItsChunksAreQueued) {
    box(100, 1, 100, 100, 9, 100);  // pillar
    box(100, 10, 100, 102, 10, 100, 0x00112233u);  // bar on top of it
    record.remeshed.clear();
    EXPECT_EQ(destroy(100, 9, 100), 3);
    ASSERT_EQ(record.groups.size(), 1u);
    EXPECT_EQ(record.groups[0].size(), 3u);
    EXPECT_EQ(record.colors[0], std::vector<uint32_t>(3, 0x00112233u));
    EXPECT_FLOAT_EQ(record.centers[0][0], 101.5f);
    EXPECT_FLOAT_EQ(record.centers[0][1], 10.5f);
    EXPECT_FLOAT_EQ(record.centers[0][2], 100.5f);
    for (int x = 100; x <= 102; x++)
        EXPECT_TRUE(map_isair(x, 10, 100));
    EXPECT_FALSE(map_isair(100, 8, 100)) << "the rest of the pillar stands";
    EXPECT_TRUE(record.remeshed.count({6, 6}));
}

TEST_F(MapPhysics, GroupsThatStillReachGroundStay) {
    struct Case {
        const char* name;
        void (*build)();
        int x, y, z;  // the block removed
    };
    const Case cases[] = {
        // A bridge between two pillars loses one pillar's top: it hangs on the other.
        {"bridge", [] { box(10, 1, 10, 10, 9, 10); box(20, 1, 10, 20, 9, 10); box(10, 10, 10, 20, 10, 10); },
         10, 9, 10},
        // An overhang whose only way to the ground climbs over a wall first.
        {"climb", [] { box(30, 1, 30, 30, 20, 30); box(31, 20, 30, 35, 20, 30); box(35, 5, 30, 35, 19, 30); },
         35, 4, 30},
        // A block on the bottom layer, next to others on it.
        {"floor", [] { box(50, 1, 50, 52, 1, 50); }, 51, 1, 50},
    };
    for (const Case& c : cases) {
        SetUp();
        c.build();
        std::vector<uint32_t> before(map_colors, map_colors + map_size_x * map_size_z * 40);
        before[map_index(c.x, c.y, c.z)] = MAP_AIR;
        destroy(c.x, c.y, c.z);
        EXPECT_TRUE(record.groups.empty()) << c.name;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), map_colors)) << c.name;
    }
}

TEST_F(MapPhysics, SearchFromTheBottomLayerNeverTakesTheFloor) {
    // A removal at height 1 starts a search on the bottom block below it; a search started on
    // the bottom layer itself stops at once.
    box(200, 1, 200, 200, 1, 200);
    EXPECT_EQ(destroy(200, 1, 200), 0);
    EXPECT_EQ(map_update_physics_sub(200, 0, 200), 0);
    EXPECT_EQ(map_update_physics(300, 0, 300), 0);
    for (int i = 0; i < map_size_x * map_size_z; i++)
        ASSERT_NE(map_colors[i], MAP_AIR) << "floor voxel " << i;
    EXPECT_TRUE(record.groups.empty());
    // Over a hole in the floor a column holds through a neighbour standing on the floor, and
    // falls without it.
    map_colors[map_index(400, 0, 400)] = MAP_AIR;
    box(400, 1, 400, 400, 3, 400);
    box(401, 1, 400, 401, 1, 400);
    EXPECT_EQ(destroy(400, 3, 400), 0);
    EXPECT_EQ(destroy(401, 1, 400), 2);
    EXPECT_TRUE(map_isair(400, 1, 400));
}

TEST_F(MapPhysics, LargeStructureLeavesWholeOnceAndInOrder) {
    // A 32 x 16 x 16 slab on one pillar: 8,192 blocks removed in one group, each once.
    box(256, 1, 256, 256, 19, 256);
    box(240, 20, 248, 271, 35, 263);
    int removed = destroy(256, 19, 256);
    EXPECT_EQ(removed, 32 * 16 * 16);
    ASSERT_EQ(record.groups.size(), 1u);
    std::set<uint32_t> unique(record.groups[0].begin(), record.groups[0].end());
    EXPECT_EQ(unique.size(), record.groups[0].size());
    for (uint32_t i : record.groups[0])
        ASSERT_EQ(map_colors[i], MAP_AIR);
    // The same again gives the same group order (the server and every client agree).
    std::vector<uint32_t> first = record.groups[0];
    SetUp();
    box(256, 1, 256, 256, 19, 256);
    box(240, 20, 248, 271, 35, 263);
    destroy(256, 19, 256);
    ASSERT_EQ(record.groups.size(), 1u);
    EXPECT_EQ(record.groups[0], first);
    // A later search starts clean: a new slab falls again.
    box(240, 20, 248, 271, 35, 263);
    EXPECT_EQ(map_update_physics_sub(240, 20, 248), 32 * 16 * 16);
}

TEST_F(MapPhysics, SeparatePiecesFallAsSeparateGroups) {
    // A cross at height 20 on one central support: removing the centre frees four arms.
    box(60, 1, 60, 60, 19, 60);
    box(57, 20, 60, 63, 20, 60);
    box(60, 20, 57, 60, 20, 63);
    map_set(60, 20, 60, MAP_AIR);
    EXPECT_EQ(map_update_physics(60, 20, 60), 12);
    EXPECT_EQ(record.groups.size(), 4u);
    EXPECT_FALSE(map_isair(60, 19, 60));
}

std::vector<std::array<int, 4>>* chips = nullptr;
void record_chip(int x, int y, int z, uint32_t color) {
    chips->push_back({x, y, z, static_cast<int>(color)});
}

TEST_F(MapPhysics, RemovalActionsKeepTheLowLayers) {
    std::vector<std::array<int, 4>> seen_chips;
    chips = &seen_chips;
    struct Case {
        int action, y;
        int removed;         // cells the action removed itself
        const char* centre;  // the centre column at layers 1..4 afterwards, '#' solid
        int chip_count;
        size_t fell;         // blocks that left through the search
    };
    const Case cases[] = {
        {MAP_REMOVE_DESTROY, 0, 0, "####", 0, 0},  // the bottom layer is indestructible
        {MAP_REMOVE_DESTROY, 1, 1, ".###", 1, 0},
        {MAP_REMOVE_COLUMN, 1, 1, "#.##", 0, 0},   // only layer 2, the one above the dug cell
        {MAP_REMOVE_COLUMN, 3, 3, "#...", 1, 0},   // layers 2, 3, 4
        // Layer 2 of the 3 x 3 block goes first, so layers 3 and 4 come loose and fall.
        {MAP_REMOVE_CUBE, 3, 9, "#...", 0, 18},
    };
    for (const Case& c : cases) {
        SetUp();
        seen_chips.clear();
        box(127, 1, 127, 129, 4, 129, STONE);
        EXPECT_EQ(map_apply_removal(c.action, 128, c.y, 128, record_chip), c.removed) << c.action << " " << c.y;
        EXPECT_NE(map_colors[map_index(128, 0, 128)], MAP_AIR);
        std::string centre;
        for (int y = 1; y <= 4; y++)
            centre += map_isair(128, y, 128) ? '.' : '#';
        EXPECT_EQ(centre, c.centre) << c.action << " " << c.y;
        size_t fell = 0;
        for (const auto& g : record.groups)
            fell += g.size();
        EXPECT_EQ(fell, c.fell) << c.action << " " << c.y;
        ASSERT_EQ(static_cast<int>(seen_chips.size()), c.chip_count) << c.action << " " << c.y;
        if (c.chip_count) {
            EXPECT_EQ(seen_chips[0], (std::array<int, 4>{128, c.y, 128, static_cast<int>(STONE)}));
        }
    }
    // A blast at the top of a pillar: its lowest cell goes first and the rest of the pillar's
    // top falls with the bar it held.
    SetUp();
    box(300, 1, 300, 300, 9, 300);
    box(300, 10, 300, 304, 10, 300);
    EXPECT_EQ(map_apply_removal(MAP_REMOVE_CUBE, 300, 9, 300, nullptr), 1);
    ASSERT_EQ(record.groups.size(), 1u);
    EXPECT_EQ(record.groups[0].size(), 6u);
    EXPECT_FALSE(map_isair(300, 7, 300));
    chips = nullptr;
}

}  // namespace
