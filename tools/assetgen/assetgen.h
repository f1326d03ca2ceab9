// The asset generator: every model, image and sound of the game, made by the designs in
// models.cpp, images.cpp, flag_art.cpp and sounds.cpp, plus the two fonts copied from the
// system's font packages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "voxel.h"

// One output file: its path below the run directory and its bytes.
struct AssetFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

// An image design and the file it goes to.
struct ImageAsset {
    std::string path;  // e.g. "png/ui/bg.png"
    Image image;
};

// A sound design: samples at SYNTH_RATE and the peak level the file is normalised to.
struct SoundAsset {
    std::string name;  // file name without directory and extension, e.g. "footstep1"
    std::vector<float> samples;
    float peak;
};

// The 21 models in the client's table order.
std::vector<VoxelModel> models_build();
// The 28 textures in the client's table order.
std::vector<ImageAsset> images_build();
// The country-flag atlas (png/ui/flags.png), cells laid out as client/render/flags.h says.
Image flag_atlas_build();
// The 40 sounds in the client's table order (beep2 once).
std::vector<SoundAsset> sounds_build();

// Font files: the game name under fonts/ and the system file it is copied from.
// How the client draws a font: baked at bake x the requested size, with the baseline at
// 0.75 x size below the text's top. The share of the size the ink may reach above the baseline
// (ascent) and below it (descent), and the advance per character.
struct FontFit {
    float bake;
    float ascent, descent, advance;
};

struct FontSource {
    const char* path;
    const char* system_path;
    const char* package;
    FontFit fit;
};
extern const FontSource assetgen_fonts[2];

// Rewrites the font's vertical metrics so that the client's baking scales every printable
// ASCII glyph into the fit; the glyphs stay as they are. 0 for a file that is not a font.
int assetgen_font_fit(std::vector<uint8_t>& ttf, const FontFit& fit);
// Every asset file in a fixed order. Returns 0 (after logging what is missing) when a font
// cannot be read.
int assetgen_build(std::vector<AssetFile>& out);
// Writes the files below dir, creating the directories; 1 on success.
int assetgen_write(const std::string& dir, const std::vector<AssetFile>& files);
// Renders the contact sheet of all assets into a PNG file; 1 on success.
int assetgen_preview(const std::string& png_path);
