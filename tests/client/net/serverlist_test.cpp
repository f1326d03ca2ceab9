#include "serverlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::vector<serverlist_entry> parse_ok(const std::string& text) {
    std::vector<serverlist_entry> out;
    EXPECT_EQ(serverlist_parse(text.data(), text.size(), &out), 1) << text;
    return out;
}

int parse_result(const std::string& text) {
    std::vector<serverlist_entry> out;
    return serverlist_parse(text.data(), text.size(), &out);
}

serverlist_entry entry(const char* name, int current, int ping, const char* country = "DE") {
    serverlist_entry e{};
    snprintf(e.name, sizeof e.name, "%s", name);
    snprintf(e.country, sizeof e.country, "%s", country);
    e.current = current;
    e.max = 32;
    e.ping = ping;
    return e;
}

TEST(ServerlistParse, FieldsAreCutToTheirSizesAndMissingKeysLeaveThemEmpty) {
    auto list = parse_ok(
        R"([{"name":"A server name that is much longer than thirty-one","map":"a map name over twenty chars",
        "game_mode":"territorial","identifier":"tbk://127.0.0.1:32887","country":"DEU",
        "players_current":5,"players_max":32},{}])");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].name, "A server name that is much long");
    EXPECT_STREQ(list[0].map, "a map name over twen");
    EXPECT_STREQ(list[0].gamemode, "territo");
    EXPECT_STREQ(list[0].identifier, "tbk://127.0.0.1:32887");
    EXPECT_STREQ(list[0].country, "DEU");
    EXPECT_EQ(list[0].current, 5);
    EXPECT_EQ(list[0].max, 32);
    EXPECT_EQ(list[0].ping, -1);
    EXPECT_STREQ(list[1].name, "");
    EXPECT_STREQ(list[1].identifier, "");
    EXPECT_EQ(list[1].current, 0);
    EXPECT_EQ(list[1].max, 0);
    EXPECT_EQ(list[1].ping, -1);
}

TEST(ServerlistParse, WrongTypesAreSkippedAndNumbersClamped) {
    struct Case {
        const char* element;
        int current, max;
        const char* name;
    };
    const Case cases[] = {
        {R"({"name":5,"players_current":"7","players_max":[1]})", 0, 0, ""},
        {R"({"name":{"x":1},"players_current":true,"players_max":null})", 0, 0, ""},
        {R"({"name":"ok","players_current":-50,"players_max":-3})", -1, 0, "ok"},
        {R"({"name":"big","players_current":1e300,"players_max":99999999999})", SERVERLIST_MAX_PLAYERS,
         SERVERLIST_MAX_PLAYERS, "big"},
        {R"({"name":"frac","players_current":3.9,"players_max":12.2})", 3, 12, "frac"},
    };
    for (const Case& c : cases) {
        auto list = parse_ok(std::string("[") + c.element + "]");
        ASSERT_EQ(list.size(), 1u) << c.element;
        EXPECT_EQ(list[0].current, c.current) << c.element;
        EXPECT_EQ(list[0].max, c.max) << c.element;
        EXPECT_STREQ(list[0].name, c.name) << c.element;
    }
    // Elements that are no objects are skipped.
    EXPECT_EQ(parse_ok(R"([1,"x",null,[],{"name":"kept"}])").size(), 1u);
}

TEST(ServerlistParse, NonFiniteNumbersBecomeZeroAndOverflowingTextFails) {
    EXPECT_EQ(serverlist_clamp(std::nan(""), -1, 10), 0);
    EXPECT_EQ(serverlist_clamp(INFINITY, -1, 10), 0);
    EXPECT_EQ(serverlist_clamp(-INFINITY, -1, 10), 0);
    EXPECT_EQ(serverlist_clamp(1e300, -1, 10), 10);
    EXPECT_EQ(serverlist_clamp(-1e300, -1, 10), -1);
    // JSON has no NaN, and a number beyond a double's range is a broken answer.
    EXPECT_EQ(parse_result(R"([{"players_current":NaN}])"), 0);
    EXPECT_EQ(parse_result(R"([{"players_current":1e999}])"), 0);
}

TEST(ServerlistParse, BrokenOrForeignTopLevelsFail) {
    for (const char* text :
         {"", "[", "{\"name\":\"x\"}", "\"text\"", "42", "null", "[{]", "[1,]", "\xff\xfe"})
        EXPECT_EQ(parse_result(text), 0) << text;
    EXPECT_EQ(parse_result("[]"), 1);
}

