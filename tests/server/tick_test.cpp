// The game's tick as the loop and the transport drive it: the bots and the rules on one clock,
// and a person's connection taking a slot on a server the bots have filled.
#include <gtest/gtest.h>

#include <vector>

#include "bot.h"
#include "game.h"
#include "server_support.h"
#include "tick.h"

namespace {

TEST(ServerTick, APersonTakesTheSlotOfABotOnAFullServerAndNoneOnAFullOneOfPeople) {
    bots_game(4, 4);
    GameOutbox out;
    double now = 10.0;
    for (double end = now + 1.0; now < end; now += BOT_TICK)
        tick_update(now, &out);
    ASSERT_EQ(bot_count(), 4);
    ASSERT_EQ(game_players_current(), 4);
    for (int id = 0; id < 4; id++)
        EXPECT_TRUE(game_players[id].alive) << id;  // the rules spawned what the bots joined

    out.messages.clear();
    int person = tick_person_add(3, &out);
    ASSERT_GE(person, 0);
    EXPECT_FALSE(bot_is_bot(person));
    EXPECT_EQ(bot_count(), 3);
    EXPECT_EQ(game_players[person].version, 3);
    // The bot that left is announced; the person has its slot.
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].bytes, (Bytes{PACKET_PLAYER_LEFT, uint8_t(person)}));

    // People only: a full server has no slot, and nobody leaves.
    bot_settings.count = 0;
    game_init(PROTOCOL_GAMEMODE_CTF, 1, 1);
    bot_reset();
    ASSERT_EQ(tick_person_add(3, &out), 0);
    out.messages.clear();
    EXPECT_EQ(tick_person_add(4, &out), -1);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(game_players_current(), 1);
}

}  // namespace
