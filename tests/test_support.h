// Shared fixtures for the unit and integration tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A fresh temporary directory that becomes the working directory for the test's lifetime.
struct TempDir {
    std::string path;
    std::string previous;
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string test_read_file(const std::string& path);
// A whole VXL map of flat ground at the depth (wire Z): one span per column, one top colour
// (blue 0x10, green 0x20, red 0x30).
std::vector<unsigned char> test_flat_vxl(unsigned char depth);
void test_write_file(const std::string& path, const std::string& content);

// A temporary directory that a test shares with the fresh process its death tests run in
// (death_test_style "threadsafe" runs the test again from the start in a new process): the
// test creates it, the child finds its path in the environment it inherited under the name.
struct SharedTempDir {
    std::string path;
    std::string variable;
    bool child = false;
    explicit SharedTempDir(const char* environment_name);
    ~SharedTempDir();
};

// Call first in a death-test child: its failed assertions are then printed on stderr (which the
// parent shows) and test_child_exit reports whether any failed.
void test_child_report_failures();
// Ends a death-test child: status 0 when none of its assertions failed, else 1.
[[noreturn]] void test_child_exit();

struct _ENetHost;
// An ENet host listening on 127.0.0.1 on an ephemeral port (read it from host->address.port),
// with the range coder the client uses; null on failure.
_ENetHost* test_enet_server(int peers);

// Captures what the logger writes to the console while alive.
struct LogCapture {
    FILE* stream;
    LogCapture();
    ~LogCapture();
    std::string text();
};

// A real window with an OpenGL context on the test display (the whole run shares one X server).
// Creates the window once per process; returns 0 when no display is available.
int test_gl_window(int width = 800, int height = 600);
// A 3D pass over a width x height window: 70 degrees of vertical view looking down -z from the
// origin, view and model identity (model current), depth test and back-face culling on, no
// texture, no global ambient, cleared to black.
void test_setup_3d(int width, int height);
// The HUD's 2D pass over a width x height window (origin lower left, y up), cleared to black,
// depth test and culling off, colour white.
void test_setup_2d(int width, int height);
// Reads the back buffer as top-down RGBA rows.
std::vector<unsigned char> test_read_pixels(int width, int height);
// Writes top-down RGBA pixels as a PNG under the build tree's test-output directory; returns its path.
std::string test_save_png(const std::string& name, const std::vector<unsigned char>& rgba, int width,
                          int height);

// Sound through OpenAL Soft in a death-test child (OpenAL reads its configuration once per
// process). Picks the backend ("wave" writes the mix to dir/out.wav, others go to
// ALSOFT_DRIVERS), sets full volume and enters dir; reports the child's failures.
void test_sound_child_setup(const std::string& dir, const char* drivers);
// Closes the device, which finishes the wave file.
void test_sound_close_device();
// Plays for the given time at 50 frames a second, calling each_frame (may be null) and then
// updating the listener and the channels as the frame loop does.
void test_sound_run_frames(double seconds, void (*each_frame)() = nullptr);
// Camera at (100, 30, 100) looking along -z: +x is to its right.
void test_sound_face_minus_z();

struct TestChannelRms {
    double left = -1, right = -1;
    long frames = 0;
};
// RMS per channel of a 16-bit stereo WAV file, read chunk by chunk (-1 when unreadable).
TestChannelRms test_wav_rms(const std::string& path);

// A test on the shared map store, emptied once per suite: solid places blocks that TearDown
// removes again. Sound is off meanwhile (the test process has no OpenAL context).
struct TestBlocksFixture : ::testing::Test {
    std::vector<std::array<int, 3>> placed;
    uint8_t saved_sound_enabled = 0;
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
    void solid(int x, int y, int z);
};

// An all-air map store (allocated on first use) with no re-mesh hook; when floor is not
// MAP_AIR the bottom layer is solid in that colour.
void test_map_clear(uint32_t floor);
// Fills the box of map cells x0..x1, y0..y1, z0..z1 (inclusive) with the colour, no hooks.
void test_map_box(int x0, int y0, int z0, int x1, int y1, int z1, uint32_t color);
// An orthographic view down -z of world x0..x1, y0..y1 (z -20..20) over a white background;
// depth test, texturing, lighting, fog and blending off, back faces culled as in the game.
void test_view_down_z(float x0, float x1, float y0, float y1);