TEST(ServerlistParse, NestingIsBounded) {
    std::string shallow = "[{\"name\":\"a\",\"extra\":[[[1]]]}]";
    EXPECT_EQ(parse_ok(shallow).size(), 1u);
    const std::string strings = R"([{"name":"[[[[[[[[[[[[[[[[[[[[\"{{{{{{{{{{{{{{{{{{{{{{"}])";
    EXPECT_EQ(parse_ok(strings).size(), 1u) << "brackets inside strings are text";
    for (int depth : {SERVERLIST_MAX_DEPTH + 1, 10000, 1000000}) {
        std::string deep(depth, '[');
        deep += std::string(depth, ']');
        EXPECT_EQ(parse_result(deep), 0) << depth;
    }
}

TEST(ServerlistParse, AtMostTheEntryLimitIsTakenFromAHugeList) {
    std::string text = "[";
    for (int i = 0; i < 100000; i++)
        text += std::string(i ? "," : "") + "{\"name\":\"s" + std::to_string(i) + "\",\"players_current\":1}";
    text += "]";
    auto list = parse_ok(text);
    ASSERT_EQ(list.size(), static_cast<size_t>(SERVERLIST_MAX_ENTRIES));
    EXPECT_STREQ(list.back().name, ("s" + std::to_string(SERVERLIST_MAX_ENTRIES - 1)).c_str());
}

TEST(ServerlistParse, LanAnswerBecomesALanEntry) {
    const std::string answer =
        R"({"name":"Cellar","game_mode":"territory","map":"burbs","players_current":3,"players_max":16})";
    serverlist_entry e;
    ASSERT_EQ(serverlist_parse_lan(answer.data(), answer.size(), "tbk://16777343:32887", 4, &e), 1);
    EXPECT_STREQ(e.name, "Cellar");
    EXPECT_STREQ(e.gamemode, "territory");
    EXPECT_STREQ(e.map, "burbs");
    EXPECT_STREQ(e.country, "LAN");
    EXPECT_STREQ(e.identifier, "tbk://16777343:32887");
    EXPECT_EQ(e.ping, 4);
    EXPECT_EQ(e.current, 3);
    for (const char* bad : {"[]", "x", "{\"name\":", ""})
        EXPECT_EQ(serverlist_parse_lan(bad, strlen(bad), "tbk://1:1", 1, &e), 0) << bad;
}

TEST(ServerlistSort, LanFirstThenPlayersPingAndName) {
    std::vector<serverlist_entry> list = {
        entry("b", 3, 50),
        entry("a", 3, 50),
        entry("full", 32, 80),
        entry("lan-empty", 0, 5, "LAN"),
        entry("unmeasured", 3, -1),
        entry("fast", 3, 10),
        entry("lan-busy", 9, 2, "LAN"),
        entry("empty", 0, 1),
    };
    std::sort(list.begin(), list.end(), [](const serverlist_entry& a, const serverlist_entry& b) {
        return serverlist_compare(&a, &b) < 0;
    });
    std::vector<std::string> names;
    for (auto& e : list) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"lan-busy", "lan-empty", "full", "unmeasured", "fast", "a",
                                               "b", "empty"}));
}

TEST(ServerlistSort, CompareIsAStrictWeakOrdering) {
    std::mt19937 random(7);
    std::vector<serverlist_entry> pool;
    const char* countries[] = {"LAN", "DE", ""};
    for (int i = 0; i < 60; i++) {
        char name[8];
        snprintf(name, sizeof name, "n%d", static_cast<int>(random() % 4));
        pool.push_back(entry(name, static_cast<int>(random() % 3) - 1, static_cast<int>(random() % 3) - 1,
                             countries[random() % 3]));
    }
    for (auto& a : pool) {
        EXPECT_EQ(serverlist_compare(&a, &a), 0);
        for (auto& b : pool) {
            EXPECT_EQ(serverlist_compare(&a, &b), -serverlist_compare(&b, &a));
            for (auto& c : pool) {
                if (serverlist_compare(&a, &b) < 0 && serverlist_compare(&b, &c) < 0) {
                    ASSERT_LT(serverlist_compare(&a, &c), 0);
                }
            }
        }
    }
}

TEST(ServerlistSort, FillKeepsLanEntriesAndPingResultsResort) {
    serverlist_reset();
    serverlist_entry lan = entry("lan", 0, 3, "LAN");
    serverlist_on_result(&lan, 0.003f, nullptr);
    std::vector<serverlist_entry> fresh = {entry("slow", 2, -1), entry("quick", 2, -1)};
    snprintf(fresh[0].identifier, sizeof fresh[0].identifier, "tbk://127.0.0.1:1");
    snprintf(fresh[1].identifier, sizeof fresh[1].identifier, "tbk://127.0.0.1:2");
    serverlist_fill(fresh);
    EXPECT_EQ(serverlist_count, 3);
    EXPECT_EQ(serverlist_players, 4);
    serverlist_on_result(nullptr, 0.0401f, "tbk://127.0.0.1:2");
    serverlist_on_result(nullptr, 0.2f, "tbk://127.0.0.1:1");
    serverlist_on_result(nullptr, 0.1f, "tbk://127.0.0.1:99");
    ASSERT_EQ(serverlist_count, 3);
    EXPECT_STREQ(serverlist[0].name, "lan");
    EXPECT_STREQ(serverlist[1].name, "quick");
    EXPECT_EQ(serverlist[1].ping, 41);
    EXPECT_STREQ(serverlist[2].name, "slow");
    EXPECT_EQ(serverlist[2].ping, 200);
    serverlist_fill({});
    EXPECT_EQ(serverlist_count, 1);
    serverlist_reset();
    EXPECT_EQ(serverlist_count, 0);
}

}  // namespace
