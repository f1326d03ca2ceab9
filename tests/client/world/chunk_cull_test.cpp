// Hiding chunk pieces behind nearer blocks, on small hand-made scenes.
#include "chunk_cull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(ChunkCullDirection, RisesWithTheAngleOnceAroundTheTurn) {
    float last = -1.0f;
    for (int step = 0; step < 3600; step++) {
        float angle = static_cast<float>(step) * 3.14159265f / 1800.0f;
        float p = chunk_cull_direction(cosf(angle) * 7.0f, sinf(angle) * 7.0f);
        ASSERT_GE(p, 0.0f);
        ASSERT_LT(p, static_cast<float>(CHUNK_CULL_BINS));
        if (step > 0) {
            ASSERT_GT(p, last) << "step " << step;
        }
        last = p;
    }
    EXPECT_FLOAT_EQ(chunk_cull_direction(1, 0), 0.0f);
    EXPECT_FLOAT_EQ(chunk_cull_direction(0, 3), CHUNK_CULL_BINS / 4.0f);
    EXPECT_FLOAT_EQ(chunk_cull_direction(-2, 0), CHUNK_CULL_BINS / 2.0f);
    EXPECT_FLOAT_EQ(chunk_cull_direction(0, -1), 3.0f * CHUNK_CULL_BINS / 4.0f);
}

// Chunk copies in a row along +x from the eye: each with its own column blocks and one piece
// (piece 0) whose box the case sets.
struct Scene {
    std::vector<std::vector<uint64_t>> solid;
    std::vector<std::vector<chunk_box>> boxes;
    std::vector<chunk_cull_entry> entries;

    int add(int x0, int z0) {
        solid.emplace_back(CHUNK_SIZE * CHUNK_SIZE, 0);
        boxes.emplace_back(CHUNK_PIECES, chunk_box{255, 255, 255, 0, 0, 0});
        entries.push_back({x0, z0, nullptr, nullptr, 0});
        return static_cast<int>(entries.size()) - 1;
    }
    // Blocks y0 .. y1 - 1 solid in columns lx0 .. lx1 - 1, lz0 .. lz1 - 1 of chunk k.
    void fill(int k, int lx0, int lx1, int lz0, int lz1, int y0, int y1) {
        uint64_t bits = (y1 >= 64 ? ~0ull : (1ull << y1) - 1) & ~((1ull << y0) - 1);
        for (int lz = lz0; lz < lz1; lz++)
            for (int lx = lx0; lx < lx1; lx++)
                solid[k][CHUNK_SIZE * lz + lx] |= bits;
    }
    void piece(int k, chunk_box box) {
        boxes[k][0] = box;
        entries[k].mask |= 1u;
    }
    // The mask of every entry after culling from the eye, seen in all directions.
    std::vector<uint64_t> cull(float x, float y, float z, float reach = 121.0f) {
        for (size_t k = 0; k < entries.size(); k++) {
            entries[k].solid = solid[k].data();
            entries[k].boxes = boxes[k].data();
        }
        std::vector<chunk_cull_entry> copy = entries;
        const float eye[3] = {x, y, z};
        chunk_cull_hidden(copy.data(), static_cast<int>(copy.size()), eye, reach, nullptr);
        std::vector<uint64_t> masks;
        for (const chunk_cull_entry& e : copy)
            masks.push_back(e.mask);
        return masks;
    }
};

// The eye at (4.5, 6.5, 8.5) looks along +x at a wall across its view (columns x = 16 .. 19,
// z -16 .. 31, blocks 0 .. h - 1); the piece lies behind it at x 40 .. 48.
struct WallCase {
    const char* what;
    int wall_height;
    chunk_box piece;  // in the chunk at x0 = 32, z0 = 16
    bool hidden;
};

