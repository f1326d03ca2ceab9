#include "synth.h"

#include <algorithm>
#include <cmath>

SynthRand synth_rand(uint32_t seed) {
    return {seed * 2654435761u + 0x9e3779b9u};
}

float synth_rand_float(SynthRand& r) {
    // xorshift32
    uint32_t x = r.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    r.state = x;
    return (float)((double)x / 2147483647.5 - 1.0);
}

int synth_samples(float seconds) {
    return std::max(0, (int)std::lround(seconds * SYNTH_RATE));
}

Signal synth_silence(float seconds) {
    return Signal(synth_samples(seconds), 0.0f);
}

Signal synth_noise(float seconds, uint32_t seed) {
    SynthRand r = synth_rand(seed);
    Signal s(synth_samples(seconds));
    for (float& v : s)
        v = synth_rand_float(r);
    return s;
}

Signal synth_grains(float seconds, float density, uint32_t seed) {
    SynthRand r = synth_rand(seed);
    Signal s(synth_samples(seconds), 0.0f);
    float p = density / SYNTH_RATE;
    for (size_t i = 0; i < s.size(); i++) {
        if ((synth_rand_float(r) + 1) * 0.5f >= p)
            continue;
        // Each grain: a few milliseconds of decaying noise of random strength.
        float amp = 0.3f + 0.7f * (synth_rand_float(r) + 1) * 0.5f;
        int len = synth_samples(0.002f + 0.004f * (synth_rand_float(r) + 1) * 0.5f);
        for (int k = 0; k < len && i + k < s.size(); k++)
            s[i + k] += amp * synth_rand_float(r) * std::exp(-4.0f * k / len);
    }
    return s;
}

Signal synth_tone(float seconds, const SynthCurve& frequency, int wave) {
    Signal s(synth_samples(seconds));
    double phase = 0;
    for (size_t i = 0; i < s.size(); i++) {
        float t = (float)i / SYNTH_RATE;
        phase += frequency(t) / SYNTH_RATE;
        phase -= std::floor(phase);
        float p = (float)phase;
        switch (wave) {
        case SYNTH_SQUARE:
            s[i] = p < 0.5f ? 1.0f : -1.0f;
            break;
        case SYNTH_SAW:
            s[i] = 2.0f * p - 1.0f;
            break;
        case SYNTH_TRIANGLE:
            s[i] = p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
            break;
        default:
            s[i] = std::sin(2.0f * (float)M_PI * p);
        }
    }
    return s;
}

Signal synth_modes(float seconds, const std::vector<float>& freqs, const std::vector<float>& decays,
                   const std::vector<float>& amps) {
    Signal s(synth_samples(seconds), 0.0f);
    for (size_t m = 0; m < freqs.size(); m++)
        for (size_t i = 0; i < s.size(); i++) {
            float t = (float)i / SYNTH_RATE;
            s[i] += amps[m] * std::sin(2.0f * (float)M_PI * freqs[m] * t) * std::exp(-t / decays[m]);
        }
    return s;
}

void synth_mix(Signal& dst, const Signal& src, float at, float gain) {
    size_t start = synth_samples(at);
    if (dst.size() < start + src.size())
        dst.resize(start + src.size(), 0.0f);
    for (size_t i = 0; i < src.size(); i++)
        dst[start + i] += src[i] * gain;
}

void synth_shape(Signal& s, const SynthCurve& gain) {
    for (size_t i = 0; i < s.size(); i++)
        s[i] *= gain((float)i / SYNTH_RATE);
}

void synth_envelope(Signal& s, float attack, float decay) {
    synth_shape(s, [=](float t) {
        float a = attack > 0 ? std::min(t / attack, 1.0f) : 1.0f;
        return a * std::exp(-std::max(t - attack, 0.0f) / decay);
    });
}

enum { BIQUAD_LOW, BIQUAD_HIGH, BIQUAD_BAND };

// Direct form I biquad with the usual audio-cookbook coefficients, recomputed every 16 samples
// so that the cutoff can move.
static void synth_biquad(Signal& s, const SynthCurve& freq, float q, int kind) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (i % 16 == 0) {
            double f = std::clamp((double)freq((float)i / SYNTH_RATE), 10.0, SYNTH_RATE * 0.45);
            double w = 2 * M_PI * f / SYNTH_RATE;
            double alpha = std::sin(w) / (2 * q), c = std::cos(w);
            double a0 = 1 + alpha;
            if (kind == BIQUAD_LOW) {
                b0 = (1 - c) / 2;
                b1 = 1 - c;
                b2 = (1 - c) / 2;
            } else if (kind == BIQUAD_HIGH) {
                b0 = (1 + c) / 2;
                b1 = -(1 + c);
                b2 = (1 + c) / 2;
            } else {
                b0 = alpha;
                b1 = 0;
                b2 = -alpha;
            }
            b0 /= a0;
            b1 /= a0;
            b2 /= a0;
            a1 = -2 * c / a0;
            a2 = (1 - alpha) / a0;
        }
        double x = s[i];
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        s[i] = (float)y;
    }
}

void synth_lowpass(Signal& s, const SynthCurve& cutoff, float q) {
    synth_biquad(s, cutoff, q, BIQUAD_LOW);
}

void synth_highpass(Signal& s, const SynthCurve& cutoff, float q) {
    synth_biquad(s, cutoff, q, BIQUAD_HIGH);
}

void synth_bandpass(Signal& s, const SynthCurve& centre, float q) {
    synth_biquad(s, centre, q, BIQUAD_BAND);
}

void synth_saturate(Signal& s, float drive) {
    float norm = std::tanh(drive);
    for (float& v : s)
        v = std::tanh(drive * v) / norm;
}

void synth_room(Signal& s, float level, float size) {
    // Four feedback combs at mutually prime delays, then the sum mixed back in.
    const float delays[4] = {0.0297f, 0.0371f, 0.0411f, 0.0437f};
    size_t tail = synth_samples(0.25f * size + 0.1f);
    Signal dry = s;
    dry.resize(s.size() + tail, 0.0f);
    Signal wet(dry.size(), 0.0f);
    for (float d : delays) {
        size_t n = std::max<size_t>(1, synth_samples(d * size));
        Signal line(dry.size(), 0.0f);
        for (size_t i = 0; i < dry.size(); i++)
            line[i] = dry[i] + (i >= n ? 0.72f * line[i - n] : 0.0f);
        for (size_t i = 0; i < dry.size(); i++)
            wet[i] += line[i] * 0.25f;
    }
    synth_lowpass(wet, synth_const(3500.0f));
    for (size_t i = 0; i < dry.size(); i++)
        dry[i] += wet[i] * level;
    s = dry;
}

void synth_fade(Signal& s, float fade_in, float fade_out) {
    size_t a = synth_samples(fade_in), b = synth_samples(fade_out);
    for (size_t i = 0; i < s.size() && i < a; i++)
        s[i] *= (float)i / a;
    for (size_t i = 0; i < s.size() && i < b; i++)
        s[s.size() - 1 - i] *= (float)i / b;
}

SynthCurve synth_const(float v) {
    return [v](float) { return v; };
}

SynthCurve synth_glide(float a, float b, float time) {
    return [=](float t) {
        if (t >= time)
            return b;
        return a * std::pow(b / a, t / time);
    };
}
