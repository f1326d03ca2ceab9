#include "weapon.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "camera.h"
#include "combat.h"
#include "game_rules.h"
#include "hud_ingame.h"
#include "local.h"
#include "map.h"
#include "map_damage.h"
#include "network.h"
#include "particle.h"
#include "player.h"
#include "protocol.h"
#include "rand15.h"
#include "server/server_support.h"
#include "sound.h"
#include "test_support.h"
#include "tracer.h"
#include "window.h"

namespace {

const float HALF_PI = 1.5707964f;

double fake_now = 0.0;
float fake_clock() {
    return static_cast<float>(fake_now);
}

struct Sent {
    int id;
    std::vector<uint8_t> payload;
};
std::vector<Sent> sent;
void capture_send(int id, const void* payload, int length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(payload);
    sent.push_back({id, std::vector<uint8_t>(bytes, bytes + length)});
}

int hook_bits[PLAYERS_MAX];
int test_player_hit(int player_id, const Ray*) {
    return hook_bits[player_id];
}

struct WeaponTest : TestBlocksFixture {
    void SetUp() override {
        TestBlocksFixture::SetUp();
        fake_now = 1000.0;
        window_clock = fake_clock;
        network_send_hook = capture_send;
        sent.clear();
        memset(hook_bits, 0, sizeof hook_bits);
        camera_player_hit_hook = nullptr;
        memset(player_table, 0, sizeof player_table);
        player_reset_all();
        local_player_id = 3;
        camera_mode = CAMERA_FIRST_PERSON;
        hud_menu = MENU_NONE;
        local_blocks = 50;
        tracer_init();
        particle_init();
        weapon_destroy_forget();
        map_damage_clear();
        weapon_last_shot = 0.0f;
        // Standing at (100.5, 40.4, 100.5), the eye in the middle of a cell, looking along +x,
        // the gun in hand.
        PlayerRecord* p = local();
        p->connected = 1;
        p->alive = 1;
        p->team = TEAM_1;
        p->held_tool = TOOL_GUN;
        set_pos(p, 100.5f, 40.4f, 100.5f);
        look(p, 1, 0, 0);
        camera_pitch = HALF_PI;
        camera_yaw = HALF_PI;
        local_send_buttons();  // the buttons last sent start at what the player holds
        sent.clear();
    }

    void TearDown() override {
        TestBlocksFixture::TearDown();
        particle_init();
        window_clock = window_get_time;
        network_send_hook = nullptr;
        camera_player_hit_hook = nullptr;
        player_reset_all();
        tracer_init();
        map_damage_clear();
    }

    static PlayerRecord* local() { return &player_table[local_player_id]; }

    static void set_pos(PlayerRecord* p, float x, float y, float z) {
        const float v[3] = {x, y, z};
        for (int i = 0; i < 3; i++)
            p->pos[i] = p->draw_pos[i] = v[i];
    }

    static void look(PlayerRecord* p, float x, float y, float z) {
        const float v[3] = {x, y, z};
        for (int i = 0; i < 3; i++)
            p->orientation[i] = v[i];
    }

    // Weapon, full magazine and reserve, ready to fire long ago.
    void arm(int weapon) {
        local()->weapon = static_cast<uint8_t>(weapon);
        weapon_reset();
        local()->lower_time = static_cast<float>(fake_now - 10);
        local()->item_use_time = static_cast<float>(fake_now - 10);
    }

    static std::vector<Sent> of_id(int id) {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.id == id)
                out.push_back(s);
        return out;
    }

    // Runs frames of dt seconds for the given time; counts the shots (magazine decrements).
    static int run_frames(double seconds, double dt, std::vector<double>* shot_times = nullptr) {
        int shots = 0;
        for (int i = 0; i < static_cast<int>(seconds / dt + 0.5); i++) {
            fake_now += dt;
            int before = local_ammo;
            weapon_update();
            if (local_ammo < before) {
                shots += before - local_ammo;
                if (shot_times)
                    shot_times->push_back(fake_now);
            }
        }
        return shots;
    }

    // The block cell of a BlockAction payload as a client map cell, and its action.
    static std::array<int, 4> block_action(const Sent& s) {
        PacketBlockAction b;
        EXPECT_TRUE(protocol_read_PacketBlockAction(s.payload.data(), s.payload.size(), &b));
        const int32_t wire[3] = {b.x, b.y, b.z};
        int cell[3];
        protocol_block_to_client(wire, cell);
        return {cell[0], cell[1], cell[2], b.action};
    }
};

