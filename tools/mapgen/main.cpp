// mapgen: writes a generated map as a VXL file, or decodes a VXL file and prints figures
// that identify the decoded store.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chunk_mesh.h"
#include "file.h"
#include "map.h"
#include "mapgen.h"

static const char MAPGEN_USAGE[] =
    "Usage: mapgen --seed N --out FILE   write the generated map of seed N (0..4294967295)\n"
    "       mapgen --info FILE           decode FILE and print its figures:\n"
    "                                    size, solid, store_fnv1a64,\n"
    "                                    naive_quads, greedy_quads\n"
    "       mapgen --help\n";

// Returns 1 so that a caller can print the error and pass on the failing exit status in one
// statement. A null detail also drops the colon.
static int mapgen_fail(const char* message, const char* detail) {
    fprintf(stderr, "mapgen: %s%s%s\n", message, detail ? ": " : "", detail ? detail : "");
    return 1;
}

// Returns 1 on success and 0 on refusal, when *seed keeps its old value.
static int mapgen_parse_seed(const char* text, uint32_t* seed) {
    // strtoull accepts a minus sign and negates in unsigned arithmetic: -18446744073709551615
    // would become 1 and pass the range check below.
    if (!text[0] || text[0] == '-')
        return 0;
    char* end;
    // strtoull sets errno on overflow but does not clear it on success, so a stale value would
    // refuse a good seed.
    errno = 0;
    unsigned long long value = strtoull(text, &end, 10);
    // end stops at the first unread character, so "12x" is refused; 4294967296 parses whole but is
    // one past the limit.
    if (errno || *end || value > 0xFFFFFFFFull)
        return 0;
    *seed = static_cast<uint32_t>(value);
    return 1;
}

static int mapgen_write(uint32_t seed, const char* path) {
    map_init();
    mapgen_generate(seed, nullptr);
    std::vector<uint8_t> data = map_vxl_encode();
    FILE* f = fopen(path, "wb");
    if (!f)
        return mapgen_fail("cannot create", path);
    // A short write is only noted here, so that the file is still closed before the failure is
    // reported.
    bool written = fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose flushes buffered bytes and can fail even when fwrite took them all. It stands first
    // so that || cannot skip it.
    if (fclose(f) != 0 || !written)
        return mapgen_fail("cannot write", path);
    return 0;
}

static int mapgen_info(const char* path) {
    if (!file_present(path) || file_directory_present(path))
        return mapgen_fail("no such file", path);
    size_t size = 0;
    unsigned char* data = file_load(path, &size);
    map_init();
    // This process has not drawn from the 15-bit generator yet: the decode's plain ground is
    // that of a fresh client.
    int whole = map_vxl_load(data, size);
    // Freed before the result is checked, so both outcomes release the buffer.
    free(data);
    if (!whole)
        return mapgen_fail("not a whole VXL map", path);
    // Casting the first factor makes the multiplication run in size_t from the start.
    size_t voxels = static_cast<size_t>(map_size_x) * map_size_y * map_size_z, solid = 0;
    for (size_t i = 0; i < voxels; i++)
        solid += map_colors[i] != MAP_AIR;
    printf("size %zu\n", size);
    printf("solid %zu\n", solid);
    printf("store_fnv1a64 %016" PRIx64 "\n", map_store_fnv1a64());
    chunk_worker* worker = chunk_worker_create();
    printf("naive_quads %ld\n", chunk_map_quads(worker, 0));
    printf("greedy_quads %ld\n", chunk_map_quads(worker, 1));
    chunk_worker_destroy(worker);
    return 0;
}

int main(int argc, char** argv) {
    const char* out = nullptr;
    const char* info = nullptr;
    uint32_t seed = 0;
    // Kept apart from the value because 0 is a valid seed.
    bool have_seed = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            fputs(MAPGEN_USAGE, stdout);
            return 0;
        }
        bool takes_value = strcmp(arg, "--seed") == 0 || strcmp(arg, "--out") == 0 || strcmp(arg, "--info") == 0;
        if (!takes_value) {
            fputs(MAPGEN_USAGE, stderr);
            return mapgen_fail("unknown argument", arg);
        }
        if (i + 1 >= argc)
            return mapgen_fail("missing value after", arg);
        // Takes the next argument whatever it looks like, so "--out --help" names a file "--help".
        // A repeated option keeps its last value.
        const char* value = argv[++i];
        if (strcmp(arg, "--seed") == 0) {
            if (!mapgen_parse_seed(value, &seed))
                return mapgen_fail("the seed must be a number from 0 to 4294967295, not", value);
            have_seed = true;
        } else if (strcmp(arg, "--out") == 0) {
            out = value;
        } else {
            info = value;
        }
    }
    // The two modes exclude each other: mixing --info with --seed or --out, or giving only half a
    // pair, falls through to the usage error.
    if (info && !out && !have_seed)
        return mapgen_info(info);
    if (out && have_seed && !info)
        return mapgen_write(seed, out);
    fputs(MAPGEN_USAGE, stderr);
    return mapgen_fail("give either --seed N --out FILE or --info FILE", nullptr);
}
