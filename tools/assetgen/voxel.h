// Voxel grids for designing the models, and the shapes they are built from.
// Coordinates are in voxels relative to the model's pivot: x across (the holder's left),
// y forward, z up. Voxel (i, j, k) covers origin + (i..i+1, j..j+1, k..k+1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

static const int32_t VOXEL_EMPTY = -1;

// A colour with a per-voxel brightness variation of up to +-jitter (0 keeps it exact).
// Pure black (0, 0, 0) is the team colour and is always stored exactly.
struct Material {
    uint8_t r, g, b;
    uint8_t jitter;
};

static const Material MATERIAL_TEAM = {0, 0, 0, 0};

struct VoxelModel {
    std::string name;  // file name without directory and extension, e.g. "playerhead"
    int xsiz, ysiz, zsiz;
    float ox, oy, oz;            // low corner of the grid relative to the pivot
    std::vector<int32_t> cells;  // 0xRRGGBB or VOXEL_EMPTY, index (x * ysiz + y) * zsiz + z
};

// An empty grid of the given size whose low corner is at (ox, oy, oz) from the pivot.
VoxelModel voxel_new(const char* name, float ox, float oy, float oz, int xsiz, int ysiz, int zsiz);
// Cell colour, or VOXEL_EMPTY for empty cells and cells outside the grid.
int32_t voxel_get(const VoxelModel& m, int x, int y, int z);
// Number of filled cells.
int voxel_count(const VoxelModel& m);

// What a shape does to the cells whose centres it contains.
enum {
    VOXEL_FILL = 0,   // set the material
    VOXEL_PAINT = 1,  // recolour cells that are already filled
    VOXEL_CARVE = 2,  // empty them
};

struct VoxelBrush {
    Material material;
    int mode;
};

VoxelBrush voxel_fill(Material m);
VoxelBrush voxel_paint(Material m);
VoxelBrush voxel_carve();

// Axis-aligned box x0..x1, y0..y1, z0..z1 (centres inside the half-open ranges).
void voxel_box(VoxelModel& m, float x0, float x1, float y0, float y1, float z0, float z1,
               VoxelBrush brush);
// Ellipsoid with centre (cx, cy, cz) and radii (rx, ry, rz).
void voxel_ellipsoid(VoxelModel& m, float cx, float cy, float cz, float rx, float ry, float rz,
                     VoxelBrush brush);
// Cylinder along the y axis through (cx, cz), radius r, from y0 to y1.
void voxel_cylinder_y(VoxelModel& m, float cx, float cz, float r, float y0, float y1,
                      VoxelBrush brush);
// Cylinder along the z axis through (cx, cy), radius r, from z0 to z1.
void voxel_cylinder_z(VoxelModel& m, float cx, float cy, float r, float z0, float z1,
                      VoxelBrush brush);
// Capsule around the segment a..b with radius r (limbs, straps).
void voxel_segment(VoxelModel& m, float ax, float ay, float az, float bx, float by, float bz,
                   float r, VoxelBrush brush);
// Mirror copy: every filled cell on the side x > 0 is copied to the side x < 0 (the grid must be
// symmetric about the pivot on x).
void voxel_mirror_x(VoxelModel& m);
