// The block store, its re-mesh rules, the VXL decoder and encoder, sun shadow and block lines.
#include "map.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "file.h"
#include "rand15.h"

namespace {

const size_t STORE_WORDS = static_cast<size_t>(map_size_x) * map_size_y * map_size_z;
const int COLUMNS = map_size_x * map_size_z;

// Data in a heap block of exactly its size, so that a read past the end is a heap overflow
// the address sanitizer (or valgrind) reports.
struct ExactBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
    explicit ExactBuffer(const std::vector<uint8_t>& data, size_t length)
        : bytes(new uint8_t[std::max<size_t>(length, 1)]), size(length) {
        memcpy(bytes.get(), data.data(), length);
    }
};

// Decodes as a freshly started client would (the 15-bit generator at its initial state).
int decode_fresh(const uint8_t* data, size_t length) {
    rand15_reset();
    return map_vxl_load(data, length);
}

std::vector<uint32_t> store_copy() {
    return std::vector<uint32_t>(map_colors, map_colors + STORE_WORDS);
}

void clear_store() {
    memset(map_colors, 0xFF, STORE_WORDS * sizeof(uint32_t));
}

std::vector<uint8_t> read_real_map(const char* name) {
    size_t size = 0;
    unsigned char* data = file_load((std::string(MH_MAPS_DIR) + "/" + name).c_str(), &size);
    std::vector<uint8_t> bytes(data, data + size);
    free(data);
    return bytes;
}

// The colour word of the file colour bytes blue, green, red.
uint32_t word(uint8_t red, uint8_t green, uint8_t blue) {
    return red | (green << 8) | (blue << 16);
}

void put_color(std::vector<uint8_t>& out, uint32_t c) {
    out.insert(out.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0x7F});
}

void put_header(std::vector<uint8_t>& out, int n, int s, int e, int a) {
    out.insert(out.end(), {uint8_t(n), uint8_t(s), uint8_t(e), uint8_t(a)});
}

// A well-formed column: air down to one coloured voxel at depth 60 + index % 4, ground below.
int simple_depth(int column) {
    return 60 + column % 4;
}
uint32_t simple_color(int column) {
    return word(column & 0xFF, (column >> 8) & 0xFF, 200);
}
void put_simple_column(std::vector<uint8_t>& out, int column) {
    put_header(out, 0, simple_depth(column), simple_depth(column), 0);
    put_color(out, simple_color(column));
}

// The dirt colour of the decoder's formula, worked out here from the generator's definition.
uint32_t expected_dirt(int x, int y, int z) {
    static const int gradient[9][3] = {{80, 96, 80}, {96, 88, 72}, {112, 80, 64}, {128, 72, 56}, {112, 64, 48},
                                       {96, 56, 40}, {80, 48, 32}, {64, 40, 24},  {48, 32, 16}};
    int depth = 63 - y;
    uint64_t draws = (static_cast<uint64_t>(z) * 512 + x) * 64 + depth + 1;
    uint32_t state = 1;
    // state after n steps of s := s * a + c, by squaring the affine map.
    uint32_t mul = 214013u, add = 2531011u;
    for (uint64_t n = draws; n; n >>= 1) {
        if (n & 1)
            state = state * mul + add;
        add = add * mul + add;
        mul = mul * mul;
    }
    int r = ((state >> 16) & 0x7FFF) % 8, f = depth % 8;
    const int* lo = gradient[depth / 8];
    const int* hi = gradient[depth / 8 + 1];
    int red = lo[0] + (hi[0] - lo[0]) * f / 8 + abs(x % 8 - 4) * 4 + r;
    int green = lo[1] + (hi[1] - lo[1]) * f / 8 + abs(z % 8 - 4) * 4 + r;
    int blue = lo[2] + (hi[2] - lo[2]) * f / 8 + abs(depth % 8 - 4) * 4 + r;
    return word(red, green, blue);
}