TEST(ChunkCull, AWallHidesWhatLiesBelowItsLineOfSightAndNothingElse) {
    const WallCase cases[] = {
        {"low piece behind a high wall", 20, {8, 0, 0, 16, 10, 16}, true},
        {"the piece's top just under the wall's line of sight", 12, {8, 0, 0, 16, 14, 16}, true},
        {"the piece's top above the wall's line of sight", 12, {8, 0, 0, 16, 25, 16}, false},
        {"a wall below the eye, the piece's top below its line of sight", 6, {8, 0, 0, 16, 1, 16}, true},
        {"a wall below the eye, the piece's top above its line of sight", 6, {8, 0, 0, 16, 6, 16}, false},
        {"no wall", 0, {8, 0, 0, 16, 3, 16}, false},
    };
    for (const WallCase& c : cases) {
        Scene s;
        for (int z0 : {-16, 0, 16}) {
            int k = s.add(16, z0);
            if (c.wall_height)
                s.fill(k, 0, 4, 0, 16, 0, c.wall_height);
        }
        int behind = s.add(32, 0);
        s.piece(behind, c.piece);
        EXPECT_EQ(s.cull(4.5f, 6.5f, 8.5f)[behind], c.hidden ? 0u : 1u) << c.what;
    }
}

TEST(ChunkCull, PiecesCloseBehindTheBlocksOrOutOfTheirReachStay) {
    Scene s;
    for (int z0 : {-16, 0, 16})
        s.fill(s.add(16, z0), 0, 4, 0, 16, 0, 30);
    // Less than a block behind the wall's front (x = 16 .. 17), and far behind it.
    int close = s.add(16, 0);
    s.piece(close, {2, 0, 4, 8, 10, 12});
    int far = s.add(32, 0);
    s.piece(far, {0, 0, 4, 16, 10, 12});
    std::vector<uint64_t> masks = s.cull(4.5f, 6.5f, 8.5f);
    EXPECT_EQ(masks[close], 1u) << "less than a block behind the wall's front";
    EXPECT_EQ(masks[far], 0u);
    // Blocks beyond the reach hide nothing.
    EXPECT_EQ(s.cull(4.5f, 6.5f, 8.5f, 12.0f)[far], 1u);
}

// Blocks above the ground (a roof on stilts, tree tops) hide what every line of sight to it
// crosses them for; what is seen below them stays.
TEST(ChunkCull, BlocksAboveTheGroundHideOnlyWhatIsBehindThemWhole) {
    struct Case {
        const char* what;
        chunk_box piece;
        bool hidden;
    } cases[] = {
        {"behind the block at the eye's height", {0, 18, 4, 16, 22, 12}, true},
        {"reaching below the block", {0, 5, 4, 16, 22, 12}, false},
        {"reaching above the block", {0, 18, 4, 16, 40, 12}, false},
        {"the chunk's whole width behind the block", {0, 18, 0, 16, 22, 16}, true},
    };
    for (const Case& c : cases) {
        Scene s;
        for (int z0 : {-16, 0, 16})
            s.fill(s.add(16, z0), 0, 4, 0, 16, 14, 26);  // blocks 14 .. 25, air below
        int behind = s.add(32, 0);
        s.piece(behind, c.piece);
        EXPECT_EQ(s.cull(4.5f, 20.5f, 8.5f)[behind], c.hidden ? 0u : 1u) << c.what;
    }
}

// Lines of sight outside the view do not count: a piece whose visible part is hidden goes even
// if it reaches beside the wall, out of the view.
TEST(ChunkCull, OnlyLinesOfSightWithinTheViewCount) {
    Scene s;
    int wall = s.add(16, 0);
    s.fill(wall, 0, 4, 0, 16, 0, 30);
    int behind = s.add(32, -16);
    s.piece(behind, {0, 0, 0, 16, 10, 32});  // z -16 .. 16, the wall covers z 0 .. 16
    EXPECT_EQ(s.cull(4.5f, 6.5f, 8.5f)[behind], 1u) << "seen beside the wall in all directions";
    for (size_t k = 0; k < s.entries.size(); k++) {
        s.entries[k].solid = s.solid[k].data();
        s.entries[k].boxes = s.boxes[k].data();
    }
    // A narrow view along +x, toward +z a little: from z 8.5 it sees x 40 .. 48 at z >= 9 only.
    const float edges[4][3] = {{1, 0.2f, 0.02f}, {1, 0.2f, 0.2f}, {1, -0.2f, 0.2f}, {1, -0.2f, 0.02f}};
    const float eye[3] = {4.5f, 6.5f, 8.5f};
    std::vector<chunk_cull_entry> copy = s.entries;
    chunk_cull_hidden(copy.data(), static_cast<int>(copy.size()), eye, 121.0f, edges);
    EXPECT_EQ(copy[behind].mask, 0u);
}

}  // namespace
