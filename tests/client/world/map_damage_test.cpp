// Block damage slots and their overlay.
#include "map_damage.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "map.h"
#include "matrix.h"
#include "test_support.h"

namespace {

class MapDamageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { map_init(); }
    void SetUp() override {
        map_damage_clear();
        previous_hook = map_remesh_hook;
        map_remesh_hook = nullptr;
        memset(map_colors, 0xFF, sizeof(uint32_t) * map_size_x * map_size_y * map_size_z);
    }
    void TearDown() override { map_remesh_hook = previous_hook; }
    void (*previous_hook)(int, int, int) = nullptr;
};

TEST_F(MapDamageTest, DamageAccumulatesToAtMost100) {
    EXPECT_EQ(map_damage_at(10, 20, 30, 34, 100.0f), 34);
    EXPECT_EQ(map_damage_at(10, 20, 30, 34, 101.0f), 68);
    EXPECT_EQ(map_damage_get_at(10, 20, 30, 101.5f), 68);
    EXPECT_EQ(map_damage_at(10, 20, 30, 34, 102.0f), 100);
    EXPECT_EQ(map_damage_at(10, 20, 30, 34, 103.0f), 100);
    EXPECT_EQ(map_damage_get_at(10, 20, 31, 103.0f), 0);
    EXPECT_EQ(map_damage_get_at(11, 20, 30, 103.0f), 0);
    // The table holds 0..100 however large a single hit is.
    EXPECT_EQ(map_damage_at(1, 2, 3, 250, 103.0f), 100);
}

TEST_F(MapDamageTest, BlockLeftAloneForTenSecondsStartsAgain) {
    map_damage_at(5, 5, 5, 50, 100.0f);
    // Exactly ten seconds later the slot is still live; each hit renews it.
    EXPECT_EQ(map_damage_get_at(5, 5, 5, 110.0f), 50);
    EXPECT_EQ(map_damage_at(5, 5, 5, 20, 110.0f), 70);
    EXPECT_EQ(map_damage_get_at(5, 5, 5, 120.0f), 70);
    EXPECT_EQ(map_damage_get_at(5, 5, 5, 120.5f), 0);
    EXPECT_EQ(map_damage_at(5, 5, 5, 20, 120.5f), 20);
}

TEST_F(MapDamageTest, NinthBlockOverwritesSlotZeroAndExpiredSlotsAreReused) {
    for (int i = 0; i < 8; i++)
        map_damage_at(i, 10, 0, 10 + i, 200.0f + 0.1f * i);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(map_damage_slots[i].x, i);
    EXPECT_EQ(map_damage_at(8, 10, 0, 40, 201.0f), 40);
    EXPECT_EQ(map_damage_slots[0].x, 8);
    EXPECT_EQ(map_damage_get_at(0, 10, 0, 201.0f), 0);
    EXPECT_EQ(map_damage_get_at(1, 10, 0, 201.0f), 11);
    EXPECT_EQ(map_damage_get_at(8, 10, 0, 201.0f), 40);
    // Slots 1 and 2 (hit at 200.1 and 200.2) have expired at 210.25: the first of them is taken.
    EXPECT_EQ(map_damage_at(20, 10, 0, 5, 210.25f), 5);
    EXPECT_EQ(map_damage_slots[1].x, 20);
    EXPECT_EQ(map_damage_slots[2].x, 2);
}

TEST_F(MapDamageTest, SlotsStartExpiredAtTheStartOfTheClock) {
    // In the first seconds of the window clock two blocks hit in turn keep their own slots,
    // and the corner block (0, 0, 0) has no damage it was never given.
    EXPECT_EQ(map_damage_get_at(0, 0, 0, 1.0f), 0);
    map_damage_at(3, 4, 5, 50, 1.0f);
    map_damage_at(6, 7, 8, 50, 1.5f);
    EXPECT_EQ(map_damage_at(3, 4, 5, 50, 2.0f), 100);
    EXPECT_EQ(map_damage_at(6, 7, 8, 50, 2.5f), 100);
}

