// The mapgen tool run as a program: the map it writes, the figures --info prints (the quads of
// both meshers among them) and its errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chunk_mesh.h"
#include "client/world/chunk_test_support.h"
#include "core/mapgen_test_support.h"
#include "map.h"
#include "mapgen.h"
#include "rand15.h"
#include "test_support.h"

namespace {

using namespace mapgen_test;
using chunk_test::world_loaded;

// Runs a command line; returns its exit status and what it printed on standard output.
int run(const std::string& command, std::string* out) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t got;
    out->clear();
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out->append(buffer, got);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(MapgenTest, ToolWritesTheGeneratedMapAndDescribesFiles) {
    TempDir dir;
    const std::string tool = std::string(MH_BINARY_DIR) + "/tools/mapgen/mapgen";
    std::string out;
    ASSERT_EQ(run(tool + " --seed 5 --out " + dir.file("five.vxl"), &out), 0);
    std::string file = test_read_file(dir.file("five.vxl"));
    mapgen_generate(5, nullptr);
    std::vector<uint8_t> encoded = map_vxl_encode();
    ASSERT_EQ(file.size(), encoded.size());
    EXPECT_EQ(memcmp(file.data(), encoded.data(), file.size()), 0);

    ASSERT_EQ(run(tool + " --info " + dir.file("five.vxl"), &out), 0);
    rand15_reset();
    ASSERT_EQ(map_vxl_load(reinterpret_cast<const uint8_t*>(file.data()), file.size()), 1);
    size_t solid = 0;
    for (size_t i = 0; i < STORE_WORDS; i++)
        solid += map_colors[i] != MAP_AIR;
    char hash[17];
    snprintf(hash, sizeof hash, "%016" PRIx64, map_store_fnv1a64());
    std::string expected = "size " + std::to_string(file.size()) + "\nsolid " + std::to_string(solid) +
                           "\nstore_fnv1a64 " + hash + "\n";
    EXPECT_EQ(out.substr(0, expected.size()), expected);

    // Errors go to standard error with a failing status.
    test_write_file(dir.file("short.vxl"), file.substr(0, 1000));
    const std::string failing[] = {
        " --info " + dir.file("missing.vxl"),
        " --info " + dir.file("short.vxl"),
        " --seed x --out " + dir.file("x.vxl"),
        " --seed 99999999999 --out " + dir.file("x.vxl"),
        " --seed 1",
        " --out " + dir.file("x.vxl"),
        " --seed 1 --out " + dir.path + "/no/such/dir/x.vxl",
        " --bogus",
        "",
    };
    for (const std::string& args : failing) {
        SCOPED_TRACE(args);
        EXPECT_NE(run(tool + args + " 2>" + dir.file("err.txt"), &out), 0);
        EXPECT_EQ(out, "");
        EXPECT_NE(test_read_file(dir.file("err.txt")).find("mapgen: "), std::string::npos);
    }
    ASSERT_EQ(run(tool + " --help", &out), 0);
    EXPECT_NE(out.find("--seed N --out FILE"), std::string::npos);
    EXPECT_NE(out.find("--info FILE"), std::string::npos);
}

// mapgen --info ends with the quads both meshers make of the whole decoded map.
TEST(ChunkMapgenTool, InfoPrintsTheQuadsOfBothMeshers) {
    map_init();
    TempDir dir;
    const std::string tool = std::string(MH_BINARY_DIR) + "/tools/mapgen/mapgen";
    std::string path = dir.file("three.vxl");
    ASSERT_EQ(system((tool + " --seed 3 --out " + path).c_str()), 0);
    std::string out;
    FILE* pipe = popen((tool + " --info " + path).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    ASSERT_EQ(pclose(pipe), 0);

    // The same decode in this process: the tool's plain ground comes from a fresh generator.
    std::string file = test_read_file(path);
    rand15_reset();
    ASSERT_EQ(map_vxl_load(reinterpret_cast<const uint8_t*>(file.data()), file.size()), 1);
    chunk_worker* worker = chunk_worker_create();
    long naive = chunk_map_quads(worker, 0), greedy = chunk_map_quads(worker, 1);
    chunk_worker_destroy(worker);
    EXPECT_GT(naive, greedy);
    EXPECT_GT(greedy, 10000);
    std::string tail = "\nnaive_quads " + std::to_string(naive) + "\ngreedy_quads " + std::to_string(greedy) + "\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    world_loaded.clear();
}

}  // namespace