TEST_F(WeaponTest, ASpawnFillsTheGunsMagazineAndReserveAndWeaponBytesOutsideTheTableAreNoIndex) {
    for (int w = 0; w < WEAPON_COUNT; w++) {
        SCOPED_TRACE(w);
        arm(w);
        EXPECT_EQ(local_ammo, game_rules_guns[w].magazine);
        EXPECT_EQ(local_reserve, game_rules_guns[w].reserve);
    }

    // A weapon byte of 200 from the wire: the local tables fall back to the rifle, a remote
    // player with it fires nothing.
    local()->weapon = 200;
    weapon_reset();
    EXPECT_EQ(local_ammo, 10);
    PlayerRecord* r = &player_table[7];
    r->connected = r->alive = 1;
    r->weapon = 200;
    r->held_tool = TOOL_GUN;
    r->input_buttons = BUTTON_PRIMARY;
    r->ammo = 30;
    look(r, 1, 0, 0);
    remote_fire_update(r, 7);
    EXPECT_EQ(r->ammo, 30);
    EXPECT_EQ(tracer_count(), 0);
}

TEST_F(WeaponTest, RifleReloadMovesWhatTheReserveHasAfterTwoAndAHalfSeconds) {
    struct Case {
        int ammo, reserve;
        bool starts;
        int ammo_after, reserve_after;
    } cases[] = {
        {5, 3, true, 8, 0},     // 3 of the 5 missing
        {5, 50, true, 10, 45},  // the 5 missing
        {0, 50, true, 10, 40},
        {5, 0, false, 5, 0},    // nothing in reserve: nothing happens, nothing is sent
        {10, 50, false, 10, 50},  // full magazine
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ammo << " + " << c.reserve);
        arm(WEAPON_RIFLE);
        local_ammo = static_cast<uint8_t>(c.ammo);
        local_reserve = static_cast<uint8_t>(c.reserve);
        sent.clear();
        weapon_reload();
        EXPECT_EQ(weapon_reloading, c.starts ? 1 : 0);
        std::vector<Sent> reloads = of_id(PACKET_WEAPON_RELOAD);
        ASSERT_EQ(reloads.size(), c.starts ? 1u : 0u);
        if (c.starts) {
            // The counts before the reload.
            EXPECT_EQ(reloads[0].payload, (std::vector<uint8_t>{3, static_cast<uint8_t>(c.ammo),
                                                                 static_cast<uint8_t>(c.reserve)}));
            weapon_reload();  // a second press while it runs does nothing
            EXPECT_EQ(of_id(PACKET_WEAPON_RELOAD).size(), 1u);
        }
        if (c.starts)
            local()->input_buttons = BUTTON_PRIMARY;  // holding fire does not shoot while reloading
        run_frames(2.4, 0.05);
        EXPECT_EQ(local_ammo, c.ammo);
        if (c.starts) {
            EXPECT_FLOAT_EQ(local()->lower_time, fake_clock());  // the gun stays lowered
            EXPECT_EQ(local()->raising, 1);
        }
        run_frames(0.15, 0.05);
        EXPECT_EQ(weapon_reloading, 0);
        EXPECT_EQ(local_ammo, c.ammo_after);
        EXPECT_EQ(local_reserve, c.reserve_after);
        local()->input_buttons = 0;
    }
}

