/*
 * Checks the chain that offers a back action to its handlers, and the wrapper that puts a time
 * limit on a task. Handlers write their names into a shared vector to show who was asked and in
 * what order. The limit runs on a ManualScheduler, so time moves only through advance.
 */
#include <gtest/gtest.h>

#include "ui_engine/back_interceptors.h"
#include "ui_engine/task_result.h"
#include "ui_engine/task_timeout.h"

namespace ui_engine {
namespace {

using namespace std::chrono_literals;

TEST(BackInterceptorChain, NewestFirstFirstConsumerWinsAndRemovalByIdOrName) {
    BackInterceptorChain chain;
    std::vector<std::string> seen;
    auto a = chain.add("a", [&] { seen.push_back("a"); return true; });
    chain.add("b", [&] { seen.push_back("b"); return false; });
    auto b2 = chain.add("b", [&] { seen.push_back("b2"); return false; });
    EXPECT_TRUE(chain.dispatch());
    // The two handlers named b return false, so the dispatch goes on to a, whose true becomes its
    // result.
    EXPECT_EQ(seen, (std::vector<std::string>{"b2", "b", "a"}));
    chain.remove(b2);
    chain.remove(a);
    chain.remove(a);  // unknown now: nothing
    seen.clear();
    EXPECT_FALSE(chain.dispatch());
    EXPECT_EQ(seen, std::vector<std::string>{"b"});
    chain.remove_named("b");
    EXPECT_EQ(chain.size(), 0u);
    // A handler that removes itself while the chain runs.
    InterceptorId self = 0;
    // Captured by reference, since the id is known only once add has returned.
    self = chain.add("self", [&] { chain.remove(self); return false; });
    chain.add("other", [] { return false; });
    EXPECT_FALSE(chain.dispatch());
    EXPECT_FALSE(chain.contains("self"));
}

QCoro::Task<int> answerAfter(Scheduler& s, std::chrono::milliseconds delay, int value) {
    co_await sleep_for(s, delay);
    co_return value;
}

TEST(WithTimeout, AnswerWithinTheLimitOrNothing) {
    ManualScheduler s;
    auto fast = spawn(with_timeout(s, answerAfter(s, 10ms, 7), 100ms));
    auto slow = spawn(with_timeout(s, answerAfter(s, 500ms, 8), 100ms));
    s.advance(99ms);
    ASSERT_TRUE(fast->has_value());
    // The outer optional says the task has finished, the inner one whether its answer beat the
    // limit.
    EXPECT_EQ(**fast, std::optional<int>(7));
    EXPECT_FALSE(slow->has_value());
    s.advance(1ms);
    ASSERT_TRUE(slow->has_value());
    EXPECT_EQ(**slow, std::nullopt);
    s.advance(1s);  // the late answer is dropped
    EXPECT_EQ(s.pending(), 0u);
}

}  // namespace
}  // namespace ui_engine
