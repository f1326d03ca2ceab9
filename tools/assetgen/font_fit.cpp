// Fitting a system font to the HUD's text boxes by its vertical metrics alone.
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assetgen.h"

static uint32_t font_fit_u32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

static void font_fit_put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

static void font_fit_put_i16(std::vector<uint8_t>& b, size_t at, int v) {
    b[at] = static_cast<uint8_t>((v >> 8) & 0xFF);
    b[at + 1] = static_cast<uint8_t>(v & 0xFF);
}

static uint32_t font_fit_checksum(const std::vector<uint8_t>& b, size_t offset, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; k++)
            word = word << 8 | (offset + i + k < b.size() && i + k < length ? b[offset + i + k] : 0);
        sum += word;
    }
    return sum;
}

// The table record (offset of its entry in the directory) of a tag; 0 when absent.
static size_t font_fit_table(const std::vector<uint8_t>& b, const char* tag) {
    int tables = b[4] << 8 | b[5];
    for (int i = 0; i < tables; i++) {
        size_t entry = 12 + 16 * static_cast<size_t>(i);
        if (entry + 16 <= b.size() && memcmp(&b[entry], tag, 4) == 0)
            return entry;
    }
    return 0;
}

int assetgen_font_fit(std::vector<uint8_t>& ttf, const FontFit& fit) {
    stbtt_fontinfo info;
    if (ttf.size() < 12 || !stbtt_InitFont(&info, ttf.data(), 0))
        return 0;
    // Font units one unit of the requested size must span so that every printable glyph
    // keeps within its box and advance.
    float need = 0.0f;
    for (int c = 32; c < 127; c++) {
        int x0, y0, x1, y1, advance, bearing;
        stbtt_GetCodepointHMetrics(&info, c, &advance, &bearing);
        need = std::max(need, advance / fit.advance);
        if (!stbtt_GetCodepointBox(&info, c, &x0, &y0, &x1, &y1))
            continue;
        need = std::max({need, y1 / fit.ascent, -y0 / fit.descent});
    }
    size_t hhea = font_fit_table(ttf, "hhea"), head = font_fit_table(ttf, "head");
    if (!hhea || !head)
        return 0;
    size_t hhea_at = font_fit_u32(ttf, hhea + 8), head_at = font_fit_u32(ttf, head + 8);
    if (hhea_at + 36 > ttf.size() || head_at + 12 > ttf.size())
        return 0;
    int ascender = static_cast<int16_t>(ttf[hhea_at + 4] << 8 | ttf[hhea_at + 5]);
    int descender = static_cast<int16_t>(ttf[hhea_at + 6] << 8 | ttf[hhea_at + 7]);
    // The client bakes at bake x size pixels, scaled by pixels / (ascender - descender).
    int span = static_cast<int>(ceilf(need * fit.bake));
    int new_ascender = static_cast<int>(lroundf(static_cast<float>(span) * ascender / (ascender - descender)));
    font_fit_put_i16(ttf, hhea_at + 4, new_ascender);
    font_fit_put_i16(ttf, hhea_at + 6, new_ascender - span);

    font_fit_put_u32(ttf, hhea + 4, font_fit_checksum(ttf, hhea_at, font_fit_u32(ttf, hhea + 12)));
    font_fit_put_u32(ttf, head_at + 8, 0);
    font_fit_put_u32(ttf, head + 4, font_fit_checksum(ttf, head_at, font_fit_u32(ttf, head + 12)));
    font_fit_put_u32(ttf, head_at + 8, 0xB1B0AFBAu - font_fit_checksum(ttf, 0, ttf.size()));
    return 1;
}
