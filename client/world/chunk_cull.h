// Which chunk pieces in view are hidden behind nearer solid blocks, seen from the eye. Lines
// of sight are told apart by their horizontal direction and their slope; the solid boxes
// common to squares of columns (1 to 16 columns wide) of the chunks in view block them.
// Plain values, no GL.
#pragma once

#include <cstdint>

#include "chunk_mesh.h"

// Horizontal directions and slopes the culling tells apart.
static const int CHUNK_CULL_BINS = 1024;
static const int CHUNK_CULL_SLOPES = 128;
// A hidden piece lies at least this far (blocks, horizontally) behind the blocks that hide
// it, and this far (in the slope of the line of sight, about half a pixel at 800 x 600)
// inside their outline: its depth and its pixels stay clear of theirs.
static const float CHUNK_CULL_GAP = 1.0f;
static const float CHUNK_CULL_MARGIN = 0.001f;

// One chunk copy in view.
struct chunk_cull_entry {
    int x0, z0;              // its first column in the world (wrapped copies lie beyond 0..511)
    const uint64_t* solid;   // bit y of [lz * 16 + lx]: block (x0 + lx, y, z0 + lz) is solid
    const chunk_box* boxes;  // CHUNK_PIECES boxes in chunk coordinates
    uint64_t mask;           // in: the pieces to draw (bit p for piece p); out: those not hidden
};

// Pseudo-angle of the horizontal direction (dx, dz), in bins: 0 toward +x, rising with the
// angle toward +z, below CHUNK_CULL_BINS; monotonic in the true angle.
float chunk_cull_direction(float dx, float dz);

// Clears the mask bits of the pieces that no line of sight from the eye within the view
// reaches before it passes through solid blocks of the entries lying nearer than the piece.
// Blocks count only up to reach blocks from the eye (horizontally). The view is the pyramid
// from the eye along the four edge directions edges (in world space); null: all directions.
// Note: the eye is in the air, farther than the near plane from every solid block, and every
// chunk copy within reach of the eye that the view frustum touches is among the entries.
void chunk_cull_hidden(chunk_cull_entry* entries, int n, const float eye[3], float reach, const float (*edges)[3]);
