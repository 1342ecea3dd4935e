/*
 * Drives a Debouncer with virtual time and collects what it delivers in a vector. The cases cover
 * which values start or restart the delay, and what becomes of a waiting value when the debouncer
 * is destroyed.
 */
#include "ui_engine/debouncer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ui_engine {
namespace {

using namespace std::chrono_literals;

TEST(Debouncer, DeliversOnlyTheLastValueAfterTheQuietDelay) {
    ManualScheduler s;
    std::vector<int> got;
    Debouncer<int> d(s, 1000ms, 50, [&](const int& v) { got.push_back(v); });
    d.setValue(50);  // equal to the start value: nothing
    EXPECT_FALSE(d.pending());
    d.setValue(60);
    s.advance(900ms);
    d.setValue(70);  // restarts the delay
    s.advance(900ms);
    // 1800 ms after the 60 but only 900 ms after the 70, so the 1000 ms delay is still running.
    EXPECT_TRUE(got.empty());
    s.advance(100ms);
    EXPECT_EQ(got, std::vector<int>{70});
    d.setValue(70);  // same as the last value: no second delivery
    s.advance(2000ms);
    EXPECT_EQ(got, std::vector<int>{70});
}

TEST(Debouncer, PendingValueOutlivesTheDebouncerUnlessCancelled) {
    ManualScheduler s;
    std::vector<int> got;
    {
        // The callback may run after d is gone, so got has to live outside this block.
        Debouncer<int> d(s, 500ms, 0, [&](const int& v) { got.push_back(v); });
        d.setValue(3);
    }
    {
        Debouncer<int> d(s, 500ms, 0, [&](const int& v) { got.push_back(v); });
        d.setValue(4);
        d.cancel();
    }
    s.advance(500ms);
    EXPECT_EQ(got, std::vector<int>{3});
    EXPECT_EQ(s.pending(), 0u);
}

}  // namespace
}  // namespace ui_engine
