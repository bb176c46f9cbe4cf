/*
 * Tests RunningMedian over a window of the last five values, whose median is the middle value, or
 * the mean of the middle pair when the count is even.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ranging_ui/store/running_median.hpp"

namespace ranging_ui::store {
namespace {

TEST(RunningMedian, SlidesOverTheLastFiveValues) {
    RunningMedian median;
    const std::vector<double> pushed = {1, 5, 2, 4, 3, 10};
    // After four values {1, 5, 2, 4} the middle pair 2 and 4 gives 3; after six, the window {5, 2,
    // 4, 3, 10} gives 4.
    const std::vector<double> expected = {1, 3, 2, 3, 3, 4};
    for (std::size_t i = 0; i < pushed.size(); ++i) {
        median.push(pushed[i]);
        EXPECT_EQ(median.median(), expected[i]) << "after " << i + 1 << " values";
    }
    // The window stays at five once more values are pushed.
    EXPECT_EQ(median.size(), 5u);
}

TEST(RunningMedian, EvenCountAveragesTheMiddlePair) {
    RunningMedian median;
    median.push(0.1);
    median.push(0.2);
    // The same expression is used so the exact comparison sees identical rounding.
    EXPECT_EQ(median.median(), (0.1 + 0.2) * 0.5);
}

}  // namespace
}  // namespace ranging_ui::store
