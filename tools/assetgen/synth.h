// Building blocks for synthesising the sound effects: noise, oscillators, filters, envelopes.
// Signals are mono float samples at SYNTH_RATE; times are in seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

static const int SYNTH_RATE = 22050;

using Signal = std::vector<float>;
// A function of the time since the start of the signal, in seconds.
using SynthCurve = std::function<float(float t)>;

enum {
    SYNTH_SINE = 0,
    SYNTH_SQUARE = 1,
    SYNTH_SAW = 2,
    SYNTH_TRIANGLE = 3,
};

// A small seeded generator: the same seed always gives the same sound.
struct SynthRand {
    uint32_t state;
};
SynthRand synth_rand(uint32_t seed);
// Uniform in -1..1.
float synth_rand_float(SynthRand& r);

int synth_samples(float seconds);
Signal synth_silence(float seconds);
Signal synth_noise(float seconds, uint32_t seed);
// Noise that is mostly quiet with random clicks (gravel, crumbling): density grains per second.
Signal synth_grains(float seconds, float density, uint32_t seed);
// An oscillator whose frequency follows the curve (Hz).
Signal synth_tone(float seconds, const SynthCurve& frequency, int wave);
// Struck metal or wood: decaying sines at the given frequencies (Hz), decay times (s) and
// amplitudes, the three vectors of equal length.
Signal synth_modes(float seconds, const std::vector<float>& freqs, const std::vector<float>& decays,
                   const std::vector<float>& amps);

// Adds src into dst starting at the given time, scaled by gain; dst grows when needed.
void synth_mix(Signal& dst, const Signal& src, float at, float gain);
// Multiplies by the curve.
void synth_shape(Signal& s, const SynthCurve& gain);
// Attack ramp then exponential decay with the given time constant.
void synth_envelope(Signal& s, float attack, float decay);
// Resonant filters (two-pole), with a cutoff that may change over time.
void synth_lowpass(Signal& s, const SynthCurve& cutoff, float q = 0.707f);
void synth_highpass(Signal& s, const SynthCurve& cutoff, float q = 0.707f);
void synth_bandpass(Signal& s, const SynthCurve& centre, float q);
// Soft saturation: tanh(drive x) / tanh(drive).
void synth_saturate(Signal& s, float drive);
// A small room: a few feedback delays mixed in at the given level.
void synth_room(Signal& s, float level, float size);
// Short fades at both ends so that no sound starts or stops with a click.
void synth_fade(Signal& s, float fade_in, float fade_out);
// Constant curve.
SynthCurve synth_const(float v);
// Exponential glide from a to b over the given time, then b.
SynthCurve synth_glide(float a, float b, float time);
