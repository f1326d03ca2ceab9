// The flag atlas's cells: the lookup from a server's country code and the texture rectangle of
// a cell.
#include "flags.h"

#include <gtest/gtest.h>

namespace {

TEST(AssetgenTest, FlagLookupByCountryCode) {
    struct Case {
        const char* code;
        const char* expect;  // code of the cell found
    };
    const Case cases[] = {{"DE", "DE"}, {"de", "DE"}, {"Us", "US"}, {"LAN", "LAN"}, {"lan", "LAN"},
                          {"XX", ""},   {"", ""},     {"D", ""},    {"DEU", ""},    {"GB", "GB"}};
    for (const Case& c : cases)
        EXPECT_STREQ(flags_codes[flags_cell(c.code)], c.expect) << c.code;
    EXPECT_EQ(flags_cell(nullptr), FLAGS_CELL_UNKNOWN);
    EXPECT_EQ(flags_cell("LAN"), FLAGS_CELL_LAN);
    float u, v, us, vs;
    flags_cell_uv(9, &u, &v, &us, &vs);
    EXPECT_FLOAT_EQ(u, (1 * 32 + 1) / 256.0f);
    EXPECT_FLOAT_EQ(v, (1 * 16 + 1) / 256.0f);
    EXPECT_FLOAT_EQ(us, 30 / 256.0f);
    EXPECT_FLOAT_EQ(vs, 14 / 256.0f);
    flags_cell_uv(-5, &u, &v, &us, &vs);  // out of range falls back to the unknown flag
    EXPECT_FLOAT_EQ(u, 1 / 256.0f);
    EXPECT_FLOAT_EQ(v, 1 / 256.0f);
}

}  // namespace
