// The server's command line: the defaults, every option, and the command lines it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

int parse(std::vector<const char*> args, ServerOptions* o, std::string* error) {
    args.insert(args.begin(), "mortarhold-server");
    return options_parse(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(ServerOptions, DefaultsAndEveryOption) {
    ServerOptions o;
    std::string error;
    ASSERT_EQ(parse({}, &o, &error), OPTIONS_OK);
    EXPECT_EQ(o.address, "127.0.0.1");
    EXPECT_EQ(o.port, 32887);
    EXPECT_TRUE(o.map_file.empty());
    EXPECT_EQ(o.mode, OPTIONS_MODE_CTF);
    EXPECT_EQ(o.max_players, 32);
    EXPECT_EQ(o.versions, (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(o.respawn_seconds, 5);
    EXPECT_EQ(o.capture_limit, 10);

    ServerOptions all;
    ASSERT_EQ(parse({"--address", "0.0.0.0", "--port", "0", "--seed", "77", "--mode", "tc", "--name", "Hall",
                     "--max-players", "256", "--versions", "4", "--respawn", "0", "--caps", "255"},
                    &all, &error),
              OPTIONS_OK)
        << error;
    EXPECT_EQ(all.address, "0.0.0.0");
    EXPECT_EQ(all.port, 0);
    EXPECT_EQ(all.seed, 77u);
    EXPECT_EQ(all.seed_given, 1);
    EXPECT_EQ(all.mode, OPTIONS_MODE_TC);
    EXPECT_EQ(all.name, "Hall");
    EXPECT_EQ(all.max_players, 256);
    EXPECT_EQ(all.versions, std::vector<uint32_t>{4});
    EXPECT_EQ(all.respawn_seconds, 0);
    EXPECT_EQ(all.capture_limit, 255);
    EXPECT_EQ(parse({"--map", "x.vxl", "--help"}, &all, &error), OPTIONS_HELP);
}

TEST(ServerOptions, BadCommandLinesAreErrors) {
    std::vector<std::vector<const char*>> bad = {
        {"--port", "65536"},       {"--port", "12x"},         {"--port"},
        {"--mode", "dm"},          {"--max-players", "0"},    {"--max-players", "257"},
        {"--versions", "3,x"},     {"--versions", ""},        {"--versions", "3,"},
        {"--seed", "-1"},          {"--map", "a.vxl", "--seed", "1"},
        {"--respawn", "256"},      {"--respawn", "-1"},       {"--caps", "0"},
        {"--caps", "256"},         {"--frobnicate"},
    };
    for (const auto& args : bad) {
        ServerOptions o;
        std::string error;
        EXPECT_EQ(parse(args, &o, &error), OPTIONS_ERROR) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

}  // namespace
