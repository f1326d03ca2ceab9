// The real mortarhold-server with bots and its fast clock: alone it plays faster than real
// time, a person who connects finds the bots as existing players, one bot leaves to make room,
// the bots move in the world updates; and the real client under Xvfb on a small field: as a
// spectator it sees bots move and a body in the enemy team's colour where a bot of that team
// stands (and not that colour there when none does), then, standing in the open for the other
// team, is shot dead by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "map.h"
#include "peer.h"
#include "protocol.h"

namespace {

// Where each player stands in a world update (long form, protocol version 4).
std::map<int, std::vector<float>> positions(const E2eBytes& update) {
    std::map<int, std::vector<float>> out;
    static PacketWorldUpdate u;
    if (update.empty() || !protocol_read_PacketWorldUpdate(update.data() + 1, update.size() - 1, &u))
        return out;
    for (int i = 0; i < u.count; i++)
        out[u.entries[i].player_id] = {u.entries[i].position[0], u.entries[i].position[1], u.entries[i].position[2]};
    return out;
}

TEST(BotsE2e, BotsPlayFastAloneMakeRoomForAPersonAndMoveInTheWorldUpdates) {
    E2eServer server;
    ASSERT_TRUE(server.start({"--bots", "6", "--fast-clock", "--max-players", "6"})) << server.log();
    // Alone, the server runs minutes of game in a moment: the bots find each other.
    EXPECT_TRUE(server.process.wait_stderr_contains("has the", 30.0)) << "no intel taken in fast play";

    E2ePeer person;
    person.load_map(server.port, 4);
    ASSERT_GE(person.player_id, 0) << server.log();
    // Every slot was a bot's: one left to make room, the others are existing players.
    EXPECT_NE(server.log().find("leaves"), std::string::npos);
    EXPECT_GE(person.count(PACKET_EXISTING_PLAYER), 4);
    person.join(1, 0, "Person");

    E2eBytes first = person.next(PACKET_WORLD_UPDATE, 5.0);
    person.pump(3.0);
    // The newest update received so far.
    E2eBytes later;
    for (size_t i = person.seen[PACKET_WORLD_UPDATE]; i < person.received.size(); i++)
        if (!person.received[i].empty() && person.received[i][0] == PACKET_WORLD_UPDATE)
            later = person.received[i];
    std::map<int, std::vector<float>> a = positions(first), b = positions(later);
    int moved = 0;
    for (const auto& [id, at] : a) {
        if (id == person.player_id || !b.count(id))
            continue;
        const std::vector<float>& then = b[id];
        moved += fabsf(then[0] - at[0]) + fabsf(then[1] - at[1]) > 0.5f;
    }
    EXPECT_GE(moved, 2) << "bots standing still in the world updates";
    // The bots' own packets reach the person as a client's would: keys and orientation-driven
    // movement, and tools when they dig or fight.
    EXPECT_GT(person.count(PACKET_INPUT_DATA), 0);
}

}  // namespace

namespace {

const std::string CLIENT = std::string(MH_BINARY_DIR) + "/mortarhold";
const std::string TITLE = "^Mortarhold v0.1.3$";
const int FIELD_Z = 40;  // wire depth of the field's top
const uint32_t GRASS = 0x00306a3au;

// An open field across the middle of the map (both sides' spawns), water everywhere else.
std::string write_field(const std::string& dir) {
    map_init();
    memset(map_colors, 0xFF, sizeof(uint32_t) * map_size_x * map_size_y * map_size_z);
    for (int z = 0; z < map_size_z; z++)
        for (int x = 0; x < map_size_x; x++) {
            int top = x >= 226 && x < 286 && z >= 240 && z < 272 ? 63 - FIELD_Z : 0;
            for (int y = 0; y <= top; y++)
                map_colors[map_index(x, y, z)] = GRASS;
        }
    std::vector<uint8_t> vxl = map_vxl_encode();
    std::string path = dir + "/field.vxl";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(vxl.data()), vxl.size());
    return path;
}

// Team of each player id as the watcher last heard it (ExistingPlayer, CreatePlayer).
std::map<int, int> teams(const E2ePeer& watcher) {
    std::map<int, int> out;
    for (const E2eBytes& b : watcher.received) {
        if (b.empty())
            continue;
        PacketExistingPlayer e = {};
        PacketCreatePlayer c = {};
        if (b[0] == PACKET_EXISTING_PLAYER && protocol_read_PacketExistingPlayer(b.data() + 1, b.size() - 1, &e))
            out[e.player_id] = e.team;
        if (b[0] == PACKET_CREATE_PLAYER && protocol_read_PacketCreatePlayer(b.data() + 1, b.size() - 1, &c))
            out[c.player_id] = c.team;
    }
    return out;
}