TEST_F(WeaponTest, ShotgunLoadsShellByShellNeverBeyondReserveOrMagazineAndAClickStopsIt) {
    arm(WEAPON_SHOTGUN);
    local_ammo = 4;
    local_reserve = 10;
    weapon_reload();
    ASSERT_EQ(weapon_reloading, 1);
    run_frames(0.45, 0.05);
    EXPECT_EQ(local_ammo, 4);
    run_frames(0.1, 0.05);
    EXPECT_EQ(local_ammo, 5);
    EXPECT_EQ(local_reserve, 9);
    EXPECT_EQ(weapon_reloading, 1);
    run_frames(0.5, 0.05);
    EXPECT_EQ(local_ammo, 6);
    EXPECT_EQ(local_reserve, 8);
    EXPECT_EQ(weapon_reloading, 0);

    // 4 -> 5, then a click: the reload stops at once and the gun fires without waiting.
    local_ammo = 4;
    weapon_reload();
    run_frames(0.55, 0.05);
    ASSERT_EQ(local_ammo, 5);
    weapon_primary_press();
    EXPECT_EQ(weapon_reloading, 0);
    EXPECT_EQ(local()->raising, 0);
    EXPECT_EQ(local()->lower_time, 0.0f);
    EXPECT_EQ(local()->item_use_time, 0.0f);
    local()->input_buttons = BUTTON_PRIMARY;
    EXPECT_EQ(run_frames(0.02, 0.02), 1);
    EXPECT_EQ(local_ammo, 4);
    local()->input_buttons = 0;

    // The reserve runs out: the last shell ends the reload, none is made up.
    local_ammo = 4;
    local_reserve = 1;
    weapon_reload();
    run_frames(1.5, 0.05);
    EXPECT_EQ(local_ammo, 5);
    EXPECT_EQ(local_reserve, 0);
    EXPECT_EQ(weapon_reloading, 0);

    // A reload found running with a full magazine or an empty reserve ends without a shell.
    struct Case {
        int ammo, reserve;
    } stale[] = {{6, 5}, {3, 0}};
    for (const Case& c : stale) {
        local_ammo = static_cast<uint8_t>(c.ammo);
        local_reserve = static_cast<uint8_t>(c.reserve);
        weapon_reloading = 1;
        weapon_reload_start = fake_clock();
        run_frames(0.6, 0.05);
        EXPECT_EQ(local_ammo, c.ammo);
        EXPECT_EQ(local_reserve, c.reserve);
        EXPECT_EQ(weapon_reloading, 0);
    }

    // A rifle reload is not interrupted by a click.
    arm(WEAPON_RIFLE);
    local_ammo = 2;
    weapon_reload();
    weapon_primary_press();
    EXPECT_EQ(weapon_reloading, 1);
}

TEST_F(WeaponTest, SpreadComesFromTheGeneratorWithinItsBoundsNarrowedByAimingAndCrouching) {
    struct Case {
        int weapon;
        uint8_t buttons, keys;
        float factor;
    } cases[] = {
        {WEAPON_RIFLE, 0, 0, 1.0f},
        {WEAPON_SMG, BUTTON_SECONDARY, 0, 0.5f},
        {WEAPON_SMG, 0, INPUT_CROUCH, 0.5f},
        {WEAPON_RIFLE, BUTTON_SECONDARY, INPUT_CROUCH, 0.25f},
        {WEAPON_SHOTGUN, 0, INPUT_CROUCH, 1.0f},  // crouching does not narrow the shotgun
        {WEAPON_SHOTGUN, BUTTON_SECONDARY, 0, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.weapon << " " << int(c.buttons) << " " << int(c.keys));
        PlayerRecord p = {};
        p.weapon = static_cast<uint8_t>(c.weapon);
        p.input_buttons = c.buttons;
        p.input_keys = c.keys;
        float scale = game_rules_guns[c.weapon].spread * c.factor;
        float bound = 32767.0f / 16383.0f * scale;
        float largest = 0.0f;
        rand15_reset();
        for (int i = 0; i < 5000; i++) {
            float d[3] = {0.0f, 1.0f, 0.0f};
            weapon_apply_spread(&p, d);
            const float start[3] = {0.0f, 1.0f, 0.0f};
            for (int k = 0; k < 3; k++) {
                float offset = fabsf(d[k] - start[k]);
                EXPECT_LE(offset, bound * 1.0001f);
                largest = fmaxf(largest, offset);
            }
        }
        EXPECT_GT(largest, bound * 0.8f);  // the whole range is used
        // Exact values: the first direction from a fresh generator.
        rand15_reset();
        float d[3] = {1.0f, 0.0f, 0.0f};
        weapon_apply_spread(&p, d);
        rand15_reset();
        for (int k = 0; k < 3; k++) {
            int r1 = rand15_next(), r2 = rand15_next();
            EXPECT_FLOAT_EQ(d[k], (k == 0 ? 1.0f : 0.0f) + (r1 - r2) / 16383.0f * scale);
        }
    }
}

