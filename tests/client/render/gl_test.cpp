// Mesh buffers on both paths (buffer objects, display lists), the fog image and fog state.
#include "gl.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "config.h"
#include "matrix.h"
#include "test_support.h"
#include "texture.h"

namespace {

TEST(FogTexture, AlphaRisesFromTheCentreToTheRimInTheFogColour) {
    std::vector<uint32_t> pixels(512 * 512);
    float saved[4];
    memcpy(saved, fog_color, sizeof saved);
    fog_texture_fill(pixels.data());
    auto at = [&](int row, int column) { return pixels[512 * row + column]; };
    const uint32_t colour = 127u | 231u << 8 | 255u << 16;  // int(0.5 * 255), int(0.9098 * 255), 255
    EXPECT_EQ(at(256, 256), colour);                         // alpha 0 under the camera
    EXPECT_EQ(at(256, 128), colour | 127u << 24);            // half way: int(0.25 * 2 * 255)
    EXPECT_EQ(at(128, 256), colour | 127u << 24);
    EXPECT_EQ(at(256, 0), colour | 255u << 24);              // 256 texels out: opaque
    EXPECT_EQ(at(0, 0), colour | 255u << 24);
    EXPECT_EQ(at(511, 256) >> 24, 254u);                     // just inside the rim
    for (int i = 0; i < 512; i += 7)
        for (int j = 0; j < 512; j += 5) {
            double d = std::sqrt(double((i - 256) * (i - 256) + (j - 256) * (j - 256)));
            uint32_t alpha = at(i, j) >> 24;
            EXPECT_NEAR(alpha, std::min(255.0, d * 255.0 / 256.0), 1.0) << i << "," << j;
        }
    fog_color[0] = 1.0f;
    fog_color[1] = 0.0f;
    fog_color[2] = 0.2f;
    fog_texture_fill(pixels.data());
    EXPECT_EQ(at(256, 0), 255u | 0u << 8 | 51u << 16 | 255u << 24);
    memcpy(fog_color, saved, sizeof saved);
}

struct MeshGl : ::testing::Test {
    void SetUp() override {
        if (!test_gl_window(800, 600))
            GTEST_SKIP() << "no display";
        gl_init();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        saved_buffers = gl_has_buffers;
    }
    void TearDown() override { gl_has_buffers = saved_buffers; }
    int saved_buffers = 0;

    // Clears to black, draws the mesh and returns the pixel at (x, y) from the top-left.
    std::array<int, 3> draw_and_read(const mesh_buffer* mesh, int format, int x = 400, int y = 300) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        mesh_draw(mesh, format);
        glFinish();
        std::vector<unsigned char> pixels = test_read_pixels(800, 600);
        const unsigned char* p = &pixels[4 * (800 * y + x)];
        return {p[0], p[1], p[2]};
    }
};