std::vector<std::array<int, 3>> hook_calls;
void record_hook(int x, int y, int z) {
    hook_calls.push_back({x, y, z});
}

class MapTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { map_init(); }
    void SetUp() override {
        hook_calls.clear();
        previous_hook = map_remesh_hook;
        map_remesh_hook = record_hook;
    }
    void TearDown() override { map_remesh_hook = previous_hook; }
    void (*previous_hook)(int, int, int) = nullptr;
};

// ---------------------------------------------------------------- store access and re-meshing

TEST_F(MapTest, OutsidePositionsReadAirAndIgnoreWrites) {
    clear_store();
    // Columns next to the positions, where a missing bound would land.
    map_set(0, 0, 1, 0x123456);
    map_set(511, 63, 511, 0x654321);
    hook_calls.clear();
    uint64_t before = map_store_fnv1a64();
    const int outside[][3] = {{-1, 0, 0}, {512, 0, 0}, {0, 64, 0}, {0, 0, 512}, {0, -1, 0},
                              {0, 0, -1}, {512, 63, 511}, {-1, 0, 1}, {0x7FFFFFFF, 0, 0}};
    for (const auto& p : outside) {
        SCOPED_TRACE(testing::Message() << p[0] << "," << p[1] << "," << p[2]);
        EXPECT_EQ(map_get(p[0], p[1], p[2]), MAP_AIR);
        EXPECT_EQ(map_isair(p[0], p[1], p[2]), 1);
        map_set(p[0], p[1], p[2], 0x00FF00);
    }
    EXPECT_TRUE(hook_calls.empty());
    EXPECT_EQ(map_store_fnv1a64(), before);
    EXPECT_EQ(map_get(0, 0, 1), 0x123456u);
}

TEST_F(MapTest, SetStoresColourAndAirRemovesIt) {
    clear_store();
    map_set(7, 20, 300, 0);  // colour 0 is black, not air
    EXPECT_EQ(map_get(7, 20, 300), 0u);
    EXPECT_EQ(map_isair(7, 20, 300), 0);
    EXPECT_EQ(map_colors[map_index(7, 20, 300)], 0u);
    map_set(7, 20, 300, MAP_AIR);
    EXPECT_EQ(map_isair(7, 20, 300), 1);
}

int chunk_of(int x, int z) {
    return 32 * (z / 16) + x / 16;
}

