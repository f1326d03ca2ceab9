// Players on the wire: the real client under Xvfb, driven by keys, against the real server,
// watched by a scripted ENet peer. The map is made here: one patch of ground on team 1's side
// (the only place its players can spawn), a flat road east of it and a one-block step at
// x 262, everything else water.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "map.h"
#include "peer.h"
#include "protocol.h"

namespace {

const std::string CLIENT = std::string(MH_BINARY_DIR) + "/mortarhold";
const std::string TITLE = "^Mortarhold v0.1.3$";

// Wire depth of the ground's top: the patch and road, and the step beyond x 262 (a walk of
// 2 s from anywhere on the patch stays short of it).
const int GROUND_Z = 40, STEP_Z = 39;
const int PATCH_X0 = 226, ROAD_X0 = 240, STEP_X0 = 262, LAND_X1 = 300;
const int LAND_Y0 = 232, LAND_Y1 = 280;
// A standing player's position is 2.25 above the top of its ground.
const float STAND = 2.25f;
const uint32_t EARTH = 0x00305a7au;  // red 0x7a, green 0x5a, blue 0x30

// Writes the map and returns its path.
std::string write_map(const std::string& dir) {
    map_init();
    memset(map_colors, 0xFF, sizeof(uint32_t) * map_size_x * map_size_y * map_size_z);
    for (int z = 0; z < map_size_z; z++)
        for (int x = 0; x < map_size_x; x++) {
            int top = 0;  // render y of the highest block: the water layer alone
            if (x >= PATCH_X0 && x < LAND_X1 && z >= LAND_Y0 && z < LAND_Y1)
                top = 63 - (x >= STEP_X0 ? STEP_Z : GROUND_Z);
            for (int y = 0; y <= top; y++)
                map_colors[map_index(x, y, z)] = EARTH;
        }
    std::vector<uint8_t> vxl = map_vxl_encode();
    std::string path = dir + "/players.vxl";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(vxl.data()), vxl.size());
    return path;
}

struct Sample {
    double time;
    float position[3];
};

struct PlayersE2e : ::testing::Test {
    E2eDisplay display;
    E2eServer server;
    E2eProcess client;
    E2ePeer peer;
    std::string window;
    int port = 0;
    std::vector<Sample> samples;  // world-update positions of the watched player, in arrival order
    size_t updates_read = 0;

    void start_server() {
        ASSERT_TRUE(server.start({"--map", write_map(e2e_temp_dir())})) << server.log();
        port = server.port;
    }

    void start_client(const char* name) {
        ASSERT_FALSE(display.name.empty());
        std::string dir = e2e_temp_dir();
        std::ofstream(dir + "/config.ini", std::ios::binary)
            << "[client]\r\nname = " << name << "\r\nvsync = 30\r\nshow_news = 0\r\n";
        ASSERT_TRUE(client.start(CLIENT, {"-tbk://127.0.0.1:" + std::to_string(port)}, display.name, {}, dir));
        window = e2e_find_window(display.name, TITLE);
        ASSERT_FALSE(window.empty()) << client.stderr_text();
        ASSERT_TRUE(client_says("map data was", 30.0)) << client.stderr_text();
    }

    // Waits for a line of the client's log, keeping the peer's connection serviced meanwhile.
    bool client_says(const std::string& text, double timeout) {
        return peer.until([&] { return client.stderr_text().find(text) != std::string::npos; }, timeout);
    }

    // Sends keys to the client and services the peer for a moment after them.
    void keys(const std::vector<std::string>& names, double settle = 0.3) {
        e2e_key(display.name, window, names);
        peer.pump(settle);
    }

    // The CreatePlayer of the named player as the peer saw it.
    bool wait_created(const char* name, PacketCreatePlayer* out, double timeout = 15.0) {
        return peer.until(
            [&] {
                for (const E2eBytes& b : peer.received) {
                    if (b.empty() || b[0] != PACKET_CREATE_PLAYER)
                        continue;
                    PacketCreatePlayer c = {};
                    if (protocol_read_PacketCreatePlayer(b.data() + 1, b.size() - 1, &c) && !strcmp(c.name, name)) {
                        *out = c;
                        return true;
                    }
                }
                return false;
            },
            timeout);
    }

    // Collects the world-update positions of the player from what the peer received so far.
    void collect(int id) {
        for (; updates_read < peer.received.size(); updates_read++) {
            const E2eBytes& b = peer.received[updates_read];
            if (b.empty() || b[0] != PACKET_WORLD_UPDATE)
                continue;
            PacketWorldUpdate u;
            if (!protocol_read_PacketWorldUpdate(b.data() + 1, b.size() - 1, &u))
                continue;
            for (int i = 0; i < u.count; i++)
                if (u.entries[i].player_id == id) {
                    Sample s = {e2e_now(), {}};
                    memcpy(s.position, u.entries[i].position, sizeof s.position);
                    samples.push_back(s);
                }
        }
    }

