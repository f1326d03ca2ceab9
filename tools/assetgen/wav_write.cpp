#include "wav_write.h"

#include <cmath>

static void wav_put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

static void wav_put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

static void wav_put_tag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)tag[i]);
}

std::vector<uint8_t> wav_encode(const std::vector<float>& samples, int rate, float peak) {
    float loudest = 0;
    for (float s : samples)
        loudest = std::fmax(loudest, std::fabs(s));
    float gain = loudest > 0 ? peak * 32767.0f / loudest : 0.0f;
    uint32_t data_bytes = (uint32_t)samples.size() * 2;

    std::vector<uint8_t> out;
    out.reserve(44 + data_bytes);
    wav_put_tag(out, "RIFF");
    wav_put_u32(out, 36 + data_bytes);
    wav_put_tag(out, "WAVE");
    wav_put_tag(out, "fmt ");
    wav_put_u32(out, 16);
    wav_put_u16(out, 1);  // PCM
    wav_put_u16(out, 1);  // mono
    wav_put_u32(out, (uint32_t)rate);
    wav_put_u32(out, (uint32_t)rate * 2);
    wav_put_u16(out, 2);   // block align
    wav_put_u16(out, 16);  // bits per sample
    wav_put_tag(out, "data");
    wav_put_u32(out, data_bytes);
    for (float s : samples) {
        long v = std::lround(s * gain);
        v = v > 32766 ? 32766 : v < -32766 ? -32766 : v;
        wav_put_u16(out, (uint16_t)(int16_t)v);
    }
    return out;
}
