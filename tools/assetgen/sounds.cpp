// The sound effects, synthesised from noise, oscillators and filters. Each design is a few
// layers (a transient, a body, a tail) mixed at set times; seeds fix the noise so that every
// run gives the same samples.
#include <cmath>

#include "assetgen.h"
#include "synth.h"

namespace {

// Filtered noise burst: the basic layer of most effects.
Signal noise_layer(float seconds, uint32_t seed, float attack, float decay, float lowpass_hz,
                   float highpass_hz = 0) {
    // A cut-off of 0 means no filter of that kind, so passing 0 for both gives plain shaped noise
    // that a caller can band-pass itself. The envelope comes after the filters, so it shapes the
    // filtered sound and the onset stays as sharp as attack asks for.
    Signal s = synth_noise(seconds, seed);
    if (lowpass_hz > 0)
        synth_lowpass(s, synth_const(lowpass_hz));
    if (highpass_hz > 0)
        synth_highpass(s, synth_const(highpass_hz));
    synth_envelope(s, attack, decay);
    return s;
}

// Falling sine: the low punch under shots, hits and landings.
Signal thump(float from_hz, float to_hz, float glide, float decay) {
    // The length follows from decay: thump(70, 28, 0.4f, 0.3f) lasts 1.8 s, and its closing fade
    // of decay * 2 takes the last 0.6 s. A longer decay therefore also lengthens the layer, which
    // matters when mixing into a short effect.
    Signal s = synth_tone(decay * 6, synth_glide(from_hz, to_hz, glide), SYNTH_SINE);
    synth_envelope(s, 0.002f, decay);
    synth_fade(s, 0, decay * 2);
    return s;
}

// Gun shot: crack, body, punch and a room tail.
Signal gunshot(uint32_t seed, float crack_decay, float crack_hp, float body_lp, float body_decay,
               float punch_from, float punch_to, float punch_decay, float tail_decay,
               float tail_gain, float drive, float length) {
    // Noise layers take seed, seed + 1 and seed + 2, so crack, body and tail are different noise
    // and do not simply reinforce each other. Calls for different guns need seeds at least 3 apart
    // to stay distinct.
    Signal s = synth_silence(length);
    synth_mix(s, noise_layer(length, seed, 0.0005f, crack_decay, 0, crack_hp), 0, 1.0f);
    synth_mix(s, noise_layer(length, seed + 1, 0.001f, body_decay, body_lp), 0, 0.9f);
    synth_mix(s, thump(punch_from, punch_to, punch_decay * 1.5f, punch_decay), 0, 0.9f);
    // The tail is built by hand because noise_layer takes a fixed cut-off, while this low-pass
    // glides from 2600 Hz down to 300 Hz over 90% of the length, so the sound darkens as it dies
    // away.
    Signal tail = synth_noise(length, seed + 2);
    synth_lowpass(tail, synth_glide(2600, 300, length * 0.9f));
    synth_envelope(tail, 0.006f, tail_decay);
    synth_mix(s, tail, 0, tail_gain);
    // Saturation acts on the sum of the layers, so they distort together as one bang. Moving it
    // before a mix, or after the room, would change the character and not just the level.
    synth_saturate(s, drive);
    synth_room(s, 0.22f, 1.0f);
    // The resize fixes the length whatever the mixes and the room did to it. The fade must follow
    // it, since it has to act on the final end of the signal or the cut could click.
    s.resize(synth_samples(length));
    synth_fade(s, 0.0005f, length * 0.3f);
    return s;
}

// A small mechanism click; bright scales its pitch.
Signal click(uint32_t seed, float bright) {
    // The three lists run in parallel: frequency, decay and level of each mode. Higher modes die
    // sooner and are quieter. Bright scales the frequencies and the noise's high-pass, but not the
    // durations.
    Signal s = synth_modes(0.06f, {1900 * bright, 3100 * bright, 4700 * bright},
                           {0.012f, 0.008f, 0.005f}, {0.6f, 0.4f, 0.3f});
    synth_mix(s, noise_layer(0.02f, seed, 0.0003f, 0.002f, 0, 2000 * bright), 0, 1.0f);
    return s;
}

// A heavier metal-on-metal seat (magazine in, bolt home).
Signal clack(uint32_t seed, float bright) {
    // The click inside is tuned down by a fifth, so bright 1 puts its lowest mode at 1520 Hz
    // instead of 1900 Hz. The added noise uses seed + 7 to differ from the click's own noise, and
    // the 820 and 1650 Hz modes give the weight.
    Signal s = click(seed, bright * 0.8f);
    synth_mix(s, noise_layer(0.08f, seed + 7, 0.0005f, 0.012f, 1800), 0, 1.2f);
    synth_mix(s, synth_modes(0.1f, {820 * bright, 1650 * bright}, {0.03f, 0.02f}, {0.5f, 0.3f}), 0, 1.0f);
    return s;
}

// Metal sliding on metal.
Signal slide(uint32_t seed, float seconds, float centre) {
    Signal s = synth_noise(seconds, seed);
    synth_bandpass(s, synth_glide(centre, centre * 1.6f, seconds), 2.0f);
    // Half a sine period makes the loudness swell and die: with seconds 0.12 it is 0 at the start,
    // 1 at 0.06 s and back to 0 at 0.12 s. The fmin stops the angle at pi, since beyond it the
    // sine would turn negative. seconds must not be 0.
    synth_shape(s, [seconds](float t) { return std::sin((float)M_PI * std::fmin(t / seconds, 1.0f)); });
    return s;
}

// Low-passed noise for the sole, a soft thump for the weight and high-passed grains for the grit.
// Pitch scales the filters and the thump but leaves the timing alone, so 0.9 gives a 342 Hz
// low-pass and a thump from 108 to 63 Hz. Landing and fall sounds reuse this with lower pitches.
Signal footstep(uint32_t seed, float pitch) {
    Signal s = synth_silence(0.18f);
    synth_mix(s, noise_layer(0.18f, seed, 0.002f, 0.03f, 380 * pitch), 0, 1.0f);
    synth_mix(s, thump(120 * pitch, 70 * pitch, 0.05f, 0.025f), 0, 0.5f);
    Signal crunch = synth_grains(0.12f, 500, seed + 3);
    synth_highpass(crunch, synth_const(1800 * pitch));
    synth_envelope(crunch, 0.004f, 0.035f);
    synth_fade(crunch, 0, 0.04f);
    synth_mix(s, crunch, 0.004f, 0.35f);
    synth_fade(s, 0.001f, 0.04f);
    return s;
}

// Rising sine chirps: air bubbles in water.
Signal bubbles(uint32_t seed, float seconds, int count, float low, float high) {
    Signal s = synth_silence(seconds);
    SynthRand r = synth_rand(seed);
    for (int i = 0; i < count; i++) {
        // Adding 1 and halving maps a random value from -1..1 to 0..1. The factor 0.7 keeps starts
        // in the first 70% of the time, leaving room for a 0.06 s bubble to finish when seconds is
        // 0.2 or more.
        float at = (synth_rand_float(r) + 1) * 0.5f * seconds * 0.7f;
        float f = low + (high - low) * (synth_rand_float(r) + 1) * 0.5f;
        Signal b = synth_tone(0.06f, synth_glide(f, f * 1.8f, 0.05f), SYNTH_SINE);
        synth_envelope(b, 0.003f, 0.018f);
        // Three random values are drawn per bubble, in the order start, pitch, level. Adding,
        // dropping or reordering a draw changes the bubbles that follow, even with the same seed.
        // The level lands between 0.25 and 0.65.
        synth_mix(s, b, at, 0.25f + 0.2f * (synth_rand_float(r) + 1));
    }
    s.resize(synth_samples(seconds));
    return s;
}

// Noise swept upwards, bubbles and a low slap. A larger size lowers the sweep, lengthens the
// envelopes and adds bubbles: 1.5 sweeps from about 333 to 1467 Hz with 12 bubbles, against 500 to
// 2200 Hz with 8 for size 1. Size is a divisor, so it must be above 0.
Signal splash(uint32_t seed, float seconds, float size) {
    Signal s = synth_noise(seconds, seed);
    synth_bandpass(s, synth_glide(500 / size, 2200 / size, seconds * 0.5f), 0.9f);
    synth_envelope(s, 0.012f * size, 0.09f * size);
    synth_mix(s, bubbles(seed + 1, seconds, (int)(8 * size), 500, 1400), 0.02f, 0.6f);
    Signal low = noise_layer(seconds, seed + 2, 0.005f, 0.05f * size, 300);
    synth_mix(s, low, 0, 0.5f);
    // The bubbles are as long as the splash but start 0.02 s in, so they reach past its end; this
    // holds the result to the requested length.
    s.resize(synth_samples(seconds));
    synth_fade(s, 0.002f, seconds * 0.3f);
    return s;
}

Signal wade(uint32_t seed) {
    Signal s = synth_noise(0.34f, seed);
    synth_bandpass(s, synth_glide(650, 1500, 0.2f), 1.1f);
    // The half sine gives a slow push and the exponential pulls its peak forward, to about 0.115 s
    // instead of 0.15 s. From 0.3 s on the clamp holds the sine at about 0, so what is left to
    // hear is bubbles.
    synth_shape(s, [](float t) { return std::sin((float)M_PI * std::fmin(t / 0.3f, 1.0f)) * std::exp(-t * 4); });
    synth_mix(s, bubbles(seed + 5, 0.34f, 4, 450, 1100), 0.05f, 0.5f);
    s.resize(synth_samples(0.34f));
    synth_fade(s, 0.005f, 0.08f);
    return s;
}

// A vowel: sawtooth voice through two formant filters.
Signal voice(float seconds, float from_hz, float to_hz, float f1, float f2, float decay) {
    Signal v = synth_tone(seconds, [=](float t) {
        // The pitch moves by equal ratios, not equal steps in Hz: from 190 to 120 Hz it passes
        // about 151 Hz halfway. Both ends must be above 0. The second factor is a vibrato of 1.2%
        // at 6 Hz.
        return (from_hz * std::pow(to_hz / from_hz, std::fmin(t / seconds, 1.0f))) *
               (1 + 0.012f * std::sin(2 * (float)M_PI * 6 * t));
    }, SYNTH_SAW);
    // The filters work in place, so each formant needs its own copy of the voice. They run side by
    // side and are summed; in series, the second would mostly see what the first had already
    // removed.
    Signal a = v, b = v;
    synth_bandpass(a, synth_const(f1), 5);
    synth_bandpass(b, synth_const(f2), 7);
    Signal s = a;
    synth_mix(s, b, 0, 0.6f);
    synth_envelope(s, 0.03f, decay);
    synth_fade(s, 0.01f, seconds * 0.3f);
    return s;
}

// One recipe for both surfaces. Under water the sharp crack is shorter and much quieter, and the
// boom and thump start lower; a column of spray and bubbles then takes the place of the falling
// earth.
Signal explosion(uint32_t seed, bool water) {
    const float len = 2.0f;
    Signal s = synth_silence(len);
    synth_mix(s, noise_layer(len, seed, 0.0005f, water ? 0.01f : 0.03f, 0, 900), 0, water ? 0.3f : 1.0f);
    Signal boom = synth_noise(len, seed + 1);
    synth_lowpass(boom, synth_glide(water ? 140 : 220, 60, 0.6f), 1.2f);
    synth_envelope(boom, 0.004f, water ? 0.35f : 0.45f);
    // The gain of 3 drives the boom hard into the saturation below, which makes it the dominant
    // part of the blast.
    synth_mix(s, boom, 0, 3.0f);
    synth_mix(s, thump(water ? 55 : 70, 28, 0.4f, 0.3f), 0, 1.0f);
    Signal rumble = noise_layer(len, seed + 2, 0.06f, 0.55f, 420);
    synth_mix(s, rumble, 0, 0.7f);
    if (water) {
        // The spray rises slowly, starting at 0.1 s with a 0.25 s attack, so it is heard after the
        // blast. The bubbles begin at 0.15 s or later and are mixed before the saturation, unlike
        // the dry debris.
        Signal column = synth_noise(len, seed + 3);
        synth_bandpass(column, synth_glide(1200, 400, 1.2f), 0.8f);
        synth_envelope(column, 0.25f, 0.45f);
        synth_mix(s, column, 0.1f, 0.7f);
        synth_mix(s, bubbles(seed + 4, 1.6f, 26, 300, 900), 0.15f, 0.8f);
    }
    synth_saturate(s, 2.2f);
    if (!water) {
        // Falling earth after the blast, added after the saturation so it stays a patter.
        Signal debris = synth_grains(1.3f, 160, seed + 5);
        synth_bandpass(debris, synth_const(2200), 0.8f);
        synth_envelope(debris, 0.15f, 0.35f);
        synth_fade(debris, 0, 0.5f);
        synth_mix(s, debris, 0.12f, 0.12f);
    }
    synth_room(s, 0.3f, 1.6f);
    s.resize(synth_samples(len));
    synth_fade(s, 0.0005f, 0.6f);
    return s;
}

// A musical note with a slight vibrato of 0.4% at 5.5 Hz; the low-pass takes the edge off the
// square and saw waves.
Signal note(float hz, float seconds, int wave, float decay) {
    Signal s = synth_tone(seconds, [hz](float t) { return hz * (1 + 0.004f * std::sin(2 * (float)M_PI * 5.5f * t)); }, wave);
    synth_lowpass(s, synth_const(2800));
    synth_envelope(s, 0.008f, decay);
    // The release is capped at 0.05 s but shrinks for short notes: 0.14 s gets 0.042 s, so the
    // fade never takes more than 30% of the note.
    synth_fade(s, 0.002f, std::fmin(0.05f, seconds * 0.3f));
    return s;
}

// Equal-tempered pitch: 69 is A at 440 Hz and 12 steps double it, so 57 gives 220 Hz and 60 about
// 261.6 Hz. The division must stay in floating point, or the steps within an octave would collapse
// onto one pitch.
float midi(int n) {
    return 440.0f * std::pow(2.0f, (n - 69) / 12.0f);
}

// Joining jingle: a bugle call over a snare roll, ending on a major chord.
Signal intro() {
    Signal s = synth_silence(2.9f);
    struct Step {
        int pitch;
        float at, length;
    };
    // Times are in seconds from the start. The last note begins at 1.55, and the chord and
    // cymbal-like noise below repeat that number, so they must move together.
    const Step melody[] = {{67, 0.00f, 0.14f}, {72, 0.16f, 0.14f}, {76, 0.32f, 0.14f},
                           {79, 0.48f, 0.30f}, {76, 0.80f, 0.14f}, {79, 0.96f, 0.55f},
                           {84, 1.55f, 1.20f}};
    for (const Step& n : melody) {
        synth_mix(s, note(midi(n.pitch), n.length, SYNTH_SQUARE, n.length * 0.8f + 0.05f), n.at, 0.32f);
        // The same line an octave lower, on a softer wave, thickens the call.
        synth_mix(s, note(midi(n.pitch - 12), n.length, SYNTH_TRIANGLE, n.length), n.at, 0.25f);
    }
    // The two lowest notes use a louder triangle as a bass; the upper three are saws at 0.12,
    // since three bright waves add up quickly alongside the melody.
    for (int p : {48, 55, 60, 64, 67})
        synth_mix(s, note(midi(p), 1.3f, p < 56 ? SYNTH_TRIANGLE : SYNTH_SAW, 0.6f), 1.55f, p < 56 ? 0.35f : 0.12f);
    // A hit every 1/16 s with an accent on every fourth. The last starts at 1.4375 s and ends
    // before 1.5 s, leaving a short gap before the final chord at 1.55 s.
    for (int i = 0; i < 24; i++) {
        Signal hit = noise_layer(0.06f, 900 + i, 0.001f, 0.018f, 6000, 1500);
        synth_mix(s, hit, i * 0.0625f, i % 4 == 0 ? 0.35f : 0.18f);
    }
    synth_mix(s, noise_layer(0.5f, 950, 0.001f, 0.12f, 5000, 1200), 1.55f, 0.4f);
    synth_room(s, 0.25f, 1.3f);
    s.resize(synth_samples(2.9f));
    synth_fade(s, 0.002f, 0.5f);
    return s;
}

// A short low note, then a major chord at 0.32 s that lasts until 1.82 s, inside the 1.9 s total.
Signal horn() {
    Signal s = synth_silence(1.9f);
    auto brass = [](float hz, float seconds) {
        Signal t = synth_tone(seconds, [hz](float x) { return hz * (1 + 0.006f * std::sin(2 * (float)M_PI * 5 * x)); }, SYNTH_SAW);
        // The cut-off opens from 600 to 2400 Hz in the first 0.08 s and then holds, so each note
        // starts dull and brightens, which is what makes the saw sound blown.
        synth_lowpass(t, [](float x) { return 600 + 1800 * std::fmin(x / 0.08f, 1.0f); });
        synth_envelope(t, 0.05f, seconds * 1.2f);
        synth_fade(t, 0.005f, seconds * 0.25f);
        return t;
    };
    synth_mix(s, brass(midi(55), 0.28f), 0, 0.5f);
    for (int p : {60, 64, 67})
        synth_mix(s, brass(midi(p), 1.5f), 0.32f, 0.4f);
    synth_room(s, 0.3f, 1.5f);
    s.resize(synth_samples(1.9f));
    synth_fade(s, 0.002f, 0.3f);
    return s;
}

// A sine with its octave at a quarter of the level. There is no decay envelope, so the tone holds
// steady and the fade alone keeps its start and end from clicking.
Signal beep(float hz, float seconds) {
    Signal s = synth_tone(seconds, synth_const(hz), SYNTH_SINE);
    Signal h = synth_tone(seconds, synth_const(hz * 2), SYNTH_SINE);
    synth_mix(s, h, 0, 0.25f);
    synth_fade(s, 0.004f, 0.03f);
    return s;
}

Signal pickup() {
    Signal s = synth_silence(0.6f);
    const int notes[] = {76, 81, 88};
    for (int i = 0; i < 3; i++)
        synth_mix(s, note(midi(notes[i]), 0.3f, SYNTH_TRIANGLE, 0.12f), i * 0.07f, 0.5f);
    // Two high ringing modes start together with the third note, at 2 * 0.07 = 0.14 s. They last
    // until 0.64 s, so the resize below trims their end.
    synth_mix(s, synth_modes(0.5f, {midi(100), midi(103)}, {0.1f, 0.08f}, {0.15f, 0.1f}), 0.14f, 1.0f);
    synth_room(s, 0.2f, 1.0f);
    s.resize(synth_samples(0.6f));
    synth_fade(s, 0.002f, 0.15f);
    return s;
}

// Peak is stored beside the samples and not applied here; the designs above can mix at any overall
// level.
SoundAsset sound(const char* name, Signal s, float peak) {
    return {name, s, peak};
}

}  // namespace