TEST_F(MapDamageTest, OverlayIsABlackCubePerLiveSlot) {
    map_set(40, 30, 20, 0x808080);
    map_set(41, 30, 20, 0x808080);
    map_damage_at(40, 30, 20, 100, 50.0f);
    map_damage_at(41, 30, 20, 50, 50.0f);
    std::vector<float> positions(3 * MAP_DAMAGE_SLOTS * MAP_DAMAGE_CUBE_VERTICES);
    std::vector<uint8_t> colors(4 * MAP_DAMAGE_SLOTS * MAP_DAMAGE_CUBE_VERTICES);
    ASSERT_EQ(map_damage_overlay(55.0f, positions.data(), colors.data()), 2 * MAP_DAMAGE_CUBE_VERTICES);
    const int base[2][3] = {{40, 30, 20}, {41, 30, 20}};
    const int alpha[2] = {191, 95};
    for (int cube = 0; cube < 2; cube++) {
        int faces[3][2] = {};
        for (int t = 0; t < 12; t++) {
            const float* v = &positions[3 * (cube * 36 + 3 * t)];
            for (int k = 0; k < 9; k++)
                ASSERT_TRUE(v[k] == base[cube][k % 3] || v[k] == base[cube][k % 3] + 1);
            // Counter-clockwise seen from outside: the normal points away from the centre.
            float a[3], b[3], n[3], centre[3];
            for (int k = 0; k < 3; k++) {
                a[k] = v[3 + k] - v[k];
                b[k] = v[6 + k] - v[k];
                centre[k] = (v[k] + v[3 + k] + v[6 + k]) / 3 - (base[cube][k] + 0.5f);
            }
            n[0] = a[1] * b[2] - a[2] * b[1];
            n[1] = a[2] * b[0] - a[0] * b[2];
            n[2] = a[0] * b[1] - a[1] * b[0];
            int axis = n[0] != 0 ? 0 : (n[1] != 0 ? 1 : 2);
            EXPECT_GT(n[axis] * centre[axis], 0.0f) << "cube " << cube << " triangle " << t;
            faces[axis][n[axis] > 0]++;
        }
        for (int axis = 0; axis < 3; axis++)
            EXPECT_TRUE(faces[axis][0] == 2 && faces[axis][1] == 2) << axis;
        for (int i = 0; i < 36; i++) {
            const uint8_t* c = &colors[4 * (cube * 36 + i)];
            EXPECT_EQ(c[0] | c[1] | c[2], 0);
            EXPECT_EQ(c[3], alpha[cube]);
        }
    }
    // After ten seconds without a hit nothing is drawn.
    EXPECT_EQ(map_damage_overlay(60.5f, positions.data(), colors.data()), 0);
}

TEST_F(MapDamageTest, DestroyedBlockLosesItsSlotAtTheNextOverlay) {
    std::vector<float> positions(3 * MAP_DAMAGE_SLOTS * MAP_DAMAGE_CUBE_VERTICES);
    std::vector<uint8_t> colors(4 * MAP_DAMAGE_SLOTS * MAP_DAMAGE_CUBE_VERTICES);
    map_set(7, 7, 7, 0x202020);
    map_damage_at(7, 7, 7, 60, 30.0f);
    map_damage_at(-1, 7, 7, 60, 30.0f);  // outside the map
    EXPECT_EQ(map_damage_overlay(30.0f, positions.data(), colors.data()), MAP_DAMAGE_CUBE_VERTICES);
    EXPECT_EQ(map_damage_get_at(-1, 7, 7, 30.0f), 0);
    map_set(7, 7, 7, MAP_AIR);
    // Until the overlay looks, the slot is still there.
    EXPECT_EQ(map_damage_get_at(7, 7, 7, 31.0f), 60);
    EXPECT_EQ(map_damage_overlay(31.0f, positions.data(), colors.data()), 0);
    // A block built in its place starts undamaged.
    map_set(7, 7, 7, 0x202020);
    EXPECT_EQ(map_damage_get_at(7, 7, 7, 31.0f), 0);
    EXPECT_EQ(map_damage_at(7, 7, 7, 10, 31.0f), 10);
}

TEST_F(MapDamageTest, RenderDarkensTheDamagedBlockOnScreen) {
    if (!test_gl_window(64, 64))
        GTEST_SKIP() << "no display";
    // Look straight down -z at the block (10, 10, 10): it fills the middle of the view.
    matrix_use(projection_matrix);
    matrix_set_identity();
    matrix_apply_ortho(9.0f, 12.0f, 9.0f, 12.0f, -20.0f, 20.0f);
    matrix_send_projection();
    matrix_use(view_matrix);
    matrix_set_identity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    map_set(10, 10, 10, 0x808080);
    map_damage(10, 10, 10, 100);
    map_damage_render();
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_POLYGON_OFFSET_FILL), GL_FALSE);
    std::vector<unsigned char> pixels = test_read_pixels(64, 64);
    test_save_png("map_damage_overlay.png", pixels, 64, 64);
    // Two faces of alpha 191 over white: 255 * (64/255)^2 = 16 in the middle; white outside.
    const unsigned char* middle = &pixels[4 * (32 * 64 + 32)];
    const unsigned char* corner = &pixels[4 * (2 * 64 + 2)];
    EXPECT_NEAR(middle[0], 16, 3);
    EXPECT_NEAR(middle[1], 16, 3);
    EXPECT_EQ(corner[0], 255);
}

}  // namespace