// A rectangle of pixels, inclusive.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
    bool empty() const { return x0 > x1; }
    void add(int x, int y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    void add(const Box& b) {
        if (!b.empty()) {
            add(b.x0, b.y0);
            add(b.x1, b.y1);
        }
    }
    bool overlaps(const Box& b, int margin) const {
        return !empty() && !b.empty() && x0 - margin <= b.x1 && b.x0 <= x1 + margin && y0 - margin <= b.y1 &&
               b.y0 <= y1 + margin;
    }
};

// Where a standing body at wire position p shows in the spectator's free camera at cam, which
// looks along -x (wire) and level with the client's 70 degree vertical field of view: from
// its face to its feet, 2.25 below the position, half a block to either side. Empty behind the
// camera or beyond depth_max. (The free camera's eye sits 0.8 below the spectator's spawn
// position.)
Box body_box(const float cam[3], const float p[3], int width, int height, float depth_max, float half = 0.6f,
             float above = 0.3f, float below = 2.3f) {
    Box box;
    float depth = cam[0] - p[0];
    if (depth < 2.0f || depth > depth_max)
        return box;
    float t = tanf(35.0f / 180.0f * 3.1415927f), aspect = static_cast<float>(width) / height;
    for (float side : {-half, half})
        for (float z : {p[2] - above, p[2] + below}) {
            float right = cam[1] - (p[1] + side), up = cam[2] + 0.8f - z;
            box.add(static_cast<int>(width / 2.0f * (1.0f + right / depth / (t * aspect))),
                    static_cast<int>(height / 2.0f * (1.0f - up / depth / t)));
        }
    return box;
}

// Everywhere the body of a player reported at p may show anything of it: its name tag above the
// head (drawn in the team colour too), and, when it is dead, the body the client lets fall and
// slide a few blocks from where it died.
Box body_halo(const float cam[3], const float p[3], int width, int height) {
    Box box;
    for (float dx : {-3.0f, 0.0f, 3.0f}) {
        const float q[3] = {p[0] + dx, p[1], p[2]};
        box.add(body_box(cam, q, width, height, 1e9f, 4.0f, 2.5f, 4.0f));
    }
    return box;
}

// Which players were alive after the first `upto` packets the watcher received.
std::map<int, bool> alive_after(const E2ePeer& watcher, size_t upto) {
    std::map<int, bool> alive;
    for (size_t i = 0; i < upto && i < watcher.received.size(); i++) {
        const E2eBytes& b = watcher.received[i];
        PacketCreatePlayer c = {};
        PacketKillAction k = {};
        if (b.empty())
            continue;
        if (b[0] == PACKET_CREATE_PLAYER && protocol_read_PacketCreatePlayer(b.data() + 1, b.size() - 1, &c))
            alive[c.player_id] = true;
        if (b[0] == PACKET_KILL_ACTION && protocol_read_PacketKillAction(b.data() + 1, b.size() - 1, &k))
            alive[k.victim_id] = false;
    }
    return alive;
}

// Pixels of the box whose colour is the team's (its share of red, green and blue within 0.12
// of the team colour's, so lit, shaded and a little fogged alike), not too dark to tell.
int team_pixels(const E2eImage& image, const Box& box, const uint8_t rgb[3]) {
    float sum = static_cast<float>(rgb[0] + rgb[1] + rgb[2]);
    int n = 0;
    for (int y = std::max(box.y0, 0); y <= std::min(box.y1, static_cast<int>(image.height) - 1); y++)
        for (int x = std::max(box.x0, 0); x <= std::min(box.x1, static_cast<int>(image.width) - 1); x++) {
            const unsigned char* px = image.pixel(x, y);
            float s = static_cast<float>(px[0] + px[1] + px[2]);
            bool match = s >= 60.0f;
            for (int c = 0; c < 3 && match; c++)
                match = fabsf(px[c] / s - rgb[c] / sum) < 0.12f;
            n += match;
        }
    return n;
}