// Builds the effects in a fixed order, one entry per name. The scoped blocks let each design have
// its own s. Seeds are chosen by hand; changing one alters the noise of that sound, and the
// helpers also use a few numbers above the one they are given.
std::vector<SoundAsset> sounds_build() {
    std::vector<SoundAsset> out;
    const float step_pitch[4] = {1.0f, 0.9f, 1.12f, 0.96f};
    // Names run from footstep1 to footstep4. Seeds 10, 21, 32 and 43 leave room for the seed + 3
    // used inside footstep, so the variants share no noise, and the pitch table sets them further
    // apart.
    for (int i = 0; i < 4; i++) {
        std::string name = "footstep" + std::to_string(i + 1);
        out.push_back(sound(name.c_str(), footstep(10 + i * 11, step_pitch[i]), 0.45f));
    }
    for (int i = 0; i < 4; i++) {
        std::string name = "wade" + std::to_string(i + 1);
        out.push_back(sound(name.c_str(), wade(60 + i * 13), 0.45f));
    }
    {
        // Both cut-offs are 0, so the noise arrives unfiltered and the band-pass below gives it
        // its breathy colour.
        Signal s = noise_layer(0.2f, 101, 0.008f, 0.04f, 0, 0);
        synth_bandpass(s, synth_const(900), 0.7f);
        synth_mix(s, noise_layer(0.2f, 102, 0.002f, 0.03f, 220), 0, 0.8f);
        synth_fade(s, 0.001f, 0.05f);
        out.push_back(sound("jump", s, 0.5f));
    }
    {
        // A low footstep is the contact; the deeper thump and the darker, longer noise add the
        // weight of a body coming down.
        Signal s = footstep(111, 0.7f);
        synth_mix(s, thump(95, 45, 0.08f, 0.05f), 0, 0.9f);
        synth_mix(s, noise_layer(0.25f, 112, 0.002f, 0.06f, 260), 0, 1.0f);
        synth_fade(s, 0.001f, 0.06f);
        out.push_back(sound("land", s, 0.6f));
    }
    out.push_back(sound("waterjump", splash(121, 0.5f, 1.0f), 0.6f));
    out.push_back(sound("waterland", splash(131, 0.65f, 1.5f), 0.65f));
    out.push_back(sound("explode", explosion(141, false), 0.95f));
    out.push_back(sound("waterexplode", explosion(151, true), 0.95f));
    {
        Signal s = synth_modes(0.25f, {2150, 3420, 5230, 7110}, {0.04f, 0.03f, 0.02f, 0.012f},
                               {0.6f, 0.5f, 0.35f, 0.2f});
        synth_mix(s, noise_layer(0.05f, 161, 0.0005f, 0.008f, 900), 0, 0.8f);
        synth_fade(s, 0.0005f, 0.05f);
        out.push_back(sound("grenadebounce", s, 0.6f));
    }
    {
        Signal s = click(171, 1.4f);
        synth_mix(s, synth_modes(0.45f, {3520, 5240, 7930}, {0.12f, 0.08f, 0.05f}, {0.4f, 0.3f, 0.15f}), 0.01f, 1.0f);
        synth_fade(s, 0.0005f, 0.1f);
        out.push_back(sound("pin", s, 0.5f));
    }
    {
        Signal s = footstep(181, 0.6f);
        synth_mix(s, thump(90, 40, 0.1f, 0.06f), 0, 1.0f);
        // The grunt starts 0.03 s after the impact, so the hit is heard as its cause.
        synth_mix(s, voice(0.4f, 190, 120, 700, 1150, 0.12f), 0.03f, 0.9f);
        synth_fade(s, 0.001f, 0.1f);
        out.push_back(sound("fallhurt", s, 0.8f));
    }
    out.push_back(sound("pickup", pickup(), 0.7f));
    out.push_back(sound("horn", horn(), 0.8f));
    // In order: a 12 ms crack above 1500 Hz, a 60 ms body below 900 Hz, a punch from 150 to 45 Hz
    // over a 70 ms decay, a 0.22 s tail at level 0.25, drive 1.6 and 0.9 s in total. The arguments
    // are plain floats, so a swapped pair still compiles.
    out.push_back(sound("semishoot", gunshot(201, 0.012f, 1500, 900, 0.06f, 150, 45, 0.07f, 0.22f, 0.25f, 1.6f, 0.9f), 0.95f));
    {
        // Two actions on one timeline: click, slide and clack up to 0.55 s, then a second click,
        // slide and clack from 0.86 s. The small room is added after the mixing so the parts share
        // one space.
        Signal s = synth_silence(1.25f);
        synth_mix(s, click(211, 1.0f), 0.04f, 0.8f);
        synth_mix(s, slide(212, 0.12f, 1200), 0.08f, 0.3f);
        synth_mix(s, clack(213, 1.0f), 0.55f, 1.0f);
        synth_mix(s, click(214, 0.8f), 0.86f, 0.8f);
        synth_mix(s, slide(215, 0.1f, 900), 0.88f, 0.35f);
        synth_mix(s, clack(216, 1.1f), 1.04f, 1.0f);
        synth_room(s, 0.12f, 0.6f);
        s.resize(synth_samples(1.25f));
        synth_fade(s, 0.001f, 0.1f);
        out.push_back(sound("semireload", s, 0.7f));
    }
    // Shorter decays and a higher crack and punch than the other guns, cut at 0.35 s, so rapid
    // shots blur less.
    out.push_back(sound("smgshoot", gunshot(221, 0.006f, 2500, 1400, 0.03f, 200, 80, 0.035f, 0.08f, 0.15f, 2.0f, 0.35f), 0.9f));
    {
        Signal s = synth_silence(1.05f);
        synth_mix(s, click(231, 1.2f), 0.03f, 0.8f);
        synth_mix(s, slide(232, 0.1f, 1500), 0.06f, 0.3f);
        synth_mix(s, clack(233, 1.2f), 0.45f, 1.0f);
        synth_mix(s, click(234, 1.0f), 0.76f, 0.8f);
        synth_mix(s, clack(235, 1.3f), 0.9f, 0.9f);
        synth_room(s, 0.12f, 0.6f);
        s.resize(synth_samples(1.05f));
        synth_fade(s, 0.001f, 0.1f);
        out.push_back(sound("smgreload", s, 0.7f));
    }
    // The lowest and longest of the three guns, with the strongest tail and drive.
    out.push_back(sound("shotgunshoot", gunshot(241, 0.02f, 800, 600, 0.12f, 110, 38, 0.14f, 0.35f, 0.35f, 2.5f, 1.1f), 0.95f));
    {
        Signal s = synth_silence(1.0f);
        // Three shells at 0.04, 0.28 and 0.52 s, each a dull click with a soft thud 0.01 s behind
        // it. The slide then runs from 0.74 to 0.84 s, and the clack lands just as it ends.
        for (int i = 0; i < 3; i++) {
            synth_mix(s, click(251 + i, 0.7f), 0.04f + i * 0.24f, 0.7f);
            synth_mix(s, noise_layer(0.05f, 255 + i, 0.001f, 0.01f, 700), 0.05f + i * 0.24f, 0.6f);
        }
        synth_mix(s, slide(260, 0.1f, 700), 0.74f, 0.5f);
        synth_mix(s, clack(261, 0.7f), 0.84f, 1.0f);
        synth_room(s, 0.12f, 0.6f);
        s.resize(synth_samples(1.0f));
        synth_fade(s, 0.001f, 0.08f);
        out.push_back(sound("shotgunreload", s, 0.7f));
    }
    {
        Signal s = synth_silence(0.4f);
        synth_mix(s, click(271, 0.9f), 0.02f, 0.9f);
        synth_mix(s, slide(272, 0.12f, 1000), 0.04f, 0.35f);
        synth_mix(s, clack(273, 1.0f), 0.2f, 1.0f);
        s.resize(synth_samples(0.4f));
        synth_fade(s, 0.001f, 0.08f);
        out.push_back(sound("cock", s, 0.6f));
    }
    {
        Signal s = noise_layer(0.22f, 281, 0.001f, 0.03f, 500);
        synth_mix(s, thump(140, 70, 0.04f, 0.03f), 0, 0.8f);
        // Grains above 1200 Hz give the spray of soil over the dull hit, starting 5 ms later.
        Signal dirt = synth_grains(0.15f, 700, 282);
        synth_highpass(dirt, synth_const(1200));
        synth_envelope(dirt, 0.003f, 0.05f);
    synth_fade(dirt, 0, 0.05f);
        synth_mix(s, dirt, 0.005f, 0.5f);
        synth_fade(s, 0.0005f, 0.05f);
        out.push_back(sound("hitground", s, 0.7f));
    }
    {
        Signal s = noise_layer(0.2f, 291, 0.001f, 0.04f, 420);
        synth_mix(s, thump(110, 60, 0.05f, 0.05f), 0, 1.0f);
        // Noise around 1200 Hz with a short decay adds a wet slap to the low thud; it is left
        // unfiltered by noise_layer so the band-pass sets its colour.
        Signal wet = noise_layer(0.1f, 292, 0.001f, 0.02f, 0);
        synth_bandpass(wet, synth_const(1200), 2);
        synth_mix(s, wet, 0.003f, 0.6f);
        synth_fade(s, 0.0005f, 0.05f);
        out.push_back(sound("hitplayer", s, 0.8f));
    }
    {
        Signal s = synth_modes(0.18f, {420, 1130, 2310}, {0.05f, 0.025f, 0.012f}, {0.7f, 0.4f, 0.2f});
        synth_mix(s, noise_layer(0.02f, 301, 0.0003f, 0.004f, 3000), 0, 0.8f);
        synth_fade(s, 0.0005f, 0.04f);
        out.push_back(sound("build", s, 0.6f));
    }
    {
        Signal s = synth_noise(0.3f, 311);
        // Pitch and loudness rise and fall together: the centre goes from 400 Hz to 1900 Hz at
        // 0.14 s and back, as for something passing by. Squaring the sine in the shape narrows the
        // swell: at 0.07 s it is 0.5 instead of about 0.71.
        synth_bandpass(s, [](float t) { return 400 + 1500 * std::sin((float)M_PI * std::fmin(t / 0.28f, 1.0f)); }, 1.5f);
        synth_shape(s, [](float t) { float k = std::sin((float)M_PI * std::fmin(t / 0.28f, 1.0f)); return k * k; });
        synth_fade(s, 0.002f, 0.03f);
        out.push_back(sound("woosh", s, 0.6f));
    }
    {
        Signal s = noise_layer(0.35f, 321, 0.001f, 0.04f, 320);
        synth_mix(s, thump(120, 60, 0.05f, 0.05f), 0, 1.0f);
        synth_mix(s, synth_modes(0.35f, {620, 1480, 2710}, {0.15f, 0.08f, 0.05f}, {0.3f, 0.25f, 0.15f}), 0.002f, 1.0f);
        synth_fade(s, 0.0005f, 0.08f);
        out.push_back(sound("whack", s, 0.85f));
    }
    {
        Signal s = voice(0.75f, 210, 85, 650, 1080, 0.3f);
        Signal fall = noise_layer(0.3f, 331, 0.002f, 0.05f, 300);
        synth_mix(fall, thump(80, 40, 0.1f, 0.06f), 0, 0.8f);
        // The body hits the ground at 0.42 s, while the voice is still dying away. Its thump ends
        // at 0.78 s, just inside the 0.8 s length.
        synth_mix(s, fall, 0.42f, 0.7f);
        s.resize(synth_samples(0.8f));
        synth_fade(s, 0.002f, 0.15f);
        out.push_back(sound("death", s, 0.8f));
    }
    // The first beep is a fifth above the second (1320 / 880 = 1.5) and twice as long, so the two
    // are easy to tell apart.
    out.push_back(sound("beep1", beep(1320, 0.3f), 0.6f));
    out.push_back(sound("beep2", beep(880, 0.15f), 0.6f));
    {
        Signal s = noise_layer(0.2f, 341, 0.01f, 0.04f, 0);
        synth_bandpass(s, synth_const(1500), 0.8f);
        synth_mix(s, click(342, 1.0f), 0.07f, 0.8f);
        s.resize(synth_samples(0.2f));
        synth_fade(s, 0.002f, 0.04f);
        out.push_back(sound("switch", s, 0.5f));
    }
    {
        Signal s = click(351, 1.3f);
        s.resize(synth_samples(0.1f));
        synth_fade(s, 0.0005f, 0.03f);
        out.push_back(sound("empty", s, 0.6f));
    }
    out.push_back(sound("intro", intro(), 0.8f));
    {
        Signal s = synth_grains(0.7f, 700, 361);
        synth_lowpass(s, synth_const(3200));
        synth_envelope(s, 0.01f, 0.22f);
        // Three thuds at 0, 0.11 and 0.22 s with gains 1.2, 0.9 and 0.6, like chunks settling
        // under the patter of grains. More than four would bring the gain to 0 or below.
        for (int i = 0; i < 3; i++)
            synth_mix(s, noise_layer(0.2f, 362 + i, 0.002f, 0.04f, 220), i * 0.11f, 1.2f - i * 0.3f);
        s.resize(synth_samples(0.7f));
        synth_fade(s, 0.001f, 0.15f);
        out.push_back(sound("debris", s, 0.8f));
    }
    {
        Signal s = noise_layer(0.15f, 371, 0.001f, 0.02f, 600);
        // A thump from 260 to 150 Hz, higher than the others here, makes this sound light and
        // springy instead of heavy.
        synth_mix(s, thump(260, 150, 0.03f, 0.02f), 0, 0.7f);
        synth_mix(s, click(372, 0.6f), 0, 0.3f);
        s.resize(synth_samples(0.15f));
        synth_fade(s, 0.0005f, 0.04f);
        out.push_back(sound("bounce", s, 0.5f));
    }
    {
        // A tick above 3000 Hz that is gone in a few milliseconds, then longer mid-range dust and
        // a small low knock.
        Signal s = noise_layer(0.2f, 381, 0.0002f, 0.003f, 0, 3000);
        Signal dust = noise_layer(0.2f, 382, 0.002f, 0.04f, 0);
        synth_bandpass(dust, synth_const(2000), 1.0f);
        synth_mix(s, dust, 0, 0.7f);
        synth_mix(s, noise_layer(0.1f, 383, 0.001f, 0.02f, 300), 0, 0.6f);
        synth_fade(s, 0.0002f, 0.05f);
        out.push_back(sound("impact", s, 0.7f));
    }
    return out;
}
