#include "rand15.h"

#include <gtest/gtest.h>

TEST(Rand15, FreshSequenceAndReset) {
    rand15_reset();
    EXPECT_EQ(rand15_next(), 41);
    EXPECT_EQ(rand15_next(), 18467);
    EXPECT_EQ(rand15_next(), 6334);
    for (int i = 0; i < 10000; i++) {
        int v = rand15_next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
    rand15_reset();
    EXPECT_EQ(rand15_next(), 41);
}

TEST(Rand15, SkipAdvancesAsManyDrawsWould) {
    for (uint64_t steps : {0ull, 1ull, 2ull, 7ull, 1000ull, 1ull << 24}) {
        rand15_reset();
        rand15_next();
        rand15_skip(steps);
        int skipped = rand15_next();
        rand15_reset();
        rand15_next();
        for (uint64_t i = 0; i < steps; i++)
            rand15_next();
        EXPECT_EQ(skipped, rand15_next()) << steps;
    }
}
