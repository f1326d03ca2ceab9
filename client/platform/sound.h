// Positional sound effects through OpenAL: the sound table, 256 channels, world sounds placed
// in 3D (optionally following a player) and local sounds at full level. Without an audio
// device every call returns at once. Main thread only.
#pragma once

#include <cstdint>

enum {
    SOUND_WORLD = 0,  // at a position in client coordinates
    SOUND_LOCAL = 1,  // heard at full level, no position
};

static const int SOUND_CHANNELS = 256;
// Everything handed to OpenAL (positions, velocities, distances) is in blocks times this.
static const float SOUND_SCALE = 0.6f;
// World sounds farther than this horizontally from the listener are not started.
static const float SOUND_CUTOFF = 128.0f;

struct sound_record {
    unsigned openal_buffer;
    float min_distance;
    float max_distance;
};

struct sound_channel {
    unsigned openal_source;
    uint8_t active;
    uint8_t local;  // 1 for local sounds
    int player;     // the player the sound follows, -1 for none
};

// 1 until the device or context cannot be set up.
extern uint8_t sound_enabled;
extern sound_channel sound_channels[SOUND_CHANNELS];
extern uint8_t sound_channel_free[SOUND_CHANNELS];  // 1 = free
// Returned by the play calls while disabled or for a sound out of range; its player field
// may be written like a real channel's.
extern sound_channel sound_dummy_channel;

extern sound_record sound_footstep1, sound_footstep2, sound_footstep3, sound_footstep4;
extern sound_record sound_wade1, sound_wade2, sound_wade3, sound_wade4;
extern sound_record sound_jump, sound_land, sound_waterjump, sound_waterland;
extern sound_record sound_explode, sound_waterexplode, sound_grenadebounce, sound_pin;
extern sound_record sound_fallhurt, sound_pickup, sound_horn;
extern sound_record sound_semishoot, sound_semireload, sound_smgshoot, sound_smgreload;
extern sound_record sound_shotgunshoot, sound_shotgunreload, sound_cock;
extern sound_record sound_hitground, sound_hitplayer, sound_build, sound_woosh, sound_whack;
extern sound_record sound_death, sound_beep1, sound_beep2, sound_switch, sound_empty, sound_intro;
extern sound_record sound_debris, sound_bounce, sound_impact;

// Opens the default device, creates the context and loads the table from wav/.
// Note: once per process; a missing or unreadable sound file is fatal.
void sound_init();
// Decodes one WAV file into the record's buffer (replacing an earlier one); fatal on failure.
void sound_load(sound_record* sound, const char* path, float min_distance, float max_distance);
// Starts the sound on the first free channel (channel 0 is taken over when none is free) and
// returns it; copy, when given, receives a copy of the channel record.
sound_channel* sound_create(sound_channel* copy, int kind, const sound_record* sound, float x, float y,
                            float z);
// The same with an initial velocity in blocks per second.
sound_channel* sound_create_moving(sound_channel* copy, int kind, const sound_record* sound, float x,
                                   float y, float z, float vx, float vy, float vz);
// Moves a playing world sound, or sets its velocity; nothing for local sounds.
void sound_position(const sound_channel* channel, float x, float y, float z);
void sound_velocity(const sound_channel* channel, float vx, float vy, float vz);
// Where the sounds are heard from: position and velocity in blocks (per second), and the look
// direction (up is +y).
struct SoundListener {
    float pos[3];
    float velocity[3];
    float forward[3];
};
// Places the listener (per frame, once the camera has moved): OpenAL's, and the one that
// world sounds are started near.
void sound_listen(const SoundListener& listener);
// The position and velocity of the player a sound follows; 0 when the player has gone, and
// the sound stops. Installed by the player code; null: sounds follow nobody.
extern int (*sound_follow_hook)(int player, float pos[3], float velocity[3]);
// Per frame: sounds follow their players, finished channels are freed.
void sound_update();
// Master gain 0..1.
void sound_volume(float gain);

// Plain helpers (exposed for tests).
// 1 when a world sound at (x, z) is near enough to the listener at (cx, cz) to be started.
int sound_in_range(float x, float z, float cx, float cz);
// Interleaved 16-bit frames to mono: each sample is the channels' sum divided by their count
// (integer division; for stereo (left + right) / 2).
void sound_mix_mono(const int16_t* in, long frames, int channels, int16_t* out);
