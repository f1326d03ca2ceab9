// The KV6 voxel model format: the model record, a bounded loader and the plain geometry
// (vertex arrays of both drawing modes, the merged cube geometry and which of its planes face
// the eye, team colours, the block tint). No OpenGL here.
//
// Model axes: file x -> world x, file height -> world y (up), file y -> world z.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl.h"

struct kv6_voxel {
    uint16_t x, y;       // column in the file's x-y plane
    uint16_t z;          // height counted from the model's bottom
    uint8_t visibility;  // KV6_FACE_* bits of the exposed faces
    uint32_t color;      // normal index << 24 | red << 16 | green << 8 | blue
};

enum {
    KV6_FACE_NEG_X = 1,
    KV6_FACE_POS_X = 2,
    KV6_FACE_NEG_Y = 4,
    KV6_FACE_POS_Y = 8,
    KV6_FACE_TOP = 16,
    KV6_FACE_BOTTOM = 32,
};

// Team variants of a model's geometry: the two sides and neutral.
static const int KV6_VARIANTS = 3;
// Face directions, in the order of the merged geometry: top, bottom, -y, +y, -x, +x.
static const int KV6_DIRECTIONS = 6;

// The faces of one direction that lie in one plane: the plane's index along the direction's
// axis (0 .. the model's size) and the first of their vertices.
struct kv6_plane {
    uint16_t direction;
    uint16_t index;
    int first;
};

// The merged cube geometry of one variant as drawn: buffers of positions, colours and normals
// (none without buffer objects), the vertex arrays where they are drawn from client memory
// or recoloured (colorize models: the colours as built behind the drawn ones) and the
// planes, ending with an entry whose first is the vertex count.
struct kv6_cubes {
    unsigned buffers[3];
    float* positions;
    uint8_t* colors;
    int8_t* normals;
    int vertex_count;
    kv6_plane* planes;
    int plane_count;
    float applied_tint[3];  // the tint the drawn colours carry (colorize models)
};

struct kv6_model {
    uint16_t xsiz, ysiz, zsiz;  // size in voxels
    float xpiv, ypiv, zpiv;     // pivot; zpiv counted from the bottom
    int created;                // geometry built
    int colorize;               // recoloured with tint at every draw (the block model)
    mesh_buffer meshes[KV6_VARIANTS];  // point mode
    kv6_cubes cubes[KV6_VARIANTS];      // cube mode; colorize models use the first only
    kv6_voxel* voxels;
    int voxel_count;
    float scale;  // world units per voxel
    // Per-vertex arrays of colorize models in point mode; colors holds the built colours behind
    // the drawn ones.
    float* positions;
    uint8_t* colors;
    int8_t* normals;
    int vertex_count;
    float tint[3];  // red, green, blue 0..1, set before drawing a colorize model
    int points;     // the geometry was built as points (voxlap_models was on)
};

// Unit normals indexed by a voxel's normal index, in the file's axes.
extern float kv6_normals[256][3];
// Red, green, blue of the two sides that black voxels take (side 1, side 2). The game state
// handler writes them and then calls kv6_rebuild_team_models.
extern uint8_t kv6_team_colors[2][3];

// Parses a KV6 image of length bytes into the model (replacing its voxels). Reads nothing
// outside the data: voxel entries beyond the data or not claimed by a column count, column
// counts beyond the data and voxels outside the model's height are dropped. Returns 1 for a
// whole, well-formed image, 0 when anything had to be dropped or the header is short.
int kv6_load(kv6_model* model, const uint8_t* data, size_t length);
// Vertices the geometry has: 4 per exposed face in cube mode, 1 per voxel in point mode.
int kv6_vertex_count(const kv6_model* model, int points);
// A voxel's colour word after side colouring for the variant (0 side 1, 1 side 2, 2 neutral).
uint32_t kv6_side_color(uint32_t color, int variant);
// Fills the vertex arrays of one variant (positions 3 floats, colours 4 bytes, normals 3 int8
// per vertex) and returns the vertex count: per exposed face of each voxel one quad, in the
// order top, bottom, -y, +y, -x, +x, shaded 1.0, 0.6, 0.95, 0.9, 0.85, 0.8; in point mode one
// vertex at each voxel's centre. Note: the arrays hold kv6_vertex_count vertices.
int kv6_build_vertices(const kv6_model* model, int variant, int points, float* positions, uint8_t* colors,
                       int8_t* normals);
// The cube geometry with coplanar, adjacent faces of one colour and normal merged into
// rectangles: per rectangle one quad with the corners, colours, shading and normals that the
// faces have in kv6_build_vertices, grouped by direction (top, bottom, -y, +y, -x, +x) and
// within a direction by plane. Fills planes (the last entry's first is the vertex count),
// stores their number and returns the vertex count. Note: the vertex arrays hold
// kv6_vertex_count(model, 0) vertices and planes kv6_vertex_count(model, 0) / 4 + 1 entries.
int kv6_build_merged(const kv6_model* model, int variant, float* positions, uint8_t* colors, int8_t* normals,
                     kv6_plane* planes, int* plane_count);
// The vertex ranges of the merged geometry worth drawing under the clip matrix (projection x
// modelview, column-major) with counter-clockwise front faces and back faces culled: planes
// that face away from the eye by more than a safety margin are left out. Stores up to
// KV6_DIRECTIONS ranges (first vertex, count) and returns their number.
int kv6_facing_ranges(const kv6_model* model, const kv6_plane* planes, int plane_count, const float clip[16],
                      int first[KV6_DIRECTIONS], int count[KV6_DIRECTIONS]);
// The block model's colour from the colour as built and a tint component (capped at 255).
uint8_t kv6_tint_channel(uint8_t saved, float tint);
