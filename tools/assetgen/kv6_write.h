// KV6 model files: the normal-direction table and the encoder.
#pragma once

#include <cstdint>
#include <vector>

#include "voxel.h"

// Visibility bits of a stored voxel: a set bit means that face is exposed.
enum {
    KV6_FACE_MINUS_X = 1,
    KV6_FACE_PLUS_X = 2,
    KV6_FACE_MINUS_Y = 4,
    KV6_FACE_PLUS_Y = 8,
    KV6_FACE_TOP = 16,
    KV6_FACE_BOTTOM = 32,
};

// The 256 unit directions a voxel's normal index selects, in file axes (x, y, z with z
// counted downward from the top).
void kv6_normal_table(float table[256][3]);
// Index of the table direction closest to (x, y, z) in file axes.
int kv6_nearest_normal(float x, float y, float z);
// The model as a KV6 file: voxels on the outer surface only (cavities sealed inside count as
// solid), each with its visibility bits and an inward normal from its neighbourhood, column by column
// x outer, y inner, top first. Note: the model must fit the format (sizes below 65536).
std::vector<uint8_t> kv6_encode(const VoxelModel& m);
