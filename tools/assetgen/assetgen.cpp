#include "assetgen.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "kv6_write.h"
#include "log.h"
#include "synth.h"
#include "wav_write.h"

// Fixedsys (font 0) carries the large HUD numbers, titles and menus: a heavy, even monospace.
// Terminal (font 1) is the small text of chat, kill feed and labels, baked at 12 pixels and
// up: a bold face keeps its strokes solid when rasterised that small.
// Both are scaled to the HUD's layout, which gives font 0 an advance of 0.49 x size (less a
// margin: "#255" must end before the score column) and keeps every line inside its box
// (small margins for the pixel the rasteriser rounds up).
const FontSource assetgen_fonts[2] = {
    {"fonts/Fixedsys.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
     "fonts-dejavu-core", {1.0f, 0.74f, 0.22f, 0.47f}},
    {"fonts/Terminal.ttf", "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
     "fonts-liberation2", {1.5f, 0.74f, 0.22f, 0.70f}},
};

static int assetgen_read_file(const char* path, std::vector<uint8_t>& out) {
    FILE* f = fopen(path, "rb");
    if (!f)
        return 0;
    out.clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    int ok = !ferror(f);
    fclose(f);
    return ok;
}

int assetgen_build(std::vector<AssetFile>& out) {
    out.clear();
    for (const VoxelModel& m : models_build())
        out.push_back({"kv6/" + m.name + ".kv6", kv6_encode(m)});
    for (const ImageAsset& img : images_build())
        out.push_back({img.path, image_encode_png(img.image)});
    for (const SoundAsset& s : sounds_build())
        out.push_back({"wav/" + s.name + ".wav", wav_encode(s.samples, SYNTH_RATE, s.peak)});
    for (const FontSource& f : assetgen_fonts) {
        AssetFile file{f.path, {}};
        if (!assetgen_read_file(f.system_path, file.bytes) || file.bytes.size() < 12) {
            log_error("Font %s is missing or unreadable: install the Debian package %s "
                      "(tools/deps.sh)",
                      f.system_path, f.package);
            return 0;
        }
        if (!assetgen_font_fit(file.bytes, f.fit)) {
            log_error("Font %s is not a TrueType font", f.system_path);
            return 0;
        }
        out.push_back(file);
    }
    return 1;
}

// Creates every directory on the way to path's parent.
static int assetgen_make_parents(const std::string& path) {
    for (size_t i = 1; i < path.size(); i++) {
        if (path[i] != '/')
            continue;
        std::string dir = path.substr(0, i);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return 0;
    }
    return 1;
}

int assetgen_write(const std::string& dir, const std::vector<AssetFile>& files) {
    for (const AssetFile& file : files) {
        std::string path = dir + "/" + file.path;
        if (!assetgen_make_parents(path)) {
            log_error("Could not create the directories for %s", path.c_str());
            return 0;
        }
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) {
            log_error("Could not write %s", path.c_str());
            return 0;
        }
        size_t written = fwrite(file.bytes.data(), 1, file.bytes.size(), f);
        int closed = fclose(f) == 0;
        if (written != file.bytes.size() || !closed) {
            log_error("Could not write %s", path.c_str());
            return 0;
        }
    }
    return 1;
}
