#include "test_support.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <GL/glew.h>
#include <enet/enet.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <GLFW/glfw3.h>
#include <lodepng.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "camera.h"
#include "config.h"
#include "log.h"
#include "main.h"
#include "map.h"
#include "matrix.h"
#include "model.h"
#include "sound.h"
#include "window.h"

// The old working directory is remembered before the new one is entered, so that the destructor
// can return to it. mkdtemp writes the generated name over the X characters, which is why the
// pattern is a writable array.
TempDir::TempDir() {
    char pattern[] = "/tmp/mh_test_XXXXXX";
    path = mkdtemp(pattern);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(path);
}

// Steps out of the directory before deleting it, so the process is not left with a working
// directory that no longer exists. The error_code overload keeps a failed removal from throwing
// out of a destructor.
TempDir::~TempDir() {
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string test_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void test_write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// The presence of the environment variable alone decides the role: a process that finds it set
// adopts that path, and one that does not creates the directory and exports it. The object must
// therefore exist before the death test starts its child.
SharedTempDir::SharedTempDir(const char* environment_name) : variable(environment_name) {
    const char* inherited = getenv(environment_name);
    child = inherited != nullptr;
    if (child) {
        path = inherited;
        return;
    }
    char pattern[] = "/tmp/mh_shared_XXXXXX";
    path = mkdtemp(pattern);
    setenv(environment_name, path.c_str(), 1);
}

// Only the creating process deletes. It also clears the variable, since a later object using the
// same name would otherwise take itself for a child and adopt a removed directory.
SharedTempDir::~SharedTempDir() {
    if (child)
        return;
    unsetenv(variable.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

namespace {
// A death-test child forwards no events to the listeners, so its failures are caught where
// they are reported: printed on stderr and remembered for the exit status.
testing::TestPartResultArray child_results;
// Kept separately because intercepted results do not reach the running test's own result, so
// HasFailure alone would miss them.
bool child_failed = false;
// The base class diverts results from all threads into child_results for as long as the object
// lives, and hands reporting back to the previous reporter when destroyed.
struct ChildFailureReporter : testing::ScopedFakeTestPartResultReporter {
    ChildFailureReporter() : ScopedFakeTestPartResultReporter(INTERCEPT_ALL_THREADS, &child_results) {}
    void ReportTestPartResult(const testing::TestPartResult& result) override {
        // True for fatal and non-fatal failures alike; successes and skips are stored without
        // being printed.
        if (result.failed()) {
            child_failed = true;
            fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
                    result.message());
        }
        ScopedFakeTestPartResultReporter::ReportTestPartResult(result);
    }
};
}  // namespace

// Kept for the child's whole life; volatile, so that the store of the pointer is not dropped
// and the leak checker still sees the reporter reachable at exit.
static ChildFailureReporter* volatile child_reporter = nullptr;

void test_child_report_failures() {
    if (!child_reporter)
        child_reporter = new ChildFailureReporter;
}

void test_child_exit() {
    // Asks both sources: the flag holds failures caught by the reporter, HasFailure those recorded
    // before it was installed.
    exit(child_failed || ::testing::Test::HasFailure() ? 1 : 0);
}

LogCapture::LogCapture() {
    // tmpfile gives a file that disappears by itself when closed, so nothing has to be deleted
    // afterwards.
    stream = tmpfile();
    log_set_console(stream);
}

LogCapture::~LogCapture() {
    // The logger must let go of the stream before it is closed, or a later message would be
    // written to a dead FILE.
    log_set_console(nullptr);
    fclose(stream);
}

// The stream rests at its end between calls, so ftell gives the number of bytes logged so far.
// After reading from the start it is moved back to the end, which lets logging continue behind the
// old text and lets this be called repeatedly.
std::string LogCapture::text() {
    fflush(stream);
    long end = ftell(stream);
    std::string s(end, '\0');
    rewind(stream);
    size_t got = fread(s.data(), 1, end, stream);
    s.resize(got);
    fseek(stream, 0, SEEK_END);
    return s;
}

int test_gl_window(int width, int height) {
    // Survives between calls: the first success creates the window and later calls only resize it,
    // so GL objects made by one test stay valid in the next.
    static GLFWwindow* window = nullptr;
    if (window) {
        glfwSetWindowSize(window, width, height);
        // The software renderer takes the drawable's new size at the next buffer swap; drawing
        // before it would land in a buffer of the old size.
        glfwPollEvents();
        glfwSwapBuffers(window);
        settings.xres = width;
        settings.yres = height;
        glViewport(0, 0, width, height);
        return 1;
    }
    if (!getenv("DISPLAY"))
        return 0;
    // The X server is shared by every test of the run: a busy moment is worth a retry.
    for (int attempt = 0; attempt < 5 && !window; attempt++) {
        // No wait before the first attempt, then 0.2 s before each of up to four more, 0.8 s at
        // worst.
        if (attempt)
            usleep(200000);
        if (!glfwInit())
            continue;
        // A version hint is a minimum. Asking for 1.1 leaves the fixed-function calls used by the
        // setup helpers available.
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 1);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        window = glfwCreateWindow(width, height, "mh_tests", nullptr, nullptr);
    }
    if (!window)
        return 0;
    glfwMakeContextCurrent(window);
    // GLEW looks up its function pointers in the current context, so this has to follow
    // glfwMakeContextCurrent.
    glewInit();
    window_record.impl = window;
    settings.xres = width;
    settings.yres = height;
    glViewport(0, 0, width, height);
    return 1;
}

void test_setup_3d(int width, int height) {
    settings.yres = height;
    matrix_use(projection_matrix);
    matrix_set_identity();
    // The cast keeps the aspect ratio from being an integer division: 800 by 600 gives 1.333, not
    // 1.
    matrix_apply_perspective(70.0f, static_cast<float>(width) / height, 0.1f, 100.0f);
    matrix_send_projection();
    matrix_use(view_matrix);
    matrix_set_identity();
    matrix_use(model_matrix);
    matrix_set_identity();
    matrix_send_modelview();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glDisable(GL_TEXTURE_2D);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // No global ambient: a lit pixel is its voxel's colour times one factor.
    const GLfloat none[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    kv6_set_light(-1, -1, -1);
}

void test_setup_2d(int width, int height) {
    settings.xres = width;
    settings.yres = height;
    main_setup_2d();
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
}

// OpenGL delivers the bottom row first, so each row y is copied to row height - 1 - y: with a
// height of 600, GL row 0 ends up as row 599.
std::vector<unsigned char> test_read_pixels(int width, int height) {
    std::vector<unsigned char> raw(4 * width * height), rgba(4 * width * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    for (int y = 0; y < height; y++)
        std::copy_n(raw.begin() + 4 * width * y, 4 * width, rgba.begin() + 4 * width * (height - 1 - y));
    return rgba;
}

std::string test_save_png(const std::string& name, const std::vector<unsigned char>& rgba, int width,
                          int height) {
    std::string dir = std::string(MH_BINARY_DIR) + "/test-output";
    std::filesystem::create_directories(dir);
    std::string path = dir + "/" + name;
    lodepng::encode(path, rgba, width, height);
    return path;
}

std::vector<unsigned char> test_flat_vxl(unsigned char depth) {
    std::vector<unsigned char> vxl;
    vxl.reserve(512 * 512 * 8);
    for (int column = 0; column < 512 * 512; column++) {
        // One column takes eight bytes, a four-byte span header and one colour. The leading 0
        // marks the column's last span, and equal start and end depths make the run of top colours
        // one voxel long. The map is thus 512 * 512 * 8 = 2097152 bytes.
        const unsigned char span[] = {0, depth, depth, 0, 0x10, 0x20, 0x30, 0};
        vxl.insert(vxl.end(), span, span + sizeof span);
    }
    return vxl;
}

// Must run before the child first touches OpenAL, because the environment is read when the library
// initialises. Status 2 tells a failed setup from the status 1 of a failed assertion.
void test_sound_child_setup(const std::string& dir, const char* drivers) {
    test_child_report_failures();
    settings.volume = 10;
    unsetenv("ALSOFT_CONF");
    if (std::string(drivers) == "wave") {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // ALSOFT_CONF names it. Stereo int16 is the format that test_wav_rms accepts.
        std::ofstream(dir + "/alsoft.conf") << "[general]\ndrivers=wave\nfrequency=44100\nchannels=stereo\n"
                                               "sample-type=int16\nhrtf=false\ndither=false\n[wave]\nfile="
                                            << dir << "/out.wav\n";
        setenv("ALSOFT_CONF", (dir + "/alsoft.conf").c_str(), 1);
        // An inherited ALSOFT_DRIVERS would override the drivers line of the configuration file.
        unsetenv("ALSOFT_DRIVERS");
    } else {
        setenv("ALSOFT_DRIVERS", drivers, 1);
    }
    if (chdir(dir.c_str()) != 0)
        exit(2);
}

// The device is looked up while the context still exists. The context is then detached and
// destroyed before the device closes, since a device cannot be closed while it owns contexts.
void test_sound_close_device() {
    ALCcontext* context = alcGetCurrentContext();
    ALCdevice* device = alcGetContextsDevice(context);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

void test_sound_run_frames(double seconds, void (*each_frame)()) {
    // The frame count is truncated: 0.05 s gives 2 frames, not 2.5. Each frame sleeps 20000
    // microseconds on top of its own work, so real time runs slightly longer.
    for (int i = 0; i < static_cast<int>(seconds * 50); i++) {
        if (each_frame)
            each_frame();
        sound_update();
        usleep(20000);
    }
}

void test_sound_face_minus_z() {
    camera_pos[0] = 100;
    camera_pos[1] = 30;
    camera_pos[2] = 100;
    camera_pitch = static_cast<float>(M_PI / 2);
    camera_yaw = static_cast<float>(M_PI);
    SoundListener listener = {{100, 30, 100}, {0, 0, 0}, {0, 0, 0}};
    camera_direction(listener.forward);
    sound_listen(listener);
}

// Starts from a result of -1 and fills it in only on reaching a data chunk with at least one whole
// frame, after a fmt chunk that announced two channels of 16 bits.
TestChannelRms test_wav_rms(const std::string& path) {
    std::string data = test_read_file(path);
    TestChannelRms rms;
    if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0)
        return rms;
    int channels = 0, bits = 0;
    size_t at = 12;
    // Eight bytes must remain for the chunk's name and size, so a truncated file ends the loop
    // instead of being read past its end.
    while (at + 8 <= data.size()) {
        uint32_t size;
        memcpy(&size, &data[at + 4], 4);
        std::string id = data.substr(at, 4);
        size_t body = at + 8;
        if (id == "fmt " && body + 16 <= data.size()) {
            uint16_t c, b;
            memcpy(&c, &data[body + 2], 2);
            memcpy(&b, &data[body + 14], 2);
            channels = c;
            bits = b;
        } else if (id == "data") {
            // A data chunk that comes before any fmt chunk also stops here, as both values are
            // still 0.
            if (channels != 2 || bits != 16)
                return rms;
            // A file whose header was never finished: take what is there.
            size_t end = std::min(data.size(), size == 0 || size == 0xFFFFFFFFu ? data.size() : body + size);
            double sum[2] = {0, 0};
            long frames = 0;
            // Steps by one frame of two samples; an incomplete frame at the end is dropped.
            for (size_t p = body; p + 4 <= end; p += 4, frames++) {
                int16_t l, r;
                memcpy(&l, &data[p], 2);
                memcpy(&r, &data[p + 2], 2);
                sum[0] += static_cast<double>(l) * l;
                sum[1] += static_cast<double>(r) * r;
            }
            if (frames == 0)
                return rms;
            // Division by 32768 makes full scale 1.0: samples that alternate between 16384 and
            // -16384 give 0.5.
            rms.left = sqrt(sum[0] / frames) / 32768.0;
            rms.right = sqrt(sum[1] / frames) / 32768.0;
            rms.frames = frames;
            return rms;
        }
        // Chunks are padded to an even length that the size does not include: one of 5 bytes at
        // offset 12 has its body at 20 and its successor at 26.
        at = body + size + (size & 1);
    }
    return rms;
}

void TestBlocksFixture::SetUpTestSuite() {
    test_map_clear(MAP_AIR);
}

void TestBlocksFixture::SetUp() {
    saved_sound_enabled = sound_enabled;
    sound_enabled = 0;
}

// The store is cleared only once per suite, so each test has to take away its own blocks. A cell
// placed twice is merely set to air twice.
void TestBlocksFixture::TearDown() {
    for (const auto& c : placed)
        map_set(c[0], c[1], c[2], MAP_AIR);
    placed.clear();
    sound_enabled = saved_sound_enabled;
}

void TestBlocksFixture::solid(int x, int y, int z) {
    map_set(x, y, z, 0x00808080u);
    placed.push_back({x, y, z});
}

ENetHost* test_enet_server(int peers) {
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    // Port 0 lets the system pick a free port, so test processes running side by side do not
    // collide.
    address.port = 0;
    ENetHost* host = enet_host_create(&address, peers, 1, 0, 0);
    if (host)
        enet_host_compress_with_range_coder(host);
    return host;
}

// Clears the hook first, then writes the cells directly. The second fill covers the first
// map_size_x * map_size_z cells, which are the layer y = 0 because y varies slowest in the store;
// with MAP_AIR as floor it changes nothing.
void test_map_clear(uint32_t floor) {
    if (!map_colors)
        map_init();
    map_remesh_hook = nullptr;
    std::fill_n(map_colors, static_cast<size_t>(map_size_x) * map_size_y * map_size_z, MAP_AIR);
    std::fill_n(map_colors, static_cast<size_t>(map_size_x) * map_size_z, floor);
}

// The corners must be ordered and inside the map: a reversed range fills nothing, and coordinates
// are not clipped.
void test_map_box(int x0, int y0, int z0, int x1, int y1, int z1, uint32_t color) {
    for (int y = y0; y <= y1; y++)
        for (int z = z0; z <= z1; z++)
            for (int x = x0; x <= x1; x++)
                map_colors[map_index(x, y, z)] = color;
}

// Viewport and settings stay as test_gl_window left them, so the given world rectangle is
// stretched over the whole window.
void test_view_down_z(float x0, float x1, float y0, float y1) {
    matrix_use(projection_matrix);
    matrix_set_identity();
    matrix_apply_ortho(x0, x1, y0, y1, -20.0f, 20.0f);
    matrix_send_projection();
    matrix_use(view_matrix);
    matrix_set_identity();
    matrix_use(model_matrix);
    matrix_set_identity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}
