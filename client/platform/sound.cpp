#include "sound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>

#include "config.h"
#include "log.h"

uint8_t sound_enabled = 1;
sound_channel sound_channels[SOUND_CHANNELS];
uint8_t sound_channel_free[SOUND_CHANNELS];
sound_channel sound_dummy_channel = {0, 0, 0, -1};

sound_record sound_footstep1, sound_footstep2, sound_footstep3, sound_footstep4;
sound_record sound_wade1, sound_wade2, sound_wade3, sound_wade4;
sound_record sound_jump, sound_land, sound_waterjump, sound_waterland;
sound_record sound_explode, sound_waterexplode, sound_grenadebounce, sound_pin;
sound_record sound_fallhurt, sound_pickup, sound_horn;
sound_record sound_semishoot, sound_semireload, sound_smgshoot, sound_smgreload;
sound_record sound_shotgunshoot, sound_shotgunreload, sound_cock;
sound_record sound_hitground, sound_hitplayer, sound_build, sound_woosh, sound_whack;
sound_record sound_death, sound_beep1, sound_beep2, sound_switch, sound_empty, sound_intro;
sound_record sound_debris, sound_bounce, sound_impact;

int (*sound_follow_hook)(int player, float pos[3], float velocity[3]) = nullptr;
// Where the map's centre is seen from a little above until the first listener is placed.
static SoundListener sound_listener = {{256.0f, 60.0f, 256.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};

static ALCdevice* sound_device = nullptr;
static ALCcontext* sound_context = nullptr;

struct sound_table_row {
    sound_record* sound;
    const char* path;
    float max_distance;
};

static const sound_table_row sound_table[] = {
    {&sound_footstep1, "wav/footstep1.wav", 32},
    {&sound_footstep2, "wav/footstep2.wav", 32},
    {&sound_footstep3, "wav/footstep3.wav", 32},
    {&sound_footstep4, "wav/footstep4.wav", 32},
    {&sound_wade1, "wav/wade1.wav", 32},
    {&sound_wade2, "wav/wade2.wav", 32},
    {&sound_wade3, "wav/wade3.wav", 32},
    {&sound_wade4, "wav/wade4.wav", 32},
    {&sound_jump, "wav/jump.wav", 32},
    {&sound_land, "wav/land.wav", 32},
    {&sound_waterjump, "wav/waterjump.wav", 32},
    {&sound_waterland, "wav/waterland.wav", 32},
    {&sound_explode, "wav/explode.wav", 53},
    {&sound_waterexplode, "wav/waterexplode.wav", 53},
    {&sound_grenadebounce, "wav/grenadebounce.wav", 48},
    {&sound_pin, "wav/pin.wav", 48},
    {&sound_fallhurt, "wav/fallhurt.wav", 32},
    {&sound_pickup, "wav/pickup.wav", 1024},
    {&sound_horn, "wav/horn.wav", 1024},
    {&sound_semishoot, "wav/semishoot.wav", 96},
    {&sound_semireload, "wav/semireload.wav", 16},
    {&sound_smgshoot, "wav/smgshoot.wav", 96},
    {&sound_smgreload, "wav/smgreload.wav", 16},
    {&sound_shotgunshoot, "wav/shotgunshoot.wav", 96},
    {&sound_shotgunreload, "wav/shotgunreload.wav", 16},
    {&sound_cock, "wav/cock.wav", 16},
    {&sound_hitground, "wav/hitground.wav", 32},
    {&sound_hitplayer, "wav/hitplayer.wav", 32},
    {&sound_build, "wav/build.wav", 32},
    {&sound_woosh, "wav/woosh.wav", 32},
    {&sound_whack, "wav/whack.wav", 32},
    {&sound_death, "wav/death.wav", 24},
    {&sound_beep1, "wav/beep1.wav", 1024},
    {&sound_beep2, "wav/beep2.wav", 1024},
    {&sound_switch, "wav/switch.wav", 1024},
    {&sound_empty, "wav/empty.wav", 1024},
    {&sound_intro, "wav/intro.wav", 1024},
    {&sound_debris, "wav/debris.wav", 53},
    {&sound_bounce, "wav/bounce.wav", 32},
    {&sound_impact, "wav/impact.wav", 53},
};

int sound_in_range(float x, float z, float cx, float cz) {
    float dx = x - cx, dz = z - cz;
    return dx * dx + dz * dz <= SOUND_CUTOFF * SOUND_CUTOFF;
}

void sound_mix_mono(const int16_t* in, long frames, int channels, int16_t* out) {
    for (long i = 0; i < frames; i++) {
        int sum = 0;
        for (int c = 0; c < channels; c++)
            sum += in[i * channels + c];
        out[i] = static_cast<int16_t>(sum / channels);
    }
}

void sound_load(sound_record* sound, const char* path, float min_distance, float max_distance) {
    SF_INFO info = {};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file || info.channels < 1 || info.frames < 0 || info.samplerate < 1) {
        if (file)
            sf_close(file);
        log_fatal("Could not load sound %s", path);
        exit(1);
    }
    size_t samples = static_cast<size_t>(info.frames) * info.channels;
    int16_t* pcm = static_cast<int16_t*>(log_alloc(samples * sizeof(int16_t), "sound_load", __LINE__));
    sf_count_t frames = sf_readf_short(file, pcm, info.frames);
    sf_close(file);
    if (frames < 0)
        frames = 0;
    if (info.channels > 1)
        sound_mix_mono(pcm, frames, info.channels, pcm);  // in place: out[i] is written after in[i*c]

    if (sound->openal_buffer)
        alDeleteBuffers(1, &sound->openal_buffer);
    alGenBuffers(1, &sound->openal_buffer);
    alBufferData(sound->openal_buffer, AL_FORMAT_MONO16, pcm, static_cast<ALsizei>(frames * sizeof(int16_t)),
                 info.samplerate);
    free(pcm);
    sound->min_distance = min_distance;
    sound->max_distance = max_distance;
}