TEST_F(WeaponTest, HeldFireShootsAtTheWeaponsRateUntilEmptyAndNotWhileLoweredOrInAMenu) {
    arm(WEAPON_SMG);
    local()->input_buttons = BUTTON_PRIMARY;
    std::vector<double> times;
    int shots = run_frames(4.0, 1.0 / 60, &times);
    EXPECT_EQ(shots, 30);
    EXPECT_EQ(local_ammo, 0);
    for (size_t i = 1; i < times.size(); i++) {
        double gap = times[i] - times[i - 1];
        EXPECT_GE(gap, 0.1 - 1e-4) << i;
        EXPECT_LE(gap, 0.1 + 1.0 / 60 + 1e-4) << i;
    }
    EXPECT_EQ(tracer_count(), 30);
    // Every pellet sends the orientation; the button change goes out once.
    EXPECT_EQ(of_id(PACKET_ORIENTATION_DATA).size(), 30u);
    ASSERT_EQ(of_id(PACKET_WEAPON_INPUT).size(), 1u);
    EXPECT_EQ(of_id(PACKET_WEAPON_INPUT)[0].payload, (std::vector<uint8_t>{3, BUTTON_PRIMARY}));

    // At most one shot per frame, however long the frame.
    arm(WEAPON_SMG);
    EXPECT_EQ(run_frames(1.0, 0.5), 2);

    // Sprinting lowered the gun 0.3 s ago: no shot until 0.5 s have passed.
    arm(WEAPON_SMG);
    local()->lower_time = fake_clock();
    EXPECT_EQ(run_frames(0.45, 0.05), 0);
    EXPECT_EQ(run_frames(0.1, 0.05), 1);

    arm(WEAPON_SMG);
    hud_menu = MENU_WEAPON;
    EXPECT_EQ(run_frames(0.5, 0.05), 0);
    hud_menu = MENU_NONE;
    local()->held_tool = TOOL_SPADE;
    EXPECT_EQ(run_frames(0.5, 0.05), 0);
    local()->held_tool = TOOL_GUN;
    local()->input_buttons = 0;
    EXPECT_EQ(run_frames(0.5, 0.05), 0);
}

TEST_F(WeaponTest, ABlockTakesDamageUntilOneDestroyIsSentAndNoMoreWhileItsEchoIsDue) {
    // A stone 5 blocks ahead of the eye.
    int y = static_cast<int>(40.4f + player_eye_height(local()));
    solid(106, y, 100);
    arm(WEAPON_SMG);
    for (int shot = 1; shot <= 5; shot++) {
        int before = particle_count();
        weapon_fire();
        EXPECT_EQ(of_id(PACKET_BLOCK_ACTION).size(), shot < 3 ? 0u : 1u) << shot;
        // Four chips while the block stands, a casing with every shot.
        EXPECT_EQ(particle_count() - before, shot < 3 ? 5 : 1) << shot;
    }
    // The chips are the block's colour, out of the free cell in front of it.
    int chips = 0;
    for (const Particle& q : particles) {
        if (!q.used || q.type != PARTICLE_CUBE)
            continue;
        chips++;
        EXPECT_EQ(q.color, 0x00808080u);
        EXPECT_FLOAT_EQ(q.position[0], 105.5f);
        EXPECT_FLOAT_EQ(q.position[1], y + 0.5f);
    }
    EXPECT_EQ(chips, 8);
    std::vector<Sent> actions = of_id(PACKET_BLOCK_ACTION);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].payload[0], 3);
    EXPECT_EQ(block_action(actions[0]), (std::array<int, 4>{106, y, 100, PROTOCOL_BLOCK_DESTROY}));
    EXPECT_EQ(map_damage_get_at(106, y, 100, fake_clock()), 100);
    // No answer from the server: the destroy may go out again after a while.
    fake_now += WEAPON_DESTROY_WAIT + 0.1;
    weapon_fire();
    EXPECT_EQ(of_id(PACKET_BLOCK_ACTION).size(), 2u);

    // The shotgun's 8 pellets (20 each) destroy a fresh block with a single BlockAction.
    solid(104, y, 100);
    sent.clear();
    arm(WEAPON_SHOTGUN);
    weapon_fire();
    EXPECT_EQ(of_id(PACKET_ORIENTATION_DATA).size(), 8u);
    actions = of_id(PACKET_BLOCK_ACTION);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(block_action(actions[0]), (std::array<int, 4>{104, y, 100, PROTOCOL_BLOCK_DESTROY}));
    EXPECT_EQ(tracer_count(), 6 + 8);
    EXPECT_EQ(local_blocks, 50);
}