TEST(BotsClientE2e, TheClientSeesBotsMoveAndABodyInTheEnemyColourAndIsKilledByOneStandingInTheOpen) {
    E2eDisplay display;
    ASSERT_FALSE(display.name.empty());
    E2eServer server;
    // Three bots a side: the watching spectator takes no bot's place, and with more of them
    // crossing the middle a shot with none near the place of the first seldom comes.
    ASSERT_TRUE(server.start({"--map", write_field(e2e_temp_dir()), "--bots", "6", "--bot-skill", "3", "--respawn", "2"})) << server.log();
    E2ePeer watcher;
    watcher.load_map(server.port, 4);
    ASSERT_GE(watcher.player_id, 0) << server.log();
    // The client will play for the second team: the first team's colour is the enemy's.
    const uint8_t enemy_rgb[3] = {watcher.state.team_1_red, watcher.state.team_1_green, watcher.state.team_1_blue};

    std::string dir = e2e_temp_dir();
    std::ofstream(dir + "/config.ini", std::ios::binary)
        << "[client]\r\nname = Target\r\nvsync = 30\r\nshow_news = 0\r\n";
    E2eProcess client;
    ASSERT_TRUE(client.start(CLIENT, {"-tbk://127.0.0.1:" + std::to_string(server.port)}, display.name, {}, dir));
    std::string window = e2e_find_window(display.name, TITLE);
    ASSERT_FALSE(window.empty()) << client.stderr_text();
    auto says = [&](const std::string& text, double timeout) {
        return watcher.until([&] { return client.stderr_text().find(text) != std::string::npos; }, timeout);
    };
    auto created = [&](int team, PacketCreatePlayer* out) {
        for (const E2eBytes& b : watcher.received) {
            PacketCreatePlayer c = {};
            if (!b.empty() && b[0] == PACKET_CREATE_PLAYER &&
                protocol_read_PacketCreatePlayer(b.data() + 1, b.size() - 1, &c) && !strcmp(c.name, "Target") &&
                c.team == team)
                *out = c;
        }
        return out->name[0] != 0;
    };
    ASSERT_TRUE(says("map data was", 30.0)) << client.stderr_text();
    watcher.pump(0.5);
    e2e_key(display.name, window, {"3"});  // first a spectator, above the middle looking west
    PacketCreatePlayer eye = {};
    ASSERT_TRUE(watcher.until([&] { return created(-1, &eye); }, 15.0)) << client.stderr_text();
    const int target = eye.player_id;
    const float cam[3] = {eye.position[0], eye.position[1], eye.position[2]};
    watcher.pump(2.0);  // the chunks around the camera are meshed

    // The bots move in the world updates the client gets too.
    E2eBytes first = watcher.next(PACKET_WORLD_UPDATE, 5.0);
    watcher.pump(3.0);
    E2eBytes later;
    for (size_t i = watcher.seen[PACKET_WORLD_UPDATE]; i < watcher.received.size(); i++)
        if (!watcher.received[i].empty() && watcher.received[i][0] == PACKET_WORLD_UPDATE)
            later = watcher.received[i];
    std::map<int, std::vector<float>> a = positions(first), b = positions(later);
    int moved = 0;
    for (const auto& [id, at] : a)
        if (id != target && b.count(id) && fabsf(b[id][0] - at[0]) + fabsf(b[id][1] - at[1]) > 1.0f)
            moved++;
    EXPECT_GE(moved, 1);

    // Screenshots whenever a body of the first team is in the middle of the view, until one
    // shows it in its team colour where it stands, and another, with no body of that team (nor
    // its name tag, nor a dead one) near the same place, does not: the check finds the body, not
    // the field, the water or the fog.
    int W = 0, H = 0;
    ASSERT_TRUE(e2e_window_size(display.name, window, &W, &H));
    const float DEPTH = 40.0f;  // farther bodies are small and fogged
    auto in_middle = [&](const Box& box) {
        return !box.empty() && box.x0 > W / 8 && box.x1 < W * 7 / 8 && box.y0 > H / 5 && box.y1 < H * 19 / 20;
    };
    // Where bodies of the first team stood in the world updates from index `from` on; living
    // only: those alive at `from` and still at the end.
    auto enemies_since = [&](size_t from, bool living) {
        std::map<int, int> team = teams(watcher);
        std::map<int, bool> before = alive_after(watcher, from), now = alive_after(watcher, watcher.received.size());
        std::vector<std::vector<float>> out;
        for (size_t i = from; i < watcher.received.size(); i++)
            if (!watcher.received[i].empty() && watcher.received[i][0] == PACKET_WORLD_UPDATE)
                for (const auto& [id, at] : positions(watcher.received[i]))
                    if (id != target && team.count(id) && team[id] == 0 && (!living || (before[id] && now[id])))
                        out.push_back(at);
        return out;
    };
    auto screenshots_saved = [&] {
        std::string text = client.stderr_text();
        size_t n = 0;
        for (size_t at = text.find("Saved screenshot"); at != std::string::npos; at = text.find("Saved screenshot", at + 1))
            n++;
        return n;
    };
    struct Shot {
        E2eImage image;
        std::vector<std::vector<float>> enemies;  // from the update before the key to the file
        std::vector<std::vector<float>> living;   // the same of those alive all along
    };
    std::vector<Shot> shots;
    Box found;
    int found_shot = -1, found_pixels = 0, empty_shot = -1, empty_pixels = -1;
    // Usually 5 to 50 shots (10 to 40 s); the bots' ways decide.
    double deadline = e2e_now() + 120.0;
    while (e2e_now() < deadline && (found_shot < 0 || empty_shot < 0)) {
        watcher.pump(0.3);
        size_t last = watcher.received.size();
        for (size_t i = 0; i < watcher.received.size(); i++)
            if (!watcher.received[i].empty() && watcher.received[i][0] == PACKET_WORLD_UPDATE)
                last = i;
        bool in_view = false;
        for (const std::vector<float>& at : enemies_since(last, true))
            in_view |= in_middle(body_box(cam, at.data(), W, H, DEPTH));
        if (!in_view && found_shot < 0)
            continue;  // once one is found, any shot may be the one without a body there
        size_t saved = screenshots_saved();
        e2e_key(display.name, window, {"F5"});
        ASSERT_TRUE(watcher.until([&] { return screenshots_saved() > saved; }, 15.0)) << client.stderr_text();
        watcher.pump(0.15);
        Shot shot;
        std::string name =
            e2e_client_screenshot(client, &shot.image, "bots_spectator_" + std::to_string(shots.size()) + ".png");
        ASSERT_FALSE(name.empty());
        std::filesystem::remove(client.path("screenshots/" + name));
        ASSERT_EQ(static_cast<int>(shot.image.width), W);
        shot.enemies = enemies_since(last, false);
        shot.living = enemies_since(last, true);
        shots.push_back(shot);
        int index = static_cast<int>(shots.size()) - 1;
        if (found_shot < 0) {
            // Everywhere the bodies in the middle showed while the key went and the file came.
            Box region;
            for (const std::vector<float>& at : shot.living) {
                Box body = body_box(cam, at.data(), W, H, DEPTH);
                if (in_middle(body))
                    region.add(body);
            }
            int n = region.empty() ? 0 : team_pixels(shot.image, region, enemy_rgb);
            printf("shot %d: %d pixels of the enemy colour in (%d, %d)-(%d, %d)\n", index, n, region.x0, region.y0,
                   region.x1, region.y1);
            if (n >= 40) {
                found = region;
                found_shot = index;
                found_pixels = n;
            }
        }
        for (int i = 0; found_shot >= 0 && empty_shot < 0 && i < static_cast<int>(shots.size()); i++) {
            bool near = false;
            for (const std::vector<float>& at : shots[i].enemies)
                near |= body_halo(cam, at.data(), W, H).overlaps(found, 8);
            if (i != found_shot && !near) {
                empty_shot = i;
                empty_pixels = team_pixels(shots[i].image, found, enemy_rgb);
            }
        }
    }
    printf("enemy colour where the body stood: %d pixels in shot %d; %d there in shot %d without one\n", found_pixels,
           found_shot, empty_pixels, empty_shot);
    ASSERT_GE(found_shot, 0) << "no shot showed a body of the first team in its colour";
    ASSERT_GE(empty_shot, 0) << "no shot without a body of the first team at that place";
    EXPECT_LT(empty_pixels, 10) << "the check finds the enemy colour where no body stands";

    // Now on the second team, out in the middle of the field (two seconds west, the way it
    // faces) and standing still there, the client is shot by a bot of the first.
    e2e_key(display.name, window, {"comma"});
    watcher.pump(0.3);
    e2e_key(display.name, window, {"2"});
    watcher.pump(0.3);
    e2e_key(display.name, window, {"1"});  // a spectator joining a team chooses its weapon
    PacketCreatePlayer spawned = {};
    ASSERT_TRUE(watcher.until([&] { return created(1, &spawned); }, 15.0)) << client.stderr_text();
    double start = e2e_now();
    watcher.pump(0.6);  // the gun is raised
    e2e_run({"xdotool", "windowfocus", "--sync", window}, display.name);
    e2e_run({"xdotool", "keydown", "w"}, display.name);
    watcher.pump(2.0);
    e2e_run({"xdotool", "keyup", "w"}, display.name);
    int killer = -1;
    watcher.until(
        [&] {
            for (const E2eBytes& k : watcher.received) {
                PacketKillAction kill = {};
                if (!k.empty() && k[0] == PACKET_KILL_ACTION &&
                    protocol_read_PacketKillAction(k.data() + 1, k.size() - 1, &kill) && kill.victim_id == target &&
                    kill.killer_id != target)
                    killer = kill.killer_id;
            }
            return killer >= 0;
        },
        120.0);
    printf("killed by player #%d %.1f s after the spawn\n", killer, e2e_now() - start);
    ASSERT_GE(killer, 0) << server.log();
    EXPECT_EQ(teams(watcher)[killer], 0) << "killed by a player of its own team";
    e2e_close_and_wait(display.name, window, client, 10.0);
}

}  // namespace