TEST_F(MapTest, SetQueuesNeighbourChunksAcrossChunkAndMapEdges) {
    struct Case {
        int x, z;
        std::vector<std::array<int, 2>> columns;  // one column of every chunk expected
    };
    const Case cases[] = {
        {0, 16, {{0, 16}, {0, 15}, {511, 16}}},
        {15, 15, {{15, 15}, {16, 15}, {15, 16}, {16, 16}}},
        {16, 31, {{16, 31}, {15, 31}, {16, 32}, {15, 32}}},
        {5, 5, {{5, 5}}},
        {0, 0, {{0, 0}, {511, 0}, {0, 511}}},  // never diagonally across the edge
        {511, 511, {{511, 511}, {0, 511}, {511, 0}}},
        {511, 16, {{511, 16}, {0, 16}, {511, 15}}},
        {496, 0, {{496, 0}, {495, 0}, {496, 511}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block at " << c.x << ", 30, " << c.z);
        hook_calls.clear();
        map_set(c.x, 30, c.z, 0x404040);
        std::set<int> queued, expected;
        for (const auto& call : hook_calls) {
            EXPECT_TRUE(map_inside(call[0], call[1], call[2]));
            EXPECT_EQ(call[1], 30);
            queued.insert(chunk_of(call[0], call[2]));
        }
        for (const auto& column : c.columns)
            expected.insert(chunk_of(column[0], column[1]));
        EXPECT_EQ(queued, expected);
    }
}

// ---------------------------------------------------------------- VXL decoding

TEST_F(MapTest, OneSpanColumnGivesAirColoursThenGround) {
    std::vector<uint8_t> data;
    put_header(data, 0, 10, 12, 0);
    const uint32_t colors[3] = {word(200, 10, 20), word(0, 0, 0), word(1, 2, 3)};
    for (uint32_t c : colors)
        put_color(data, c);
    ASSERT_EQ(data.size(), 16u);  // the next column starts 16 bytes after the header
    for (int column = 1; column < COLUMNS; column++)
        put_simple_column(data, column);
    ExactBuffer buffer(data, data.size());
    ASSERT_EQ(decode_fresh(buffer.bytes.get(), buffer.size), 1);

    for (int depth = 0; depth < 10; depth++)
        EXPECT_EQ(map_get(0, 63 - depth, 0), MAP_AIR) << depth;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(map_get(0, 63 - 10 - i, 0), colors[i]);
    for (int depth = 13; depth < 64; depth++) {
        EXPECT_EQ(map_get(0, 63 - depth, 0), expected_dirt(0, 63 - depth, 0)) << depth;
        EXPECT_EQ(map_get(0, 63 - depth, 0), map_dirt_color(0, 63 - depth, 0));
    }
    // Columns run along x first: column 1 is (1, 0), column 512 is (0, 1).
    for (int column : {1, 2, 511, 512, 513, COLUMNS - 1}) {
        int x = column % 512, z = column / 512, depth = simple_depth(column);
        EXPECT_EQ(map_get(x, 63 - depth, z), simple_color(column)) << column;
        EXPECT_EQ(map_get(x, 64 - depth, z), MAP_AIR);
        if (depth < 63) {
            EXPECT_EQ(map_get(x, 62 - depth, z), expected_dirt(x, 62 - depth, z));
        }
    }
}

TEST_F(MapTest, SecondSpanEndsTheBottomColoursOfTheFirst) {
    // Span 1: top colours at 5, 6 and one bottom colour that ends where span 2's A (15) says;
    // span 2: air from 15 down to its top colour at 20, then ground.
    const uint32_t c[4] = {word(10, 0, 0), word(20, 0, 0), word(30, 0, 0), word(40, 0, 0)};
    std::vector<uint8_t> data;
    put_header(data, 4, 5, 6, 99);  // the first span's A is not read
    put_color(data, c[0]);
    put_color(data, c[1]);
    put_color(data, c[2]);
    put_header(data, 0, 20, 20, 15);
    put_color(data, c[3]);
    for (int column = 1; column < COLUMNS; column++)
        put_simple_column(data, column);
    ExactBuffer buffer(data, data.size());
    ASSERT_EQ(decode_fresh(buffer.bytes.get(), buffer.size), 1);
    for (int depth = 0; depth < 64; depth++) {
        uint32_t want = expected_dirt(0, 63 - depth, 0);
        if (depth < 5 || (depth >= 15 && depth < 20))
            want = MAP_AIR;
        else if (depth == 5 || depth == 6)
            want = c[depth - 5];
        else if (depth == 14)
            want = c[2];
        else if (depth == 20)
            want = c[3];
        EXPECT_EQ(map_get(0, 63 - depth, 0), want) << depth;
    }
}

// The store after a decode that stopped at column `fault`: the earlier columns decoded, the
// rest the plain ground of `ground`.
std::vector<uint32_t> expected_after_fault(const std::vector<uint32_t>& ground, int fault) {
    std::vector<uint32_t> store = ground;
    for (int column = 0; column < fault; column++) {
        int x = column % 512, z = column / 512, depth = simple_depth(column);
        for (int d = 0; d < depth; d++)
            store[map_index(x, 63 - d, z)] = MAP_AIR;
        store[map_index(x, 63 - depth, z)] = simple_color(column);
    }
    return store;
}

TEST_F(MapTest, MalformedOrShortDataLeavesADefinedMap) {
    std::vector<uint8_t> good;
    for (int column = 0; column < COLUMNS; column++)
        put_simple_column(good, column);
    // No data at all: plain ground everywhere.
    ASSERT_EQ(decode_fresh(nullptr, 0), 0);
    std::vector<uint32_t> ground = store_copy();
    for (size_t i = 0; i < STORE_WORDS; i += 4099) {
        int x = i % 512, z = (i / 512) % 512, y = i / (512 * 512);
        ASSERT_EQ(ground[i], expected_dirt(x, y, z)) << x << "," << y << "," << z;
    }
    struct Case {
        const char* name;
        int fault;                            // first column left as plain ground
        std::vector<uint8_t> faulty_column;   // replaces column `fault`
        size_t cut;                           // or: the data ends after this many bytes
    };
    std::vector<uint8_t> too_few_words = {1, 10, 12, 0};        // N = 1 cannot hold three top colours
    std::vector<uint8_t> end_before_start = {0, 12, 10, 0};     // E < S - 1
    std::vector<uint8_t> next_past_end = {200, 10, 10, 0, 1, 2, 3, 4};  // next header beyond the data
    const Case cases[] = {
        {"header cut short", 1000, {}, 8 * 1000 + 2},
        {"colour cut short", 777, {}, 8 * 777 + 6},
        {"last column cut", COLUMNS - 1, {}, good.size() - 1},
        {"too few words", 5, too_few_words, 0},
        {"end before start", 40000, end_before_start, 0},
        {"next span past the end", COLUMNS - 1, next_past_end, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data;
        size_t length;
        if (c.faulty_column.empty()) {
            data = good;
            length = c.cut;
        } else {
            data.assign(good.begin(), good.begin() + 8 * c.fault);
            data.insert(data.end(), c.faulty_column.begin(), c.faulty_column.end());
            data.insert(data.end(), good.begin() + 8 * (c.fault + 1), good.end());
            length = data.size();
        }
        ExactBuffer buffer(data, length);
        EXPECT_EQ(decode_fresh(buffer.bytes.get(), buffer.size), 0);
        std::vector<uint32_t> expected = expected_after_fault(ground, c.fault);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), map_colors));
    }
}