TEST_F(WeaponTest, APlayerHitSendsTheBodyPartByPriorityAndBlocksNothing) {
    camera_player_hit_hook = test_player_hit;
    PlayerRecord* v = &player_table[9];
    v->connected = v->alive = 1;
    v->team = TEAM_2;
    set_pos(v, 110.5f, 40.4f, 100.5f);
    struct Case {
        int bits, part;
    } cases[] = {
        {HIT_BIT_HEAD | HIT_BIT_TORSO | HIT_BIT_LEGS, PART_HEAD},
        {HIT_BIT_ARMS | HIT_BIT_TORSO, PART_TORSO},
        {HIT_BIT_ARMS | HIT_BIT_LEGS, PART_LEGS},
        {HIT_BIT_ARMS, PART_ARMS},
    };
    arm(WEAPON_RIFLE);
    for (const Case& c : cases) {
        hook_bits[9] = c.bits;
        sent.clear();
        particle_init();
        weapon_fire();
        std::vector<Sent> hits = of_id(PACKET_HIT);
        ASSERT_EQ(hits.size(), 1u) << c.bits;
        EXPECT_EQ(hits[0].payload, (std::vector<uint8_t>{9, static_cast<uint8_t>(c.part)})) << c.bits;
        // Eight red drops at the part's height on the victim, and the casing.
        const float offset[4] = {0.0f, 1.0f, 0.25f, -1.0f};
        int blood = 0;
        for (const Particle& q : particles) {
            if (!q.used || q.type != PARTICLE_CUBE)
                continue;
            blood++;
            EXPECT_EQ(q.color, 255u);
            EXPECT_FLOAT_EQ(q.position[1], 40.4f + offset[c.part]) << c.bits;
        }
        EXPECT_EQ(blood, 8) << c.bits;
        EXPECT_EQ(particle_count(), 9) << c.bits;
    }
    // The shooter is never its own target; shotgun pellets each send their hit.
    hook_bits[local_player_id] = HIT_BIT_HEAD;
    hook_bits[9] = HIT_BIT_TORSO;
    arm(WEAPON_SHOTGUN);
    sent.clear();
    weapon_fire();
    std::vector<Sent> hits = of_id(PACKET_HIT);
    ASSERT_EQ(hits.size(), 8u);
    for (const Sent& h : hits)
        EXPECT_EQ(h.payload, (std::vector<uint8_t>{9, PART_TORSO}));
}

