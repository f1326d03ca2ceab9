// The players' table and the game state: slots, names, and where a round's objectives lie.
#include <gtest/gtest.h>

#include <vector>

#include "game.h"
#include "game_players.h"
#include "server_support.h"

namespace {

TEST_F(ServerGame, ObjectivesLieOnEachTeamsSide) {
    const PacketStateCTF& c = game_state.ctf;
    EXPECT_LT(c.team_1_base[0], 256.0f);
    EXPECT_LT(c.team_1_intel.position[0], 256.0f);
    EXPECT_GE(c.team_2_base[0], 256.0f);
    EXPECT_GE(c.team_2_intel.position[0], 256.0f);
    EXPECT_EQ(c.team_1_base[2], 40.0f);  // on the ground
    game_init(PROTOCOL_GAMEMODE_TC, 32, 1);
    EXPECT_EQ(game_state.gamemode, PROTOCOL_GAMEMODE_TC);
    ASSERT_EQ(game_state.tc.territory_count, 5);
    EXPECT_LT(game_state.tc.territory[0].x, 256.0f);
    EXPECT_EQ(game_state.tc.territory[0].team, 0);
    EXPECT_EQ(game_state.tc.territory[2].team, 2);
    EXPECT_GE(game_state.tc.territory[4].x, 256.0f);
    EXPECT_EQ(game_state.tc.territory[4].team, 1);
}

TEST_F(ServerGame, SlotsFillUpAndOnlyJoinedPlayersAreAnnouncedLeaving) {
    game_init(PROTOCOL_GAMEMODE_CTF, 2, 1);
    EXPECT_EQ(game_player_add(3), 0);
    EXPECT_EQ(game_player_add(4), 1);
    EXPECT_EQ(game_player_add(3), -1);
    EXPECT_EQ(game_players_current(), 2);
    game_player_remove(0, &out);
    EXPECT_TRUE(out.messages.empty());  // never joined: nobody knew of it
    EXPECT_EQ(game_player_add(3), 0);

    game_player_remove(1, &out);
    int id = joined(1);
    game_player_remove(id, &out);
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].bytes, (Bytes{PACKET_PLAYER_LEFT, uint8_t(id)}));
    EXPECT_EQ(out.messages[0].target, GAME_TO_ALL);
}

TEST_F(ServerGame, NamesAreCleanedCutAndMadeUnique) {
    int first = joined(0, "Ann");
    (void)first;
    joined(0, "ABCDEFGHIJKLMNO");
    struct {
        const char* wanted;
        const char* got;
    } cases[] = {
        {"Bob", "Bob"},
        {"", "Player"},
        {"\x01\x02", "Player"},
        {"A\tB\x7F" "C", "ABC"},
        {"Ann", "Ann2"},
        {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMN2"},
        {"abcdefghijklmnopqrs", "abcdefghijklmno"},
    };
    for (const auto& c : cases) {
        char out_name[GAME_NAME_SIZE];
        game_unique_name(c.wanted, 200, out_name);
        EXPECT_STREQ(out_name, c.got) << c.wanted;
    }
}

}  // namespace