void sound_volume(float gain) {
    if (!sound_enabled)
        return;
    alListenerf(AL_GAIN, gain);
}

void sound_init() {
    sound_device = alcOpenDevice(nullptr);
    if (!sound_device) {
        sound_enabled = 0;
        log_warn("Could not open sound device!");
        return;
    }
    sound_context = alcCreateContext(sound_device, nullptr);
    if (!sound_context || !alcMakeContextCurrent(sound_context)) {
        sound_enabled = 0;
        log_warn("Could not enter sound device context!");
        return;
    }
    alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
    sound_volume(settings.volume / 10.0f);
    sound_listen(sound_listener);
    for (const sound_table_row& row : sound_table)
        sound_load(row.sound, row.path, 0.1f, row.max_distance);
    for (int i = 0; i < SOUND_CHANNELS; i++)
        sound_channel_free[i] = 1;
}

static void sound_release(int index) {
    alDeleteSources(1, &sound_channels[index].openal_source);
    sound_channels[index].openal_source = 0;
    sound_channels[index].active = 0;
    sound_channel_free[index] = 1;
}

sound_channel* sound_create_moving(sound_channel* copy, int kind, const sound_record* sound, float x,
                                   float y, float z, float vx, float vy, float vz) {
    if (!sound_enabled ||
        (kind == SOUND_WORLD && !sound_in_range(x, z, sound_listener.pos[0], sound_listener.pos[2]))) {
        sound_dummy_channel.player = -1;
        if (copy)
            *copy = sound_dummy_channel;
        return &sound_dummy_channel;
    }
    int index = 0;
    while (index < SOUND_CHANNELS && !sound_channel_free[index])
        index++;
    if (index == SOUND_CHANNELS) {
        log_warn("Could not find free sound channel!");
        index = 0;
        // The sound playing there is stopped, so that its source is not lost.
        sound_release(0);
    }
    sound_channel* channel = &sound_channels[index];
    sound_channel_free[index] = 0;
    channel->player = -1;
    channel->active = 1;
    channel->local = kind == SOUND_LOCAL;
    alGenSources(1, &channel->openal_source);

    ALuint source = channel->openal_source;
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_GAIN, 1.0f);
    if (channel->local) {
        alSourcef(source, AL_REFERENCE_DISTANCE, 0.0f);
        alSourcef(source, AL_MAX_DISTANCE, 2048.0f);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    } else {
        alSourcef(source, AL_REFERENCE_DISTANCE, sound->min_distance * SOUND_SCALE);
        alSourcef(source, AL_MAX_DISTANCE, sound->max_distance * SOUND_SCALE);
        alSource3f(source, AL_POSITION, x * SOUND_SCALE, y * SOUND_SCALE, z * SOUND_SCALE);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
        alSource3f(source, AL_VELOCITY, vx * SOUND_SCALE, vy * SOUND_SCALE, vz * SOUND_SCALE);
    }
    alSourcei(source, AL_LOOPING, AL_FALSE);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(sound->openal_buffer));
    alSourcePlay(source);
    if (copy)
        *copy = *channel;
    return channel;
}