// ---------------------------------------------------------------- VXL encoding

// A store with the awkward cases: columns of many spans, solid runs whose hidden middles have
// and have not the ground colour, visible voxels of the ground colour, black voxels, a bottom
// of air, full and almost empty columns.
void fill_awkward_store() {
    std::mt19937 random(12345);
    map_lock_all();
    for (int z = 0; z < 512; z++) {
        for (int x = 0; x < 512; x++) {
            int kind = random() % 8;
            int top = random() % 64;
            for (int y = 0; y < 64; y++) {
                uint32_t c = MAP_AIR;
                switch (kind) {
                    case 0:  // ground with a surface colour
                        c = y > top ? MAP_AIR : (y == top ? 0x00A000 : map_dirt_color(x, y, z));
                        break;
                    case 1:  // alternating solid and air: 32 spans
                        c = (y % 2 == 0) ? word(y, x & 0xFF, z & 0xFF) : MAP_AIR;
                        break;
                    case 2:  // random runs of random and ground colours
                        if (random() % 3)
                            c = random() % 2 ? map_dirt_color(x, y, z) : (random() & 0xFFFFFF);
                        break;
                    case 3:  // only the bottom voxel
                        c = y == 0 ? 0 : MAP_AIR;
                        break;
                    case 4:  // solid throughout, all ground
                        c = map_dirt_color(x, y, z);
                        break;
                    case 5:  // overhang: air below a slab, ground under
                        c = (y < 10 || (y >= 30 && y <= 33)) ? map_dirt_color(x, y, z) : MAP_AIR;
                        break;
                    default:  // full columns of random colours
                        c = random() & 0xFFFFFF;
                        break;
                }
                map_colors[map_index(x, y, z)] = c;
            }
        }
    }
    // Columns whose bottom is air.
    for (int x = 100; x < 110; x++)
        map_colors[map_index(x, 0, 200)] = MAP_AIR;
    map_unlock_all();
}

