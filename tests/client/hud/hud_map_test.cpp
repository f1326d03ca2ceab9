// Where the big map and the minimap put map points on the screen: the big map's grid labels
// over their columns and rows, the minimap's window around the camera and its edge.
#include "hud_map.h"

#include <gtest/gtest.h>

namespace {


TEST(HudMap, GridLabelsSitOverTheirMapColumnsAndRowsInsideTheWindow) {
    struct Size {
        int xres, yres;
    } sizes[] = {{800, 600}, {1280, 1024}, {1600, 1200}, {1000, 700}};
    for (Size s : sizes) {
        float u = s.yres / 600.0f;
        hud_bigmap m = hud_bigmap_place(s.xres, u);
        EXPECT_NEAR(m.top, 556.5f * u, 1e-3f);
        EXPECT_NEAR(m.x0 * 2.0f + 513.0f * u, s.xres, 1e-2f) << "centred";
        EXPECT_GT(m.top - 512.0f * u, 0.0f);
        for (int k = 0; k < 8; k++) {
            hud_point letter = hud_bigmap_letter_at(m, k), digit = hud_bigmap_digit_at(m, k);
            hud_point column_left = hud_bigmap_point(m, 64.0f * k, 0.0f);
            hud_point row_top = hud_bigmap_point(m, 0.0f, 64.0f * k);
            EXPECT_GT(letter.x, column_left.x);
            EXPECT_LT(letter.x, column_left.x + 64.0f * u);
            EXPECT_NEAR(letter.y, m.top + 8.0f * u, 1e-3f) << "the 8-high label ends on the map's top";
            EXPECT_LE(letter.y, static_cast<float>(s.yres));
            EXPECT_LT(digit.y, row_top.y);
            EXPECT_GT(digit.y - 8.0f * u, row_top.y - 64.0f * u);
            EXPECT_GT(digit.x, 4.0f * u) << "the digit fits left of the map";
        }
    }
    hud_bigmap m = hud_bigmap_place(800, 1.0f);
    EXPECT_FLOAT_EQ(hud_bigmap_letter_at(m, 0).x, 175.5f);
    EXPECT_FLOAT_EQ(hud_bigmap_digit_at(m, 7).y, 556.5f - 476.0f);
}

TEST(HudMap, MinimapShowsTheBlocksAroundTheCameraAndPinsFarObjectivesToItsEdge) {
    for (float u : {1.0f, 2.0f}) {
        int xres = static_cast<int>(800 * u);
        hud_minimap m = hud_minimap_place(xres, u, 300.0f, 40.0f);
        hud_point centre = hud_minimap_point(m, 300.0f, 40.0f);
        EXPECT_FLOAT_EQ(centre.x, xres - 79.0f * u);
        EXPECT_FLOAT_EQ(centre.y, 521.0f * u);
        EXPECT_TRUE(hud_minimap_inside(m, 300.0f, 40.0f));
        EXPECT_FALSE(hud_minimap_inside(m, 236.0f, 40.0f)) << "the edge is not strictly inside";
        EXPECT_FALSE(hud_minimap_inside(m, 300.0f, 104.0f));
        EXPECT_TRUE(hud_minimap_inside(m, 300.0f, -23.5f)) << "the window may reach past the map";
        float x = 500.0f, z = -300.0f;
        hud_minimap_clamp(m, &x, &z);
        EXPECT_FLOAT_EQ(x, 364.0f);
        EXPECT_FLOAT_EQ(z, -24.0f);
        hud_point corner = hud_minimap_point(m, x, z);
        EXPECT_FLOAT_EQ(corner.x, xres - 15.0f * u);
        EXPECT_FLOAT_EQ(corner.y, 585.0f * u);
    }
}

}  // namespace