sound_channel* sound_create(sound_channel* copy, int kind, const sound_record* sound, float x, float y,
                            float z) {
    return sound_create_moving(copy, kind, sound, x, y, z, 0.0f, 0.0f, 0.0f);
}

// A channel that may be moved: playing, placed in the world and not the dummy.
static int sound_movable(const sound_channel* channel) {
    return sound_enabled && channel != &sound_dummy_channel && channel->active && !channel->local;
}

void sound_position(const sound_channel* channel, float x, float y, float z) {
    if (sound_movable(channel))
        alSource3f(channel->openal_source, AL_POSITION, x * SOUND_SCALE, y * SOUND_SCALE, z * SOUND_SCALE);
}

void sound_velocity(const sound_channel* channel, float vx, float vy, float vz) {
    if (sound_movable(channel))
        alSource3f(channel->openal_source, AL_VELOCITY, vx * SOUND_SCALE, vy * SOUND_SCALE, vz * SOUND_SCALE);
}

void sound_listen(const SoundListener& listener) {
    sound_listener = listener;
    if (!sound_enabled)
        return;
    const float* p = listener.pos;
    const float* v = listener.velocity;
    alListener3f(AL_POSITION, p[0] * SOUND_SCALE, p[1] * SOUND_SCALE, p[2] * SOUND_SCALE);
    alListener3f(AL_VELOCITY, v[0] * SOUND_SCALE, v[1] * SOUND_SCALE, v[2] * SOUND_SCALE);
    const float* f = listener.forward;
    const float orientation[6] = {f[0], f[1], f[2], 0.0f, 1.0f, 0.0f};
    alListenerfv(AL_ORIENTATION, orientation);
}

void sound_update() {
    if (!sound_enabled)
        return;
    for (int i = 0; i < SOUND_CHANNELS; i++) {
        if (sound_channel_free[i])
            continue;
        sound_channel* channel = &sound_channels[i];
        ALint state = AL_STOPPED;
        alGetSourcei(channel->openal_source, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED) {
            sound_release(i);
            continue;
        }
        if (channel->player < 0 || !sound_follow_hook)
            continue;
        float pos[3], velocity[3];
        if (!sound_follow_hook(channel->player, pos, velocity)) {
            sound_release(i);
        } else if (!channel->local) {
            alSource3f(channel->openal_source, AL_POSITION, pos[0] * SOUND_SCALE, pos[1] * SOUND_SCALE,
                       pos[2] * SOUND_SCALE);
            alSource3f(channel->openal_source, AL_VELOCITY, velocity[0] * SOUND_SCALE, velocity[1] * SOUND_SCALE,
                       velocity[2] * SOUND_SCALE);
        }
    }
}