// Decoding with a generator that is not fresh changes the omitted ground, and nothing else:
// every voxel that shows a face must come from the file.
// Decodes the encoded store: every visible voxel comes back as it was, and a hidden one as it
// was or as the decoder's plain ground (the encoder leaves plain ground out where it is hidden).
void expect_visible_voxels_equal(const std::vector<uint32_t>& original, const std::vector<uint8_t>& encoded) {
    ASSERT_EQ(map_vxl_load(encoded.data(), encoded.size()), 1);
    std::vector<uint64_t> masks(COLUMNS);
    map_solid_masks(masks.data());
    for (int z = 0; z < 512; z++) {
        for (int x = 0; x < 512; x++) {
            uint64_t hidden = map_hidden_bits(masks.data(), x, z);
            for (int y = 0; y < 64; y++) {
                size_t i = map_index(x, y, z);
                ASSERT_EQ(map_colors[i] == MAP_AIR, original[i] == MAP_AIR) << x << "," << y << "," << z;
                if (hidden >> y & 1)
                    ASSERT_TRUE(map_colors[i] == original[i] || (map_colors[i] & 0xFFFFFF) == map_dirt_color(x, y, z))
                        << x << "," << y << "," << z;
                else
                    ASSERT_EQ(map_colors[i], original[i]) << x << "," << y << "," << z;
            }
        }
    }
}

TEST_F(MapTest, EncoderRoundTripsAnAwkwardStore) {
    fill_awkward_store();
    std::vector<uint32_t> original = store_copy();
    std::vector<uint8_t> encoded = map_vxl_encode();
    ExactBuffer buffer(encoded, encoded.size());
    ASSERT_EQ(decode_fresh(buffer.bytes.get(), buffer.size), 1);
    // The bottom voxel of an air-bottomed column comes back as ground; all else is unchanged.
    for (int x = 100; x < 110; x++)
        EXPECT_EQ(map_get(x, 0, 200), map_dirt_color(x, 0, 200));
    int air_bottoms = 0;
    for (int z = 0; z < 512; z++) {
        for (int x = 0; x < 512; x++) {
            if (original[map_index(x, 0, z)] == MAP_AIR) {
                original[map_index(x, 0, z)] = map_dirt_color(x, 0, z);
                air_bottoms++;
            }
        }
    }
    EXPECT_GT(air_bottoms, 10);
    size_t mismatches = 0;
    for (size_t i = 0; i < STORE_WORDS; i++)
        mismatches += map_colors[i] != original[i];
    EXPECT_EQ(mismatches, 0u);
    expect_visible_voxels_equal(original, encoded);
}

TEST_F(MapTest, EncoderLeavesOutHiddenGround) {
    // Empty data decodes to ground everywhere; only each column's top voxel shows.
    ASSERT_EQ(decode_fresh(nullptr, 0), 0);
    std::vector<uint8_t> encoded = map_vxl_encode();
    EXPECT_EQ(encoded.size(), static_cast<size_t>(COLUMNS) * 8);
    for (size_t column = 0; column < 4; column++) {
        const uint8_t* span = encoded.data() + 8 * column;
        EXPECT_EQ(span[0], 0);
        EXPECT_EQ(span[1], 0);
        EXPECT_EQ(span[2], 0);
    }
    std::vector<uint32_t> original = store_copy();
    ASSERT_EQ(decode_fresh(encoded.data(), encoded.size()), 1);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), map_colors));

    // A shaft dug into it exposes ground-coloured voxels, which must now be written.
    map_lock_all();
    for (int y = 20; y < 64; y++)
        map_colors[map_index(300, y, 300)] = MAP_AIR;
    map_unlock_all();
    original = store_copy();
    encoded = map_vxl_encode();
    // The shaft's column keeps its bottom; its four neighbours write 43 wall voxels each.
    EXPECT_EQ(encoded.size(), static_cast<size_t>(COLUMNS) * 8 + 4 * 43 * 4);
    expect_visible_voxels_equal(original, encoded);
}

