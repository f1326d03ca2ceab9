// Fuzzes a map download as the client takes it: the received bytes inflated within the cap of
// the largest map, and what comes out decoded into the store.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "log.h"
#include "map.h"
#include "network.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_set_silent(1);
    map_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t length = 0;
    int attempts = 0;
    uint8_t* map = network_inflate(data, size, &length, &attempts);
    // However the stream packs, it is inflated once and never beyond the cap.
    if (attempts != 1 || (map && length > NETWORK_MAP_MAX_BYTES))
        abort();
    if (map)
        map_vxl_load(map, length);
    network_inflate_free(map, length);
    return 0;
}
