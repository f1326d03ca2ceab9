// Sound through OpenAL Soft: the silent path without a device, the "null" device for the
// channel bookkeeping and the "wave" device to hear what was played. OpenAL reads its
// configuration once per process, so every scenario runs in a fresh process of this binary.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "camera.h"
#include "config.h"
#include "grenade.h"
#include "grenade_physics.h"
#include "log.h"
#include "map.h"
#include "particle.h"
#include "player.h"
#include "sound.h"
#include "test_support.h"

namespace {

const int RATE = 22050;

void write_wav(const std::string& path, int channels, const std::vector<int16_t>& samples) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(RATE);
    u32(RATE * 2 * channels);
    u16(static_cast<uint16_t>(2 * channels));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

std::vector<int16_t> tone(double seconds, int channels, double left_amp, double right_amp) {
    const int frames = static_cast<int>(seconds * RATE);
    std::vector<int16_t> s;
    for (int i = 0; i < frames; i++) {
        double v = sin(2 * M_PI * 440.0 * i / RATE);
        s.push_back(static_cast<int16_t>(v * left_amp));
        if (channels == 2)
            s.push_back(static_cast<int16_t>(v * right_amp));
    }
    return s;
}

const char* const SOUND_NAMES[] = {
    "footstep1", "footstep2", "footstep3", "footstep4", "wade1", "wade2", "wade3", "wade4", "jump", "land",
    "waterjump", "waterland", "explode", "waterexplode", "grenadebounce", "pin", "fallhurt", "pickup", "horn",
    "semishoot", "semireload", "smgshoot", "smgreload", "shotgunshoot", "shotgunreload", "cock", "hitground",
    "hitplayer", "build", "woosh", "whack", "death", "beep1", "beep2", "switch", "empty", "intro", "debris",
    "bounce", "impact",
};

// The 40 files of the sound table: short tones, a long one for footstep1 and a stereo horn
// (tone on the left only).
void write_sound_files(const std::string& dir) {
    std::filesystem::create_directories(dir + "/wav");
    for (const char* name : SOUND_NAMES)
        write_wav(dir + "/wav/" + name + ".wav", 1, tone(0.05, 1, 8000, 0));
    write_wav(dir + "/wav/footstep1.wav", 1, tone(2.0, 1, 20000, 0));
    write_wav(dir + "/wav/horn.wav", 2, tone(0.25, 2, 20000, 0));
}

void child_WithoutADeviceEverythingIsSilentAndWarnsOnce(const std::string& dir) {
    test_sound_child_setup(dir, "mh_no_such_driver");
    LogCapture log;
    sound_init();
    EXPECT_EQ(sound_enabled, 0);
    sound_channel copy = {7, 7, 7, 7};
    sound_channel* c = sound_create(&copy, SOUND_WORLD, &sound_explode, 1, 2, 3);
    EXPECT_EQ(c, &sound_dummy_channel);
    EXPECT_EQ(copy.openal_source, 0u);
    c->player = 5;  // callers may write it
    EXPECT_EQ(sound_create(nullptr, SOUND_LOCAL, &sound_intro, 0, 0, 0), &sound_dummy_channel);
    EXPECT_EQ(sound_create_moving(nullptr, SOUND_WORLD, &sound_grenadebounce, 1, 2, 3, 1, 1, 1),
              &sound_dummy_channel);
    sound_position(c, 4, 5, 6);
    sound_velocity(c, 4, 5, 6);
    sound_volume(0.5f);
    sound_update();
    sound_update();
    std::string text = log.text();
    size_t first = text.find("Could not open sound device!");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("Could not open sound device!", first + 1), std::string::npos) << text;
    EXPECT_EQ(text.find("WARN", text.find("WARN") + 1), std::string::npos) << text;
    test_child_exit();
}

void child_AMissingSoundFileIsFatal(const std::string& dir) {
    test_sound_child_setup(dir, "null");
    sound_init();
}

