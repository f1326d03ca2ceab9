// Fuzzes the VXL decoder with whatever bytes, and the encoder with every store a whole map
// decodes to: encoding that store and decoding the result must give it back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log.h"
#include "map.h"
#include "rand15.h"

static const size_t FUZZ_STORE_WORDS = static_cast<size_t>(map_size_x) * map_size_y * map_size_z;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        map_init();
        log_set_silent(1);
        return true;
    }();
    (void)ready;
    // libFuzzer hands over an exact-size heap copy: any read past its end is reported.
    rand15_reset();
    if (!map_vxl_load(data, size))
        return 0;
    std::vector<uint32_t> decoded(map_colors, map_colors + FUZZ_STORE_WORDS);
    // The format cannot leave the bottom voxel of a column as air: it comes back as ground.
    for (int z = 0; z < map_size_z; z++)
        for (int x = 0; x < map_size_x; x++)
            if (decoded[map_index(x, 0, z)] == MAP_AIR)
                decoded[map_index(x, 0, z)] = map_dirt_color(x, 0, z);
    std::vector<uint8_t> encoded = map_vxl_encode();
    rand15_reset();
    if (!map_vxl_load(encoded.data(), encoded.size()))
        abort();
    if (memcmp(decoded.data(), map_colors, FUZZ_STORE_WORDS * sizeof(uint32_t)) != 0)
        abort();
    return 0;
}
