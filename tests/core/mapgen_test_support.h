// What the generator's tests and the mapgen tool's tests share: the fixture on the shared map
// store, with no re-mesh hook while a test runs.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "map.h"

namespace mapgen_test {

const size_t STORE_WORDS = static_cast<size_t>(map_size_x) * map_size_y * map_size_z;

class MapgenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { map_init(); }
    void SetUp() override {
        previous_hook = map_remesh_hook;
        map_remesh_hook = nullptr;
    }
    void TearDown() override { map_remesh_hook = previous_hook; }
    void (*previous_hook)(int, int, int) = nullptr;
};

}  // namespace mapgen_test