    // Pumps until the reported position of the player has stayed the same for the given seconds
    // (the client reports it once a second); returns it.
    bool settled(int id, double still_seconds, float out[3], double timeout = 20.0) {
        double since = e2e_now();
        float last[3] = {NAN, NAN, NAN};
        return peer.until(
            [&] {
                collect(id);
                if (samples.empty())
                    return false;
                const float* p = samples.back().position;
                if (memcmp(p, last, sizeof last) != 0) {
                    memcpy(last, p, sizeof last);
                    since = e2e_now();
                    return false;
                }
                memcpy(out, p, 3 * sizeof(float));
                return e2e_now() - since >= still_seconds;
            },
            timeout);
    }

    void hold(const char* key, double seconds) {
        e2e_run({"xdotool", "windowfocus", "--sync", window}, display.name);
        e2e_run({"xdotool", "keydown", key}, display.name);
        peer.pump(seconds);
        e2e_run({"xdotool", "keyup", key}, display.name);
    }

    void TearDown() override {
        if (!window.empty()) {
            e2e_close_and_wait(display.name, window, client, 10.0);
        }
    }
};

// Team and weapon by keys; 2 s of W walk 16 blocks (8 blocks a second, the ramp up and the
// slide out cancel) on flat ground without leaving it; walking on climbs the one-block step.
TEST_F(PlayersE2e, WalkingAtWalkingSpeedAndClimbingAStep) {
    start_server();
    peer.load_map(port, 3, true);
    ASSERT_GE(peer.player_id, 0) << server.log();
    PacketCreatePlayer watcher = peer.join(-1, 0, "Watcher");
    ASSERT_EQ(watcher.player_id, peer.player_id);
    start_client("Walker");
    peer.pump(0.5);
    keys({"1"});  // team 1 (blue, the west)
    keys({"1"});  // the rifle
    PacketCreatePlayer walker = {};
    ASSERT_TRUE(wait_created("Walker", &walker)) << client.stderr_text();
    EXPECT_EQ(walker.team, 0);
    EXPECT_EQ(walker.weapon, 0);
    ASSERT_GE(walker.position[0], PATCH_X0);
    ASSERT_LT(walker.position[0], ROAD_X0);

    float rest[3];
    ASSERT_TRUE(settled(walker.player_id, 1.5, rest)) << "no steady position from the client";
    EXPECT_NEAR(rest[2], GROUND_Z - STAND, 0.05f) << "the player should stand on the patch";
    size_t first = samples.size();
    hold("w", 2.0);
    float walked[3];
    ASSERT_TRUE(settled(walker.player_id, 1.5, walked));
    float dx = walked[0] - rest[0], dy = walked[1] - rest[1];
    printf("walked %.2f blocks east in 2 s (%.2f blocks/s), sideways %.2f, height %.2f -> %.2f\n", dx, dx / 2.0f,
           dy, rest[2], walked[2]);
    EXPECT_NEAR(dx / 2.0f, 8.0f, 1.0f);
    EXPECT_NEAR(dy, 0.0f, 0.2f);
    // Every position reported during the walk was on the ground.
    for (size_t i = first; i < samples.size(); i++)
        EXPECT_NEAR(samples[i].position[2], GROUND_Z - STAND, 0.05f) << "sample " << i;
    ASSERT_LT(walked[0], STEP_X0 - 0.45f);

    // On to the step: it is climbed, and the player goes on at its height.
    double deadline = e2e_now() + 10.0;
    e2e_run({"xdotool", "windowfocus", "--sync", window}, display.name);
    e2e_run({"xdotool", "keydown", "w"}, display.name);
    peer.until(
        [&] {
            collect(walker.player_id);
            return samples.back().position[0] > STEP_X0 + 2.0f || e2e_now() > deadline;
        },
        12.0);
    e2e_run({"xdotool", "keyup", "w"}, display.name);
    float up[3];
    ASSERT_TRUE(settled(walker.player_id, 1.5, up));
    printf("after the step: x %.2f, height %.2f (ground %.2f)\n", up[0], up[2], STEP_Z - STAND);
    EXPECT_GT(up[0], STEP_X0 + 0.45f);
    EXPECT_NEAR(up[2], STEP_Z - STAND, 0.05f);

    // The first-person view holds the rifle low on the right.
    keys({"F5"}, 0.0);
    ASSERT_TRUE(client_says("Saved screenshot as screenshots/", 10.0)) << client.stderr_text();
    E2eImage view;
    ASSERT_FALSE(e2e_client_screenshot(client, &view, "players_first_person.png").empty());
}

