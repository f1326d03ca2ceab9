// The small OpenGL layer shared by chunks, debris and models: mesh buffers and the
// projected distance fog. Main thread only.
#pragma once

#include <cstdint>

enum {
    MESH_SHORT_RGB = 0,          // 3 x int16 position, 3 x uint8 colour, quads
    MESH_FLOAT_RGBA = 1,         // 3 x float position, 4 x uint8 colour, quads
    MESH_FLOAT_RGBA_POINTS = 2,  // as format 1, drawn as points
    MESH_FLOAT_RGB = 3,          // 3 x float position, 3 x uint8 colour, quads
    // One uint32 position (x, y, z in 10 unsigned bits each from bit 0, 1 in the top two bits),
    // 3 x uint8 colour, quads: integer positions 0..1023 in two thirds of format 0's bytes.
    // Note: only where gl_has_packed_positions.
    MESH_PACKED_RGB = 4,
};

// Packs a vertex of MESH_PACKED_RGB.
static inline uint32_t mesh_pack_position(int x, int y, int z) {
    return static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 10 | static_cast<uint32_t>(z) << 20 | 1u << 30;
}

// A grouped mesh keeps its vertices in consecutive ranges (a chunk's pieces: eight parts of
// each of the six face directions) that can be drawn apart.
static const int MESH_GROUPS = 48;

struct mesh_buffer {
    unsigned list;        // display-list path: the first of 1, or MESH_GROUPS for a grouped mesh
    unsigned buffers[3];  // buffer path: positions, colours, normals
    int count;            // vertices
    int has_normals;
    int grouped;                         // made by mesh_create_grouped
    int group_first[MESH_GROUPS + 1];    // first vertex of each group, then count
};

// Corners of a unit cube's faces (bit 0 picks x + 1, bit 1 y + 1, bit 2 z + 1), counter-clockwise
// seen from outside, in the order bottom, top, -z, +z, -x, +x.
static const uint8_t MESH_CUBE_CORNERS[6][4] = {
    {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2}, {1, 3, 7, 5},
};

// Set by gl_init when the OpenGL major version is 2 or more: meshes use buffer objects.
extern int gl_has_buffers;
// Set by gl_init when buffer objects are used and the driver takes packed 10-bit positions.
extern int gl_has_packed_positions;

// Fog colour (also the clear colour), red, green, blue, alpha.
extern float fog_color[4];
// 1 between fog_enable and fog_disable.
extern int fog_active;

void gl_init();
void mesh_create(mesh_buffer* mesh);
void mesh_destroy(mesh_buffer* mesh);
// Stores count vertices of the format; normals (3 x int8 per vertex) may be null.
void mesh_upload(mesh_buffer* mesh, int count, int format, const void* colors, const void* positions,
                 const void* normals);
void mesh_draw(const mesh_buffer* mesh, int format);
// A mesh whose vertices come in MESH_GROUPS ranges (one display list each on that path).
void mesh_create_grouped(mesh_buffer* mesh);
// Stores the vertices (a quad format) without normals; group g holds vertices first[g] ..
// first[g + 1] - 1, first[MESH_GROUPS] is the count. Note: the mesh is grouped.
void mesh_upload_grouped(mesh_buffer* mesh, int format, const void* colors, const void* positions,
                         const int first[MESH_GROUPS + 1]);
// Draws the groups whose bit is set in mask (bit g for group g); adjacent ones in one call.
// Note: the mesh is grouped.
void mesh_draw_groups(const mesh_buffer* mesh, int format, uint64_t mask);
// Draws count vertices of the format straight from client memory (a batch rebuilt every frame).
void mesh_draw_client(int format, int count, const void* colors, const void* positions);

// Fills 512 x 512 RGBA words: fog_color with alpha rising from the centre to the rim.
void fog_texture_fill(uint32_t* pixels);
void fog_enable();
void fog_disable();
