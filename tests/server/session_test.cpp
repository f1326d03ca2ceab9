// The transport's logic without sockets: the download pacing and the UDP query answers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "game.h"
#include "server_support.h"
#include "session.h"
#include "test_support.h"
#include "world.h"

namespace {

TEST(ServerSession, ChunkBudgetKeepsThePeersQueueShort) {
    struct {
        size_t queued, left;
        int budget;
    } cases[] = {{0, 100, 8}, {0, 2, 2}, {0, 0, 0}, {50, 100, 2}, {57, 100, 1}, {63, 100, 1}, {64, 100, 0},
                 {500, 100, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(session_chunk_budget(c.queued, c.left), c.budget) << c.queued << " " << c.left;
}

TEST(ServerSession, QueryAnswersHelloAndHellolanOnly) {
    // A map name that is not UTF-8 must not break the answer.
    Bytes vxl = test_flat_vxl(63);
    ASSERT_EQ(world_load_data(vxl.data(), vxl.size(), "bad\xff name"), 1);
    EXPECT_STREQ(world_map_name(), "bad\xff name");
    game_init(PROTOCOL_GAMEMODE_TC, 20, 1);
    game_player_add(3);

    std::string answer;
    ASSERT_EQ(session_query_answer(reinterpret_cast<const uint8_t*>("HELLO"), 5, &answer), 1);
    EXPECT_EQ(answer, "HI");
    ASSERT_EQ(session_query_answer(reinterpret_cast<const uint8_t*>("HELLOLAN"), 8, &answer), 1);
    nlohmann::json j = nlohmann::json::parse(answer);
    EXPECT_EQ(j["game_mode"], "tc");
    EXPECT_EQ(j["players_current"], 1);
    EXPECT_EQ(j["players_max"], 20);
    EXPECT_TRUE(j["name"].is_string());
    EXPECT_EQ(j["map"].get<std::string>().substr(0, 3), "bad");
    for (const char* other : {"HELLOX", "HELL", "HI", "HELLOLANX", ""})
        EXPECT_EQ(session_query_answer(reinterpret_cast<const uint8_t*>(other), strlen(other), &answer), 0) << other;

    // The loaded map is served: its CRC and compressed form.
    std::shared_ptr<const WorldMapBlob> blob = world_map_blob();
    EXPECT_EQ(blob->raw_size, vxl.size());
    EXPECT_EQ(world_map_blob(), blob);  // made once per version
    EXPECT_EQ(world_load_data(vxl.data(), vxl.size() - 3, "short"), 0);
}

}  // namespace
