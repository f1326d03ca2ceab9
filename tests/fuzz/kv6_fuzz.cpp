// Fuzzes the KV6 loader with whatever bytes: it must stay inside the data, keep only voxels
// inside the model's box, and give geometry that fits the arrays sized for it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kv6.h"
#include "log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        log_set_silent(1);
        return true;
    }();
    (void)ready;
    // libFuzzer hands over an exact-size heap copy: any read past its end is reported.
    kv6_model model = {};
    model.scale = 0.1f;
    const int whole = kv6_load(&model, data, size);
    if (model.voxel_count < 0 || static_cast<size_t>(model.voxel_count) > size / 8)
        abort();
    if (whole && size < 32)
        abort();
    for (int i = 0; i < model.voxel_count; i++) {
        const kv6_voxel& v = model.voxels[i];
        if (v.x >= model.xsiz || v.y >= model.ysiz || v.z >= model.zsiz)
            abort();
    }
    for (int points = 0; points < 2; points++) {
        // Exact-size arrays: writing one vertex too many is reported.
        const size_t n = static_cast<size_t>(kv6_vertex_count(&model, points));
        std::vector<float> positions(3 * n);
        std::vector<uint8_t> colors(4 * n);
        std::vector<int8_t> normals(3 * n);
        for (int variant = 0; variant < KV6_VARIANTS; variant++)
            if (static_cast<size_t>(kv6_build_vertices(&model, variant, points, positions.data(), colors.data(),
                                                       normals.data())) != n)
                abort();
    }
    // The merged geometry stays inside the arrays sized for one quad per face, with planes in
    // vertex order.
    const size_t n = static_cast<size_t>(kv6_vertex_count(&model, 0));
    std::vector<float> positions(3 * n);
    std::vector<uint8_t> colors(4 * n);
    std::vector<int8_t> normals(3 * n);
    std::vector<kv6_plane> planes(n / 4 + 1);
    for (int variant = 0; variant < KV6_VARIANTS; variant++) {
        int count = 0;
        const int vertices = kv6_build_merged(&model, variant, positions.data(), colors.data(), normals.data(),
                                              planes.data(), &count);
        if (vertices < 0 || static_cast<size_t>(vertices) > n || planes[count].first != vertices)
            abort();
        for (int i = 0; i < count; i++)
            if (planes[i].first > planes[i + 1].first || planes[i].direction >= KV6_DIRECTIONS)
                abort();
    }
    free(model.voxels);
    return 0;
}