TEST_F(WeaponTest, RecoilKicksOncePerShotScaledByMovementAndTheClockStaysWideForDays) {
    struct Case {
        int64_t ms;
        bool moving, aiming, airborne, crouching;
        float yaw, pitch;
    } cases[] = {
        // t = ms mod 512; negated in the first half of every 1024 ms
        {600, false, false, false, false, (88 - 255.5f) * 0.0001f, 0.05f},
        {100, false, false, false, false, -(100 - 255.5f) * 0.0001f, 0.05f},
        {600, true, false, false, false, 2 * (88 - 255.5f) * 0.0001f, 0.1f},
        {600, true, true, false, false, (88 - 255.5f) * 0.0001f, 0.05f},
        {600, true, false, true, false, 4 * (88 - 255.5f) * 0.0001f, 0.2f},
        {600, false, false, false, true, 0.5f * (88 - 255.5f) * 0.0001f, 0.025f},
        {600, false, false, true, true, 2 * (88 - 255.5f) * 0.0001f, 0.1f},  // airborne wins
        // 40 days of running: 3,456,000,000 ms is beyond 32 bits and still the same wave
        {3456000000LL - 3456000000LL % 1024 + 600, false, false, false, false, (88 - 255.5f) * 0.0001f, 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        float yaw = 0, pitch = 0;
        weapon_recoil(WEAPON_RIFLE, c.ms, 0.0f, c.moving, c.aiming, c.airborne, c.crouching, &yaw, &pitch);
        EXPECT_NEAR(yaw, c.yaw, 1e-7);
        EXPECT_FLOAT_EQ(pitch, c.pitch);
    }
    float yaw = 0, pitch = 0;
    weapon_recoil(WEAPON_SHOTGUN, 600, 0.6f, false, false, false, false, &yaw, &pitch);
    EXPECT_NEAR(yaw, sqrtf(1 - powf(0.6f, 4)) * (88 - 255.5f) * 0.0002f, 1e-7);

    // One kick per shot, even for 8 pellets.
    arm(WEAPON_SHOTGUN);
    camera_pitch = HALF_PI;
    weapon_fire();
    EXPECT_NEAR(camera_pitch, HALF_PI - 0.1f, 1e-5);
    EXPECT_EQ(tracer_count(), 8);
}

TEST_F(WeaponTest, RemotePlayersFireOneTracerPerDelayWhileTheirMagazineLasts) {
    PlayerRecord* r = &player_table[7];
    r->connected = r->alive = 1;
    r->weapon = WEAPON_SHOTGUN;
    r->held_tool = TOOL_GUN;
    r->input_buttons = BUTTON_PRIMARY;
    r->ammo = 2;
    set_pos(r, 50.5f, 40.4f, 50.5f);
    look(r, 0, 0, 1);
    solid(50, static_cast<int>(40.4f + player_eye_height(r)), 53);
    int shots = 0;
    for (int frame = 0; frame < 200; frame++) {
        fake_now += 0.05;
        int before = tracer_count();
        remote_fire_update(r, 7);
        shots += tracer_count() - before;
    }
    EXPECT_EQ(shots, 2);  // one pellet per shot, and the magazine of 2 runs out
    EXPECT_EQ(r->ammo, 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(map_damage_get_at(50, static_cast<int>(40.4f + player_eye_height(r)), 53, fake_clock()), 0);

    r->ammo = 5;
    r->held_tool = TOOL_SPADE;
    remote_fire_update(r, 7);
    r->held_tool = TOOL_GUN;
    r->alive = 0;
    remote_fire_update(r, 7);
    EXPECT_EQ(r->ammo, 5);
}

TEST_F(WeaponTest, SpadeSwingsDestroyAndGiveABlockBackAndDigsResolveAfterASecond) {
    int y = static_cast<int>(40.4f + player_eye_height(local()));
    solid(102, y, 100);
    PlayerRecord* p = local();
    p->held_tool = TOOL_SPADE;
    p->item_use_time = static_cast<float>(fake_now - 10);
    local_blocks = 49;
    p->input_buttons = BUTTON_PRIMARY;
    for (int frame = 0; frame < 10; frame++) {
        fake_now += 0.05;
        spade_update(p, local_player_id);
    }
    // Swings at 0.25 s and 0.5 s: 50 + 50 destroys the block, one block back.
    std::vector<Sent> actions = of_id(PACKET_BLOCK_ACTION);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(block_action(actions[0]), (std::array<int, 4>{102, y, 100, PROTOCOL_BLOCK_DESTROY}));
    EXPECT_EQ(local_blocks, 50);
    EXPECT_EQ(p->spade_action, 1);
    // More swings at the block still standing (no echo yet) give no more blocks.
    local_blocks = 30;
    for (int frame = 0; frame < 10; frame++) {
        fake_now += 0.05;
        spade_update(p, local_player_id);
    }
    EXPECT_EQ(local_blocks, 30);
    EXPECT_EQ(of_id(PACKET_BLOCK_ACTION).size(), 1u);
    p->input_buttons = 0;
    spade_update(p, local_player_id);
    EXPECT_EQ(p->spade_action, 0);
    EXPECT_EQ(p->spade_pending, 0);

    // A full inventory stays at 50.
    solid(102, y, 101);
    look(p, 0.894f, 0.0f, 0.447f);
    local_blocks = 50;
    sent.clear();
    p->input_buttons = BUTTON_PRIMARY;
    for (int frame = 0; frame < 10; frame++) {
        fake_now += 0.05;
        spade_update(p, local_player_id);
    }
    ASSERT_EQ(of_id(PACKET_BLOCK_ACTION).size(), 1u);
    EXPECT_EQ(local_blocks, 50);

    // Dig: one second after the press the column destroy goes out, then every second.
    look(p, 1, 0, 0);
    p->input_buttons = 0;
    spade_update(p, local_player_id);
    sent.clear();
    p->input_buttons = BUTTON_SECONDARY;
    p->spade_time = 0;
    std::vector<double> times;
    for (int frame = 0; frame < 50; frame++) {
        fake_now += 0.05;
        size_t before = of_id(PACKET_BLOCK_ACTION).size();
        spade_update(p, local_player_id);
        if (of_id(PACKET_BLOCK_ACTION).size() > before)
            times.push_back(fake_now);
    }
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[1] - times[0], 1.05, 1e-6);
    EXPECT_EQ(block_action(of_id(PACKET_BLOCK_ACTION)[0])[3], PROTOCOL_BLOCK_DESTROY_COLUMN);

    // A remote player's spade sends nothing and damages nothing.
    PlayerRecord* r = &player_table[8];
    r->connected = r->alive = 1;
    r->held_tool = TOOL_SPADE;
    set_pos(r, 100.5f, 40.4f, 100.5f);
    look(r, 1, 0, 0);
    r->input_buttons = BUTTON_PRIMARY | BUTTON_SECONDARY;
    sent.clear();
    map_damage_clear();
    for (int frame = 0; frame < 50; frame++) {
        fake_now += 0.05;
        spade_update(r, 8);
    }
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(map_damage_get_at(102, y, 100, fake_clock()), 0);
}

TEST_F(WeaponTest, TheGunKicksBackAfterAShotForItsDelay) {
    arm(WEAPON_RIFLE);
    weapon_last_shot = fake_clock();
    EXPECT_NEAR(weapon_view_kick(fake_clock()), -0.3f, 1e-6);
    EXPECT_NEAR(weapon_view_kick(fake_clock() + 0.25f), -0.15f, 1e-5);
    EXPECT_EQ(weapon_view_kick(fake_clock() + 0.5f), 0.0f);
    local_ammo = 0;
    EXPECT_EQ(weapon_view_kick(fake_clock()), 0.0f);
}

TEST_F(WeaponTest, TheSecondaryButtonAimsTheGunUnlessItIsBeingRaised) {
    arm(WEAPON_RIFLE);
    weapon_aim_press();
    EXPECT_EQ(local()->input_buttons & BUTTON_SECONDARY, BUTTON_SECONDARY);
    weapon_aim_press();
    EXPECT_EQ(local()->input_buttons & BUTTON_SECONDARY, 0);
    local()->input_buttons = BUTTON_SECONDARY;
    local()->raising = 1;
    weapon_aim_press();
    EXPECT_EQ(local()->input_buttons & BUTTON_SECONDARY, 0);
    local()->raising = 0;
    local()->held_tool = TOOL_BLOCK;
    weapon_aim_press();
    EXPECT_EQ(local()->input_buttons & BUTTON_SECONDARY, 0);
}

// ---------------------------------------------------------------- shots heard (wave device)

// Child side: the real sound files, the camera at (100, 30, 100) facing -z, an empty map.
void weapon_sound_child(const std::string& dir) {
    std::filesystem::create_directory_symlink(std::string(MH_RUN_DIR) + "/wav", dir + "/wav");
    test_sound_child_setup(dir, "wave");
    test_sound_face_minus_z();
    map_init();
    memset(player_table, 0, sizeof player_table);
    sound_init();
    ASSERT_EQ(sound_enabled, 1);
    sound_update();
}

void remote_smg_fires() {
    remote_fire_update(&player_table[7], 7);
}

void child_ARemoteShotIsHeardFromWhereTheShooterStands(const std::string& dir) {
    weapon_sound_child(dir);
    // Three blocks to the left of the listener, firing the SMG away from it.
    PlayerRecord* r = &player_table[7];
    r->connected = r->alive = 1;
    r->weapon = WEAPON_SMG;
    r->held_tool = TOOL_GUN;
    r->input_buttons = BUTTON_PRIMARY;
    r->ammo = 3;
    r->pos[0] = r->draw_pos[0] = camera_pos[0] - 3;
    r->pos[1] = r->draw_pos[1] = camera_pos[1];
    r->pos[2] = r->draw_pos[2] = camera_pos[2];
    r->orientation[0] = -1;
    test_sound_run_frames(0.8, remote_smg_fires);
    EXPECT_EQ(r->ammo, 0);
    test_sound_close_device();
    test_child_exit();
}

void child_TheLocalShotIsHeardOnBothSides(const std::string& dir) {
    weapon_sound_child(dir);
    local_player_id = 0;
    PlayerRecord* p = &player_table[0];
    p->connected = p->alive = 1;
    p->weapon = WEAPON_RIFLE;
    p->orientation[0] = 1;
    for (int i = 0; i < 3; i++)
        p->pos[i] = p->draw_pos[i] = camera_pos[i];
    weapon_fire();
    test_sound_run_frames(0.5);
    test_sound_close_device();
    test_child_exit();
}

struct WeaponSoundTest : ::testing::Test {
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WeaponSoundTest, ARemoteShotIsHeardFromWhereTheShooterStands) {
    SharedTempDir dir("MH_WEAPON_SOUND_DIR");
    EXPECT_EXIT(child_ARemoteShotIsHeardFromWhereTheShooterStands(dir.path), ::testing::ExitedWithCode(0), "");
    TestChannelRms rms = test_wav_rms(dir.path + "/out.wav");
    printf("left RMS %.6f, right RMS %.6f over %ld frames\n", rms.left, rms.right, rms.frames);
    ASSERT_GT(rms.frames, 44100 / 4);
    EXPECT_GT(rms.left, 0.01);
    EXPECT_LT(rms.right, rms.left / 4);
}

TEST_F(WeaponSoundTest, TheLocalShotIsHeardOnBothSides) {
    SharedTempDir dir("MH_WEAPON_SOUND_DIR");
    EXPECT_EXIT(child_TheLocalShotIsHeardOnBothSides(dir.path), ::testing::ExitedWithCode(0), "");
    TestChannelRms rms = test_wav_rms(dir.path + "/out.wav");
    printf("left RMS %.6f, right RMS %.6f over %ld frames\n", rms.left, rms.right, rms.frames);
    ASSERT_GT(rms.frames, 44100 / 5);
    EXPECT_GT(rms.left, 0.01);
    EXPECT_GT(rms.right, 0.01);
    EXPECT_NEAR(rms.left, rms.right, rms.left * 0.2);
}

// ---------------------------------------------------------------- the client and the server

// The client's fire gate against the server's rate check on one clock: a client firing each gun
// as fast as its gate lets it, at any frame rate and through its reloads, never has a hit
// refused.
struct WeaponAgainstTheServer : ServerCombat {
    void SetUp() override {
        ServerCombat::SetUp();
        window_clock = fake_clock;
        network_send_hook = capture_send;
        sent.clear();
        memset(hook_bits, 0, sizeof hook_bits);
        camera_player_hit_hook = test_player_hit;
        player_reset_all();
        local_player_id = static_cast<uint8_t>(shooter);
        camera_mode = CAMERA_FIRST_PERSON;
        hud_menu = MENU_NONE;
        camera_pitch = HALF_PI;
        camera_yaw = HALF_PI;
        // The client's view of the two, on the server's flat map: the victim straight ahead.
        PlayerRecord* me = &player_table[shooter];
        PlayerRecord* them = &player_table[victim];
        for (PlayerRecord* p : {me, them}) {
            p->connected = p->alive = 1;
            p->orientation[0] = 1.0f;
            p->pos[1] = p->draw_pos[1] = 40.4f;
            p->pos[2] = p->draw_pos[2] = 100.5f;
        }
        me->pos[0] = me->draw_pos[0] = 100.5f;
        them->pos[0] = them->draw_pos[0] = 120.5f;
        me->team = TEAM_1;
        them->team = TEAM_2;
        me->held_tool = TOOL_GUN;
        hook_bits[victim] = HIT_BIT_TORSO;
        ASSERT_EQ(tool(shooter, TOOL_GUN), 1);
        sound_enabled = 0;
    }
    void TearDown() override {
        sound_enabled = 1;
        window_clock = window_get_time;
        network_send_hook = nullptr;
        camera_player_hit_hook = nullptr;
        player_reset_all();
        tracer_init();
        particle_init();
    }
};

TEST_F(WeaponAgainstTheServer, EachGunFiringAsFastAsItsGateAllowsIsNeverRefused) {
    for (int w = 0; w < WEAPON_COUNT; w++)
        for (float fps : {30.0f, 60.0f, 144.0f, 400.0f}) {
            SCOPED_TRACE(testing::Message() << game_rules_guns[w].name << " at " << fps << " frames a second");
            game_players[shooter].weapon = static_cast<uint8_t>(w);
            combat_spawned(shooter, now);
            PlayerRecord* me = &player_table[shooter];
            me->weapon = static_cast<uint8_t>(w);
            weapon_reset();
            weapon_last_shot = 0.0f;
            me->lower_time = me->item_use_time = static_cast<float>(now - 10.0);
            me->input_buttons = BUTTON_PRIMARY;
            int hits = 0;
            for (double end = now + 6.0; now < end;) {
                now += 1.0 / fps;
                fake_now = now;
                sent.clear();
                weapon_update();
                if (local_ammo == 0)
                    weapon_reload();
                for (const Sent& s : sent) {
                    if (s.id != PACKET_HIT)
                        continue;
                    const char* why = "";
                    ASSERT_EQ(combat_check_hit(shooter, victim, PART_TORSO, now, &why), 1) << why << " after " << hits;
                    hits++;
                }
            }
            // The gun fired at its rate, apart from the time its reloads took.
            const GunRules& gun = game_rules_guns[w];
            EXPECT_GT(hits, gun.pellets * 2.0 / gun.delay) << hits;
        }
}

}  // namespace
