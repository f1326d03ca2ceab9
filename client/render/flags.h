// Country flags: the cell layout of the atlas png/ui/flags.png and the lookup from a server's
// country code to its cell. Plain data, no GL: the server list draws the cell with
// texture_draw_part, and the asset generator paints the atlas from the same table.
//
// Layout: a 256 x 256 image of 8 columns x 16 rows of 32 x 16 pixel cells, cell i at column
// i % 8, row i / 8 from the top left. Each flag fills the 30 x 14 pixels inside its cell; the
// one-pixel transparent border keeps linear filtering from mixing neighbours. Cell 0 is the
// "unknown" flag, cell 1 is "LAN" (servers found on the local network), the countries follow
// in the order of flags_codes.
#pragma once

enum {
    FLAGS_ATLAS_WIDTH = 256,
    FLAGS_ATLAS_HEIGHT = 256,
    FLAGS_CELL_WIDTH = 32,
    FLAGS_CELL_HEIGHT = 16,
    FLAGS_COLUMNS = 8,
    FLAGS_ROWS = 16,
    FLAGS_IMAGE_WIDTH = 30,   // flag pixels inside a cell, from (1, 1)
    FLAGS_IMAGE_HEIGHT = 14,
    FLAGS_CELL_UNKNOWN = 0,
    FLAGS_CELL_LAN = 1,
};

// Codes of the cells in order: "" (unknown), "LAN", then two-letter country codes in upper case.
extern const char* const flags_codes[];
// Number of entries in flags_codes.
extern const int flags_count;

// Cell of a country code (upper or lower case, e.g. "de", "LAN"); FLAGS_CELL_UNKNOWN for codes
// without a flag, empty codes and null.
int flags_cell(const char* code);
// Pixel position of the top-left flag pixel of a cell in the atlas.
void flags_cell_origin(int cell, int* x, int* y);
// Texture rectangle of a cell's flag as texture_draw_part takes it: (u, v) of its top-left
// corner and its extent (us, vs), all 0..1 with v downward from the top of the image.
void flags_cell_uv(int cell, float* u, float* v, float* us, float* vs);
