// What the chunk tests, the mesher tests and the tool tests that load maps share: the map the
// world tests last meshed, the quads a worker emitted, the store filled by hand and the mesher
// fixture with its one worker record.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chunk_mesh.h"
#include "map.h"

namespace chunk_test {

// The map the world tests last meshed; tests that change the store clear it.
inline std::string world_loaded;

struct Quad {
    std::array<int, 12> v;  // four corners x, y, z
    std::array<int, 3> rgb;
    bool operator==(const Quad& o) const { return v == o.v && rgb == o.rgb; }
};

struct Mesh {
    std::vector<Quad> quads;
    int max_height = 0;
};

inline Mesh mesh_of(const chunk_worker* w) {
    Mesh m;
    m.max_height = w->max_height;
    for (int q = 0; q < w->vertex_count / 4; q++) {
        Quad quad;
        for (int i = 0; i < 12; i++)
            quad.v[i] = w->vertices[12 * q + i];
        for (int i = 0; i < 3; i++)
            quad.rgb[i] = w->colors[12 * q + i];
        // Every corner of a quad carries the same colour.
        for (int corner = 1; corner < 4; corner++)
            for (int i = 0; i < 3; i++)
                EXPECT_EQ(w->colors[12 * q + 3 * corner + i], quad.rgb[i]) << "quad " << q;
        m.quads.push_back(quad);
    }
    return m;
}

inline uint32_t rgb(int r, int g, int b) {
    return static_cast<uint32_t>(r | (g << 8) | (b << 16));
}

inline void put(int x, int y, int z, uint32_t color) {
    map_colors[map_index(x, y, z)] = color;
}

inline void clear_map() {
    memset(map_colors, 0xFF, sizeof(uint32_t) * map_size_x * map_size_y * map_size_z);
}

// The meshers on the store around one chunk, with one worker record for the whole suite.
struct ChunkMesher : ::testing::Test {
    static inline chunk_worker* worker = nullptr;
    static void SetUpTestSuite() {
        map_init();
        if (!worker)
            worker = chunk_worker_create();
    }
    void SetUp() override {
        clear_map();
        world_loaded.clear();
    }

    Mesh mesh(int cx, int cz, bool greedy) {
        worker->x0 = 16 * cx;
        worker->z0 = 16 * cz;
        int height = greedy ? chunk_generate_greedy(worker) : chunk_generate_naive(worker);
        EXPECT_EQ(height, worker->max_height);
        EXPECT_LE(worker->vertex_count, 4 * worker->capacity);
        return mesh_of(worker);
    }
};

}  // namespace chunk_test