void child_ChannelsAreTakenInOrderPlacedScaledAndFreedWhenTheirSoundEnds(const std::string& dir) {
    test_sound_child_setup(dir, "null");
    test_sound_face_minus_z();
    LogCapture log;
    sound_init();
    ASSERT_EQ(sound_enabled, 1);
    for (int i = 0; i < SOUND_CHANNELS; i++)
        ASSERT_EQ(sound_channel_free[i], 1);

    // The stereo horn was mixed to one channel of 16-bit samples at the file's rate.
    ALint channels = 0, bits = 0, size = 0, rate = 0;
    alGetBufferi(sound_horn.openal_buffer, AL_CHANNELS, &channels);
    alGetBufferi(sound_horn.openal_buffer, AL_BITS, &bits);
    alGetBufferi(sound_horn.openal_buffer, AL_SIZE, &size);
    alGetBufferi(sound_horn.openal_buffer, AL_FREQUENCY, &rate);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(size, static_cast<int>(0.25 * RATE) * 2);
    EXPECT_EQ(rate, RATE);
    EXPECT_FLOAT_EQ(sound_horn.max_distance, 1024.0f);
    EXPECT_FLOAT_EQ(sound_death.max_distance, 24.0f);
    EXPECT_FLOAT_EQ(sound_impact.min_distance, 0.1f);

    // A world sound: distances and position in OpenAL units.
    sound_channel copy;
    sound_channel* world = sound_create(&copy, SOUND_WORLD, &sound_footstep1, 110, 300, 100);
    ASSERT_EQ(world, &sound_channels[0]);
    EXPECT_EQ(copy.openal_source, world->openal_source);
    EXPECT_EQ(world->active, 1);
    EXPECT_EQ(world->local, 0);
    EXPECT_EQ(world->player, -1);
    EXPECT_EQ(sound_channel_free[0], 0);
    ALfloat f = 0, p[3];
    ALint relative = -1;
    alGetSourcef(world->openal_source, AL_REFERENCE_DISTANCE, &f);
    EXPECT_NEAR(f, 0.06f, 1e-6);
    alGetSourcef(world->openal_source, AL_MAX_DISTANCE, &f);
    EXPECT_NEAR(f, 32 * 0.6f, 1e-4);
    alGetSource3f(world->openal_source, AL_POSITION, &p[0], &p[1], &p[2]);
    EXPECT_NEAR(p[0], 66, 1e-4);
    EXPECT_NEAR(p[1], 180, 1e-4);
    EXPECT_NEAR(p[2], 60, 1e-4);
    alGetSourcei(world->openal_source, AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, AL_FALSE);
    sound_position(world, 1, 2, 3);
    sound_velocity(world, 10, 0, -10);
    alGetSource3f(world->openal_source, AL_POSITION, &p[0], &p[1], &p[2]);
    EXPECT_NEAR(p[0], 0.6f, 1e-5);
    EXPECT_NEAR(p[2], 1.8f, 1e-5);
    alGetSource3f(world->openal_source, AL_VELOCITY, &p[0], &p[1], &p[2]);
    EXPECT_NEAR(p[0], 6, 1e-5);
    EXPECT_NEAR(p[2], -6, 1e-5);

    // A local sound: head-relative at the listener, not moved by sound_position.
    sound_channel* local = sound_create(nullptr, SOUND_LOCAL, &sound_intro, 5000, 5000, 5000);
    ASSERT_EQ(local, &sound_channels[1]);
    EXPECT_EQ(local->local, 1);
    alGetSourcei(local->openal_source, AL_SOURCE_RELATIVE, &relative);
    EXPECT_EQ(relative, AL_TRUE);
    alGetSourcef(local->openal_source, AL_MAX_DISTANCE, &f);
    EXPECT_FLOAT_EQ(f, 2048.0f);
    sound_position(local, 1, 2, 3);
    alGetSource3f(local->openal_source, AL_POSITION, &p[0], &p[1], &p[2]);
    EXPECT_EQ(p[0] + p[1] + p[2], 0.0f);

    // 127 blocks away at any height starts; 129 blocks away does not take a channel.
    sound_channel* near = sound_create(nullptr, SOUND_WORLD, &sound_explode, 100 + 127, -900, 100);
    EXPECT_EQ(near, &sound_channels[2]);
    sound_channel* far = sound_create(nullptr, SOUND_WORLD, &sound_explode, 100, 30, 100 - 129);
    EXPECT_EQ(far, &sound_dummy_channel);
    EXPECT_EQ(sound_channel_free[3], 1);
    sound_channel* moving =
        sound_create_moving(nullptr, SOUND_WORLD, &sound_grenadebounce, 100, 30, 100, 1, 2, 3);
    ASSERT_EQ(moving, &sound_channels[3]);
    alGetSource3f(moving->openal_source, AL_VELOCITY, &p[0], &p[1], &p[2]);
    EXPECT_NEAR(p[1], 1.2f, 1e-5);

    // The listener is where it was placed.
    sound_listen(SoundListener{{100, 30, 100}, {5, 0, 0}, {0, 0, -1}});
    alGetListener3f(AL_POSITION, &p[0], &p[1], &p[2]);
    EXPECT_NEAR(p[0], 60, 1e-4);
    EXPECT_NEAR(p[1], 18, 1e-4);
    EXPECT_NEAR(p[2], 60, 1e-4);
    alGetListener3f(AL_VELOCITY, &p[0], &p[1], &p[2]);
    EXPECT_NEAR(p[0], 3, 1e-5);
    ALfloat orientation[6];
    alGetListenerfv(AL_ORIENTATION, orientation);
    EXPECT_NEAR(orientation[0], 0, 1e-5);
    EXPECT_NEAR(orientation[1], 0, 1e-5);
    EXPECT_NEAR(orientation[2], -1, 1e-5);
    EXPECT_NEAR(orientation[4], 1, 1e-5);

    // The short sounds end; their channels are freed, the long one plays on.
    test_sound_run_frames(0.4);
    EXPECT_EQ(sound_channel_free[0], 0);
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(sound_channel_free[i], 1) << i;
    EXPECT_EQ(sound_channels[1].active, 0);
    EXPECT_EQ(sound_create(nullptr, SOUND_LOCAL, &sound_pin, 0, 0, 0), &sound_channels[1]);

    // All channels busy: the warning, and channel 0's sound gives way (its source is deleted).
    for (int i = 2; i < SOUND_CHANNELS; i++)
        ASSERT_EQ(sound_create(nullptr, SOUND_LOCAL, &sound_footstep1, 0, 0, 0), &sound_channels[i]);
    // The device holds 256 sources: a lost source would make the next one fail.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(log.text().find("Could not find free sound channel!"), std::string::npos);
    EXPECT_EQ(sound_create(nullptr, SOUND_LOCAL, &sound_pin, 0, 0, 0), &sound_channels[0]);
    EXPECT_NE(log.text().find("Could not find free sound channel!"), std::string::npos);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    ALint buffer = 0, state = 0;
    alGetSourcei(sound_channels[0].openal_source, AL_BUFFER, &buffer);
    alGetSourcei(sound_channels[0].openal_source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(buffer, static_cast<ALint>(sound_pin.openal_buffer));
    EXPECT_EQ(state, AL_PLAYING);
    ALuint extra = 0;
    alGenSources(1, &extra);
    EXPECT_NE(alGetError(), AL_NO_ERROR) << "all 256 sources should be in use";
    test_child_exit();
}

void child_TheVolumeKeyOfTheConfigurationSetsTheListenerGain(const std::string& dir) {
    test_sound_child_setup(dir, "null");
    sound_init();
    config_reload();
    ALfloat gain = -1;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_NEAR(gain, 0.7f, 1e-6);
    EXPECT_EQ(settings.volume, 7);
    test_child_exit();
}

void child_AWorldSoundLeftOfTheListenerIsHeardOnTheLeft(const std::string& dir) {
    test_sound_child_setup(dir, "wave");
    test_sound_face_minus_z();
    sound_init();
    ASSERT_EQ(sound_enabled, 1);
    sound_update();
    sound_create(nullptr, SOUND_WORLD, &sound_footstep1, camera_pos[0] - 3, camera_pos[1], camera_pos[2]);
    test_sound_run_frames(0.5);
    test_sound_close_device();
    test_child_exit();
}

void child_VolumeZeroWritesSilence(const std::string& dir) {
    test_sound_child_setup(dir, "wave");
    test_sound_face_minus_z();
    sound_init();
    ASSERT_EQ(sound_enabled, 1);
    sound_volume(0.0f);
    sound_update();
    sound_create(nullptr, SOUND_LOCAL, &sound_footstep1, 0, 0, 0);
    sound_create(nullptr, SOUND_WORLD, &sound_footstep1, camera_pos[0] + 2, camera_pos[1], camera_pos[2]);
    test_sound_run_frames(0.4);
    test_sound_close_device();
    test_child_exit();
}

void child_SoundsFollowTheirPlayerAndStopWhenItLeaves(const std::string& dir) {
    test_sound_child_setup(dir, "null");
    test_sound_face_minus_z();
    sound_init();
    ASSERT_EQ(sound_enabled, 1);
    player_init();
    PlayerRecord* p = &player_table[5];
    p->connected = 1;
    p->pos[0] = 120;
    p->pos[1] = 40;
    p->pos[2] = 110;
    p->velocity[0] = 0.5f;
    sound_channel* reload = sound_create(nullptr, SOUND_WORLD, &sound_footstep1, 100, 30, 100);
    reload->player = 5;
    sound_channel* local = sound_create(nullptr, SOUND_LOCAL, &sound_footstep1, 0, 0, 0);
    local->player = 5;
    sound_update();
    ALfloat v[3];
    alGetSource3f(reload->openal_source, AL_POSITION, &v[0], &v[1], &v[2]);
    EXPECT_NEAR(v[0], 72, 1e-4);
    EXPECT_NEAR(v[1], 24, 1e-4);
    EXPECT_NEAR(v[2], 66, 1e-4);
    alGetSource3f(reload->openal_source, AL_VELOCITY, &v[0], &v[1], &v[2]);
    EXPECT_NEAR(v[0], 0.3f, 1e-6);
    alGetSource3f(local->openal_source, AL_POSITION, &v[0], &v[1], &v[2]);
    EXPECT_EQ(v[0] + v[1] + v[2], 0.0f);  // local sounds stay at the listener

    const ALuint source = reload->openal_source;
    p->connected = 0;
    sound_update();
    EXPECT_EQ(sound_channel_free[0], 1);
    EXPECT_EQ(sound_channel_free[1], 1);
    EXPECT_EQ(alIsSource(source), AL_FALSE);
    test_child_exit();
}

struct SoundTest : ::testing::Test {
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST(SoundMix, StereoFramesBecomeTheHalvedSumOfLeftAndRight) {
    struct Case {
        int16_t left, right, mono;
    } cases[] = {
        {100, 201, 150}, {-3, 0, -1}, {-3, -4, -3}, {32767, 32767, 32767}, {-32768, -32768, -32768},
        {32767, -32768, 0}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        const int16_t in[2] = {c.left, c.right};
        int16_t out = 1234;
        sound_mix_mono(in, 1, 2, &out);
        EXPECT_EQ(out, c.mono) << c.left << " + " << c.right;
    }
}

TEST(SoundRange, WorldSoundsBeyond128BlocksHorizontallyAreNotStarted) {
    struct Case {
        float x, z;
        int in;
    } cases[] = {
        {100 + 127, 100, 1}, {100, 100 - 127, 1}, {100 + 128, 100, 1}, {100 + 129, 100, 0},
        {100 - 90, 100 + 90, 1}, {100 - 90.6f, 100 - 90.6f, 0}, {100, 100, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sound_in_range(c.x, c.z, 100, 100), c.in) << c.x << ", " << c.z;
}

TEST_F(SoundTest, WithoutADeviceEverythingIsSilentAndWarnsOnce) {
    SharedTempDir dir("MH_SOUND_TEST_DIR");
    EXPECT_EXIT(child_WithoutADeviceEverythingIsSilentAndWarnsOnce(dir.path), ::testing::ExitedWithCode(0), "");
}

TEST_F(SoundTest, AMissingSoundFileIsFatal) {
    SharedTempDir dir("MH_SOUND_TEST_DIR");
    EXPECT_EXIT(child_AMissingSoundFileIsFatal(dir.path), ::testing::ExitedWithCode(1), "Could not load sound wav/footstep1.wav");
}

TEST_F(SoundTest, ChannelsAreTakenInOrderPlacedScaledAndFreedWhenTheirSoundEnds) {
    SharedTempDir dir("MH_SOUND_TEST_DIR");
    write_sound_files(dir.path);
    EXPECT_EXIT(child_ChannelsAreTakenInOrderPlacedScaledAndFreedWhenTheirSoundEnds(dir.path), ::testing::ExitedWithCode(0), "");
}

TEST_F(SoundTest, TheVolumeKeyOfTheConfigurationSetsTheListenerGain) {
    SharedTempDir dir("MH_SOUND_TEST_DIR");
    write_sound_files(dir.path);
    std::ofstream(dir.path + "/config.ini") << "[client]\nvol = 7\n";
    EXPECT_EXIT(child_TheVolumeKeyOfTheConfigurationSetsTheListenerGain(dir.path), ::testing::ExitedWithCode(0), "");
}

TEST_F(SoundTest, AWorldSoundLeftOfTheListenerIsHeardOnTheLeft) {
    SharedTempDir dir("MH_SOUND_TEST_DIR");
    write_sound_files(dir.path);
    EXPECT_EXIT(child_AWorldSoundLeftOfTheListenerIsHeardOnTheLeft(dir.path), ::testing::ExitedWithCode(0), "");
    TestChannelRms rms = test_wav_rms(dir.path + "/out.wav");
    printf("left RMS %.6f, right RMS %.6f over %ld frames\n", rms.left, rms.right, rms.frames);
    ASSERT_GT(rms.frames, 44100 / 4);
    EXPECT_GT(rms.left, 0.05);
    EXPECT_LT(rms.right, rms.left / 10);
}

TEST_F(SoundTest, VolumeZeroWritesSilence) {
    SharedTempDir dir("MH_SOUND_TEST_DIR");
    write_sound_files(dir.path);
    EXPECT_EXIT(child_VolumeZeroWritesSilence(dir.path), ::testing::ExitedWithCode(0), "");
    TestChannelRms rms = test_wav_rms(dir.path + "/out.wav");
    ASSERT_GT(rms.frames, 44100 / 5);
    EXPECT_EQ(rms.left, 0.0);
    EXPECT_EQ(rms.right, 0.0);
}

TEST_F(SoundTest, SoundsFollowTheirPlayerAndStopWhenItLeaves) {
    SharedTempDir dir("MH_SOUND_TEST_DIR");
    write_sound_files(dir.path);
    EXPECT_EXIT(child_SoundsFollowTheirPlayerAndStopWhenItLeaves(dir.path), ::testing::ExitedWithCode(0), "");
}

}  // namespace

// Grenade sounds: an explosion heard from its side, the water explosion and the bounce.
namespace {

// The grenade at the physics-frame cell of render position (x, y, z), still, with fuse 0.
void grenade_spawn_at(float x, float y, float z, float vx = 0.0f, float fuse = 0.0f) {
    const float pos[3] = {x, z, 63.0f - y}, vel[3] = {vx, 0.0f, 0.0f};
    ASSERT_GE(grenade_spawn(0, fuse, pos, vel), 0);
}

void child_AnExplosionIsHeardFromItsSide(const std::string& dir) {
    test_sound_child_setup(dir, "wave");
    test_sound_face_minus_z();
    sound_init();
    ASSERT_EQ(sound_enabled, 1);
    test_map_clear(MAP_AIR);
    particle_init();
    grenade_clear();
    sound_update();
    grenade_spawn_at(camera_pos[0] - 3, camera_pos[1], camera_pos[2]);
    grenade_tick(GRENADE_STEP);
    EXPECT_EQ(grenades[0].used, 0);
    test_sound_run_frames(0.5);
    test_sound_close_device();
    test_child_exit();
}

// The channel playing the sound record, or null.
const sound_channel* channel_playing(const sound_record& sound) {
    for (int i = 0; i < SOUND_CHANNELS; i++) {
        if (sound_channel_free[i])
            continue;
        ALint buffer = 0;
        alGetSourcei(sound_channels[i].openal_source, AL_BUFFER, &buffer);
        if (static_cast<ALuint>(buffer) == sound.openal_buffer)
            return &sound_channels[i];
    }
    return nullptr;
}

void child_WaterExplosionAndBounceSounds(const std::string& dir) {
    test_sound_child_setup(dir, "null");
    test_sound_face_minus_z();
    sound_init();
    ASSERT_EQ(sound_enabled, 1);
    test_map_clear(MAP_AIR);
    particle_init();
    grenade_clear();
    sound_update();
    grenade_spawn_at(102.5f, 0.5f, 100.5f);  // below height 1: under water
    grenade_tick(GRENADE_STEP);
    EXPECT_NE(channel_playing(sound_waterexplode), nullptr);
    EXPECT_EQ(channel_playing(sound_explode), nullptr);
    // Flying into a wall: the bounce sound at the grenade.
    map_colors[map_index(106, 31, 100)] = 0x00808080u;  // the cell of physics z 32
    grenade_spawn_at(105.9f, 30.5f, 100.5f, 0.5f, 3.0f);
    grenade_tick(GRENADE_STEP);
    const sound_channel* bounce = channel_playing(sound_grenadebounce);
    ASSERT_NE(bounce, nullptr);
    ALfloat v[3];
    alGetSource3f(bounce->openal_source, AL_POSITION, &v[0], &v[1], &v[2]);
    EXPECT_NEAR(v[0], 105.9f * SOUND_SCALE, 1e-3f);
    test_child_exit();
}

TEST_F(SoundTest, AnExplosionIsHeardFromItsSide) {
    SharedTempDir dir("MH_SOUND_TEST_DIR");
    write_sound_files(dir.path);
    write_wav(dir.path + "/wav/explode.wav", 1, tone(2.0, 1, 20000, 0));
    EXPECT_EXIT(child_AnExplosionIsHeardFromItsSide(dir.path), ::testing::ExitedWithCode(0), "");
    TestChannelRms rms = test_wav_rms(dir.path + "/out.wav");
    printf("left RMS %.6f, right RMS %.6f over %ld frames\n", rms.left, rms.right, rms.frames);
    ASSERT_GT(rms.frames, 44100 / 4);
    EXPECT_GT(rms.left, 0.05);
    EXPECT_LT(rms.right, rms.left / 10);
}

TEST_F(SoundTest, WaterExplosionAndBounceSounds) {
    SharedTempDir dir("MH_SOUND_TEST_DIR");
    write_sound_files(dir.path);
    EXPECT_EXIT(child_WaterExplosionAndBounceSounds(dir.path), ::testing::ExitedWithCode(0), "");
}

}  // namespace