// A spectator's free camera looks west from above the middle of the map; a player of team 1
// joining on the patch in front of it shows as a body in the team's blue where its position
// projects, and nothing blue was there before.
TEST_F(PlayersE2e, TheFreeCameraShowsASecondPlayersBodyInItsTeamColour) {
    start_server();
    peer.load_map(port, 3, true);
    ASSERT_GE(peer.player_id, 0) << server.log();
    start_client("Eye");
    peer.pump(0.5);
    keys({"3"});  // spectate
    PacketCreatePlayer eye = {};
    ASSERT_TRUE(wait_created("Eye", &eye)) << client.stderr_text();
    peer.pump(2.0);  // the chunks around the camera are meshed
    keys({"F5"}, 0.0);
    ASSERT_TRUE(client_says("Saved screenshot as screenshots/", 10.0)) << client.stderr_text();
    E2eImage before;
    ASSERT_FALSE(e2e_client_screenshot(client, &before, "players_free_camera_before.png").empty());
    for (const std::string& f : e2e_list_dir(client.path("screenshots")))
        std::remove(client.path("screenshots/" + f).c_str());

    PacketCreatePlayer body = peer.join(0, 0, "Body");
    ASSERT_EQ(body.player_id, peer.player_id);
    // Spawns are random over the patch, some outside the camera's view: the body reports a
    // place straight ahead of the camera and stands there.
    const PacketPositionData ahead = {236.5f, 256.5f, GROUND_Z - STAND};
    for (int i = 0; i < 3; i++) {
        peer.send(PACKET_POSITION_DATA, protocol_write_PacketPositionData, ahead);
        peer.pump(0.2);
    }
    body.position[0] = ahead.x;
    body.position[1] = ahead.y;
    body.position[2] = ahead.z;
    peer.pump(1.5);  // it lands and the client draws it
    keys({"F5"}, 0.0);
    // The log holds the first screenshot's line already: wait for the file instead.
    ASSERT_TRUE(peer.until([&] { return e2e_list_dir(client.path("screenshots")).size() == 1; }, 10.0));
    peer.pump(0.5);
    E2eImage after;
    ASSERT_FALSE(e2e_client_screenshot(client, &after, "players_free_camera_body.png").empty());
    ASSERT_EQ(after.width, before.width);

    // Where the body's middle (1.2 above its feet) projects: the camera sits at the spectator
    // spawn, looking along -x (wire), level, with a 70 degree vertical field of view.
    const float cam[3] = {eye.position[0], eye.position[1], eye.position[2]};
    float depth = cam[0] - body.position[0];
    float right = -(body.position[1] - cam[1]);
    float up = cam[2] - (GROUND_Z - 1.2f);
    float t = tanf(35.0f / 180.0f * 3.1415927f), aspect = static_cast<float>(after.width) / after.height;
    int px = static_cast<int>(after.width / 2.0f * (1.0f + right / depth / (t * aspect)));
    int py = static_cast<int>(after.height / 2.0f * (1.0f - up / depth / t));
    printf("body at wire (%.1f, %.1f, %.1f), camera (%.1f, %.1f, %.1f): expected at pixel (%d, %d)\n", body.position[0],
           body.position[1], body.position[2], cam[0], cam[1], cam[2], px, py);
    // Blue of the team: far more blue than green and red, unlike the sky-coloured fog.
    auto blue = [](const unsigned char* p) { return p[2] > 60 && p[2] > 1.5 * p[1] && p[2] > 2.5 * p[0]; };
    const int r = static_cast<int>(after.height * 1.6f / depth / t / 2.0f) + 6;  // half a body, and some
    int near_before = 0, near_after = 0, far_after = 0;
    for (unsigned y = 0; y < after.height; y++)
        for (unsigned x = 0; x < after.width; x++) {
            bool near = std::abs(static_cast<int>(x) - px) <= r && std::abs(static_cast<int>(y) - py) <= r;
            if (blue(after.pixel(x, y)))
                (near ? near_after : far_after)++;
            if (near && blue(before.pixel(x, y)))
                near_before++;
        }
    printf("blue pixels near the expected place: %d before, %d after; elsewhere after: %d\n", near_before, near_after,
           far_after);
    EXPECT_GT(near_after, near_before + 40);
}

}  // namespace
