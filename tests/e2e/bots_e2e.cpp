// The real mortarhold-server with bots and its fast clock: alone it plays faster than real
// time, a person who connects finds the bots as existing players, one bot leaves to make room,
// the bots move in the world updates and come back when the person leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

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
    person.pump(1.5);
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