TEST_F(MapTest, EncoderRoundTripsTheRealMaps) {
    for (const char* name : {"normandie.vxl", "burbs.vxl"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> file = read_real_map(name);
        ExactBuffer buffer(file, file.size());
        ASSERT_EQ(decode_fresh(buffer.bytes.get(), buffer.size), 1);
        std::vector<uint32_t> original = store_copy();
        std::vector<uint8_t> encoded = map_vxl_encode();
        // As compact as the players' own files, give or take a little.
        EXPECT_LT(encoded.size(), file.size() * 105 / 100);
        ASSERT_EQ(decode_fresh(encoded.data(), encoded.size()), 1);
        EXPECT_TRUE(std::equal(original.begin(), original.end(), map_colors));
    }
}

// The decoder's generator is its own and starts fresh for every map: a load neither reads nor
// moves the program's generator (whose draws are the shots' spread), and the same data gives
// the same store whatever was drawn before, on whatever thread it decodes.
TEST_F(MapTest, LoadDecodesAlikeWhateverTheProgramsGeneratorDrew) {
    std::vector<uint8_t> file = read_real_map("normandie.vxl");
    ASSERT_FALSE(file.empty());
    rand15_reset();
    ASSERT_EQ(map_vxl_load(file.data(), file.size()), 1);
    const std::vector<uint32_t> first = store_copy();
    rand15_reset();
    int untouched = rand15_next();
    rand15_reset();
    map_vxl_load(nullptr, 0);
    EXPECT_EQ(rand15_next(), untouched) << "the load drew from the program's generator";
    for (int depth = 0; depth < 64; depth++)
        ASSERT_EQ(map_get(0, depth, 0), expected_dirt(0, depth, 0)) << depth;
    for (int shot = 0; shot < 777; shot++)
        rand15_next();
    ASSERT_EQ(map_vxl_load(file.data(), file.size()), 1);
    EXPECT_TRUE(store_copy() == first) << "the second decode gave other hidden ground";
}

// The malloc arenas of the process: one per thread that allocated while no free one was there.
int malloc_arenas() {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    malloc_info(0, f);
    fclose(f);
    int heaps = 0;
    for (const char* at = text; (at = strstr(at, "<heap nr=")) != nullptr; at++)
        heaps++;
    free(text);
    return heaps;
}

// Loads reuse the decoding threads the first one started: a thread started for a load takes a
// malloc arena of its own when no free one is there, and a run of map changes collected
// dozens of them (132 kB each, kept for the rest of the run).
TEST_F(MapTest, MapChangesReuseTheDecodingThreadsAndTheirMallocArenas) {
    std::vector<uint8_t> file = read_real_map("burbs.vxl");
    ASSERT_EQ(map_vxl_load(file.data(), file.size()), 1);
    int arenas = malloc_arenas();
    for (int load = 0; load < 20; load++) {
        ASSERT_EQ(map_vxl_load(file.data(), file.size()), 1);
        ASSERT_EQ(malloc_arenas(), arenas) << "after load " << load + 2;
    }
}

TEST_F(MapTest, DirtColourHelperLeavesTheGeneratorAlone) {
    rand15_reset();
    int first = rand15_next();
    rand15_reset();
    for (int i : {0, 1, 511, 4096, 262143})
        EXPECT_EQ(map_dirt_color(i % 512, 63 - i % 64, i / 512), expected_dirt(i % 512, 63 - i % 64, i / 512));
    EXPECT_EQ(rand15_next(), first);
}

// ---------------------------------------------------------------- sun shadow

TEST_F(MapTest, SunShadowCountsBlocksOnTheDiagonal) {
    clear_store();
    EXPECT_FLOAT_EQ(map_sun_shadow(100, 63, 100), 1.0f);
    EXPECT_FLOAT_EQ(map_sun_shadow(100, 64, 100), 1.0f);
    EXPECT_FLOAT_EQ(map_sun_shadow(100, 20, 100), 1.0f);
    // Blocks straight above or on the other diagonal cast nothing.
    map_set(100, 21, 100, 1);
    map_set(100, 21, 101, 1);
    EXPECT_FLOAT_EQ(map_sun_shadow(100, 20, 100), 1.0f);
    // Probe k (1..9) at (x, y + k, z - k) takes 20 - 2k.
    map_set(100, 21, 99, 1);
    EXPECT_FLOAT_EQ(map_sun_shadow(100, 20, 100), 109 / 127.0f);
    map_set(100, 29, 91, 1);
    EXPECT_FLOAT_EQ(map_sun_shadow(100, 20, 100), 107 / 127.0f);
    for (int k = 1; k <= 9; k++)
        map_set(100, 20 + k, 100 - k, 1);
    EXPECT_FLOAT_EQ(map_sun_shadow(100, 20, 100), 37 / 127.0f);
    // A tenth block is beyond the last probe.
    map_set(100, 30, 90, 1);
    EXPECT_FLOAT_EQ(map_sun_shadow(100, 20, 100), 37 / 127.0f);
    // Near the top the probes leave the map: only the layers up to 63 count.
    for (int k = 1; k <= 3; k++)
        map_set(200, 60 + k, 200 - k, 1);
    EXPECT_FLOAT_EQ(map_sun_shadow(200, 60, 200), (127 - 18 - 16 - 14) / 127.0f);
    // Toward z = 0 the probes leave the map and see no shadow.
    map_set(300, 21, 0, 1);
    EXPECT_FLOAT_EQ(map_sun_shadow(300, 20, 0), 1.0f);
    EXPECT_FLOAT_EQ(map_sun_shadow(300, 20, 1), 109 / 127.0f);
}

// ---------------------------------------------------------------- block lines

std::vector<std::array<int, 3>> line(int x1, int y1, int z1, int x2, int y2, int z2) {
    MapBlockCoord cells[MAP_BLOCK_LINE_MAX];
    int n = map_block_line(x1, y1, z1, x2, y2, z2, cells);
    EXPECT_EQ(map_block_line(x1, y1, z1, x2, y2, z2, nullptr), n);
    std::vector<std::array<int, 3>> out;
    for (int i = 0; i < n; i++)
        out.push_back({cells[i].x, cells[i].y, cells[i].z});
    return out;
}

TEST_F(MapTest, BlockLineWalksFaceToFaceWithTiesToZThenY) {
    using Cells = std::vector<std::array<int, 3>>;
    EXPECT_EQ(line(10, 20, 30, 10, 20, 30), (Cells{{10, 20, 30}}));
    // X and Y equal: Y steps first.
    EXPECT_EQ(line(0, 0, 0, 3, 3, 0),
              (Cells{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {2, 3, 0}, {3, 3, 0}}));
    // X and Z equal: Z steps first.
    EXPECT_EQ(line(0, 0, 0, 2, 0, 2), (Cells{{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 2}, {2, 0, 2}}));
    // Backwards the errors are not flipped, so the tie still goes to Y.
    EXPECT_EQ(line(3, 3, 0, 0, 0, 0),
              (Cells{{3, 3, 0}, {3, 2, 0}, {2, 2, 0}, {2, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}));
    // A straight vertical line.
    EXPECT_EQ(line(5, 5, 10, 5, 5, 13), (Cells{{5, 5, 10}, {5, 5, 11}, {5, 5, 12}, {5, 5, 13}}));

    // Any line walks one axis at a time from the start to the end.
    const int ends[][6] = {{100, 200, 10, 120, 190, 30}, {0, 511, 63, 20, 500, 40}, {300, 300, 0, 290, 340, 12}};
    for (const auto& e : ends) {
        Cells cells = line(e[0], e[1], e[2], e[3], e[4], e[5]);
        ASSERT_FALSE(cells.empty());
        EXPECT_EQ(cells.front(), (std::array<int, 3>{e[0], e[1], e[2]}));
        EXPECT_EQ(cells.back(), (std::array<int, 3>{e[3], e[4], e[5]}));
        int length = abs(e[3] - e[0]) + abs(e[4] - e[1]) + abs(e[5] - e[2]) + 1;
        EXPECT_EQ(static_cast<int>(cells.size()), length);
        for (size_t i = 1; i < cells.size(); i++) {
            int step = abs(cells[i][0] - cells[i - 1][0]) + abs(cells[i][1] - cells[i - 1][1]) +
                       abs(cells[i][2] - cells[i - 1][2]);
            EXPECT_EQ(step, 1) << i;
        }
    }
}

TEST_F(MapTest, BlockLineStopsAt64AndAtTheMapBounds) {
    auto long_line = line(0, 0, 0, 100, 0, 0);
    ASSERT_EQ(long_line.size(), 64u);
    EXPECT_EQ(long_line.back(), (std::array<int, 3>{63, 0, 0}));
    EXPECT_EQ(map_block_line(0, 0, 0, 511, 511, 63, nullptr), 64);
    // Toward Z = -3: blocks 10 down to 0, then the walk leaves the map.
    auto up = line(5, 0, 10, 5, 0, -3);
    ASSERT_EQ(up.size(), 11u);
    EXPECT_EQ(up.back(), (std::array<int, 3>{5, 0, 0}));
    EXPECT_EQ(map_block_line(510, 7, 7, 520, 7, 7, nullptr), 2);
    EXPECT_EQ(map_block_line(7, 3, 60, 7, 3, 70, nullptr), 4);
    EXPECT_EQ(map_block_line(7, 1, 7, 7, -5, 7, nullptr), 2);
    // Ends anywhere in the int range (from a packet) stay defined.
    EXPECT_EQ(map_block_line(0x7FFFFFFF, 0, 0, -0x7FFFFFFF - 1, 0, 0, nullptr), 1);
    // Y and X alternate (Y first on the tie) until X leaves at -1 on the twelfth step.
    EXPECT_EQ(map_block_line(5, 5, 5, -0x7FFFFFFF - 1, 0x7FFFFFFF, 5, nullptr), 12);
}

}  // namespace

namespace {

// A writer changes two voxels of a column under its lock; readers holding the read lock must
// always see both changed or neither, and several readers may be inside at once.
TEST(MapColumnLock, WritersExcludeReadersAndReadersShareThreads) {
    map_init();
    MapColumnLock& lock = map_column_locks[7 + map_size_x * 9];
    map_colors[map_index(7, 1, 9)] = map_colors[map_index(7, 2, 9)] = MAP_AIR;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, inside{0}, most_inside{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; t++)
        readers.emplace_back([&] {
            while (!stop) {
                std::shared_lock<MapColumnLock> guard(lock);
                int now = ++inside;
                int seen = most_inside;
                while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
                }
                uint32_t a = map_colors[map_index(7, 1, 9)], b = map_colors[map_index(7, 2, 9)];
                torn += a != b;
                std::this_thread::yield();
                --inside;
            }
        });
    for (uint32_t i = 0; i < 20000; i++) {
        std::unique_lock<MapColumnLock> guard(lock);
        map_colors[map_index(7, 1, 9)] = i;
        map_colors[map_index(7, 2, 9)] = i;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (most_inside < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GE(most_inside, 2) << "readers never shared the lock";
    EXPECT_EQ(lock.state.load(), 0u);
}

}  // namespace
