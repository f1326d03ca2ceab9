// WAV sound files.
#pragma once

#include <cstdint>
#include <vector>

// A 16-bit PCM mono WAV file (RIFF, fmt and data chunks) of samples in any range, scaled so
// that the loudest sample reaches peak (0 < peak < 1, so nothing clips). Silence stays silent.
std::vector<uint8_t> wav_encode(const std::vector<float>& samples, int rate, float peak);
