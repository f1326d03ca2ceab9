#include "list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

struct ListTest : ::testing::Test {
    list l{};
    ~ListTest() override { free(l.data); }
};

TEST_F(ListTest, GrowsBySixtyFourElementsAtATime) {
    list_init(&l, 8);
    EXPECT_TRUE(list_is_ready(&l));
    EXPECT_EQ(l.capacity, 0);
    uint64_t v = 7;
    list_add(&l, &v);
    EXPECT_EQ(l.capacity, 512);
    for (int i = 1; i < 64; i++)
        list_add(&l, &v);
    EXPECT_EQ(l.capacity, 512);
    list_add(&l, &v);
    EXPECT_EQ(l.capacity, 1024);
    EXPECT_EQ(list_length(&l), 65);
}

TEST_F(ListTest, NullElementIsZeroFilledAndElementsKeepTheirValues) {
    list_init(&l, 4);
    for (int32_t i = 0; i < 100; i++)
        list_add(&l, &i);
    auto* zero = static_cast<int32_t*>(list_add(&l, nullptr));
    EXPECT_EQ(*zero, 0);
    for (int32_t i = 0; i < 100; i++)
        ASSERT_EQ(*static_cast<int32_t*>(list_element(&l, i)), i);
}

TEST_F(ListTest, RemoveKeepsOrderAndRemovingTheLastOnlyDecrements) {
    list_init(&l, 4);
    for (int32_t i = 0; i < 5; i++)
        list_add(&l, &i);
    list_remove(&l, 1);
    const int32_t expected[] = {0, 2, 3, 4};
    ASSERT_EQ(list_length(&l), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(*static_cast<int32_t*>(list_element(&l, i)), expected[i]);
    list_remove(&l, 3);
    EXPECT_EQ(list_length(&l), 3);
    EXPECT_EQ(*static_cast<int32_t*>(list_element(&l, 2)), 3);
}

// One-byte elements with 192 bytes allocated: a shrink needs more than 96 spare elements.
TEST_F(ListTest, ShrinksOneStepOnlyWithMoreThanNinetySixSpare) {
    struct Case {
        int count;
        int capacity_after;
    };
    for (Case c : {Case{100, 192}, Case{20, 128}, Case{97, 192}, Case{95, 128}}) {
        list_init(&l, 1);
        for (int i = 0; i < 129; i++)
            list_add(&l, nullptr);
        ASSERT_EQ(l.capacity, 192);
        while (l.count > c.count)
            l.count--;  // shape the case without going through remove's own shrinking
        list_remove(&l, 0);
        EXPECT_EQ(l.capacity, c.capacity_after) << "count before removal " << c.count;
        EXPECT_EQ(l.count, c.count - 1);
        free(l.data);
        l.data = nullptr;
    }
}

TEST_F(ListTest, ClearKeepsRoomForSixtyFourSoTheNextAddsDoNotGrow) {
    list_init(&l, 2);
    for (int i = 0; i < 200; i++)
        list_add(&l, nullptr);
    list_clear(&l);
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.capacity, 128);
    for (int i = 0; i < 64; i++)
        list_add(&l, nullptr);
    EXPECT_EQ(l.capacity, 128);
}

}  // namespace
