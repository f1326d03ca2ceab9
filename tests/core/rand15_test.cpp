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