TEST_F(MeshGl, BuffersAndDisplayListsDrawEveryFormat) {
    // A full-screen quad in each quad format; a point on a pixel centre for the points format.
    const int16_t short_quad[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const uint8_t rgb[12] = {10, 200, 30, 10, 200, 30, 10, 200, 30, 10, 200, 30};
    const float float_quad[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    const uint8_t rgba[16] = {250, 20, 90, 255, 250, 20, 90, 255, 250, 20, 90, 255, 250, 20, 90, 255};
    const float point[3] = {0.5f / 400.0f, 0.5f / 300.0f, 0.0f};
    const int8_t normals[12] = {0, 0, 127, 0, 0, 127, 0, 0, 127, 0, 0, 127};
    glPointSize(3.0f);
    for (int buffers : {1, 0}) {
        gl_has_buffers = buffers;
        for (const int8_t* n : {static_cast<const int8_t*>(nullptr), normals}) {
            mesh_buffer mesh{};
            mesh_create(&mesh);
            mesh_upload(&mesh, 4, MESH_SHORT_RGB, rgb, short_quad, n);
            EXPECT_EQ(mesh.count, 4);
            EXPECT_EQ(mesh.has_normals, n != nullptr);
            EXPECT_EQ(draw_and_read(&mesh, MESH_SHORT_RGB), (std::array<int, 3>{10, 200, 30})) << buffers;
            mesh_upload(&mesh, 4, MESH_FLOAT_RGBA, rgba, float_quad, n);
            EXPECT_EQ(draw_and_read(&mesh, MESH_FLOAT_RGBA), (std::array<int, 3>{250, 20, 90})) << buffers;
            mesh_upload(&mesh, 1, MESH_FLOAT_RGBA_POINTS, rgba, point, n);
            EXPECT_EQ(draw_and_read(&mesh, MESH_FLOAT_RGBA_POINTS), (std::array<int, 3>{250, 20, 90})) << buffers;
            EXPECT_EQ(draw_and_read(&mesh, MESH_FLOAT_RGBA_POINTS, 300, 300), (std::array<int, 3>{0, 0, 0}));
            // An empty upload draws nothing.
            mesh_upload(&mesh, 0, MESH_SHORT_RGB, nullptr, nullptr, nullptr);
            EXPECT_EQ(draw_and_read(&mesh, MESH_SHORT_RGB), (std::array<int, 3>{0, 0, 0})) << buffers;
            mesh_destroy(&mesh);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << buffers;
        }
    }
}

TEST_F(MeshGl, UploadedMeshOwnsItsVerticesOnBothPaths) {
    // Chunk workers reuse their buffers for the next job right after an upload.
    for (int buffers : {1, 0}) {
        gl_has_buffers = buffers;
        int16_t quad[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        uint8_t colors[12];
        memset(colors, 77, sizeof colors);
        mesh_buffer mesh{};
        mesh_create(&mesh);
        mesh_upload(&mesh, 4, MESH_SHORT_RGB, colors, quad, nullptr);
        memset(colors, 0, sizeof colors);
        memset(quad, 0, sizeof quad);
        EXPECT_EQ(draw_and_read(&mesh, MESH_SHORT_RGB), (std::array<int, 3>{77, 77, 77})) << buffers;
        mesh_destroy(&mesh);
    }
}

TEST_F(MeshGl, GroupedMeshDrawsOnlyTheChosenGroupsOnBothPaths) {
    // One quad per group, group g covering the g-th strip of the screen from the left in grey
    // level 5 * (g + 1); group 2 is empty (its range is zero vertices long).
    std::vector<int16_t> positions;
    std::vector<uint8_t> colors;
    int first[MESH_GROUPS + 1];
    const int16_t unit = 20;  // x 0..20 per group, y 0..20 on the screen; packed positions reach 1023
    for (int g = 0; g < MESH_GROUPS; g++) {
        first[g] = static_cast<int>(positions.size() / 3);
        if (g == 2)
            continue;
        int16_t x0 = static_cast<int16_t>(unit * g), x1 = static_cast<int16_t>(unit * (g + 1));
        const int16_t quad[12] = {x0, 0, 0, x1, 0, 0, x1, unit, 0, x0, unit, 0};
        positions.insert(positions.end(), quad, quad + 12);
        for (int i = 0; i < 12; i++)
            colors.push_back(static_cast<uint8_t>(5 * (g + 1)));
    }
    first[MESH_GROUPS] = static_cast<int>(positions.size() / 3);
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, MESH_GROUPS * unit, 0, unit, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    for (int buffers : {1, 0}) {
        gl_has_buffers = buffers;
        mesh_buffer mesh{};
        mesh_create_grouped(&mesh);
        mesh_upload_grouped(&mesh, MESH_SHORT_RGB, colors.data(), positions.data(), first);
        EXPECT_EQ(mesh.count, 4 * (MESH_GROUPS - 1));
        for (uint64_t mask : {0xFFFFFFFFFFFFull, 0x0ull, 0x1ull, 0x29ull, 0x36ull, 0x20ull, 0xF0F0F0F0F0F0ull,
                              0x800000000001ull, 0x7FFFFFFFFFFEull}) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            mesh_draw_groups(&mesh, MESH_SHORT_RGB, mask);
            glFinish();
            std::vector<unsigned char> pixels = test_read_pixels(800, 600);
            for (int g = 0; g < MESH_GROUPS; g++) {
                int x = 800 * (2 * g + 1) / (2 * MESH_GROUPS);
                int want = (mask >> g) & 1 && g != 2 ? 5 * (g + 1) : 0;
                EXPECT_EQ(pixels[4 * (800 * 300 + x)], want) << "buffers " << buffers << " mask " << mask << " group " << g;
            }
        }
        mesh_destroy(&mesh);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << buffers;
    }
    // The same quads with packed positions, where the driver takes them.
    gl_has_buffers = saved_buffers;
    if (gl_has_packed_positions) {
        std::vector<uint32_t> packed;
        for (size_t v = 0; v < positions.size(); v += 3)
            packed.push_back(mesh_pack_position(positions[v], positions[v + 1], positions[v + 2]));
        mesh_buffer mesh{};
        mesh_create_grouped(&mesh);
        mesh_upload_grouped(&mesh, MESH_PACKED_RGB, colors.data(), packed.data(), first);
        glClear(GL_COLOR_BUFFER_BIT);
        mesh_draw_groups(&mesh, MESH_PACKED_RGB, 0x29ull << 20 | 0x29);
        glFinish();
        std::vector<unsigned char> pixels = test_read_pixels(800, 600);
        for (int g = 0; g < MESH_GROUPS; g++) {
            int want = ((0x29ull << 20 | 0x29) >> g) & 1 ? 5 * (g + 1) : 0;
            EXPECT_EQ(pixels[4 * (800 * 300 + 800 * (2 * g + 1) / (2 * MESH_GROUPS))], want) << "packed, group " << g;
        }
        mesh_destroy(&mesh);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

TEST_F(MeshGl, FogEnableSetsWorldPlanesAndDisableRestoresTheState) {
    static std::vector<uint32_t> pixels(512 * 512);  // the texture record keeps the pointer
    fog_texture_fill(pixels.data());
    if (!texture_fog.id)
        texture_create(&texture_fog, 512, 512, reinterpret_cast<uint8_t*>(pixels.data()));
    settings.render_distance = 100.0f;
    view_eye[0] = 40.0f;
    view_eye[2] = 300.0f;
    fog_enable();
    EXPECT_EQ(fog_active, 1);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_T));
    GLint mode = 0, bound = 0, wrap = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(mode, GL_DECAL);
    EXPECT_EQ(static_cast<unsigned>(bound), texture_fog.id);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    float s[4], t[4];
    glGetTexGenfv(GL_S, GL_EYE_PLANE, s);  // identity modelview: the planes as given
    glGetTexGenfv(GL_T, GL_EYE_PLANE, t);
    EXPECT_FLOAT_EQ(s[2], 1.0f / 200.0f);
    EXPECT_FLOAT_EQ(s[3], 0.5f - 300.0f / 200.0f);
    EXPECT_FLOAT_EQ(t[0], 1.0f / 200.0f);
    EXPECT_FLOAT_EQ(t[3], 0.5f - 40.0f / 200.0f);
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_EQ(t[2], 0.0f);
    // The camera's own column samples the clear centre; the rim samples opaque fog.
    EXPECT_FLOAT_EQ(s[2] * 300.0f + s[3], 0.5f);
    EXPECT_FLOAT_EQ(t[0] * 140.0f + t[3], 1.0f);
    fog_disable();
    EXPECT_EQ(fog_active, 0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(mode, GL_MODULATE);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    settings.render_distance = 128.0f;
}

}  // namespace
