#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry.h"
#include "serverlist.h"

namespace {

TEST(MasterHeartbeat, FieldsAreReadCutAndClampedAndBadHeartbeatsRefused) {
    MasterServer s;
    std::string error;
    ASSERT_EQ(master_parse_heartbeat(
                  "127.0.0.1",
                  R"({"port":32887,"name":"A very long server name beyond thirty-one","map":"island",
                                         "game_mode":"ctf","players_current":3,"players_max":5000})",
                  &s, &error),
              1)
        << error;
    EXPECT_EQ(s.identifier, "tbk://127.0.0.1:32887");
    EXPECT_EQ(s.name, "A very long server name beyond ");
    EXPECT_EQ(s.players_current, 3);
    EXPECT_EQ(s.players_max, 1024);
    for (const char* bad :
         {"", "[]", "{}", R"({"port":0})", R"({"port":65536})", R"({"port":"80"})", "{\"port\":"})
        EXPECT_EQ(master_parse_heartbeat("127.0.0.1", bad, &s, &error), 0) << bad;
    EXPECT_EQ(master_parse_heartbeat("127.0.0.1", std::string(MASTER_BODY_MAX + 1, ' '), &s, &error), 0);
}

TEST(MasterRegistry, HeartbeatsRefreshAndEntriesExpireAfter45Seconds) {
    MasterRegistry registry;
    MasterServer a, b;
    std::string error;
    ASSERT_EQ(master_parse_heartbeat(
                  "127.0.0.1", R"({"port":1000,"name":"a","players_current":2,"players_max":8})", &a, &error),
              1);
    ASSERT_EQ(master_parse_heartbeat("127.0.0.1", R"({"port":1001,"name":"b"})", &b, &error), 1);
    master_register(&registry, a, 100.0);
    master_register(&registry, b, 100.0);
    master_register(&registry, a, 130.0);  // a's next heartbeat
    master_expire(&registry, 144.9);
    EXPECT_EQ(registry.servers.size(), 2u);
    master_expire(&registry, 145.0);
    ASSERT_EQ(registry.servers.size(), 1u);
    EXPECT_EQ(registry.servers.begin()->second.name, "a");

    // The browser reads the master's list as it is.
    std::string text = master_list_json(registry);
    std::vector<serverlist_entry> entries;
    ASSERT_EQ(serverlist_parse(text.data(), text.size(), &entries), 1) << text;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0].identifier, "tbk://127.0.0.1:1000");
    EXPECT_STREQ(entries[0].name, "a");
    EXPECT_EQ(entries[0].current, 2);
    EXPECT_EQ(entries[0].max, 8);
    master_expire(&registry, 175.0);
    EXPECT_EQ(master_list_json(registry), "[]");
}

TEST(MasterRegistry, AFullListTakesNoNewServersButRefreshesKnownOnes) {
    MasterRegistry registry;
    MasterServer s;
    std::string error;
    for (size_t i = 0; i < MASTER_MAX_SERVERS; i++) {
        master_parse_heartbeat("10.0.0.1", "{\"port\":" + std::to_string(1 + i) + "}", &s, &error);
        ASSERT_EQ(master_register(&registry, s, 1.0), 1);
    }
    master_parse_heartbeat("10.0.0.1", R"({"port":60000})", &s, &error);
    EXPECT_EQ(master_register(&registry, s, 2.0), 0);
    master_parse_heartbeat("10.0.0.1", R"({"port":1})", &s, &error);
    EXPECT_EQ(master_register(&registry, s, 2.0), 1);
}

}  // namespace
