// The list that keeps its first element in place: it reads as the std::vector of the same pushes,
// at every length across the move from in place to the heap, through copies and moves.
#include "app/flow/SmallList.h"

#include <gtest/gtest.h>
#include <vector>

namespace vl {
namespace {

struct Item {
    int a = 0;
    double b = 0;
    bool operator==(const Item&) const = default;
};

TEST(SmallList, ReadsAsTheVectorOfTheSamePushesAtEveryLength) {
    for (int length = 0; length <= 6; ++length) {
        SCOPED_TRACE(length);
        SmallList<Item> list;
        std::vector<Item> expected;
        for (int i = 0; i < length; ++i) {
            list.push_back({i, i * 0.5});
            expected.push_back({i, i * 0.5});
        }
        EXPECT_EQ(list, expected);
        EXPECT_EQ(list.size(), expected.size());
        EXPECT_EQ(list.empty(), length == 0);
        EXPECT_EQ(list.onHeap(), length > 1) << "one element is held in place";
        EXPECT_EQ(std::vector<Item>(list.begin(), list.end()), expected);
        if (length > 0) {
            EXPECT_EQ(list.front(), expected.front());
            EXPECT_EQ(list.back(), expected.back());
            EXPECT_EQ(list.at(std::size_t(length - 1)), expected.back());
        }
        EXPECT_THROW((void)list.at(std::size_t(length)), std::out_of_range);

        const SmallList<Item> copy = list;
        EXPECT_EQ(copy, list);
        SmallList<Item> moved = std::move(list);
        EXPECT_EQ(moved, expected);
        EXPECT_TRUE(list.empty()); // NOLINT: a moved-from list is empty and usable
        list.push_back({9, 9});
        EXPECT_EQ(list, (std::vector<Item>{{9, 9}}));
        moved = copy;
        EXPECT_EQ(moved, expected);
        moved = moved; // NOLINT: self-assignment keeps the elements
        EXPECT_EQ(moved, expected);
    }
}

TEST(SmallList, AnElementOfTheListPushedWhileItGrowsIsCopiedWhole) {
    SmallList<Item> list{{1, 1.5}};
    list.push_back(list[0]); // from in place to the heap
    list.push_back(list[1]); // from two rooms to four
    EXPECT_EQ(list, (std::vector<Item>{{1, 1.5}, {1, 1.5}, {1, 1.5}}));
    list.reserve(10);
    EXPECT_EQ(list.capacity(), 10u);
    EXPECT_EQ(list, (std::vector<Item>{{1, 1.5}, {1, 1.5}, {1, 1.5}}));
    list = {{2, 2}};
    EXPECT_EQ(list, (std::vector<Item>{{2, 2}}));
}

} // namespace
} // namespace vl
